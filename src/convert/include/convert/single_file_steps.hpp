// The steps of converting one file (decode, repack, encode, write), apart so that the benchmark times the
// code that convert_single_file runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "convert/heif_handles.hpp"
#include "convert/input_file.hpp"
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
};

// The pixel rows of the decoded image back to back, 3 bytes per pixel.
struct PackedRgb {
  std::unique_ptr<std::uint8_t[]> pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t row_bytes = 0;
};

// How many threads libheif may use to decode the tiles of one grid image.
int default_decoding_threads();

// Reads the opened file and decodes its primary image to interleaved 8-bit RGB with libheif's default
// decoding options (transformations applied, alpha dropped). `input` must stay open while the result lives.
Result<DecodedHeif> decode_primary_image(const InputFile& input, int decoding_threads = default_decoding_threads());

// The same for the file a path names (a final link is not followed); the result keeps it open.
Result<DecodedHeif> decode_primary_image(const std::filesystem::path& input,
                                         int decoding_threads = default_decoding_threads());

// Checks the interleaved plane of the decoded image and copies its rows into a buffer without padding.
Result<PackedRgb> pack_rgb_rows(const heif_image& image);

}  // namespace tosukaya
