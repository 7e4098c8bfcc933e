// The composed map against a pixel-by-pixel replay of libheif's rotate, mirror and crop, and the clean
// aperture's arithmetic on the cases where libheif's rounding shows.
#include "convert/pixel_mapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tosukaya {
namespace {

using Kind = GeometryProperty::Kind;

// Each helper sets the kind and only the fields that kind reads.
GeometryProperty rotation(int degrees) {
  GeometryProperty p;
  p.kind = Kind::Rotation;
  p.rotation_ccw = degrees;
  return p;
}
GeometryProperty mirror(bool left_right) {
  GeometryProperty p;
  p.kind = Kind::Mirror;
  p.mirror_left_right = left_right;
  return p;
}
// The arguments come in clap order, each value a numerator followed by its denominator.
GeometryProperty aperture(std::uint32_t w, std::uint32_t wd, std::uint32_t h, std::uint32_t hd, std::int32_t x,
                          std::uint32_t xd, std::int32_t y, std::uint32_t yd) {
  GeometryProperty p;
  p.kind = Kind::CleanAperture;
  p.aperture = {w, wd, h, hd, x, xd, y, yd};
  return p;
}
GeometryProperty image_size(std::uint32_t w, std::uint32_t h) {
  GeometryProperty p;
  p.kind = Kind::ImageSize;
  p.width = w;
  p.height = h;
  return p;
}

// An image of labels (each pixel its source index), transformed the way libheif's HeifPixelImage does.
struct Labels {
  int width = 0;
  int height = 0;
  std::vector<int> at;  // row by row
  // The index is row-major. For example, (2, 1) in a 7-wide image is 1 × 7 + 2 = 9.
  int get(int x, int y) const { return at[static_cast<std::size_t>(y * width + x)]; }
};

// For 90 and 270 degrees width and height swap. At 90, out(x, y) = in(w-1-y, x): on a 7×5 input
// the result is 5×7 and its (0, 0) is in(6, 0), the top-right pixel.
Labels rotate_like_libheif(const Labels& in, int degrees) {
  if (degrees == 0) return in;
  const int w = in.width;
  const int h = in.height;
  Labels out;
  out.width = degrees == 180 ? w : h;
  out.height = degrees == 180 ? h : w;
  out.at.resize(in.at.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int value = 0;
      if (degrees == 270) value = in.get(y, h - 1 - x);
      if (degrees == 180) value = in.get(w - 1 - x, h - 1 - y);
      if (degrees == 90) value = in.get(w - 1 - y, x);
      out.at[static_cast<std::size_t>(y * out.width + x)] = value;
    }
  }
  return out;
}

// The horizontal case swaps columns within each row, and the other case swaps whole rows. The
// middle column or row of an odd size stays put.
Labels mirror_like_libheif(Labels image, bool horizontal) {
  const int w = image.width;
  const int h = image.height;
  auto& at = image.at;
  if (horizontal) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) std::swap(at[static_cast<std::size_t>(y * w + x)], at[static_cast<std::size_t>(y * w + w - 1 - x)]);
  } else {
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w; ++x) std::swap(at[static_cast<std::size_t>(y * w + x)], at[static_cast<std::size_t>((h - 1 - y) * w + x)]);
  }
  return image;
}

// A crop by a whole-pixel aperture, whose edges libheif works out in halves: the left one rounded toward
// zero, the top one to nearest; then clamped and refused as libheif does.
std::optional<Labels> crop_like_libheif(const Labels& in, int cw, int ch, int ox, int oy) {
  // C++ division truncates toward zero. With width 64, cw 32 and ox -20 this gives (-40 + 64 - 32)
  // / 2 = -4, which is clamped to 0 below.
  int left = (2 * ox + in.width - cw) / 2;
  // The +1 makes halves round up. Height 48 and ch 17 give 32 / 2 = 16, while the left edge for
  // width 64 and cw 33 gives 31 / 2 = 15.
  int top = (2 * oy + in.height - ch + 1) / 2;
  int right = left + cw - 1;
  int bottom = top + ch - 1;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, in.width - 1);
  bottom = std::min(bottom, in.height - 1);
  // The crop is refused only when clamping leaves no column or no row.
  if (left > right || top > bottom) return std::nullopt;
  Labels out;
  out.width = right - left + 1;
  out.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out.at.push_back(in.get(x, y));
  return out;
}

