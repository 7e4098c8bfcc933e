// Deciding page calls and opener URLs against the resolved permissions of the main window.
#include "access/call_access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "access/permission_data.hpp"
#include "access/resolved_access_check.hpp"
#include "access/window_grant.hpp"

namespace tosukaya::access {
namespace {

using access::CallOrigin;
using access::CallSubject;

// The permission data is built once per test program in a function-local static and shared by
// every test here, so tests that change it must copy it first.
const PermissionData& data() {
  static const PermissionData built = build_permission_data();
  return built;
}

// The local origin carries an empty URL. The remote one carries a URL so that the tables below can
// show remote pages being refused under the main window's grant.
const CallOrigin kLocal{CallOrigin::Kind::Local, ""};
const CallOrigin kRemote{CallOrigin::Kind::Remote, "https://example.com/index.html"};

struct CallCase {
  const char* command;
  const char* window;
  const CallOrigin* origin;
  // The number of rules the resolved access holds for the command; the looked-up rules are
  // compared one by one against that many stored entries.
  std::size_t rules;  // 0: refused
};

// Each case goes through three entry points, ResolvedAccessCheck::allows, authorize_call and
// resolve_call_access, and all three must agree on whether the call is allowed. Window labels
// match exactly and by case, so main2, Main and the empty label are refused. Near-miss keys are
// refused as well: a capital letter, a trailing space, a missing command name or a missing plugin:
// prefix.
TEST(CallAccessTest, DecidesCallsOfTheMainWindow) {
  const CallCase cases[] = {
      // The page's own calls.
      {"plugin:app|version", "main", &kLocal, 1},
      {"plugin:dialog|open", "main", &kLocal, 1},
      {"plugin:event|listen", "main", &kLocal, 2},
      {"plugin:event|unlisten", "main", &kLocal, 2},
      {"convert_heic_to_jpg", "main", &kLocal, 1},
      {"plugin:app|lantern_version", "main", &kLocal, 1},
      // Named by the tables, reached by no granted permission.
      {"plugin:window|set_title", "main", &kLocal, 0},
      {"plugin:opener|open_path", "main", &kLocal, 0},
      {"plugin:app|app_hide", "main", &kLocal, 0},
      // Other windows, remote pages.
      {"plugin:dialog|open", "main2", &kLocal, 0},
      {"plugin:dialog|open", "Main", &kLocal, 0},
      {"plugin:dialog|open", "", &kLocal, 0},
      {"plugin:dialog|open", "main", &kRemote, 0},
      {"convert_heic_to_jpg", "settings", &kLocal, 0},
      {"convert_heic_to_jpg", "main", &kRemote, 0},
      // Keys that are almost right.
      {"plugin:Dialog|open", "main", &kLocal, 0},
      {"plugin:dialog|open ", "main", &kLocal, 0},
      {"plugin:dialog|", "main", &kLocal, 0},
      {"dialog|open", "main", &kLocal, 0},
      {"CONVERT_HEIC_TO_JPG", "main", &kLocal, 0},
      {"", "main", &kLocal, 0},
  };
  // The check is built over the same resolved access that authorize_call and resolve_call_access
  // read.
  const ResolvedAccessCheck check(data().access);
  for (const CallCase& c : cases) {
    // The trace adds the command and window to each failure message so that a failing row can be
    // found.
    SCOPED_TRACE(std::string("\"") + c.command + "\" from \"" + c.window + "\"");
    // The third label is "main" in every case, so the window label and the origin are the only
    // things that vary.
    const CallSubject call{c.command, c.window, "main", *c.origin};
    const auto decided = authorize_call(data().access, call);
    const auto looked_up = resolve_call_access(data().access, c.command, c.window, "main", *c.origin);
    EXPECT_EQ(check.allows(call), c.rules > 0);
    // A refusal's message repeats the command key as given, even an empty one: "Command  not
    // allowed by ACL".
    if (c.rules == 0) {
      ASSERT_FALSE(decided.ok());
      EXPECT_EQ(decided.error(), std::string("Command ") + c.command + " not allowed by ACL");
      EXPECT_FALSE(looked_up.has_value());
      continue;
    }
    ASSERT_TRUE(decided.ok()) << decided.error();
    EXPECT_EQ(decided.value().size(), c.rules);
    ASSERT_TRUE(looked_up.has_value());
    // The rules that travel with the call are the table's own, in their order.
    const auto& stored = data().access.allowed.at(c.command);
    for (std::size_t i = 0; i < c.rules; ++i) EXPECT_EQ((*looked_up)[i], &stored[i]);
  }
}

// Without the flag, the application's commands pass unlooked-up; shell calls stay checked.
TEST(CallAccessTest, AppCommandsPassWhenNotChecked) {
  // The shared data is copied so that turning the flag off does not leak into other tests.
  ResolvedAccess access = data().access;
  access.check_app_commands = false;
  // An unknown command from an unknown window with a remote origin passes with an empty rule list.
  const CallSubject unknown{"anything_else", "other", "other", kRemote};
  const auto decided = authorize_call(access, unknown);
  ASSERT_TRUE(decided.ok());
  EXPECT_TRUE(decided.value().empty());
  // A command the tables do know is still resolved and comes back with its one rule.
  const auto known = authorize_call(access, CallSubject{"convert_heic_to_jpg", "main", "main", kLocal});
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(known.value().size(), 1u);
  // A plugin: command that no permission grants is still refused.
  EXPECT_FALSE(authorize_call(access, CallSubject{"plugin:window|set_title", "main", "main", kLocal}).ok());
}

// Denied before allowed, web view patterns beside window patterns, remote URL patterns.
TEST(CallAccessTest, DeniedKeysWebviewPatternsAndRemoteContent) {
  // One module "m" is built by hand: its default group allows a and b, and the no-b group denies
  // b.
  PermissionTableSet set;
  ModulePermissionTable table;
  table.default_group = PermissionGroup{"default", "", {"allow-a", "allow-b"}};
  table.permissions["allow-a"] = PermissionEntry{.identifier = "allow-a", .allowed_commands = {"a"}};
  table.permissions["allow-b"] = PermissionEntry{.identifier = "allow-b", .allowed_commands = {"b"}};
  table.groups["no-b"] = PermissionGroup{"no-b", "", {"deny-b"}};
  table.permissions["deny-b"] = PermissionEntry{.identifier = "deny-b", .denied_commands = {"b"}};
  set["m"] = table;
  // Windows match the glob tool-*, web views match exactly "panel", and remote pages match only
  // ok.example.
  const WindowGrant grant{.window_patterns = {"tool-*"},
                          .webview_patterns = {"panel"},
                          .remote_urls = {"https://ok.example/*"},
                          .groups = {"m:default", "m:no-b"}};
  const ResolvedAccess access = resolve_grant(set, grant, {});
  const CallOrigin ok_site{CallOrigin::Kind::Remote, "https://ok.example/page"};
  const CallOrigin other_site{CallOrigin::Kind::Remote, "https://other.example/page"};

  // A call passes when either the window or the web view label matches, provided the origin
  // matches too.
  EXPECT_TRUE(resolve_call_access(access, "plugin:m|a", "tool-1", "x", ok_site).has_value());
  EXPECT_TRUE(resolve_call_access(access, "plugin:m|a", "x", "panel", ok_site).has_value());
  // When neither label matches, the call is refused even from an allowed site.
  EXPECT_FALSE(resolve_call_access(access, "plugin:m|a", "x", "x", ok_site).has_value());
  // Both labels match in the next two calls, yet the call is refused because the origin matches no
  // listed URL, and the local origin is refused as well under this grant.
  EXPECT_FALSE(resolve_call_access(access, "plugin:m|a", "tool-1", "panel", other_site).has_value());
  EXPECT_FALSE(resolve_call_access(access, "plugin:m|a", "tool-1", "panel", kLocal).has_value());
  // allow-b is still in the allowed table, so the refusal that follows comes from deny-b taking
  // precedence.
  ASSERT_TRUE(access.allowed.contains("plugin:m|b"));
  EXPECT_FALSE(resolve_call_access(access, "plugin:m|b", "tool-1", "panel", ok_site).has_value());
}

struct UrlCase {
  const char* url;
  std::optional<std::string_view> with;
  // A null refusal means the URL is expected to open; otherwise it holds the exact error text.
  const char* refusal;  // nullptr: opened
};

TEST(CallAccessTest, OpenerOpensOnlyUrlsOfItsScope) {
  const UrlCase cases[] = {
      {"https://tosuka-ya.example/help?x=1#y", std::nullopt, nullptr},
      {"https://", std::nullopt, nullptr},
      {"http://a.example/", std::nullopt, nullptr},
      {"mailto:info@tosuka-ya.example", std::nullopt, nullptr},
      {"tel:+81-3-0000-0000", std::nullopt, nullptr},
      {"ftp://a.example/f", std::nullopt, "Not allowed to open url ftp://a.example/f"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"HTTPS://x", std::nullopt, "Not allowed to open url HTTPS://x"},
      {" https://x", std::nullopt, "Not allowed to open url  https://x"},
      {"", std::nullopt, "Not allowed to open url "},
      {"https://x", "firefox", "Not allowed to open url https://x with firefox"},
      {"mailto:a@b", "", "Not allowed to open url mailto:a@b with "},
  };
  const ResolvedAccessCheck check(data().access);
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    const Status opened = check.check_open_url(c.url, c.with);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(opened.ok()) << opened.error();
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.refusal);
    }
  }
}

