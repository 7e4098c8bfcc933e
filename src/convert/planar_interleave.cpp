// Builds packed 8-bit RGB rows from three planes of a decoded image, through a pixel mapping, on several
// threads in one blocked pass.
#include "convert/planar_interleave.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace tosukaya {
namespace {

// Rows are handed out to threads in bands. When a displayed row walks down a source column, the band is
// also cut into square tiles, so that the source rows one tile reads stay in cache while it is written.
constexpr std::uint32_t kBandRows = 64;
constexpr std::uint32_t kTileColumns = 64;
// Below this many pixels the threads cost more than they save.
constexpr std::uint64_t kPixelsPerThread = 1U << 18;

template <typename Sample>
void interleave_band(const RgbPlanes& planes, const PixelMapping& map, std::uint8_t* out, std::uint32_t first_row,
                     std::uint32_t end_row, int shift) {
  const std::ptrdiff_t row_elements = planes.stride / static_cast<std::ptrdiff_t>(sizeof(Sample));
  const auto* red = reinterpret_cast<const Sample*>(planes.red);
  const auto* green = reinterpret_cast<const Sample*>(planes.green);
  const auto* blue = reinterpret_cast<const Sample*>(planes.blue);
  const std::ptrdiff_t x_step = map.x_step_x + map.x_step_y * row_elements;
  const std::ptrdiff_t y_step = map.y_step_x + map.y_step_y * row_elements;
  const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(map.origin_x) + static_cast<std::ptrdiff_t>(map.origin_y) * row_elements;
  const std::size_t row_bytes = std::size_t{map.width} * 3;
  const std::uint32_t tile = map.x_step_y != 0 ? kTileColumns : map.width;
  for (std::uint32_t x0 = 0; x0 < map.width; x0 += tile) {
    const std::uint32_t x1 = std::min(map.width, x0 + tile);
    for (std::uint32_t y = first_row; y < end_row; ++y) {
      std::ptrdiff_t at = origin + static_cast<std::ptrdiff_t>(y) * y_step + static_cast<std::ptrdiff_t>(x0) * x_step;
      std::uint8_t* pixel = out + y * row_bytes + std::size_t{x0} * 3;
      if constexpr (sizeof(Sample) == 1) {
        for (std::uint32_t x = x0; x < x1; ++x, at += x_step, pixel += 3) {
          pixel[0] = red[at];
          pixel[1] = green[at];
          pixel[2] = blue[at];
        }
      } else {
        for (std::uint32_t x = x0; x < x1; ++x, at += x_step, pixel += 3) {
          pixel[0] = static_cast<std::uint8_t>(red[at] >> shift);
          pixel[1] = static_cast<std::uint8_t>(green[at] >> shift);
          pixel[2] = static_cast<std::uint8_t>(blue[at] >> shift);
        }
      }
    }
  }
}

void interleave_rows(const RgbPlanes& planes, const PixelMapping& map, std::uint8_t* out, std::uint32_t first_row,
                     std::uint32_t end_row) {
  if (planes.bit_depth <= 8) {
    interleave_band<std::uint8_t>(planes, map, out, first_row, end_row, 0);
  } else {
    interleave_band<std::uint16_t>(planes, map, out, first_row, end_row, planes.bit_depth - 8);
  }
}

}  // namespace

bool mapping_fits(const RgbPlanes& planes, const PixelMapping& map) {
  if (planes.red == nullptr || planes.green == nullptr || planes.blue == nullptr || planes.width == 0 ||
      planes.height == 0 || map.width == 0 || map.height == 0 || planes.bit_depth < 1 || planes.bit_depth > 16) {
    return false;
  }
  const std::ptrdiff_t sample_bytes = planes.bit_depth <= 8 ? 1 : 2;
  if (planes.stride < static_cast<std::ptrdiff_t>(planes.width) * sample_bytes || planes.stride % sample_bytes != 0) {
    return false;
  }
  const auto unit = [](int step) { return step >= -1 && step <= 1; };
  if (!unit(map.x_step_x) || !unit(map.x_step_y) || !unit(map.y_step_x) || !unit(map.y_step_y) ||
      std::abs(map.x_step_x) + std::abs(map.x_step_y) != 1 || std::abs(map.y_step_x) + std::abs(map.y_step_y) != 1 ||
      map.x_step_x * map.y_step_x + map.x_step_y * map.y_step_y != 0) {
    return false;  // not a quarter turn or mirror
  }
  // The map is affine, so its four corners bound every pixel it reads.
  const std::int64_t last_x = std::int64_t{map.width} - 1;
  const std::int64_t last_y = std::int64_t{map.height} - 1;
  for (const std::int64_t cx : {std::int64_t{0}, last_x}) {
    for (const std::int64_t cy : {std::int64_t{0}, last_y}) {
      const std::int64_t sx = map.origin_x + cx * map.x_step_x + cy * map.y_step_x;
      const std::int64_t sy = map.origin_y + cx * map.x_step_y + cy * map.y_step_y;
      if (sx < 0 || sy < 0 || sx >= planes.width || sy >= planes.height) {
        return false;
      }
    }
  }
  return true;
}

void interleave_planes(const RgbPlanes& planes, const PixelMapping& map, std::uint8_t* out, int threads) {
  const std::uint32_t bands = (map.height + kBandRows - 1) / kBandRows;
  const std::uint64_t pixels = std::uint64_t{map.width} * map.height;
  const auto wanted = static_cast<std::uint64_t>(std::max(threads, 1));
  const auto workers =
      static_cast<unsigned>(std::min({wanted, std::uint64_t{bands}, std::max<std::uint64_t>(pixels / kPixelsPerThread, 1)}));

  std::atomic<std::uint32_t> next_band{0};
  const auto work = [&] {
    for (std::uint32_t band = next_band.fetch_add(1, std::memory_order_relaxed); band < bands;
         band = next_band.fetch_add(1, std::memory_order_relaxed)) {
      const std::uint32_t first = band * kBandRows;
      interleave_rows(planes, map, out, first, std::min(map.height, first + kBandRows));
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(workers > 0 ? workers - 1 : 0);
  for (unsigned i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running and this one share the rest
    }
  }
  work();
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

}  // namespace tosukaya
