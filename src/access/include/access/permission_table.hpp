// The permission tables of the shell's modules and plug-ins: which permission allows or denies which
// page call, and the groups that bundle permissions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tosukaya::access {

struct PermissionEntry {
  std::string identifier{};  // equal to the entry's key in its table
  std::optional<std::string> description{};
  std::vector<std::string> allowed_commands{};
  std::vector<std::string> denied_commands{};
  std::optional<std::vector<nlohmann::json>> allowed_scope{};
  std::optional<std::vector<nlohmann::json>> denied_scope{};
  // Carried as the tables give them; no table fills them.
  std::optional<std::vector<std::uint8_t>> codes{};
  std::uint64_t number = 0;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // A permission identifier of the same table, or "<module key>:<group identifier>" of another table.
  std::vector<std::string> members{};
};

// Maps keyed by text compare bytes as unsigned values, so a key that is a prefix of another comes first.
template <class T>
using TextKeyedMap = std::map<std::string, T, std::less<>>;

struct ModulePermissionTable {
  std::optional<PermissionGroup> default_group{};
  TextKeyedMap<PermissionEntry> permissions{};
  TextKeyedMap<PermissionGroup> groups{};  // named groups beside the default group
  std::optional<nlohmann::json> value;   // carried as given; no table fills it
};

// Module key ("core:window", "dialog", ...) → its table.
using PermissionTableSet = TextKeyedMap<ModulePermissionTable>;

// Stores the value under the key; a value it replaces is given back.
template <class Map>
std::optional<typename Map::mapped_type> insert_or_replace(Map& map, typename Map::key_type key,
                                                           typename Map::mapped_type value) {
  auto [it, inserted] = map.try_emplace(std::move(key), std::move(value));
  if (inserted) return std::nullopt;
  // try_emplace left `value` untouched when the key was present.
  return std::exchange(it->second, std::move(value));
}

}  // namespace tosukaya::access
