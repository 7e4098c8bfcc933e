// Runs whole batches for bench/run_benchmarks.sh and prints what it measured as key=value lines.
//   batch_bench_driver batch <input folder> <output folder> [--no-arena-limit]
//       the batch command in this one process; time and peak memory
//   batch_bench_driver steps <input folder> <output folder> [--libheif-transforms]
//       the same files through the single-file steps, each step timed on its own as a batch pays it
//       (fresh buffers, page faults included); with the flag, libheif applies the transformations and
//       interleaves, so that decode + encode is the time of libheif's decode and TurboJPEG's encode alone
//   batch_bench_driver decode <file.heic>
//       libheif's decode of the file alone, as the conversion makes it; time and peak memory
//   batch_bench_driver make-photo <file.heic> [<width> <height>]
//       a synthetic photo, 4032x3024 unless told otherwise, for machines without real ones
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/batch.hpp"
#include "convert/file_write.hpp"
#include "convert/jpeg_encoder.hpp"
#include "convert/memory_tuning.hpp"
#include "convert/single_file_steps.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tosukaya;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kQuality = 90;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

class SilentProgress : public ProgressSink {
 public:
  void emit_progress(const ConversionProgress&) override {}
};

int run_batch(const fs::path& input, const fs::path& output) {
  ConversionOptions options;
  options.input_folder = input.string();
  options.output_folder = output.string();
  options.quality = kQuality;
  options.overwrite_mode = OverwriteMode::Overwrite;
  SilentProgress progress;
  const auto start = Clock::now();
  Result<ConversionResult> result = convert_heic_to_jpg(options, progress);
  const double elapsed = seconds_since(start);
  if (!result.ok()) {
    std::fprintf(stderr, "batch failed: %s\n", result.error().c_str());
    return 1;
  }
  for (const std::string& error : result.value().errors) {
    std::fprintf(stderr, "  %s\n", error.c_str());
  }
  std::printf("files=%llu converted=%llu seconds=%.3f peak_mib=%.1f\n",
              static_cast<unsigned long long>(result.value().total_files),
              static_cast<unsigned long long>(result.value().converted), elapsed, peak_rss_mib());
  return 0;
}

int run_steps(const fs::path& input, const fs::path& output, TransformRoute route) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(input)) {
    if (entry.is_regular_file() && is_heif_extension(entry.path())) files.push_back(entry.path());
  }
  fs::create_directories(output);
  double decode = 0, repack = 0, encode = 0, write = 0;
  int converted = 0;
  const auto start = Clock::now();
  for (const fs::path& file : files) {
    auto step = Clock::now();
    Result<DecodedHeif> decoded = decode_primary_image(file, default_decoding_threads(), route);
    decode += seconds_since(step);
    if (!decoded.ok()) continue;
    step = Clock::now();
    Result<PackedRgb> packed = pack_decoded_image(decoded.value());
    repack += seconds_since(step);
    if (!packed.ok()) continue;
    // convert_single_file releases the decoded image here too; keep the memory picture the same.
    decoded.value() = DecodedHeif{};
    const PackedRgb& rgb = packed.value();
    step = Clock::now();
    Result<JpegBytes> jpeg = encode_jpeg(rgb.pixels.get(), rgb.width, rgb.row_bytes, rgb.height, kQuality);
    encode += seconds_since(step);
    if (!jpeg.ok()) continue;
    packed.value().pixels.reset();
    step = Clock::now();
    const fs::path target = output / (file.stem().string() + "-" + std::to_string(converted) + ".jpg");
    Status written = write_file_replacing(target, jpeg.value().data.get(), jpeg.value().size);
    write += seconds_since(step);
    if (written.ok()) ++converted;
  }
  const double total = seconds_since(start);
  std::printf("files=%zu converted=%d seconds=%.3f decode=%.3f repack=%.3f encode=%.3f write=%.3f\n", files.size(),
              converted, total, decode, repack, encode, write);
  return 0;
}


int decode_only(const fs::path& file) {
  const auto start = Clock::now();
  Result<DecodedHeif> decoded = decode_primary_image(file);
  const double elapsed = seconds_since(start);
  if (!decoded.ok()) {
    std::fprintf(stderr, "decode failed: %s\n", decoded.error().c_str());
    return 1;
  }
  std::printf("decoded=1 seconds=%.3f peak_mib=%.1f\n", elapsed, peak_rss_mib());
  return 0;
}

int make_photo(const fs::path& path, int width, int height) {
  heif_init(nullptr);
  HeifContextPtr context(heif_context_alloc());
  heif_encoder* raw_encoder = nullptr;
  heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder);
  HeifEncoderPtr encoder(raw_encoder);
  heif_image* raw_image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw_image);
  HeifImagePtr image(raw_image);
  heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (!encoder || plane == nullptr) {
    std::fprintf(stderr, "cannot set up the HEVC encoder\n");
    heif_deinit();
    return 1;
  }
  // Gradients with fine texture, so that neither codec sees a trivially flat picture.
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(x * 255 / width);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / height);
      row[x * 3 + 2] = static_cast<std::uint8_t>(((x * 7) ^ (y * 13)) & 0x7f);
    }
  }
  heif_encoder_set_lossy_quality(encoder.get(), 80);
  heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
  heif_error error = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr);
  if (error.code == heif_error_Ok) error = heif_context_write_to_file(context.get(), path.c_str());
  heif_deinit();
  if (error.code != heif_error_Ok) {
    std::fprintf(stderr, "cannot make the photo: %s\n", error.message);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool arena_limit = !(args.size() == 4 && args[3] == "--no-arena-limit");
  if (arena_limit) limit_allocator_arenas();
  if (args.size() >= 3 && args[0] == "batch") return run_batch(argv[2], argv[3]);
  if (args.size() == 3 && args[0] == "steps") return run_steps(argv[2], argv[3], TransformRoute::OursWhenKnown);
  if (args.size() == 4 && args[0] == "steps" && args[3] == "--libheif-transforms") {
    return run_steps(argv[2], argv[3], TransformRoute::Libheif);
  }
  if (args.size() == 2 && args[0] == "decode") return decode_only(argv[2]);
  if (args.size() == 2 && args[0] == "make-photo") return make_photo(argv[2], 4032, 3024);
  if (args.size() == 4 && args[0] == "make-photo") return make_photo(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
  std::fprintf(stderr,
               "usage: %s batch <in> <out> [--no-arena-limit] | steps <in> <out> [--libheif-transforms] |\n"
               "       decode <file.heic> |\n"
               "       make-photo <file.heic> [<width> <height>]\n",
               argv[0]);
  return 2;
}
