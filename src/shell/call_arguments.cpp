// Reading the members of a shell call's argument object.
#include "shell/call_arguments.hpp"

#include "shell/plugin.hpp"

namespace tosukaya::shell {
namespace {

// Gives a pointer into args for key, or null when args is not an object or has no such member. A
// member holding JSON null is returned, not null, so the optional readers can treat it as absent
// while the required ones reject it as the wrong type.
const nlohmann::json* member(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Error for an absent required key; for command listen and key event its text is: invalid args
// `event` for command `listen`: command listen missing required key event.
Error missing(std::string_view command, const char* key) {
  return make_error(invalid_args_text(
      command, key, std::string("command ") + std::string(command) + " missing required key " + key));
}

Error wrong_type(std::string_view command, const char* key, std::string_view expected) {
  return make_error(invalid_args_text(command, key, "invalid type, expected " + std::string(expected)));
}

}  // namespace

// A payload that holds something other than JSON reads as an empty object, so every reader then
// reports its key as absent. The fallback is a function-local static, so the returned reference
// stays valid after call is gone.
const nlohmann::json& call_arguments(const PageCall& call) {
  static const nlohmann::json no_arguments = nlohmann::json::object();
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  return json != nullptr ? *json : no_arguments;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

Result<std::string> required_string(const nlohmann::json& args, std::string_view command, const char* key) {
  const auto* value = member(args, key);
  if (value == nullptr) return missing(command, key);
  if (!value->is_string()) return wrong_type(command, key, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const nlohmann::json& args, std::string_view command,
                                                   const char* key) {
  const auto* value = member(args, key);
  // Absent and null both give an empty optional; any other non-string value, such as 3, is an
  // error.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(command, key, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::uint64_t> required_id(const nlohmann::json& args, std::string_view command, const char* key) {
  const auto* value = member(args, key);
  if (value == nullptr) return missing(command, key);
  // Only a JSON integer parsed as unsigned passes: -1, 1.5 and "1" are all refused as the wrong
  // type.
  if (!value->is_number_unsigned()) return wrong_type(command, key, "u32");
  return value->get<std::uint64_t>();
}

Result<nlohmann::json> optional_object(const nlohmann::json& args, std::string_view command,
                                       const char* key) {
  const auto* value = member(args, key);
  // Gives a copy of the object, or an empty one when absent or null, so callers can read options
  // from it without checking presence first.
  if (value == nullptr || value->is_null()) return nlohmann::json::object();
  if (!value->is_object()) return wrong_type(command, key, "a map");
  return *value;
}

Result<bool> optional_bool(const nlohmann::json& args, std::string_view command, const char* key,
                           bool fallback) {
  const auto* value = member(args, key);
  // Absent or null give fallback; only a real JSON boolean is taken, so 0 or "true" is refused.
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return wrong_type(command, key, "a boolean");
  return value->get<bool>();
}

}  // namespace tosukaya::shell
