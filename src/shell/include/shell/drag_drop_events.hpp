// The shell's drag-and-drop events: what a page hears while files are dragged over its window and dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tosukaya::shell {

// A point in the web view, in its own pixels from the top-left corner.
struct ViewPoint {
  int x = 0;
  int y = 0;
};

struct DragDropEvent {
  enum class Kind {
    Enter,  // the drag came over the window: its paths and where
    Over,   // it moved: where
    Drop,   // it was let go: its paths and where
    Leave,  // it went away without a drop
  };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // local paths of the dragged files; Enter and Drop only
  ViewPoint position;              // all but Leave
};

// "lantern://drag-enter", "lantern://drag-over", "lantern://drag-drop", "lantern://drag-leave".
std::string_view event_name(DragDropEvent::Kind kind);

// The event's payload as JSON: {"paths":[...],"position":{"x":..,"y":..}} for Enter and Drop,
// {"position":{...}} for Over, null for Leave. A path that is not UTF-8 is written with U+FFFD.
std::string payload_json(const DragDropEvent& event);

}  // namespace tosukaya::shell
