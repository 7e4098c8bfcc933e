// Event payloads sent against the previous one: a reader of the payload's top level, and the wire.
#include "shell/event_wire.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tosukaya::shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The end of the string whose opening quote is at `at`.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::nullopt;
}

struct ValueSpan {
  std::size_t end;
  bool flat_array;
};

// The value at `at` of a valid JSON text: where it ends, and whether it is an array holding only
// scalars. Nesting is only counted, never followed, so no depth can reach a recursion.
std::optional<ValueSpan> scan_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const char first = text[at];
  if (first == '"') {
    const auto end = string_end(text, at);
    if (!end) return std::nullopt;
    return ValueSpan{*end, false};
  }
  if (first == '[' || first == '{') {
    std::size_t depth = 0;
    bool flat = first == '[';
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        const auto end = string_end(text, i);
        if (!end) return std::nullopt;
        i = *end - 1;
      } else if (c == '[' || c == '{') {
        if (++depth > 1) flat = false;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) return ValueSpan{i + 1, flat};
      }
    }
    return std::nullopt;
  }
  std::size_t end = at;
  while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != '}' && text[end] != ']') {
    ++end;
  }
  if (end == at) return std::nullopt;
  return ValueSpan{end, false};
}

// A name the page reads back as the very same bytes: no escapes, printable ASCII.
bool is_plain_name(std::string_view quoted) {
  return std::all_of(quoted.begin() + 1, quoted.end() - 1, [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
}

// The items that `now` adds to `before`, both arrays of scalars as written, as an array text; nothing
// when `now` does not begin with every item of `before`.
std::optional<std::string> added_items(std::string_view before, std::string_view now) {
  if (before == now) return std::string("[]");
  const std::string_view kept = before.substr(0, before.size() - 1);  // up to the closing bracket
  if (now.substr(0, kept.size()) != kept) return std::nullopt;
  // An empty `before` has no item to end here; otherwise its last item must end where `now` goes on.
  if (skip_space(kept, 1) == kept.size()) return std::nullopt;
  const std::size_t comma = skip_space(now, kept.size());
  if (comma >= now.size() || now[comma] != ',') return std::nullopt;
  std::string items = "[";
  items.append(now.substr(comma + 1));
  return items;
}

}  // namespace

// The members of a payload that is an object with distinct plain names; nothing for any other payload.
std::vector<EventWire::Member> EventWire::members_of(std::string_view text) {
  std::vector<Member> members;
  std::unordered_set<std::string_view> names;  // a page may emit an object of any size: no quadratic search
  std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return {};
  at = skip_space(text, at + 1);
  if (at < text.size() && text[at] == '}') return skip_space(text, at + 1) == text.size() ? members : std::vector<Member>{};
  for (;;) {
    if (at >= text.size() || text[at] != '"') return {};
    const std::size_t name_at = at;
    const auto name_end = string_end(text, at);
    if (!name_end) return {};
    const std::string_view name = text.substr(name_at, *name_end - name_at);
    at = skip_space(text, *name_end);
    if (at >= text.size() || text[at] != ':') return {};
    at = skip_space(text, at + 1);
    const auto value = scan_value(text, at);
    if (!value || !is_plain_name(name) || !names.insert(name).second) return {};
    members.push_back({name_at, name.size(), at, value->end - at, value->flat_array});
    at = skip_space(text, value->end);
    if (at < text.size() && text[at] == ',') {
      at = skip_space(text, at + 1);
      continue;
    }
    if (at < text.size() && text[at] == '}' && skip_space(text, at + 1) == text.size()) return members;
    return {};
  }
}

std::string EventWire::next(std::string_view payload_json, std::uint64_t seq) {
  std::vector<Member> members = members_of(payload_json);
  std::string wire = "{\"seq\":" + std::to_string(seq);
  bool grown = false;
  if (!members_.empty() && !members.empty()) {
    const std::string_view previous(previous_);
    std::unordered_map<std::string_view, const Member*> previous_members;
    for (const Member& m : members_) previous_members.emplace(previous.substr(m.name_at, m.name_size), &m);
    std::string listed;
    for (const Member& member : members) {
      const std::string_view name = payload_json.substr(member.name_at, member.name_size);
      const std::string_view value = payload_json.substr(member.value_at, member.value_size);
      listed += listed.empty() ? "[" : ",[";
      listed += name;
      const auto before = previous_members.find(name);
      std::optional<std::string> added;
      if (before != previous_members.end() && before->second->flat_array && member.flat_array) {
        added = added_items(previous.substr(before->second->value_at, before->second->value_size), value);
      }
      if (added) {
        grown = true;
        listed += ",1,";
        listed += *added;
      } else {
        listed += ",0,";
        listed += value;
      }
      listed += ']';
    }
    if (grown) {
      wire += ",\"base\":" + std::to_string(previous_seq_) + ",\"members\":[" + listed + "]}";
    }
  }
  if (!grown) {
    wire += ",\"payload\":";
    wire += payload_json;
    wire += '}';
  }

  // A new string rather than an assignment into the old one, which would keep the largest payload's
  // buffer for as long as the event lasts.
  previous_ = std::string(payload_json);
  previous_seq_ = seq;
  members_ = std::move(members);
  return wire;
}

std::string EventWires::next(std::string_view event, std::string_view payload_json) {
  auto wire = wires_.find(event);
  if (wire == wires_.end()) wire = wires_.try_emplace(std::string(event)).first;
  return wire->second.next(payload_json, next_seq_++);
}

}  // namespace tosukaya::shell
