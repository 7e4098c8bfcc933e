// Assembly of the application context from the values fixed in the program.
#include "app/context.hpp"

#include <array>
#include <string_view>

#include "page_files/embedded_page_file_table.hpp"
#include "util/fatal.hpp"

namespace tosukaya {
namespace {

// These constants fill the configuration and package fields. The version text also feeds the
// semantic-version parse.
constexpr std::string_view product_name = "tosukaya";
constexpr std::string_view version_text = "1.2.0";
constexpr std::string_view identifier = "com.tosuka-ya.win-app";
constexpr std::string_view dev_server_url = "http://localhost:1420/";

// Static storage: the pixels stay in read-only data and the context only borrows them.
constexpr std::array<std::uint8_t, 16 * 16 * 4> window_icon_rgba = {
#include "window_icon.inc"
};

// The page "index.html" opens in the window labelled "main", the same label the permission grant's
// window pattern names.
WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "HEIC → JPG 変換ツール";
  window.width = 900;
  window.height = 800;
  return window;
}

// Takes the parse result by value. On failure, it stops the program with the field's name and the
// parser's error.
template <class T>
T parse_or_stop(Result<T> parsed, std::string_view what) {
  if (!parsed) fatal("built-in " + std::string(what) + " does not parse: " + parsed.error());
  return std::move(parsed).value();
}

}  // namespace

// Fills one Context's configuration, package data, page files, permissions and window icon. Any
// built-in value that fails to parse or resolve stops the program instead of returning.
Context build_app_context() {
  Context context;

  AppConfig& config = context.config;
  config.product_name = std::string(product_name);
  config.version = std::string(version_text);
  config.identifier = std::string(identifier);
  config.windows.push_back(main_window());

  config.build.dev_url = parse_or_stop(parse_url(dev_server_url), "development server address");
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  const std::string version_copy(version_text);
  context.package.name = std::string(product_name);
  context.package.version = parse_or_stop(parse_semantic_version(version_copy), "package version");
  context.package.authors = "you";
  // Placeholders from the project template; nothing shows them.
  context.package.description = "An application";
  context.package.build_name = "app";

  // Only the address of the embedded page table is stored, so that table must outlive the context.
  context.page_files = &embedded_page_files();
  context.permissions = access::build_permission_data();

  // 16 by 16 pixels at four bytes each fills the 1024-byte array exactly.
  context.default_window_icon = IconImage{window_icon_rgba, 16, 16};
  return context;
}

// Only builds the context. app_main hands this function to run_application.
Context context_thread_body() { return build_app_context(); }

}  // namespace tosukaya
