// Fuzzes the page-call messages that reach the shell: whatever the text, no crash, at most one answer,
// and never an answer to a message that lacks the run's invoke key.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "access/permission_data.hpp"
#include "access/resolved_access_check.hpp"
#include "fuzz_check.hpp"
#include "shell/call_router.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "unit/shell/fake_page_host.hpp"

namespace {

// The key of this fuzz run; the seeds carry it, so the fuzzer explores well-keyed calls too.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct Shell {
  tosukaya::test::FakePageHost host;
  tosukaya::test::FakePlatform platform;
  tosukaya::shell::EventHub events{host};
  tosukaya::shell::TaskRuntime runtime{1};
  tosukaya::access::PermissionData permissions = tosukaya::access::build_permission_data();
  std::unique_ptr<tosukaya::shell::CallRouter> router;

  Shell() {
    tosukaya::shell::RouterParts parts;
    parts.invoke_key = std::string(kKey);
    parts.app = tosukaya::shell::AppInfo{"tosukaya", "1.2.0", "com.tosuka-ya.win-app"};
    parts.access = std::make_shared<tosukaya::access::ResolvedAccessCheck>(permissions.access);
    parts.plugins.push_back(tosukaya::shell::make_dialog_plugin());
    parts.plugins.push_back(tosukaya::shell::make_opener_plugin(true));
    // The program's command is answered at once here; the fuzzer is after the shell, not the batch.
    parts.handler = [](tosukaya::shell::PageCall call) {
      if (call.command != "convert_heic_to_jpg") return false;
      call.responder.resolve(R"({"success":true})");
      return true;
    };
    router = std::make_unique<tosukaya::shell::CallRouter>(std::move(parts), host, platform, events, runtime,
                                                           [](std::string_view) {});
  }
};

bool carries_the_key(std::string_view text) {
  const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return false;
  const auto key = message.find("key");
  return key != message.end() && key->is_string() && key->get<std::string>() == kKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Shell shell;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tosukaya::shell::WebViewInfo view{"main", "main", "lantern://localhost/index.html"};
  shell.router->handle_message(text, view);
  shell.host.run_posted();
  // Scripts are answers to this call, or events it emitted to listeners that earlier inputs registered.
  std::size_t answers = 0;
  for (const auto& script : shell.host.scripts) {
    if (script.text.starts_with("window.__LANTERN__.__answer(")) ++answers;
  }
  const bool reached_the_page = !shell.host.scripts.empty();
  shell.host.scripts.clear();
  if (reached_the_page) {
    tosukaya::fuzz::check(carries_the_key(text), "a message without the run's key reached the page");
  }
  tosukaya::fuzz::check(answers <= 1, "a call was answered more than once");
  return 0;
}
