// The batch command on real folder trees: walk, output naming, overwrite policies, errors and events.
#include "convert/batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <latch>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/json_writer.hpp"
#include "support/heif_fixtures.hpp"
#include "support/jpeg_inspect.hpp"
#include "support/temp_dir.hpp"
#include "unit/convert/run_as_nobody.hpp"

namespace tosukaya {
namespace {

namespace fs = std::filesystem;
using test::HeifFixture;
using test::write_fixture;

// Records every progress event in the order the batch emits it; the tests check counts, order and
// the errors carried by each event.
struct RecordingSink : ProgressSink {
  std::vector<ConversionProgress> events;
  void emit_progress(const ConversionProgress& progress) override { events.push_back(progress); }
};

// Quality is fixed at 90, and the overwrite mode defaults to Skip.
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

// Only the leading bytes are compared, so this also accepts a file that was cut short; tests use
// it to tell an output photo from the text placed in its way.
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
  // Hex escapes go on for as long as hex digits follow, so a literal such as "a.HE\xc4\xb0" "C" is
  // split to keep the C out of the escape.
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
  // Letters compare case-insensitively; a name that is only ".heic" has no extension, only the
  // last extension counts, and any non-ASCII byte in the extension rules out a match, while the
  // stem may hold any bytes.
  for (const auto& c : cases) EXPECT_EQ(is_heif_extension(c.path), c.heif) << c.path;
}

// Numbering starts at 1 and takes the lowest free number, not the number after the highest one.
TEST(UniqueOutputPath, FirstFreeNumberedNameBeside) {
  test::TempDir temp;
  const fs::path& dir = temp.path();
  write_text(dir / "IMG_1.jpg", "x");
  EXPECT_EQ(unique_output_path(dir / "IMG_1.jpg"), dir / "IMG_1_1.jpg");
  write_text(dir / "IMG_1_1.jpg", "x");
  write_text(dir / "IMG_1_3.jpg", "x");
  // _1 and _3 are taken, so the gap at _2 is used.
  EXPECT_EQ(unique_output_path(dir / "IMG_1.jpg"), dir / "IMG_1_2.jpg");
  // A folder standing on a candidate counts as taken too.
  fs::create_directory(dir / "IMG_1_2.jpg");
  // _2 is now a folder and _3 a file, so the next free number is 4.
  EXPECT_EQ(unique_output_path(dir / "IMG_1.jpg"), dir / "IMG_1_4.jpg");

  write_text(dir / "\xff.jpg", "x");
  // A stem that is not valid UTF-8 is replaced by the base name file, so the numbered name is
  // file_1.jpg.
  EXPECT_EQ(unique_output_path(dir / "\xff.jpg"), dir / "file_1.jpg");
  // A bare name with no folder and no extension still gets the dot: noparent becomes noparent_1.
  EXPECT_EQ(unique_output_path("noparent"), fs::path("noparent_1."));
}

// With nothing to convert, the batch succeeds with zero counts and sends no event, yet still
// creates the output folder and its missing parents.
TEST(Batch, TreeWithoutHeifFilesSendsNoEventAndSucceeds) {
  test::TempDir temp;
  fs::create_directories(temp.path() / "in" / "sub");
  write_text(temp.path() / "in" / "notes.txt", "x");
  write_text(temp.path() / "in" / "sub" / "photo.jpg", "x");
  RecordingSink sink;
  const Result<ConversionResult> result =
      convert_heic_to_jpg(options_for(temp.path() / "in", temp.path() / "out" / "deep"), sink);
  ASSERT_TRUE(result.ok()) << result.error();
  // The fields are checked as exact JSON text, so their order is part of what is tested.
  EXPECT_EQ(write_conversion_result(result.value()),
            R"({"success":true,"total_files":0,"converted":0,"skipped":0,"errors":[]})");
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(fs::is_directory(temp.path() / "out" / "deep"));
}

// Each case stops the whole batch before any file is handled: the result is an error text, not a
// ConversionResult with error entries, and no event is sent.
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
      // A NUL byte ends a C path early; the path is refused as the system refuses a name it cannot take,
      // never shortened to "in" or to "o3".
      {"NUL in the input", in.native() + std::string(1, '\0') + "/absent", temp.path() / "out3",
       "入力フォルダが存在しません"},
      {"NUL in the output", in, temp.path().native() + "/o3" + std::string(1, '\0') + "/../../elsewhere",
       "出力フォルダの作成に失敗しました: Invalid argument (os error 22)"},
      {"output below a file", in, temp.path() / "file" / "out",
       "出力フォルダの作成に失敗しました: Not a directory (os error 20)"},
      {"mirrored folder taken by a file", in, temp.path() / "blocked",
       "ディレクトリの作成に失敗しました: File exists (os error 17)"},
  };
  // A new sink for each case, so its emptiness shows that this case sent no event.
  for (const auto& c : cases) {
    RecordingSink sink;
    const Result<ConversionResult> result = convert_heic_to_jpg(options_for(c.input, c.output), sink);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_TRUE(sink.events.empty()) << c.name;
  }
  // The failing cases must stop before creating their output folders; o3 would appear if the path
  // holding a NUL had been cut at the NUL and used.
  EXPECT_FALSE(fs::exists(temp.path() / "out1"));
  EXPECT_FALSE(fs::exists(temp.path() / "out2"));
  EXPECT_FALSE(fs::exists(temp.path() / "out3"));
  EXPECT_FALSE(fs::exists(temp.path() / "o3"));
}

