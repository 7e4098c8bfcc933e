// The batch command on real folder trees: walk, output naming, overwrite policies, errors and events.
#include "convert/batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/json_writer.hpp"
#include "support/heif_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "unit/convert/run_as_nobody.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;
using test::HeifFixture;
using test::write_fixture;

struct RecordingSink : ProgressSink {
  std::vector<ConversionProgress> events;
  void emit_progress(const ConversionProgress& progress) override { events.push_back(progress); }
};

ConversionOptions options_for(const fs::path& input, const fs::path& output,
                              OverwriteMode mode = OverwriteMode::Skip) {
  return ConversionOptions{input.native(), output.native(), 90, mode};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_jpeg(const fs::path& path) { return read_bytes(path).rfind("\xFF\xD8\xFF", 0) == 0; }

// The names in one folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(IsHeifExtension, HeicOrHeifInAnyCaseOnTheLastComponent) {
  const struct {
    const char* path;
    bool heif;
  } cases[] = {
      {"IMG.HEIC", true},
      {"x.Heif", true},
      {"dir/a.b.heic", true},
      {"\xff\xfe.heic", true},
      {".heic", false},
      {"a.heic.bak", false},
      {"a.hei", false},
      {"a.", false},
      {"heic", false},
      {"a.jpg", false},
      {"a.h\xc3\xa9ic", false},
      {"a.HE\xc4\xb0"
       "C",
       false},
      {"a.he\xff"
       "c",
       false},
      {"a.heics", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_heif_extension(c.path), c.heif) << c.path;
}

TEST(UniqueOutputPath, FirstFreeNumberedNameBeside) {
  test::TempDir temp;
  const fs::path& dir = temp.path();
  write_text(dir / "IMG_1.jpg", "x");
  EXPECT_EQ(unique_output_path(dir / "IMG_1.jpg"), dir / "IMG_1_1.jpg");
  write_text(dir / "IMG_1_1.jpg", "x");
  write_text(dir / "IMG_1_3.jpg", "x");
  EXPECT_EQ(unique_output_path(dir / "IMG_1.jpg"), dir / "IMG_1_2.jpg");
  // A folder standing on a candidate counts as taken too.
  fs::create_directory(dir / "IMG_1_2.jpg");
  EXPECT_EQ(unique_output_path(dir / "IMG_1.jpg"), dir / "IMG_1_4.jpg");

  write_text(dir / "\xff.jpg", "x");
  EXPECT_EQ(unique_output_path(dir / "\xff.jpg"), dir / "file_1.jpg");
  EXPECT_EQ(unique_output_path("noparent"), fs::path("noparent_1."));
}

TEST(Batch, TreeWithoutHeifFilesSendsNoEventAndSucceeds) {
  test::TempDir temp;
  fs::create_directories(temp.path() / "in" / "sub");
  write_text(temp.path() / "in" / "notes.txt", "x");
  write_text(temp.path() / "in" / "sub" / "photo.jpg", "x");
  RecordingSink sink;
  const Result<ConversionResult> result =
      convert_heic_to_jpg(options_for(temp.path() / "in", temp.path() / "out" / "deep"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(write_conversion_result(result.value()),
            R"({"success":true,"total_files":0,"converted":0,"skipped":0,"errors":[]})");
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(fs::is_directory(temp.path() / "out" / "deep"));
}

TEST(Batch, CommandErrorsEndTheBatchWithOneJapaneseText) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in / "2024");
  write_fixture(HeifFixture::Rgb8, in / "2024" / "IMG.HEIC");
  write_text(temp.path() / "file", "x");
  fs::create_directories(temp.path() / "blocked");
  write_text(temp.path() / "blocked" / "2024", "a file where the mirrored folder goes");

  const struct {
    const char* name;
    fs::path input;
    fs::path output;
    std::string error;
  } cases[] = {
      {"missing input", temp.path() / "absent", temp.path() / "out1", "入力フォルダが存在しません"},
      {"empty input", "", temp.path() / "out2", "入力フォルダが存在しません"},
      {"output below a file", in, temp.path() / "file" / "out",
       "出力フォルダの作成に失敗しました: Not a directory (os error 20)"},
      {"mirrored folder taken by a file", in, temp.path() / "blocked",
       "ディレクトリの作成に失敗しました: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    const Result<ConversionResult> result = convert_heic_to_jpg(options_for(c.input, c.output), sink);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_TRUE(sink.events.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(temp.path() / "out1"));
  EXPECT_FALSE(fs::exists(temp.path() / "out2"));
}

TEST(Batch, MirrorsEachFileBelowTheOutputWithExtensionJpg) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in / "2024" / "06");
  write_fixture(HeifFixture::Rgb8, in / "2024" / "IMG.HEIC");
  write_fixture(HeifFixture::Rgb8, in / "2024" / "06" / "b.heif");
  write_fixture(HeifFixture::Rgb8, in / "top.Heic");
  RecordingSink sink;
  const Result<ConversionResult> result = convert_heic_to_jpg(options_for(in, temp.path() / "out"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(write_conversion_result(result.value()),
            R"({"success":true,"total_files":3,"converted":3,"skipped":0,"errors":[]})");
  EXPECT_TRUE(is_jpeg(temp.path() / "out" / "2024" / "IMG.jpg"));
  EXPECT_TRUE(is_jpeg(temp.path() / "out" / "2024" / "06" / "b.jpg"));
  EXPECT_TRUE(is_jpeg(temp.path() / "out" / "top.jpg"));
  EXPECT_EQ(sink.events.size(), 3u);
}

struct PolicyCase {
  const char* name;
  OverwriteMode mode;
  std::uint64_t converted;
  std::uint64_t skipped;
  std::vector<std::string> outputs;
};

// Names the case in test listings, which would otherwise show its raw bytes and pointers.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class SameOutputName : public testing::TestWithParam<PolicyCase> {};

// a.heic and a.HEIF both map to a.jpg: whichever comes second meets the first one's output.
TEST_P(SameOutputName, SecondFileFollowsThePolicy) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in);
  write_fixture(HeifFixture::Rgb8, in / "a.heic");
  write_fixture(HeifFixture::Rgb8, in / "a.HEIF");
  RecordingSink sink;
  const Result<ConversionResult> result =
      convert_heic_to_jpg(options_for(in, temp.path() / "out", GetParam().mode), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result.value().success);
  EXPECT_EQ(result.value().total_files, 2u);
  EXPECT_EQ(result.value().converted, GetParam().converted);
  EXPECT_EQ(result.value().skipped, GetParam().skipped);
  EXPECT_EQ(names_in(temp.path() / "out"), GetParam().outputs);
  EXPECT_EQ(sink.events.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, SameOutputName,
    testing::Values(PolicyCase{"Skip", OverwriteMode::Skip, 1, 1, {"a.jpg"}},
                    PolicyCase{"NewName", OverwriteMode::NewName, 2, 0, {"a.jpg", "a_1.jpg"}},
                    PolicyCase{"Overwrite", OverwriteMode::Overwrite, 2, 0, {"a.jpg"}}),
    [](const testing::TestParamInfo<PolicyCase>& param_info) { return std::string(param_info.param.name); });

TEST(Batch, SkipWithEveryOutputPresentConvertsNothing) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  const fs::path out = temp.path() / "out";
  fs::create_directories(in / "sub");
  fs::create_directories(out);
  write_fixture(HeifFixture::Rgb8, in / "a.heic");
  write_fixture(HeifFixture::Rgb8, in / "sub" / "b.heic");
  write_text(out / "a.jpg", "old a");
  fs::create_directories(out / "sub" / "b.jpg");  // a folder in the way is also "present"
  RecordingSink sink;
  const Result<ConversionResult> result = convert_heic_to_jpg(options_for(in, out), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(write_conversion_result(result.value()),
            R"({"success":true,"total_files":2,"converted":0,"skipped":2,"errors":[]})");
  EXPECT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(read_bytes(out / "a.jpg"), "old a");
}

TEST(Batch, NewNameTakesTheFirstFreeNumber) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  const fs::path out = temp.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  write_fixture(HeifFixture::Rgb8, in / "a.heic");
  write_text(out / "a.jpg", "old a");
  write_text(out / "a_1.jpg", "old a_1");
  RecordingSink sink;
  const Result<ConversionResult> result =
      convert_heic_to_jpg(options_for(in, out, OverwriteMode::NewName), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().converted, 1u);
  EXPECT_EQ(read_bytes(out / "a.jpg"), "old a");
  EXPECT_EQ(read_bytes(out / "a_1.jpg"), "old a_1");
  EXPECT_TRUE(is_jpeg(out / "a_2.jpg"));
}

TEST(Batch, OverwriteReplacesAFileButAFolderInTheWayIsThatFilesError) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  const fs::path out = temp.path() / "out";
  fs::create_directories(in);
  fs::create_directories(out / "b.jpg");
  write_fixture(HeifFixture::Rgb8, in / "a.heic");
  write_fixture(HeifFixture::Rgb8, in / "b.heic");
  write_text(out / "a.jpg", "old a");
  RecordingSink sink;
  const Result<ConversionResult> result =
      convert_heic_to_jpg(options_for(in, out, OverwriteMode::Overwrite), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value().success);
  EXPECT_EQ(result.value().converted, 1u);
  EXPECT_EQ(result.value().skipped, 0u);
  ASSERT_EQ(result.value().errors.size(), 1u);
  EXPECT_EQ(result.value().errors[0].rfind("b.heic: Failed to write output image: ", 0), 0u)
      << result.value().errors[0];
  EXPECT_TRUE(is_jpeg(out / "a.jpg"));
  EXPECT_TRUE(fs::is_directory(out / "b.jpg"));
}

