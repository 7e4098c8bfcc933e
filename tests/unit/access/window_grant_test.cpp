// Resolving grants: the main window's 96 calls, and the general rules on a small fixture of tables.
#include "access/window_grant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/permission_data.hpp"
#include "util/fatal.hpp"

namespace tosukaya::access {
namespace {

using Strings = std::vector<std::string>;

// Built on first call and shared by every test in the file. The function-local static is
// initialised once, and the const reference keeps any test from changing what the others see.
const PermissionData& data() {
  static const PermissionData built = build_permission_data();
  return built;
}

// Turns compiled patterns back into their source text, in the same order, so assertions can
// compare plain strings instead of pattern objects.
Strings pattern_texts(const std::vector<NamePattern>& patterns) {
  Strings texts;
  for (const NamePattern& p : patterns) texts.push_back(p.text());
  return texts;
}

// Written out from the list of the page's allowed calls, not derived from the tables.
Strings expected_allowed_keys() {
  // Each pair expands to keys of the form "plugin:<module>|<command>". For example, ("dialog",
  // "open") becomes "plugin:dialog|open". The per-module counts 7+5+4+5+22+2+8+1+11+4+26 give 95
  // plugin keys.
  const std::vector<std::pair<std::string, Strings>> by_module = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
               "lantern_version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                  "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                  "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
  };
  // The app's own command carries no plugin prefix, so it seeds the list as it is and becomes the
  // 96th key.
  Strings keys = {"convert_heic_to_jpg"};
  for (const auto& [module, commands] : by_module) {
    for (const std::string& command : commands) keys.push_back("plugin:" + module + "|" + command);
  }
  // The comparison in the test below is order-sensitive, and it expects the keys of access.allowed
  // to come out ascending. "convert_heic_to_jpg" sorts ahead of every "plugin:" key because 'c' <
  // 'p'.
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(WindowGrantTest, MainWindowGetsExactlyTheListedCalls) {
  const ResolvedAccess& access = data().access;
  Strings keys;
  for (const auto& [key, rules] : access.allowed) keys.push_back(key);
  const Strings expected = expected_allowed_keys();
  // Guards the hand-written list itself. A miscounted edit fails here, with a clear size, before
  // the long vector comparison.
  ASSERT_EQ(expected.size(), 96u);
  EXPECT_EQ(keys, expected);

  for (const auto& [key, rules] : access.allowed) {
    SCOPED_TRACE(key);
    // Every "plugin:event|" command is expected to carry two rules in the resolved data. Every
    // other key carries exactly one.
    EXPECT_EQ(rules.size(), key.starts_with("plugin:event|") ? 2u : 1u);
    for (const AccessRule& rule : rules) {
      // Each rule must be for local content, limited to window "main", with no web view
      // restriction (empty list) and no per-command scope.
      EXPECT_TRUE(std::holds_alternative<LocalContent>(rule.content));
      EXPECT_EQ(pattern_texts(rule.window_patterns), Strings{"main"});
      EXPECT_TRUE(rule.webview_patterns.empty());
      EXPECT_FALSE(rule.scope_key.has_value());
    }
  }
  EXPECT_TRUE(access.denied.empty());
  EXPECT_TRUE(access.command_scopes.empty());
  EXPECT_TRUE(access.check_app_commands);

  // Only the opener module contributes a global scope. Its allow list must match these four URL
  // patterns in this order.
  ASSERT_EQ(access.global_scopes.size(), 1u);
  const ScopeValues& opener = access.global_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{
                              {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

// A small set of tables that exercises what the fixed ones do not: denying permissions, named groups,
// permissions with both commands and scope values, and web view patterns and remote content in a grant.
PermissionTableSet fixture_tables() {
  // Covers a deny permission and a cross-table group reference. The core default group lists
  // "core:x:extra", which names group "extra" in the table keyed "core:x".
  PermissionTableSet set;
  ModulePermissionTable core;
  core.default_group = PermissionGroup{"default", "", {"allow-a", "deny-b", "core:x:extra"}};
  core.permissions["allow-a"] = PermissionEntry{.identifier = "allow-a", .allowed_commands = {"a"}};
  core.permissions["deny-b"] = PermissionEntry{.identifier = "deny-b", .denied_commands = {"b"}};
  set["core"] = core;
  ModulePermissionTable x;
  x.groups["extra"] = PermissionGroup{"extra", "", {"scoped", "urls"}};
  // Carries both a command and scope values, so its values should land in command_scopes and be
  // tied to the rules for "c".
  x.permissions["scoped"] = PermissionEntry{
      .identifier = "scoped", .allowed_commands = {"c"}, .allowed_scope = std::vector<nlohmann::json>{1},
      .denied_scope = std::vector<nlohmann::json>{2}};
  // Has scope values but no commands, so it can only feed the global scope of its table.
  x.permissions["urls"] = PermissionEntry{.identifier = "urls", .denied_scope = std::vector<nlohmann::json>{"d"}};
  set["core:x"] = x;
  return set;
}

TEST(WindowGrantTest, ResolvesDenialsNamedGroupsAndCommandScopes) {
  const WindowGrant grant{.window_patterns = {"w*"},
                          .webview_patterns = {"v1", "v2"},
                          .remote_urls = {"https://a/*", "https://b/*"},
                          .groups = {"core:default"}};
  // The grant reaches "core:x" only through the default group's member "core:x:extra".
  const ResolvedAccess access = resolve_grant(fixture_tables(), grant, {});

  Strings allowed;
  for (const auto& [key, rules] : access.allowed) allowed.push_back(key);
  // "deny-b" adds nothing to allowed. Command "c" from table "core:x" appears as "plugin:x|c",
  // while its global scope below stays under the full key "core:x".
  EXPECT_EQ(allowed, (Strings{"plugin:core|a", "plugin:x|c"}));
  ASSERT_EQ(access.denied.size(), 1u);
  EXPECT_EQ(access.denied.begin()->first, "plugin:core|b");

  // One rule per remote URL pattern, each with all of the grant's window and web view patterns.
  const std::vector<AccessRule>& rules = access.allowed.at("plugin:x|c");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(std::get<RemoteContent>(rules[0].content).url_pattern.text(), "https://a/*");
  EXPECT_EQ(std::get<RemoteContent>(rules[1].content).url_pattern.text(), "https://b/*");
  EXPECT_EQ(pattern_texts(rules[1].webview_patterns), (Strings{"v1", "v2"}));
  EXPECT_EQ(pattern_texts(rules[1].window_patterns), Strings{"w*"});
  ASSERT_TRUE(rules[0].scope_key.has_value());
  // Both rules point at one shared scope key, so the allow and deny values are stored once in
  // command_scopes.
  EXPECT_EQ(rules[0].scope_key, rules[1].scope_key);
  const ScopeValues& scope = access.command_scopes.at(*rules[0].scope_key);
  EXPECT_EQ(scope.allow, std::vector<nlohmann::json>{1});
  EXPECT_EQ(scope.deny, std::vector<nlohmann::json>{2});
  // "allow-a" has no scope values, so its rule gets no scope key.
  EXPECT_FALSE(access.allowed.at("plugin:core|a")[0].scope_key.has_value());

  // A scope-only permission feeds the global scope under its table's module key.
  EXPECT_TRUE(access.global_scopes.at("core:x").allow.empty());
  EXPECT_EQ(access.global_scopes.at("core:x").deny, std::vector<nlohmann::json>{"d"});
}

TEST(WindowGrantTest, BrokenGrantConstantsStop) {
  struct Broken {
    const char* why;
    WindowGrant grant;
  };
  const Broken cases[] = {
      {"missing table", {.window_patterns = {"main"}, .groups = {"nope:default"}}},
      {"missing group", {.window_patterns = {"main"}, .groups = {"core:nope"}}},
      {"not a reference", {.window_patterns = {"main"}, .groups = {"allow-a"}}},
      {"window pattern", {.window_patterns = {"[main"}, .groups = {"core:default"}}},
      {"url pattern", {.window_patterns = {"main"}, .remote_urls = {"https://[x"}, .groups = {"core:default"}}},
  };
  const PermissionTableSet set = fixture_tables();
  for (const Broken& c : cases) {
    EXPECT_THROW(resolve_grant(set, c.grant, {}), FatalStop) << c.why;
  }
  // A group member naming an absent permission also stops resolution. That holds even when the
  // group is reached only indirectly, through core:default and then core:x:extra.
  PermissionTableSet dangling = fixture_tables();
  dangling.at("core:x").groups.at("extra").members.push_back("allow-missing");
  EXPECT_THROW(resolve_grant(dangling, {.window_patterns = {"main"}, .groups = {"core:default"}}, {}), FatalStop);
}

}  // namespace
}  // namespace tosukaya::access
