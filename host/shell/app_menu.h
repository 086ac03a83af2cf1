#pragma once

#include <string>

#include "shell/toolkit.h"

namespace quarn {

// Runs the page's command `id` (the page's own command table names them).
using PageCommandSink = void (*)(const char* id, gpointer data);

// The menu bar: the application (about, quit); File (open folder, open recent, export); Edit
// (cut, copy, paste, select all acting on the web view; find, go to line); View (quick open,
// zoom, theme); Window (minimize, close). Items that are page commands go to `sink`; their
// shortcuts are shown, not bound, since the page handles those keys itself. The Theme submenu
// starts on `theme` ("dark", "light" or "system"; anything else is "dark").
void install_app_menu(GtkApplication* app, GtkApplicationWindow* window, WebKitWebView* view,
                      const std::string& theme, PageCommandSink sink, gpointer sink_data);

}  // namespace quarn