// Two files fail (one name, two folders) and one converts; each event carries only earlier failures.
TEST(Batch, FailuresAreListedPerFileAndEventsCarryEarlierOnes) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in / "x");
  fs::create_directories(in / "y");
  write_fixture(HeifFixture::NotHeif, in / "x" / "bad.heic");
  write_fixture(HeifFixture::Truncated, in / "y" / "bad.heic");
  write_fixture(HeifFixture::Rgb8, in / "good.heic");
  RecordingSink sink;
  const Result<ConversionResult> result = convert_heic_to_jpg(options_for(in, temp.path() / "out"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  const ConversionResult& answer = result.value();
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.total_files, 3u);
  EXPECT_EQ(answer.converted, 1u);
  EXPECT_EQ(answer.skipped, 0u);
  ASSERT_EQ(answer.errors.size(), 2u);
  for (const std::string& error : answer.errors) {
    EXPECT_EQ(error.rfind("bad.heic: Failed to ", 0), 0u) << error;
  }
  EXPECT_TRUE(is_jpeg(temp.path() / "out" / "good.jpg"));

  ASSERT_EQ(sink.events.size(), 3u);
  std::size_t failures_before = 0;
  for (std::size_t i = 0; i < sink.events.size(); ++i) {
    const ConversionProgress& event = sink.events[i];
    EXPECT_EQ(event.total, 3u);
    EXPECT_EQ(event.completed, i);
    const std::vector<std::string> earlier(
        answer.errors.begin(), answer.errors.begin() + static_cast<std::ptrdiff_t>(failures_before));
    EXPECT_EQ(event.errors, earlier) << "event " << i;
    if (event.current_file == "bad.heic") {
      ++failures_before;
    } else {
      EXPECT_EQ(event.current_file, "good.heic");
    }
  }
}

