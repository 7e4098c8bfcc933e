// The application context: everything the shell needs to open the window and serve the page,
// fixed when the program is built, assembled once at start and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/page_file_table.hpp"

namespace tosukaya {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a key of the page files, or an absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool center = false;
  std::optional<double> x, y;  // none: the system places the window
  std::optional<double> min_width, min_height, max_width, max_height;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool transparent = false;
  bool zoom_hotkeys = false;
  bool drag_drop = true;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;      // none: nothing restricts the page
  std::optional<std::string> dev_content_security_policy;  // none
  bool freeze_prototype = false;
  bool asset_protocol = false;
};

struct BuildConfig {
  std::string dev_url;           // the development server, parsed at start
  std::string frontend_dist;     // where the page build lands, relative to the shell configuration
};

struct BundleConfig {
  bool active_all_targets = true;
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string build_name;
};

// RGBA pixels borrowed from the program's read-only data.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Context {
  AppConfig config;
  PackageInfo package;
  std::optional<IconImage> app_icon;  // none
  IconImage default_window_icon;
  const PageFileTable* page_files = nullptr;  // static data of the program
  // The permission tables and the resolved page-call permissions join here with the access check.
};

}  // namespace tosukaya
