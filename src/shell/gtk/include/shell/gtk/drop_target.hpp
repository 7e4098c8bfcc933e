// Drops onto the main window: taken from the web view and reported as the shell's drag-and-drop events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/drag_drop_events.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace tosukaya::shell::gtk {

// One drag over the window, from its first motion to its drop or its leave.
struct WindowDrag {
  GObjectPtr<GdkDragContext> context;
  ViewPoint position;
  std::vector<std::string> paths;  // once the source has sent them
  bool requested = false;          // the paths were asked for
  bool entered = false;            // the paths came and Enter was reported
  bool left = false;               // a leave came and no motion since
  bool dropped = false;
  guint32 drop_time = 0;
};

// WebKit's own handling of a drop navigates the view to a dropped folder's file:// URL, or types a file's
// URL into the text field under the pointer. The drop target takes that away from the view and handles
// every drag that offers a URI list itself, on the window: the page hears Enter (with the paths), Over while
// it moves, then Drop (with the paths) or Leave. Other drags (text, images) are refused. UI thread only.
class DropTarget {
 public:
  using Report = std::function<void(const DragDropEvent&)>;

  // `window` holds `view`; both must outlive the target (the window's destruction disconnects it).
  DropTarget(GtkWidget* window, WebKitWebView* view, Report report);
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

 private:
  gboolean on_motion(GdkDragContext* context, int x, int y, guint time);
  gboolean on_drop(GdkDragContext* context, int x, int y, guint time);
  void on_data(GdkDragContext* context, GtkSelectionData* data);
  void on_leave(GdkDragContext* context);

  bool carries_files(GdkDragContext* context) const;
  ViewPoint in_view(int x, int y) const;
  WindowDrag& drag_of(GdkDragContext* context);
  void request_paths(WindowDrag& drag, guint time);
  void finish_drop();

  GtkWidget* window_;
  WebKitWebView* view_;
  Report report_;
  std::optional<WindowDrag> drag_;
};

}  // namespace tosukaya::shell::gtk
