// The main window and its settings.
#include "shell/gtk/main_window.hpp"

namespace tosukaya::shell::gtk {
namespace {

gboolean flag(bool value) { return value ? TRUE : FALSE; }

// Sets no geometry hints at all when no limit is configured. When only one dimension of a pair is
// given, the other falls back to 0 for a minimum and G_MAXSHORT for a maximum. For example,
// max_width 800 alone yields a maximum of 800 × 32767, so only the width is capped.
void set_size_limits(GtkWindow* window, const WindowConfig& config) {
  if (!config.min_width && !config.min_height && !config.max_width && !config.max_height) return;
  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    geometry.min_width = static_cast<gint>(config.min_width.value_or(0));
    geometry.min_height = static_cast<gint>(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = static_cast<gint>(config.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<gint>(config.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  // Passing no geometry widget applies the hints to the window itself.
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
}

}  // namespace

// Maximise and fullscreen are requested before the window is shown, so it first appears in that
// state. Moving and limits are applied after the default size.
GtkWindow* make_main_window(const WindowConfig& config) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(config.width), static_cast<gint>(config.height));
  gtk_window_set_resizable(window, flag(config.resizable));
  gtk_window_set_decorated(window, flag(config.decorations));
  gtk_window_set_deletable(window, flag(config.closable));
  gtk_window_set_keep_above(window, flag(config.always_on_top));
  gtk_window_set_keep_below(window, flag(config.always_on_bottom));
  gtk_window_set_skip_taskbar_hint(window, flag(config.skip_taskbar));
  gtk_window_set_focus_on_map(window, flag(config.focus));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A position is used only when both coordinates are given; one alone is ignored.
  if (config.x && config.y)
    gtk_window_move(window, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
  set_size_limits(window, config);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  return window;
}

void show_main_window(GtkWindow* window, const WindowConfig& config) {
  if (!config.visible) return;
  gtk_widget_show(GTK_WIDGET(window));
  // Presenting raises the window and gives it focus; without focus it is only shown.
  if (config.focus) gtk_window_present(window);
}

}  // namespace tosukaya::shell::gtk
