// The temporary access check: the page's five calls from window "main" on a local page, and the opener's URL
// scope.
#include "app/five_page_calls_check.hpp"

#include <gtest/gtest.h>

namespace tosukaya {
namespace {

using shell::CallOrigin;

bool allows(std::string_view command, std::string_view window, const CallOrigin& origin) {
  // The same label is passed for both label fields of the subject. Each case varies only the
  // command, the label and the origin.
  return FivePageCallsCheck().allows(shell::CallSubject{command, window, window, origin});
}

TEST(FivePageCallsCheck, AllowsThePagesCallsOnlyFromItsOwnWindowAndOrigin) {
  // A local origin carries no URL.
  const CallOrigin local{CallOrigin::Kind::Local, {}};
  const CallOrigin remote{CallOrigin::Kind::Remote, "https://example.com/"};
  for (const char* command : {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
                              "plugin:dialog|open", "convert_heic_to_jpg"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(allows(command, "main", local));
    EXPECT_FALSE(allows(command, "main", remote));
    // Window labels are matched exactly: a different case or an extra suffix is refused.
    EXPECT_FALSE(allows(command, "Main", local));
    EXPECT_FALSE(allows(command, "main2", local));
  }
  // Commands must match byte for byte. A different case, a trailing space, a cut name, another
  // command of an allowed plugin, or an empty string is each refused.
  for (const char* command : {"plugin:Dialog|open", "plugin:dialog|open ", "convert_heic_to_jp",
                              "plugin:app|name", "plugin:opener|open_path", "plugin:window|set_title", ""}) {
    EXPECT_FALSE(allows(command, "main", local)) << command;
  }
}

TEST(FivePageCallsCheck, OpensWebMailAndTelephoneUrlsWithoutAProgram) {
  const FivePageCallsCheck check;
  for (const char* url :
       {"https://example.com/a?b#c", "http://x", "mailto:someone@example.com", "tel:+81-3"}) {
    EXPECT_TRUE(check.check_open_url(url, std::nullopt).ok()) << url;
  }
  struct Refused {
    const char* url;
    std::optional<std::string_view> with;
    const char* text;
  };
  const Refused refused[] = {
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"ftp://example.com/", std::nullopt, "Not allowed to open url ftp://example.com/"},
      {"HTTPS://example.com/", std::nullopt, "Not allowed to open url HTTPS://example.com/"},
      {"https://example.com/", "firefox", "Not allowed to open url https://example.com/ with firefox"},
  };
  for (const auto& r : refused) {
    const auto status = check.check_open_url(r.url, r.with);
    ASSERT_FALSE(status.ok()) << r.url;
    EXPECT_EQ(status.error(), r.text);
  }
}

}  // namespace
}  // namespace tosukaya
