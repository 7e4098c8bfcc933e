// Serving page requests from the page-file table: request paths, escapes, fallbacks, MIME types.
#include "shell/page_request.hpp"
#include "support/map_page_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using tosukaya::PageFileTable;
using tosukaya::shell::serve_page_request;

using tosukaya::test::MapPageFiles;

const MapPageFiles& site() {
  // Built once and shared by every case. Keys are absolute paths. "/guide.html" and
  // "/guide/index.html" both exist to show which fallback wins, and "/100%.txt" holds a '%' that
  // does not begin a valid escape.
  static const MapPageFiles files({
      {"/index.html", "document"},
      {"/assets/app.js", "script"},
      {"/about.html", "about"},
      {"/docs/index.html", "docs"},
      {"/guide.html", "guide page"},
      {"/guide/index.html", "guide folder"},
      {"/a b.txt", "blank"},
      {"/a/b.css", "nested"},
      {"/100%.txt", "percent"},
  });
  return files;
}

struct RequestCase {
  const char* path;
  const char* body;
  const char* mime_type;
};

class PageRequest : public testing::TestWithParam<RequestCase> {};

// The body is a byte range, copied into a string so it can be compared with the expected text.
TEST_P(PageRequest, ServesTheExpectedFile) {
  const RequestCase& c = GetParam();
  const auto response = serve_page_request(site(), c.path);
  ASSERT_TRUE(response) << c.path;
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), c.body) << c.path;
  EXPECT_EQ(response->mime_type, c.mime_type) << c.path;
}

// Any path that matches no key and no fallback is answered by "/index.html", so a body of
// "document" marks a miss in the cases below.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageRequest,
    testing::Values(
        // The root and the document.
        RequestCase{"/", "document", "text/html"}, RequestCase{"", "document", "text/html"},
        RequestCase{"//", "document", "text/html"}, RequestCase{"/index.html", "document", "text/html"},
        // Exact keys, one trailing slash dropped.
        RequestCase{"/assets/app.js", "script", "text/javascript"},
        RequestCase{"/assets/app.js/", "script", "text/javascript"},
        // Fallbacks in order: path + ".html", path + "/index.html", then the document.
        RequestCase{"/about", "about", "text/html"}, RequestCase{"/docs", "docs", "text/html"},
        RequestCase{"/docs/", "docs", "text/html"}, RequestCase{"/guide", "guide page", "text/html"}, RequestCase{"/no/such/file.js", "document", "text/html"},
        RequestCase{"/assets", "document", "text/html"},
        // Keys are case-sensitive: a capitalised path is not the file, so the document answers.
        RequestCase{"/ABOUT", "document", "text/html"}, RequestCase{"/Assets/app.js", "document", "text/html"},
        // Percent escapes are decoded; an encoded "/" separates parts like a plain one.
        RequestCase{"/a%20b.txt", "blank", "text/plain"}, RequestCase{"/a%2Fb.css", "nested", "text/css"},
        RequestCase{"/a%2fb.css", "nested", "text/css"}, RequestCase{"/%61bout", "about", "text/html"},
        // A broken escape stays as written.
        RequestCase{"/100%.txt", "percent", "text/plain"}, RequestCase{"/%zz", "document", "text/html"},
        RequestCase{"/%", "document", "text/html"}, RequestCase{"/about%2", "document", "text/html"},
        // Empty and "." parts are not parts.
        RequestCase{"/a//b.css", "nested", "text/css"}, RequestCase{"/./a/./b.css", "nested", "text/css"},
        // ".." names no key: only table keys are ever served.
        RequestCase{"/docs/../about", "document", "text/html"},
        RequestCase{"/%2e%2e/%2e%2e/etc/passwd", "document", "text/html"},
        RequestCase{"/../index.html", "document", "text/html"}));

// Without "/index.html" there is nothing to fall back to: "/" and unknown paths give no response,
// while an exact key is still served.
TEST(PageRequestWithoutDocument, UnknownPathGivesNothingKnownPathStillServed) {
  const MapPageFiles files(std::map<std::string, std::string, std::less<>>{{"/assets/app.js", "script"}});
  EXPECT_FALSE(serve_page_request(files, "/"));
  EXPECT_FALSE(serve_page_request(files, "/missing"));
  EXPECT_TRUE(serve_page_request(files, "/assets/app.js"));
}

// The MIME type comes from the extension of the key that was served. "/x.PNG" gives image/png, so
// case is ignored. "/dir.d/file" gives octet-stream because its dot belongs to a folder, not to
// the last part.
TEST(PageRequestMimeType, FollowsTheServedKeysExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/x.html", "text/html"},       {"/x.js", "text/javascript"},   {"/x.mjs", "text/javascript"},
      {"/x.css", "text/css"},         {"/x.svg", "image/svg+xml"},    {"/x.png", "image/png"},
      {"/x.PNG", "image/png"},        {"/x.ico", "image/vnd.microsoft.icon"},
      {"/x.json", "application/json"}, {"/x.woff2", "font/woff2"},    {"/x.wasm", "application/wasm"},
      {"/x.txt", "text/plain"},       {"/x.bin", "application/octet-stream"},
      {"/noext", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
  };
  // Includes "/index.html" so that a miss still returns a response ("document") and fails the body
  // check, instead of failing the ASSERT.
  std::map<std::string, std::string, std::less<>> entries = {{"/index.html", "document"}};
  // Each body is its own key, so the body check proves that exactly this file was served and not a
  // fallback.
  for (const auto& [key, type] : cases) entries.emplace(key, key);
  const MapPageFiles files(std::move(entries));
  for (const auto& [key, type] : cases) {
    const auto response = serve_page_request(files, key);
    ASSERT_TRUE(response) << key;
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), key);
    EXPECT_EQ(response->mime_type, type) << key;
  }
}

}  // namespace