TEST(Batch, NameThatIsNotUtf8GivesAnEmptyCurrentFileAndAnEntryStartingWithColon) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in);
  write_fixture(HeifFixture::Empty, in / "\xff\xfe.heic");
  RecordingSink sink;
  const Result<ConversionResult> result = convert_heic_to_jpg(options_for(in, temp.path() / "out"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].current_file, "");
  ASSERT_EQ(result.value().errors.size(), 1u);
  EXPECT_EQ(result.value().errors[0].rfind(": Failed to load HEIF image: ", 0), 0u)
      << result.value().errors[0];
  // The answer stays valid JSON however the file was named.
  EXPECT_TRUE(nlohmann::json::accept(write_conversion_result(result.value())));
}

TEST(Batch, LinksBelowTheInputAreNotConvertedButALinkedInputIsWalked) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directories(in);
  fs::create_directories(elsewhere);
  write_fixture(HeifFixture::Rgb8, in / "real.heic");
  write_fixture(HeifFixture::Rgb8, elsewhere / "inner.heic");
  fs::create_symlink(elsewhere / "inner.heic", in / "link.heic");
  fs::create_directory_symlink(elsewhere, in / "linked-folder");
  fs::create_directory_symlink(in, temp.path() / "in-link");

  for (const fs::path& input : {in, temp.path() / "in-link"}) {
    const fs::path out = temp.path() / ("out-" + input.filename().native());
    RecordingSink sink;
    const Result<ConversionResult> result = convert_heic_to_jpg(options_for(input, out), sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().total_files, 1u) << input;
    EXPECT_EQ(result.value().converted, 1u) << input;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"real.jpg"}) << input;
  }
}

