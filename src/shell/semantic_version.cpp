// Parser for semantic versions, strict enough that a broken build-time constant is caught at start.
#include "shell/semantic_version.hpp"

#include <limits>

namespace tosukaya {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return make_error(std::string(what) + " version is empty");
  // "0" on its own passes. A longer part that starts with '0' is rejected before its digits are
  // looked at, so "0x" reports a leading zero rather than "not a number".
  if (part.size() > 1 && part[0] == '0') return make_error(std::string(what) + " version has a leading zero");
  std::uint64_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return make_error(std::string(what) + " version is not a number");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This tests value * 10 + digit > max without overflowing. The maximum is
    // 18446744073709551615. With value 1844674407370955161, (max - 6) / 10 is 1844674407370955160,
    // so a final digit of 6 fails, while a final 5 gives (max - 5) / 10 = 1844674407370955161 and
    // passes.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return make_error(std::string(what) + " version is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
Status check_identifiers(std::string_view text, bool numeric_rule, std::string_view what) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // When there is no further dot, the identifier runs to the end of the text.
    const std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty identifier comes from an empty text, a leading or trailing dot, or two dots in a
    // row, so "1.0.0-" and "1.0.0+a..b" both stop here.
    if (id.empty()) return make_error(std::string(what) + " has an empty identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) return make_error(std::string(what) + " has an invalid character");
      numeric = numeric && is_digit(c);
    }
    // Only pre-release identifiers use this rule, so "1.0.0-01" fails while "1.0.0+01" passes.
    if (numeric_rule && numeric && id.size() > 1 && id[0] == '0') {
      return make_error(std::string(what) + " has a leading zero");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;

  // Build metadata is cut off first, at the first '+'. A '-' after it stays in the build part:
  // "1.0.0+x-y" has build "x-y" and no pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (Status s = check_identifiers(build, false, "build metadata"); !s) return std::move(s).take_error();
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The pre-release part starts at the first '-' that remains. Because '-' is also an identifier
  // character, "1.0.0-a-b" has the pre-release "a-b".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (Status s = check_identifiers(pre, true, "pre-release"); !s) return std::move(s).take_error();
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) {
      return make_error("version \"" + std::string(text) + "\" is not MAJOR.MINOR.PATCH");
    }
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return make_error("version \"" + std::string(text) + "\": " + number.error());
    *parts[i] = number.value();
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  // When no '+' or '-' was found, build and pre_release keep the values they were constructed
  // with.
  return version;
}

}  // namespace tosukaya