// The folders below the input are recreated below the output, and each extension, whatever its
// case, becomes lowercase .jpg.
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

// The expected converted and skipped counts of one run.
struct RunCounts {
  std::uint64_t converted;
  std::uint64_t skipped;
};

// A policy, its counts for the first and second runs, and the sorted output names expected after
// the second run.
struct PolicyCase {
  const char* name;
  OverwriteMode mode;
  RunCounts first;
  RunCounts second;
  std::vector<std::string> outputs_after_second;
};

// Names the case in test listings, which would otherwise show its raw bytes and pointers.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

// One instance runs for each PolicyCase in the Policies list below.
class SameOutputName : public testing::TestWithParam<PolicyCase> {};

// photo.heic, photo.HEIC and photo.heif all map to photo.jpg. Whatever the policy, a name this batch has
// written is taken: the later photos go to photo_1.jpg and photo_2.jpg, and nothing is lost. A second run
// meets the first one's outputs on the same three names, and there the policy applies.
TEST_P(SameOutputName, APhotoNeverLandsOnAnOutputOfItsOwnBatch) {
  const PolicyCase& c = GetParam();
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  const fs::path out = temp.path() / "out";
  fs::create_directories(in);
  // Three photos told apart by their sizes.
  write_fixture(HeifFixture::Rgb8, in / "photo.heic");      // 64x48
  write_fixture(HeifFixture::Rotated, in / "photo.HEIC");   // 48x64
  write_fixture(HeifFixture::OddWidth, in / "photo.heif");  // 33x17
  // Reads the width and height of each output, leaving out files that do not parse as JPEG, and
  // sorts them, so that each photo is checked to be present whichever numbered name it got.
  const auto sizes_in_output = [&] {
    std::vector<std::pair<int, int>> sizes;
    for (const std::string& name : names_in(out)) {
      const std::optional<test::JpegInfo> jpeg = test::inspect_jpeg(out / name);
      if (jpeg) sizes.emplace_back(jpeg->width, jpeg->height);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  };

  for (const RunCounts& expected : {c.first, c.second}) {
    SCOPED_TRACE(&expected == &c.first ? "first run" : "second run");
    RecordingSink sink;
    const Result<ConversionResult> result = convert_heic_to_jpg(options_for(in, out, c.mode), sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result.value().success) << write_conversion_result(result.value());
    EXPECT_EQ(result.value().total_files, 3u);
    EXPECT_EQ(result.value().converted, expected.converted);
    EXPECT_EQ(result.value().skipped, expected.skipped);
    EXPECT_EQ(sink.events.size(), 3u);
    if (&expected == &c.first) {
      EXPECT_EQ(names_in(out), (std::vector<std::string>{"photo.jpg", "photo_1.jpg", "photo_2.jpg"}));
      EXPECT_EQ(sizes_in_output(), (std::vector<std::pair<int, int>>{{33, 17}, {48, 64}, {64, 48}}));
    }
  }
  // Skip and Overwrite keep the three names; NewName adds photo_3 to photo_5, the next free
  // numbers after the first run's names.
  EXPECT_EQ(names_in(out), c.outputs_after_second);
  // Overwrite replaced each of the three with the same photo as before, Skip kept them: either way every
  // photo is there once. NewName added a second copy of each.
  std::vector<std::pair<int, int>> expected_sizes = {{33, 17}, {48, 64}, {64, 48}};
  // NewName's second run wrote each photo again under a new name, so every size appears twice.
  if (c.mode == OverwriteMode::NewName) {
    expected_sizes = {{33, 17}, {33, 17}, {48, 64}, {48, 64}, {64, 48}, {64, 48}};
  }
  EXPECT_EQ(sizes_in_output(), expected_sizes);
}

// The test names come from each case's name field; under Skip the second run meets all three
// outputs and skips them: 0 converted, 3 skipped.
INSTANTIATE_TEST_SUITE_P(
    Policies, SameOutputName,
    testing::Values(
        PolicyCase{"Skip", OverwriteMode::Skip, {3, 0}, {0, 3}, {"photo.jpg", "photo_1.jpg", "photo_2.jpg"}},
        PolicyCase{"NewName",
                   OverwriteMode::NewName,
                   {3, 0},
                   {3, 0},
                   {"photo.jpg", "photo_1.jpg", "photo_2.jpg", "photo_3.jpg", "photo_4.jpg", "photo_5.jpg"}},
        PolicyCase{"Overwrite",
                   OverwriteMode::Overwrite,
                   {3, 0},
                   {3, 0},
                   {"photo.jpg", "photo_1.jpg", "photo_2.jpg"}}),
    [](const testing::TestParamInfo<PolicyCase>& param_info) { return std::string(param_info.param.name); });

// Under Skip, a file or a folder at the target name counts as present; a skipped file still gets
// its progress event.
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

// a.jpg and a_1.jpg exist, so the new output goes to a_2.jpg and both old files keep their
// content.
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

// A file in the way is replaced, but a folder in the way makes only that photo fail; the batch
// goes on, and the folder is kept.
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
  // Counts the failing files already passed, so each event's errors must equal that many entries
  // from the start of the final error list; a file's own failure first shows in the event after
  // its own.
  std::size_t failures_before = 0;
  for (std::size_t i = 0; i < sink.events.size(); ++i) {
    const ConversionProgress& event = sink.events[i];
    EXPECT_EQ(event.total, 3u);
    EXPECT_EQ(event.completed, i);
    const std::vector<std::string> earlier(
        answer.errors.begin(), answer.errors.begin() + static_cast<std::ptrdiff_t>(failures_before));
    EXPECT_EQ(event.errors, earlier) << "event " << i;
    // current_file is the file name without its folder, which is why both failing files report
    // bad.heic.
    if (event.current_file == "bad.heic") {
      ++failures_before;
    } else {
      EXPECT_EQ(event.current_file, "good.heic");
    }
  }
}

