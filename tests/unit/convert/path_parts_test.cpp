// Path pieces: the part below the input folder and the renamed output path.
#include "convert/path_parts.hpp"

#include <gtest/gtest.h>

namespace tosukaya {
namespace {

namespace fs = std::filesystem;

TEST(PathBelow, ComparesComponentsNotCharacters) {
  // The redundant slashes, the trailing slash and "." in these paths do not change the result.
  // "/input" is not below "/in" although its text starts with it. A path equal to its base gives
  // an empty part, and a base deeper than the path gives none.
  const struct {
    const char* path;
    const char* base;
    std::optional<std::string> below;
  } cases[] = {
      {"/in/a/b.heic", "/in", "a/b.heic"},      {"/in/a/b.heic", "/in/", "a/b.heic"},
      {"/in//a/./b.heic", "/in/.", "a/b.heic"}, {"in/x.heic", "in", "x.heic"},
      {"./in/x.heic", "./in", "x.heic"},        {"/in/x.heic", "/in/x.heic", ""},
      {"/input/x.heic", "/in", std::nullopt},   {"/in", "/in/x", std::nullopt},
  };
  for (const auto& c : cases) {
    // The expected part is compared as native text, so a trailing or doubled slash in it would
    // fail.
    const std::optional<fs::path> below = path_below(c.path, c.base);
    ASSERT_EQ(below.has_value(), c.below.has_value()) << c.path << " below " << c.base;
    if (below) {
      EXPECT_EQ(below->native(), *c.below) << c.path << " below " << c.base;
    }
  }
}

TEST(WithExtension, ReplacesOrAddsTheLastComponentsExtension) {
  // Only the last component's extension changes, and case does not matter. A name that is only a
  // leading dot and a word, such as ".heic", counts as having no extension, so ".jpg" is added.
  // "out/" has an empty last name, so the slash goes and "out" itself is renamed. An empty path
  // stays empty.
  const struct {
    const char* path;
    const char* renamed;
  } cases[] = {
      {"out/a/b/IMG_1.HEIC", "out/a/b/IMG_1.jpg"},
      {"out/a.b.heif", "out/a.b.jpg"},
      {"out/.heic", "out/.heic.jpg"},
      {"out/a.", "out/a.jpg"},
      {"out/noext", "out/noext.jpg"},
      {"out/", "out.jpg"},  // an input that is a file has an empty part below itself
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension(c.path, "jpg").native(), c.renamed) << c.path;
}

TEST(FileNameText, EmptyWhenNoNameOrNotUtf8) {
  // The last component comes back as text only when it is a real name in valid UTF-8. The 0xFF
  // byte, the root and ".." all give an empty string.
  EXPECT_EQ(file_name_text("/in/写真.heic"), "写真.heic");
  EXPECT_EQ(file_name_text("/in/\xff.heic"), "");
  EXPECT_EQ(file_name_text("/"), "");
  EXPECT_EQ(file_name_text("/in/.."), "");
}

}  // namespace
}  // namespace tosukaya
