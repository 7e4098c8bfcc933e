// Small HEIF files made with libheif's encoder for tests, and libheif's own decode of a file to compare with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tosukaya::test {

// Rgb8: 64x48, 8-bit, blocks of 16x16 in the colours of pattern_colour().
// OddWidth: 33x17, cropped with a 'clap' box, so that libheif's decoded rows are wider than 33 * 3.
// TenBit: 64x48 at 10 bits per channel. Alpha: 64x48 with an alpha plane (left half transparent).
// Rotated: the 64x48 pattern stored with an 'irot' of 90 degrees clockwise (shown 48x64).
// Mirrored: the 64x48 pattern stored with an 'imir' that flips it left to right.
// Grid: 65x49, stored as a one-tile grid wrapped around a padded tile.
// NotHeif: a JPEG file. Truncated: the Rgb8 file cut to half its length. Empty: zero bytes.
enum class HeifFixture { Rgb8, OddWidth, TenBit, Alpha, Rotated, Mirrored, Grid, NotHeif, Truncated, Empty };

// Writes the fixture's bytes to `path`. Each kind is encoded once per process.
void write_fixture(HeifFixture kind, const std::filesystem::path& path);

// The fixture's bytes, as write_fixture() writes them.
const std::vector<std::uint8_t>& fixture_bytes(HeifFixture kind);

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// The colour at (x, y) of the pattern as it was encoded (before any rotation or mirroring):
// a distinct colour for each block of 16x16 pixels.
Rgb pattern_colour(int x, int y);

// An image of packed 8-bit RGB rows (no padding between rows).
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  Rgb at(int x, int y) const;
};

// A HEIF file made to order, for cases beyond the fixed kinds. `orientation` is libheif's (EXIF-style,
// 1 to 8), which its encoder stores as irot and imir; an odd size is cropped with clap, or, with `grid`,
// by a one-tile grid that carries the orientation instead.
struct HeifRecipe {
  int width = 64;
  int height = 48;
  bool ten_bit = false;
  bool alpha = false;
  int orientation = 1;
  bool grid = false;
};
std::vector<std::uint8_t> make_heif(const HeifRecipe& recipe);

// The primary image of a HEIF file as libheif decodes it to 8-bit interleaved RGB with its default options
// (rotation and mirroring applied). Stops the test program when the file cannot be decoded.
RgbImage decode_with_libheif(const std::filesystem::path& path);

}  // namespace tosukaya::test
