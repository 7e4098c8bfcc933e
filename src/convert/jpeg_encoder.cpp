// JPEG compression of packed 8-bit RGB with TurboJPEG, 4:4:4, at a quality clamped to 1..100.
#include "convert/jpeg_encoder.hpp"

#include <limits>
#include <optional>

#include <turbojpeg.h>

#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace {

std::string turbojpeg_error_text(tjhandle handle) {
  const char* message = tjGetErrorStr2(handle);
  return "TurboJPEG error: " + utf8_lossy(message != nullptr ? message : "");
}

// tjCompress2 takes int; a dimension it cannot hold fails before the call.
std::optional<std::string> overflow_text(std::uint64_t width, std::uint64_t pitch, std::uint64_t height) {
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (width > limit) return "integer value width overflowed";
  if (pitch > limit) return "integer value pitch overflowed";
  if (height > limit) return "integer value height overflowed";
  return std::nullopt;
}

}  // namespace


int clamp_jpeg_quality(std::uint8_t quality) {
  if (quality == 0) return 1;
  if (quality > 100) return 100;
  return quality;
}

Result<JpegBytes> encode_jpeg(const std::uint8_t* pixels, std::uint64_t width, std::uint64_t row_bytes,
                              std::uint64_t height, std::uint8_t quality) {
  TurboJpegHandle handle(tjInitCompress());
  if (!handle) {
    return make_error("Failed to initialize JPEG encoder: " + turbojpeg_error_text(nullptr));
  }
  // TurboJPEG 2 takes quality and sampling as arguments of the compress call, so there is no separate
  // step that could fail.
  const int jpeg_quality = clamp_jpeg_quality(quality);
  const int subsampling = TJSAMP_444;

  if (auto overflow = overflow_text(width, row_bytes, height)) {
    return make_error("JPEG encoding failed: " + *overflow);
  }
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int status = tjCompress2(handle.get(), pixels, static_cast<int>(width), static_cast<int>(row_bytes),
                                 static_cast<int>(height), TJPF_RGB, &out, &out_size, subsampling, jpeg_quality, 0);
  TurboJpegBuffer owned(out);  // the library may have allocated even when it failed
  if (status != 0) {
    return make_error("JPEG encoding failed: " + turbojpeg_error_text(handle.get()));
  }
  if (!owned) {
    return make_error("JPEG encoding failed: TurboJPEG returned null pointer");
  }
  return JpegBytes{std::move(owned), static_cast<std::size_t>(out_size)};
}

}  // namespace tosukaya
