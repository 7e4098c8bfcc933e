// The embedding tool refuses page builds that cannot make a working table, so that a broken page
// build stops the program's build instead of shipping a page without its script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct BrokenBuild {
  const char* name;
  std::map<std::string, std::string> files;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BrokenBuild& build, std::ostream* out) { *out << build.name; }

class EmbedTool : public testing::TestWithParam<BrokenBuild> {};

TEST_P(EmbedTool, RefusesBrokenPageBuild) {
  const tosukaya::test::TempDir temp;
  const fs::path root = temp.path() / "page";
  for (const auto& [path, text] : GetParam().files) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  const fs::path output = temp.path() / "table.cpp";
  const std::string command =
      std::string(EMBED_TOOL) + " '" + root.string() + "' '" + output.string() + "' 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Builds, EmbedTool,
    testing::Values(
        BrokenBuild{"no_document", {{"assets/index-a.js", "1"}}},
        BrokenBuild{"no_module_script",
                    {{"index.html", "<script src=\"/assets/index-a.js\"></script>"}, {"assets/index-a.js", "1"}}},
        BrokenBuild{"script_missing", {{"index.html", "<script type=\"module\" src=\"/assets/index-a.js\"></script>"}}},
        BrokenBuild{"reference_missing",
                    {{"index.html", "<script type=\"module\" src=\"/a.js\"></script><link href=\"/gone.css\">"},
                     {"a.js", "1"}}}),
    [](const testing::TestParamInfo<BrokenBuild>& param) { return std::string(param.param.name); });

TEST(EmbedTool, MissingFolderFails) {
  const tosukaya::test::TempDir temp;
  const fs::path output = temp.path() / "table.cpp";
  const std::string command =
      std::string(EMBED_TOOL) + " '" + (temp.path() / "missing").string() + "' '" + output.string() + "' 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
