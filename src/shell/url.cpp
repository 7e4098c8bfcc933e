// The absolute-URL check: enough to catch a mistyped built-in address, not a general URL library.
#include "shell/url.hpp"

namespace tosukaya {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Host names, IPv4 addresses and bracketed IPv6 addresses share these characters.
bool is_host_char(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_'; }

// Any byte up to 0x20, which includes the space, and DEL count. Bytes from 0x80 up pass this
// check, but the scheme and host checks then reject them.
bool has_blank_or_control(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return true;
  }
  return false;
}

Result<std::string> check_host(std::string_view host) {
  if (host.empty()) return make_error("has no host");
  if (host.front() == '[') {
    // The brackets must hold at least one character, so "[]" fails. Only hex digits, ':' and '.'
    // are allowed inside; the shape of the address is not checked.
    if (host.size() < 3 || host.back() != ']') return make_error("has a broken IPv6 host");
    for (char c : host.substr(1, host.size() - 2)) {
      if (!(is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) {
        return make_error("has a broken IPv6 host");
      }
    }
    // An IPv6 host is kept exactly as written, brackets and letter case included, while other
    // hosts are lowercased.
    return std::string(host);
  }
  std::string lower;
  for (char c : host) {
    if (!is_host_char(c)) return make_error("has an invalid character in its host");
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower;
}

Result<std::optional<std::uint16_t>> check_port(std::string_view port) {
  if (port.empty()) return std::optional<std::uint16_t>{};  // "host:" means the default port
  unsigned value = 0;
  for (char c : port) {
    if (!is_digit(c)) return make_error("has a port that is not a number");
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps value at or below 655359, so a long run of digits cannot
    // overflow. "65536" fails on its last digit, and leading zeros pass: "080" gives 80.
    if (value > 65535) return make_error("has a port above 65535");
  }
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(value)};
}

}  // namespace

// The texts below are built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict) for
// `"literal" + std::string(...)`.
std::string Url::text() const {
  std::string out = scheme;
  out.append("://").append(host);
  if (port) out.append(":").append(std::to_string(*port));
  out.append(path);
  if (!query.empty()) out.append("?").append(query);
  if (!fragment.empty()) out.append("#").append(fragment);
  return out;
}

Result<Url> parse_url(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    std::string message = "URL \"";
    message.append(text).append("\" ").append(why);
    return make_error(std::move(message));
  };
  if (has_blank_or_control(text)) return fail("contains a blank or a control character");

  const std::size_t colon = text.find(':');
  // The scheme must be non-empty and start with a letter, and its letters are lowercased as they
  // are copied.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return fail("has no scheme");
  Url url;
  for (char c : text.substr(0, colon)) {
    if (!is_scheme_char(c)) return fail("has an invalid scheme");
    url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view rest = text.substr(colon + 1);
  // Only URLs with an authority are accepted, so "mailto:x" fails here.
  if (rest.substr(0, 2) != "//") return fail("has no authority");
  rest.remove_prefix(2);

  // The authority ends at the first '/', '?' or '#', and that character stays at the front of rest
  // as the start of the path, query or fragment.
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("has user information");

  // The port colon is the last one outside an IPv6 bracket.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t port_colon = authority.rfind(':');
  // For "[::1]:8080" the bracket is at 4 and the last colon at 5, so there is a port. For "[::1]"
  // the last colon is at 2, inside the bracket, so there is none. For "host:80" there is no
  // bracket, so the colon marks the port.
  const bool has_port = port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket);
  auto host = check_host(authority.substr(0, has_port ? port_colon : std::string_view::npos));
  if (!host) return fail(host.error());
  url.host = std::move(host).value();
  if (has_port) {
    auto port = check_port(authority.substr(port_colon + 1));
    if (!port) return fail(port.error());
    url.port = port.value();
  }

  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (!rest.empty()) url.path = std::string(rest);
  return url;
}

}  // namespace tosukaya
