#include "shell/ui_scheme.h"

#include <gio/gio.h>

#include <string_view>

namespace quarn {

namespace {

constexpr const char* kResourcePrefix = "/dev/quarn/CodeViewer/ui";

// The host of `url`, bracketed when it is an IPv6 address, or the default service's host when
// the URL has none or it holds anything a policy source could not carry (";", spaces, quotes).
std::string source_host(const std::string& url) {
  std::string host;
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    if (const char* text = g_uri_get_host(uri)) host = text;
    g_uri_unref(uri);
  }
  const bool plain = !host.empty() && host.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789.-:") == std::string::npos;
  if (!plain) return "rag.quarn.dev";
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

const char* mime_type(std::string_view path) {
  const auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, GBytes* body, guint status, const char* mime,
            const std::string& csp) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  // Setting headers replaces all of them, Content-Type included: without it here, nosniff would
  // reject the stylesheet.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_cb(WebKitURISchemeRequest* request, gpointer csp_data) {
  const std::string& csp = *static_cast<const std::string*>(csp_data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";

  GBytes* body = g_resources_lookup_data((kResourcePrefix + path).c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!body) {
    GBytes* empty = g_bytes_new_static("", 0);
    finish(request, empty, 404, "text/plain; charset=utf-8", csp);
    g_bytes_unref(empty);
    return;
  }
  finish(request, body, 200, mime_type(path), csp);
  g_bytes_unref(body);
}

}  // namespace

std::string content_security_policy(const std::string& rag_url) {
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "connect-src 'self' http://localhost:* http://127.0.0.1:* http://[::1]:* http://" +
         source_host(rag_url) + ":*";
}

void register_ui_scheme(WebKitWebContext* context, const std::string& csp) {
  webkit_web_context_register_uri_scheme(context, kUiScheme, serve_cb,
                                         const_cast<std::string*>(&csp), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kUiScheme);
}

}  // namespace quarn
