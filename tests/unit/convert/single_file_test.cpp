// Converting one HEIF file: the JPEG's pixels, size, sampling and markers, quality, errors, and how the
// output file is replaced.
#include "convert/single_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/heif_fixtures.hpp"
#include "support/jpeg_inspect.hpp"
#include "support/temp_dir.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;
using test::HeifFixture;
using ::testing::MatchesRegex;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void expect_close(test::Rgb actual, test::Rgb expected, const std::string& where) {
  constexpr int kTolerance = 16;  // HEVC and JPEG are both lossy; block colours lie far further apart
  EXPECT_NEAR(actual.r, expected.r, kTolerance) << where;
  EXPECT_NEAR(actual.g, expected.g, kTolerance) << where;
  EXPECT_NEAR(actual.b, expected.b, kTolerance) << where;
}

struct PixelCase {
  const char* name;
  HeifFixture fixture;
  int width;  // as displayed
  int height;
  // Where the displayed pixel (8, 8), in the middle of the top-left block, lay in the encoded pattern.
  int source_x;
  int source_y;
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class SingleFilePixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SingleFilePixels, WritesTheDisplayedImageAsPlainBaselineJpeg) {
  const PixelCase& c = GetParam();
  test::TempDir dir;
  const fs::path input = dir.path() / "in.heic";
  const fs::path output = dir.path() / "out.jpg";
  test::write_fixture(c.fixture, input);

  const Status status = convert_single_file(input, output, 90);
  ASSERT_TRUE(status.ok()) << status.error();

  const auto jpeg = test::inspect_jpeg(output);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->width, c.width);
  EXPECT_EQ(jpeg->height, c.height);
  EXPECT_EQ(jpeg->subsampling, TJSAMP_444);
  // JFIF alone: no EXIF or XMP (APP1), no ICC profile (APP2), so no orientation tag either.
  EXPECT_EQ(jpeg->app_markers, std::vector<std::uint8_t>{0xE0});

  // A repack that kept the row padding, or a wrong orientation, shears or moves the blocks far beyond this.
  const test::RgbImage reference = test::decode_with_libheif(input);
  EXPECT_LT(test::mean_abs_difference(jpeg->rgb, reference), 3.0);
  expect_close(jpeg->rgb.at(8, 8), test::pattern_colour(c.source_x, c.source_y), "top-left block");
  expect_close(jpeg->rgb.at(c.width - 1, c.height - 1),
               reference.at(c.width - 1, c.height - 1), "last pixel of the last row");

  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.heic", "out.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SingleFilePixels,
    ::testing::Values(PixelCase{"Rgb8", HeifFixture::Rgb8, 64, 48, 8, 8},
                      // 33 * 3 = 99 bytes per row in a plane whose stride is larger
                      PixelCase{"OddWidth", HeifFixture::OddWidth, 33, 17, 8, 8},
                      PixelCase{"TenBit", HeifFixture::TenBit, 64, 48, 8, 8},
                      // The top-left block is fully transparent: its colour must come through, not black.
                      PixelCase{"Alpha", HeifFixture::Alpha, 64, 48, 8, 8},
                      // 90 degrees clockwise: the displayed top-left came from the bottom-left.
                      PixelCase{"Rotated", HeifFixture::Rotated, 48, 64, 8, 39},
                      PixelCase{"Mirrored", HeifFixture::Mirrored, 64, 48, 55, 8},
                      PixelCase{"Grid", HeifFixture::Grid, 65, 49, 8, 8}),
    [](const ::testing::TestParamInfo<PixelCase>& case_info) { return std::string(case_info.param.name); });

// Quantisation tables depend on the quality alone, so a reference encode at a known quality tells which
// quality the converter used.
std::vector<std::array<std::uint16_t, 64>> reference_tables(int quality) {
  std::vector<std::uint8_t> pixels(16 * 16 * 3, 128);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle, pixels.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_444, quality, 0);
  std::vector<std::uint8_t> bytes;
  if (status == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  auto info = test::inspect_jpeg_bytes(bytes);
  return info ? info->quant_tables : std::vector<std::array<std::uint16_t, 64>>{};
}

