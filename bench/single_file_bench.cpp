// Times the conversion of one photo, whole and step by step (decode, repack, encode, write), with the same
// functions that convert_single_file runs. Usage: single_file_bench --photo=<file.heic> [benchmark flags]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "convert/file_write.hpp"
#include "convert/jpeg_encoder.hpp"
#include "convert/memory_tuning.hpp"
#include "convert/single_file.hpp"
#include "convert/single_file_steps.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tosukaya;

constexpr std::uint8_t kQuality = 90;

fs::path& photo_path() {
  static fs::path path;
  return path;
}

fs::path output_path() { return fs::temp_directory_path() / "tosukaya-bench-output.jpg"; }

// The photo taken as far as one step's input.
struct Prepared {
  DecodedHeif decoded;
  PackedRgb packed;
  JpegBytes jpeg;
};

enum class Stage { Decoded, Packed, Encoded };

Result<Prepared> prepare(Stage stage) {
  Prepared prepared;
  Result<DecodedHeif> decoded = decode_primary_image(photo_path());
  if (!decoded.ok()) return std::move(decoded).take_error();
  prepared.decoded = std::move(decoded.value());
  if (stage == Stage::Decoded) return prepared;
  Result<PackedRgb> packed = pack_decoded_image(prepared.decoded);
  if (!packed.ok()) return std::move(packed).take_error();
  prepared.packed = std::move(packed.value());
  if (stage == Stage::Packed) return prepared;
  const PackedRgb& rgb = prepared.packed;
  Result<JpegBytes> jpeg = encode_jpeg(rgb.pixels.get(), rgb.width, rgb.row_bytes, rgb.height, kQuality);
  if (!jpeg.ok()) return std::move(jpeg).take_error();
  prepared.jpeg = std::move(jpeg.value());
  return prepared;
}

void bm_decode(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Result<DecodedHeif> decoded = decode_primary_image(photo_path(), threads);
    if (!decoded.ok()) {
      state.SkipWithError(decoded.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(decoded.value().image.get());
  }
}

// Each round packs into pages the process has not touched yet, as each file of a batch does: the
// previous round's buffer is freed and handed back to the system outside the timing, or else glibc would
// recycle its already-mapped pages and the figure would leave out the page faults a batch pays. The
// repack includes the rotation, mirroring and crop when the decode left them to it.
void bm_repack(benchmark::State& state) {
  Result<Prepared> prepared = prepare(Stage::Decoded);
  if (!prepared.ok()) {
    state.SkipWithError(prepared.error().c_str());
    return;
  }
  for (auto _ : state) {
    Result<PackedRgb> packed = pack_decoded_image(prepared.value().decoded);
    if (!packed.ok()) {
      state.SkipWithError(packed.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(packed.value().pixels.get());
    state.PauseTiming();
    packed.value().pixels.reset();
    malloc_trim(0);
    state.ResumeTiming();
  }
}

void bm_encode(benchmark::State& state) {
  Result<Prepared> prepared = prepare(Stage::Packed);
  if (!prepared.ok()) {
    state.SkipWithError(prepared.error().c_str());
    return;
  }
  const PackedRgb& rgb = prepared.value().packed;
  for (auto _ : state) {
    Result<JpegBytes> jpeg = encode_jpeg(rgb.pixels.get(), rgb.width, rgb.row_bytes, rgb.height, kQuality);
    if (!jpeg.ok()) {
      state.SkipWithError(jpeg.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(jpeg.value().data.get());
  }
}

void bm_write(benchmark::State& state) {
  Result<Prepared> prepared = prepare(Stage::Encoded);
  if (!prepared.ok()) {
    state.SkipWithError(prepared.error().c_str());
    return;
  }
  const JpegBytes& jpeg = prepared.value().jpeg;
  for (auto _ : state) {
    Status written = write_file_replacing(output_path(), jpeg.data.get(), jpeg.size);
    if (!written.ok()) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size);
}

void bm_convert_single_file(benchmark::State& state) {
  for (auto _ : state) {
    Status status = convert_single_file(photo_path(), output_path(), kQuality);
    if (!status.ok()) {
      state.SkipWithError(status.error().c_str());
      break;
    }
  }
}

// Real time: the decode runs on several threads, and the wall clock is what the user waits for.
BENCHMARK(bm_decode)->Arg(4)->Arg(default_decoding_threads())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_repack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_convert_single_file)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  limit_allocator_arenas();
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--photo=")) {
      photo_path() = fs::path(std::string(arg.substr(8)));
    } else {
      args.push_back(argv[i]);
    }
  }
  if (photo_path().empty()) {
    std::fprintf(stderr, "usage: %s --photo=<file.heic> [benchmark flags]\n", argv[0]);
    return 2;
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove(output_path(), ignored);
  return 0;
}
