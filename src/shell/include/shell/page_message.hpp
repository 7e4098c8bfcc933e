// Reading one message that the bridge script posted.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tosukaya::shell {

// {"cmd": text, "callback": id, "error": id, "payload": object (optional), "key": text}
struct PageMessage {
  std::string cmd;
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  nlohmann::json payload;
  std::string key;
};

enum class MessageProblem { NotAnObject, NoKey, Malformed };

struct MessageReading {
  std::optional<std::string> key;      // set whenever the message carries a text "key"
  std::optional<PageMessage> message;  // set when well formed
  MessageProblem problem = MessageProblem::Malformed;
};

// Never throws: any text gives either a message or the reason it is unusable.
MessageReading read_page_message(std::string_view text);

}  // namespace tosukaya::shell
