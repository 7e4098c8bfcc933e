// The four records that cross between the page and the backend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tosukaya {

// What to do when an output file already exists. Stored in one byte; the order is the JSON order.
enum class OverwriteMode : std::uint8_t { Skip = 0, NewName = 1, Overwrite = 2 };

// The argument `options` of convert_heic_to_jpg.
struct ConversionOptions {
  std::string input_folder;
  std::string output_folder;
  std::uint8_t quality = 0;  // as sent; clamped to 1..100 only when a file is encoded
  OverwriteMode overwrite_mode = OverwriteMode::Skip;
};

// The payload of the event "conversion-progress", sent before each file.
struct ConversionProgress {
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
  std::string current_file;  // empty when the name has no valid UTF-8 form
  std::vector<std::string> errors;
};

// The answer of convert_heic_to_jpg.
struct ConversionResult {
  bool success = true;
  std::uint64_t total_files = 0;
  std::uint64_t converted = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> errors;
};

}  // namespace tosukaya
