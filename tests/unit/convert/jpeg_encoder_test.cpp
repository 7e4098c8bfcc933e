// The JPEG encoder's failures: sizes TurboJPEG's int arguments cannot hold, and the library's own errors.
#include "convert/jpeg_encoder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tosukaya {
namespace {

TEST(JpegEncoder, SizesBeyondIntFailInTheOrderWidthPitchHeight) {
  // 2^31 is one past the largest 32-bit int, and `fits` is exactly that largest value.
  constexpr std::uint64_t big = std::uint64_t{1} << 31;
  constexpr std::uint64_t fits = big - 1;
  struct Case {
    std::uint64_t width, pitch, height;
    std::string text;
  };
  // Each case lets every field before the one under test fit, so the message shows which field is
  // checked first: width, then pitch, then height.
  const Case cases[] = {
      {big, big, big, "JPEG encoding failed: integer value width overflowed"},
      {fits, big, big, "JPEG encoding failed: integer value pitch overflowed"},
      {1, 3, big, "JPEG encoding failed: integer value height overflowed"},
  };
  // Three bytes hold one RGB pixel, enough for the 1-wide, pitch-3 call below.
  const std::uint8_t pixel[3] = {};  // never read: the sizes are refused first
  for (const Case& c : cases) {
    const auto result = encode_jpeg(pixel, c.width, c.pitch, c.height, 90);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.text);
  }
}

TEST(JpegEncoder, ReportsTheLibrarysMessage) {
  const std::uint8_t pixel[3] = {};
  // Height 0 passes the size checks, so the refusal and its text come from TurboJPEG.
  const auto result = encode_jpeg(pixel, 1, 3, 0, 90);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::StartsWith("JPEG encoding failed: TurboJPEG error: "));
  // The library must add a message of its own after the prefix.
  EXPECT_GT(result.error().size(), std::string("JPEG encoding failed: TurboJPEG error: ").size());
}

}  // namespace
}  // namespace tosukaya
