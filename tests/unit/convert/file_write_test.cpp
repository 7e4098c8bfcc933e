// Placing a finished output under its name: claiming never replaces, replacing keeps what a write in place keeps.
#include "convert/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "convert/unique_fd.hpp"
#include "support/temp_dir.hpp"
#include "unit/convert/run_as_nobody.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

UniqueFd open_dir(const fs::path& path) { return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); }

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

Result<PendingOutput> pending_with(int folder, const std::string& name, const std::string& text) {
  return PendingOutput::write(folder, name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Each method, the fallbacks included, places a free name and refuses a taken one with EEXIST, whatever
// stands there: a file, a dangling link, a folder.
TEST(ClaimName, EveryMethodRefusesATakenNameAndLeavesBothFiles) {
  for (const ClaimMethod method : {ClaimMethod::RenameNoReplace, ClaimMethod::HardLink, ClaimMethod::ReservedName}) {
    SCOPED_TRACE(static_cast<int>(method));
    test::TempDir temp;
    const UniqueFd folder = open_dir(temp.path());
    write_text(temp.path() / "new", "new");
    write_text(temp.path() / "taken", "old");
    fs::create_symlink(temp.path() / "absent", temp.path() / "dangling");
    fs::create_directory(temp.path() / "folder");

    for (const char* taken : {"taken", "dangling", "folder"}) {
      EXPECT_EQ(claim_name(folder.get(), "new", taken, method), EEXIST) << taken;
    }
    EXPECT_EQ(read_text(temp.path() / "taken"), "old");
    EXPECT_TRUE(fs::is_symlink(temp.path() / "dangling"));
    EXPECT_TRUE(fs::is_empty(temp.path() / "folder"));

    ASSERT_EQ(claim_name(folder.get(), "new", "free", method), 0);
    EXPECT_EQ(read_text(temp.path() / "free"), "new");
    EXPECT_FALSE(fs::exists(temp.path() / "new"));
  }
}

TEST(PendingOutput, AClaimLosingItsNameKeepsTheFilePendingAndGoingRemovesIt) {
  test::TempDir temp;
  const UniqueFd folder = open_dir(temp.path());
  {
    Result<PendingOutput> pending = pending_with(folder.get(), "a.jpg", "mine");
    ASSERT_TRUE(pending.ok()) << pending.error();
    write_text(temp.path() / "a.jpg", "theirs");  // appears after any check the caller made
    Result<bool> claimed = pending.value().claim("a.jpg");
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_FALSE(claimed.value());
    EXPECT_EQ(read_text(temp.path() / "a.jpg"), "theirs");
    claimed = pending.value().claim("a_1.jpg");
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_TRUE(claimed.value());
  }
  EXPECT_EQ(read_text(temp.path() / "a_1.jpg"), "mine");
  EXPECT_EQ(entries_in(temp.path()), 2u);
  {
    Result<PendingOutput> unplaced = pending_with(folder.get(), "b.jpg", "never placed");
    ASSERT_TRUE(unplaced.ok());
    EXPECT_EQ(entries_in(temp.path()), 3u);
  }
  EXPECT_EQ(entries_in(temp.path()), 2u) << "the temporary file of an output never placed is removed";
}

// The replacement takes the replaced file's permission bits; a link standing on the name is itself
// replaced, and nothing is written through it.
TEST(PendingOutput, ReplaceKeepsTheModeAndReplacesALinkItself) {
  test::TempDir temp;
  const UniqueFd folder = open_dir(temp.path());
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    SCOPED_TRACE(mode);
    write_text(temp.path() / "a.jpg", "old");
    ASSERT_EQ(::chmod((temp.path() / "a.jpg").c_str(), mode), 0);
    Result<PendingOutput> pending = pending_with(folder.get(), "a.jpg", "new");
    ASSERT_TRUE(pending.ok());
    const Status replaced = pending.value().replace("a.jpg");
    if (::geteuid() != 0 && (mode & 0200) == 0) {
      EXPECT_EQ(replaced.error(), "Permission denied (os error 13)");
      continue;
    }
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(read_text(temp.path() / "a.jpg"), "new");
    EXPECT_EQ(mode_of(temp.path() / "a.jpg"), mode);
    fs::remove(temp.path() / "a.jpg");
  }

  write_text(temp.path() / "target.jpg", "the link's target");
  fs::create_symlink(temp.path() / "target.jpg", temp.path() / "link.jpg");
  Result<PendingOutput> pending = pending_with(folder.get(), "link.jpg", "new");
  ASSERT_TRUE(pending.ok());
  ASSERT_TRUE(pending.value().replace("link.jpg").ok());
  EXPECT_FALSE(fs::is_symlink(temp.path() / "link.jpg"));
  EXPECT_EQ(read_text(temp.path() / "link.jpg"), "new");
  EXPECT_EQ(read_text(temp.path() / "target.jpg"), "the link's target");
}

// As another user, the replace is refused wherever writing into the existing file would have been: a
// read-only file of one's own, another user's file in a folder one may write. A folder that takes no new
// entry refuses too, even when the file itself is writable: the whole-file write needs a new entry, and
// writing in place could leave the photo cut short.
TEST(PendingOutput, ReplaceIsRefusedWhereTheExistingFileCouldNotBeWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to own files for the cases";
  test::TempDir temp;
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path shared = temp.path() / "shared";
  const fs::path own = temp.path() / "own";
  fs::create_directories(shared);
  fs::create_directories(own);
  fs::permissions(shared, fs::perms::all);
  write_text(shared / "roots.jpg", "root's");
  write_text(shared / "read-only.jpg", "read-only");
  write_text(own / "writable.jpg", "writable");
  write_text(shared / "mine.jpg", "mine");
  for (const fs::path& path : {shared / "read-only.jpg", own / "writable.jpg", shared / "mine.jpg"}) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((shared / "read-only.jpg").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((shared / "mine.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0555), 0);

  const test::RunAsNobody run = test::run_as_nobody([&] {
    const auto replace = [](const fs::path& path) {
      const UniqueFd folder = open_dir(path.parent_path());
      Result<PendingOutput> pending = pending_with(folder.get(), path.filename(), "new");
      if (!pending) return pending.error();
      const Status replaced = pending.value().replace(path.filename());
      return replaced.ok() ? std::string("replaced") : replaced.error();
    };
    const std::string refused = "Permission denied (os error 13)";
    if (replace(shared / "roots.jpg") != refused) return 1;
    if (replace(shared / "read-only.jpg") != refused) return 2;
    if (replace(own / "writable.jpg") != refused) return 3;
    if (replace(shared / "mine.jpg") != "replaced") return 4;
    return 0;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, 0) << "1: another user's file, 2: read-only file, 3: closed folder, 4: own file";
  EXPECT_EQ(read_text(shared / "roots.jpg"), "root's");
  EXPECT_EQ(read_text(shared / "read-only.jpg"), "read-only");
  EXPECT_EQ(read_text(own / "writable.jpg"), "writable");
  EXPECT_EQ(read_text(shared / "mine.jpg"), "new");
  EXPECT_EQ(mode_of(shared / "mine.jpg"), 0600u);
  EXPECT_EQ(entries_in(shared), 3u) << "no temporary file is left";
}

}  // namespace
}  // namespace tosukaya
