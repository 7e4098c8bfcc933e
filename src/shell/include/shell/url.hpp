// A small absolute-URL check for the built-in development server address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tosukaya {

// scheme://host[:port][path][?query][#fragment]; the scheme is lower-cased, the path is "/" when absent.
struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path = "/";
  std::string query;     // without "?"
  std::string fragment;  // without "#"

  std::string text() const;  // the normalised form
  bool operator==(const Url&) const = default;
};

// Accepts only hierarchical URLs with an authority (the development server's kind of URL);
// no user info, no blanks or control characters.
Result<Url> parse_url(std::string_view text);

}  // namespace tosukaya
