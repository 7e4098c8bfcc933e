// The folder walk: order, symbolic links, unreadable folders and the bound on open folder handles.
#include "convert/folder_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "unit/convert/run_as_nobody.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

struct Seen {
  std::string path;
  WalkEntryType type;
  std::size_t depth;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.path << " type " << static_cast<int>(seen.type) << " depth " << seen.depth;
}

// Every entry of the walk; error items are counted apart.
std::vector<Seen> walk_all(const fs::path& root, std::size_t max_open, std::size_t* errors = nullptr) {
  std::vector<Seen> seen;
  FolderWalk walk(root, max_open);
  while (std::optional<WalkItem> item = walk.next()) {
    if (!item->ok()) {
      if (errors != nullptr) ++*errors;
      continue;
    }
    seen.push_back({item->value().path.native(), item->value().type, item->value().depth});
  }
  return seen;
}

// The order the walk must give: each folder's listing as the system gives it, every real folder
// followed at once by its own contents.
void expected_below(const fs::path& folder, std::size_t depth, std::vector<Seen>& out) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const fs::file_type type = entry.symlink_status().type();
    const WalkEntryType walk_type = type == fs::file_type::regular     ? WalkEntryType::File
                                    : type == fs::file_type::directory ? WalkEntryType::Folder
                                    : type == fs::file_type::symlink   ? WalkEntryType::Symlink
                                                                       : WalkEntryType::Other;
    out.push_back({entry.path().native(), walk_type, depth});
    if (walk_type == WalkEntryType::Folder) expected_below(entry.path(), depth + 1, out);
  }
}

// A tree with files, nested folders, an empty folder, a fifo and links to a file and to a folder.
fs::path make_mixed_tree(const fs::path& base) {
  const fs::path root = base / "root";
  fs::create_directories(root / "a" / "b" / "c");
  fs::create_directories(root / "empty");
  fs::create_directories(root / "z");
  for (const char* name : {"1.heic", "2.txt", "a/3.HEIF", "a/b/4", "a/b/c/5.heic", "z/6", "z/7", "z/8"}) {
    touch(root / name);
  }
  ::mkfifo((root / "a" / "pipe").c_str(), 0600);
  fs::create_directory_symlink(root / "a", root / "link-to-folder");
  fs::create_symlink(root / "1.heic", root / "z" / "link-to-file.heic");
  return root;
}

TEST(FolderWalk, RootFirstThenDepthFirstInListingOrderWhateverTheHandleLimit) {
  test::TempDir temp;
  const fs::path root = make_mixed_tree(temp.path());
  std::vector<Seen> expected = {{root.native(), WalkEntryType::Folder, 0}};
  expected_below(root, 1, expected);
  ASSERT_EQ(expected.size(), 17u);  // the tree above: 16 entries below the root
  EXPECT_EQ(walk_all(root, FolderWalk::default_max_open), expected);
  // With one listing beside the root's handle every deeper folder forces its parents' listings into
  // memory, and each further folder of theirs is reached again from the root.
  EXPECT_EQ(walk_all(root, 2), expected);
}

TEST(FolderWalk, LinksBelowTheRootAreNotFollowedButALinkedRootIs) {
  test::TempDir temp;
  const fs::path root = make_mixed_tree(temp.path());
  const fs::path linked_root = temp.path() / "root-link";
  fs::create_directory_symlink(root, linked_root);

  const std::vector<Seen> seen = walk_all(linked_root, FolderWalk::default_max_open);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (Seen{linked_root.native(), WalkEntryType::Folder, 0}));
  const auto find = [&](const fs::path& path) {
    return std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.path == path.native(); });
  };
  ASSERT_NE(find(linked_root / "a" / "b" / "c" / "5.heic"), seen.end());
  ASSERT_NE(find(linked_root / "link-to-folder"), seen.end());
  EXPECT_EQ(find(linked_root / "link-to-folder")->type, WalkEntryType::Symlink);
  EXPECT_EQ(find(linked_root / "z" / "link-to-file.heic")->type, WalkEntryType::Symlink);
  EXPECT_EQ(find(linked_root / "a" / "pipe")->type, WalkEntryType::Other);
  EXPECT_EQ(find(linked_root / "link-to-folder" / "3.HEIF"), seen.end());

  // A root linked to a file is judged by itself, as any entry is.
  const fs::path linked_file = temp.path() / "file-link.heic";
  fs::create_symlink(root / "1.heic", linked_file);
  EXPECT_EQ(walk_all(linked_file, FolderWalk::default_max_open),
            std::vector<Seen>{(Seen{linked_file.native(), WalkEntryType::Symlink, 0})});
}

