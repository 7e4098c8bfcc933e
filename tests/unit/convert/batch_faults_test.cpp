// The batch under faults: writes cut short, inputs that change under it, link loops, deep trees,
// scarce file handles. Whatever happens to one file, the others are converted and nothing is lost.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "convert/batch.hpp"
#include "convert/file_write.hpp"
#include "support/heif_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;
using test::HeifFixture;
using test::write_fixture;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_complete_jpeg(const fs::path& path) {
  const std::string bytes = read_bytes(path);
  return bytes.size() > 4 && bytes.rfind("\xFF\xD8\xFF", 0) == 0 && bytes.substr(bytes.size() - 2) == "\xFF\xD9";
}

// Every file below `folder` whose name marks it as a temporary file of an unfinished write.
std::vector<fs::path> leftovers(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().native();
    if (entry.is_regular_file() && name.find(".tmp") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// Calls `on_file` with each event before the batch handles that file.
struct HookSink : ProgressSink {
  std::function<void(const ConversionProgress&)> on_file;
  std::vector<ConversionProgress> events;
  void emit_progress(const ConversionProgress& progress) override {
    events.push_back(progress);
    if (on_file) on_file(progress);
  }
};

// Runs `body` in a forked child and gives its exit status (128 + signal when it died of one).
int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BatchFaults, AWriteCutShortIsListedKeepsTheOldOutputAndTheBatchGoesOn) {
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);

  // Learn the output sizes, so that a file-size limit can sit between a small and a large JPEG.
  write_fixture(HeifFixture::Rgb8, in / "small.heic");
  write_fixture(HeifFixture::Grid, in / "large.heic");
  HookSink probe;
  auto first = convert_heic_to_jpg({in.native(), out.native(), 100, OverwriteMode::Overwrite}, probe);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.value().converted, 2u);
  const auto small_size = fs::file_size(out / "small.jpg");
  const auto large_size = fs::file_size(out / "large.jpg");
  ASSERT_LT(small_size, large_size);

  const std::string old_content(static_cast<std::size_t>(small_size), 'x');
  std::ofstream(out / "large.jpg", std::ios::binary | std::ios::trunc) << old_content;
  fs::remove(out / "small.jpg");

  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing us
    const rlimit limit{small_size + 16, small_size + 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
    HookSink sink;
    auto result = convert_heic_to_jpg({in.native(), out.native(), 100, OverwriteMode::Overwrite}, sink);
    if (!result.ok()) return 91;
    const ConversionResult& r = result.value();
    if (r.total_files != 2 || r.converted != 1 || r.errors.size() != 1 || r.success) return 92;
    if (r.errors[0].rfind("large.heic: Failed to write output image: File too large (os error 27)", 0) != 0) return 93;
    return 0;
  });
  ASSERT_EQ(status, 0) << "90: no limit, 91: command error, 92: wrong counts, 93: wrong text";

  EXPECT_EQ(read_bytes(out / "large.jpg"), old_content) << "the old output must survive the failed write";
  EXPECT_TRUE(is_complete_jpeg(out / "small.jpg")) << "the batch goes on after the failure";
  EXPECT_TRUE(leftovers(out).empty());
}

TEST(BatchFaults, AnInputThatChangesBetweenTheWalkAndItsConversion) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool converts;
  } cases[] = {
      {"vanishes", [](const fs::path& p) { fs::remove(p); }, false},
      {"becomes a folder", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }, false},
      {"becomes a pipe", [](const fs::path& p) { fs::remove(p); ::mkfifo(p.c_str(), 0600); }, false},
      {"is cut short", [](const fs::path& p) { write_fixture(HeifFixture::Truncated, p); }, false},
      {"is replaced by another photo", [](const fs::path& p) { write_fixture(HeifFixture::Rotated, p); }, true},
      {"becomes a link to a photo outside the input",
       [](const fs::path& p) {
         write_fixture(HeifFixture::Rotated, p.parent_path().parent_path() / "outside.heic");
         fs::remove(p);
         fs::create_symlink(p.parent_path().parent_path() / "outside.heic", p);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in / "sub");
    write_fixture(HeifFixture::Rgb8, in / "changing.heic");
    write_fixture(HeifFixture::Rgb8, in / "sub" / "steady.heic");

    HookSink sink;
    sink.on_file = [&](const ConversionProgress& progress) {
      if (progress.current_file == "changing.heic") c.change(in / "changing.heic");
    };
    auto result = convert_heic_to_jpg({in.native(), (dir.path() / "out").native(), 90, OverwriteMode::Skip}, sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().total_files, 2u);
    EXPECT_TRUE(is_complete_jpeg(dir.path() / "out" / "sub" / "steady.jpg"));
    if (c.converts) {
      EXPECT_EQ(result.value().converted, 2u);
      EXPECT_TRUE(is_complete_jpeg(dir.path() / "out" / "changing.jpg"));
    } else {
      ASSERT_EQ(result.value().errors.size(), 1u);
      EXPECT_EQ(result.value().errors[0].rfind("changing.heic: Failed to load HEIF image: ", 0), 0u)
          << result.value().errors[0];
      EXPECT_FALSE(fs::exists(dir.path() / "out" / "changing.jpg"));
    }
    EXPECT_TRUE(leftovers(dir.path() / "out").empty());
  }
}

