// One page call through the shell: invoke key, access check, modules, plug-ins, the command handler.
#include "shell/call_router.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/dialog_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/page_message.hpp"
#include "unit/shell/fake_page_host.hpp"

namespace tosukaya::shell {
namespace {

using nlohmann::json;
using test::parse_answer;

// This is the run's invoke key, 64 characters long; every message the tests expect answered
// carries it.
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const WebViewInfo kMainView{"main", "main", "lantern://localhost/index.html"};

// Allows everything except commands listed in `refused`; remembers what it was asked.
class RecordingCheck final : public AccessCheck {
 public:
  // Every call is recorded before the decision, so tests can tell whether a message reached the
  // access check. A call is refused only when its command exactly equals an entry in refused.
  bool allows(const CallSubject& call) const override {
    subjects.push_back({std::string(call.command), std::string(call.window_label), call.origin});
    for (const auto& command : refused) {
      if (call.command == command) return false;
    }
    return true;
  }
  Status check_open_url(std::string_view url, std::optional<std::string_view>) const override {
    if (url.starts_with("https://")) return {};
    return make_error("Not allowed to open url " + std::string(url));
  }
  struct Subject {
    std::string command;
    std::string window;
    CallOrigin origin;
  };
  // The list is mutable because allows is const yet must record each call.
  mutable std::vector<Subject> subjects;
  std::vector<std::string> refused;
};

class CallRouterTest : public testing::Test {
 protected:
  // check_ is shared with the router, so tests can set refused after the router is built and still
  // have it take effect.
  void SetUp() override {
    RouterParts parts;
    parts.invoke_key = kKey;
    parts.app = AppInfo{"tosukaya", "1.2.0", "com.tosuka-ya.win-app"};
    parts.access = check_;
    parts.plugins.push_back(make_dialog_plugin());
    parts.plugins.push_back(make_opener_plugin(true));
    // The handler records every command it receives and accepts only take_me. Returning false
    // makes the router answer "not found", as the other_command case expects.
    parts.handler = [this](PageCall call) {
      handled.push_back(call.command);
      if (call.command != "take_me") return false;
      call.responder.resolve(R"({"taken":true})");
      return true;
    };
    // The router writes its log lines here; tests count them and search them for key text.
    router_ = std::make_unique<CallRouter>(std::move(parts), host_, platform_, events_, runtime_,
                                           [this](std::string_view line) { reports.emplace_back(line); });
  }

  static std::string message(const std::string& cmd, const json& payload = json::object(),
                             const std::string& key = kKey) {
    // The callback and error ids are always 7 and 8, which expect_single checks come back in the
    // answer.
    return json{{"cmd", cmd}, {"callback", 7}, {"error", 8}, {"payload", payload}, {"key", key}}.dump();
  }

  // Sends one message and gives the answers that reached the page.
  std::vector<test::ParsedAnswer> send(const std::string& text, const WebViewInfo& view = kMainView) {
    // Answers are posted to the host, so they reach scripts only after run_posted. Clearing
    // scripts afterwards leaves the next send with only its own answers.
    router_->handle_message(text, view);
    host_.run_posted();
    std::vector<test::ParsedAnswer> answers;
    for (const auto& script : host_.scripts) {
      auto answer = parse_answer(script.text);
      EXPECT_TRUE(answer.has_value()) << script.text;
      if (answer) answers.push_back(*answer);
    }
    host_.scripts.clear();
    return answers;
  }

  // A call must get exactly one answer, with the ids from message and the given outcome.
  static void expect_single(const std::vector<test::ParsedAnswer>& answers, bool ok, const json& value) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ok, ok);
    EXPECT_EQ(answers[0].callback, 7u);
    EXPECT_EQ(answers[0].error, 8u);
    EXPECT_EQ(answers[0].value, value);
  }

  // Members are initialized in declaration order, and events_ is built from host_, so host_ must
  // stay declared first.
  test::FakePageHost host_;
  test::FakePlatform platform_;
  EventHub events_{host_};
  TaskRuntime runtime_{1};
  std::shared_ptr<RecordingCheck> check_ = std::make_shared<RecordingCheck>();
  std::unique_ptr<CallRouter> router_;
  std::vector<std::string> handled;
  std::vector<std::string> reports;
};