TEST(Batch, OutputInsideTheInputListsOnlyFilesThatWereThereBefore) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in / "out");
  write_fixture(HeifFixture::Rgb8, in / "a.heic");
  write_fixture(HeifFixture::Rgb8, in / "out" / "old.heic");
  RecordingSink sink;
  const Result<ConversionResult> result = convert_heic_to_jpg(options_for(in, in / "out"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().total_files, 2u);
  EXPECT_EQ(result.value().converted, 2u);
  EXPECT_TRUE(is_jpeg(in / "out" / "a.jpg"));
  EXPECT_TRUE(is_jpeg(in / "out" / "out" / "old.jpg"));
}

TEST(Batch, InputNamingOneFileConvertsItToTheOutputPathWithJpg) {
  test::TempDir temp;
  write_fixture(HeifFixture::Rgb8, temp.path() / "one.heic");
  RecordingSink sink;
  const Result<ConversionResult> result =
      convert_heic_to_jpg(options_for(temp.path() / "one.heic", temp.path() / "out"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().converted, 1u);
  EXPECT_TRUE(fs::is_directory(temp.path() / "out"));
  EXPECT_TRUE(is_jpeg(temp.path() / "out.jpg"));
}

TEST(Batch, FoldersThatCannotBeListedAreLeftOut) {
  test::TempDir temp;
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path locked_input = temp.path() / "locked-in";
  const fs::path partly_locked = temp.path() / "in";
  const fs::path outputs = temp.path() / "outputs";
  fs::create_directories(locked_input);
  fs::create_directories(partly_locked / "locked");
  fs::create_directories(partly_locked / "open");
  fs::create_directories(outputs);
  fs::permissions(outputs, fs::perms::all);
  write_fixture(HeifFixture::Rgb8, locked_input / "a.heic");
  write_fixture(HeifFixture::Rgb8, partly_locked / "locked" / "hidden.heic");
  write_fixture(HeifFixture::Rgb8, partly_locked / "open" / "seen.heic");
  fs::permissions(locked_input, fs::perms::none);
  fs::permissions(partly_locked / "locked", fs::perms::none);

  const test::RunAsNobody run = test::run_as_nobody([&] {
    RecordingSink sink;
    const Result<ConversionResult> nothing =
        convert_heic_to_jpg(options_for(locked_input, outputs / "o1"), sink);
    if (!nothing.ok()) return 1;
    if (write_conversion_result(nothing.value()) !=
        R"({"success":true,"total_files":0,"converted":0,"skipped":0,"errors":[]})") {
      return 2;
    }
    if (!sink.events.empty()) return 3;
    const Result<ConversionResult> some =
        convert_heic_to_jpg(options_for(partly_locked, outputs / "o2"), sink);
    if (!some.ok() || some.value().total_files != 1 || some.value().converted != 1) return 4;
    if (!is_jpeg(outputs / "o2" / "open" / "seen.jpg")) return 5;
    return 0;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace tosukaya