// A name that is not valid UTF-8 is reported as empty, in the event and in the error entry, which
// therefore starts with ": ".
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

// Links found during the walk, to a file or to a folder, are neither converted nor counted, but an
// input folder that is itself a link is used.
TEST(Batch, LinksBelowTheInputAreNotConvertedButLinkedInputAndOutputFoldersAreUsed) {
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

  // The same single photo comes out whether the input is named directly or through in-link.
  for (const fs::path& input : {in, temp.path() / "in-link"}) {
    const fs::path out = temp.path() / ("out-" + input.filename().native());
    RecordingSink sink;
    const Result<ConversionResult> result = convert_heic_to_jpg(options_for(input, out), sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().total_files, 1u) << input;
    EXPECT_EQ(result.value().converted, 1u) << input;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"real.jpg"}) << input;
  }
  // The output folder the user names may be a link too: the user chose it.
  fs::create_directories(temp.path() / "out-target");
  fs::create_directory_symlink(temp.path() / "out-target", temp.path() / "out-link");
  RecordingSink sink;
  const Result<ConversionResult> linked_output =
      convert_heic_to_jpg(options_for(in, temp.path() / "out-link"), sink);
  ASSERT_TRUE(linked_output.ok()) << linked_output.error();
  EXPECT_EQ(names_in(temp.path() / "out-target"), std::vector<std::string>{"real.jpg"});
}

// The files are listed before any output is written, so the new a.jpg is not picked up again;
// old.heic inside the output folder is converted like any other input.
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
  // old.heic lies in in/out, so its mirrored output lands in in/out/out.
  EXPECT_TRUE(is_jpeg(in / "out" / "out" / "old.jpg"));
}

