// Decodes each input both ways, our planar decode with its own transformations and libheif's, and fails
// when the two differ in outcome, error text, size or any byte of the packed rows.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/single_file_steps.hpp"
#include "decode_limit.hpp"
#include "fuzz_check.hpp"

namespace {

const std::filesystem::path& work_folder() {
  static const std::filesystem::path folder = [] {
    auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path();
    auto path = base / ("tosukaya-route-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

struct Outcome {
  std::string error;
  tosukaya::PackedRgb rows;
};

Outcome decode_by(const std::filesystem::path& input, tosukaya::TransformRoute route) {
  Outcome outcome;
  // One decoding thread. libheif pastes a grid's tiles in the order its threads finish them, so where
  // tiles overlap (a tile without an ispe is placed at the origin; a tile coded larger than its ispe
  // spills into the next) two of its own decodes of one file can differ from run to run.
  tosukaya::Result<tosukaya::DecodedHeif> decoded =
      tosukaya::decode_primary_image(input, 1, route, tosukaya::fuzz::kDecodeLimit);
  if (!decoded.ok()) {
    outcome.error = decoded.error();
    return outcome;
  }
  tosukaya::Result<tosukaya::PackedRgb> packed = tosukaya::pack_decoded_image(decoded.value(), 3);
  if (!packed.ok()) {
    outcome.error = packed.error();
    return outcome;
  }
  outcome.rows = std::move(packed.value());
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = work_folder() / "input.heic";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Outcome ours = decode_by(input, tosukaya::TransformRoute::OursWhenKnown);
  const Outcome theirs = decode_by(input, tosukaya::TransformRoute::Libheif);
  tosukaya::fuzz::check(ours.error == theirs.error, "the two routes end differently");
  if (ours.error.empty()) {
    tosukaya::fuzz::check(ours.rows.width == theirs.rows.width && ours.rows.height == theirs.rows.height,
                          "the two routes give different sizes");
    const std::uint64_t bytes = ours.rows.row_bytes * ours.rows.height;
    tosukaya::fuzz::check(ours.rows.row_bytes == theirs.rows.row_bytes &&
                              std::memcmp(ours.rows.pixels.get(), theirs.rows.pixels.get(), bytes) == 0,
                          "the two routes give different pixels");
  }
  return 0;
}
