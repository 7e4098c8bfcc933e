// Both ways of applying a file's rotation, mirroring and crop (ours after a planar decode, libheif's
// during its own) give the same rows, the same JPEG and the same error text: over made-to-order
// fixtures, and over the photographs in ../shared/corpus when that folder is there.
#include "convert/planar_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "convert/jpeg_encoder.hpp"
#include "convert/single_file_steps.hpp"
#include "support/heif_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
  bool ok = false;
  std::string error;
  bool mapped = false;  // our route took the planar decode
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  PackedRgb rows;  // kept as packed, not copied: a copy of a 200-megapixel image costs seconds
  std::span<const std::uint8_t> pixels() const {
    return {rows.pixels.get(), ok ? rows.row_bytes * rows.height : 0};
  }
};

Outcome convert_by(const fs::path& file, TransformRoute route) {
  Outcome outcome;
  Result<DecodedHeif> decoded = decode_primary_image(file, default_decoding_threads(), route);
  if (!decoded.ok()) {
    outcome.error = decoded.error();
    return outcome;
  }
  outcome.mapped = decoded.value().mapping.has_value();
  // Three threads split most images unevenly, which is where a band's edge would show.
  Result<PackedRgb> packed = pack_decoded_image(decoded.value(), 3);
  if (!packed.ok()) {
    outcome.error = packed.error();
    return outcome;
  }
  outcome.ok = true;
  outcome.width = packed.value().width;
  outcome.height = packed.value().height;
  outcome.rows = std::move(packed.value());
  return outcome;
}

std::vector<std::uint8_t> jpeg_of(const Outcome& outcome) {
  Result<JpegBytes> jpeg = encode_jpeg(outcome.pixels().data(), outcome.width, outcome.width * 3, outcome.height, 90);
  EXPECT_TRUE(jpeg.ok()) << jpeg.error();
  if (!jpeg.ok()) return {};
  return std::vector<std::uint8_t>(jpeg.value().data.get(), jpeg.value().data.get() + jpeg.value().size);
}

// Compares the two routes on one file; returns whether ours took the planar decode. JPEGs are compared
// up to `jpeg_pixel_limit` pixels: above it, equal rows already make equal JPEGs, the encoder being
// deterministic, and encoding twice would only add time.
bool expect_same_both_ways(const fs::path& file, std::uint64_t jpeg_pixel_limit = 1ULL << 62) {
  const Outcome ours = convert_by(file, TransformRoute::OursWhenKnown);
  const Outcome theirs = convert_by(file, TransformRoute::Libheif);
  EXPECT_EQ(ours.ok, theirs.ok) << "ours: " << ours.error << "\nlibheif's: " << theirs.error;
  EXPECT_EQ(ours.error, theirs.error);
  EXPECT_EQ(ours.width, theirs.width);
  EXPECT_EQ(ours.height, theirs.height);
  const std::span<const std::uint8_t> ours_pixels = ours.pixels();
  const std::span<const std::uint8_t> theirs_pixels = theirs.pixels();
  if (!std::equal(ours_pixels.begin(), ours_pixels.end(), theirs_pixels.begin(), theirs_pixels.end())) {
    const auto mismatch = std::mismatch(ours_pixels.begin(), ours_pixels.end(), theirs_pixels.begin(), theirs_pixels.end());
    const auto at = static_cast<std::uint64_t>(mismatch.first - ours_pixels.begin());
    ADD_FAILURE() << "rows differ first at pixel (" << (at / 3) % std::max<std::uint64_t>(ours.width, 1) << ", "
                  << (at / 3) / std::max<std::uint64_t>(ours.width, 1) << ")";
  } else if (ours.ok && ours.width * ours.height <= jpeg_pixel_limit) {
    EXPECT_TRUE(jpeg_of(ours) == jpeg_of(theirs)) << "the JPEGs differ";
  }
  return ours.mapped;
}

