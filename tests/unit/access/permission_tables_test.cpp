// The twelve permission tables: keys, counts, default groups, the allow-/deny- pairs, replacement.
#include "access/permission_tables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tosukaya::access {
namespace {

using Strings = std::vector<std::string>;

// The tables are built once and shared by every test here; the replacement test builds its own
// copy because it changes them.
const PermissionTableSet& tables() {
  static const PermissionTableSet built = build_permission_tables();
  return built;
}

// Gives the identifiers in the permission map's iteration order, which the order test below
// depends on.
Strings identifiers(const ModulePermissionTable& table) {
  Strings ids;
  for (const auto& [id, entry] : table.permissions) ids.push_back(id);
  return ids;
}

// The keys come out in byte order: "core" precedes "core:app" as its prefix, and "dialog" and
// "opener" follow every "core:" key.
TEST(PermissionTablesTest, ModuleKeysInByteOrder) {
  Strings keys;
  for (const auto& [key, table] : tables()) keys.push_back(key);
  EXPECT_EQ(keys, (Strings{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                           "core:resources", "core:tray", "core:webview", "core:window", "dialog", "opener"}));
}

struct TableShape {
  const char* module_key;
  std::size_t permissions;
  // The default group members are listed in the table's own order, which is not sorted.
  Strings default_members;
};

// "core" has no permissions of its own. Its default group names the default groups of the other
// nine core modules, each written with its module key in front.
TEST(PermissionTablesTest, CountsAndDefaultGroups) {
  const TableShape shapes[] = {
      {"core", 0,
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app", 28,
       {"allow-version", "allow-name", "allow-lantern-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener"}},
      {"core:event", 8, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", 10, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu", 44,
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at", "allow-items",
        "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
        "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
        "allow-set-checked", "allow-set-icon"}},
      {"core:path", 16,
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname", "allow-extname",
        "allow-basename", "allow-is-absolute"}},
      {"core:resources", 2, {"allow-close"}},
      {"core:tray", 22,
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu", "allow-set-tooltip",
        "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path", "allow-set-icon-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview", 36,
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window", 152,
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
        "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
        "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
        "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
        "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-internal-toggle-maximize"}},
      {"dialog", 10, {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
      {"opener", 7, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
  };
  // Matching the number of rows to the number of tables means no table goes unchecked; at() throws
  // for a key that is missing.
  ASSERT_EQ(std::size(shapes), tables().size());
  std::size_t total = 0;
  for (const TableShape& shape : shapes) {
    SCOPED_TRACE(shape.module_key);
    const ModulePermissionTable& table = tables().at(shape.module_key);
    EXPECT_EQ(table.permissions.size(), shape.permissions);
    total += table.permissions.size();
    ASSERT_TRUE(table.default_group.has_value());
    EXPECT_EQ(table.default_group->identifier, "default");
    EXPECT_EQ(table.default_group->description, "");
    EXPECT_EQ(table.default_group->members, shape.default_members);
    EXPECT_TRUE(table.groups.empty());
    EXPECT_FALSE(table.value.has_value());
  }
  // 0 + 28 + 8 + 10 + 44 + 16 + 2 + 22 + 36 + 152 + 10 + 7 = 335.
  EXPECT_EQ(total, 335u);
}

TEST(PermissionTablesTest, DefaultGroupMembersExist) {
  for (const std::string& member : tables().at("core").default_group->members) {
    ASSERT_TRUE(member.ends_with(":default")) << member;
    // Removing the eight characters of ":default" turns "core:path:default" into the module key
    // "core:path".
    const std::string module_key = member.substr(0, member.size() - std::string(":default").size());
    ASSERT_TRUE(tables().contains(module_key)) << member;
    EXPECT_TRUE(tables().at(module_key).default_group.has_value()) << member;
  }
  for (const auto& [key, table] : tables()) {
    if (key == "core") continue;
    // Outside "core", default group members are plain identifiers from the module's own table, and
    // every one of them is an allow- entry.
    for (const std::string& member : table.default_group->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
      EXPECT_TRUE(table.permissions.contains(member)) << key << " " << member;
    }
  }
}

// Each permission but the opener's URL scope is one half of a pair for one command, underscores
// spelled as hyphens, and carries nothing else; all allow- entries come before all deny- entries.
TEST(PermissionTablesTest, PairRule) {
  for (const auto& [key, table] : tables()) {
    // The flag is reset for each table, so the allow-before-deny order is checked within a table
    // only.
    bool seen_deny = false;
    for (const auto& [id, entry] : table.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(entry.identifier, id);
      EXPECT_FALSE(entry.description.has_value());
      EXPECT_FALSE(entry.codes.has_value());
      EXPECT_EQ(entry.number, 0u);
      EXPECT_FALSE(entry.denied_scope.has_value());
      // allow-default-urls carries an allowed scope instead of a command and has its own test
      // below.
      if (key == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(entry.allowed_scope.has_value());
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      EXPECT_FALSE(allow && seen_deny) << "allow- entry after a deny- entry";
      seen_deny = seen_deny || !allow;
      const Strings& commands = allow ? entry.allowed_commands : entry.denied_commands;
      // Only the list that matches the prefix may hold a command; the other list must be empty.
      EXPECT_TRUE((allow ? entry.denied_commands : entry.allowed_commands).empty());
      ASSERT_EQ(commands.size(), 1u);
      // Underscores become hyphens, so the command lantern_version must match the text after the
      // first hyphen of allow-lantern-version. Neither "allow" nor "deny" contains a hyphen, so
      // find('-') always lands on the one after the prefix.
      std::string spelled = commands[0];
      for (char& c : spelled) c = c == '_' ? '-' : c;
      EXPECT_EQ(id.substr(id.find('-') + 1), spelled);
      // Requiring the other half of each pair makes the counts even in every table except opener,
      // whose 7 includes allow-default-urls.
      const std::string other = (allow ? "deny-" : "allow-") + spelled;
      EXPECT_TRUE(table.permissions.contains(other)) << "no pair " << other;
    }
  }
}

// Identifiers sort by bytes, so allow-emit precedes allow-emit-to, and in core:app identifier,
// lantern-version and name sit next to each other at positions 5 to 7.
TEST(PermissionTablesTest, IdentifierOrderWithinTables) {
  EXPECT_EQ(identifiers(tables().at("core:event")),
            (Strings{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten", "deny-emit", "deny-emit-to",
                     "deny-listen", "deny-unlisten"}));
  EXPECT_EQ(identifiers(tables().at("opener")),
            (Strings{"allow-default-urls", "allow-open-path", "allow-open-url", "allow-reveal-item-in-dir",
                     "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir"}));
  const Strings app = identifiers(tables().at("core:app"));
  ASSERT_EQ(app.size(), 28u);
  EXPECT_EQ(app[5], "allow-identifier");
  EXPECT_EQ(app[6], "allow-lantern-version");
  EXPECT_EQ(app[7], "allow-name");
  // The deny entry keeps the underscore spelling of the command.
  EXPECT_EQ(tables().at("core:app").permissions.at("deny-lantern-version").denied_commands,
            Strings{"lantern_version"});
}

TEST(PermissionTablesTest, OpenerDefaultUrlsCarryOnlyScopeValues) {
  const PermissionEntry& urls = tables().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.allowed_scope.has_value());
  // There are exactly four scope values, and each is an object with the single key url.
  EXPECT_EQ(*urls.allowed_scope, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                               {{"url", "tel:*"}},
                                                               {{"url", "http://*"}},
                                                               {{"url", "https://*"}}}));
  for (const nlohmann::json& value : *urls.allowed_scope) EXPECT_EQ(value.size(), 1u) << value;
}

