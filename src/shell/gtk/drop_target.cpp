// Drops onto the main window.
#include "shell/gtk/drop_target.hpp"

#include <utility>

#include "shell/gtk/owned_callback.hpp"

namespace tosukaya::shell::gtk {
namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// The local paths among the dragged URIs; other URIs (web addresses) are left out.
std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> paths;
  Owned<gchar*, g_strfreev> uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

}  // namespace

DropTarget::DropTarget(GtkWidget* window, WebKitWebView* view, Report report)
    : window_(window), view_(view), report_(std::move(report)) {
  // The view stops being a drop site, so GTK hands every drag over it on to its window.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  gtk_drag_dest_set(window, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(window);

  using Point = gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint);
  connect_signal<Point>(window, "drag-motion",
                        [this](GtkWidget*, GdkDragContext* context, gint x, gint y, guint time) {
                          return on_motion(context, x, y, time);
                        });
  connect_signal<Point>(window, "drag-drop",
                        [this](GtkWidget*, GdkDragContext* context, gint x, gint y, guint time) {
                          return on_drop(context, x, y, time);
                        });
  connect_signal<void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint)>(
      window, "drag-data-received",
      [this](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint) {
        on_data(context, data);
      });
  connect_signal<void(GtkWidget*, GdkDragContext*, guint)>(
      window, "drag-leave", [this](GtkWidget*, GdkDragContext* context, guint) { on_leave(context); });
}

gboolean DropTarget::on_motion(GdkDragContext* context, int x, int y, guint time) {
  if (!carries_files(context)) {
    gdk_drag_status(context, GdkDragAction(0), time);
    return TRUE;
  }
  WindowDrag& drag = drag_of(context);
  drag.position = in_view(x, y);
  drag.left = false;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // Enter carries the paths, so it waits for the source to send them; motion before that is not reported.
  if (drag.entered) {
    report_(DragDropEvent{DragDropEvent::Kind::Over, {}, drag.position});
  } else {
    request_paths(drag, time);
  }
  return TRUE;
}

gboolean DropTarget::on_drop(GdkDragContext* context, int x, int y, guint time) {
  if (!carries_files(context)) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    if (drag_ && drag_->context.get() == context) drag_.reset();
    return TRUE;
  }
  WindowDrag& drag = drag_of(context);
  drag.position = in_view(x, y);
  drag.dropped = true;
  drag.drop_time = time;
  if (drag.entered) {
    finish_drop();
  } else {
    request_paths(drag, time);  // finished when they arrive
  }
  return TRUE;
}

void DropTarget::on_data(GdkDragContext* context, GtkSelectionData* data) {
  if (!drag_ || drag_->context.get() != context) return;
  drag_->paths = paths_of(data);
  if (!drag_->entered) {
    drag_->entered = true;
    report_(DragDropEvent{DragDropEvent::Kind::Enter, drag_->paths, drag_->position});
  }
  if (drag_->dropped) finish_drop();
}

void DropTarget::on_leave(GdkDragContext* context) {
  if (!drag_ || drag_->context.get() != context) return;
  drag_->left = true;
  // GTK sends a leave just before every drop too, and the drop follows within the same event; so only a
  // leave that is still standing once the loop is idle means the drag went away.
  run_when_idle(
      [this, gone = GObjectPtr<GdkDragContext>(static_cast<GdkDragContext*>(g_object_ref(context)))] {
        if (!drag_ || drag_->context != gone || !drag_->left || drag_->dropped) return;
        if (drag_->entered) report_(DragDropEvent{DragDropEvent::Kind::Leave, {}, {}});
        drag_.reset();
      });
}

bool DropTarget::carries_files(GdkDragContext* context) const {
  return gtk_drag_dest_find_target(window_, context, nullptr) == uri_list();
}

ViewPoint DropTarget::in_view(int x, int y) const {
  int view_x = x;
  int view_y = y;
  if (!gtk_widget_translate_coordinates(window_, GTK_WIDGET(view_), x, y, &view_x, &view_y)) return {x, y};
  return {view_x, view_y};
}

WindowDrag& DropTarget::drag_of(GdkDragContext* context) {
  if (drag_ && drag_->context.get() == context) return *drag_;
  // A new drag while another one had not ended: the old one is gone.
  if (drag_ && drag_->entered && !drag_->dropped) report_(DragDropEvent{DragDropEvent::Kind::Leave, {}, {}});
  drag_.emplace();
  drag_->context.reset(static_cast<GdkDragContext*>(g_object_ref(context)));
  return *drag_;
}

void DropTarget::request_paths(WindowDrag& drag, guint time) {
  if (drag.requested) return;
  drag.requested = true;
  gtk_drag_get_data(window_, drag.context.get(), uri_list(), time);
}

void DropTarget::finish_drop() {
  WindowDrag drag = std::move(*drag_);
  drag_.reset();
  report_(DragDropEvent{DragDropEvent::Kind::Drop, std::move(drag.paths), drag.position});
  gtk_drag_finish(drag.context.get(), TRUE, FALSE, drag.drop_time);
}

}  // namespace tosukaya::shell::gtk
