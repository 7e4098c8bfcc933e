// Conversion of one HEIC/HEIF file into one JPEG file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "convert/input_file.hpp"
#include "convert/jpeg_encoder.hpp"
#include "convert/single_file_steps.hpp"
#include "util/result.hpp"

namespace tosukaya {

// Decodes the primary image of the opened input and compresses it as a baseline JPEG at `quality`
// (clamped to 1..100), 4:4:4. Gives one English error text on failure.
Result<JpegBytes> encode_photo(const InputFile& input, std::uint8_t quality, DecodeLimit limit = {});

// Converts the file `input` names (a final link is not followed) and writes it to `output`, replacing
// what stands there as writing into it would. The caller has created the output's folder. Gives one
// English error text on failure; never leaves a partial file at `output`.
Status convert_single_file(const std::filesystem::path& input, const std::filesystem::path& output,
                           std::uint8_t quality, DecodeLimit limit = {});

}  // namespace tosukaya
