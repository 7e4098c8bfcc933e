// Small HEIF files made with libheif's encoder for tests, and libheif's own decode of a file to compare with.
#include "support/heif_fixtures.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <libheif/heif.h>
#include <turbojpeg.h>

#include "convert/heif_handles.hpp"
#include "convert/turbojpeg_handles.hpp"
#include "util/fatal.hpp"

namespace tosukaya::test {
namespace fs = std::filesystem;

namespace {

using ContextPtr = HeifContextPtr;
using EncoderPtr = HeifEncoderPtr;
using ImagePtr = HeifImagePtr;
using HandlePtr = HeifImageHandlePtr;
using OptionsPtr = HeifEncodingOptionsPtr;

// Keeps libheif's plug-ins registered while fixtures are made or decoded.
class HeifLibrary {
 public:
  // heif_init and heif_deinit are paired for each instance, and copying is deleted so each init
  // gets exactly one deinit. Encoding and decoding each hold an instance for their whole run.
  HeifLibrary() { check(heif_init(nullptr), "heif_init"); }
  ~HeifLibrary() { heif_deinit(); }
  HeifLibrary(const HeifLibrary&) = delete;
  HeifLibrary& operator=(const HeifLibrary&) = delete;

  // Any code other than heif_error_Ok becomes a fatal stop labelled with `what`; a null message is
  // shown as empty.
  static void check(const heif_error& error, const char* what) {
    if (error.code != heif_error_Ok) {
      fatal(std::string("test fixture: ") + what + ": " + (error.message ? error.message : ""));
    }
  }
};

// The sixteen colours that pattern_colour picks from, one per 16 x 16 block.
constexpr std::array<Rgb, 16> kPalette = {{
    {230, 25, 75},   {60, 180, 75},   {255, 225, 25},  {0, 130, 200},
    {245, 130, 48},  {145, 30, 180},  {70, 240, 240},  {240, 50, 230},
    {210, 245, 60},  {250, 190, 212}, {0, 128, 128},   {220, 190, 255},
    {170, 110, 40},  {255, 250, 200}, {128, 0, 0},     {0, 0, 128},
}};

enum class Depth { Eight, Ten };

// With the defaults you get a 64 x 48 eight-bit RGB image with no alpha and normal orientation,
// which is what the Rgb8 fixture asks for with {}.
struct EncodeRequest {
  int width = 64;
  int height = 48;
  Depth depth = Depth::Eight;
  bool alpha = false;
  heif_orientation orientation = heif_orientation_normal;
  bool grid_wrapper = false;
};

ImagePtr make_pattern_image(const EncodeRequest& request) {
  // Ten bits takes precedence over alpha: a ten-bit request gets RRGGBB_LE with three channels and
  // no alpha bytes.
  heif_chroma chroma = heif_chroma_interleaved_RGB;
  int channels = 3;
  if (request.depth == Depth::Ten) {
    chroma = heif_chroma_interleaved_RRGGBB_LE;
  } else if (request.alpha) {
    chroma = heif_chroma_interleaved_RGBA;
    channels = 4;
  }
  heif_image* raw = nullptr;
  HeifLibrary::check(heif_image_create(request.width, request.height, heif_colorspace_RGB, chroma, &raw),
                     "heif_image_create");
  ImagePtr image(raw);
  const int depth_bits = request.depth == Depth::Ten ? 10 : 8;
  HeifLibrary::check(
      heif_image_add_plane(image.get(), heif_channel_interleaved, request.width, request.height, depth_bits),
      "heif_image_add_plane");
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr) {
    fatal("test fixture: no interleaved plane");
  }
  for (int y = 0; y < request.height; ++y) {
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < request.width; ++x) {
      const Rgb colour = pattern_colour(x, y);
      const std::array<std::uint8_t, 3> values = {colour.r, colour.g, colour.b};
      if (request.depth == Depth::Ten) {
        for (int c = 0; c < 3; ++c) {
          // Spread 8 bits over 10 so that 255 becomes 1023.
          const unsigned ten = (unsigned{values[c]} << 2) | (unsigned{values[c]} >> 6);
          row[x * 6 + c * 2] = static_cast<std::uint8_t>(ten & 0xff);
          row[x * 6 + c * 2 + 1] = static_cast<std::uint8_t>(ten >> 8);
        }
      } else {
        std::uint8_t* pixel = row + x * channels;
        pixel[0] = values[0];
        pixel[1] = values[1];
        pixel[2] = values[2];
        if (request.alpha) {
          // The left half is fully transparent and the right half has alpha 128; at width 64 that
          // is x < 32.
          pixel[3] = x < request.width / 2 ? 0 : 128;
        }
      }
    }
  }
  return image;
}

