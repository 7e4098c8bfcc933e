// The command convert_heic_to_jpg as the shell sees it: JSON arguments in, JSON answer or error text out.
#include "convert/command.hpp"

#include "convert/batch.hpp"
#include "convert/options_reader.hpp"

namespace tosukaya {
namespace {

// The single argument name, used both for the lookup and inside every error text.
constexpr std::string_view options_key = "options";

}  // namespace

// The error is built here, not by the shell: for a missing key it reads "invalid args `options`
// for command `convert_heic_to_jpg`: command convert_heic_to_jpg missing required key options".
Result<ConversionOptions> read_options_argument(std::string_view command_name, const CallPayload& payload) {
  const std::string command(command_name);
  const std::string key(options_key);
  const auto argument_error = [&](const std::string& reader_error) {
    return make_error("invalid args `" + key + "` for command `" + command + "`: " + reader_error);
  };
  // Null when the call carried raw bytes instead of parsed JSON.
  const auto* value = std::get_if<nlohmann::json>(&payload);
  if (value == nullptr) {
    return argument_error("command " + command + " expected a value for key " + key +
                          " but the IPC call used a bytes payload");
  }
  if (!value->is_object() || !value->contains(key)) {
    return argument_error("command " + command + " missing required key " + key);
  }
  // contains has just been checked, so at finds the key; the reader's own error is wrapped in the
  // same prefix.
  Result<ConversionOptions> options = read_conversion_options(value->at(key));
  if (!options) return argument_error(options.error());
  return options;
}

Result<std::string> run_convert_command(const CallPayload& payload, ProgressSink& progress) {
  // The command name given here appears only in the error texts.
  Result<ConversionOptions> options = read_options_argument("convert_heic_to_jpg", payload);
  if (!options) return std::move(options).take_error();
  Result<ConversionResult> result = convert_heic_to_jpg(options.value(), progress);
  // Only failures that stop the whole batch reach the caller as error text; failures of single
  // files are inside the result's JSON.
  if (!result) return std::move(result).take_error();
  return write_conversion_result(result.value());
}

}  // namespace tosukaya
