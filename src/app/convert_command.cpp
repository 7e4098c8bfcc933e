// The command convert_heic_to_jpg as the page calls it: the call's arguments in, JSON answer or error text out.
#include "app/convert_command.hpp"

#include "convert/batch.hpp"
#include "convert/json_writer.hpp"
#include "convert/options_reader.hpp"
#include "shell/plugin.hpp"

namespace tosukaya {
namespace {

// The only argument the page sends: the same text is looked up in the payload and named in every
// error this file builds.
constexpr std::string_view options_key = "options";

}  // namespace

// Three failures, all given to argument_error so that each answer comes out of
// shell::invalid_args_text with the command and key: a bytes payload, a JSON value that is not an
// object or lacks the key, and a value the options reader rejects.
Result<ConversionOptions> read_options_argument(std::string_view command_name, const shell::CallPayload& payload) {
  const std::string command(command_name);
  const std::string key(options_key);
  const auto argument_error = [&](std::string_view reader_error) {
    return make_error(shell::invalid_args_text(command, key, reader_error));
  };
  // get_if gives null when the payload holds the raw-bytes alternative instead of a parsed JSON
  // value.
  const auto* value = std::get_if<nlohmann::json>(&payload);
  if (value == nullptr) {
    return argument_error("command " + command + " expected a value for key " + key +
                          " but the IPC call used a bytes payload");
  }
  // A top-level array, string or null fails here just as an object without the key does; keys
  // other than `options` are ignored.
  if (!value->is_object() || !value->contains(key)) {
    return argument_error("command " + command + " missing required key " + key);
  }
  Result<ConversionOptions> options = read_conversion_options(value->at(key));
  if (!options) return argument_error(options.error());
  return options;
}

// The arguments are read before the batch starts, so bad arguments fail the call without any
// progress event; folder-level batch failures also fail the call, while per-file failures travel
// inside the answer's JSON.
Result<std::string> run_convert_command(const shell::CallPayload& payload, ProgressSink& progress) {
  Result<ConversionOptions> options = read_options_argument(kConvertCommand, payload);
  if (!options) return std::move(options).take_error();
  Result<ConversionResult> result = convert_heic_to_jpg(options.value(), progress);
  if (!result) return std::move(result).take_error();
  return write_conversion_result(result.value());
}

}  // namespace tosukaya
