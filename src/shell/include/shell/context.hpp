// The application context: everything the shell needs to open the window and serve the page.
// The app fills it in once at start; the shell only reads it afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "access/permission_data.hpp"
#include "shell/page_file_table.hpp"
#include "shell/semantic_version.hpp"
#include "shell/url.hpp"

namespace tosukaya {

// One window. The defaults are the shell's own; the context sets only label, page, title and size.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a key of the page files, or an absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  bool create = true;  // created at start
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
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
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool transparent = false;
  std::optional<std::string> background_color;  // none
  std::optional<std::string> theme;             // none: follows the system
  bool use_https_scheme = false;                // the local page protocol over plain HTTP
  bool zoom_hotkeys = false;
  bool drag_drop = true;
  bool browser_extensions = false;
  bool incognito = false;
  bool allow_link_preview = true;
  std::optional<bool> devtools;  // none: the shell's default
  std::optional<std::string> user_agent, proxy_url, additional_browser_args, data_directory, window_classname;
  std::optional<bool> background_throttling;  // none: the shell's default
};

struct AppSettings {
  bool tray_icon = false;
  bool global_page_api = false;  // the page carries the bridge in its own script
  bool macos_private_api = false;
  bool gtk_application_id = false;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;      // none: nothing restricts the page
  std::optional<std::string> dev_content_security_policy;  // none
  std::map<std::string, std::string> headers;              // no extra response headers
  bool freeze_prototype = false;
  bool isolation = false;       // page calls go straight to the shell
  bool asset_protocol = false;  // with an empty scope
  std::vector<std::string> asset_protocol_scope;
};

// Used by the build and the packaging only; the running program does not read it.
struct BuildConfig {
  Url dev_url;                // the development server, parsed at start
  std::string frontend_dist;  // where the page build lands, relative to the shell configuration
  std::optional<std::string> before_dev_command, before_build_command, before_bundle_command, runner;
  std::vector<std::string> features;
};

struct BundleConfig {
  bool active = true;
  bool all_targets = true;
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;    // none
  std::map<std::string, std::string> plugin_settings;  // none
  std::vector<WindowConfig> windows;
  AppSettings app;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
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
  // The permission tables of the shell modules and plug-ins, and the page-call permissions of the
  // main window resolved from them; the shell's access check reads the latter for the whole run.
  access::PermissionData permissions;
  std::vector<std::string> plugin_page_scripts;  // none
};

}  // namespace tosukaya
