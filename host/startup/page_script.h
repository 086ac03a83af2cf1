#pragma once

#include <optional>
#include <string>

namespace quarn {

// Start-up settings handed to the page; each is null in the page when absent.
struct PageConfig {
  std::optional<std::string> mcp_url;
  std::optional<std::string> rag_url;
  std::optional<std::string> folder;
};

// The script run at document start, before the page's own: defines the frozen page globals
// __QUARN_HOST__ (invoke → Promise of the JSON result, rejected with the bare error text) and
// __QUARN_CONFIG__, posting calls to the script message handler `channel`.
std::string host_page_script(const PageConfig& config, const char* channel);

}  // namespace quarn
