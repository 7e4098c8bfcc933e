// A window to drag files from, as a file manager offers them (text/uri-list), for the drop tests:
// drag_source <x> <y> <path>... opens a 160 x 160 window at x, y and prints "ready" once it is shown.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Offer {
  std::vector<std::string> uris;
};

// GTK wants a NULL-terminated array of URI strings. The pointers point into offer's strings, which
// live in main's frame for as long as gtk_main runs.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user_data) {
  const auto& offer = *static_cast<const Offer*>(user_data);
  std::vector<gchar*> uris;
  for (const auto& uri : offer.uris) uris.push_back(const_cast<gchar*>(uri.c_str()));
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

// Flushing lets a test that reads this process's output see "ready" at once. Returning FALSE lets
// the map event carry on to other handlers.
gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  // gtk_init runs before argc is checked because it removes GTK's own options from argv.
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <x> <y> <path>...\n", argv[0]);
    return 2;
  }
  Offer offer;
  for (int i = 3; i < argc; ++i) {
    // g_filename_to_uri returns null for a path that is not absolute, and the program then exits
    // with code 2.
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri == nullptr) {
      std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
      return 2;
    }
    offer.uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  // std::atoi gives 0 for a coordinate that is not a number.
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  // The target list starts empty and is filled with URI targets on the next line. Dragging with
  // button 1 offers a copy.
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), &offer);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
