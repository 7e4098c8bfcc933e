// Glob matching of labels and URLs: whole-text, case-sensitive, "*" across "/".
#include "access/name_pattern.hpp"

#include <gtest/gtest.h>

#include "util/fatal.hpp"

namespace tosukaya::access {
namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// Each pattern must compile, match only the whole text, and report its source text unchanged from
// text(). Stars cross "/" and may match nothing, "?" takes exactly one character, a "]" right
// after "[" is a member of the set, and a backslash makes the next character literal.
TEST(NamePatternTest, MatchesWholeTextOnly) {
  const MatchCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"https://*", "https://a.example/b/c?d", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://x", false},
      {"https://*", "http://x", false},
      {"mailto:*", "mailto:a@b.example", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyyca", false},
      {"*ab", "aab", true},  // the star has to give back what it took
      {"a**b", "ab", true},
      {"?", "", false},
      {"m?in", "main", true},
      {"m?in", "maain", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[]]", "]", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
  };
  for (const MatchCase& c : cases) {
    auto pattern = NamePattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern.value().matches(c.text), c.matches) << c.pattern << " vs \"" << c.text << "\"";
    EXPECT_EQ(pattern.value().text(), c.pattern);
  }
}

TEST(NamePatternTest, BrokenPatternsFailAndStopWhenFixed) {
  // The broken patterns are an unclosed set, an empty set, a negated empty set, a trailing
  // backslash and the reversed range z-a.
  for (const char* broken : {"[abc", "[", "[!", "abc\\", "[z-a]"}) {
    auto pattern = NamePattern::compile(broken);
    ASSERT_FALSE(pattern.ok()) << broken;
    // The error text must quote the broken pattern so that the bad entry can be found.
    EXPECT_NE(pattern.error().find(broken), std::string::npos) << pattern.error();
    // compile_fixed_pattern throws FatalStop where compile returns an error, so it only suits
    // patterns written into the code.
    EXPECT_THROW(compile_fixed_pattern(broken), FatalStop) << broken;
  }
  EXPECT_TRUE(compile_fixed_pattern("main").matches("main"));
}

}  // namespace
}  // namespace tosukaya::access
