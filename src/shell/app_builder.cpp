// The application builder's defaults.
#include "shell/app_builder.hpp"

#include "access/opener_url_scope.hpp"

namespace tosukaya::shell {
namespace {

// Default access check: it refuses every command and every URL open, so a builder given no access
// rule lets no page call through.
class RefuseEveryCall final : public AccessCheck {
 public:
  bool allows(const CallSubject&) const override { return false; }
  Status check_open_url(std::string_view url, std::optional<std::string_view> with) const override {
    return make_error(access::open_url_refusal_text(url, with));
  }
};

}  // namespace

// The default handler claims no command, so each call outside the plug-ins is answered as not
// found.
AppBuilder::AppBuilder()
    : handler_([](PageCall) { return false; }),
      make_access_([](const Context&) { return std::make_shared<RefuseEveryCall>(); }) {}

}  // namespace tosukaya::shell
