// The few file-system steps of the batch, with failures as texts the page can show.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace tosukaya {

// The display text of an operating-system error: the system's message, then " (os error N)".
std::string io_error_text(int error_number);

// True when the path exists and can be queried, following symbolic links.
bool metadata_readable(const std::filesystem::path& path);

// Creates the folder and every missing folder above it; an existing folder (or an empty path)
// is success. The error is the I/O error text of the step that failed.
Status create_folder_tree(const std::filesystem::path& path);

}  // namespace tosukaya
