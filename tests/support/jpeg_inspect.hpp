// Reads a JPEG file back for tests: its size, chroma sampling, pixels, markers and quantisation tables.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/heif_fixtures.hpp"

namespace tosukaya::test {

struct JpegInfo {
  int width = 0;
  int height = 0;
  int subsampling = -1;  // a TJSAMP_* value
  RgbImage rgb;          // decoded with TurboJPEG to packed RGB
  // Every APPn marker in the order met, as its second byte (0xE0 for APP0 ... 0xEF for APP15).
  std::vector<std::uint8_t> app_markers;
  // The quantisation tables in the order met, in the file's (zig-zag) order.
  std::vector<std::array<std::uint16_t, 64>> quant_tables;
};

// Decodes a JPEG; gives nothing (and records a test failure with the reason) when it is not a readable JPEG.
std::optional<JpegInfo> inspect_jpeg(const std::filesystem::path& path);
std::optional<JpegInfo> inspect_jpeg_bytes(const std::vector<std::uint8_t>& bytes);

// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

// The mean absolute difference over all channel values of two images of the same size; a large value
// when the sizes differ.
double mean_abs_difference(const RgbImage& a, const RgbImage& b);

}  // namespace tosukaya::test
