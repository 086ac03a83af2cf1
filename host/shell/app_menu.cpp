/*
 * Turns static tables of labels, names and shortcuts into the menu bar model and into the window
 * actions behind it. Menu items and actions meet only by name: an item carries "win." plus a name,
 * and activating it runs the window action registered under that name. Editing, about, minimize,
 * close and quit act directly on the view or window, while page items share one action whose
 * string target is the command id handed to the sink. The theme items work the same way through a
 * second action that also keeps the current choice as its state.
 */
#include "shell/app_menu.h"

#include <string>

#include "startup/app_identity.h"

namespace quarn {

namespace {

// The action is stored without its prefix, since section() and bind_accels() add "win." while
// add_action() registers the bare name. An underscore in a label marks the mnemonic letter, so
// "Cu_t" answers to t.
struct MenuItem {
  const char* label;
  const char* action;  // in the window's "win." namespace
  const char* accel;   // or null
};

// An item that runs a page command: the page's own dispatcher handles its key, so the
// accelerator is only shown.
struct PageItem {
  const char* label;
  const char* command;  // the page command's id
  const char* accel;    // or null
};

// Each action name here needs an action of the same name added in install_app_menu(); GTK shows an
// item without one as insensitive.
constexpr MenuItem kAppItems[] = {{"_About Quarn Code Viewer", "about", nullptr},
                                  {"_Quit", "quit", "<Primary>q"}};

// The web view handles the editing keys itself, so those accelerators are shown, not bound.
constexpr MenuItem kEditItems[] = {{"Cu_t", "cut", "<Primary>x"},
                                   {"_Copy", "copy", "<Primary>c"},
                                   {"_Paste", "paste", "<Primary>v"},
                                   {"Select _All", "select-all", "<Primary>a"}};
// "close" here and "quit" above are separate actions, each with its own shortcut, that end in the
// same callback.
constexpr MenuItem kWindowItems[] = {{"Mi_nimize", "minimize", "<Primary>m"},
                                     {"_Close", "close", "<Primary>w"}};

constexpr PageItem kFileItems[] = {{"_Open Folder…", "open-folder", "<Primary>o"},
                                   {"Open _Recent…", "open-recent", nullptr},
                                   {"_Export Review", "export-review", "<Primary><Shift>e"}};
constexpr PageItem kFindItems[] = {{"_Find", "find", "<Primary>f"},
                                   {"_Go to Line", "go-to-line", "<Primary>g"}};
constexpr PageItem kQuickOpenItems[] = {{"_Quick Open", "quick-open", "<Primary>p"}};
constexpr PageItem kZoomItems[] = {{"Zoom _In", "zoom-in", "<Primary>equal"},
                                   {"Zoom _Out", "zoom-out", "<Primary>minus"},
                                   {"_Reset Zoom", "zoom-reset", "<Primary>0"}};
// The theme items are one radio group: the stateful "theme" action holds the choice shown.
struct ThemeItem {
  const char* label;
  // Three places use this string: the item's target, the action's state and the suffix of the page
  // command, so "light" gives the command "theme-light".
  const char* value;  // the action's state; the page command is "theme-{value}"
};
// The first row is also the fallback in known_theme(), so reordering the rows changes the theme an
// unknown value selects.
constexpr ThemeItem kThemeItems[] = {
    {"_Dark", "dark"}, {"_Light", "light"}, {"_Follow System", "system"}};
constexpr const char* kThemeAction = "theme";

// One action serves all page items and the item's target tells them apart: "_Find" activates it
// with "find". A new page item therefore needs a table row but no new action.
constexpr const char* kPageCommandAction = "page-command";

// Shared by all the edit actions, which it tells apart by name. Select-all is the final branch, so
// a row added to kEditItems without a branch of its own would select everything.
void editing_cb(GSimpleAction* action, GVariant*, gpointer view) {
  const char* name = g_action_get_name(G_ACTION(action));
  const char* command = g_str_equal(name, "cut")     ? WEBKIT_EDITING_COMMAND_CUT
                        : g_str_equal(name, "copy")  ? WEBKIT_EDITING_COMMAND_COPY
                        : g_str_equal(name, "paste") ? WEBKIT_EDITING_COMMAND_PASTE
                                                     : WEBKIT_EDITING_COMMAND_SELECT_ALL;
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
}

void about_cb(GSimpleAction*, GVariant*, gpointer window) {
  // The arguments after the parent window are property name and value pairs, and the closing null
  // ends the list.
  gtk_show_about_dialog(GTK_WINDOW(window), "program-name", kProductName, "version", kVersion,
                        "comments", kDescription, "logo-icon-name", kAppId, nullptr);
}

void minimize_cb(GSimpleAction*, GVariant*, gpointer window) {
  toolkit::minimize_window(GTK_WINDOW(window));
}

// Requests a close instead of destroying the window, so a handler that intercepts close requests,
// such as the close guard, still gets to ask about unexported comments.
void close_cb(GSimpleAction*, GVariant*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

// Bundles the sink with its data because a signal handler receives a single user pointer. Each
// connected action owns its own copy; `data` itself is borrowed.
struct PageCommandTarget {
  PageCommandSink sink;
  gpointer data;
};

void page_command_cb(GSimpleAction*, GVariant* parameter, gpointer target_data) {
  if (!parameter) return;  // Nothing to do: every page item names its command
  const auto& target = *static_cast<PageCommandTarget*>(target_data);
  target.sink(g_variant_get_string(parameter, nullptr), target.data);
}

// Moves the radio mark first, then tells the page. Choosing "_Light" sets the state to "light" and
// sends "theme-light".
void theme_cb(GSimpleAction* action, GVariant* parameter, gpointer target_data) {
  if (!parameter) return;  // Nothing to do: every theme item names its theme
  // With a handler connected to "activate", GSimpleAction no longer updates its state by itself;
  // without this call the mark would stay on the old theme.
  g_simple_action_set_state(action, parameter);
  const auto& target = *static_cast<PageCommandTarget*>(target_data);
  const std::string command = std::string("theme-") + g_variant_get_string(parameter, nullptr);
  target.sink(command.c_str(), target.data);
}

// A new menu of the theme radio items; the caller owns it.
GMenu* theme_section() {
  GMenu* menu = g_menu_new();
  for (const ThemeItem& theme : kThemeItems) {
    // The menu copies the item's attributes when it is appended, so the item can be released at
    // the end of each pass.
    g_autoptr(GMenuItem) item = g_menu_item_new(theme.label, nullptr);
    // GTK marks the radio item whose target equals the action's state. The new string variant is
    // floating and the item takes it over, so nothing here has to free it.
    g_menu_item_set_action_and_target_value(item, (std::string("win.") + kThemeAction).c_str(),
                                            g_variant_new_string(theme.value));
    g_menu_append_item(menu, item);
  }
  return menu;
}

// Returns the table's own string, not the argument's, so the result stays valid after `theme` is
// gone. An empty or unknown value, or one in another case such as "Light", gives "dark".
const char* known_theme(const std::string& theme) {
  for (const ThemeItem& item : kThemeItems) {
    if (theme == item.value) return item.value;
  }
  return kThemeItems[0].value;
}

// A new menu holding `items`; the caller owns it.
GMenu* section(const MenuItem* items, std::size_t count) {
  GMenu* menu = g_menu_new();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string detailed = std::string("win.") + items[i].action;
    g_autoptr(GMenuItem) item = g_menu_item_new(items[i].label, detailed.c_str());
    if (items[i].accel) g_menu_item_set_attribute(item, "accel", "s", items[i].accel);
    g_menu_append_item(menu, item);
  }
  return menu;
}

// A new menu of page-command items; the caller owns it.
GMenu* page_section(const PageItem* items, std::size_t count) {
  GMenu* menu = g_menu_new();
  for (std::size_t i = 0; i < count; ++i) {
    g_autoptr(GMenuItem) item = g_menu_item_new(items[i].label, nullptr);
    // The command id becomes the parameter that page_command_cb() receives when the item is
    // activated.
    g_menu_item_set_action_and_target_value(item,
                                            (std::string("win.") + kPageCommandAction).c_str(),
                                            g_variant_new_string(items[i].command));
    if (items[i].accel) g_menu_item_set_attribute(item, "accel", "s", items[i].accel);
    g_menu_append_item(menu, item);
  }
  return menu;
}

// The menu takes its own reference to `part`, so the caller still has to release the one it holds.
// The null label leaves the section without a heading.
void append_section(GMenu* menu, GMenu* part) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(part));
}