// Folders swapped for links after the walk: at the first file's turn, the input folder "sub" becomes a link
// to a folder outside holding photos of the same names, and so does the output folder "sub". Nothing is
// read from outside the input tree, and nothing written outside the output tree.
TEST(BatchFaults, FoldersSwappedForLinksAfterTheWalkLeadNowhere) {
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(in / "sub");
  fs::create_directories(out / "sub");
  fs::create_directories(elsewhere);
  for (const char* name : {"x.heic", "y.heic"}) {
    write_fixture(HeifFixture::Rgb8, in / "sub" / name);
    write_fixture(HeifFixture::Rgb8, elsewhere / name);
  }
  const auto swap_for_link = [&](const fs::path& folder) {
    fs::rename(folder, folder.parent_path() / "sub-moved");
    fs::create_directory_symlink(elsewhere, folder);
  };

  {
    SCOPED_TRACE("input folder");
    HookSink sink;
    sink.on_file = [&](const ConversionProgress& progress) {
      if (progress.completed == 0) swap_for_link(in / "sub");
    };
    auto result = convert_heic_to_jpg({in.native(), out.native(), 90, OverwriteMode::Skip}, sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().converted, 0u);
    ASSERT_EQ(result.value().errors.size(), 2u);
    for (const std::string& error : result.value().errors) {
      EXPECT_NE(error.find(".heic: Failed to load HEIF image: InputDoesNotExist(Unspecified) "), std::string::npos)
          << error;
    }
    EXPECT_TRUE(fs::is_empty(out / "sub"));
    fs::remove(in / "sub");
    fs::rename(in / "sub-moved", in / "sub");
  }
  {
    SCOPED_TRACE("output folder");
    HookSink sink;
    sink.on_file = [&](const ConversionProgress& progress) {
      if (progress.completed == 0) swap_for_link(out / "sub");
    };
    auto result = convert_heic_to_jpg({in.native(), out.native(), 90, OverwriteMode::Skip}, sink);
    // The first file's folder was already open and takes its output; the second one's is now a link,
    // which stands where its folder must be, as a file would.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "ディレクトリの作成に失敗しました: File exists (os error 17)");
    EXPECT_EQ(std::distance(fs::directory_iterator(out / "sub-moved"), fs::directory_iterator()), 1);
  }
  for (const auto& entry : fs::directory_iterator(elsewhere)) {
    EXPECT_EQ(entry.path().extension(), ".heic") << "written through a link: " << entry.path();
  }
}

// Removes a tree that may be deeper than the path-length limit, through descriptors.
void remove_tree_at(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* listing = ::fdopendir(fd);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    for (const std::string& child : names) {
      if (::unlinkat(fd, child.c_str(), 0) != 0) remove_tree_at(fd, child.c_str());
    }
    ::closedir(listing);
  }
  ::unlinkat(folder, name, AT_REMOVEDIR);
}

