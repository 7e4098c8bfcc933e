// Compiling and matching glob patterns.
#include "access/name_pattern.hpp"

#include <cstddef>

#include "util/fatal.hpp"

namespace tosukaya::access {

namespace {

// Built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict) for `"\"" + std::string(...)`.
std::string quoted(std::string_view text) {
  // Built piece by piece, the quoted pattern goes into every compile error, so each message shows
  // the whole offending text between double quotes.
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace

// Walks the text once from left to right and turns each element into one token. The first
// malformed element ends the compile with an error and yields no partial pattern. For example,
// "a?[0-9]*" becomes Literal a, AnyOne, Set {0..9} and AnyRun.
Result<NamePattern> NamePattern::compile(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    Token token;
    if (c == '*') {
      // A run of stars means the same as one, and one keeps the matcher's backtracking linear.
      if (!tokens.empty() && tokens.back().kind == Token::Kind::AnyRun) {
        ++at;
        continue;
      }
      token.kind = Token::Kind::AnyRun;
      ++at;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
      ++at;
    } else if (c == '\\') {
      // A backslash needs a following byte, and that byte becomes a Literal even when it is "*",
      // "?" or "[".
      if (at + 1 == text.size()) return make_error("pattern " + quoted(text) + " ends in an escape");
      token.literal = static_cast<unsigned char>(text[at + 1]);
      at += 2;
    } else if (c == '[') {
      token.kind = Token::Kind::Set;
      std::size_t pos = at + 1;
      // Either "!" or "^" right after "[" negates the set.
      if (pos < text.size() && (text[pos] == '!' || text[pos] == '^')) {
        token.negated = true;
        ++pos;
      }
      const std::size_t first = pos;
      bool closed = false;
      while (pos < text.size()) {
        // A "]" right after the opening stands for itself, so "[]]" is the set of "]".
        if (text[pos] == ']' && pos != first) {
          closed = true;
          ++pos;
          break;
        }
        const auto low = static_cast<unsigned char>(text[pos]);
        // A "-" makes a range only between two members. Before the closing "]", as in "[a-]", the
        // byte before it and the "-" are each taken as single members.
        if (pos + 2 < text.size() && text[pos + 1] == '-' && text[pos + 2] != ']') {
          const auto high = static_cast<unsigned char>(text[pos + 2]);
          // For example, "[z-a]" is refused here.
          if (high < low) return make_error("pattern " + quoted(text) + " has a reversed range");
          token.ranges.emplace_back(low, high);
          pos += 3;
        } else {
          token.ranges.emplace_back(low, low);
          ++pos;
        }
      }
      // Reaching the end of the text without a closing "]", as in "[abc", fails the compile.
      if (!closed) return make_error("pattern " + quoted(text) + " has an unclosed \"[\"");
      at = pos;
    } else {
      token.literal = c;
      ++at;
    }
    tokens.push_back(std::move(token));
  }
  return NamePattern(std::string(text), std::move(tokens));
}

// Tests one byte against a single-byte token. matches() handles AnyRun itself before calling, and
// this gives false for it.
bool NamePattern::matches_one(const Token& token, unsigned char c) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Set: {
      bool in_set = false;
      for (const auto& [low, high] : token.ranges) in_set = in_set || (low <= c && c <= high);
      // The set holds when any range contains the byte, and negation flips that outcome.
      return in_set != token.negated;
    }
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

// Greedy match with a single backtrack point: t indexes tokens and s indexes bytes. On a mismatch
// after a "*", the star absorbs one more byte and matching resumes just after it. For "a*c"
// against "abbc": a matches, * records s=1, c fails on "b" twice while star_s moves to 3, then c
// matches and t reaches 3, giving true.
bool NamePattern::matches(std::string_view text) const {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t t = 0;
  std::size_t s = 0;
  std::size_t star_t = kNone;
  std::size_t star_s = 0;
  // Every token but "*" takes exactly one byte, so going back to the last "*" is enough.
  while (s < text.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_t = t++;
      star_s = s;
    } else if (t < tokens_.size() && matches_one(tokens_[t], static_cast<unsigned char>(text[s]))) {
      ++t;
      ++s;
    } else if (star_t != kNone) {
      t = star_t + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

NamePattern compile_fixed_pattern(std::string_view text) {
  auto compiled = NamePattern::compile(text);
  if (!compiled) fatal("access: " + compiled.error());
  return std::move(compiled).value();
}

}  // namespace tosukaya::access
