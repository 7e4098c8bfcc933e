// Glob patterns over window labels, web view labels and URLs: whole-text match, letter case counts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace tosukaya::access {

// "*" matches any run of bytes, "/" included; "?" one byte; "[a-z]" / "[!a-z]" one byte in / not in
// the set; "\" takes the next byte literally. Everything else matches itself.
class NamePattern {
 public:
  // Fails on an unclosed "[" or a "\" at the end.
  static Result<NamePattern> compile(std::string_view text);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    Kind kind = Kind::Literal;
    unsigned char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
  };

  NamePattern(std::string text, std::vector<Token> tokens) : text_(std::move(text)), tokens_(std::move(tokens)) {}
  static bool matches_one(const Token& token, unsigned char c);

  std::string text_;
  std::vector<Token> tokens_;
};

// For patterns fixed when the program is built: one that does not compile is a broken constant.
NamePattern compile_fixed_pattern(std::string_view text);

}  // namespace tosukaya::access