// Paths longer than the system's limit (4096 bytes): a photo whose own path is too long but whose folder
// can still be listed converts, since it is opened and written relative to its folder; a folder whose path
// is too long to be listed is one error entry, so its photos do not vanish without a trace.
TEST(BatchFaults, PathsBeyondTheLengthLimitConvert) {
  test::TempDir dir;
  const std::string level(250, 'd');
  const std::string photo = std::string(100, 'p') + ".heic";
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  fs::create_directories(in);
  const std::vector<std::uint8_t>& bytes = test::fixture_bytes(HeifFixture::Rgb8);

  // Up to level `short_enough` the folders' paths are below the limit, but the photo's own path there is
  // beyond it; the folders below reach past it, and the deepest photo lies twice as deep as the limit.
  const std::size_t short_enough = (PATH_MAX - 1 - in.native().size()) / (level.size() + 1);
  const std::size_t deepest = 2 * short_enough + 1;
  ASSERT_GE(short_enough, 2u);
  std::vector<fs::path> photos;  // below the input
  fs::path relative;
  int folder = ::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (std::size_t depth = 1; depth <= deepest; ++depth) {
    ASSERT_EQ(::mkdirat(folder, level.c_str(), 0755), 0);
    const int next = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = next;
    ASSERT_GE(folder, 0);
    relative /= level;
    if (depth == short_enough || depth == short_enough + 1 || depth == deepest) {
      const int file = ::openat(folder, photo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(file);
      photos.push_back(relative / photo);
    }
  }
  ::close(folder);
  ASSERT_GT(in.native().size() + 1 + photos.front().native().size(), std::size_t{PATH_MAX});

  HookSink sink;
  auto result = convert_heic_to_jpg({in.native(), out.native(), 90, OverwriteMode::Skip}, sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().total_files, 3u);
  EXPECT_EQ(result.value().converted, 3u);
  EXPECT_EQ(result.value().errors, std::vector<std::string>{});

  for (const fs::path& input : photos) {
    int output = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const fs::path& part : input.parent_path()) {
      const int next = ::openat(output, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(output);
      output = next;
      ASSERT_GE(output, 0);
    }
    struct stat info {};
    EXPECT_EQ(::fstatat(output, (std::string(100, 'p') + ".jpg").c_str(), &info, 0), 0);
    EXPECT_GT(info.st_size, 0);
    ::close(output);
  }

  for (const fs::path& root : {in, out}) remove_tree_at(AT_FDCWD, root.c_str());
}

TEST(BatchFaults, LinkLoopsBelowTheInputAreNotFollowed) {
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  fs::create_directories(in / "a" / "b");
  write_fixture(HeifFixture::Rgb8, in / "a" / "b" / "photo.heic");
  fs::create_directory_symlink("..", in / "a" / "b" / "up");
  fs::create_directory_symlink(in, in / "a" / "root");
  fs::create_symlink("loop2", in / "loop1");
  fs::create_symlink("loop1", in / "loop2.heic");

  HookSink sink;
  auto result = convert_heic_to_jpg({in.native(), (dir.path() / "out").native(), 90, OverwriteMode::Skip}, sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().total_files, 1u);
  EXPECT_EQ(result.value().converted, 1u);
  EXPECT_TRUE(is_complete_jpeg(dir.path() / "out" / "a" / "b" / "photo.jpg"));
}

// A tree 200 folders deep, walked with only a few file handles to spare beyond the walker's 10:
// if the walk kept one handle per level, the deep folders could not be opened and their files
// would be missing from the work list.
TEST(BatchFaults, ATreeTwoHundredFoldersDeepNeedsNoMoreThanTenFolderHandles) {
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  fs::path folder = in;
  std::vector<fs::path> expected;
  for (int depth = 0; depth < 200; ++depth) {
    folder /= "d";
    if (depth % 50 == 49) {
      fs::create_directories(folder);
      write_fixture(HeifFixture::Rgb8, folder / "deep.heic");
      expected.push_back(fs::relative(folder / "deep.jpg", in));
    }
  }
  const fs::path out = dir.path() / "out";

  const int status = in_child([&] {
    int open_now = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++open_now;
    // The walker's 10 folder handles, the input and the temporary output of one conversion,
    // and one for luck; everything else that is open now stays open.
    const rlim_t allowed = static_cast<rlim_t>(open_now) + 10 + 3;
    const rlimit limit{allowed, allowed};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 90;
    HookSink sink;
    auto result = convert_heic_to_jpg({in.native(), out.native(), 90, OverwriteMode::Skip}, sink);
    if (!result.ok()) return 91;
    if (result.value().total_files != 4 || result.value().converted != 4) return 92;
    return 0;
  });
  ASSERT_EQ(status, 0) << "90: no limit, 91: command error, 92: files missing from the work list";
  for (const fs::path& relative : expected) EXPECT_TRUE(is_complete_jpeg(out / relative)) << relative;
}

// When the program quits mid-batch it removes the temporary files of writes under way and lets no new
// one begin (the batch itself is not waited for). Shown in a child, since no write succeeds afterwards.
TEST(BatchFaults, AfterTheLastCleanUpNoWriteBeginsAndNothingIsLeftBehind) {
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  fs::create_directories(in);
  for (const char* name : {"a.heic", "b.heic", "c.heic"}) write_fixture(HeifFixture::Rgb8, in / name);

  const int status = in_child([&] {
    HookSink sink;
    sink.on_file = [](const ConversionProgress& progress) {
      if (progress.completed == 1) remove_unfinished_outputs();
    };
    auto result = convert_heic_to_jpg({in.native(), out.native(), 90, OverwriteMode::Skip}, sink);
    if (!result.ok()) return 91;
    if (result.value().converted != 1 || result.value().errors.size() != 2) return 92;
    for (const std::string& error : result.value().errors) {
      if (error.find(": Failed to write output image: Operation canceled (os error 125)") == std::string::npos) return 93;
    }
    return 0;
  });
  ASSERT_EQ(status, 0) << "91: command error, 92: wrong counts, 93: wrong text";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().native());
  EXPECT_EQ(names.size(), 1u) << "only the one whole output, no temporary file";
  for (const auto& name : names) EXPECT_TRUE(is_complete_jpeg(out / name)) << name;
}

}  // namespace
}  // namespace tosukaya
