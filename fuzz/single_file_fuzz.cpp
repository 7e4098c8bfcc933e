// Fuzzes the conversion of one file: every input ends in success or one of the conversion's error texts.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/single_file.hpp"
#include "decode_limit.hpp"
#include "fuzz_check.hpp"

namespace {

// Built once per process: the folder is named after the process id so that parallel fuzz workers
// never share files, and it sits under /dev/shm when that exists, else under the system temporary
// folder.
const std::filesystem::path& work_folder() {
  static const std::filesystem::path folder = [] {
    auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path();
    auto path = base / ("tosukaya-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = work_folder() / "input.heic";
  const auto output = work_folder() / "output.jpg";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto status =
      tosukaya::convert_single_file(input, output, size > 0 ? data[0] : 90, tosukaya::fuzz::kDecodeLimit);
  if (!status.ok()) {
    tosukaya::fuzz::check(
        tosukaya::fuzz::starts_with_any(
            status.error(),
            {"Failed to load HEIF image: ", "Failed to get primary image: ", "Failed to decode HEIF image: ",
             "Decoded image is not interleaved.", "Unsupported pixel layout.", "Unsupported pixel depth.",
             "Row size exceeds stride.", "Decoded image has no pixels.",
             "Failed to initialize JPEG encoder: ", "JPEG encoding failed: ",
             "Failed to write output image: "}),
        "unknown conversion error text");
    // A failure at any step must not leave a partial or stale JPEG behind.
    tosukaya::fuzz::check(!std::filesystem::exists(output), "a failed conversion left an output file");
  } else {
    tosukaya::fuzz::check(std::filesystem::file_size(output) > 0, "an empty JPEG counted as converted");
  }
  // Removing the output leaves the input as the only entry the loop below may find.
  std::filesystem::remove(output);
  // Nothing but the input and the output may ever appear in the folder (no temporary leftovers).
  for (const auto& entry : std::filesystem::directory_iterator(work_folder())) {
    tosukaya::fuzz::check(entry.path() == input, "a temporary file was left behind");
  }
  return 0;
}
