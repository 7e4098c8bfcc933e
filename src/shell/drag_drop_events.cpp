// The shell's drag-and-drop events.
#include "shell/drag_drop_events.hpp"

#include <nlohmann/json.hpp>

#include "access/shell_name.hpp"
#include "shell/script_json.hpp"
#include "util/joined_name.hpp"

namespace tosukaya::shell {
namespace {

// The events are named in the shell's own scheme, as joined_name<access::kShellName, kDropSuffix>.
constexpr std::string_view kEnterSuffix = "://drag-enter";
constexpr std::string_view kOverSuffix = "://drag-over";
constexpr std::string_view kDropSuffix = "://drag-drop";
constexpr std::string_view kLeaveSuffix = "://drag-leave";

}  // namespace

// Enter, Over and Drop return their own joined name; Leave, and any value outside the four, falls
// through to the drag-leave name.
std::string_view event_name(DragDropEvent::Kind kind) {
  switch (kind) {
    case DragDropEvent::Kind::Enter:
      return joined_name<access::kShellName, kEnterSuffix>;
    case DragDropEvent::Kind::Over:
      return joined_name<access::kShellName, kOverSuffix>;
    case DragDropEvent::Kind::Drop:
      return joined_name<access::kShellName, kDropSuffix>;
    case DragDropEvent::Kind::Leave:
      break;
  }
  return joined_name<access::kShellName, kLeaveSuffix>;
}

std::string payload_json(const DragDropEvent& event) {
  // drag-leave carries no data; drag-over sends only the pointer position, while enter and drop
  // also send the paths, as {"paths":["/x"],"position":{"x":3,"y":4}} for a drop of /x at 3,4.
  if (event.kind == DragDropEvent::Kind::Leave) return "null";
  nlohmann::json payload = nlohmann::json::object();
  if (event.kind != DragDropEvent::Kind::Over) payload["paths"] = event.paths;
  payload["position"] = {{"x", event.position.x}, {"y", event.position.y}};
  return script_json(payload);
}

}  // namespace tosukaya::shell
