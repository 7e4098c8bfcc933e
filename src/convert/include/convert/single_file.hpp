// Conversion of one HEIC/HEIF file into one JPEG file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "util/result.hpp"

namespace tosukaya {

// Decodes the primary image of `input` and writes it to `output` as a baseline JPEG at `quality`
// (clamped to 1..100), 4:4:4. The caller has created the output's folder. Gives one English error
// text on failure; never leaves a partial file at `output`.
Status convert_single_file(const std::filesystem::path& input, const std::filesystem::path& output,
                           std::uint8_t quality);

}  // namespace tosukaya
