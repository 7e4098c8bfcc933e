// The semantic-version parser: accepted forms with their parts, and the texts it refuses.
#include "shell/semantic_version.hpp"

#include <gtest/gtest.h>

namespace {

using tosukaya::parse_semantic_version;
using tosukaya::SemanticVersion;

// Each case pairs a text with its expected parts: major, minor and patch, then the text after '-'
// and the text after '+', with both left blank when that part is absent.
TEST(SemanticVersion, ParsesValidVersions) {
  const std::pair<const char*, SemanticVersion> cases[] = {
      {"1.2.0", {1, 2, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y.z", {1, 0, 0, "x-y.z", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build identifiers may have leading zeros
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  // The last case is 2^64 - 1, the largest value a 64-bit unsigned part holds. The refused list
  // holds that value plus one.
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_semantic_version(text);
    // ASSERT ends the test at the first refused text and prints the parser's error, so value()
    // below is only read on success.
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), expected) << text;
  }
}

TEST(SemanticVersion, RefusesMalformedVersions) {
  // Leading zeros are refused in numeric parts and numeric pre-release identifiers ("01.2.0",
  // "1.2.0-01") but accepted in build identifiers ("1.0.0+001" above). Empty identifiers, spaces,
  // '_', a second '+' and a sign are also refused.
  const char* cases[] = {"",        "1",         "1.2",       "1.2.0.0",   "01.2.0",     "1.02.0",
                         "1.2.00",  "1.2.x",     "v1.2.0",    " 1.2.0",    "1.2.0 ",     "1..0",
                         "1.2.0-",  "1.2.0+",    "1.2.0-a..b", "1.2.0-01", "1.2.0-a_b", "1.2.0+a+b",
                         "-1.2.0",  "18446744073709551616.0.0"};
  for (const char* text : cases) EXPECT_FALSE(parse_semantic_version(text)) << text;
}

}  // namespace