// Folders swapped for links to a folder outside after the walk has listed them, while it is inside the
// first of them: the walk yields each as the link it now is and never lists the outside folder, whether
// it still holds the root's listing or has read it ahead and must reach the root again.
TEST(FolderWalk, AFolderSwappedForALinkDuringTheWalkIsNotEntered) {
  for (const std::size_t max_open : {FolderWalk::default_max_open, std::size_t{2}}) {
    SCOPED_TRACE(testing::Message() << "max_open " << max_open);
    test::TempDir temp;
    const fs::path root = temp.path() / "root";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside / "deeper");
    touch(outside / "outside.heic");
    touch(outside / "deeper" / "outside.heic");
    for (int i = 0; i < 30; ++i) {
      const fs::path folder = root / ("v" + std::to_string(i));
      fs::create_directories(folder / "sub");
      touch(folder / "photo.heic");
      touch(folder / "sub" / "photo.heic");
    }

    std::string entered;  // the first folder, the only one still a folder when the walk opens it
    std::vector<Seen> seen;
    std::size_t errors = 0;
    FolderWalk walk(root, max_open);
    while (std::optional<WalkItem> item = walk.next()) {
      if (!item->ok()) {
        ++errors;
        continue;
      }
      const WalkEntry& entry = item->value();
      seen.push_back({entry.path.native(), entry.type, entry.depth});
      if (entered.empty() && entry.depth == 1) {
        ASSERT_EQ(entry.type, WalkEntryType::Folder);
        entered = entry.path.filename().native();
        for (int i = 0; i < 30; ++i) {
          const std::string name = "v" + std::to_string(i);
          if (name == entered) continue;
          fs::rename(root / name, temp.path() / ("moved-" + name));
          fs::create_directory_symlink(outside, root / name);
        }
      }
    }

    EXPECT_EQ(errors, 0u);
    std::vector<Seen> expected = {{root.native(), WalkEntryType::Folder, 0}};
    for (int i = 0; i < 30; ++i) {
      const std::string name = "v" + std::to_string(i);
      if (name != entered) {
        expected.push_back({(root / name).native(), WalkEntryType::Symlink, 1});
        continue;
      }
      expected.push_back({(root / name).native(), WalkEntryType::Folder, 1});
      expected.push_back({(root / name / "photo.heic").native(), WalkEntryType::File, 2});
      expected.push_back({(root / name / "sub").native(), WalkEntryType::Folder, 2});
      expected.push_back({(root / name / "sub" / "photo.heic").native(), WalkEntryType::File, 3});
    }
    const auto by_path = [](const Seen& a, const Seen& b) { return a.path < b.path; };
    std::sort(seen.begin(), seen.end(), by_path);
    std::sort(expected.begin(), expected.end(), by_path);
    EXPECT_EQ(seen, expected);
  }
}

TEST(FolderWalk, MissingRootIsOneErrorItem) {
  test::TempDir temp;
  std::size_t errors = 0;
  EXPECT_TRUE(walk_all(temp.path() / "absent", FolderWalk::default_max_open, &errors).empty());
  EXPECT_EQ(errors, 1u);
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(FolderWalk, ThirtyDeepTreeNeverHoldsMoreThanTenFolderHandles) {
  test::TempDir temp;
  const fs::path root = temp.path() / "deep";
  fs::path folder = root;
  std::vector<std::string> files;
  for (int level = 0; level <= 30; ++level) {
    fs::create_directories(folder);
    // Files beside the subfolder keep a folder's listing unfinished when the walk goes down.
    for (const char* name : {"p.heic", "q.heic", "r.heic", "s.heic", "t.heic"}) {
      touch(folder / name);
      files.push_back((folder / name).native());
    }
    folder /= "d";
  }

  const std::size_t baseline = open_descriptors();
  std::size_t most_open = 0;
  std::size_t deepest = 0;
  std::vector<std::string> seen_files;
  FolderWalk walk(root);
  while (std::optional<WalkItem> item = walk.next()) {
    most_open = std::max(most_open, open_descriptors() - baseline);
    ASSERT_TRUE(item->ok()) << item->error();
    deepest = std::max(deepest, item->value().depth);
    if (item->value().type == WalkEntryType::File) seen_files.push_back(item->value().path.native());
  }
  EXPECT_LE(most_open, FolderWalk::default_max_open);
  EXPECT_GE(most_open, 2u);  // the count does see the walk's handles
  EXPECT_EQ(deepest, 31u);   // the files of the 30th folder below the root
  std::sort(files.begin(), files.end());
  std::sort(seen_files.begin(), seen_files.end());
  EXPECT_EQ(seen_files, files);
  EXPECT_EQ(open_descriptors(), baseline);
}

TEST(FolderWalk, FolderThatCannotBeListedIsAnErrorItemAndTheWalkGoesOn) {
  test::TempDir temp;
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path root = temp.path() / "root";
  fs::create_directories(root / "locked");
  fs::create_directories(root / "open");
  touch(root / "locked" / "hidden.heic");
  touch(root / "open" / "seen.heic");
  fs::permissions(root / "locked", fs::perms::none);

  const test::RunAsNobody run = test::run_as_nobody([&] {
    std::size_t errors = 0;
    const std::vector<Seen> seen = walk_all(root, FolderWalk::default_max_open, &errors);
    const auto has = [&](const fs::path& path) {
      return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.path == path.native(); });
    };
    if (errors != 1) return 1;
    if (!has(root / "locked")) return 2;  // the folder itself is still an entry
    if (has(root / "locked" / "hidden.heic")) return 3;
    if (!has(root / "open" / "seen.heic")) return 4;
    return 0;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace tosukaya
