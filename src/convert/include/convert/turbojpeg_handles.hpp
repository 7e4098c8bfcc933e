// Owners of TurboJPEG's handles and buffers: each released by TurboJPEG's own function.
#pragma once

#include <memory>

#include <turbojpeg.h>

namespace tosukaya {

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegDestroy>;

struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TurboJpegBuffer = std::unique_ptr<unsigned char, TurboJpegFree>;

}  // namespace tosukaya
