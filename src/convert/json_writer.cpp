// The compact JSON writer for the records sent to the page.
#include "convert/json_writer.hpp"

#include <cstdint>
#include <vector>


namespace tosukaya {
namespace {

void append_count(std::string& out, std::uint64_t count) { out += std::to_string(count); }

// Writes each text as a JSON string, with commas between them and brackets around; an empty list
// gives "[]".
void append_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character is copied through the default branch one
// byte at a time.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex_digits[byte >> 4];
          out += hex_digits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Each key is written once, in a fixed order, and each count is a bare JSON number.
std::string write_conversion_progress(const ConversionProgress& progress) {
  std::string out = "{\"total\":";
  append_count(out, progress.total);
  out += ",\"completed\":";
  append_count(out, progress.completed);
  out += ",\"current_file\":";
  append_json_string(out, progress.current_file);
  out += ",\"errors\":";
  append_texts(out, progress.errors);
  out += '}';
  return out;
}

std::string write_conversion_result(const ConversionResult& result) {
  std::string out = "{\"success\":";
  out += result.success ? "true" : "false";
  out += ",\"total_files\":";
  append_count(out, result.total_files);
  out += ",\"converted\":";
  append_count(out, result.converted);
  out += ",\"skipped\":";
  append_count(out, result.skipped);
  out += ",\"errors\":";
  append_texts(out, result.errors);
  out += '}';
  return out;
}

}  // namespace tosukaya
