// The few file-system steps of the batch, with failures as texts the page can show.
#include "convert/file_ops.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "convert/file_write.hpp"
#include "convert/path_parts.hpp"
#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// 0 on success, else the errno of mkdir; a folder that already stands there counts as success.
int make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error_number = errno;
  if (error_number != ENOENT && is_folder(path)) return 0;
  return error_number;
}

}  // namespace

std::string io_error_text(int error_number) {
  // Under a user locale the message may come in another encoding; the page needs UTF-8.
  return utf8_lossy(os_error_text(error_number));
}

bool metadata_readable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status create_folder_tree(const fs::path& path) {
  if (path.empty()) return {};
  int error_number = make_folder(path);
  if (error_number == 0) return {};
  if (error_number != ENOENT) return make_error(io_error_text(error_number));
  const std::optional<fs::path> parent = parent_of(path);
  if (!parent || *parent == path) return make_error("failed to create whole tree");
  if (Status made = create_folder_tree(*parent); !made) return made;
  error_number = make_folder(path);
  if (error_number != 0) return make_error(io_error_text(error_number));
  return {};
}

}  // namespace tosukaya