// An input that names one file writes into the output folder, never beside it, under every policy; a
// link to a file is judged by itself, as the walk judges every entry, so nothing is converted.
TEST(Batch, InputNamingOneFileWritesIntoTheOutputFolder) {
  test::TempDir temp;
  write_fixture(HeifFixture::Rgb8, temp.path() / "one.heic");
  fs::create_symlink(temp.path() / "one.heic", temp.path() / "link.heic");
  // A file beside the output folder, with the name a photo written beside it would have taken,
  // must stay as it is.
  write_text(temp.path() / "out.jpg", "the user's own file");
  const fs::path out = temp.path() / "out";

  for (const OverwriteMode mode : {OverwriteMode::Skip, OverwriteMode::NewName, OverwriteMode::Overwrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Each policy starts from an empty output folder, so exactly one one.jpg is expected every
    // time.
    fs::remove_all(out);
    RecordingSink sink;
    const Result<ConversionResult> result =
        convert_heic_to_jpg(options_for(temp.path() / "one.heic", out, mode), sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().converted, 1u);
    EXPECT_EQ(names_in(out), std::vector<std::string>{"one.jpg"});
    EXPECT_TRUE(is_jpeg(out / "one.jpg"));
    EXPECT_EQ(read_bytes(temp.path() / "out.jpg"), "the user's own file");
  }
  RecordingSink sink;
  // Now one.jpg exists, so NewName writes one_1.jpg.
  const Result<ConversionResult> again =
      convert_heic_to_jpg(options_for(temp.path() / "one.heic", out, OverwriteMode::NewName), sink);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"one.jpg", "one_1.jpg"}));

  // The input is a link to a file, so nothing is converted and the batch still succeeds; names_in
  // would throw if out-link did not exist, so the output folder is created all the same.
  const Result<ConversionResult> linked =
      convert_heic_to_jpg(options_for(temp.path() / "link.heic", temp.path() / "out-link"), sink);
  ASSERT_TRUE(linked.ok()) << linked.error();
  EXPECT_EQ(write_conversion_result(linked.value()),
            R"({"success":true,"total_files":0,"converted":0,"skipped":0,"errors":[]})");
  EXPECT_TRUE(names_in(temp.path() / "out-link").empty());
}

// Run as another user, since root lists any folder. A folder that cannot be listed (mode 000, or 311:
// enterable but not listable) is one error entry, its path below the input and the system's text; the
// files inside it are not counted, and the batch does not report success.
TEST(Batch, FoldersThatCannotBeListedAreEachOneErrorEntry) {
  test::TempDir temp;
  // Others may read and enter the temporary folder, so the other user can reach the folders inside
  // it.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path in = temp.path() / "in";
  const fs::path outputs = temp.path() / "outputs";
  fs::create_directories(in / "open" / "wx");
  fs::create_directories(in / "none" / "deeper");
  fs::create_directories(temp.path() / "locked-in");
  fs::create_directories(outputs);
  // Open to everyone, so the other user can create o1 and o2 here.
  fs::permissions(outputs, fs::perms::all);
  for (const char* name : {"a.heic", "b.heic", "open/c.heic", "open/d.heic", "open/e.heic", "open/wx/f.heic",
                           "none/g.heic", "none/deeper/h.heic"}) {
    write_fixture(HeifFixture::Rgb8, in / name);
  }
  write_fixture(HeifFixture::Rgb8, temp.path() / "locked-in" / "i.heic");
  fs::permissions(in / "open" / "wx", static_cast<fs::perms>(0311));
  fs::permissions(in / "none", fs::perms::none);
  fs::permissions(temp.path() / "locked-in", fs::perms::none);

  // The lambda runs as the other user; its return code is the status checked at the end, or the
  // run is skipped with a reason.
  const test::RunAsNobody run = test::run_as_nobody([&] {
    RecordingSink sink;
    const Result<ConversionResult> some = convert_heic_to_jpg(options_for(in, outputs / "o1"), sink);
    if (!some.ok()) return 1;
    const ConversionResult& r = some.value();
    // Of the eight photos, f sits in the 0311 folder and g and h below the 000 folder, which
    // leaves a, b, c, d and e to be counted and converted.
    if (r.success || r.total_files != 5 || r.converted != 5 || r.skipped != 0) return 2;
    std::vector<std::string> errors = r.errors;
    std::sort(errors.begin(), errors.end());
    if (errors != std::vector<std::string>{"none: Permission denied (os error 13)",
                                           "open/wx: Permission denied (os error 13)"}) {
      return 3;
    }
    // Listing errors are known before any file is handled, so the very first event already carries
    // all of them.
    if (sink.events.size() != 5 || sink.events[0].errors != r.errors) return 4;
    if (!is_jpeg(outputs / "o1" / "open" / "e.jpg")) return 5;

    sink.events.clear();
    const Result<ConversionResult> nothing =
        convert_heic_to_jpg(options_for(temp.path() / "locked-in", outputs / "o2"), sink);
    if (!nothing.ok()) return 6;
    // An input folder that cannot be listed gives one entry with the path ".", total 0 and success
    // false, and sends no event.
    if (write_conversion_result(nothing.value()) !=
        R"x({"success":false,"total_files":0,"converted":0,"skipped":0,"errors":[".: Permission denied (os error 13)"]})x") {
      return 7;
    }
    return sink.events.empty() ? 0 : 8;
  });
  // When the other user cannot be taken on, the test is skipped with the reason given.
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.status, 0)
      << "1, 6: command error; 2: counts; 3: error entries; 4: events; 5: outputs; 7: locked input";
}

