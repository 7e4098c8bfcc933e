// Reading one bridge message.
#include "shell/page_message.hpp"

#include "util/utf8.hpp"

namespace tosukaya::shell {
namespace {

using Json = nlohmann::json;

bool read_id(const Json& object, const char* name, std::uint64_t& id) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_unsigned()) return false;
  id = it->get<std::uint64_t>();
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the "\uXXXX" escape at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JSON.stringify writes a lone surrogate as its "\u" escape, which the JSON reader refuses; a string
// holding one would make the whole call unreadable. Both it and invalid UTF-8 become U+FFFD, as the
// page's own text decoding does. Gives the text itself when nothing needs replacing.
std::string_view repair_text(std::string_view text, std::string& storage) {
  bool copying = false;
  std::size_t copied_to = 0;  // text before this has been appended to storage (when copying)
  const auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    if (!copying) {
      storage.reserve(text.size() + 16);
      copying = true;
    }
    storage.append(text.substr(copied_to, at - copied_to));
    storage.append(with);
    copied_to = at + length;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      // Outside strings a backslash is an error anyway, so escapes are read wherever they stand.
      const long unit = escaped_unit(text, i);
      if (unit < 0) {
        i += 2;  // any other escape, "\\" included, is two characters
      } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
        i += 12;
      } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
        replace(i, 6, "\\ufffd");
        i += 6;
      } else {
        i += 6;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const Utf8Sequence sequence = read_utf8_sequence(text, i);
      if (sequence.valid) {
        i += sequence.length;
      } else {
        const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
        replace(i, length, "\xEF\xBF\xBD");
        i += length;
      }
    } else {
      ++i;
    }
  }
  if (!copying) return text;
  storage.append(text.substr(std::min(copied_to, text.size())));
  return storage;
}

}  // namespace

MessageReading read_page_message(std::string_view text) {
  MessageReading reading;
  std::string repaired;
  const std::string_view readable = repair_text(text, repaired);

  // nlohmann's reader keeps its own stack on the heap, so any depth reads; a container past the bound
  // is dropped as it is read, so nothing deeper is ever built.
  bool too_deep = false;
  const Json::parser_callback_t bound = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  auto json = Json::parse(readable, bound, /*allow_exceptions=*/false);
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
  if (!read_id(json, "callback", message.callback) || !read_id(json, "error", message.error)) {
    reading.problem = MessageProblem::NoCallbacks;
    return reading;
  }
  if (const auto cmd = json.find("cmd"); cmd != json.end() && cmd->is_string()) {
    message.cmd = cmd->get<std::string>();
    message.has_cmd = true;
  }
  if (const auto payload = json.find("payload"); payload != json.end()) {
    message.payload = std::move(*payload);
  } else {
    message.payload = Json::object();
  }
  message.too_deep = too_deep;
  reading.message = std::move(message);
  return reading;
}

}  // namespace tosukaya::shell
