// The command convert_heic_to_jpg as the shell sees it: JSON arguments in, JSON answer or error text out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/progress_sink.hpp"
#include "convert/records.hpp"
#include "util/result.hpp"

namespace tosukaya {

// The arguments of a page call: a parsed JSON value, or raw bytes.
using CallPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Reads the argument `options`; the error is the whole answer text ("invalid args `options` ...").
Result<ConversionOptions> read_options_argument(std::string_view command_name, const CallPayload& payload);

// Compact JSON texts of the event payload and of the answer. Never throw.
std::string write_conversion_progress(const ConversionProgress& progress);
std::string write_conversion_result(const ConversionResult& result);

// The whole command body: reads `options`, runs the batch on the calling thread, and gives the
// answer's JSON text or the error text to fail the call with.
Result<std::string> run_convert_command(const CallPayload& payload, ProgressSink& progress);

}  // namespace tosukaya