// Two batches at once, as from two windows: two cameras' folders with the same file names into one output
// folder. Camera A's photos come out 64x48 and camera B's 48x64, so each output tells whose it is. Under
// NewName every photo must be there exactly once; under Skip each name is written once and the rest skipped.
TEST(Batch, TwoBatchesIntoOneFolderLoseNoPhoto) {
  constexpr int kPhotos = 40;
  test::TempDir temp;
  const fs::path a = temp.path() / "camera-a";
  const fs::path b = temp.path() / "camera-b";
  fs::create_directories(a);
  fs::create_directories(b);
  for (int i = 0; i < kPhotos; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".HEIC";
    write_fixture(HeifFixture::Rgb8, a / name);
    write_fixture(HeifFixture::Rotated, b / name);
  }
  for (const OverwriteMode mode : {OverwriteMode::NewName, OverwriteMode::Skip}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path out = temp.path() / (mode == OverwriteMode::NewName ? "new-name" : "skip");
    // Both threads wait here until the other has arrived, so the two batches start together.
    std::latch start(2);
    // Each stays empty unless its thread finished the batch, which the ASSERT below checks.
    std::optional<Result<ConversionResult>> results[2];
    std::vector<std::thread> batches;
    for (const int i : {0, 1}) {
      batches.emplace_back([&, i] {
        RecordingSink sink;
        start.arrive_and_wait();
        results[i] = convert_heic_to_jpg(options_for(i == 0 ? a : b, out, mode), sink);
      });
    }
    for (std::thread& batch : batches) batch.join();

    std::uint64_t converted = 0;
    std::uint64_t skipped = 0;
    for (const auto& result : results) {
      ASSERT_TRUE(result && result->ok());
      EXPECT_TRUE(result->value().success) << write_conversion_result(result->value());
      converted += result->value().converted;
      skipped += result->value().skipped;
    }
    int from_a = 0;
    int from_b = 0;
    std::size_t outputs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
      ++outputs;
      const std::optional<test::JpegInfo> jpeg = test::inspect_jpeg(entry.path());
      ASSERT_TRUE(jpeg.has_value()) << entry.path();
      (jpeg->width == 64 ? from_a : from_b) += 1;
    }
    // Every entry in the output must be a photo that was converted, so no temporary file is left
    // and no conversion was replaced by the other batch.
    EXPECT_EQ(outputs, converted) << "every output is a photo, and no temporary file is left";
    // Under NewName all 80 photos survive, 40 from each camera.
    if (mode == OverwriteMode::NewName) {
      EXPECT_EQ(converted, 2u * kPhotos);
      EXPECT_EQ(from_a, kPhotos);
      EXPECT_EQ(from_b, kPhotos);
    } else {
      // Under Skip the two batches together write each of the 40 names once and skip the other 40;
      // which camera's photo wins a name is not checked.
      EXPECT_EQ(converted, static_cast<std::uint64_t>(kPhotos)) << "each name written once, never replaced";
      EXPECT_EQ(skipped, static_cast<std::uint64_t>(kPhotos));
    }
  }
}

}  // namespace
}  // namespace tosukaya
