// The page-file table that the embedding tool generates, over a small page build in the test
// tree, and the table's lookup and decompression over hand-made data.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page_files/embedded_page_file_table.hpp"
#include "page_digest.hpp"

namespace {

namespace fs = std::filesystem;
using tosukaya::EmbeddedPageFile;
using tosukaya::EmbeddedPageFileTable;
using tosukaya::embedded_page_files;

// Keys begin with '/', and substr(1) drops it so the key joins under the fixture folder: "/a.txt"
// reads PAGE_FIXTURE_DIR/a.txt. Joining an absolute path with operator/ would replace the folder
// instead. EXPECT lets a missing file give an empty vector, which then fails the comparison that
// uses it.
std::vector<std::uint8_t> read_fixture(const std::string& key) {
  std::ifstream in(fs::path(PAGE_FIXTURE_DIR) / key.substr(1), std::ios::binary);
  EXPECT_TRUE(in) << key;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GeneratedPageFileTable, ListsScriptDocumentItsReferencesThenTheRestByKey) {
  std::vector<std::string> keys;
  for (const auto& [key, stored] : embedded_page_files().list()) keys.emplace_back(key);
  // The expected order is the module script, then the document, then the files the document
  // references, then the rest in ascending key order ("/a.txt" < "/assets/b.txt" < "/logo.svg").
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/index-Ab12Cd34.js", "/index.html", "/favicon.svg",
                                            "/assets/index-Ab12Cd34.css", "/a.txt", "/assets/b.txt", "/logo.svg"}));
}

// get gives decompressed bytes and list gives the stored bytes. Both are checked: get against the
// fixture file, and the stored bytes by decompressing them to the same result.
TEST(GeneratedPageFileTable, GetGivesEveryFileAsBuiltAndListGivesItsStoredBytes) {
  for (const auto& [key, stored] : embedded_page_files().list()) {
    const auto plain = embedded_page_files().get(key);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(*plain, read_fixture(std::string(key))) << key;
    EXPECT_EQ(tosukaya::brotli_decompress(stored), plain) << key;
  }
}

TEST(GeneratedPageFileTable, OnlyExactKeysAreFound) {
  // Lookup does no case folding, no path normalisation, no stripping of a query and no directory
  // index: only the exact built key matches.
  const char* absent[] = {"/INDEX.HTML", "/Index.html", "index.html", "/index.htm", "/index.html/", "//index.html",
                          "/assets/", "/", "", "/assets/../index.html", "/favicon.svg?v=1", "/no-such-file.js"};
  for (const char* key : absent) EXPECT_FALSE(embedded_page_files().get(key)) << key;
}

TEST(GeneratedPageFileTable, DigestIsTheModuleScriptsSha256ForEveryPage) {
  const auto script = read_fixture("/assets/index-Ab12Cd34.js");
  const std::vector<std::string> expected = {tosukaya::tools::csp_sha256_source(script)};
  // A key absent from the table ("/other.html") gets the same single digest, so the digest list
  // does not depend on the page key.
  EXPECT_EQ(embedded_page_files().digests("/index.html"), expected);
  EXPECT_EQ(embedded_page_files().digests("/other.html"), expected);
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& plain) {
  // size is in and out: the buffer's capacity going in, the written length coming back, so the
  // resize trims the vector to the stream.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedPageFileTable, DecompressesFarBeyondTheStoredSizeAndRejectsBrokenStreams) {
  std::vector<std::uint8_t> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 7);
  const auto good = compress(big);
  // The repeating 0..6 pattern compresses well. The assert demands a stream under 1% of 300000
  // bytes (under 3000), so decompression must grow its buffer far past the stored size.
  ASSERT_LT(good.size() * 100, big.size());  // many growth steps from the stored size

  // truncated keeps the first half of a valid stream, and trailing adds one byte after a complete
  // stream.
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  const auto empty = compress({});

  // The third field is each file's plain size.
  const EmbeddedPageFile files[] = {{"/big", good, big.size()},
                                    {"/truncated", truncated, big.size()},
                                    {"/trailing", trailing, big.size()},
                                    {"/garbage", garbage, 0},
                                    {"/empty", empty, 0}};
  // Slot count 1 with every key hashing to slot 0 would only find the first; give each key its own
  // slot by trying seeds, as the tool does.
  std::uint64_t seed = 0;
  std::vector<std::uint16_t> slots;
  // Each seed places every key at hash % 8. The first collision clears ok and moves to the next
  // seed, and slots keeps each file's index. Eight slots for five files makes a collision-free
  // seed likely soon.
  for (;; ++seed) {
    slots.assign(8, EmbeddedPageFileTable::empty_slot);
    bool ok = true;
    for (std::uint16_t i = 0; i < std::size(files) && ok; ++i) {
      auto& slot = slots[tosukaya::page_key_hash(files[i].key, seed) % slots.size()];
      ok = slot == EmbeddedPageFileTable::empty_slot;
      slot = i;
    }
    if (ok) break;
  }
  const EmbeddedPageFileTable table(files, slots, seed, "'sha256-x'");

  EXPECT_EQ(table.get("/big"), big);
  EXPECT_EQ(table.get("/empty"), std::vector<std::uint8_t>{});
  // Each broken stream yields no value rather than partial bytes.
  EXPECT_FALSE(table.get("/truncated"));
  EXPECT_FALSE(table.get("/trailing"));
  EXPECT_FALSE(table.get("/garbage"));
  EXPECT_FALSE(table.get("/missing"));
}

TEST(EmbeddedPageFileTable, EmptyTableFindsNothing) {
  // With no files and no slots, lookups still answer with nothing.
  const EmbeddedPageFileTable table({}, {}, 0, "'sha256-x'");
  EXPECT_FALSE(table.get("/index.html"));
  EXPECT_TRUE(table.list().empty());
}

}  // namespace
