// The one JSON writer for text that enters page script.
#include "shell/script_json.hpp"

#include <array>
#include <cstdint>

#include "util/utf8.hpp"

namespace tosukaya::shell {
namespace {

// Hex digits in lowercase, looked up by nibble value.
constexpr std::string_view kHex = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFu];
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence sequence = read_utf8_sequence(text, i);
    // An invalid sequence becomes one U+FFFD, and the scan then moves on by a single byte rather
    // than by the sequence's length. A cut-off prefix such as the bytes E2 82 at the end of the
    // text therefore yields two replacements: the first for E2, and the second because 82 cannot
    // start a sequence.
    if (!sequence.valid) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::uint32_t code_point = sequence.code_point;
    const std::size_t length = sequence.length;
    switch (code_point) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Escaping '<', '>' and '&' means a text such as "</script>" never appears literally in the
      // output. U+2028 and U+2029 are line terminators in older JavaScript string literals, and
      // DEL is escaped along with them.
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
      case 0x7F:
        append_u_escape(out, code_point);
        break;
      default:
        if (code_point < 0x20) {
          append_u_escape(out, code_point);
        } else {
          // Any other valid code point copies its original bytes, so the output is valid UTF-8 and
          // differs from the input only where it escapes.
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out += '"';
}

void append_value(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      // Keys are escaped by the same writer as string values, since they enter the script too.
      // Members are written in the order items() gives, with no whitespace.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      break;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      break;
    }
    case Type::string:
      append_string(out, value.get_ref<const std::string&>());
      break;
    case Type::binary:
      out += "null";
      break;  // no JSON form; never sent to the page
    case Type::discarded:
      out += "null";
      break;
    default:
      // Numbers, booleans and null hold no text, so this dump cannot meet invalid UTF-8.
      out += value.dump();
  }
}

}  // namespace

// The two extra bytes hold the quotes; escapes can still make the string grow past this.
std::string script_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

// The output is compact, with no spaces or line breaks.
std::string script_json(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace tosukaya::shell
