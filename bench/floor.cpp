// The floor for this engine: the least a program can do to show a site in a
// GTK 3 + WebKitGTK window. The benchmark compares the program against it.
//
//   floor <address> [width height]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: %s <address> [width height]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  const int width = argc > 3 ? std::atoi(argv[2]) : 1200;
  const int height = argc > 3 ? std::atoi(argv[3]) : 780;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
