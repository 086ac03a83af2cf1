#include "shell/application.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "commands/json_text.h"
#include "shell/app_menu.h"
#include "shell/close_guard.h"
#include "shell/command_channel.h"
#include "shell/folder_chooser.h"
#include "shell/main_thread.h"
#include "shell/toolkit.h"
#include "shell/ui_scheme.h"
#include "startup/app_identity.h"
#include "startup/content_policy.h"
#include "startup/page_script.h"
#include "startup/remembered_look.h"

namespace quarn {

namespace {

constexpr int kWidth = 1360, kHeight = 860, kMinWidth = 900, kMinHeight = 560;

// Everything the running application owns; lives on main()'s stack until the loop ends.
struct Shell {
  AppOptions options;
  std::string csp;
  std::string page_script;
  RememberedLook look;
  // Declared before the command table so that it is destroyed after it: a running command may
  // still be inside pick().
  FolderChooser chooser;
  std::unique_ptr<CommandTable> commands;
  // Not an owning pointer, since the window holds the view. Null means that activation has not
  // happened yet.
  WebKitWebView* view = nullptr;
  bool view_given_to_automation = false;
};

// Treats a variable that is set but empty like one that is not set, so callers have a single case
// to handle.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// "scheme://host:port" of `url`, or nothing when it has no host.
std::optional<std::string> origin_of(const std::string& url) {
  g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri || !g_uri_get_host(uri)) return std::nullopt;
  g_autofree gchar* origin = g_strdup_printf("%s://%s:%d", g_uri_get_scheme(uri),
                                             g_uri_get_host(uri), g_uri_get_port(uri));
  return std::string(origin);
}

// Where the injected script may run: the embedded origin, and the development server's when
// the UI is loaded from one. Patterns carry no port.
std::vector<std::string> script_allow_list(const AppOptions& options) {
  std::vector<std::string> patterns{std::string(kUiScheme) + "://app/*"};
  if (!options.dev_url) return patterns;
  g_autoptr(GUri) uri = g_uri_parse(options.dev_url->c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri && g_uri_get_host(uri)) {
    patterns.push_back(std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri) + "/*");
  }
  return patterns;
}

// The view shows the embedded UI, or the development server's page when the UI comes from one.
bool shows_own_page(const Shell& shell) {
  const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
  if (!uri) return false;
  const std::string_view current = uri;
  // The slash after "app" is part of the test, so a longer host name that merely begins with "app"
  // does not match.
  if (current.starts_with(std::string(kUiScheme) + "://app/")) return true;
  if (!shell.options.dev_url) return false;
  const std::optional<std::string> dev_origin = origin_of(*shell.options.dev_url);
  // The first test matters because two empty optionals compare equal: without it, a development
  // URL with no host would match every page that has no host either.
  return dev_origin && dev_origin == origin_of(uri);
}

// A new content manager carrying the page script and the command channel; the caller owns it.
WebKitUserContentManager* make_content_manager(Shell& shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::vector<std::string> patterns = script_allow_list(shell.options);
  // Holds pointers into `patterns`, which must stay unchanged until the script is created. WebKit
  // finds the end of the list by the null entry.
  std::vector<const char*> allow;
  for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(shell.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The check runs again for each message, because the view may have moved to another page since
  // the last one.
  connect_command_channel(manager, *shell.commands, [&shell] { return shows_own_page(shell); });
  return manager;
}

WebKitWebView* automation_view_cb(WebKitAutomationSession*, gpointer shell_data) {
  auto& shell = *static_cast<Shell*>(shell_data);
  // The driver gets the one window's view once; it may not open others.
  if (shell.view_given_to_automation) return nullptr;
  shell.view_given_to_automation = true;
  return shell.view;
}

// Names the application to the driver's session and arranges for a request for a web view to be
// met with the existing one.
void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, kExecutableName);
  webkit_application_info_set_version(info, kVersionParts[0], kVersionParts[1], kVersionParts[2]);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view_cb), shell);
}

// The one web view, floating until the window takes it.
WebKitWebView* make_web_view(Shell& shell) {
  WebKitWebContext* context = webkit_web_context_get_default();
  register_ui_scheme(context, shell.csp);
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), &shell);
  }
  g_autoptr(WebKitUserContentManager) manager = make_content_manager(shell);
  // The context, content manager and automation flag can only be set while the view is being
  // constructed, hence g_object_new. The view takes its own reference to the manager, so the local
  // one may go.
  return WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
      "is-controlled-by-automation", shell.options.automation ? TRUE : FALSE, nullptr));
}

// The desktop menu's page commands reach the page as the `quarn-command` event its dispatcher
// listens for; a page that is not the app's own gets nothing.
void page_command_cb(const char* id, gpointer shell_data) {
  auto& shell = *static_cast<Shell*>(shell_data);
  if (!shows_own_page(shell)) return;
  const std::string script =
      "window.dispatchEvent(new CustomEvent('quarn-command', {detail: " + json_string(id) + "}))";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The window is titled as the page is ("{project} — Quarn Code Viewer"), or with the product's
// name while the page has no title.
void page_title_cb(GObject* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : kProductName);
}

void activate_cb(GtkApplication* app, gpointer shell_data) {
  auto& shell = *static_cast<Shell*>(shell_data);
  if (shell.view) return;  // Nothing to do: the one window already exists

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  toolkit::set_min_content_size(GTK_WINDOW(window), kMinWidth, kMinHeight);
  gtk_widget_set_name(window, "main");

  shell.view = make_web_view(shell);
  toolkit::set_content(GTK_WINDOW(window), GTK_WIDGET(shell.view));
  webkit_web_view_set_zoom_level(shell.view, shell.look.zoom);
  install_app_menu(app, GTK_APPLICATION_WINDOW(window), shell.view,
                   shell.look.theme.value_or("dark"), page_command_cb, &shell);
  g_signal_connect(shell.view, "notify::title", G_CALLBACK(page_title_cb), window);
  install_close_guard(GTK_WINDOW(window), shell.view);
  shell.chooser.set_parent(GTK_WINDOW(window));

  webkit_web_view_load_uri(shell.view, shell.options.dev_url.value_or(kEntryUrl).c_str());
  toolkit::show_window(GTK_WINDOW(window));
}

int fail(const std::string& description) {
  std::fprintf(stderr, "error while running %s: %s\n", kExecutableName, description.c_str());
  return EXIT_FAILURE;
}

}  // namespace

int run_application(AppOptions options) {
  g_set_prgname(kExecutableName);
  g_set_application_name(kProductName);
  if (std::optional<std::string> failure = toolkit::open_display()) return fail(*failure);

  Shell shell;
  shell.options = std::move(options);
  const std::optional<std::string> rag_url = env("QUARN_RAG_URL");
  shell.csp = content_security_policy(rag_url.value_or(kDefaultRagUrl));
  // Read once, before anything is drawn: the page starts with the same look the window does.
  shell.look = read_remembered_look();
  shell.page_script = host_page_script(
      {env("QUARN_MCP_URL"), rag_url, shell.options.folder, shell.look}, kCommandChannel);
  shell.commands = std::make_unique<CommandTable>(
      CommandHost{post_to_main_thread, [&shell] { return shell.chooser.pick(); },
                  [&shell](double level) {
                    if (shell.view) webkit_web_view_set_zoom_level(shell.view, level);
                  }});

  g_autoptr(GtkApplication) app = gtk_application_new(kAppId, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate_cb), &shell);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) return fail(error->message);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);

  // Waiting choosers give up before the pool that runs them is joined.
  shell.chooser.close_all();
  shell.commands.reset();
  return status;
}

}  // namespace quarn
