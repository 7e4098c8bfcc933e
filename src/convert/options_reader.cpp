// Reading the command's argument `options` from the parsed JSON value, with the exact error texts.
#include "convert/options_reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace {

using json = nlohmann::json;

// The message names what was found in describe_json_value's words, for example "invalid type:
// integer `5`, expected a string".
Error invalid_type(const json& value, std::string_view expected) {
  return make_error("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

Error invalid_value(const std::string& found, std::string_view expected) {
  return make_error("invalid value: " + found + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t count, std::string_view expected) {
  return make_error("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view field) {
  return make_error("missing field `" + std::string(field) + "`");
}

// The shortest digits that read back as the same number, written out without exponent (zeros
// fill up to the point, so 2^64 shows as 18446744073709552000), with ".0" added to a whole number
// so that it still reads as floating point.
std::string float_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  std::array<char, 32> buffer{};
  // Scientific form without a precision gives the shortest digits that read back the same, such as
  // 1234.5 as "1.2345e+03".
  const std::to_chars_result written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  const std::size_t exponent_at = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, exponent_at);
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(exponent_at + 1);
  // from_chars for an int does not take a leading '+', so it is stepped over; "-03" is read with
  // its sign.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  std::string text;
  if (!mantissa.empty() && mantissa.front() == '-') {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // Three cases, traced: digits "12345" with exponent 3 give point 4 and "1234.5"; digits "1" with
  // exponent -3 give point -2 and "0.001"; digits "2" with exponent 20 give point 21 and "2"
  // followed by twenty zeros and ".0". Zero comes out as "0.0" and negative zero as "-0.0".
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const auto digit_count = static_cast<long>(digits.size());
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= digit_count) {
    text += digits + std::string(static_cast<std::size_t>(point - digit_count), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

// Double quotes, backslashes and control characters escaped, everything else as it is.
std::string quoted_text(std::string_view raw) {
  // Invalid UTF-8 is repaired first, so every byte from 0x80 up below belongs to a whole character
  // and the C1 test sees a real continuation byte.
  const std::string text = utf8_lossy(raw);
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    switch (byte) {
      case '"':
        quoted += "\\\"";
        continue;
      case '\\':
        quoted += "\\\\";
        continue;
      case '\t':
        quoted += "\\t";
        continue;
      case '\r':
        quoted += "\\r";
        continue;
      case '\n':
        quoted += "\\n";
        continue;
      // NUL gets its own short form "\0" rather than the braced hex form that other controls get.
      case '\0':
        quoted += "\\0";
        continue;
      default:
        break;
    }
    unsigned code = byte;
    std::size_t length = 1;
    // C1 controls U+0080..U+009F are the two-byte sequences C2 80..C2 9F; other bytes from 0x80
    // up belong to printable characters and stay as they are.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(text[at + 1]);
      length = 2;
    }
    if (code < 0x20 || code == 0x7F || length == 2) {
      std::array<char, 8> hex{};
      const std::to_chars_result written = std::to_chars(hex.data(), hex.data() + hex.size(), code, 16);
      quoted += "\\u{" + std::string(hex.data(), written.ptr) + "}";
      at += length - 1;
    } else {
      quoted += text[at];
    }
  }
  quoted += '"';
  return quoted;
}

// Only a JSON string is accepted; its contents are copied out unchanged, including invalid UTF-8
// and an empty string.
Result<std::string> read_text(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get_ref<const std::string&>();
}

// Only JSON integers are taken, and the range 0..255 is the only check. 300 gives "invalid value:
// integer `300`, expected u8", -1 gives the same form, and 80.0 gives "invalid type: floating
// point `80.0`, expected u8".
Result<std::uint8_t> read_quality(const json& value) {
  constexpr std::string_view expected = "u8";
  switch (value.type()) {
    case json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > 255) return invalid_value(describe_json_value(value), expected);
      return static_cast<std::uint8_t>(number);
    }
    case json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number < 0 || number > 255) return invalid_value(describe_json_value(value), expected);
      return static_cast<std::uint8_t>(number);
    }
    default:
      return invalid_type(value, expected);
  }
}

// Each enumerator's value is both its index into field_names and its position in the array form,
// so the enum, the names and the ConversionOptions order must stay in step.
enum class Field : std::size_t { InputFolder, OutputFolder, Quality, OverwriteMode };
constexpr std::array<std::string_view, 4> field_names = {"input_folder", "output_folder", "quality",
                                                         "overwrite_mode"};

// The fields as they are read, each unset until its member has been read.
struct PartialOptions {
  std::optional<std::string> input_folder;
  std::optional<std::string> output_folder;
  std::optional<std::uint8_t> quality;
  std::optional<OverwriteMode> overwrite_mode;

  bool is_set(Field field) const {
    switch (field) {
      case Field::InputFolder:
        return input_folder.has_value();
      case Field::OutputFolder:
        return output_folder.has_value();
      case Field::Quality:
        return quality.has_value();
      case Field::OverwriteMode:
        return overwrite_mode.has_value();
    }
    // Reached only for a value outside the four enumerators.
    return false;
  }

