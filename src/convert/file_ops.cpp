// The few file-system steps of the batch, with failures as texts the page can show.
#include "convert/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "convert/file_write.hpp"
#include "convert/path_parts.hpp"
#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

// stat follows links, so a link that leads to a folder counts as a folder.
bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// 0 on success, else the errno of mkdir; a folder that already stands there counts as success.
int make_folder(const fs::path& path) {
  // The mode 0777 is narrowed by the process umask, as for any mkdir.
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error_number = errno;
  // ENOENT means a parent is missing and is handed back for the caller to climb; any other error,
  // EEXIST among them, counts as success when a folder now stands there, and stays an error when a
  // file stands there instead.
  if (error_number != ENOENT && is_folder(path)) return 0;
  return error_number;
}

}  // namespace

std::string io_error_text(int error_number) {
  // Under a user locale the message may come in another encoding; the page needs UTF-8.
  return utf8_lossy(os_error_text(error_number));
}

// System calls take the path as a C string and would cut it at the first NUL, so such a path is
// refused instead.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// False for a missing path, one with a NUL, or one whose metadata stat cannot read.
bool metadata_readable(const fs::path& path) {
  struct stat info {};
  return !has_nul(path) && ::stat(path.c_str(), &info) == 0;
}

// Recursive: for "a/b/c" when only "a" exists, mkdir of c fails with ENOENT, "a/b" is created
// first, and then c is made again.
Status create_folder_tree(const fs::path& path) {
  if (path.empty()) return {};
  if (has_nul(path)) return make_error(io_error_text(EINVAL));
  int error_number = make_folder(path);
  if (error_number == 0) return {};
  if (error_number != ENOENT) return make_error(io_error_text(error_number));
  const std::optional<fs::path> parent = parent_of(path);
  // parent_of gives none, or the path itself at the top, which ends the climb.
  if (!parent || *parent == path) return make_error("failed to create whole tree");
  if (Status made = create_folder_tree(*parent); !made) return made;
  error_number = make_folder(path);
  if (error_number != 0) return make_error(io_error_text(error_number));
  return {};
}

Result<UniqueFd> open_folder(const fs::path& path) {
  if (has_nul(path)) return make_error(io_error_text(EINVAL));
  // An empty path opens the current folder; a link at the last part is followed, and the O_PATH
  // handle serves only as an anchor for the *at calls.
  UniqueFd folder(::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return make_error(io_error_text(errno));
  return folder;
}

// The root is duplicated so that the caller's descriptor stays open; every part is opened with
// O_NOFOLLOW, so a link or a missing folder anywhere below leaves an invalid handle with no error
// text.
UniqueFd open_folder_below(int root, const fs::path& relative) {
  UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (const fs::path& part : relative) {
    if (!folder.valid()) break;
    folder.reset(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

// Each part is made if missing, with EEXIST tolerated, then opened without following links, so the
// returned handle never lies beyond a link.
Result<UniqueFd> make_folders_below(int root, const fs::path& relative) {
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return make_error(io_error_text(errno));
  for (const fs::path& part : relative) {
    const char* name = part.c_str();
    const int made = ::mkdirat(current.get(), name, 0777) == 0 ? 0 : errno;
    if (made != 0 && made != EEXIST) return make_error(io_error_text(made));
    const int next = ::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error_number = errno;
      // A part that already exists but is a file or a link gives ENOTDIR or ELOOP from openat and
      // is reported as EEXIST.
      const bool in_the_way = made == EEXIST && (error_number == ENOTDIR || error_number == ELOOP);
      return make_error(io_error_text(in_the_way ? EEXIST : error_number));
    }
    current.reset(next);
  }
  return current;
}

// fstatat with no flags follows a final link, so a dangling link counts as absent.
bool entry_exists(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, 0) == 0;
}

}  // namespace tosukaya
