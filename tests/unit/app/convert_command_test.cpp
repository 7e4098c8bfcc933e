// The command as the page calls it: the accepted forms of the argument `options`, the exact error
// text of every malformed input, and the answer of a whole run.
#include "app/convert_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "convert/options_reader.hpp"
#include "support/heif_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tosukaya {
namespace {

using json = nlohmann::json;

// Every argument error from read_options_argument starts with this text, naming the argument and
// the command. The expected texts in the cases below are the remainder.
constexpr const char* prefix = "invalid args `options` for command `convert_heic_to_jpg`: ";

// `json::parse` throws on malformed text, so every payload in this file must be valid JSON. Only
// its shape may be wrong.
Result<ConversionOptions> read_payload(const std::string& payload_text) {
  return read_options_argument("convert_heic_to_jpg", shell::CallPayload(json::parse(payload_text)));
}

// `options` with one member replaced (or added), the rest valid.
std::string options_with(const std::string& member) {
  json options =
      json::parse(R"({"input_folder":"in","output_folder":"out","quality":90,"overwrite_mode":"Skip"})");
  const json extra = json::parse("{" + member + "}");
  // Members of `extra` replace or add to the valid object. For example,
  // options_with(R"("quality":300)") gives quality 300 with the other three members unchanged.
  for (const auto& [key, value] : extra.items()) options[key] = value;
  // Serialised back to text so the case travels through read_payload exactly like the hand-written
  // payloads.
  return json{{"options", options}}.dump();
}

struct RejectedCase {
  const char* name;
  std::string payload;
  std::string error;  // after the common prefix
};

// Names the case in test listings, which would otherwise show its raw bytes and pointers.
void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.name; }

class RejectedPayload : public testing::TestWithParam<RejectedCase> {};

// The full text is compared, prefix included, so a change to any word of an error message fails
// here.
TEST_P(RejectedPayload, AnswersTheExactArgumentErrorText) {
  const Result<ConversionOptions> read = read_payload(GetParam().payload);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), prefix + GetParam().error);
}

// The expected errors here show the order of checks. A missing "options" key, or a payload that is
// not an object, is reported first. Integers outside 0..255 are invalid values. Any JSON number
// written with a fraction or exponent is a floating point, even when whole: 9e1 is reported as
// `90.0`. 2^64 no longer fits an integer and is reported as the double 18446744073709552000.0. The
// mode accepts a string, or a map with a single key and a null value. Object members are checked
// in byte order of their keys, and bad values are reported before missing fields.
INSTANTIATE_TEST_SUITE_P(
    Options, RejectedPayload,
    testing::Values(
        RejectedCase{"NoOptionsMember", R"({"option":{}})",
                     "command convert_heic_to_jpg missing required key options"},
        RejectedCase{"PayloadNotAnObject", R"([1,2])",
                     "command convert_heic_to_jpg missing required key options"},
        RejectedCase{"OptionsNull", R"({"options":null})",
                     "invalid type: null, expected struct ConversionOptions"},
        RejectedCase{"OptionsBoolean", R"({"options":true})",
                     "invalid type: boolean `true`, expected struct ConversionOptions"},
        RejectedCase{"OptionsString", R"({"options":"x"})",
                     "invalid type: string \"x\", expected struct ConversionOptions"},
        RejectedCase{"QualityAbsent",
                     R"({"options":{"input_folder":"in","output_folder":"out","overwrite_mode":"Skip"}})",
                     "missing field `quality`"},
        RejectedCase{"NoFolders", R"({"options":{"quality":1,"overwrite_mode":"Skip"}})",
                     "missing field `input_folder`"},
        RejectedCase{
            "KeysMatchedExactly",
            R"({"options":{"Input_folder":"a","input-folder":"a","output_folder":"out","quality":1,"overwrite_mode":"Skip"}})",
            "missing field `input_folder`"},
        RejectedCase{"Quality300", options_with(R"("quality":300)"),
                     "invalid value: integer `300`, expected u8"},
        RejectedCase{"Quality256", options_with(R"("quality":256)"),
                     "invalid value: integer `256`, expected u8"},
        RejectedCase{"QualityMinus1", options_with(R"("quality":-1)"),
                     "invalid value: integer `-1`, expected u8"},
        RejectedCase{"QualityFraction", options_with(R"("quality":90.5)"),
                     "invalid type: floating point `90.5`, expected u8"},
        RejectedCase{"QualityWholeFloat", options_with(R"("quality":90.0)"),
                     "invalid type: floating point `90.0`, expected u8"},
        RejectedCase{"QualityExponent", options_with(R"("quality":9e1)"),
                     "invalid type: floating point `90.0`, expected u8"},
        RejectedCase{"QualityAboveU64", options_with(R"("quality":18446744073709551616)"),
                     "invalid type: floating point `18446744073709552000.0`, expected u8"},
        RejectedCase{"QualityString", options_with(R"("quality":"90")"),
                     "invalid type: string \"90\", expected u8"},
        RejectedCase{"QualityNull", options_with(R"("quality":null)"), "invalid type: null, expected u8"},
        RejectedCase{"InputFolderNumber", options_with(R"("input_folder":12)"),
                     "invalid type: integer `12`, expected a string"},
        RejectedCase{"OutputFolderArray", options_with(R"("output_folder":["a"])"),
                     "invalid type: sequence, expected a string"},
        RejectedCase{"ModeLowerCase", options_with(R"("overwrite_mode":"skip")"),
                     "unknown variant `skip`, expected one of `Skip`, `NewName`, `Overwrite`"},
        RejectedCase{"ModeNumber", options_with(R"("overwrite_mode":2)"),
                     "invalid type: integer `2`, expected string or map"},
        RejectedCase{"ModeTwoMembers", options_with(R"("overwrite_mode":{"Skip":null,"NewName":null})"),
                     "invalid value: map, expected map with a single key"},
        RejectedCase{"ModeEmptyMap", options_with(R"("overwrite_mode":{})"),
                     "invalid value: map, expected map with a single key"},
        RejectedCase{"ModeWithValue", options_with(R"("overwrite_mode":{"Skip":1})"),
                     "invalid type: integer `1`, expected unit"},
        RejectedCase{"ModeUnknownInMap", options_with(R"("overwrite_mode":{"Rename":1})"),
                     "unknown variant `Rename`, expected one of `Skip`, `NewName`, `Overwrite`"},
        // overwrite_mode sorts before quality, so its error is the one reported.
        RejectedCase{"FirstBadKeyInByteOrder", options_with(R"("quality":-5,"overwrite_mode":"x")"),
                     "unknown variant `x`, expected one of `Skip`, `NewName`, `Overwrite`"},
        // A bad member is reported before any missing field.
        RejectedCase{"BadValueBeforeMissingField", R"({"options":{"quality":500}})",
                     "invalid value: integer `500`, expected u8"},
        RejectedCase{"ArrayOfThree", R"({"options":["in","out",90]})",
                     "invalid length 3, expected struct ConversionOptions with 4 elements"},
        RejectedCase{"EmptyArray", R"({"options":[]})",
                     "invalid length 0, expected struct ConversionOptions with 4 elements"},
        RejectedCase{"ArrayOfFive", R"({"options":["in","out",90,"Skip",null]})",
                     "invalid length 5, expected fewer elements in array"},
        RejectedCase{"ArrayBadElement", R"({"options":["in",1,90,"Skip"]})",
                     "invalid type: integer `1`, expected a string"}),
    [](const testing::TestParamInfo<RejectedCase>& param_info) {
      // The case name becomes the test name suffix. Names must therefore be unique and use only
      // letters, digits and underscores.
      return std::string(param_info.param.name);
    });

