// The command convert_heic_to_jpg as the page calls it: the call's arguments in, JSON answer or error text out.
#pragma once

#include <string>
#include <string_view>

#include "access/window_grant.hpp"
#include "convert/progress_sink.hpp"
#include "convert/records.hpp"
#include "shell/call_payload.hpp"
#include "util/result.hpp"

namespace tosukaya {

// The name is the access tables' own, so that the command and its grant cannot drift apart.
inline constexpr std::string_view kConvertCommand = access::kConvertCommand;

// Reads the argument `options`; the error is the whole answer text ("invalid args `options` ...").
Result<ConversionOptions> read_options_argument(std::string_view command_name, const shell::CallPayload& payload);

// The whole command body: reads `options`, runs the batch on the calling thread, and gives the
// answer's JSON text or the error text to fail the call with.
Result<std::string> run_convert_command(const shell::CallPayload& payload, ProgressSink& progress);

}  // namespace tosukaya
