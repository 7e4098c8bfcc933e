// UTF-8 checking and repair of texts from C libraries and the system.
#include "convert/utf8_lossy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tosukaya {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string repaired;
    bool valid;
  };
  const Case cases[] = {
      {"", "", true},
      {"plain ascii", "plain ascii", true},
      {"写真 🐈", "写真 🐈", true},
      {"a\xff" "b", "a" + r + "b", false},
      {"\x80", r, false},
      {"\xE6\x97", r, false},                      // cut short: one replacement for the whole start
      {"\xE6\x97" "x", r + "x", false},
      {"\xED\xA0\x80", r + r + r, false},          // a surrogate is not UTF-8
      {"\xC0\xAF", r + r, false},                  // overlong
      {"\xE0\x80\x80", r + r + r, false},          // overlong three-byte form
      {"\xF4\x90\x80\x80", r + r + r + r, false},  // above U+10FFFF
      {"\xF0\x9F\x90", r, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.repaired) << c.input;
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
  }
}

}  // namespace
}  // namespace tosukaya