// The rational property goes to map_transformations, while the whole-pixel copy drives the replay.
struct Step {
  GeometryProperty property;
  int cw = 0, ch = 0, ox = 0, oy = 0;  // for a crop, the same aperture in whole pixels
};

std::vector<Step> step_choices() {
  // On the 7×5 source, the first crop is 3×3 at left 1, top 2. The second is 5×3 starting above
  // the image, so it is clamped at the top.
  return {{rotation(90)},  {rotation(180)}, {rotation(270)}, {mirror(true)}, {mirror(false)},
          {aperture(3, 1, 3, 1, -1, 1, 1, 1), 3, 3, -1, 1}, {aperture(5, 1, 3, 1, 0, 1, -2, 1), 5, 3, 0, -2}};
}

TEST(MapTransformations, AgreesWithLibheifsPixelOperationsOnEverySequenceOfThree) {
  const auto choices = step_choices();
  Labels source;
  source.width = 7;
  source.height = 5;
  // Each label is its own index y × 7 + x, so a mapped source coordinate can be checked against it
  // directly.
  for (int i = 0; i < 35; ++i) source.at.push_back(i);

  int compared = 0;
  // That is 1 + 7 + 49 + 343 = 400 sequences. Each `code` is read in base 7 with its lowest digit
  // as the first step.
  for (std::size_t length = 0; length <= 3; ++length) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < length; ++i) combinations *= choices.size();
    for (std::size_t code = 0; code < combinations; ++code) {
      std::vector<GeometryProperty> properties;
      std::optional<Labels> expected = source;
      std::string sequence;
      for (std::size_t i = 0, rest = code; i < length; ++i, rest /= choices.size()) {
        const Step& step = choices[rest % choices.size()];
        properties.push_back(step.property);
        sequence += std::to_string(rest % choices.size()) + " ";
        // After a crop has emptied the image, later steps still go into `properties`, and the map
        // must fail as well.
        if (!expected) continue;
        switch (step.property.kind) {
          case Kind::Rotation: expected = rotate_like_libheif(*expected, step.property.rotation_ccw); break;
          case Kind::Mirror: expected = mirror_like_libheif(*expected, step.property.mirror_left_right); break;
          case Kind::CleanAperture: expected = crop_like_libheif(*expected, step.cw, step.ch, step.ox, step.oy); break;
          case Kind::ImageSize: break;
        }
      }
      // The final false means samples that are not deep. A later test shows that true makes
      // mirroring refused.
      const std::optional<PixelMapping> map = map_transformations(properties, 7, 5, false);
      ASSERT_EQ(map.has_value(), expected.has_value()) << "steps " << sequence;
      if (!map) continue;
      ASSERT_EQ(static_cast<int>(map->width), expected->width) << "steps " << sequence;
      ASSERT_EQ(static_cast<int>(map->height), expected->height) << "steps " << sequence;
      for (int y = 0; y < expected->height; ++y) {
        for (int x = 0; x < expected->width; ++x) {
          // The map is affine: the source pixel is the origin plus x times the x step plus y times
          // the y step, on each axis.
          const std::int64_t sx = map->origin_x + x * map->x_step_x + y * map->y_step_x;
          const std::int64_t sy = map->origin_y + x * map->x_step_y + y * map->y_step_y;
          ASSERT_EQ(sy * 7 + sx, expected->get(x, y)) << "steps " << sequence << "at (" << x << ", " << y << ")";
        }
      }
      ++compared;
    }
  }
  // In the replay only crops can fail, so this floor stops the comparison from passing with almost
  // every map refused.
  EXPECT_GT(compared, 300) << "most sequences must give an image";
}