TEST(CallAccessTest, OpenerDenyEntriesWinAndProgramsMustMatch) {
  ScopeValues values;
  // There are two allow entries: any https URL with no program, and any https URL opened with
  // firefox.
  values.allow = {{{"url", "https://*"}}, {{"url", "https://*"}, {"with", "firefox"}}};
  values.deny = {{{"url", "https://bad.example/*"}}};
  const auto scope = OpenerUrlScope::read(values);
  ASSERT_TRUE(scope.ok()) << scope.error();
  EXPECT_TRUE(scope.value().check("https://good.example/", std::nullopt).ok());
  EXPECT_TRUE(scope.value().check("https://good.example/", "firefox").ok());
  // Chromium is refused because no allow entry names that program.
  EXPECT_FALSE(scope.value().check("https://good.example/", "chromium").ok());
  EXPECT_EQ(scope.value().check("https://bad.example/x", std::nullopt).error(),
            "Not allowed to open url https://bad.example/x");
  // The deny entry names no program, so it does not stop the call that names one.
  EXPECT_TRUE(scope.value().check("https://bad.example/x", "firefox").ok());

  // Each value fails to read: a bare string instead of an object, a key other than url, a url that
  // is not a string, a url pattern with an unclosed bracket, and a with value that is not a
  // string.
  for (const nlohmann::json& bad : {nlohmann::json("https://*"), nlohmann::json{{"href", "https://*"}},
                                    nlohmann::json{{"url", 3}}, nlohmann::json{{"url", "[x"}},
                                    nlohmann::json{{"url", "x"}, {"with", true}}}) {
    EXPECT_FALSE(OpenerUrlScope::read(ScopeValues{{bad}, {}}).ok()) << bad;
  }
}

}  // namespace
}  // namespace tosukaya::access
