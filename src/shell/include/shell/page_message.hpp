// Reading one message that the bridge script posted.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tosukaya::shell {

// How deep a message may nest, counting the message object itself as one level. The argument values
// are copied and written out by recursive code, so the page must not be able to choose their depth.
inline constexpr int kMaxMessageDepth = 128;
inline constexpr std::string_view kTooDeepText = "page call nested deeper than 128 levels";
inline constexpr std::string_view kOutOfRangeText = "page call holds a number beyond the range of a double";

// {"cmd": text, "callback": id, "error": id, "payload": any value (optional), "key": text}
struct PageMessage {
  std::string cmd;  // empty when the message has no text "cmd"
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
  nlohmann::json payload;  // an empty object when the message has none; incomplete when too_deep
  bool has_cmd = false;
  bool too_deep = false;
  bool out_of_range = false;  // a number past the range of a double stands as null in the payload
};

enum class MessageProblem { None, NotAnObject, NoKey, NoCallbacks };

struct MessageReading {
  std::optional<std::string> key;      // set whenever the message carries a text "key"
  std::optional<PageMessage> message;  // set when the message can be answered: a key and both ids
  MessageProblem problem = MessageProblem::None;
};

// Never throws, whatever the text and however deep it nests: gives the parts that can be read.
// A "\u" escape of a lone surrogate, and a byte that is not valid UTF-8, read as U+FFFD; a number
// past the range of a double reads as null and marks the message.
MessageReading read_page_message(std::string_view text);

}  // namespace tosukaya::shell