TEST(MapTransformations, CleanApertureRoundsAsLibheifDoes) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    GeometryProperty crop;
    std::optional<PixelMapping> expected;
  };
  const std::vector<Case> cases = {
      // An odd size centred: the left edge rounds toward zero, the top edge to nearest.
      {"odd aperture centred", 64, 48, aperture(33, 1, 17, 1, 0, 1, 0, 1), PixelMapping{33, 17, 15, 16}},
      // GIMP's one-pixel crop of an even-sized encode, with half-pixel offsets.
      {"half-pixel offsets", 452, 462, aperture(451, 1, 461, 1, -1, 2, -1, 2), PixelMapping{451, 461, 0, 0}},
      {"clamped at the left", 64, 48, aperture(32, 1, 48, 1, -20, 1, 0, 1), PixelMapping{28, 48, 0, 0}},
      {"clamped at the right", 64, 48, aperture(32, 1, 48, 1, 30, 1, 0, 1), PixelMapping{18, 48, 46, 0}},
      {"fractional size", 64, 48, aperture(99, 3, 48, 1, 0, 1, 0, 1), PixelMapping{33, 48, 15, 0}},
      {"outside the image", 64, 48, aperture(8, 1, 8, 1, 100, 1, 0, 1), std::nullopt},
      {"zero width", 64, 48, aperture(0, 1, 8, 1, 0, 1, 0, 1), std::nullopt},
      {"zero denominator", 64, 48, aperture(32, 0, 8, 1, 0, 1, 0, 1), std::nullopt},
      {"denominator above 2^31", 64, 48, aperture(32, 0x80000000U, 8, 1, 0, 1, 0, 1), std::nullopt},
      {"halved to a zero denominator", 64, 48, aperture(0x7FFFFFFF, 1, 8, 1, 0, 1, 0, 1), std::nullopt},
      {"32-bit overflow in libheif's sums", 64, 48, aperture(32, 65535, 8, 1, 7, 65521, 0, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    const GeometryProperty steps[] = {c.crop};
    // Each case is a single crop, so its origin is where the crop starts in the source.
    const std::optional<PixelMapping> map = map_transformations(steps, c.width, c.height, false);
    ASSERT_EQ(map.has_value(), c.expected.has_value()) << c.what;
    if (!map) continue;
    EXPECT_EQ(map->width, c.expected->width) << c.what;
    EXPECT_EQ(map->height, c.expected->height) << c.what;
    EXPECT_EQ(map->origin_x, c.expected->origin_x) << c.what;
    EXPECT_EQ(map->origin_y, c.expected->origin_y) << c.what;
  }
}

TEST(MapTransformations, RefusesToMirrorDeepSamplesAsLibheifDoes) {
  const GeometryProperty mirrored[] = {mirror(true)};
  const GeometryProperty turned[] = {rotation(90), aperture(3, 1, 3, 1, 0, 1, 0, 1)};
  EXPECT_FALSE(map_transformations(mirrored, 8, 8, true));
  EXPECT_TRUE(map_transformations(mirrored, 8, 8, false));
  EXPECT_TRUE(map_transformations(turned, 8, 8, true)) << "rotation and crop work at any depth";
  // A zero-width image is refused even with no steps.
  EXPECT_FALSE(map_transformations({}, 0, 8, false)) << "an empty image";
}

TEST(ReportedImageSize, FollowsLibheifsHandleSize) {
  const GeometryProperty ispe_first[] = {image_size(452, 462), aperture(451, 1, 461, 1, -1, 2, -1, 2), rotation(270)};
  // The crop of 451×461 keeps the ispe-based size at 451×461, and the 270-degree turn swaps it to
  // 461×451.
  EXPECT_EQ(reported_image_size(ispe_first), (ImageSize{461, 451}));
  // Before an ispe, libheif changes nothing; the last ispe sets the size again.
  const GeometryProperty ispe_last[] = {rotation(90), image_size(30, 20), rotation(180), image_size(40, 10)};
  // The rotation after 30×20 is cleared by the final ispe, which alone sets 40×10.
  EXPECT_EQ(reported_image_size(ispe_last), (ImageSize{40, 10}));
  const GeometryProperty no_ispe[] = {rotation(90)};
  EXPECT_FALSE(reported_image_size(no_ispe));
  const GeometryProperty bad_aperture[] = {image_size(30, 20), aperture(1, 0, 1, 1, 0, 1, 0, 1)};
  // An aperture the map refuses, here with a zero denominator, gives no reported size either.
  EXPECT_FALSE(reported_image_size(bad_aperture));
}

}  // namespace
}  // namespace tosukaya