TEST(OptionsArgument, BytesPayloadIsRejected) {
  // The payload is raw bytes rather than JSON. It is refused even though those bytes spell a valid
  // empty object.
  const Result<ConversionOptions> read =
      read_options_argument("convert_heic_to_jpg", shell::CallPayload(std::vector<std::uint8_t>{'{', '}'}));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), std::string(prefix) +
                              "command convert_heic_to_jpg expected a value for key options but the IPC call "
                              "used a bytes payload");
}

struct AcceptedCase {
  const char* name;
  std::string payload;
  ConversionOptions expected;
};

// Names the case in test listings, which would otherwise show its raw bytes and pointers.
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class AcceptedPayload : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedPayload, ReadsTheRecord) {
  const Result<ConversionOptions> read = read_payload(GetParam().payload);
  // Prints the error text when reading fails, so a broken case shows why.
  ASSERT_TRUE(read.ok()) << read.error();
  const ConversionOptions& expected = GetParam().expected;
  // The four fields are compared one by one, so a failure names the field that differs.
  EXPECT_EQ(read.value().input_folder, expected.input_folder);
  EXPECT_EQ(read.value().output_folder, expected.output_folder);
  EXPECT_EQ(read.value().quality, expected.quality);
  EXPECT_EQ(read.value().overwrite_mode, expected.overwrite_mode);
}

// The accepted forms are an object, with unknown members ignored, and a four-element array in the
// order input, output, quality, mode. Both ends of the quality range (0 and 255), empty folder
// strings, and a one-key map with a null value are all accepted.
INSTANTIATE_TEST_SUITE_P(
    Options, AcceptedPayload,
    testing::Values(
        AcceptedCase{
            "ObjectForm",
            R"({"options":{"input_folder":"C:\\写真","output_folder":"/out","quality":90,"overwrite_mode":"Overwrite"}})",
            {"C:\\写真", "/out", 90, OverwriteMode::Overwrite}},
        AcceptedCase{
            "FurtherKeysIgnored",
            R"({"options":{"input_folder":"a","output_folder":"b","quality":1,"overwrite_mode":"Skip","x":{"y":[1]},"z":null,"aa":-3.5}})",
            {"a", "b", 1, OverwriteMode::Skip}},
        AcceptedCase{"QualityZero", options_with(R"("quality":0)"), {"in", "out", 0, OverwriteMode::Skip}},
        AcceptedCase{"Quality255", options_with(R"("quality":255)"), {"in", "out", 255, OverwriteMode::Skip}},
        AcceptedCase{"EmptyFolders",
                     options_with(R"("input_folder":"","output_folder":"")"),
                     {"", "", 90, OverwriteMode::Skip}},
        AcceptedCase{"ModeMapWithNull",
                     options_with(R"("overwrite_mode":{"NewName":null})"),
                     {"in", "out", 90, OverwriteMode::NewName}},
        AcceptedCase{"ArrayForm",
                     R"({"options":["in","out",7,"NewName"]})",
                     {"in", "out", 7, OverwriteMode::NewName}}),
    [](const testing::TestParamInfo<AcceptedCase>& param_info) {
      // As above, the case name becomes the unique test name suffix.
      return std::string(param_info.param.name);
    });

