// Opening an input photo without following links, judged by what was opened rather than by its path.
#pragma once

#include <cstdint>
#include <filesystem>

#include "convert/unique_fd.hpp"
#include "util/result.hpp"

namespace tosukaya {

// A plain file opened for reading, with its size when it was opened.
struct InputFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens the file the path names; a final symbolic link is not followed.
Result<InputFile> open_input_file(const std::filesystem::path& path);

// Opens the file `relative` below the folder `root`; no link on the way is followed, so nothing
// outside the tree below `root` is reached even when a link is swapped in after the walk.
Result<InputFile> open_input_below(int root, const std::filesystem::path& relative);

// The error of an input that cannot be opened or is not a plain file, in the form libheif gives
// for a file it cannot open: "Failed to load HEIF image: InputDoesNotExist(Unspecified) ...".
Error input_open_error(int error_number);

}  // namespace tosukaya