// App calls answer from the AppInfo given in SetUp, except lantern_version, which does not come
// from it. None of them reach the handler or log a line.
TEST_F(CallRouterTest, ShellCallsAnswerThroughTheirModule) {
  expect_single(send(message("plugin:app|version")), true, "1.2.0");
  expect_single(send(message("plugin:app|name")), true, "tosukaya");
  expect_single(send(message("plugin:app|identifier")), true, "com.tosuka-ya.win-app");
  expect_single(send(message("plugin:app|lantern_version")), true, "1.0.0");
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(CallRouterTest, UnknownCommandsAreNotFound) {
  struct Case {
    std::string cmd;
    std::string text;
  };
  // Only a command without the plugin: prefix goes to the handler. A prefix with no "|" after it
  // is reported as not found under the whole command text.
  const std::vector<Case> cases = {
      {"plugin:window|title", "Command title not found"},  // a module only the tables know
      {"plugin:path|join", "Command join not found"},
      {"plugin:app|app_show", "Command app_show not found"},  // a module without that command
      {"plugin:dialog|nothing", "Command nothing not found"},
      {"plugin:nosuch|thing", "Command thing not found"},
      {"plugin:app", "Command plugin:app not found"},
      {"other_command", "Command other_command not found"},  // declined by the handler
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    expect_single(send(message(c.cmd)), false, c.text);
  }
  EXPECT_EQ(handled, std::vector<std::string>{"other_command"});
}

TEST_F(CallRouterTest, TheHandlerGetsCallsWithoutThePluginPrefix) {
  expect_single(send(message("take_me", {{"options", 1}})), true, json{{"taken", true}});
  EXPECT_EQ(handled, std::vector<std::string>{"take_me"});
}

// A refused call reaches neither the handler nor the platform's chooser.
TEST_F(CallRouterTest, ARefusedCallRunsNothing) {
  check_->refused = {"take_me", "plugin:dialog|open"};
  expect_single(send(message("take_me")), false, "Command take_me not allowed by ACL");
  expect_single(send(message("plugin:dialog|open", {{"options", {{"directory", true}}}})), false,
                "Command plugin:dialog|open not allowed by ACL");
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(platform_.requests.empty());
}

TEST_F(CallRouterTest, TheOriginComesFromTheViewsUrl) {
  struct Case {
    const char* url;
    CallOrigin::Kind kind;
  };
  // Only the exact host localhost under the lantern scheme counts as local, with or without a path
  // or query. Look-alike hosts and other schemes are remote, and a remote origin carries the
  // page's URL.
  const Case cases[] = {
      {"lantern://localhost/index.html", CallOrigin::Kind::Local},
      {"lantern://localhost", CallOrigin::Kind::Local},
      {"lantern://localhost/?q=1", CallOrigin::Kind::Local},
      {"lantern://localhost.example.com/index.html", CallOrigin::Kind::Remote},
      {"lantern://localhostx/", CallOrigin::Kind::Remote},
      {"https://example.com/", CallOrigin::Kind::Remote},
      {"http://localhost/index.html", CallOrigin::Kind::Remote},
      {"about:blank", CallOrigin::Kind::Remote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Cleared per case, so exactly one subject shows that this message reached the check.
    check_->subjects.clear();
    send(message("plugin:app|version"), WebViewInfo{"main", "main", c.url});
    ASSERT_EQ(check_->subjects.size(), 1u);
    EXPECT_EQ(check_->subjects[0].origin.kind, c.kind);
    if (c.kind == CallOrigin::Kind::Remote) {
      EXPECT_EQ(check_->subjects[0].origin.url, c.url);
    }
  }
}

TEST_F(CallRouterTest, AMessageWithoutTheRunsKeyGetsNoAnswerAndOneLineWithoutKeys) {
  std::string upper = kKey;
  upper[10] = 'A';  // differs by letter case only
  std::string one_byte = kKey;
  one_byte.back() = '0';
  // The cases cover a one-character change, a case change, a key one longer and one shorter, an
  // empty key, no key, a non-string key, text that is not JSON, a JSON array and an empty message.
  // Each must get no answer and exactly one log line.
  const std::vector<std::string> messages = {
      message("plugin:app|version", json::object(), one_byte),
      message("plugin:app|version", json::object(), upper),
      message("plugin:app|version", json::object(), kKey + "0"),
      message("plugin:app|version", json::object(), kKey.substr(1)),
      message("plugin:app|version", json::object(), ""),
      json{{"cmd", "plugin:app|version"}, {"callback", 7}, {"error", 8}, {"payload", json::object()}}.dump(),
      json{{"cmd", "plugin:app|version"}, {"callback", 7}, {"error", 8}, {"key", 5}}.dump(),
      "not json",
      "[1,2]",
      "",
  };
  for (const auto& text : messages) {
    SCOPED_TRACE(text);
    reports.clear();
    EXPECT_TRUE(send(text).empty());
    ASSERT_EQ(reports.size(), 1u);
    // The log line must contain neither the first 8 characters of the run's key nor the last 8 of
    // the wrong key sent (64 - 56 = 8), so neither key leaks.
    EXPECT_EQ(reports[0].find(kKey.substr(0, 8)), std::string::npos);
    EXPECT_EQ(reports[0].find(one_byte.substr(56)), std::string::npos);
  }
  EXPECT_TRUE(check_->subjects.empty());  // nothing went further than the key
}

TEST_F(CallRouterTest, AKeyedMessageWithoutCallbackIdsIsDroppedWithOneLine) {
  // The key is right, but the callback id is negative or a string, or the error id is missing, so
  // there is nothing to answer with.
  const std::vector<json> messages = {
      json{{"cmd", "plugin:app|version"}, {"callback", -1}, {"error", 8}, {"key", kKey}},
      json{{"cmd", "plugin:app|version"}, {"callback", "7"}, {"error", 8}, {"key", kKey}},
      json{{"cmd", "plugin:app|version"}, {"callback", 7}, {"key", kKey}},
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(m.dump());
    reports.clear();
    EXPECT_TRUE(send(m.dump()).empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].find("invoke key"), std::string::npos);  // the key was right
  }
  EXPECT_TRUE(check_->subjects.empty());
}

// Every message with the run's key and both callback ids is answered once: the key first, then the
// access check whatever the arguments, then the command's own argument errors.
TEST_F(CallRouterTest, EveryKeyedCallIsAnsweredInOrderKeyAccessArguments) {
  check_->refused = {"plugin:window|set_title"};
  // Adds the key and both ids to arbitrary fields, for messages that lack a valid cmd.
  const auto with = [](json fields) {
    fields["callback"] = 7;
    fields["error"] = 8;
    fields["key"] = kKey;
    return fields.dump();
  };
  struct Case {
    std::string text;
    bool ok;
    json value;
  };
  const std::string listen_missing =
      "invalid args `event` for command `listen`: command listen missing required key event";
  // The refused command gets the ACL error whatever its payload. Non-object payloads for listen
  // read as having no event key. take_me succeeds with 5 because the handler parses its own
  // arguments. A missing or non-string cmd is still answered because the key and ids are valid.
  const std::vector<Case> cases = {
      {message("plugin:window|set_title", 5), false, "Command plugin:window|set_title not allowed by ACL"},
      {message("plugin:window|set_title", nullptr), false,
       "Command plugin:window|set_title not allowed by ACL"},
      {message("plugin:event|listen", 5), false, listen_missing},
      {message("plugin:event|listen", nullptr), false, listen_missing},
      {message("plugin:event|listen", json::array({1})), false, listen_missing},
      {message("plugin:event|listen", "x"), false, listen_missing},
      {message("plugin:opener|open_url", json::array()), false,
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {message("plugin:dialog|message", true), false,
       "invalid args `message` for command `message`: command message missing required key message"},
      {message("take_me", 5), true, json{{"taken", true}}},  // the handler reads its own arguments
      {with({{"payload", json::object()}}), false, "page call without a command"},
      {with({{"cmd", 3}}), false, "page call without a command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    reports.clear();
    expect_single(send(c.text), c.ok, c.value);
    // Every case here is answered, so none may also produce a log line.
    EXPECT_TRUE(reports.empty());
  }
}

// The title travels through dialog|open and is recorded by the fake platform as decoded text.
TEST_F(CallRouterTest, ALoneSurrogateReadsAsTheReplacementCharacter) {
  struct Case {
    std::string escaped;  // as JSON.stringify writes the title
    std::string read;
  };
  // The cases are a lone high surrogate, a lone low one between letters, a high one followed by a
  // non-surrogate escape, a valid pair, an escaped backslash before the letters u d 8 0 0, and a
  // lone surrogate followed by a pair.
  const std::vector<Case> cases = {
      {R"(\ud800)", "\xEF\xBF\xBD"},
      {R"(a\udfffb)",
       "a\xEF\xBF\xBD"
       "b"},
      {R"(\udbff\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},                    // a pair stays what it was
      {R"(\\ud800)", "\\ud800"},                                  // an escaped backslash, then text
      {R"(\ud800\ud800\udc00)", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // lone, then a pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    platform_.requests.clear();
    const std::string text =
        R"({"cmd":"plugin:dialog|open","callback":7,"error":8,"payload":{"options":{"title":")" + c.escaped +
        R"("}},"key":")" + kKey + R"("})";
    expect_single(send(text), true, nullptr);
    ASSERT_EQ(platform_.requests.size(), 1u);
    EXPECT_EQ(platform_.requests[0].title, c.read);
  }
  // Bytes that are not UTF-8 read the same way.
  platform_.requests.clear();
  // A valid call first takes index 0, so the raw-byte call's title is checked at index 1.
  expect_single(send(message("plugin:dialog|open", {{"options", {{"title", "ok"}}}})), true, nullptr);
  const std::string raw =
      R"({"cmd":"plugin:dialog|open","callback":7,"error":8,"payload":{"options":{"title":")"
      "x\xFFy"
      R"("}},"key":")" +
      kKey + R"("})";
  expect_single(send(raw), true, nullptr);
  ASSERT_EQ(platform_.requests.size(), 2u);
  EXPECT_EQ(platform_.requests[1].title, "x\xEF\xBF\xBDy");
  EXPECT_TRUE(reports.empty());
}

