// The page build that the program embeds: every file of the build, unchanged, under its key.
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
using tosukaya::embedded_page_files;

std::vector<std::uint8_t> read_built(std::string_view key) {
  // Same as the fixture reader but over the real build folder: dropping the leading '/' keeps the
  // path under PAGE_DIST_DIR.
  std::ifstream in(fs::path(PAGE_DIST_DIR) / key.substr(1), std::ios::binary);
  EXPECT_TRUE(in) << key;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedPage, HoldsEveryBuiltFileUnchanged) {
  std::vector<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(PAGE_DIST_DIR)) {
    // Keys are formed as '/' plus the path relative to the build folder with '/' separators, the
    // form the table uses.
    if (entry.is_regular_file()) built.push_back("/" + fs::relative(entry.path(), PAGE_DIST_DIR).generic_string());
  }
  const auto entries = embedded_page_files().list();
  // Equal counts, together with every table key being found among the built files, match the two
  // one to one as long as the table's keys are distinct.
  EXPECT_EQ(entries.size(), built.size());
  std::size_t stored_total = 0, plain_total = 0;
  for (const auto& [key, stored] : entries) {
    EXPECT_NE(std::find(built.begin(), built.end(), key), built.end()) << key;
    const auto plain = embedded_page_files().get(key);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(*plain, read_built(key)) << key;
    stored_total += stored.size();
    plain_total += plain->size();
  }
  // The totals are compared, not each file, so a small file that grows when compressed does not
  // fail the test.
  EXPECT_LT(stored_total, plain_total);  // stored compressed
}

TEST(EmbeddedPage, ScriptThenDocumentLeadTheTable) {
  const auto entries = embedded_page_files().list();
  ASSERT_GE(entries.size(), 2u);
  // The script's name carries a build-generated part, so only its prefix and suffix are checked.
  EXPECT_TRUE(entries[0].first.starts_with("/assets/index-") && entries[0].first.ends_with(".js")) << entries[0].first;
  EXPECT_EQ(entries[1].first, "/index.html");
}

TEST(EmbeddedPage, DocumentKeyIsExactAndCaseSensitive) {
  EXPECT_TRUE(embedded_page_files().get("/index.html"));
  for (const char* key : {"/INDEX.HTML", "index.html", "/index", "/nothing.js"}) {
    EXPECT_FALSE(embedded_page_files().get(key)) << key;
  }
}

TEST(EmbeddedPage, OneScriptDigestMatchingTheScript) {
  const auto entries = embedded_page_files().list();
  ASSERT_FALSE(entries.empty());
  const auto digests = embedded_page_files().digests("/index.html");
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0].size(), 53u);
  EXPECT_TRUE(digests[0].starts_with("'sha256-") && digests[0].ends_with("'")) << digests[0];
  // The first listed entry is the script, as the test above requires, so its digest must be the
  // page's only one.
  EXPECT_EQ(digests[0], tosukaya::tools::csp_sha256_source(read_built(entries[0].first)));
}

}  // namespace
