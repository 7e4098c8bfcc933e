// A depth-first walk of a folder tree that keeps a bounded number of folder handles open.
#include "convert/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "convert/file_ops.hpp"
#include "convert/utf8_lossy.hpp"
#include "util/fatal.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

WalkEntryType type_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return WalkEntryType::File;
  if (S_ISDIR(mode)) return WalkEntryType::Folder;
  if (S_ISLNK(mode)) return WalkEntryType::Symlink;
  return WalkEntryType::Other;
}

// One listed name with its own type (links not followed), or the error of listing it.
struct Child {
  std::string name;
  WalkEntryType type = WalkEntryType::Other;
};

Error walk_error(const fs::path& relative, int error_number) {
  return make_error((relative.empty() ? std::string(".") : utf8_lossy(relative.native())) + ": " +
                    io_error_text(error_number));
}

}  // namespace

struct FolderWalk::Frame {
  fs::path folder;
  fs::path relative;  // below the root, for error texts
  std::size_t depth = 0;
  DirHandle handle;  // null once the rest has been read into `read_ahead`
  std::deque<Result<Child>> read_ahead;

  // The next child in listing order, or none when the folder is exhausted.
  std::optional<Result<Child>> next_child() {
    if (!handle) {
      if (read_ahead.empty()) return std::nullopt;
      Result<Child> child = std::move(read_ahead.front());
      read_ahead.pop_front();
      return child;
    }
    for (;;) {
      errno = 0;
      const dirent* listed = ::readdir(handle.get());
      if (listed == nullptr) {
        const int error_number = errno;
        handle.reset();
        if (error_number == 0) return std::nullopt;
        return Result<Child>(walk_error(relative, error_number));
      }
      const char* name = listed->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      return Result<Child>(child_of(*listed));
    }
  }

  Result<Child> child_of(const dirent& listed) const {
    switch (listed.d_type) {
      case DT_REG:
        return Child{listed.d_name, WalkEntryType::File};
      case DT_DIR:
        return Child{listed.d_name, WalkEntryType::Folder};
      case DT_LNK:
        return Child{listed.d_name, WalkEntryType::Symlink};
      case DT_UNKNOWN:
        break;
      default:
        return Child{listed.d_name, WalkEntryType::Other};
    }
    // Some file systems leave the type out of the listing; ask for the entry itself.
    struct stat info {};
    if (::fstatat(::dirfd(handle.get()), listed.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error_number = errno;
      return walk_error(relative / listed.d_name, error_number);
    }
    return Child{listed.d_name, type_from_mode(info.st_mode)};
  }

  void read_rest_and_close() {
    while (handle) {
      std::optional<Result<Child>> child = next_child();
      if (!child) break;
      read_ahead.push_back(std::move(*child));
    }
    handle.reset();
  }
};

FolderWalk::FolderWalk(fs::path root, std::size_t max_open) : root_(std::move(root)), max_open_(max_open) {
  if (max_open_ == 0) fatal("a folder walk needs at least one open folder handle");
}

FolderWalk::~FolderWalk() = default;

void FolderWalk::read_ahead_oldest_open() {
  for (const std::unique_ptr<Frame>& frame : frames_) {
    if (frame->handle) {
      frame->read_rest_and_close();
      --open_count_;
      return;
    }
  }
}

void FolderWalk::enter_folder(const fs::path& folder, const fs::path& relative, std::size_t depth) {
  if (open_count_ >= max_open_) read_ahead_oldest_open();
  DirHandle handle(::opendir(folder.c_str()));
  if (!handle) {
    pending_error_ = walk_error(relative, errno);
    return;
  }
  auto frame = std::make_unique<Frame>();
  frame->folder = folder;
  frame->relative = relative;
  frame->depth = depth;
  frame->handle = std::move(handle);
  frames_.push_back(std::move(frame));
  ++open_count_;
}

std::optional<WalkItem> FolderWalk::next() {
  if (!started_) {
    started_ = true;
    // The root is judged by itself like every entry below it, except that a root linked to a folder is
    // walked: the user chose that link.
    if (has_nul(root_)) return WalkItem(walk_error({}, EINVAL));
    struct stat info {};
    if (::lstat(root_.c_str(), &info) != 0) return WalkItem(walk_error({}, errno));
    WalkEntry entry{root_, type_from_mode(info.st_mode), 0};
    struct stat target {};
    if (entry.type == WalkEntryType::Symlink && ::stat(root_.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      entry.type = WalkEntryType::Folder;
    }
    if (entry.type == WalkEntryType::Folder) enter_folder(root_, {}, 0);
    return WalkItem(std::move(entry));
  }
  for (;;) {
    if (pending_error_) {
      Error error = std::move(*pending_error_);
      pending_error_.reset();
      return WalkItem(std::move(error));
    }
    if (frames_.empty()) return std::nullopt;
    Frame& frame = *frames_.back();
    const bool was_open = frame.handle != nullptr;
    std::optional<Result<Child>> child = frame.next_child();
    if (was_open && !frame.handle) --open_count_;
    if (!child) {
      frames_.pop_back();
      continue;
    }
    if (!child->ok()) return WalkItem(std::move(*child).take_error());
    WalkEntry entry{frame.folder / child->value().name, child->value().type, frame.depth + 1};
    if (entry.type == WalkEntryType::Folder) enter_folder(entry.path, frame.relative / child->value().name, entry.depth);
    return WalkItem(std::move(entry));
  }
}

}  // namespace tosukaya