// The argument values are copied and written out recursively; the page must not choose their depth.
TEST_F(CallRouterTest, ArgumentsNestedPastTheBoundAreAnsweredWithAnError) {
  // nested wraps "1" in depth levels of open and close. The reserve avoids regrowing the string a
  // million times.
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + 1);
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  const auto call = [](const std::string& cmd, const std::string& member, const std::string& value) {
    return R"({"cmd":")" + cmd + R"(","callback":7,"error":8,"payload":{")" + member + R"(":)" + value +
           R"(},"key":")" + kKey + R"("})";
  };
  // The message is level 1, the payload 2, its member's value 3 and deeper.
  const std::size_t fits = kMaxMessageDepth - 2;
  const std::string listen_bad_type =
      "invalid args `event` for command `listen`: invalid type, expected a string";
  struct Case {
    std::string cmd;
    std::string member;
    std::size_t depth;
    const char* open;
    const char* close;
    std::string answer;
  };
  // Arrays and objects a million levels deep are refused for each module and for the handler. The
  // checks after the loop show no handler ran and no chooser opened.
  const std::vector<Case> cases = {
      {"plugin:event|listen", "event", fits, "[", "]", listen_bad_type},
      {"plugin:event|listen", "event", fits + 1, "[", "]", std::string(kTooDeepText)},
      {"plugin:event|listen", "event", 1'000'000, "[", "]", std::string(kTooDeepText)},
      {"plugin:event|unlisten", "event", 1'000'000, R"({"a":)", "}", std::string(kTooDeepText)},
      {"plugin:dialog|open", "options", 1'000'000, R"({"a":)", "}", std::string(kTooDeepText)},
      {"plugin:opener|open_url", "url", 1'000'000, "[", "]", std::string(kTooDeepText)},
      {"plugin:event|emit", "payload", 1'000'000, "[", "]", std::string(kTooDeepText)},
      {"take_me", "options", 1'000'000, "[", "]", std::string(kTooDeepText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " at depth " + std::to_string(c.depth));
    expect_single(send(call(c.cmd, c.member, nested(c.depth, c.open, c.close))), false, c.answer);
  }
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(platform_.requests.empty());
  // The access check still comes first.
  check_->refused = {"plugin:event|listen"};
  expect_single(send(call("plugin:event|listen", "event", nested(1'000'000, "[", "]"))), false,
                "Command plugin:event|listen not allowed by ACL");
  EXPECT_TRUE(reports.empty());
}

