#pragma once

#include <string>

namespace quarn {

// The retrieval service the UI talks to unless QUARN_RAG_URL names another.
inline constexpr const char* kDefaultRagUrl = "http://rag.quarn.dev:11438";

// The content-security policy sent with every embedded file. `rag_url` names the retrieval
// service, whose host the page may reach directly over plain HTTP on any port. A URL whose host
// could carry anything but a host name or address into the policy counts as the default one.
std::string content_security_policy(const std::string& rag_url);

}  // namespace quarn