TEST(SingleFileQuality, ClampsToOneThroughHundredAndAlwaysSamples444) {
  struct Case {
    std::uint8_t requested;
    int used;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {50, 50}, {90, 90}, {99, 99}, {100, 100}, {101, 100}, {255, 100}};
  test::TempDir dir;
  const fs::path input = dir.path() / "in.heic";
  test::write_fixture(HeifFixture::Rgb8, input);
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.requested));
    const fs::path output = dir.path() / ("q" + std::to_string(c.requested) + ".jpg");
    const Status status = convert_single_file(input, output, c.requested);
    ASSERT_TRUE(status.ok()) << status.error();
    const auto jpeg = test::inspect_jpeg(output);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->subsampling, TJSAMP_444);
    EXPECT_EQ(jpeg->quant_tables, reference_tables(c.used));
  }
  // The table must tell neighbouring qualities apart, or the checks above prove nothing.
  EXPECT_NE(reference_tables(1), reference_tables(2));
  EXPECT_NE(reference_tables(99), reference_tables(100));
}

struct ErrorCase {
  const char* name;
  // Sets up the input and gives the output path.
  std::function<fs::path(const fs::path& dir, const fs::path& input)> arrange;
  // The whole text, as a POSIX extended regular expression. Where libheif reports the fault, only the
  // program's own part is pinned: its prefix and the "Code(SubCode) " form of the names it maps. Which code
  // libheif picks, and its message, change between builds of the same libheif release.
  std::string text;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class SingleFileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SingleFileErrors, FailWithTheirTextAndLeaveNoFile) {
  const ErrorCase& c = GetParam();
  test::TempDir dir;
  const fs::path input = dir.path() / "in.heic";
  const fs::path output = c.arrange(dir.path(), input);
  const std::set<std::string> before = names_in(dir.path());

  const Status status = convert_single_file(input, output, 90);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), MatchesRegex(c.text));
  EXPECT_EQ(names_in(dir.path()), before) << "no output and no temporary file may appear";
}

fs::path heif_input(HeifFixture kind, const fs::path& dir, const fs::path& input) {
  test::write_fixture(kind, input);
  return dir / "out.jpg";
}

// A file that libheif reads but cannot decode: the coded picture after the 'mdat' tag is zeroed.
fs::path undecodable_input(const fs::path& dir, const fs::path& input) {
  std::vector<std::uint8_t> bytes = test::fixture_bytes(HeifFixture::Rgb8);
  const std::string tag = "mdat";
  const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  EXPECT_NE(at, bytes.end());
  if (at != bytes.end()) std::fill(at + 4, bytes.end(), std::uint8_t{0});
  write_bytes(input, bytes);
  return dir / "out.jpg";
}

