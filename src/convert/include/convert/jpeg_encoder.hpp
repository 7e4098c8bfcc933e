// JPEG compression of packed 8-bit RGB with TurboJPEG, 4:4:4, at a quality clamped to 1..100.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/turbojpeg_handles.hpp"
#include "util/result.hpp"

namespace tosukaya {

// The compressed file as TurboJPEG allocated it; written out straight from the library's buffer.
struct JpegBytes {
  TurboJpegBuffer data;
  std::size_t size = 0;
};

// 0 becomes 1, 100 and above become 100.
int clamp_jpeg_quality(std::uint8_t quality);

// Compresses `height` rows of `row_bytes` bytes each (width × 3, no padding). Error texts start with
// "Failed to initialize JPEG encoder: " or "JPEG encoding failed: ".
Result<JpegBytes> encode_jpeg(const std::uint8_t* pixels, std::uint64_t width, std::uint64_t row_bytes,
                              std::uint64_t height, std::uint8_t quality);

}  // namespace tosukaya
