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

// Opens the listing of the folder `name` in `folder` ("." for `folder` itself); null, with errno set,
// when that is no folder or cannot be listed. Opened from its parent's handle, a link standing there
// fails with ELOOP and anything else that is not a folder with ENOTDIR, so that the walk never leaves
// the tree, whatever has been swapped in since the folder was listed, and no path is too long to reach.
DirHandle open_listing(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DirHandle listing(::fdopendir(fd));
  if (!listing) {
    const int error_number = errno;
    ::close(fd);
    errno = error_number;
  }
  return listing;
}

}  // namespace

struct FolderWalk::Frame {
  Frame(fs::path folder_path, fs::path relative_path, std::size_t folder_depth, DirHandle open_listing)
      : folder(std::move(folder_path)),
        relative(std::move(relative_path)),
        depth(folder_depth),
        listing(std::move(open_listing)) {}

  fs::path folder;
  fs::path relative;  // below the root: for error texts, and to reach the folder again from the root
  std::size_t depth = 0;
  DirHandle listing;  // null once the rest has been read into `read_ahead`
  std::deque<Result<Child>> read_ahead;

  // The next child in listing order, or none when the folder is exhausted.
  std::optional<Result<Child>> next_child() {
    if (!listing) {
      if (read_ahead.empty()) return std::nullopt;
      Result<Child> child = std::move(read_ahead.front());
      read_ahead.pop_front();
      return child;
    }
    for (;;) {
      errno = 0;
      const dirent* listed = ::readdir(listing.get());
      if (listed == nullptr) {
        const int error_number = errno;
        listing.reset();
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
    if (::fstatat(::dirfd(listing.get()), listed.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error_number = errno;
      return walk_error(relative / listed.d_name, error_number);
    }
    return Child{listed.d_name, type_from_mode(info.st_mode)};
  }

  void read_rest_and_close() {
    while (listing) {
      std::optional<Result<Child>> child = next_child();
      if (!child) break;
      read_ahead.push_back(std::move(*child));
    }
    listing.reset();
  }
};

FolderWalk::FolderWalk(fs::path root, std::size_t max_open) : root_(std::move(root)), max_open_(max_open) {
  if (max_open_ < 2) fatal("a folder walk needs two folder handles: one on the root, one to list with");
}

FolderWalk::~FolderWalk() = default;

void FolderWalk::read_ahead_oldest_open() {
  for (const std::unique_ptr<Frame>& frame : frames_) {
    if (frame->listing) {
      frame->read_rest_and_close();
      --open_count_;
      return;
    }
  }
}

int FolderWalk::handle_on(const Frame& parent, UniqueFd& reopened) const {
  if (parent.listing) return ::dirfd(parent.listing.get());
  reopened = open_folder_below(root_fd_.get(), parent.relative);
  return reopened.get();
}

std::optional<WalkItem> FolderWalk::enter_child(Frame& parent, const std::string& name) {
  if (open_count_ >= max_open_) read_ahead_oldest_open();  // may be the parent's own listing
  UniqueFd reopened;
  const int at = handle_on(parent, reopened);
  WalkEntry entry{parent.folder / name, WalkEntryType::Folder, parent.depth + 1};
  fs::path relative = parent.relative / name;

  DirHandle listing = at < 0 ? nullptr : open_listing(at, name.c_str());
  if (!listing) {
    const int error_number = errno;
    // What stands there now is no folder (a link, say, swapped in since the listing): it is judged as
    // what it is, and not entered.
    struct stat info {};
    if ((error_number == ELOOP || error_number == ENOTDIR) &&
        ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
      entry.type = type_from_mode(info.st_mode);
    } else {
      pending_error_ = walk_error(relative, error_number);
    }
    return WalkItem(std::move(entry));
  }
  push_frame(std::make_unique<Frame>(entry.path, std::move(relative), entry.depth, std::move(listing)));
  return WalkItem(std::move(entry));
}

void FolderWalk::push_frame(std::unique_ptr<Frame> frame) {
  frames_.push_back(std::move(frame));
  ++open_count_;
}

std::optional<WalkItem> FolderWalk::start() {
  // The root is judged by itself like every entry below it, except that a root linked to a folder is
  // walked: the user chose that link. It is resolved once; everything below is reached from its handle.
  if (has_nul(root_)) return WalkItem(walk_error({}, EINVAL));
  struct stat info {};
  if (::lstat(root_.c_str(), &info) != 0) return WalkItem(walk_error({}, errno));
  WalkEntry entry{root_, type_from_mode(info.st_mode), 0};
  root_fd_.reset(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (entry.type == WalkEntryType::Symlink && root_fd_.valid()) entry.type = WalkEntryType::Folder;
  if (entry.type != WalkEntryType::Folder) {
    root_fd_.reset();
    return WalkItem(std::move(entry));
  }
  if (root_fd_.valid()) ++open_count_;

  DirHandle listing = root_fd_.valid() ? open_listing(root_fd_.get(), ".") : nullptr;
  if (!listing) {
    pending_error_ = walk_error({}, errno);
    return WalkItem(std::move(entry));
  }
  push_frame(std::make_unique<Frame>(root_, fs::path(), 0, std::move(listing)));
  return WalkItem(std::move(entry));
}

std::optional<WalkItem> FolderWalk::next() {
  if (!started_) {
    started_ = true;
    return start();
  }
  for (;;) {
    if (pending_error_) {
      Error error = std::move(*pending_error_);
      pending_error_.reset();
      return WalkItem(std::move(error));
    }
    if (frames_.empty()) {
      if (root_fd_.valid()) --open_count_;
      root_fd_.reset();
      return std::nullopt;
    }
    Frame& frame = *frames_.back();
    const bool was_open = frame.listing != nullptr;
    std::optional<Result<Child>> child = frame.next_child();
    if (was_open && !frame.listing) --open_count_;
    if (!child) {
      frames_.pop_back();
      continue;
    }
    if (!child->ok()) return WalkItem(std::move(*child).take_error());
    if (child->value().type == WalkEntryType::Folder) return enter_child(frame, child->value().name);
    return WalkItem(WalkEntry{frame.folder / child->value().name, child->value().type, frame.depth + 1});
  }
}

}  // namespace tosukaya
