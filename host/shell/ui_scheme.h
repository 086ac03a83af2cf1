#pragma once

#include <string>

#include "shell/toolkit.h"

namespace quarn {

inline constexpr const char* kUiScheme = "quarn";
inline constexpr const char* kEntryUrl = "quarn://app/index.html";

// Serves the embedded UI files at quarn://app/ with their MIME types and `csp` as a header.
// `csp` must outlive the context.
void register_ui_scheme(WebKitWebContext* context, const std::string& csp);

}  // namespace quarn
