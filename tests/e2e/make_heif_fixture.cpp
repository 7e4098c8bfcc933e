// Writes a small HEIF test file for the end-to-end tests: make_heif_fixture <rgb8|truncated|not-heif> <path>.
#include <cstdio>
#include <string_view>

#include "support/heif_fixtures.hpp"

int main(int argc, char** argv) {
  using tosukaya::test::HeifFixture;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <rgb8|truncated|not-heif> <path>\n", argv[0]);
    return 2;
  }
  const std::string_view kind = argv[1];
  // The default is Rgb8. A kind other than the three listed names exits with code 2 and writes no
  // file.
  HeifFixture fixture = HeifFixture::Rgb8;
  if (kind == "truncated") {
    fixture = HeifFixture::Truncated;
  } else if (kind == "not-heif") {
    fixture = HeifFixture::NotHeif;
  } else if (kind != "rgb8") {
    std::fprintf(stderr, "unknown fixture kind %s\n", argv[1]);
    return 2;
  }
  // A failed write throws FatalStop from write_fixture. Nothing here catches it.
  tosukaya::test::write_fixture(fixture, argv[2]);
  return 0;
}