void add_action(GtkApplicationWindow* window, const char* name,
                void (*activate)(GSimpleAction*, GVariant*, gpointer), gpointer target) {
  // The window's action map keeps its own reference, so the local one can go on return. `target`
  // is only borrowed and must stay valid for as long as the action can be activated.
  g_autoptr(GSimpleAction) action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(activate), target);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
}

// Allocates a fresh target for each action and frees it when the signal closure is released, so
// the two actions connected here do not share or double-free one.
void connect_to_page(GSimpleAction* action, void (*activate)(GSimpleAction*, GVariant*, gpointer),
                     PageCommandSink sink, gpointer data) {
  g_signal_connect_data(
      action, "activate", G_CALLBACK(activate), new PageCommandTarget{sink, data},
      [](gpointer target, GClosure*) { delete static_cast<PageCommandTarget*>(target); },
      GConnectFlags(0));
}

void add_page_command_actions(GtkApplicationWindow* window, const std::string& theme,
                              PageCommandSink sink, gpointer data) {
  // Declaring a string parameter is what lets page_command_cb() read the variant as a string
  // without checking its type.
  g_autoptr(GSimpleAction) command = g_simple_action_new(kPageCommandAction, G_VARIANT_TYPE_STRING);
  connect_to_page(command, page_command_cb, sink, data);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(command));
  // Parameter and state are both strings, which lets theme_cb() store the parameter directly as
  // the new state. The initial state goes through known_theme() so that it matches one of the
  // items and one of them starts out marked.
  g_autoptr(GSimpleAction) themes = g_simple_action_new_stateful(
      kThemeAction, G_VARIANT_TYPE_STRING, g_variant_new_string(known_theme(theme)));
  connect_to_page(themes, theme_cb, sink, data);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(themes));
}

