#pragma once

#include "shell/toolkit.h"

namespace quarn {

// Closing the window asks the page first. The window's close request (title bar, Window →
// Close, Ctrl+W, Quit) runs the page's beforeunload handlers in place; when they say work would
// be lost, a dialog shows the page's warning and lets the user keep the window or close it
// anyway, and with nothing to lose the window goes at once. A page that does not answer within
// two seconds is asked about all the same, in words that say so. The view's "close" (how a
// WebDriver session ends the window) closes it too.
void install_close_guard(GtkWindow* window, WebKitWebView* view);

}  // namespace quarn
