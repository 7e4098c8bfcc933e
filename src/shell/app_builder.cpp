// The application builder's defaults.
#include "shell/app_builder.hpp"

namespace tosukaya::shell {
namespace {

class RefuseEveryCall final : public AccessCheck {
 public:
  bool allows(const CallSubject&) const override { return false; }
  Status check_open_url(std::string_view url, std::optional<std::string_view> with) const override {
    std::string text = "Not allowed to open url " + std::string(url);
    if (with) text += " with " + std::string(*with);
    return make_error(std::move(text));
  }
};

}  // namespace

AppBuilder::AppBuilder()
    : handler_([](PageCall) { return false; }),
      make_access_([](const Context&) { return std::make_shared<RefuseEveryCall>(); }) {}

}  // namespace tosukaya::shell
