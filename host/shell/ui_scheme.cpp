/*
 * Answers page requests for the UI scheme from files compiled into the program as GResources.
 * Registration hooks serve_cb to the scheme; it turns the request path into a resource name and
 * looks it up, and finish sends the bytes with status, type and policy headers. A missing file
 * takes the same route as a 404, so it carries the policy too.
 */
#include "shell/ui_scheme.h"

#include <gio/gio.h>

#include <string_view>

namespace quarn {

namespace {

constexpr const char* kResourcePrefix = "/dev/quarn/CodeViewer/ui";

// Matches the end of the path, case included, so "/app.js" is JavaScript but "/app.JS" falls
// through to the generic type. As nosniff stops the browser guessing, a new kind of UI file needs
// a row here.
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
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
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
}

void serve_cb(WebKitURISchemeRequest* request, gpointer csp_data) {
  const std::string& csp = *static_cast<const std::string*>(csp_data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";

  // The path starts with a slash, so the prefix ends without one: "/" has become "/index.html" and
  // is looked up as "/dev/quarn/CodeViewer/ui/index.html".
  g_autoptr(GBytes) body = g_resources_lookup_data((kResourcePrefix + path).c_str(),
                                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!body) {
    g_autoptr(GBytes) empty = g_bytes_new_static("", 0);
    finish(request, empty, 404, "text/plain; charset=utf-8", csp);
    return;
  }
  finish(request, body, 200, mime_type(path), csp);
}

}  // namespace

void register_ui_scheme(WebKitWebContext* context, const std::string& csp) {
  // The callback gets the address of `csp`, not a copy, and reads it at each request; the null
  // argument means nothing frees it.
  webkit_web_context_register_uri_scheme(context, kUiScheme, serve_cb,
                                         const_cast<std::string*>(&csp), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kUiScheme);
}

}  // namespace quarn
