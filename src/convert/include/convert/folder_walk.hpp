// A depth-first walk of a folder tree that keeps a bounded number of folder handles open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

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
// followed. At most `max_open` folder handles are open at once: before a deeper folder is opened
// beyond that, the rest of the oldest open folder is read into memory and its handle closed, so
// the depth is unlimited.
class FolderWalk {
 public:
  static constexpr std::size_t default_max_open = 10;

  explicit FolderWalk(std::filesystem::path root, std::size_t max_open = default_max_open);
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The next item, or none once the walk is exhausted.
  std::optional<WalkItem> next();

 private:
  struct Frame;

  void enter_folder(const std::filesystem::path& folder, const std::filesystem::path& relative, std::size_t depth);
  void read_ahead_oldest_open();

  std::filesystem::path root_;
  std::size_t max_open_;
  bool started_ = false;
  std::size_t open_count_ = 0;
  std::vector<std::unique_ptr<Frame>> frames_;  // the folders being listed, outermost first
  std::optional<Error> pending_error_;          // a folder that could not be opened, yielded after it
};

}  // namespace tosukaya