// The JSON reader refuses a number past the range of a double, and with it the whole text; the key and
// the callback ids are still there to read, so the call is answered like any unreadable argument.
TEST_F(CallRouterTest, ANumberPastTheDoubleRangeIsAnsweredWithAnError) {
  // Messages are built as raw text so that numbers out of a double's range reach the router
  // unparsed.
  const auto call = [](const std::string& cmd, const std::string& payload,
                       const std::string& callback = "7") {
    return R"({"cmd":")" + cmd + R"(","callback":)" + callback + R"(,"error":8,"payload":)" + payload +
           R"(,"key":")" + kKey + R"("})";
  };
  // 400 nines is far above the largest double, whose integer part has 309 digits; the 300 nines
  // used later stay within range.
  const std::string digits_400(400, '9');
  struct Case {
    std::string cmd;
    std::string payload;
    bool ok;
    json value;
  };
  const std::string out_of_range(kOutOfRangeText);
  const std::vector<Case> cases = {
      {"plugin:event|emit", R"({"event":"e","payload":1e400})", false, out_of_range},
      {"plugin:event|emit", R"({"event":"e","payload":[1,-1e400,2]})", false, out_of_range},
      {"plugin:event|emit", R"({"event":"e","payload":{"a":1E+309}})", false, out_of_range},
      {"plugin:event|emit", R"({"event":"e","payload":)" + digits_400 + "}", false, out_of_range},
      {"plugin:event|emit", R"({"event":"e","payload":-)" + digits_400 + ".5}", false, out_of_range},
      {"take_me", R"({"options":{"quality":1e400}})", false, out_of_range},
      {"plugin:app|version", R"({"n":1e309})", false, out_of_range},
      // A string holding such a number, escapes and all, is only text.
      {"plugin:event|emit", R"({"event":"e","payload":"1e400 \" 1e400 \\"})", true, nullptr},
      // What reads as a double, at the edge, past the smallest or in 300 digits, is no error.
      {"plugin:event|emit",
       R"({"event":"e","payload":[1.7976931348623157e308,-1e-400,)" + std::string(300, '9') + "]}", true,
       nullptr},
      {"take_me", R"({"options":1e308})", true, json{{"taken", true}}},
      // The access check still comes first.
      {"refused", R"({"n":1e400})", false, "Command refused not allowed by ACL"},
  };
  // Set before the loop so the last case checks that the ACL answer comes before the range error.
  check_->refused = {"refused"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 80));
    expect_single(send(call(c.cmd, c.payload)), c.ok, c.value);
  }
  // take_me reaches the handler only through the 1e308 case: its 1e400 case is answered with the
  // range error first, and the refused command never reaches it.
  EXPECT_EQ(handled, std::vector<std::string>{"take_me"});
  EXPECT_TRUE(reports.empty());

  // Without the key, or without callback ids to answer with, it is dropped as ever, with one line.
  const std::vector<std::string> dropped = {
      R"({"cmd":"plugin:app|version","callback":7,"error":8,"payload":{"n":1e400}})",
      R"({"cmd":"plugin:app|version","callback":7,"error":8,"payload":{"n":1e400},"key":"0"})",
      call("plugin:app|version", "{}", "1e400"),
      call("plugin:app|version", "{}", digits_400),
      // Broken JSON stays broken: only whole numbers past the range are read as null.
      call("plugin:app|version", "1e400 1"),
      call("plugin:app|version", "1e400e5"),
      call("plugin:app|version", "01e400"),
  };
  for (const auto& text : dropped) {
    SCOPED_TRACE(text);
    reports.clear();
    EXPECT_TRUE(send(text).empty());
    EXPECT_EQ(reports.size(), 1u);
  }
}

