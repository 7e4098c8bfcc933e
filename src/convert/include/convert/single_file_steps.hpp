// The steps of converting one file (decode, repack, encode, write), apart so that the benchmark times the
// code that convert_single_file runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "convert/heif_handles.hpp"
#include "convert/input_file.hpp"
#include "convert/pixel_buffer.hpp"
#include "convert/pixel_mapping.hpp"
#include "util/result.hpp"

namespace tosukaya {

// Where libheif reads the file from: the opened input, at positions of libheif's choosing.
struct HeifFileSource {
  UniqueFd owned;  // set when the source opened the file itself
  int fd = -1;
  std::int64_t size = 0;
  std::int64_t position = 0;
};

// The decoded primary image with what it came from; members are released image first, source last.
struct DecodedHeif {
  std::unique_ptr<HeifFileSource> source;  // libheif may read through it for as long as the context lives
  HeifContextPtr context;
  HeifImageHandlePtr handle;
  HeifImagePtr image;
  // Set when `image` is planar RGB with the transformations still to apply: where each displayed pixel
  // comes from. Unset when `image` is libheif's interleaved RGB, transformations applied.
  std::optional<PixelMapping> mapping;
};

// Who applies the image's rotation, mirroring and crop.
enum class TransformRoute {
  // Decoded planar and applied while the rows are packed, on every CPU, when the file's transformations
  // are read exactly; libheif's way otherwise. The pixels are the same either way.
  OursWhenKnown,
  // libheif applies them and interleaves, on one thread.
  Libheif,
};

// The pixel rows of the decoded image back to back, 3 bytes per pixel.
struct PackedRgb {
  PixelBuffer pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t row_bytes = 0;
};

// The largest image a decode takes on, in pixels a side; larger ones end in libheif's security-limit
// error before any pixel is decoded. The program keeps libheif's own limit, under which a tiny file
// may declare a grid of gigabytes that then decodes for minutes; the fuzz targets set a small one, so
// that such a file costs them milliseconds.
struct DecodeLimit {
  int max_side = 0;  // 0: libheif's own
};

// How many threads libheif may use to decode the tiles of one grid image.
int default_decoding_threads();

// How many threads pack the rows of one image: the CPUs this process may run on.
int default_packing_threads();

// Reads the opened file and decodes its primary image for 8-bit RGB rows as libheif's default decoding
// options give them (transformations applied, alpha dropped). `input` must stay open while the result lives.
Result<DecodedHeif> decode_primary_image(const InputFile& input,
                                         int decoding_threads = default_decoding_threads(),
                                         TransformRoute route = TransformRoute::OursWhenKnown,
                                         DecodeLimit limit = {});

// The same for the file a path names (a final link is not followed); the result keeps it open.
Result<DecodedHeif> decode_primary_image(const std::filesystem::path& input,
                                         int decoding_threads = default_decoding_threads(),
                                         TransformRoute route = TransformRoute::OursWhenKnown,
                                         DecodeLimit limit = {});

// Checks the interleaved plane of the decoded image and copies its rows into a buffer without padding.
Result<PackedRgb> pack_rgb_rows(const heif_image& image);

// The decoded image's rows packed: through its mapping on `threads` threads when it has one, else as
// pack_rgb_rows does.
Result<PackedRgb> pack_decoded_image(const DecodedHeif& decoded, int threads = default_packing_threads());

}  // namespace tosukaya
