// Where each pixel of the displayed image comes from in the decoded, untransformed one: libheif 1.15's
// rotations, mirrorings and clean-aperture crops composed into one affine map.
#include "convert/pixel_mapping.hpp"

#include <limits>

namespace tosukaya {
namespace {

// libheif's fraction: 32-bit parts, halved together until both are within 0x10000 after every step.
// Each step here is worked in 64 bits and refused where libheif's 32-bit arithmetic would overflow, so
// that every result that comes out equals libheif's.
struct Fraction {
  std::int32_t num = 0;
  std::int32_t den = 1;
};

constexpr std::int64_t kMaxFractionValue = 0x10000;

bool fits_int32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The inputs must fit int32. Denominator and numerator are then halved together, each division
// truncating toward zero, while either exceeds 0x10000 in size. 100000/3 becomes 50000/1, and
// 200000/1 becomes 50000/0, so the denominator can reach zero; later steps check for that.
std::optional<Fraction> make_fraction(std::int64_t num, std::int64_t den) {
  if (!fits_int32(num) || !fits_int32(den)) {
    return std::nullopt;
  }
  while (den > kMaxFractionValue || den < -kMaxFractionValue) {
    num /= 2;
    den /= 2;
  }
  while (num > kMaxFractionValue || num < -kMaxFractionValue) {
    num /= 2;
    den /= 2;
  }
  return Fraction{static_cast<std::int32_t>(num), static_cast<std::int32_t>(den)};
}

// Equal denominators just add numerators. Otherwise the fractions are cross-multiplied, so 1/2 +
// 1/3 is (3 + 2)/6 = 5/6; a cross product outside int32 refuses, and make_fraction refuses a sum
// or a denominator product outside it.
std::optional<Fraction> add(const Fraction& a, const Fraction& b) {
  if (a.den == b.den) {
    return make_fraction(std::int64_t{a.num} + b.num, a.den);
  }
  const std::int64_t left = std::int64_t{a.num} * b.den;
  const std::int64_t right = std::int64_t{b.num} * a.den;
  const std::int64_t den = std::int64_t{a.den} * b.den;
  if (!fits_int32(left) || !fits_int32(right)) return std::nullopt;
  return make_fraction(left + right, den);
}

std::optional<Fraction> subtract(const Fraction& a, const Fraction& b) {
  if (a.den == b.den) {
    return make_fraction(std::int64_t{a.num} - b.num, a.den);
  }
  const std::int64_t left = std::int64_t{a.num} * b.den;
  const std::int64_t right = std::int64_t{b.num} * a.den;
  const std::int64_t den = std::int64_t{a.den} * b.den;
  if (!fits_int32(left) || !fits_int32(right)) return std::nullopt;
  return make_fraction(left - right, den);
}

std::optional<Fraction> add_int(const Fraction& a, std::int64_t v) {
  // The integer is scaled by the denominator before adding; the scaled value must fit int32, and
  // the sum is checked by make_fraction.
  const std::int64_t scaled = v * a.den;
  if (!fits_int32(scaled)) return std::nullopt;
  return make_fraction(a.num + scaled, a.den);
}

std::optional<Fraction> divide_int(const Fraction& a, std::int64_t v) { return make_fraction(a.num, a.den * v); }

std::optional<std::int64_t> round_down(const Fraction& f) {
  if (f.den == 0) return std::nullopt;
  return std::int64_t{f.num} / f.den;  // truncates toward zero, as libheif's does
}

// Half the denominator is added, then truncated toward zero. 5/2 gives 6/2 = 3, while -3/2 gives
// -2/2 = -1.
std::optional<std::int64_t> round_nearest(const Fraction& f) {
  if (f.den == 0) return std::nullopt;
  const std::int64_t shifted = std::int64_t{f.num} + f.den / 2;
  if (!fits_int32(shifted)) return std::nullopt;
  return shifted / f.den;
}

// The aperture's four fractions as libheif's parser builds them; nothing where its parser would refuse.
struct Aperture {
  Fraction width;
  Fraction height;
  Fraction horizontal_offset;
  Fraction vertical_offset;
};

// The width and height numerators and every denominator arrive unsigned and must fit int32. A zero
// denominator, whether given or reached by halving, refuses the whole aperture.
std::optional<Aperture> make_aperture(const CleanApertureBox& box) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  if (box.width_num > kMax || box.width_den > kMax || box.height_num > kMax || box.height_den > kMax ||
      box.horizontal_offset_den > kMax || box.vertical_offset_den > kMax) {
    return std::nullopt;
  }
  const auto width = make_fraction(box.width_num, box.width_den);
  const auto height = make_fraction(box.height_num, box.height_den);
  const auto horizontal = make_fraction(box.horizontal_offset_num, box.horizontal_offset_den);
  const auto vertical = make_fraction(box.vertical_offset_num, box.vertical_offset_den);
  if (!width || !height || !horizontal || !vertical || width->den == 0 || height->den == 0 || horizontal->den == 0 ||
      vertical->den == 0) {
    return std::nullopt;
  }
  return Aperture{*width, *height, *horizontal, *vertical};
}

// libheif's left edge: offset + (size - 1) / 2 - (aperture - 1) / 2, rounded toward zero; the top edge
// is the same sum rounded to nearest.
std::optional<std::int64_t> leading_edge(const Fraction& offset, const Fraction& aperture, std::int64_t size,
                                         bool nearest) {
  const auto half_size = make_fraction(size - 1, 2);
  if (!half_size) return std::nullopt;
  const auto centre = add(offset, *half_size);
  const auto aperture_less_one = add_int(aperture, -1);
  if (!centre || !aperture_less_one) return std::nullopt;
  const auto half_aperture = divide_int(*aperture_less_one, 2);
  if (!half_aperture) return std::nullopt;
  const auto edge = subtract(*centre, *half_aperture);
  if (!edge) return std::nullopt;
  return nearest ? round_nearest(*edge) : round_down(*edge);
}

// libheif's right or bottom edge: aperture - 1 + the leading edge, rounded to nearest.
std::optional<std::int64_t> trailing_edge(const Fraction& aperture, std::int64_t leading) {
  const auto less_one = add_int(aperture, -1);
  if (!less_one || !fits_int32(leading)) return std::nullopt;
  const auto edge = add_int(*less_one, leading);
  if (!edge) return std::nullopt;
  return round_nearest(*edge);
}

}  // namespace

