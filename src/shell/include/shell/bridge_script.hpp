// The page side of the page-call bridge and the script texts with which the shell talks to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "access/shell_name.hpp"

namespace tosukaya::shell {

// The script message handler through which the page posts its calls.
inline constexpr std::string_view kMessageHandlerName = access::kShellName;

// The script that defines window.__LANTERN__ (invoke, transformCallback, unregisterCallback), with
// the run's invoke key kept inside its closure.
std::string page_call_script(std::string_view invoke_key);

// Settles a call: callback `callback` (ok) or `error` gets the value of `json_text`.
std::string answer_script(std::uint64_t callback, std::uint64_t error, bool ok, std::string_view json_text);

// Calls page callback `handler` with {event, id, payload: the value of `payload_json`}.
std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t listener_id,
                         std::string_view payload_json);

// The body of a function that does what event_script does for each of several listeners, reading the
// payload once: its arguments are `listeners` (the JSON text of an array of [handler, listener id]
// pairs), `event` (the name) and `wire` (the payload as EventWire sends it). It gives false when the
// page could not read the payload, and the next one must then go whole.
inline constexpr std::string_view kEventFunctionBody =
    "return window.__LANTERN__.__events(JSON.parse(listeners), event, wire);";

// The body of a function that makes the bridge let go of what it kept of event `event`'s last payload.
inline constexpr std::string_view kForgetFunctionBody =
    "if (window.__LANTERN__) window.__LANTERN__.__forget(event);";

}  // namespace tosukaya::shell
