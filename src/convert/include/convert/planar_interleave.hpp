// Builds packed 8-bit RGB rows from three planes of a decoded image, through a pixel mapping, on several
// threads in one blocked pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/pixel_mapping.hpp"

namespace tosukaya {

// Three planes of equal size and layout. Samples of 8 bits are one byte each; deeper ones (9 to 16 bits)
// are native 16-bit words and come out as their top 8 bits, as libheif's own reduction gives them.
struct RgbPlanes {
  const std::uint8_t* red = nullptr;
  const std::uint8_t* green = nullptr;
  const std::uint8_t* blue = nullptr;
  std::ptrdiff_t stride = 0;  // bytes from one row to the next, the same in all three planes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 8;
};

// True when every pixel the mapping reads lies inside the planes, and the planes' layout is one that
// interleave_planes handles.
bool mapping_fits(const RgbPlanes& planes, const PixelMapping& mapping);

// Writes mapping.height rows of mapping.width × 3 bytes to `out`, back to back, on up to `threads`
// threads (the calling one among them). The caller checks mapping_fits first.
void interleave_planes(const RgbPlanes& planes, const PixelMapping& mapping, std::uint8_t* out, int threads);

}  // namespace tosukaya
