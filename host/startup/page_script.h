#pragma once

#include <optional>
#include <string>

#include "startup/remembered_look.h"

namespace quarn {

// Start-up settings handed to the page; each is null in the page when absent. The remembered
// look's theme and pane widths go as `remembered`, shaped as in the settings file (members left
// out when absent), so the page draws them from its first frame.
struct PageConfig {
  std::optional<std::string> mcp_url;
  std::optional<std::string> rag_url;
  std::optional<std::string> folder;
  RememberedLook look;
};

// The script run at document start, before the page's own: defines the frozen page globals
// __QUARN_HOST__ (invoke → Promise of the JSON result, rejected with the bare error text) and
// __QUARN_CONFIG__, posting calls to the script message handler `channel`, and marks the
// document's root with the remembered theme (data-theme).
std::string host_page_script(const PageConfig& config, const char* channel);

}  // namespace quarn