// Reverses the order of every item's property associations in a small file made by libheif: the
// transformations then come in another order than its encoder writes them.
std::vector<std::uint8_t> reverse_associations(std::vector<std::uint8_t> bytes) {
  const std::string tag = "ipma";
  const auto found = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  EXPECT_NE(found, bytes.end());
  if (found == bytes.end()) return bytes;
  std::size_t at = static_cast<std::size_t>(found - bytes.begin()) + 4;
  const std::uint8_t version = bytes[at];
  const bool wide = (bytes[at + 3] & 1) != 0;
  at += 4;
  const std::uint32_t entries = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
  at += 4;
  const std::size_t index_bytes = wide ? 2 : 1;
  for (std::uint32_t entry = 0; entry < entries; ++entry) {
    at += version < 1 ? 2 : 4;
    const std::size_t count = bytes[at++];
    std::vector<std::vector<std::uint8_t>> associations;
    for (std::size_t k = 0; k < count; ++k) {
      associations.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + k * index_bytes),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + (k + 1) * index_bytes));
    }
    std::reverse(associations.begin(), associations.end());
    for (const auto& association : associations) {
      std::copy(association.begin(), association.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      at += index_bytes;
    }
  }
  return bytes;
}

struct FixtureCase {
  const char* name;
  test::HeifRecipe recipe;
  bool reversed = false;
  // Whether our route must take the planar decode (else it must leave the file to libheif).
  bool mapped = true;
};

class BothRoutesOnFixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(BothRoutesOnFixtures, GiveTheSameRowsJpegAndErrors) {
  const FixtureCase& c = GetParam();
  test::TempDir dir;
  const fs::path file = dir.path() / "in.heic";
  std::vector<std::uint8_t> bytes = test::make_heif(c.recipe);
  if (c.reversed) bytes = reverse_associations(std::move(bytes));
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const bool mapped = expect_same_both_ways(file);
  EXPECT_EQ(mapped, c.mapped) << (mapped ? "took the planar decode" : "fell back to libheif's transformations");
}

