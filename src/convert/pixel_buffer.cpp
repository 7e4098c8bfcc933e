// Uninitialised memory for a whole image's packed rows, mapped in huge pages where the system offers them.
#include "convert/pixel_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tosukaya {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the buffer comes from the allocator: a mapping of its own would save next to nothing.
constexpr std::size_t kMapFrom = 2 * kHugePage;

}  // namespace

void PixelBufferRelease::operator()(std::uint8_t* pixels) const {
  if (mapping != nullptr) {
    ::munmap(mapping, mapped_bytes);
  } else {
    delete[] pixels;
  }
}

PixelBuffer allocate_pixel_buffer(std::size_t bytes) {
  if (bytes >= kMapFrom && bytes <= SIZE_MAX - 2 * kHugePage) {
    // One huge page more than needed, so that the start can be aligned to a huge page.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) {
      const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
      auto* pixels = reinterpret_cast<std::uint8_t*>(start);
#if defined(MADV_HUGEPAGE)
      (void)::madvise(pixels, length - (start - reinterpret_cast<std::uintptr_t>(mapping)), MADV_HUGEPAGE);
#endif
      return PixelBuffer(pixels, PixelBufferRelease{mapping, length});
    }
  }
  return PixelBuffer(new std::uint8_t[bytes]);  // NOLINT: released by PixelBufferRelease with delete[]
}

}  // namespace tosukaya
