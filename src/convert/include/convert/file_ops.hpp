// The few file-system steps of the batch, with failures as texts the page can show.
#pragma once

#include <filesystem>
#include <string>

#include "convert/unique_fd.hpp"
#include "util/result.hpp"

namespace tosukaya {

// The display text of an operating-system error: the system's message, then " (os error N)".
std::string io_error_text(int error_number);

// True when the path holds a NUL byte. The system's path calls cannot take such a path: handed to
// them as a C string it would name a shorter path, so every call here refuses it as invalid.
bool has_nul(const std::filesystem::path& path);

// True when the path exists and can be queried, following symbolic links.
bool metadata_readable(const std::filesystem::path& path);

// Creates the folder and every missing folder above it; an existing folder (or an empty path)
// is success. The error is the I/O error text of the step that failed.
Status create_folder_tree(const std::filesystem::path& path);

// A handle on a folder the user named, links followed (the user chose them), for opening and
// making what lies below it.
Result<UniqueFd> open_folder(const std::filesystem::path& path);

// The folder `relative` below `root`, reached a name at a time without following a link (an O_PATH
// handle); an empty `relative` gives a new handle on `root` itself. Invalid, with errno set, when any
// step is missing, is no folder or is a link.
UniqueFd open_folder_below(int root, const std::filesystem::path& relative);

// The folder `relative` below `root`, made where missing, each step without following a link:
// whatever stands in the way of a folder, a link included, fails with "File exists", as making
// that folder would. An empty `relative` gives a handle on `root` itself.
Result<UniqueFd> make_folders_below(int root, const std::filesystem::path& relative);

// True when something named `name` stands in `folder`, following a final link.
bool entry_exists(int folder, const std::string& name);

}  // namespace tosukaya