std::optional<PixelMapping> map_transformations(std::span<const GeometryProperty> properties, std::uint32_t width,
                                                std::uint32_t height, bool deep_samples) {
  if (width == 0 || height == 0 || !fits_int32(width) || !fits_int32(height)) {
    return std::nullopt;
  }
  PixelMapping map;
  map.width = width;
  map.height = height;
  // Moves the map's origin by (dx, dy) displayed pixels.
  const auto shift_origin = [&map](std::int64_t dx, std::int64_t dy) {
    map.origin_x += dx * map.x_step_x + dy * map.y_step_x;
    map.origin_y += dx * map.x_step_y + dy * map.y_step_y;
  };
  // Properties are applied in order. Each step works in the displayed size before it (w and h),
  // and every change is expressed through shift_origin and the step vectors, so later steps
  // compose onto earlier ones.
  for (const GeometryProperty& property : properties) {
    const std::int64_t w = map.width;
    const std::int64_t h = map.height;
    switch (property.kind) {
      case GeometryProperty::Kind::ImageSize:
        break;
      case GeometryProperty::Kind::Rotation:
        // For a 4×3 image, 90° makes displayed (0,0) the old (3,0) and the size 3×4. An angle
        // other than 90, 180 or 270 leaves the map unchanged.
        if (property.rotation_ccw == 90) {
          // new (x, y) = old (w - 1 - y, x)
          shift_origin(w - 1, 0);
          const int x_step_x = map.x_step_x;
          const int x_step_y = map.x_step_y;
          map.x_step_x = map.y_step_x;
          map.x_step_y = map.y_step_y;
          map.y_step_x = -x_step_x;
          map.y_step_y = -x_step_y;
          std::swap(map.width, map.height);
        } else if (property.rotation_ccw == 180) {
          // new (x, y) = old (w - 1 - x, h - 1 - y)
          shift_origin(w - 1, h - 1);
          map.x_step_x = -map.x_step_x;
          map.x_step_y = -map.x_step_y;
          map.y_step_x = -map.y_step_x;
          map.y_step_y = -map.y_step_y;
        } else if (property.rotation_ccw == 270) {
          // new (x, y) = old (y, h - 1 - x)
          shift_origin(0, h - 1);
          const int x_step_x = map.x_step_x;
          const int x_step_y = map.x_step_y;
          map.x_step_x = -map.y_step_x;
          map.x_step_y = -map.y_step_y;
          map.y_step_x = x_step_x;
          map.y_step_y = x_step_y;
          std::swap(map.width, map.height);
        }
        break;
      case GeometryProperty::Kind::Mirror:
        // With deep samples a mirror makes the mapping refuse, so the caller does not take this
        // route for such a file.
        if (deep_samples) {
          return std::nullopt;  // libheif fails such a file; its own decode reports how
        }
        // A left-right mirror reverses x from the last column; otherwise the rows are reversed
        // from the bottom row.
        if (property.mirror_left_right) {
          shift_origin(w - 1, 0);
          map.x_step_x = -map.x_step_x;
          map.x_step_y = -map.x_step_y;
        } else {
          shift_origin(0, h - 1);
          map.y_step_x = -map.y_step_x;
          map.y_step_y = -map.y_step_y;
        }
        break;
      case GeometryProperty::Kind::CleanAperture: {
        const std::optional<Aperture> aperture = make_aperture(property.aperture);
        if (!aperture) return std::nullopt;
        std::optional<std::int64_t> left = leading_edge(aperture->horizontal_offset, aperture->width, w, false);
        std::optional<std::int64_t> top = leading_edge(aperture->vertical_offset, aperture->height, h, true);
        if (!left || !top) return std::nullopt;
        std::optional<std::int64_t> right = trailing_edge(aperture->width, *left);
        std::optional<std::int64_t> bottom = trailing_edge(aperture->height, *top);
        if (!right || !bottom) return std::nullopt;
        // The aperture is clamped to the image, so edges outside it are cut back to 0 and w - 1 or
        // h - 1. Only an empty result is refused.
        const std::int64_t l = std::max<std::int64_t>(*left, 0);
        const std::int64_t t = std::max<std::int64_t>(*top, 0);
        const std::int64_t r = std::min<std::int64_t>(*right, w - 1);
        const std::int64_t b = std::min<std::int64_t>(*bottom, h - 1);
        if (l > r || t > b) {
          return std::nullopt;  // libheif reports an invalid clean aperture
        }
        shift_origin(l, t);
        map.width = static_cast<std::uint32_t>(r - l + 1);
        map.height = static_cast<std::uint32_t>(b - t + 1);
        break;
      }
    }
  }
  return map;
}

