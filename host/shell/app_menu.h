#pragma once

#include "shell/toolkit.h"

namespace quarn {

// The standard menu bar: the application (about, quit), Edit (cut, copy, paste, select all,
// acting on the web view) and Window (minimize, close).
void install_app_menu(GtkApplication* app, GtkApplicationWindow* window, WebKitWebView* view);

}  // namespace quarn