  // A field that fails to read stays unset, and its error is returned at once.
  Status read(Field field, const json& value) {
    switch (field) {
      case Field::InputFolder:
        return set(input_folder, read_text(value));
      case Field::OutputFolder:
        return set(output_folder, read_text(value));
      case Field::Quality:
        return set(quality, read_quality(value));
      case Field::OverwriteMode:
        return set(overwrite_mode, read_overwrite_mode(value));
    }
    return {};
  }

  template <class T>
  static Status set(std::optional<T>& slot, Result<T> read) {
    // The error is moved out and the slot is not touched, so a later is_set still reports the
    // field as missing.
    if (!read) return std::move(read).take_error();
    slot = std::move(read).value();
    return {};
  }
};

}  // namespace

// Each JSON type maps to a fixed phrase; numbers and strings also carry their value, and a
// discarded value reads as "null".
std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quoted_text(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
  }
  return "null";
}

// Two forms are accepted: an object keyed by field name or an array in field order. Anything else
// reports "invalid type: …, expected struct ConversionOptions".
Result<ConversionOptions> read_conversion_options(const json& value) {
  if (value.is_object()) {
    std::vector<JsonMember> members;
    members.reserve(value.size());
    // A parsed nlohmann::json object holds each key once and iterates in key order. On this path
    // no duplicate error can arise, and when several members are wrong, the first in key order is
    // reported.
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    return read_options_object(members);
  }
  if (value.is_array()) {
    PartialOptions options;
    for (std::size_t i = 0; i < field_names.size(); ++i) {
      // Elements are read in field order, so a bad element is reported before a short length. For
      // ["a","b"] the loop reaches i = 2 and gives "invalid length 2, expected struct
      // ConversionOptions with 4 elements".
      if (i >= value.size()) return invalid_length(i, "struct ConversionOptions with 4 elements");
      if (Status read = options.read(static_cast<Field>(i), value[i]); !read)
        return std::move(read).take_error();
    }
    // Surplus elements are checked only after all four fields have read cleanly; five valid
    // elements give "invalid length 5, expected fewer elements in array".
    if (value.size() > field_names.size()) return invalid_length(value.size(), "fewer elements in array");
    // Every optional is set here, because the loop returned on any field that failed to read.
    return ConversionOptions{std::move(*options.input_folder), std::move(*options.output_folder),
                             *options.quality, *options.overwrite_mode};
  }
  return invalid_type(value, "struct ConversionOptions");
}

// Members are handled in the order given, and keys that match no field are skipped. A known key
// that is seen again is refused before its value is read, even when the first value was valid.
Result<ConversionOptions> read_options_object(std::span<const JsonMember> members) {
  PartialOptions options;
  for (const auto& [key, value] : members) {
    for (std::size_t i = 0; i < field_names.size(); ++i) {
      if (key != field_names[i]) continue;
      const auto field = static_cast<Field>(i);
      if (options.is_set(field)) return make_error("duplicate field `" + std::string(key) + "`");
      if (Status read = options.read(field, *value); !read) return std::move(read).take_error();
    }
  }
  // Missing fields are reported only after every member has read cleanly, in field_names order, so
  // {} gives "missing field `input_folder`".
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    if (!options.is_set(static_cast<Field>(i))) return missing_field(field_names[i]);
  }
  return ConversionOptions{std::move(*options.input_folder), std::move(*options.output_folder),
                           *options.quality, *options.overwrite_mode};
}

// A variant is given either as a bare name, "Skip", or as a map with one key, {"Skip": null}. An
// empty map or one with two keys gives "invalid value: map, expected map with a single key".
Result<OverwriteMode> read_overwrite_mode(const json& value) {
  if (value.is_string()) return overwrite_mode_from_name(value.get_ref<const std::string&>(), nullptr);
  if (value.is_object()) {
    if (value.size() != 1) return invalid_value(describe_json_value(value), "map with a single key");
    const auto member = value.items().begin();
    return overwrite_mode_from_name(member.key(), &member.value());
  }
  return invalid_type(value, "string or map");
}

Result<OverwriteMode> overwrite_mode_from_name(std::string_view name, const json* value) {
  static constexpr std::array<std::pair<std::string_view, OverwriteMode>, 3> variants = {{
      {"Skip", OverwriteMode::Skip},
      {"NewName", OverwriteMode::NewName},
      {"Overwrite", OverwriteMode::Overwrite},
  }};
  for (const auto& [variant, mode] : variants) {
    if (name != variant) continue;
    // A non-null value in the map form is refused: {"Skip": 1} gives "invalid type: integer `1`,
    // expected unit". The string form passes nullptr and never reaches this check.
    if (value != nullptr && !value->is_null()) return invalid_type(*value, "unit");
    return mode;
  }
  return make_error("unknown variant `" + std::string(name) +
                    "`, expected one of `Skip`, `NewName`, `Overwrite`");
}

}  // namespace tosukaya
