// The window icon: the context's default icon image as a pixbuf, for the main window and the program.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/context.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace tosukaya::shell::gtk {

// A pixbuf over `image`'s pixels (RGBA, rows from the top), which it borrows: they are the program's
// read-only data. Null when the image is empty or its pixels do not fill width × height.
GObjectPtr<GdkPixbuf> icon_pixbuf(const IconImage& image);

}  // namespace tosukaya::shell::gtk
