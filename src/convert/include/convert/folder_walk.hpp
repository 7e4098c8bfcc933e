// A depth-first walk of a folder tree that keeps a bounded number of folder handles open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/unique_fd.hpp"
#include "util/result.hpp"

namespace tosukaya {

// The type of an entry as the entry itself says: a symbolic link is a Symlink whatever it points to.
// Only a root linked to a folder counts as that Folder, so that it is entered; a root linked to
// anything else is a Symlink like any other.
enum class WalkEntryType : std::uint8_t { File, Folder, Symlink, Other };

struct WalkEntry {
  std::filesystem::path path;  // the root joined with the names below it
  WalkEntryType type = WalkEntryType::Other;
  std::size_t depth = 0;  // 0 for the root
};

// One step of the walk: an entry, or the text of an error (a folder that cannot be listed, an entry
// whose type cannot be read): its path relative to the root ("." for the root itself), ": " and the
// system's error text. The walk goes on after an error.
using WalkItem = Result<WalkEntry>;

// Yields the root first, then every entry below it; a folder comes right before its contents, the
// entries of one folder in the order the system lists them. Symbolic links below the root are not
// followed: each folder is opened from its parent's handle and judged by what was opened, so a link
// swapped in for a folder during the walk is yielded as the link it is, and no depth is out of reach.
// At most `max_open` folder handles are open at once, one of them on the root for the whole walk, the
// others listings: before a deeper folder is opened beyond that, the rest of the oldest open listing is
// read into memory and closed, and that folder is reached again from the root, name by name, should it
// have further folders to enter. All are closed once the walk is exhausted.
class FolderWalk {
 public:
  static constexpr std::size_t default_max_open = 10;  // at least 2

  explicit FolderWalk(std::filesystem::path root, std::size_t max_open = default_max_open);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The next item, or none once the walk is exhausted.
  std::optional<WalkItem> next();

 private:
  struct Frame;

  std::optional<WalkItem> start();
  // The entry of the folder `name` listed in `parent`, entered when it still is a folder.
  std::optional<WalkItem> enter_child(Frame& parent, const std::string& name);
  // A handle on `parent` to open its children from: its listing's, or one reached again from the root
  // into `reopened`. -1, with errno set, when it cannot be had.
  int handle_on(const Frame& parent, UniqueFd& reopened) const;
  void push_frame(std::unique_ptr<Frame> frame);
  void read_ahead_oldest_open();

  std::filesystem::path root_;
  std::size_t max_open_;
  bool started_ = false;
  UniqueFd root_fd_;  // the root as resolved when the walk began
  std::size_t open_count_ = 0;
  std::vector<std::unique_ptr<Frame>> frames_;  // the folders being listed, outermost first
  std::optional<Error> pending_error_;          // a folder that could not be opened, yielded after it
};

}  // namespace tosukaya
