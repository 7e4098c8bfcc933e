// The row repack: padding dropped, rows in order, and the plane checks.
#include "convert/single_file_steps.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace tosukaya {
namespace {

HeifImagePtr make_image(int width, int height, heif_colorspace colourspace, heif_chroma chroma) {
  heif_image* raw = nullptr;
  const heif_error created = heif_image_create(width, height, colourspace, chroma, &raw);
  EXPECT_EQ(created.code, heif_error_Ok);
  return HeifImagePtr(raw);
}

TEST(PackRgbRows, CopiesEachRowWithoutThePlanesPadding) {
  constexpr int width = 33;
  constexpr int height = 5;
  HeifImagePtr image = make_image(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
  ASSERT_EQ(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code, heif_error_Ok);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  // Padding only shows when the plane's stride exceeds the 99 bytes of pixel data per row; without
  // it, a copy that kept the padding would look the same as one that dropped it.
  ASSERT_GT(stride, width * 3) << "the case needs padding at the end of each row";
  for (int y = 0; y < height; ++y) {
    // Filling the whole stride first leaves 0xEE in every padding byte, so any padding copied into
    // the packed rows breaks the expected pattern.
    std::memset(plane + y * stride, 0xEE, static_cast<std::size_t>(stride));  // padding marker
    // Byte i of row y holds (y * 7 + i) % 200, which stays below 200 and so never equals the 0xEE
    // marker; row 1, byte 0, for example, holds 7.
    for (int i = 0; i < width * 3; ++i) plane[y * stride + i] = static_cast<std::uint8_t>((y * 7 + i) % 200);
  }

  const auto packed = pack_rgb_rows(*image);
  ASSERT_TRUE(packed.ok()) << packed.error();
  EXPECT_EQ(packed.value().width, 33u);
  EXPECT_EQ(packed.value().height, 5u);
  // 33 pixels of 3 bytes each give 99 bytes per packed row, with nothing after them.
  EXPECT_EQ(packed.value().row_bytes, 99u);
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * 3; ++i) {
      // Packed rows follow one another directly, so byte i of row y sits at y * 99 + i.
      ASSERT_EQ(packed.value().pixels[static_cast<std::size_t>(y * width * 3 + i)], (y * 7 + i) % 200)
          << "row " << y << " byte " << i;
    }
  }
}

TEST(PackRgbRows, RefusesAnImageWithoutAnInterleavedPlane) {
  // A 4:2:0 YCbCr image keeps each channel in its own plane, with 4x4 chroma for 8x8 luma, so
  // there is no interleaved plane to pack.
  HeifImagePtr image = make_image(8, 8, heif_colorspace_YCbCr, heif_chroma_420);
  for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
    const int side = channel == heif_channel_Y ? 8 : 4;
    ASSERT_EQ(heif_image_add_plane(image.get(), channel, side, side, 8).code, heif_error_Ok);
  }
  const auto packed = pack_rgb_rows(*image);
  ASSERT_FALSE(packed.ok());
  EXPECT_EQ(packed.error(), "Decoded image is not interleaved.");
}

}  // namespace
}  // namespace tosukaya
