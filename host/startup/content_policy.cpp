#include "startup/content_policy.h"

#include <glib.h>

namespace quarn {

namespace {

constexpr const char* kDefaultRagHost = "rag.quarn.dev";

// The host of `url`, bracketed when it is an IPv6 address, or the default service's host when
// the URL has none or it holds anything a policy source could not carry (";", spaces, quotes).
std::string source_host(const std::string& url) {
  std::string host;
  if (g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    if (const char* text = g_uri_get_host(uri)) host = text;
  }
  const bool plain = !host.empty() && host.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789.-:") == std::string::npos;
  if (!plain) return kDefaultRagHost;
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::string content_security_policy(const std::string& rag_url) {
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "connect-src 'self' http://localhost:* http://127.0.0.1:* http://[::1]:* http://" +
         source_host(rag_url) + ":*";
}

}  // namespace quarn
