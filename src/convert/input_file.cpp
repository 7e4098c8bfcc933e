// Opening an input photo without following links, judged by what was opened rather than by its path.
#include "convert/input_file.hpp"

#include <fcntl.h>
#include <libheif/heif.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "convert/file_ops.hpp"
#include "convert/heif_error_text.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

// O_NONBLOCK: a FIFO swapped in for a photo would otherwise block the batch in open() until a
// writer came. It does nothing to the reads of a plain file.
constexpr int kInputFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// libheif opens whatever the path names and, given a folder, reads it without end; the walk only
// lists plain files, but one can be swapped for something else before its turn comes.
Result<InputFile> checked(UniqueFd fd) {
  if (!fd.valid()) return input_open_error(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return input_open_error(errno);
  if (!S_ISREG(info.st_mode)) return input_open_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  return InputFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

Error input_open_error(int error_number) {
  const std::string message = "Input file does not exist: Unspecified: Error opening file: " +
                              std::string(std::strerror(error_number)) + " (" + std::to_string(error_number) +
                              ")";
  return make_error("Failed to load HEIF image: " + heif_error_text(heif_error_Input_does_not_exist,
                                                                    heif_suberror_Unspecified, message.c_str()));
}

Result<InputFile> open_input_file(const fs::path& path) {
  if (has_nul(path)) return input_open_error(EINVAL);
  return checked(UniqueFd(::open(path.c_str(), kInputFlags)));
}

Result<InputFile> open_input_below(int root, const fs::path& relative) {
  if (relative.empty() || !relative.has_filename()) return input_open_error(EINVAL);
  const UniqueFd folder = open_folder_below(root, relative.parent_path());
  if (!folder.valid()) return input_open_error(errno);
  return checked(UniqueFd(::openat(folder.get(), relative.filename().c_str(), kInputFlags)));
}

}  // namespace tosukaya
