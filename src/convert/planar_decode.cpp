// Decoding of the primary image to planar RGB without libheif's transformations, with the map that
// applies them afterwards, for files whose transformations are read exactly.
#include "convert/planar_decode.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "convert/heif_transform_props.hpp"

namespace tosukaya {
namespace {

struct DecodingOptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using DecodingOptionsPtr = std::unique_ptr<heif_decoding_options, DecodingOptionsFree>;

// The order and arithmetic of the transformations, and the colour conversion they replace, are those of
// libheif 1.15; another version may apply them differently.
bool libheif_matches_this_code() {
  return heif_get_version_number_major() == 1 && heif_get_version_number_minor() == 15;
}

// Whether libheif's own decode would reach interleaved RGB from this planar image, through the same
// samples: RGB 4:4:4, three planes alike, and an alpha plane (dropped there) of the displayed size and a
// depth its conversion takes.
bool converts_like_libheif(const heif_image& image, const PixelMapping& mapping) {
  if (heif_image_get_colorspace(&image) != heif_colorspace_RGB || heif_image_get_chroma_format(&image) != heif_chroma_444) {
    return false;
  }
  const int depth = heif_image_get_bits_per_pixel_range(&image, heif_channel_R);
  const int storage = heif_image_get_bits_per_pixel(&image, heif_channel_R);
  if (depth < 8 || depth > 16 || storage != (depth == 8 ? 8 : 16)) {
    return false;
  }
  const int width = heif_image_get_primary_width(&image);
  const int height = heif_image_get_primary_height(&image);
  for (const heif_channel channel : {heif_channel_R, heif_channel_G, heif_channel_B}) {
    if (!heif_image_has_channel(&image, channel) || heif_image_get_bits_per_pixel_range(&image, channel) != depth ||
        heif_image_get_bits_per_pixel(&image, channel) != storage || heif_image_get_width(&image, channel) != width ||
        heif_image_get_height(&image, channel) != height) {
      return false;
    }
  }
  if (heif_image_has_channel(&image, heif_channel_Alpha)) {
    const int alpha_depth = heif_image_get_bits_per_pixel_range(&image, heif_channel_Alpha);
    if (heif_image_get_width(&image, heif_channel_Alpha) != static_cast<int>(mapping.width) ||
        heif_image_get_height(&image, heif_channel_Alpha) != static_cast<int>(mapping.height) ||
        (depth == 8 ? alpha_depth != 8 : alpha_depth < 8)) {
      return false;
    }
  }
  return true;
}

}  // namespace

RgbPlanes rgb_planes_of(const heif_image& image) {
  RgbPlanes planes;
  int red_stride = 0;
  int green_stride = 0;
  int blue_stride = 0;
  planes.red = heif_image_get_plane_readonly(&image, heif_channel_R, &red_stride);
  planes.green = heif_image_get_plane_readonly(&image, heif_channel_G, &green_stride);
  planes.blue = heif_image_get_plane_readonly(&image, heif_channel_B, &blue_stride);
  // The interleave walks all three planes with one stride; planes laid out otherwise are not taken.
  planes.stride = red_stride == green_stride && red_stride == blue_stride ? red_stride : 0;
  planes.width = static_cast<std::uint32_t>(std::max(heif_image_get_width(&image, heif_channel_R), 0));
  planes.height = static_cast<std::uint32_t>(std::max(heif_image_get_height(&image, heif_channel_R), 0));
  planes.bit_depth = heif_image_get_bits_per_pixel_range(&image, heif_channel_R);
  return planes;
}

std::optional<PlanarDecode> decode_planar_untransformed(int input_fd, heif_context& context,
                                                        const heif_image_handle& handle) {
  if (!libheif_matches_this_code()) {
    return std::nullopt;
  }
  heif_item_id primary = 0;
  if (heif_context_get_primary_image_ID(&context, &primary).code != heif_error_Ok) {
    return std::nullopt;
  }
  const std::optional<std::vector<std::uint8_t>> meta = read_meta_box(input_fd);
  if (!meta) {
    return std::nullopt;
  }
  const std::optional<std::vector<GeometryProperty>> properties = read_geometry_properties(*meta, primary);
  if (!properties) {
    return std::nullopt;
  }
  // The file is read a second time here: the size libheif worked out from its own reading must be the
  // one these properties give, or the file has changed in between.
  const std::optional<ImageSize> reported = reported_image_size(*properties);
  if (!reported || static_cast<int>(reported->width) != heif_image_handle_get_width(&handle) ||
      static_cast<int>(reported->height) != heif_image_handle_get_height(&handle)) {
    return std::nullopt;
  }

  DecodingOptionsPtr options(heif_decoding_options_alloc());
  if (!options) {
    return std::nullopt;
  }
  options->ignore_transformations = 1;
  heif_image* raw = nullptr;
  const heif_error decoded = heif_decode_image(&handle, &raw, heif_colorspace_RGB, heif_chroma_444, options.get());
  HeifImagePtr image(raw);
  if (decoded.code != heif_error_Ok || !image) {
    return std::nullopt;
  }
  const RgbPlanes planes = rgb_planes_of(*image);
  const std::optional<PixelMapping> mapping =
      map_transformations(*properties, planes.width, planes.height, planes.bit_depth > 8);
  if (!mapping || !converts_like_libheif(*image, *mapping) || !mapping_fits(planes, *mapping)) {
    return std::nullopt;
  }
  return PlanarDecode{std::move(image), *mapping};
}

}  // namespace tosukaya
