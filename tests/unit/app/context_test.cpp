// The assembled application context: identity, the window, build and packaging settings, the
// package information, the window icon and the page files, as the shell sees them.
#include "app/context.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "page_files/embedded_page_file_table.hpp"

namespace {

using tosukaya::build_app_context;
using tosukaya::Context;

TEST(AppContext, IdentityAndTheOneWindow) {
  // Each test builds its own context, so no test depends on another's copy.
  const Context context = build_app_context();
  EXPECT_EQ(context.config.product_name, "tosukaya");
  EXPECT_EQ(context.config.version, "1.2.0");
  EXPECT_EQ(context.config.identifier, "com.tosuka-ya.win-app");
  EXPECT_FALSE(context.config.main_binary_name);
  EXPECT_TRUE(context.config.plugin_settings.empty());

  ASSERT_EQ(context.config.windows.size(), 1u);
  const tosukaya::WindowConfig& window = context.config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "HEIC → JPG 変換ツール");
  EXPECT_EQ(window.width, 900.0);
  EXPECT_EQ(window.height, 800.0);
  // Placed by the system, resizable to any size, an ordinary framed window over plain HTTP.
  EXPECT_FALSE(window.x || window.y || window.center);
  EXPECT_FALSE(window.min_width || window.min_height || window.max_width || window.max_height);
  EXPECT_TRUE(window.create && window.visible && window.focus && window.resizable && window.decorations);
  EXPECT_FALSE(window.maximized || window.fullscreen || window.always_on_top || window.transparent);
  EXPECT_FALSE(window.use_https_scheme || window.zoom_hotkeys || window.incognito);
  EXPECT_TRUE(window.drag_drop);
}

TEST(AppContext, NoContentSecurityPolicyAndTheBuildSettings) {
  const Context context = build_app_context();
  EXPECT_FALSE(context.config.security.content_security_policy);
  EXPECT_FALSE(context.config.security.dev_content_security_policy);
  EXPECT_FALSE(context.config.security.asset_protocol);
  EXPECT_FALSE(context.config.app.global_page_api);

  const tosukaya::Url& dev = context.config.build.dev_url;
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, std::optional<std::uint16_t>(1420));
  EXPECT_EQ(dev.text(), "http://localhost:1420/");
  EXPECT_EQ(context.config.build.frontend_dist, "../dist");
}

TEST(AppContext, PackagingIconsExistInOrder) {
  const Context context = build_app_context();
  const std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"};
  EXPECT_TRUE(context.config.bundle.all_targets);
  ASSERT_EQ(context.config.bundle.icons, expected);

  // Each file is in the project and is of the kind its name says.
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path() / "../../..";
  // The third entry is built with an explicit length of 4 because it contains NUL bytes. Built
  // from a plain literal, it would end at the first NUL.
  const std::pair<const char*, std::string> magic[] = {{"png", "\x89PNG"}, {"icns", "icns"}, {"ico", std::string("\0\0\1\0", 4)}};
  for (const std::string& icon : expected) {
    std::ifstream in(root / icon, std::ios::binary);
    ASSERT_TRUE(in) << icon;
    // A file shorter than four bytes leaves the preset NULs in place, so the comparison still
    // fails for a non-ico file.
    std::string head(4, '\0');
    in.read(head.data(), 4);
    const std::string extension = icon.substr(icon.rfind('.') + 1);
    for (const auto& [ext, bytes] : magic) {
      if (extension == ext) {
        EXPECT_EQ(head, bytes) << icon;
      }
    }
  }
}

TEST(AppContext, PackageInformation) {
  const Context context = build_app_context();
  EXPECT_EQ(context.package.name, "tosukaya");
  EXPECT_EQ(context.package.version, (tosukaya::SemanticVersion{1, 2, 0, "", ""}));
  EXPECT_EQ(context.package.authors, "you");
}

TEST(AppContext, WindowIconIsLentFromReadOnlyData) {
  const Context first = build_app_context();
  // The same context is built along a second path. The pointer comparison below then shows both
  // share one read-only copy of the icon pixels.
  const Context second = tosukaya::context_thread_body();
  const tosukaya::IconImage& icon = first.default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  // 16 × 16 pixels × 4 bytes (RGBA) = 1024.
  ASSERT_EQ(icon.rgba.size(), 1024u);
  EXPECT_EQ(icon.rgba.data(), second.default_window_icon.rgba.data());  // the same bytes, never a copy
  bool some_opaque = false, some_clear = false;
  // Starting at index 3 and stepping by 4 visits only the alpha byte of each pixel.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    some_opaque = some_opaque || icon.rgba[i] == 255;
    some_clear = some_clear || icon.rgba[i] == 0;
  }
  EXPECT_TRUE(some_opaque && some_clear);  // a picture with transparent corners, not a blank
  EXPECT_FALSE(first.app_icon);
}

TEST(AppContext, PageFilesAreTheEmbeddedTable) {
  const Context context = build_app_context();
  EXPECT_EQ(context.page_files, &tosukaya::embedded_page_files());
  // Stops before the dereferences below if the pointer comparison above failed and the pointer is
  // null.
  ASSERT_NE(context.page_files, nullptr);
  EXPECT_TRUE(context.page_files->get("/index.html"));
  // The page file must be known under exactly one digest.
  EXPECT_EQ(context.page_files->digests("/index.html").size(), 1u);
  EXPECT_TRUE(context.plugin_page_scripts.empty());
}

}  // namespace
