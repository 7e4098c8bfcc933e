// Pixel buffers of every size are usable to their last byte and released the way they were taken.
#include "convert/pixel_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace tosukaya {
namespace {

TEST(AllocatePixelBuffer, GivesWritableMemoryOfEverySizeAlignedToHugePagesWhenLarge) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4093}, (std::size_t{4} << 20) - 1, std::size_t{4} << 20,
                                  (std::size_t{37} << 20) + 5}) {
    PixelBuffer buffer = allocate_pixel_buffer(bytes);
    ASSERT_NE(buffer.get(), nullptr) << bytes;
    std::memset(buffer.get(), 0x5A, bytes);
    EXPECT_EQ(buffer[bytes - 1], 0x5A) << bytes;
    if (bytes >= (std::size_t{4} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % (std::size_t{2} << 20), 0u) << bytes;
      EXPECT_NE(buffer.get_deleter().mapping, nullptr) << "a large buffer is mapped on its own";
    } else {
      EXPECT_EQ(buffer.get_deleter().mapping, nullptr) << "a small one comes from the allocator";
    }
  }
}

}  // namespace
}  // namespace tosukaya
