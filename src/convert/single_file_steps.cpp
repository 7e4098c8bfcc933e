// The steps of converting one file (decode, repack, encode, write), apart so that the benchmark times the
// code that convert_single_file runs.
#include "convert/single_file_steps.hpp"

#include <libde265/de265.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "convert/heif_error_text.hpp"
#include "convert/planar_decode.hpp"
#include "convert/planar_interleave.hpp"
#include "convert/usable_cpus.hpp"

namespace tosukaya {
namespace {

std::string heif_error_text(const heif_error& error) {
  return tosukaya::heif_error_text(static_cast<int>(error.code), static_cast<int>(error.subcode), error.message);
}

// libheif reads the input through its descriptor, so that what is decoded is the file that was opened
// and checked, whatever its path names by now.
std::int64_t source_position(void* source) { return static_cast<HeifFileSource*>(source)->position; }

int source_read(void* data, std::size_t size, void* source_pointer) {
  auto& source = *static_cast<HeifFileSource*>(source_pointer);
  auto* into = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = ::pread(source.fd, into, size, source.position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 1;  // an error, or the file shrank under us
    into += got;
    size -= static_cast<std::size_t>(got);
    source.position += got;
  }
  return 0;
}

int source_seek(std::int64_t position, void* source) {
  static_cast<HeifFileSource*>(source)->position = position;
  return 0;
}

heif_reader_grow_status source_wait_for_size(std::int64_t target_size, void* source) {
  return target_size <= static_cast<HeifFileSource*>(source)->size ? heif_reader_grow_status_size_reached
                                                                     : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kFileSourceReader{1, &source_position, &source_read, &source_seek, &source_wait_for_size};

// libde265 builds its decoding tables when its first user starts and frees them when its last one
// stops, which for libheif is every file: about 8 ms a file, more than the whole decode of a small
// photo. One reference held for the life of the process keeps the tables; libheif itself is still
// set up and released around every decode.
void keep_hevc_tables() {
  [[maybe_unused]] static const bool held = (de265_init(), true);
}

}  // namespace

int default_decoding_threads() {
  // libheif decodes 4 tiles at once by default; more CPUs decode a phone photo's grid faster, with
  // byte-identical output. Never fewer than libheif's own default.
  constexpr int kLibheifDefault = 4;
  return std::clamp(usable_cpu_count(), kLibheifDefault, 64);
}

int default_packing_threads() { return std::clamp(usable_cpu_count(), 1, 64); }

Result<DecodedHeif> decode_primary_image(const InputFile& input, int decoding_threads, TransformRoute route,
                                         DecodeLimit limit) {
  DecodedHeif decoded;
  decoded.source = std::make_unique<HeifFileSource>();
  decoded.source->fd = input.fd.get();
  decoded.source->size = static_cast<std::int64_t>(input.size);
  decoded.context.reset(heif_context_alloc());
  if (!decoded.context) {
    // libheif 1.15 has no code for this case; 13 is the number later versions give it.
    constexpr int kContextCreateFailed = 13;
    return make_error("Failed to load HEIF image: " +
                      tosukaya::heif_error_text(kContextCreateFailed, heif_suberror_Unspecified, nullptr));
  }
  heif_context_set_max_decoding_threads(decoded.context.get(), decoding_threads);
  if (limit.max_side > 0) heif_context_set_maximum_image_size_limit(decoded.context.get(), limit.max_side);
  keep_hevc_tables();

  const heif_error read =
      heif_context_read_from_reader(decoded.context.get(), &kFileSourceReader, decoded.source.get(), nullptr);
  if (read.code != heif_error_Ok) {
    return make_error("Failed to load HEIF image: " + heif_error_text(read));
  }
  heif_image_handle* handle = nullptr;
  const heif_error primary = heif_context_get_primary_image_handle(decoded.context.get(), &handle);
  decoded.handle.reset(handle);
  if (primary.code != heif_error_Ok) {
    return make_error("Failed to get primary image: " + heif_error_text(primary));
  }
  heif_image* image = nullptr;
  heif_error decode{};
  {
    HeifLibraryScope library;
    if (route == TransformRoute::OursWhenKnown) {
      std::optional<PlanarDecode> planar =
          decode_planar_untransformed(input.fd.get(), *decoded.context, *decoded.handle);
      if (planar) {
        decoded.image = std::move(planar->image);
        decoded.mapping = planar->mapping;
        return decoded;
      }
    }
    decode = heif_decode_image(decoded.handle.get(), &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               nullptr);
  }
  decoded.image.reset(image);
  if (decode.code != heif_error_Ok) {
    return make_error("Failed to decode HEIF image: " + heif_error_text(decode));
  }
  return decoded;
}

Result<DecodedHeif> decode_primary_image(const std::filesystem::path& input, int decoding_threads,
                                         TransformRoute route, DecodeLimit limit) {
  Result<InputFile> opened = open_input_file(input);
  if (!opened) {
    return std::move(opened).take_error();
  }
  Result<DecodedHeif> decoded = decode_primary_image(opened.value(), decoding_threads, route, limit);
  if (decoded) {
    decoded.value().source->owned = std::move(opened.value().fd);
  }
  return decoded;
}

Result<PackedRgb> pack_rgb_rows(const heif_image& image) {
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(&image, heif_channel_interleaved, &stride);
  // libheif reports failures as negative numbers; they count as 0.
  const auto non_negative = [](int value) { return static_cast<std::uint64_t>(std::max(value, 0)); };
  const std::uint64_t width = non_negative(heif_image_get_width(&image, heif_channel_interleaved));
  const std::uint64_t height = non_negative(heif_image_get_height(&image, heif_channel_interleaved));
  const std::uint64_t storage_bits =
      std::min<std::uint64_t>(non_negative(heif_image_get_bits_per_pixel(&image, heif_channel_interleaved)), 255);

  if (plane == nullptr) {
    return make_error("Decoded image is not interleaved.");
  }
  if (storage_bits % 8 != 0) {
    return make_error("Unsupported pixel layout.");
  }
  if (storage_bits == 0) {
    return make_error("Unsupported pixel depth.");
  }
  const std::uint64_t row_bytes = width * (storage_bits / 8);
  if (static_cast<std::int64_t>(row_bytes) > stride) {
    return make_error("Row size exceeds stride.");
  }
  if (width == 0 || height == 0 || stride <= 0) {
    return make_error("Decoded image has no pixels.");
  }
  PackedRgb packed;
  packed.width = width;
  packed.height = height;
  packed.row_bytes = row_bytes;
  // Not zero-filled: every byte is overwritten below, and touching the pages once instead of twice
  // saves most of the copy's time on a large photo.
  packed.pixels = allocate_pixel_buffer(row_bytes * height);
  for (std::uint64_t row = 0; row < height; ++row) {
    std::memcpy(packed.pixels.get() + row * row_bytes, plane + row * static_cast<std::uint64_t>(stride), row_bytes);
  }
  return packed;
}

Result<PackedRgb> pack_decoded_image(const DecodedHeif& decoded, int threads) {
  if (!decoded.mapping) {
    return pack_rgb_rows(*decoded.image);
  }
  const PixelMapping& mapping = *decoded.mapping;
  const RgbPlanes planes = rgb_planes_of(*decoded.image);
  if (!mapping_fits(planes, mapping)) {
    return make_error("Decoded image is not interleaved.");  // never so after decode_primary_image
  }
  PackedRgb packed;
  packed.width = mapping.width;
  packed.height = mapping.height;
  packed.row_bytes = std::uint64_t{mapping.width} * 3;
  // Not zero-filled: every byte is written once, by the thread that packs its row.
  packed.pixels = allocate_pixel_buffer(packed.row_bytes * packed.height);
  interleave_planes(planes, mapping, packed.pixels.get(), threads);
  return packed;
}

}  // namespace tosukaya

