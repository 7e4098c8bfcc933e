// The threaded, blocked interleave against a plain per-pixel reading of the map, for every quarter turn
// and mirror, 8-bit and deep samples, sizes that leave partial bands and tiles, and any thread count.
#include "convert/planar_interleave.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace tosukaya {
namespace {

// Planes owns the three sample buffers, and view holds raw pointers into them, so the vectors must
// not be resized once view is set.
struct Planes {
  std::vector<std::uint8_t> red, green, blue;  // rows of `stride` bytes
  RgbPlanes view;
};

// Each sample is 2 bytes above 8 bits, so the stride is width * sample + padding (150 wide at
// depth 10 with 26 bytes of padding gives 326 bytes per row). Seeding from width and height gives
// the same planes on every run for a given size. The loop also fills the padding bytes, so they
// are never left at zero.
Planes random_planes(std::uint32_t width, std::uint32_t height, int bit_depth, std::ptrdiff_t padding) {
  Planes planes;
  const std::ptrdiff_t sample = bit_depth > 8 ? 2 : 1;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * sample + padding;
  std::mt19937 random(width * 131 + height);
  for (auto* plane : {&planes.red, &planes.green, &planes.blue}) {
    plane->resize(static_cast<std::size_t>(stride) * height);
    for (std::size_t i = 0; i < plane->size(); i += static_cast<std::size_t>(sample)) {
      // The mask keeps values within the depth, e.g. 0..1023 at 10 bits.
      const std::uint16_t value = static_cast<std::uint16_t>(random() & ((1U << bit_depth) - 1));
      if (sample == 2) {
        // Written in host byte order, the same order sample_at reads back with memcpy.
        std::memcpy(plane->data() + i, &value, 2);
      } else {
        (*plane)[i] = static_cast<std::uint8_t>(value);
      }
    }
  }
  planes.view = {planes.red.data(), planes.green.data(), planes.blue.data(), stride, width, height, bit_depth};
  return planes;
}

// The byte offset is y * stride plus x samples. Deep samples are shifted down by bit_depth - 8, so
// at 10 bits 1023 >> 2 gives 255.
std::uint8_t sample_at(const std::vector<std::uint8_t>& plane, const RgbPlanes& view, std::int64_t x, std::int64_t y) {
  const std::size_t offset = static_cast<std::size_t>(y * view.stride);
  if (view.bit_depth <= 8) return plane[offset + static_cast<std::size_t>(x)];
  std::uint16_t value = 0;
  std::memcpy(&value, plane.data() + offset + static_cast<std::size_t>(x) * 2, 2);
  return static_cast<std::uint8_t>(value >> (view.bit_depth - 8));  // libheif's reduction: the top 8 bits
}

// Each output pixel reads the source at origin + x * x_step + y * y_step, done in int64 so
// negative steps do not wrap. With origin (19, 0), x_step_y 1 and y_step_x -1, the pixel (2, 3)
// reads source (16, 2). The result holds R, G and B interleaved, 3 bytes per pixel.
std::vector<std::uint8_t> reference(const Planes& planes, const PixelMapping& map) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < map.height; ++y) {
    for (std::uint32_t x = 0; x < map.width; ++x) {
      const std::int64_t sx = map.origin_x + std::int64_t{x} * map.x_step_x + std::int64_t{y} * map.y_step_x;
      const std::int64_t sy = map.origin_y + std::int64_t{x} * map.x_step_y + std::int64_t{y} * map.y_step_y;
      for (const auto* plane : {&planes.red, &planes.green, &planes.blue}) {
        out.push_back(sample_at(*plane, planes.view, sx, sy));
      }
    }
  }
  return out;
}

GeometryProperty rotation(int degrees) {
  GeometryProperty p;
  p.kind = GeometryProperty::Kind::Rotation;
  p.rotation_ccw = degrees;
  return p;
}
GeometryProperty mirror(bool left_right) {
  GeometryProperty p;
  p.kind = GeometryProperty::Kind::Mirror;
  p.mirror_left_right = left_right;
  return p;
}
GeometryProperty crop(std::uint32_t w, std::uint32_t h) {
  GeometryProperty p;
  p.kind = GeometryProperty::Kind::CleanAperture;
  p.aperture = {w, 1, h, 1, 3, 1, -2, 1};
  return p;
}