TEST(OptionsObject, KeySeenTwiceIsADuplicateField) {
  const json text = "a";
  const json quality = 5;
  // Members are passed as key/pointer pairs, so a repeated key survives to the reader. A parsed
  // JSON object would have merged the two. The pointers refer to the locals above, which outlive
  // the call.
  const std::vector<JsonMember> members = {
      {"input_folder", &text}, {"input_folder", &text}, {"quality", &quality}};
  // The duplicate is reported even though output_folder and overwrite_mode are also missing.
  const Result<ConversionOptions> read = read_options_object(members);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "duplicate field `input_folder`");
}

TEST(DescribeJsonValue, NamesTheValueFound) {
  const struct {
    std::string json_text;
    std::string description;
  } cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      // JSON "-0" has no negative integer to be; it stands for zero.
      {"-0", "integer `0`"},
      {"-0.0", "floating point `-0.0`"},
      {"0.1", "floating point `0.1`"},
      {"1e-7", "floating point `0.0000001`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"-2.5e3", "floating point `-2500.0`"},
      {"[]", "sequence"},
      {"{}", "map"},
      {R"("")", R"(string "")"},
      {R"("say \"hi\" \\ now")", R"(string "say \"hi\" \\ now")"},
      {R"("a\tb\nc\rd\u0000e\u0001f\u007fg\u0085h")", R"(string "a\tb\nc\rd\0e\u{1}f\u{7f}g\u{85}h")"},
      {R"("写真/'x'")", R"(string "写真/'x'")"},
  };
  for (const auto& c : cases) {
    // The JSON text is streamed on failure, so the failing case can be told apart.
    EXPECT_EQ(describe_json_value(json::parse(c.json_text)), c.description) << c.json_text;
  }
}

namespace fs = std::filesystem;

// Keeps every progress event in arrival order, so the test can count them after each run.
struct RecordingSink : ProgressSink {
  std::vector<ConversionProgress> events;
  void emit_progress(const ConversionProgress& progress) override { events.push_back(progress); }
};

TEST(RunConvertCommand, AnswersJsonOrTheErrorText) {
  test::TempDir temp;
  const fs::path in = temp.path() / "in";
  fs::create_directories(in);
  // A file with a HEIF extension but non-HEIF content, so its conversion fails in a known way.
  test::write_fixture(test::HeifFixture::NotHeif, in / "x.heic");
  // Quality is taken as a JSON value, so a floating-point number can be passed to provoke the
  // argument error.
  const auto payload = [&](const fs::path& input, const fs::path& output, const nlohmann::json& quality) {
    return shell::CallPayload(nlohmann::json{{"options",
                                       {{"input_folder", input.native()},
                                        {"output_folder", output.native()},
                                        {"quality", quality},
                                        {"overwrite_mode", "Skip"}}}});
  };
  RecordingSink sink;

  const Result<std::string> bad = run_convert_command(payload(in, temp.path() / "out1", 90.0), sink);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `options` for command `convert_heic_to_jpg`: invalid type: floating point `90.0`, "
            "expected u8");
  // A rejected argument ends the command before any work, so no output folder is created.
  EXPECT_FALSE(fs::exists(temp.path() / "out1"));

  const Result<std::string> missing =
      run_convert_command(payload(temp.path() / "absent", temp.path() / "out2", 90), sink);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "入力フォルダが存在しません");
  // A missing input folder fails before any file is visited, so no progress event is sent.
  EXPECT_TRUE(sink.events.empty());

  const Result<std::string> answer = run_convert_command(payload(in, temp.path() / "out3", 90), sink);
  // A run whose files all fail still answers ok. The failure is reported inside the JSON answer
  // rather than as error text.
  ASSERT_TRUE(answer.ok()) << answer.error();
  const nlohmann::json parsed = nlohmann::json::parse(answer.value());
  EXPECT_EQ(parsed["success"], false);
  EXPECT_EQ(parsed["total_files"], 1);
  ASSERT_EQ(parsed["errors"].size(), 1u);
  // `rfind` with position 0 can only match at the start, so this checks that the error text begins
  // with the file name and the load failure.
  EXPECT_EQ(parsed["errors"][0].get<std::string>().rfind("x.heic: Failed to load HEIF image: ", 0), 0u);
  // One progress event for the one file found.
  EXPECT_EQ(sink.events.size(), 1u);
}

}  // namespace
}  // namespace tosukaya
