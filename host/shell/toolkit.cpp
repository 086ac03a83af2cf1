/*
 * Thin wrappers over GTK 3 display, window and file chooser calls; they act on the widget passed
 * in and keep no state between calls. The one heap object is the close request, which belongs to
 * the signal connection that carries it.
 */
#include "shell/toolkit.h"

namespace quarn::toolkit {

namespace {

struct CloseRequest {
  void (*handler)(gpointer);
  gpointer data;
};

gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer request_data) {
  const auto& request = *static_cast<CloseRequest*>(request_data);
  request.handler(request.data);
  return TRUE;  // The handler closes the window itself when it should go
}

}  // namespace

std::optional<std::string> open_display() {
  // gtk_init_check returns on failure, where gtk_init would end the program, so the caller can
  // report the text itself. An empty result means success.
  if (gtk_init_check(nullptr, nullptr)) return std::nullopt;
  const char* display = gdk_get_display_arg_name();
  if (!display) display = g_getenv("DISPLAY");
  return std::string("cannot open display: ") + (display ? display : "none is set");
}

void set_min_content_size(GtkWindow* window, int width, int height) {
  GdkGeometry minimum{};
  minimum.min_width = width;
  minimum.min_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
}

void set_content(GtkWindow* window, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(window), child);
}

void show_window(GtkWindow* window) {
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
}

void minimize_window(GtkWindow* window) { gtk_window_iconify(window); }

void destroy_window(GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void intercept_close_request(GtkWindow* window, void (*handler)(gpointer), gpointer data) {
  // The closure's notify deletes the request once the handler is disconnected or the window is
  // gone. `data` is not owned, so it must stay valid until then.
  g_signal_connect_data(
      window, "delete-event", G_CALLBACK(delete_event_cb), new CloseRequest{handler, data},
      [](gpointer request, GClosure*) { delete static_cast<CloseRequest*>(request); },
      GConnectFlags(0));
}

void start_folder_chooser_at_home(GtkFileChooser* chooser) {
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
}

std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
  // GTK hands over an allocated string; g_autofree releases it on both returns, after the copy is
  // made.
  g_autofree gchar* path = gtk_file_chooser_get_filename(chooser);
  if (!path) return std::nullopt;
  return std::string(path);
}

}  // namespace quarn::toolkit
