// Uninitialised memory for a whole image's packed rows, mapped in huge pages where the system offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tosukaya {

// Gives the memory back the way it was taken: unmapped, or deleted when it came from new[].
struct PixelBufferRelease {
  void* mapping = nullptr;
  std::size_t mapped_bytes = 0;
  void operator()(std::uint8_t* pixels) const;
};

using PixelBuffer = std::unique_ptr<std::uint8_t[], PixelBufferRelease>;

// `bytes` of uninitialised memory. Every file of a batch packs into memory the process has not touched
// yet, and each first touch of a page costs a fault: a large buffer is mapped on its own and asks for
// 2 MiB pages, which cuts the faults of a 12-megapixel image from about 9000 to 18.
PixelBuffer allocate_pixel_buffer(std::size_t bytes);

}  // namespace tosukaya