// libheif may deliver the file in pieces. Each piece is appended, and reporting Ok lets the write
// go on.
heif_error append_bytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

std::vector<std::uint8_t> encode_heif(const EncodeRequest& request) {
  HeifLibrary library;
  ContextPtr context(heif_context_alloc());
  heif_encoder* raw_encoder = nullptr;
  HeifLibrary::check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder),
                     "no HEVC encoder");
  EncoderPtr encoder(raw_encoder);
  HeifLibrary::check(heif_encoder_set_lossy_quality(encoder.get(), 90), "quality");

  OptionsPtr options(heif_encoding_options_alloc());
  // The image_orientation field is only present from version 5 of the options struct, so older
  // versions stop fatally here instead of being written past their end.
  if (options->version < 5) {
    fatal("test fixture: libheif's encoding options lack image_orientation");
  }
  options->save_alpha_channel = request.alpha ? 1 : 0;
  // With the workaround on, an image whose coded size differs from its real size becomes a one-tile
  // grid; with it off, it gets a 'clap' crop instead.
  options->macOS_compatibility_workaround = request.grid_wrapper ? 1 : 0;
  options->image_orientation = request.orientation;

  ImagePtr image = make_pattern_image(request);
  HeifLibrary::check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), nullptr),
                     "encode");
  std::vector<std::uint8_t> bytes;
  heif_writer writer{};
  // Version 1 of the writer interface, whose write callback appends into `bytes` through userdata.
  writer.writer_api_version = 1;
  writer.write = append_bytes;
  HeifLibrary::check(heif_context_write(context.get(), &writer, &bytes), "write");
  return bytes;
}

std::vector<std::uint8_t> encode_small_jpeg() {
  TurboJpegHandle handle(tjInitCompress());
  if (!handle) {
    fatal("test fixture: tjInitCompress failed");
  }
  // A 16 x 16 RGB buffer whose bytes are i * 7 taken mod 256. A pitch of 0 passed to tjCompress2
  // means rows are packed tightly.
  std::vector<std::uint8_t> pixels(16 * 16 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>(i * 7);
  }
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int compressed = tjCompress2(handle.get(), pixels.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_444, 90, 0);
  // `out` is handed to TurboJpegBuffer before the result is checked, so the failure path goes
  // through the same owner.
  TurboJpegBuffer owned(out);
  if (compressed != 0) {
    fatal("test fixture: tjCompress2 failed");
  }
  // The bytes are copied out while `owned` still holds the buffer.
  return std::vector<std::uint8_t>(out, out + size);
}

std::vector<std::uint8_t> make_fixture(HeifFixture kind) {
  switch (kind) {
    case HeifFixture::Rgb8:
      return encode_heif({});
    case HeifFixture::OddWidth:
      return encode_heif({.width = 33, .height = 17});
    case HeifFixture::TenBit:
      return encode_heif({.depth = Depth::Ten});
    case HeifFixture::Alpha:
      return encode_heif({.alpha = true});
    case HeifFixture::Rotated:
      return encode_heif({.orientation = heif_orientation_rotate_90_cw});
    case HeifFixture::Mirrored:
      return encode_heif({.orientation = heif_orientation_flip_horizontally});
    case HeifFixture::Grid:
      // 65 x 49 with the workaround on, to get the one-tile grid form described in encode_heif.
      return encode_heif({.width = 65, .height = 49, .grid_wrapper = true});
    case HeifFixture::NotHeif:
      return encode_small_jpeg();
    case HeifFixture::Truncated: {
      // Half of Rgb8's bytes, rounded down, taken from the cache. This nested fixture_bytes call
      // is why that lock is recursive.
      std::vector<std::uint8_t> bytes = fixture_bytes(HeifFixture::Rgb8);
      bytes.resize(bytes.size() / 2);
      return bytes;
    }
    case HeifFixture::Empty:
      return {};
  }
  // Reached only for a HeifFixture value outside its named cases.
  fatal("test fixture: unknown kind");
}

}  // namespace

