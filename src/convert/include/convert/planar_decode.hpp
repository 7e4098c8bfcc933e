// Decoding of the primary image to planar RGB without libheif's transformations, with the map that
// applies them afterwards, for files whose transformations are read exactly.
#pragma once

#include <optional>

#include "convert/heif_handles.hpp"
#include "convert/pixel_mapping.hpp"
#include "convert/planar_interleave.hpp"

namespace tosukaya {

struct PlanarDecode {
  HeifImagePtr image;
  PixelMapping mapping;
};

// Decodes the primary image as planar RGB with `ignore_transformations`, when the irot, imir and clap
// boxes of the file open on `input_fd` are read exactly and the result is one that libheif's own decode
// would turn into the same pixels through the map. Nothing otherwise, also when this decode fails: the caller then lets libheif apply the
// transformations, which gives today's pixels or today's error text. libheif is initialised by the caller.
std::optional<PlanarDecode> decode_planar_untransformed(int input_fd, heif_context& context,
                                                        const heif_image_handle& handle);

// The three colour planes of an image that decode_planar_untransformed gave.
RgbPlanes rgb_planes_of(const heif_image& image);

}  // namespace tosukaya
