// The shell's drag-and-drop events.
#include "shell/drag_drop_events.hpp"

#include <nlohmann/json.hpp>

#include "shell/script_json.hpp"

namespace tosukaya::shell {

std::string_view event_name(DragDropEvent::Kind kind) {
  switch (kind) {
    case DragDropEvent::Kind::Enter:
      return "lantern://drag-enter";
    case DragDropEvent::Kind::Over:
      return "lantern://drag-over";
    case DragDropEvent::Kind::Drop:
      return "lantern://drag-drop";
    case DragDropEvent::Kind::Leave:
      break;
  }
  return "lantern://drag-leave";
}

std::string payload_json(const DragDropEvent& event) {
  if (event.kind == DragDropEvent::Kind::Leave) return "null";
  nlohmann::json payload = nlohmann::json::object();
  if (event.kind != DragDropEvent::Kind::Over) payload["paths"] = event.paths;
  payload["position"] = {{"x", event.position.x}, {"y", event.position.y}};
  return script_json(payload);
}

}  // namespace tosukaya::shell
