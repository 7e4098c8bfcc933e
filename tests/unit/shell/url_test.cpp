// The URL check of the built-in development server address: accepted URLs and refused texts.
#include "shell/url.hpp"

#include <gtest/gtest.h>

namespace {

using tosukaya::parse_url;

// Each case gives the expected scheme, host, optional port, path and the text() form built back
// from the parts.
TEST(Url, ParsesAuthorityUrls) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    const char* normalised;
  };
  // Scheme and host come back lowercased, and a missing path becomes "/". Query and fragment stay
  // out of path but are kept in text(). A bracketed IPv6 host keeps its brackets, and "host:" with
  // no digits gives no port and drops the ':' from text().
  const Case cases[] = {
      {"http://localhost:1420/", "http", "localhost", 1420, "/", "http://localhost:1420/"},
      {"http://localhost:1420", "http", "localhost", 1420, "/", "http://localhost:1420/"},
      {"HTTPS://Example.COM/a/b?q=1#top", "https", "example.com", std::nullopt, "/a/b", "https://example.com/a/b?q=1#top"},
      {"http://127.0.0.1:47123/api", "http", "127.0.0.1", 47123, "/api", "http://127.0.0.1:47123/api"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "/", "http://[::1]:8080/"},
      {"http://host:/x", "http", "host", std::nullopt, "/x", "http://host/x"},
      {"http://h:65535/", "http", "h", 65535, "/", "http://h:65535/"},
  };
  for (const Case& c : cases) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error();
    EXPECT_EQ(url.value().scheme, c.scheme) << c.text;
    EXPECT_EQ(url.value().host, c.host) << c.text;
    // An absent port stays std::nullopt rather than becoming the scheme's default: the HTTPS case
    // expects nullopt.
    EXPECT_EQ(url.value().port, c.port) << c.text;
    EXPECT_EQ(url.value().path, c.path) << c.text;
    EXPECT_EQ(url.value().text(), c.normalised) << c.text;
  }
}

TEST(Url, RefusesWhatIsNotAnAuthorityUrl) {
  // Refused: no scheme or no "//", an empty host, a space in the host, a non-digit port, 65536
  // (one past 65535, which is accepted above), user info, a scheme starting with a digit or
  // holding '_', an unclosed or non-hex bracket, and a trailing newline.
  const char* cases[] = {"",
                         "localhost:1420",
                         "//localhost/",
                         "http:/localhost/",
                         "http://",
                         "http://:1420/",
                         "http://local host/",
                         "http://localhost:14a0/",
                         "http://localhost:65536/",
                         "http://user@localhost/",
                         "1http://localhost/",
                         "ht_tp://localhost/",
                         "http://[::1/",
                         "http://[zz]/",
                         "http://localhost/\n"};
  // The quotes in the failure message make leading and trailing whitespace in a case visible.
  for (const char* text : cases) EXPECT_FALSE(parse_url(text)) << '"' << text << '"';
}

}  // namespace
