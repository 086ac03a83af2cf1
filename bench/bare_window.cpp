// The floor for the desktop start-up and memory figures: one GTK window holding one web view
// that loads the page named on the command line, and nothing else.
//
//   bare_window URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare_window: cannot open display\n");
    return EXIT_FAILURE;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_window URL\n");
    return EXIT_FAILURE;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");
  // The same size as the application's window, so both draw the same number of pixels.
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return EXIT_SUCCESS;
}
