// Where each pixel of the displayed image comes from in the decoded, untransformed one: libheif 1.15's
// rotations, mirrorings and clean-aperture crops composed into one affine map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "convert/heif_transform_props.hpp"

namespace tosukaya {

// Displayed pixel (x, y) is source pixel (origin_x + x * x_step_x + y * y_step_x,
//                                         origin_y + x * x_step_y + y * y_step_y); steps are -1, 0 or 1.
struct PixelMapping {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t origin_x = 0;
  std::int64_t origin_y = 0;
  int x_step_x = 1;
  int x_step_y = 0;
  int y_step_x = 0;
  int y_step_y = 1;
};

// Applies the properties in order to a source of `width` × `height`, as libheif's decode does (the
// clean aperture with its own fraction arithmetic and rounding). Nothing wherever libheif would fail or
// its arithmetic would overflow, and for a mirror of samples deeper than 8 bits, which libheif refuses.
std::optional<PixelMapping> map_transformations(std::span<const GeometryProperty> properties, std::uint32_t width,
                                                std::uint32_t height, bool deep_samples);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size that libheif reports for the item's handle, worked out from the same properties the way it
// does (ispe, then clean aperture and quarter turns). Nothing without an ispe or when its arithmetic fails.
std::optional<ImageSize> reported_image_size(std::span<const GeometryProperty> properties);

}  // namespace tosukaya
