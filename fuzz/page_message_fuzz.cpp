// Fuzzes the page-call messages that reach the shell: whatever the text, no crash, at most one answer,
// and never an answer to a message that lacks the run's invoke key. Inputs whose first byte has its
// high bit set also build a well-keyed call whose argument nests as deep as the next three bytes say
// (up to 131,071 levels, far past what byte-level mutation reaches and what a recursive copy survives): it
// must be answered exactly once, and nothing may recurse that deep.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "access/permission_data.hpp"
#include "access/resolved_access_check.hpp"
#include "fuzz_check.hpp"
#include "shell/call_router.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/script_json.hpp"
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

// Every number outside strings becomes 0, so that one past the range of a double, which a plain JSON
// reader refuses, cannot hide the key. In a valid text a run of number characters is one number.
std::string numbers_as_zero(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string && (c == '-' || (c >= '0' && c <= '9'))) {
      while (i + 1 < text.size() &&
             std::string_view("0123456789+-.eE").find(text[i + 1]) != std::string_view::npos)
        ++i;
      out += '0';
      continue;
    }
    out += c;
    if (in_string && c == '\\' && i + 1 < text.size()) {
      out += text[++i];
    } else if (c == '"') {
      in_string = !in_string;
    }
  }
  return out;
}

// Read apart from the shell's own reader: bytes that are not ASCII, and surrogate escapes, cannot be
// part of the key, so they are put out of the way of a plain JSON reader first.
bool carries_the_key(std::string_view text) {
  std::string plain(text);
  for (auto& c : plain) {
    if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
  }
  for (std::size_t at = plain.find("\\u"); at != std::string::npos; at = plain.find("\\u", at + 2)) {
    if (at + 2 < plain.size() && (plain[at + 2] == 'd' || plain[at + 2] == 'D')) plain[at + 2] = '0';
  }
  plain = numbers_as_zero(plain);
  const auto message = nlohmann::json::parse(plain, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return false;
  const auto key = message.find("key");
  return key != message.end() && key->is_string() && key->get<std::string>() == kKey;
}

// The calls that take argument members, with the member that the deep value goes into.
struct DeepTarget {
  std::string_view cmd;
  std::string_view member;
};
constexpr DeepTarget kDeepTargets[] = {
    {"plugin:event|listen", "event"},
    {"plugin:event|unlisten", "eventId"},
    {"plugin:event|emit", "payload"},
    {"plugin:dialog|open", "options"},
    {"plugin:dialog|message", "message"},
    {"plugin:opener|open_url", "url"},
    {"plugin:opener|reveal_item_in_dir", "paths"},
    {"convert_heic_to_jpg", "options"},
    {"plugin:window|set_title", "title"},
};

// A well-keyed call built from the input: which call, how deep, with which opening and closing, and
// the rest of the input as the innermost value.
std::string deep_call(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t i) { return i < size ? data[i] : std::uint8_t{0}; };
  const DeepTarget& target = kDeepTargets[byte(0) % std::size(kDeepTargets)];
  const std::size_t depth =
      ((std::size_t{byte(1)} << 16) | (std::size_t{byte(2)} << 8) | byte(3)) % (1u << 17);
  const bool objects = (byte(4) & 1) != 0;
  const std::string_view open = objects ? R"({"a":)" : "[";
  const std::string_view close = objects ? "}" : "]";
  const std::string_view rest =
      size > 5 ? std::string_view(reinterpret_cast<const char*>(data) + 5, size - 5) : std::string_view("1");
  // The rest of the input as it is when it is JSON, else as a string, so that the call stays readable
  // (the JSON reader takes a NUL byte for the end of the text).
  const std::string inner = rest.find('\0') == std::string_view::npos && nlohmann::json::accept(rest)
                                ? std::string(rest)
                                : tosukaya::shell::script_json_string(rest);
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size() + 200);
  text += R"({"cmd":")";
  text += target.cmd;
  text += R"(","callback":1,"error":2,"key":")";
  text += kKey;
  text += R"(","payload":{")";
  text += target.member;
  text += R"(":)";
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  text += "}}";
  return text;
}

// Hands one message to the shell; gives the number of answers that reached the page.
std::size_t send(Shell& shell, std::string_view text) {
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
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Shell shell;
  send(shell, std::string_view(reinterpret_cast<const char*>(data), size));
  if (size > 0 && (data[0] & 0x80) != 0) {
    const std::string text = deep_call(data, size);
    // Its key and callback ids are readable whatever its depth, so it is answered.
    tosukaya::fuzz::check(send(shell, text) == 1, "a deeply nested call was not answered exactly once");
  }
  return 0;
}
