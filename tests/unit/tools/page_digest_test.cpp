// SHA-256 and Base64 against published vectors, padding boundaries included.
#include "page_digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tosukaya::tools::base64;
using tosukaya::tools::csp_sha256_source;
using tosukaya::tools::sha256;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  // The span views the string's bytes without copying, so it is valid only while that string
  // lives. Each caller uses it within the same full expression.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  // Writes lowercase hex, high nibble first: byte 0xab gives "ab".
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Padding adds at least 9 bytes, a 0x80 byte and an 8-byte length, to fill 64-byte blocks. So 55
  // bytes fit one block (55 + 9 = 64) and 56 need two. 63, 64 and 119 (119 + 9 = 128) probe the
  // same edge, and a million bytes run through many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Lengths around the block boundary: the length field fits in the last block or needs another one.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256(bytes_of(c.input))), c.digest) << "input length " << c.input.size();
  }
}

TEST(Base64, EncodesWithPadding) {
  // Every 3 input bytes become 4 characters. One leftover byte gives 2 characters plus "==", two
  // give 3 plus "=". The last case reaches the end of the alphabet, where '/' appears.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(base64(bytes_of(input)), expected) << input;
}

TEST(CspSha256Source, IsTheQuotedSourceForm) {
  const std::string source = csp_sha256_source(bytes_of(""));
  EXPECT_EQ(source, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // 53 = 2 quotes + 7 for "sha256-" + 44 Base64 characters, since 32 digest bytes make 11 groups
  // of 4 with one '=' of padding.
  EXPECT_EQ(source.size(), 53u);
}

}  // namespace
