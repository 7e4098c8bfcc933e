// The window icon as a pixbuf.
#include "shell/gtk/window_icon.hpp"

#include <cstddef>
#include <cstdint>

namespace tosukaya::shell::gtk {

GObjectPtr<GdkPixbuf> icon_pixbuf(const IconImage& image) {
  constexpr std::size_t kBytesPerPixel = 4;
  constexpr std::uint32_t kLargest = 4096;  // far beyond any icon; keeps the row stride within an int
  if (image.width == 0 || image.height == 0 || image.width > kLargest || image.height > kLargest)
    return nullptr;
  if (image.rgba.size() != std::size_t{image.width} * image.height * kBytesPerPixel) return nullptr;
  const int width = static_cast<int>(image.width);
  // GDK never writes through the pointer of a pixbuf made from data; the const goes only for its type.
  return adopt(gdk_pixbuf_new_from_data(const_cast<guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                        width, static_cast<int>(image.height),
                                        width * static_cast<int>(kBytesPerPixel), nullptr, nullptr));
}

}  // namespace tosukaya::shell::gtk
