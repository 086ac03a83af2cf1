/*
 * Builds the application's menu bar and the window actions behind it. Constant tables hold each
 * item's label, action name and shortcut, and both the menu models and the bound shortcuts are
 * made from them, so the two stay in step. The handlers are registered on the window, and an item
 * reaches its handler only when the name registered there matches the table's action name exactly.
 */
#include "shell/app_menu.h"

#include <string>

#include "startup/app_identity.h"

namespace quarn {

namespace {

struct MenuItem {
  const char* label;
  const char* action;  // in the window's "win." namespace
  const char* accel;   // or null
};

// About has a null accelerator, so section() shows no shortcut for it and bind_accels() skips it.
constexpr MenuItem kAppItems[] = {{"_About Quarn Code Viewer", "about", nullptr},
                                  {"_Quit", "quit", "<Primary>q"}};

// The web view handles the editing keys itself, so those accelerators are shown, not bound.
constexpr MenuItem kEditItems[] = {{"Cu_t", "cut", "<Primary>x"},
                                   {"_Copy", "copy", "<Primary>c"},
                                   {"_Paste", "paste", "<Primary>v"},
                                   {"Select _All", "select-all", "<Primary>a"}};
constexpr MenuItem kWindowItems[] = {{"Mi_nimize", "minimize", "<Primary>m"},
                                     {"_Close", "close", "<Primary>w"}};

// Serves all four editing actions and tells them apart by action name. Any name other than cut,
// copy and paste falls through to Select All, so a new row in kEditItems needs its own branch
// here.
void editing_cb(GSimpleAction* action, GVariant*, gpointer view) {
  const char* name = g_action_get_name(G_ACTION(action));
  const char* command = g_str_equal(name, "cut")     ? WEBKIT_EDITING_COMMAND_CUT
                        : g_str_equal(name, "copy")  ? WEBKIT_EDITING_COMMAND_COPY
                        : g_str_equal(name, "paste") ? WEBKIT_EDITING_COMMAND_PASTE
                                                     : WEBKIT_EDITING_COMMAND_SELECT_ALL;
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
}

void about_cb(GSimpleAction*, GVariant*, gpointer window) {
  gtk_show_about_dialog(GTK_WINDOW(window), "program-name", kProductName, "version", kVersion,
                        "comments", kDescription, "logo-icon-name", kAppId, nullptr);
}

void minimize_cb(GSimpleAction*, GVariant*, gpointer window) {
  toolkit::minimize_window(GTK_WINDOW(window));
}

void close_cb(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

// A new menu holding `items`; the caller owns it.
GMenu* section(const MenuItem* items, std::size_t count) {
  GMenu* menu = g_menu_new();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string detailed = std::string("win.") + items[i].action;
    g_autoptr(GMenuItem) item = g_menu_item_new(items[i].label, detailed.c_str());
    if (items[i].accel) g_menu_item_set_attribute(item, "accel", "s", items[i].accel);
    // The menu copies the item's attributes, so the local reference can be dropped at the end of
    // each pass.
    g_menu_append_item(menu, item);
  }
  return menu;
}

void add_action(GtkApplicationWindow* window, const char* name,
                void (*activate)(GSimpleAction*, GVariant*, gpointer), gpointer target) {
  g_autoptr(GSimpleAction) action = g_simple_action_new(name, nullptr);
  // The target is kept as a bare pointer without a reference, so it must live as long as the
  // action can fire.
  g_signal_connect(action, "activate", G_CALLBACK(activate), target);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
}

void bind_accels(GtkApplication* app, const MenuItem* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!items[i].accel) continue;
    const std::string detailed = std::string("win.") + items[i].action;
    // GTK takes a null-terminated list, which replaces any shortcuts the action had before.
    const char* accels[] = {items[i].accel, nullptr};
    gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
  }
}

}  // namespace

void install_app_menu(GtkApplication* app, GtkApplicationWindow* window, WebKitWebView* view) {
  // Only the Edit actions are registered from their table. A new row in kAppItems or kWindowItems
  // also needs its own add_action() call below.
  for (const MenuItem& item : kEditItems) add_action(window, item.action, editing_cb, view);
  add_action(window, "about", about_cb, window);
  // The one window is the application: quitting closes it, through the same path as Close.
  add_action(window, "quit", close_cb, window);
  add_action(window, "minimize", minimize_cb, window);
  add_action(window, "close", close_cb, window);
  bind_accels(app, kAppItems, G_N_ELEMENTS(kAppItems));
  bind_accels(app, kWindowItems, G_N_ELEMENTS(kWindowItems));

  g_autoptr(GMenu) bar = g_menu_new();
  g_autoptr(GMenu) app_menu = section(kAppItems, G_N_ELEMENTS(kAppItems));
  g_autoptr(GMenu) edit_menu = section(kEditItems, G_N_ELEMENTS(kEditItems));
  g_autoptr(GMenu) window_menu = section(kWindowItems, G_N_ELEMENTS(kWindowItems));
  g_menu_append_submenu(bar, kProductName, G_MENU_MODEL(app_menu));
  g_menu_append_submenu(bar, "_Edit", G_MENU_MODEL(edit_menu));
  g_menu_append_submenu(bar, "_Window", G_MENU_MODEL(window_menu));
  // The application keeps its own reference to the model, so the local ones may go when this
  // function returns.
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
}

}  // namespace quarn