const std::string kLoadFailed = "Failed to load HEIF image: ";
// Any libheif error as the program writes it: code and sub-code names, then libheif's own message.
const std::string kLibheifError = "[A-Za-z0-9]+\\([A-Za-z0-9]+\\) .*";

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleFileErrors,
    ::testing::Values(
        // A JPEG named .heic: libheif's code and sub-code names come first.
        ErrorCase{"NotHeif", [](auto& d, auto& i) { return heif_input(HeifFixture::NotHeif, d, i); },
                  kLoadFailed + "InvalidInput\\(NoFtypBox\\) .*"},
        ErrorCase{"Empty", [](auto& d, auto& i) { return heif_input(HeifFixture::Empty, d, i); },
                  kLoadFailed + "InvalidInput\\(NoFtypBox\\) .*"},
        ErrorCase{"Truncated", [](auto& d, auto& i) { return heif_input(HeifFixture::Truncated, d, i); },
                  kLoadFailed + kLibheifError},
        ErrorCase{"Undecodable", undecodable_input, "Failed to decode HEIF image: " + kLibheifError},
        ErrorCase{"MissingInput", [](auto& d, auto&) { return d / "out.jpg"; },
                  kLoadFailed + "InputDoesNotExist\\(Unspecified\\) .*"},
        ErrorCase{"OutputFolderMissing",
                  [](auto& d, auto& i) {
                    test::write_fixture(HeifFixture::Rgb8, i);
                    return d / "missing" / "out.jpg";
                  },
                  "Failed to write output image: No such file or directory \\(os error 2\\)"},
        ErrorCase{"OutputIsAFolder",
                  [](auto& d, auto& i) {
                    test::write_fixture(HeifFixture::Rgb8, i);
                    fs::create_directory(d / "out.jpg");
                    return d / "out.jpg";
                  },
                  "Failed to write output image: Is a directory \\(os error 21\\)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& case_info) { return std::string(case_info.param.name); });

// Each call initialises and releases libheif once; a failure on any path must leave it usable.
TEST(SingleFileLibraries, AFailureLeavesThemReadyForTheNextFile) {
  test::TempDir dir;
  const fs::path broken = dir.path() / "broken.heic";
  const fs::path good = dir.path() / "good.heic";
  test::write_fixture(HeifFixture::Rgb8, good);
  for (int round = 0; round < 3; ++round) {
    undecodable_input(dir.path(), broken);
    EXPECT_FALSE(convert_single_file(broken, dir.path() / "broken.jpg", 90).ok());
    test::write_fixture(HeifFixture::NotHeif, broken);
    EXPECT_FALSE(convert_single_file(broken, dir.path() / "broken.jpg", 90).ok());
    const Status status = convert_single_file(good, dir.path() / "good.jpg", 90);
    EXPECT_TRUE(status.ok()) << "round " << round << ": " << status.error();
  }
}

TEST(SingleFileOutput, ReplacesALargerFileWholeWithUsualPermissions) {
  test::TempDir dir;
  const fs::path input = dir.path() / "in.heic";
  test::write_fixture(HeifFixture::Rgb8, input);
  const fs::path fresh = dir.path() / "fresh.jpg";
  ASSERT_TRUE(convert_single_file(input, fresh, 90).ok());

  const fs::path output = dir.path() / "out.jpg";
  write_bytes(output, std::vector<std::uint8_t>(1 << 20, 0xAB));
  ASSERT_TRUE(convert_single_file(input, output, 90).ok());

  EXPECT_EQ(test::read_file_bytes(output), test::read_file_bytes(fresh));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.heic", "fresh.jpg", "out.jpg"}));

  // A new output gets what a plain file creation gives under the umask, not a temporary file's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(SingleFileOutput, AWriteCutShortKeepsTheOldOutputAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path input = dir.path() / "in.heic";
  test::write_fixture(HeifFixture::Rgb8, input);
  const fs::path probe = dir.path() / "probe.jpg";
  ASSERT_TRUE(convert_single_file(input, probe, 90).ok());
  const auto jpeg_size = fs::file_size(probe);
  fs::remove(probe);
  const rlim_t limit = 256;
  ASSERT_GT(jpeg_size, limit) << "the fixture's JPEG must be larger than the file size limit";

  const fs::path output = dir.path() / "out.jpg";
  const std::vector<std::uint8_t> old_content = {'o', 'l', 'd'};
  write_bytes(output, old_content);

  // The file size limit makes write() stop part-way with EFBIG; it is set in a child so that the
  // test program itself is not limited.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit file_limit{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &file_limit);
    const Status status = convert_single_file(input, output, 90);
    const std::string text = status.ok() ? "ok" : status.error();
    const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int child_status = 0;
  ASSERT_EQ(::waitpid(child, &child_status, 0), child);
  ASSERT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);

  EXPECT_EQ(text, "Failed to write output image: File too large (os error 27)");
  EXPECT_EQ(test::read_file_bytes(output), old_content);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.heic", "out.jpg"}));
}

TEST(SingleFilePaths, NamesThatAreNotUtf8Convert) {
  test::TempDir dir;
  const fs::path input = dir.path() / "photo-\xff\xfe.heic";
  const fs::path output = dir.path() / "photo-\xff\xfe.jpg";
  test::write_fixture(HeifFixture::Rgb8, input);

  const Status status = convert_single_file(input, output, 90);
  ASSERT_TRUE(status.ok()) << status.error();
  const auto jpeg = test::inspect_jpeg(output);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->width, 64);
}

// The temporary file's name is longer than the output's; an output name at the system's limit must still work.
TEST(SingleFilePaths, AnOutputNameAtTheLengthLimitConverts) {
  test::TempDir dir;
  const fs::path input = dir.path() / "in.heic";
  test::write_fixture(HeifFixture::Rgb8, input);
  std::string long_name;
  while (long_name.size() + 3 <= 251) long_name += "写";  // 3 bytes each, so the cut falls inside one
  long_name += ".jpg";
  ASSERT_LE(long_name.size(), 255u);

  const Status status = convert_single_file(input, dir.path() / long_name, 90);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.heic", long_name}));
}

}  // namespace
}  // namespace tosukaya