// Follows the size libheif reports: an ispe sets it, a clap replaces it with the rounded aperture,
// and a 90° or 270° rotation swaps it. For an ispe of 4032×3024, a clap of 4000×3000 and a 90°
// rotation, that gives 3000×4000; a later ispe starts over.
std::optional<ImageSize> reported_image_size(std::span<const GeometryProperty> properties) {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  for (const GeometryProperty& property : properties) {
    if (property.kind == GeometryProperty::Kind::ImageSize) {
      width = property.width;
      height = property.height;
    } else if (!width) {
      continue;  // libheif only adjusts the size once an ispe has set it
    } else if (property.kind == GeometryProperty::Kind::CleanAperture) {
      const std::optional<Aperture> aperture = make_aperture(property.aperture);
      if (!aperture) return std::nullopt;
      // Rounded to nearest, so an aperture width of 7/2 reports (7 + 1)/2 = 4.
      width = round_nearest(aperture->width);
      height = round_nearest(aperture->height);
      if (!width || !height) return std::nullopt;
    } else if (property.kind == GeometryProperty::Kind::Rotation &&
               (property.rotation_ccw == 90 || property.rotation_ccw == 270)) {
      std::swap(width, height);
    }
  }
  // Missing, negative or over-int32 sizes give nothing; a negative one can come from rounding a
  // negative aperture fraction.
  if (!width || !height || *width < 0 || *height < 0 || !fits_int32(*width) || !fits_int32(*height)) {
    return std::nullopt;
  }
  return ImageSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

}  // namespace tosukaya
