// Writing a whole file so that the path holds either its old content or the complete new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace tosukaya {

// "<system message> (os error <n>)" for an errno value.
std::string os_error_text(int error_number);

// Writes the bytes to a hidden temporary file beside `path` and renames it over `path`. On failure the
// temporary file is removed, `path` is left as it was, and the error is os_error_text() of the cause.
Status write_file_replacing(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// For the process's last moments, when running batches are not waited for: removes the temporary files
// of writes still under way and makes every later write fail, so that ending the process mid-batch
// leaves no half-written file behind. Any thread; safe to call more than once.
void remove_unfinished_outputs();

}  // namespace tosukaya