std::vector<FixtureCase> fixture_cases() {
  std::vector<FixtureCase> cases;
  // Orientations 1 to 8: none, mirror left-right, 180, mirror top-bottom, and the quarter turns alone
  // and with either mirror.
  static const char* const kOrientationNames[] = {"normal",  "mirror_x",        "rot180",          "mirror_y",
                                                  "rot90cw_mirror_x", "rot90cw", "rot90cw_mirror_y", "rot270cw"};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string suffix = kOrientationNames[orientation - 1];
    static std::set<std::string> names;  // the cases hold their names for the life of the program
    const auto name = [&](const std::string& text) { return names.insert(text).first->c_str(); };
    cases.push_back({name("even_" + suffix), {.orientation = orientation}, false, true});
    cases.push_back({name("odd_clap_" + suffix), {.width = 33, .height = 17, .orientation = orientation}, false, true});
    cases.push_back({name("grid_" + suffix), {.width = 65, .height = 49, .orientation = orientation, .grid = true}, false, true});
    // libheif refuses to mirror samples deeper than 8 bits: both routes give its error.
    const bool mirrors = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
    cases.push_back({name("ten_bit_odd_" + suffix),
                     {.width = 35, .height = 19, .ten_bit = true, .orientation = orientation},
                     false,
                     !mirrors});
    cases.push_back({name("alpha_" + suffix), {.alpha = true, .orientation = orientation}, false, true});
    cases.push_back({name("reordered_odd_clap_" + suffix),
                     {.width = 33, .height = 17, .orientation = orientation},
                     true,
                     true});
  }
  cases.push_back({"alpha_plain", {.alpha = true}, false, true});
  cases.push_back({"tall_odd_rotated", {.width = 17, .height = 131, .orientation = 6}, false, true});
  cases.push_back({"wide_odd_mirrored", {.width = 301, .height = 9, .orientation = 7}, false, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BothRoutesOnFixtures, testing::ValuesIn(fixture_cases()),
                         [](const testing::TestParamInfo<FixtureCase>& param) { return std::string(param.param.name); });

// A decode limit refuses a larger image, grid or not, with libheif's own security-limit error, the same on
// both routes; an image within it decodes as without one.
TEST(DecodeLimit, RefusesLargerImagesWithLibheifsErrorOnBothRoutes) {
  constexpr const char* kRefusedAtLoad = "Failed to load HEIF image: MemoryAllocationError(SecurityLimitExceeded) ";
  constexpr const char* kRefusedAtDecode = "Failed to decode HEIF image: MemoryAllocationError(SecurityLimitExceeded) ";
  struct Case {
    test::HeifRecipe recipe;
    int max_side;
    const char* error;  // the start of the error text; empty when the image decodes
  };
  const test::HeifRecipe plain{.width = 64, .height = 48};
  // A grid around one tile coded at 72x64, declaring 66x64, shown as 49x65.
  const test::HeifRecipe grid{.width = 65, .height = 49, .orientation = 6, .grid = true};
  const Case cases[] = {
      {plain, 0, ""},  {plain, 65, ""},  {plain, 32, kRefusedAtLoad},
      {grid, 80, ""}, {grid, 70, kRefusedAtDecode}, {grid, 60, kRefusedAtLoad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.recipe.width << "x" << c.recipe.height << (c.recipe.grid ? " grid" : "")
                                    << ", limit " << c.max_side);
    test::TempDir dir;
    const fs::path file = dir.path() / "in.heic";
    const std::vector<std::uint8_t> bytes = test::make_heif(c.recipe);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    for (const TransformRoute route : {TransformRoute::OursWhenKnown, TransformRoute::Libheif}) {
      Result<DecodedHeif> decoded = decode_primary_image(file, 1, route, DecodeLimit{c.max_side});
      if (*c.error == '\0') {
        EXPECT_TRUE(decoded.ok()) << decoded.error();
      } else {
        ASSERT_FALSE(decoded.ok());
        EXPECT_TRUE(decoded.error().starts_with(c.error)) << decoded.error();
      }
    }
  }
}

// The photographs beside the work tree: CORPUS_DIR when set, else shared/corpus next to the source tree
// (or next to its parent, for a work tree one level further down).
fs::path corpus_folder() {
  if (const char* dir = std::getenv("CORPUS_DIR"); dir != nullptr && *dir != '\0') return dir;
  const fs::path beside = fs::path(TOSUKAYA_SOURCE_DIR) / ".." / "shared" / "corpus";
  const fs::path above = fs::path(TOSUKAYA_SOURCE_DIR) / ".." / ".." / "shared" / "corpus";
  std::error_code error;
  return fs::is_directory(beside, error) || !fs::is_directory(above, error) ? beside : above;
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(corpus_folder(), error)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".heic" || extension == ".heif" || extension == ".hif")) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");  // one case, which says why it is skipped
  return names;
}

std::uint64_t displayed_pixels(const fs::path& file) {
  HeifContextPtr context(heif_context_alloc());
  if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok) return 0;
  heif_image_handle* raw = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) return 0;
  HeifImageHandlePtr handle(raw);
  return static_cast<std::uint64_t>(heif_image_handle_get_width(handle.get())) *
         static_cast<std::uint64_t>(heif_image_handle_get_height(handle.get()));
}

class BothRoutesOnCorpus : public testing::TestWithParam<std::string> {};

TEST_P(BothRoutesOnCorpus, GiveTheSameRowsJpegAndErrors) {
  if (GetParam().empty()) {
    GTEST_SKIP() << "no photographs at " << corpus_folder() << " (set CORPUS_DIR to compare on a folder of them)";
  }
  const fs::path file = corpus_folder() / GetParam();
  constexpr std::uint64_t kLargePixels = 50'000'000;
  const std::uint64_t pixels = displayed_pixels(file);
  if (kSanitized && pixels > kLargePixels) {
    GTEST_SKIP() << "above 50 megapixels: too slow under a sanitizer; the optimised build compares it";
  }
  const bool mapped = expect_same_both_ways(file, 24'000'000);
  // Files whose transformations are plain must not fall back: the speed depends on it.
  static const std::set<std::string> kPlain = {"arrow.heic", "200MP.heic", "pug.heic", "example.heic",
                                               "rainbow-451x461.heic", "cat.hif"};
  if (kPlain.contains(GetParam())) {
    EXPECT_TRUE(mapped) << "fell back to libheif's transformations";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BothRoutesOnCorpus, testing::ValuesIn(corpus_files()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param.empty() ? std::string("absent") : param.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace tosukaya