// The same identifier in three tables names three permissions: replacing one leaves the others.
TEST(PermissionTablesTest, InsertOrReplaceGivesBackTheOldValue) {
  // A fresh build is used instead of the shared tables, because this test changes what it builds.
  PermissionTableSet set = build_permission_tables();
  ModulePermissionTable& menu = set.at("core:menu");
  PermissionEntry replacement;
  replacement.identifier = "allow-new";
  replacement.allowed_commands = {"something_else"};
  // insert_or_replace gives back the entry it displaced, and since the key already existed, the
  // table keeps its 44 entries.
  const auto old_entry = insert_or_replace(menu.permissions, "allow-new", replacement);
  ASSERT_TRUE(old_entry.has_value());
  EXPECT_EQ(old_entry->allowed_commands, Strings{"new"});
  EXPECT_EQ(menu.permissions.size(), 44u);
  EXPECT_EQ(menu.permissions.at("allow-new").allowed_commands, Strings{"something_else"});
  // The allow-new entries of core:image and core:tray are separate entries and still hold the
  // command "new".
  EXPECT_EQ(set.at("core:image").permissions.at("allow-new").allowed_commands, Strings{"new"});
  EXPECT_EQ(set.at("core:tray").permissions.at("allow-new").allowed_commands, Strings{"new"});

  // The same call works on the whole set: an empty table replaces dialog and the old one, with its
  // 10 entries, is given back.
  const auto old_table = insert_or_replace(set, "dialog", ModulePermissionTable{});
  ASSERT_TRUE(old_table.has_value());
  EXPECT_EQ(old_table->permissions.size(), 10u);
  EXPECT_TRUE(set.at("dialog").permissions.empty());
  EXPECT_EQ(set.size(), 12u);

  // A new key has nothing to give back and grows the set from 12 to 13.
  EXPECT_FALSE(insert_or_replace(set, "core:zzz", ModulePermissionTable{}).has_value());
  EXPECT_EQ(set.size(), 13u);
}

}  // namespace
}  // namespace tosukaya::access