std::vector<std::uint8_t> make_heif(const HeifRecipe& recipe) {
  // Unlike the fixtures, each call encodes afresh and nothing is cached. The recipe's orientation
  // is cast directly, so it must already hold a libheif orientation value.
  return encode_heif({.width = recipe.width,
                      .height = recipe.height,
                      .depth = recipe.ten_bit ? Depth::Ten : Depth::Eight,
                      .alpha = recipe.alpha,
                      .orientation = static_cast<heif_orientation>(recipe.orientation),
                      .grid_wrapper = recipe.grid});
}

Rgb pattern_colour(int x, int y) {
  // Blocks are 16 pixels square, and each row of blocks shifts the palette by 4. For example, x =
  // 40, y = 20 gives 2 + 4 = 6, the colour {70, 240, 240}. A 64 x 48 image uses palette entries 0
  // to 11, each once.
  const int block = (x / 16 + 4 * (y / 16)) % static_cast<int>(kPalette.size());
  return kPalette[static_cast<std::size_t>(block)];
}

Rgb RgbImage::at(int x, int y) const {
  // Pixels are stored row by row at three bytes each, with no bounds check.
  const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return Rgb{pixels[offset], pixels[offset + 1], pixels[offset + 2]};
}

const std::vector<std::uint8_t>& fixture_bytes(HeifFixture kind) {
  static std::recursive_mutex mutex;  // Truncated is made from Rgb8 under the same lock.
  static std::map<HeifFixture, std::vector<std::uint8_t>> cache;
  std::lock_guard lock(mutex);
  auto found = cache.find(kind);
  if (found == cache.end()) {
    // Cached bytes stay for the life of the program. The returned reference stays valid because
    // std::map never moves its elements when new ones are added.
    found = cache.emplace(kind, make_fixture(kind)).first;
  }
  return found->second;
}

void write_fixture(HeifFixture kind, const fs::path& path) {
  const std::vector<std::uint8_t>& bytes = fixture_bytes(kind);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream is closed before its state is checked, so a failure while flushing on close also
  // counts.
  out.close();
  if (!out) {
    fatal("test fixture: cannot write " + path.string());
  }
}

RgbImage decode_with_libheif(const fs::path& path) {
  HeifLibrary library;
  ContextPtr context(heif_context_alloc());
  HeifLibrary::check(heif_context_read_from_file(context.get(), path.c_str(), nullptr), "read");
  heif_image_handle* raw_handle = nullptr;
  HeifLibrary::check(heif_context_get_primary_image_handle(context.get(), &raw_handle), "primary image");
  HandlePtr handle(raw_handle);
  heif_image* raw_image = nullptr;
  HeifLibrary::check(
      heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr),
      "decode");
  ImagePtr image(raw_image);
  RgbImage result;
  result.width = heif_image_get_width(image.get(), heif_channel_interleaved);
  result.height = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || result.width <= 0 || result.height <= 0) {
    fatal("test fixture: libheif gave no interleaved plane");
  }
  // Rows are copied one at a time because libheif's stride may be wider than width * 3.
  const std::size_t row_bytes = static_cast<std::size_t>(result.width) * 3;
  result.pixels.resize(row_bytes * static_cast<std::size_t>(result.height));
  for (int y = 0; y < result.height; ++y) {
    const std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
    std::copy(row, row + row_bytes, result.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes) * y);
  }
  return result;
}

}  // namespace tosukaya::test

// x265, which makes the fixtures, keeps a few global allocations until exit; LeakSanitizer reads this
// list from any program linked with it. It lives here so that it comes with every user of the encoder.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: name fixed by the sanitizer runtime
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
