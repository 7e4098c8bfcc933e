// Owners of libheif's handles: each released by libheif's own function when it goes out of scope.
#pragma once

#include <memory>

#include <libheif/heif.h>

namespace tosukaya {

struct HeifContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifImageHandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

// Encoding is for the tests' fixtures and the benchmarks; the program itself only decodes.
struct HeifEncoderRelease {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct HeifEncodingOptionsFree {
  void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

using HeifContextPtr = std::unique_ptr<heif_context, HeifContextFree>;
using HeifImageHandlePtr = std::unique_ptr<heif_image_handle, HeifImageHandleRelease>;
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageRelease>;
using HeifEncoderPtr = std::unique_ptr<heif_encoder, HeifEncoderRelease>;
using HeifEncodingOptionsPtr = std::unique_ptr<heif_encoding_options, HeifEncodingOptionsFree>;

// Holds libheif initialised (its plug-ins registered) for one decode; heif_init and heif_deinit are
// reference counted, so this nests safely with other users in the process.
class HeifLibraryScope {
 public:
  HeifLibraryScope() {
    heif_init_params params{};
    params.version = 0;
    (void)heif_init(&params);  // a failure surfaces as the decode's own error
  }
  ~HeifLibraryScope() { heif_deinit(); }
  HeifLibraryScope(const HeifLibraryScope&) = delete;
  HeifLibraryScope& operator=(const HeifLibraryScope&) = delete;
};

}  // namespace tosukaya
