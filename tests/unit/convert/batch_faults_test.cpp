// The batch under faults: writes cut short, inputs that change under it, link loops, deep trees,
// scarce file handles. Whatever happens to one file, the others are converted and nothing is lost.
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
