// Reading one bridge message.
#include "shell/page_message.hpp"

namespace tosukaya::shell {
namespace {

bool read_id(const nlohmann::json& object, const char* name, std::uint64_t& id) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_unsigned()) return false;
  id = it->get<std::uint64_t>();
  return true;
}

}  // namespace

MessageReading read_page_message(std::string_view text) {
  MessageReading reading;
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    reading.problem = MessageProblem::NotAnObject;
    return reading;
  }
  const auto key = json.find("key");
  if (key == json.end() || !key->is_string()) {
    reading.problem = MessageProblem::NoKey;
    return reading;
  }
  reading.key = key->get<std::string>();
  PageMessage message;
  message.key = *reading.key;
  const auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) return reading;
  message.cmd = cmd->get<std::string>();
  if (!read_id(json, "callback", message.callback) || !read_id(json, "error", message.error)) return reading;
  const auto payload = json.find("payload");
  if (payload == json.end()) {
    message.payload = nlohmann::json::object();
  } else if (payload->is_object()) {
    message.payload = std::move(*payload);
  } else {
    return reading;
  }
  reading.message = std::move(message);
  return reading;
}

}  // namespace tosukaya::shell
