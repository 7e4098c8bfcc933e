// How successive payloads of each event travel to one web view: whole, or as what their arrays gained.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tosukaya::shell {

// The previous payload of one event to one web view, and how to send the next one against it.
//
// A batch's progress event carries every error so far, so a batch of n failing files sends n² error
// texts in all. Sent whole, each event makes the page build every one of them again as a new string,
// and those strings are too small for the page's collector to count: the web process grew to
// gigabytes. Sent against the previous payload, the page gets each error once and reuses the strings
// it already has. Listeners still receive the payload exactly as JSON.parse of the whole text would
// give it: a new object, new arrays, the members in their order.
//
// The wire text, read by the bridge's event function:
//   {"seq":S,"payload":<payload>}                          the payload whole
//   {"seq":S,"base":B,"members":[[<name>,0,<value>] | [<name>,1,<items>], ...]}
// In the second form the payload is an object with these members in this order; 0 gives a member's
// value, 1 appends `items` to the array of that name in payload B, the one this view was sent last.
class EventWire {
 public:
  // `payload_json` is valid JSON, as the shell's and the application's writers make it; `seq` is new.
  std::string next(std::string_view payload_json, std::uint64_t seq);
  // The memory the wire holds on to between payloads: its copy of the previous one and its member table.
  std::size_t held_bytes() const { return previous_.capacity() + members_.capacity() * sizeof(Member); }

 private:
  // Where a top-level member stands in its payload's text (offsets, so that a moved wire stays right).
  struct Member {
    std::size_t name_at, name_size;  // as written, quotes included
    std::size_t value_at, value_size;
    bool flat_array;  // an array of strings, numbers, booleans and nulls
  };
  static std::vector<Member> members_of(std::string_view text);

  std::string previous_;         // sized to the previous payload, never to a larger one before it
  std::vector<Member> members_;  // of previous_; empty when it cannot be a base
  std::uint64_t previous_seq_ = 0;
};

// One EventWire per event name, and the sequence numbers, of one web view's document.
class EventWires {
 public:
  std::string next(std::string_view event, std::string_view payload_json);
  // A new document's bridge remembers no payload.
  void forget() { wires_.clear(); }
  // The page could not read a payload of `event`, or has no listener of it left: the next one goes
  // whole, and the previous one is let go.
  void forget(std::string_view event) {
    if (const auto wire = wires_.find(event); wire != wires_.end()) wires_.erase(wire);
  }
  std::size_t held_bytes() const {
    std::size_t bytes = 0;
    for (const auto& [event, wire] : wires_) bytes += event.capacity() + wire.held_bytes();
    return bytes;
  }

 private:
  std::map<std::string, EventWire, std::less<>> wires_;
  std::uint64_t next_seq_ = 1;  // never reused, so that no payload of an earlier document can pass as a base
};

}  // namespace tosukaya::shell
