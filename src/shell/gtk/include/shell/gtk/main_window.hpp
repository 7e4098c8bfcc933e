// The main window: made and configured from the window's configuration, shown once its view is in it.
#pragma once

#include <gtk/gtk.h>

#include "shell/context.hpp"

namespace tosukaya::shell::gtk {

// A top-level window with `config`'s title, size, limits, frame, stacking and state. GTK's list of
// toplevels owns it until it is destroyed.
GtkWindow* make_main_window(const WindowConfig& config);

// Shows the window (and focuses it) when the configuration asks for it.
void show_main_window(GtkWindow* window, const WindowConfig& config);

}  // namespace tosukaya::shell::gtk