TEST(InterleavePlanes, MatchesThePerPixelMapAtEveryOrientationDepthAndThreadCount) {
  const std::vector<std::vector<GeometryProperty>> orientations = {
      {},           {mirror(true)}, {rotation(180)}, {mirror(false)}, {rotation(270), mirror(true)},
      {rotation(270)}, {rotation(270), mirror(false)}, {rotation(90)}, {crop(101, 57), rotation(90)}};
  // The same random planes serve every orientation and thread count at one depth.
  for (const int depth : {8, 10, 12}) {
    // 150 x 131: bands of 64 rows and tiles of 64 columns, each with a partial one at the end.
    const Planes planes = random_planes(150, 131, depth, 13 * (depth > 8 ? 2 : 1));
    for (std::size_t o = 0; o < orientations.size(); ++o) {
      if (depth > 8 && (o == 1 || o == 3 || o == 4 || o == 6)) continue;  // libheif does not mirror these
      const auto map = map_transformations(orientations[o], 150, 131, depth > 8);
      ASSERT_TRUE(map) << "orientation " << o;
      // The map must be confirmed in bounds here because reference indexes the vectors with
      // unchecked operator[].
      ASSERT_TRUE(mapping_fits(planes.view, *map));
      const std::vector<std::uint8_t> expected = reference(planes, *map);
      // Either way up, 150 or 131 rows make three bands of 64 rows, so 5 threads outnumber the
      // bands and 2 threads split them unevenly.
      for (const int threads : {1, 2, 5}) {
        // Prefilling with 0xA5 makes a byte the interleave never writes show up as a mismatch,
        // unless the expected byte is also 0xA5.
        std::vector<std::uint8_t> out(expected.size(), 0xA5);
        interleave_planes(planes.view, *map, out.data(), threads);
        ASSERT_EQ(out, expected) << "depth " << depth << ", orientation " << o << ", " << threads << " threads";
      }
    }
  }
}

TEST(InterleavePlanes, SplitsALargeImageOverThreadsWithoutGapsOrOverlap) {
  // Large enough that every thread gets bands; the rotation makes each row walk down a column.
  const Planes planes = random_planes(1030, 1100, 8, 0);
  const GeometryProperty turned[] = {rotation(90)};
  const auto map = map_transformations(turned, 1030, 1100, false);
  ASSERT_TRUE(map);
  // The output is sized from the map's own width and height, since the quarter turn changes the
  // shape.
  std::vector<std::uint8_t> out(std::size_t{map->width} * map->height * 3, 0xA5);
  // Eight threads with a large output checks that the bands they write together cover every byte
  // exactly once.
  interleave_planes(planes.view, *map, out.data(), 8);
  EXPECT_EQ(out, reference(planes, *map));
}

TEST(MappingFits, RefusesMapsThatReadOutsideThePlanesOrAreNotQuarterTurns) {
  const Planes planes = random_planes(20, 10, 8, 0);
  // The identity map over the whole 20 x 10 plane is the one accepted case; each later case
  // changes a single thing.
  PixelMapping inside{20, 10, 0, 0, 1, 0, 0, 1};
  EXPECT_TRUE(mapping_fits(planes.view, inside));
  PixelMapping past_right = inside;
  // Shifting the origin by one puts the last output column at x = 20, one past the 20-wide plane.
  past_right.origin_x = 1;
  EXPECT_FALSE(mapping_fits(planes.view, past_right));
  // A turned map asking for 21 output rows reads one step past a 20-sample edge of the plane.
  PixelMapping turned_too_tall{10, 21, 19, 0, 0, 1, -1, 0};
  EXPECT_FALSE(mapping_fits(planes.view, turned_too_tall));
  // Steps that move in both axes at once are not a quarter turn or a mirror.
  PixelMapping skewed{10, 10, 0, 0, 1, 1, 0, 1};
  EXPECT_FALSE(mapping_fits(planes.view, skewed));
  PixelMapping doubled{10, 5, 0, 0, 1, 0, 0, 1};
  // A step of 2 skips source rows, which is not a unit step.
  doubled.y_step_y = 2;
  EXPECT_FALSE(mapping_fits(planes.view, doubled));
  RgbPlanes short_stride = planes.view;
  // A stride of 19 bytes is shorter than one 20-byte row of 8-bit samples.
  short_stride.stride = 19;
  EXPECT_FALSE(mapping_fits(short_stride, inside));
  RgbPlanes no_green = planes.view;
  no_green.green = nullptr;
  EXPECT_FALSE(mapping_fits(no_green, inside));
}

}  // namespace
}  // namespace tosukaya
