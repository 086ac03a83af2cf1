#pragma once

// The one file that knows the shell is built on GTK 3 and WebKitGTK 4.1. The calls below are the
// ones GTK 4 / WebKitGTK 6.0 removed or changed; everything else in the shell uses calls both
// share, so moving to GTK 4 means changing these headers and toolkit.cpp.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace quarn::toolkit {

// Opens the display. On failure, a description that names the display asked for.
std::optional<std::string> open_display();

// Sets the smallest content size the user can shrink the window to.
void set_min_content_size(GtkWindow* window, int width, int height);

// Makes `child` the window's one child.
void set_content(GtkWindow* window, GtkWidget* child);

// Shows a window with its children and brings it to the front.
void show_window(GtkWindow* window);

void minimize_window(GtkWindow* window);

// Destroys a top-level window (the main window or a dialog).
void destroy_window(GtkWindow* window);

// The user's request to close `window` (title bar, Alt+F4) calls `handler(data)` instead of
// closing it; the handler decides what happens next.
void intercept_close_request(GtkWindow* window, void (*handler)(gpointer data), gpointer data);

// Local folders only, starting in the home folder: without a starting folder GTK opens on
// "Recent", where a folder cannot be chosen at all.
void start_folder_chooser_at_home(GtkFileChooser* chooser);

// The path of the chosen file or folder, or nothing.
std::optional<std::string> chosen_path(GtkFileChooser* chooser);

}  // namespace quarn::toolkit
