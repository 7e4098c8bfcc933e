// One call from the page: command, arguments, the calling web view and the responder that answers it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "shell/call_payload.hpp"
#include "shell/access_check.hpp"
#include "shell/app_handle.hpp"

namespace tosukaya::shell {

// Answers one call exactly once. `resolve` takes the answer as JSON text; `reject` takes the plain
// error text, which the page receives as a string. A responder dropped unanswered drops the call.
class Responder {
 public:
  // `ok`, and the answer's JSON text. Called at most once.
  using AnswerFn = std::function<void(bool ok, std::string json_text)>;

  Responder() = default;
  explicit Responder(AnswerFn answer) : answer_(std::move(answer)) {}
  Responder(Responder&& other) noexcept : answer_(std::exchange(other.answer_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept {
    answer_ = std::exchange(other.answer_, nullptr);
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Each gives true when this was the call's answer, false when it had been answered (or dropped).
  bool resolve(std::string json_text);
  bool reject(std::string_view error_text);
  bool pending() const { return static_cast<bool>(answer_); }

 private:
  AnswerFn answer_;
};

// The web view a call came from.
struct WebViewRef {
  std::string window_label;
  std::string webview_label;
  std::string url;  // what the web view showed when the call arrived
  CallOrigin origin;
};

struct PageCall {
  std::string command;
  CallPayload payload;
  std::map<std::string, std::string> headers;
  WebViewRef webview;
  AppHandle app;
  Responder responder;
};

// Takes a call (true: the handler owns it now and sees to its answer) or declines it (false).
using CommandHandler = std::function<bool(PageCall)>;

}  // namespace tosukaya::shell
