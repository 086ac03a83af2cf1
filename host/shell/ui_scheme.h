#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quarn {

inline constexpr const char* kUiScheme = "quarn";
inline constexpr const char* kEntryUrl = "quarn://app/index.html";
inline constexpr const char* kDefaultRagUrl = "http://rag.quarn.dev:11438";

// The policy sent with every embedded file. `rag_url` names the retrieval service, whose host
// may be reached directly from the page over plain HTTP on any port.
std::string content_security_policy(const std::string& rag_url);

// Serves the embedded UI files at quarn://app/ with their MIME types and `csp` as a header.
// `csp` must outlive the context.
void register_ui_scheme(WebKitWebContext* context, const std::string& csp);

}  // namespace quarn