// Must build the same "win." name as section(), or the shortcut would be tied to an action that
// does not exist. Rows without a shortcut are skipped.
void bind_accels(GtkApplication* app, const MenuItem* items, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!items[i].accel) continue;
    const std::string detailed = std::string("win.") + items[i].action;
    const char* accels[] = {items[i].accel, nullptr};
    gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
  }
}

}  // namespace

// The window's actions keep `view`, `window` and `sink_data` as plain pointers, so all three must
// remain valid while those actions can run. The application must already be registered, as it is
// during its activate signal, because the menu bar is set on it here.
void install_app_menu(GtkApplication* app, GtkApplicationWindow* window, WebKitWebView* view,
                      const std::string& theme, PageCommandSink sink, gpointer sink_data) {
  for (const MenuItem& item : kEditItems) add_action(window, item.action, editing_cb, view);
  add_action(window, "about", about_cb, window);
  // The one window is the application: quitting closes it, through the same path as Close.
  add_action(window, "quit", close_cb, window);
  add_action(window, "minimize", minimize_cb, window);
  add_action(window, "close", close_cb, window);
  add_page_command_actions(window, theme, sink, sink_data);
  bind_accels(app, kAppItems, G_N_ELEMENTS(kAppItems));
  bind_accels(app, kWindowItems, G_N_ELEMENTS(kWindowItems));

  // Each menu built below is released on return; the models they are appended to, and finally the
  // application, hold the references that keep them alive.
  g_autoptr(GMenu) bar = g_menu_new();
  g_autoptr(GMenu) app_menu = section(kAppItems, G_N_ELEMENTS(kAppItems));
  g_autoptr(GMenu) file_menu = page_section(kFileItems, G_N_ELEMENTS(kFileItems));

  g_autoptr(GMenu) edit_menu = g_menu_new();
  g_autoptr(GMenu) editing = section(kEditItems, G_N_ELEMENTS(kEditItems));
  g_autoptr(GMenu) finding = page_section(kFindItems, G_N_ELEMENTS(kFindItems));
  append_section(edit_menu, editing);
  append_section(edit_menu, finding);

  g_autoptr(GMenu) view_menu = g_menu_new();
  g_autoptr(GMenu) quick_open = page_section(kQuickOpenItems, G_N_ELEMENTS(kQuickOpenItems));
  g_autoptr(GMenu) zoom = page_section(kZoomItems, G_N_ELEMENTS(kZoomItems));
  g_autoptr(GMenu) themes = theme_section();
  // The Theme submenu gets a section of its own, which sets it apart from the zoom items above it.
  g_autoptr(GMenu) theme_part = g_menu_new();
  g_menu_append_submenu(theme_part, "_Theme", G_MENU_MODEL(themes));
  append_section(view_menu, quick_open);
  append_section(view_menu, zoom);
  append_section(view_menu, theme_part);

  g_autoptr(GMenu) window_menu = section(kWindowItems, G_N_ELEMENTS(kWindowItems));
  g_menu_append_submenu(bar, kProductName, G_MENU_MODEL(app_menu));
  g_menu_append_submenu(bar, "_File", G_MENU_MODEL(file_menu));
  g_menu_append_submenu(bar, "_Edit", G_MENU_MODEL(edit_menu));
  g_menu_append_submenu(bar, "_View", G_MENU_MODEL(view_menu));
  g_menu_append_submenu(bar, "_Window", G_MENU_MODEL(window_menu));
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
}

}  // namespace quarn