TEST_F(CallRouterTest, AMissingPayloadIsAnEmptyArgumentObject) {
  // Without a payload the call still answers, reading its arguments as an empty object.
  const auto text = json{{"cmd", "plugin:app|version"}, {"callback", 7}, {"error", 8}, {"key", kKey}}.dump();
  expect_single(send(text), true, "1.2.0");
}

TEST_F(CallRouterTest, EventsReachTheListenersHandlerUntilUnlistened) {
  // listen answers with a listener id, which later appears in each event delivered and is passed
  // to unlisten.
  const auto listened =
      send(message("plugin:event|listen",
                   {{"event", "conversion-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 42}}));
  ASSERT_EQ(listened.size(), 1u);
  ASSERT_TRUE(listened[0].ok);
  const auto listener = listened[0].value.get<std::uint64_t>();

  // Only the listened event is delivered, so exactly one script appears, carrying handler 42 and
  // the payload.
  ASSERT_TRUE(AppHandle(&events_, &runtime_).emit("conversion-progress", R"({"total":1})").ok());
  ASSERT_TRUE(AppHandle(&events_, &runtime_).emit("other-event", R"({"total":2})").ok());
  host_.run_posted();
  ASSERT_EQ(host_.scripts.size(), 1u);
  const auto event = test::parse_event(host_.scripts[0].text);
  ASSERT_TRUE(event.has_value()) << host_.scripts[0].text;
  EXPECT_EQ(event->handler, 42u);
  EXPECT_EQ(event->event, "conversion-progress");
  EXPECT_EQ(event->listener, listener);
  EXPECT_EQ(event->payload, (json{{"total", 1}}));
  host_.scripts.clear();

  expect_single(
      send(message("plugin:event|unlisten", {{"event", "conversion-progress"}, {"eventId", listener}})), true,
      nullptr);
  // After unlisten, the same event name produces no script.
  ASSERT_TRUE(AppHandle(&events_, &runtime_).emit("conversion-progress", "{}").ok());
  host_.run_posted();
  EXPECT_TRUE(host_.scripts.empty());
}

TEST_F(CallRouterTest, EventCallsCheckTheirArguments) {
  struct Case {
    std::string cmd;
    json payload;
    std::string text;
  };
  // Each event command names the first argument it rejects: a bad event name, a missing handler,
  // an eventId given as a string, or a missing event.
  const std::vector<Case> cases = {
      {"plugin:event|listen",
       {{"event", "bad name!"}, {"handler", 1}},
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, "
       "`-`, "
       "`/`, `:` and `_`."},
      {"plugin:event|listen",
       {{"event", "ok"}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"plugin:event|unlisten",
       {{"event", "ok"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type, expected u32"},
      {"plugin:event|emit",
       {{"payload", 1}},
       "invalid args `event` for command `emit`: command emit missing required key event"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    expect_single(send(message(c.cmd, c.payload)), false, c.text);
  }
}

TEST_F(CallRouterTest, FolderPickerAnswersAPathOrNull) {
  const json open_folder = {
      {"options", {{"directory", true}, {"multiple", false}, {"title", "入力フォルダを選択"}}}};
  // A single chosen path answers as a string, a cancelled choice as null, and multiple paths as an
  // array.
  platform_.chosen = std::vector<std::string>{"/home/me/写真"};
  expect_single(send(message("plugin:dialog|open", open_folder)), true, "/home/me/写真");
  ASSERT_EQ(platform_.requests.size(), 1u);
  EXPECT_TRUE(platform_.requests[0].directory);
  EXPECT_EQ(platform_.requests[0].title, "入力フォルダを選択");

  platform_.chosen.reset();  // cancelled
  expect_single(send(message("plugin:dialog|open", open_folder)), true, nullptr);

  platform_.chosen = std::vector<std::string>{"/a", "/b"};
  expect_single(send(message("plugin:dialog|open", {{"options", {{"multiple", true}}}})), true,
                json{"/a", "/b"});
}

TEST_F(CallRouterTest, DialogCallsCheckTheirArgumentsAndAnswerTheChoice) {
  struct Case {
    std::string cmd;
    json payload;
    bool ok;
    json value;
  };
  // Wrong types for title, directory and options are each reported under that argument's name.
  // confirm and ask answer true, and message answers null.
  const std::vector<Case> cases = {
      {"plugin:dialog|open",
       {{"options", {{"title", 5}}}},
       false,
       "invalid args `title` for command `open`: invalid type, expected a string"},
      {"plugin:dialog|open",
       {{"options", {{"directory", "yes"}}}},
       false,
       "invalid args `directory` for command `open`: invalid type, expected a boolean"},
      {"plugin:dialog|open",
       {{"options", "x"}},
       false,
       "invalid args `options` for command `open`: invalid type, expected a map"},
      {"plugin:dialog|confirm", {{"message", "続けますか"}}, true, true},
      {"plugin:dialog|ask", {{"message", "?"}, {"kind", "warning"}}, true, true},
      {"plugin:dialog|message", {{"message", "done"}}, true, nullptr},
      {"plugin:dialog|message", json::object(), false,
       "invalid args `message` for command `message`: command message missing required key message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.payload.dump());
    expect_single(send(message(c.cmd, c.payload)), c.ok, c.value);
  }
  // The assertion covers confirm, ask and message as well, so in these cases only open would
  // record a request.
  EXPECT_TRUE(platform_.requests.empty());  // no chooser opened for a bad argument
}

TEST_F(CallRouterTest, OpenUrlPassesTheUrlScopeFirst) {
  // The URL check runs before anything opens, so opened lists only the https URL and the file URL
  // is answered with check_open_url's error text.
  expect_single(send(message("plugin:opener|open_url", {{"url", "https://example.com/a"}})), true, nullptr);
  expect_single(send(message("plugin:opener|open_url", {{"url", "file:///etc/passwd"}})), false,
                "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(platform_.opened, std::vector<std::string>{"https://example.com/a"});
}

}  // namespace
}  // namespace tosukaya::shell
