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

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_char(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether `token` is a number as JSON writes it.
bool is_json_number(std::string_view token) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < token.size() && is_digit(token[at])) ++at;
    return at > from;
  };
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (!digits()) {
    return false;
  }
  if (at < token.size() && token[at] == '.') {
    ++at;
    if (!digits()) return false;
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (!digits()) return false;
  }
  return at == token.size();
}

// Whether the JSON reader refuses the number `token` as past the range of a double. Most numbers are
// short and have no exponent, and only those with more than 308 digits can be that large; the rest
// are put to the reader itself, so that this says exactly what it does.
bool overflows(std::string_view token) {
  if (token.size() <= 308 && token.find_first_of("eE") == std::string_view::npos) return false;
  return Json::parse(token, nullptr, /*allow_exceptions=*/false).is_discarded();
}

// A number past the range of a double makes the JSON reader refuse the whole text, and with it the key
// and the callback ids that could answer the call. Each such number becomes null in `storage`; gives
// whether there was one (`storage` is left alone otherwise).
bool null_out_of_range_numbers(std::string_view text, std::string& storage) {
  bool found = false;
  std::size_t copied_to = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !is_digit(c)) continue;
    std::size_t end = i;
    while (end < text.size() && is_number_char(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    if (is_json_number(token) && overflows(token)) {
      storage.append(text.substr(copied_to, i - copied_to));
      storage.append("null");
      copied_to = end;
      found = true;
    }
    i = end - 1;
  }
  if (found) storage.append(text.substr(copied_to));
  return found;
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
  // Only a text the reader refused is looked through for such numbers, so that no other call pays for it.
  bool out_of_range = false;
  if (std::string in_range; json.is_discarded() && null_out_of_range_numbers(readable, in_range)) {
    too_deep = false;
    json = Json::parse(in_range, bound, /*allow_exceptions=*/false);
    out_of_range = true;
  }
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
  message.out_of_range = out_of_range;
  reading.message = std::move(message);
  return reading;
}

}  // namespace tosukaya::shell
