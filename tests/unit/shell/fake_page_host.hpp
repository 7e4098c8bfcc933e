// Stand-ins for the platform backend in shell tests: a UI queue the test drains, recorded scripts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "shell/page_host.hpp"
#include "shell/platform_services.hpp"

namespace tosukaya::test {

// Records what the bridge would send to a page instead of running it. post_to_ui only queues work,
// and that work runs when the test calls run_posted, so the test decides when UI-thread work
// happens and can count what is still waiting with posted().
class FakePageHost final : public shell::PageHost {
 public:
  // Only the queue is guarded by mutex_, so work may be posted from any thread; scripts and
  // unheard are written without the lock and stay on the UI thread.
  void post_to_ui(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Nothing is run: each label and script is kept in call order so the test can read it back, for
  // example through parse_answer or parse_event.
  void evaluate_script(std::string_view webview_label, std::string script) override {
    scripts.push_back({std::string(webview_label), std::move(script)});
  }
  void event_unheard(std::string_view webview_label, std::string_view event) override {
    // Stored as the label and the event joined by one space, e.g. "main conversion-progress".
    unheard.emplace_back(std::string(webview_label) + " " + std::string(event));
  }
  // Plays the UI thread: runs what has been posted, in order. Gives how many ran.
  std::size_t run_posted() {
    std::size_t count = 0;
    // The queue is checked again after every item, so work that a running item posts also runs in
    // this same call and is counted in the result.
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return count;
        // The item is moved out and the lock is released before it runs, so work that posts more
        // work does not block on mutex_.
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
      ++count;
    }
  }
  std::size_t posted() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  struct Script {
    std::string webview_label;
    std::string text;
  };
  std::vector<Script> scripts;  // UI thread only
  std::vector<std::string> unheard;  // "<web view> <event>" of each event_unheard, UI thread only

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// Opening a URI is recorded and succeeds, revealing succeeds, and a message is confirmed with true
// at once. choose_files records the request and calls done before it returns.
class FakePlatform final : public shell::PlatformServices {
 public:
  Status open_uri(const std::string& uri, const std::optional<std::string>&) override {
    opened.push_back(uri);
    return {};
  }
  Status reveal_items(const std::vector<std::string>&) override { return {}; }
  void choose_files(const shell::FileDialogRequest& request,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override {
    requests.push_back(request);
    // Answers with whatever chosen holds at that moment; left unset, the callback gets an empty
    // optional.
    done(chosen);
  }
  void show_message(const shell::MessageRequest&, std::function<void(bool)> done) override { done(true); }

  std::vector<std::string> opened;
  std::vector<shell::FileDialogRequest> requests;
  std::optional<std::vector<std::string>> chosen;
};

// An answer script of the bridge, read back: which callbacks, and the value the page would get.
struct ParsedAnswer {
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  bool ok = false;
  nlohmann::json value;
};

// Reads "window.__LANTERN__.__answer(cb,err,ok,"<JSON text as a string>");void 0" as the page would.
inline std::optional<ParsedAnswer> parse_answer(const std::string& script) {
  // The two ids must be decimal digits and the last group a quoted string; the greedy ".*" runs up
  // to the final `");void 0`, so quotes inside the string do not end the match early.
  static const std::regex form(
      R"(^window\.__LANTERN__\.__answer\((\d+),(\d+),(true|false),(".*")\);void 0$)");
  std::smatch match;
  if (!std::regex_match(script, match, form)) return std::nullopt;
  // Two parses: the first unquotes the string literal and the second reads the JSON text it held.
  // With exceptions off, malformed text comes back discarded, and a mismatch gives nullopt rather
  // than throwing.
  const auto text = nlohmann::json::parse(match[4].str(), nullptr, false);
  if (!text.is_string()) return std::nullopt;
  const auto value = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return ParsedAnswer{std::stoull(match[1].str()), std::stoull(match[2].str()), match[3].str() == "true",
                      value};
}

// One field for each of the four groups of an __event script: handler id, event name, listener id
// and payload.
struct ParsedEvent {
  std::uint64_t handler = 0;
  std::string event;
  std::uint64_t listener = 0;
  nlohmann::json payload;
};

inline std::optional<ParsedEvent> parse_event(const std::string& script) {
  static const std::regex form(R"(^window\.__LANTERN__\.__event\((\d+),(".*"),(\d+),(".*")\);void 0$)");
  std::smatch match;
  if (!std::regex_match(script, match, form)) return std::nullopt;
  const auto name = nlohmann::json::parse(match[2].str(), nullptr, false);
  const auto text = nlohmann::json::parse(match[4].str(), nullptr, false);
  // Both quoted groups must decode to strings; a number or an object there also gives nullopt.
  if (!name.is_string() || !text.is_string()) return std::nullopt;
  const auto payload = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
  if (payload.is_discarded()) return std::nullopt;
  return ParsedEvent{std::stoull(match[1].str()), name.get<std::string>(), std::stoull(match[3].str()),
                     payload};
}

}  // namespace tosukaya::test
