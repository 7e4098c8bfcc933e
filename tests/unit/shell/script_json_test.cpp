// The one writer of JSON for page script: every text arrives intact, nothing can close or break the script.
#include "shell/script_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace tosukaya::shell {
namespace {

struct TextCase {
  const char* name;
  std::string text;
  std::string expected_back;  // what a JSON reader gets back
};

constexpr char kControls[] = "nul\0tab\tnl\nesc\x1b\x7f";

// Names the case in test listings, which would otherwise show its raw bytes and pointers.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ScriptJsonText : public testing::TestWithParam<TextCase> {};

TEST_P(ScriptJsonText, ReadsBackIntactAndHoldsNothingThatEndsAScript) {
  const auto& c = GetParam();
  const std::string literal = script_json_string(c.text);
  const auto back = nlohmann::json::parse(literal, nullptr, false);
  ASSERT_TRUE(back.is_string()) << literal;
  EXPECT_EQ(back.get<std::string>(), c.expected_back);
  // Nothing a <script> element or a JS string literal could trip over appears raw.
  EXPECT_EQ(literal.find('<'), std::string::npos) << literal;
  EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
  for (const char ch : literal) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << literal;
  // Every '"' inside is escaped: the literal ends only at its last byte.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '"') {
      std::size_t backslashes = 0;
      for (std::size_t j = i; j > 0 && literal[j - 1] == '\\'; --j) ++backslashes;
      EXPECT_EQ(backslashes % 2, 1u) << literal;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptJsonText,
    testing::Values(
        TextCase{"plain", "abc", "abc"},
        TextCase{"quotes_and_backslashes", R"(say "hi" \ C:\path\ "\")", R"(say "hi" \ C:\path\ "\")"},
        TextCase{"script_end", "</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
        TextCase{"line_separators",
                 "a\xE2\x80\xA8"
                 "b\xE2\x80\xA9"
                 "c",
                 "a\xE2\x80\xA8"
                 "b\xE2\x80\xA9"
                 "c"},
        TextCase{"controls", std::string(kControls, sizeof kControls - 1),
                 std::string(kControls, sizeof kControls - 1)},
        TextCase{"japanese", "入力フォルダ", "入力フォルダ"},
        TextCase{"four_byte", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
        TextCase{"lone_continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        TextCase{"truncated_sequence", "a\xE3\x81", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"overlong_slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"surrogate_half", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"above_unicode", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

TEST(ScriptJson, ValuesRoundTripWithEveryStringEscaped) {
  const auto value =
      nlohmann::json::parse(R"({"a</script>":[1,-2,3.5,true,null,"x\u2028<y>"],"b":{"c":"\\\""}})");
  const std::string text = script_json(value);
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text), value);
}

TEST(ScriptJson, InvalidUtf8InsideAValueDoesNotThrow) {
  nlohmann::json value = {{"file", std::string("bad\xFF.heic")}};
  std::string text;
  ASSERT_NO_THROW(text = script_json(value));
  EXPECT_EQ(nlohmann::json::parse(text).at("file"), "bad\xEF\xBF\xBD.heic");
}

}  // namespace
}  // namespace tosukaya::shell
