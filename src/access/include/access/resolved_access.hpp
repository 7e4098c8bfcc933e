// The page-call permissions resolved from the grant: which calls are allowed, under which rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/name_pattern.hpp"
#include "access/permission_table.hpp"

namespace tosukaya::access {

// The shell's embedded pages.
struct LocalContent {};
// Remote pages whose URL matches the pattern.
struct RemoteContent {
  NamePattern url_pattern;
};
using RuleContent = std::variant<LocalContent, RemoteContent>;

struct AccessRule {
  RuleContent content;
  std::vector<NamePattern> window_patterns;
  std::vector<NamePattern> webview_patterns;
  std::optional<std::uint64_t> scope_key;  // into the CommandScopeTable
};

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Page-call key ("plugin:dialog|open", or an application command's bare name) → its rules, in the
// order they were added. Look-ups compare the whole key byte for byte.
using AllowedCommandTable = TextKeyedMap<std::vector<AccessRule>>;
using DeniedCommandTable = TextKeyedMap<std::vector<AccessRule>>;
using CommandScopeTable = std::map<std::uint64_t, ScopeValues>;
// Module key ("opener") → values that apply to every call of that module.
using GlobalScopeTable = TextKeyedMap<ScopeValues>;

struct ResolvedAccess {
  AllowedCommandTable allowed;
  DeniedCommandTable denied;
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
  // Set: the application's own commands are looked up and refused without a rule, like shell calls.
  bool check_app_commands = false;
};

}  // namespace tosukaya::access
