#pragma once

#include "shell/toolkit.h"

namespace quarn {

// Closing the window asks the page first. The window's close request (title bar, Window →
// Close, Ctrl+W) becomes webkit_web_view_try_close, which runs the page's beforeunload
// handlers. When the page asks to stay, a dialog shows the page's warning and lets the user
// keep the window or close it anyway. The window goes only when the view emits "close", which
// is also how a WebDriver session ends it.
void install_close_guard(GtkWindow* window, WebKitWebView* view);

}  // namespace quarn
