// The responder's answer-once rule.
#include "shell/page_call.hpp"

#include "shell/script_json.hpp"

namespace tosukaya::shell {

bool Responder::resolve(std::string json_text) {
  if (!answer_) return false;
  // answer_ is cleared before the callback runs, so a later resolve or reject, even one made from
  // inside the callback, returns false.
  auto answer = std::exchange(answer_, nullptr);
  answer(true, std::move(json_text));
  return true;
}

bool Responder::reject(std::string_view error_text) {
  if (!answer_) return false;
  auto answer = std::exchange(answer_, nullptr);
  // Turned into a JSON string literal so the page receives a string.
  answer(false, script_json_string(error_text));
  return true;
}

}  // namespace tosukaya::shell
