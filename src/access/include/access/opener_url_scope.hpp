// The opener plug-in's URL scope: which URLs "plugin:opener|open_url" may open, and with which program.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/name_pattern.hpp"
#include "access/resolved_access.hpp"
#include "util/result.hpp"

namespace tosukaya::access {

inline constexpr std::string_view kOpenerModuleKey = "opener";

// The failure text of a refused "plugin:opener|open_url": "Not allowed to open url " + url (+ " with " + program).
std::string open_url_refusal_text(std::string_view url, std::optional<std::string_view> with);

class OpenerUrlScope {
 public:
  // Each value is an object with a glob "url" over the whole URL and, optionally, the program "with"
  // that it is for; an entry naming no program matches only calls that name none.
  static Result<OpenerUrlScope> read(const ScopeValues& values);

  // Deny entries before allow entries; no matching allow entry refuses too. The error is the call's
  // failure text, open_url_refusal_text().
  Status check(std::string_view url, std::optional<std::string_view> with) const;

 private:
  struct Entry {
    NamePattern url;
    std::optional<std::string> with;
    bool matches(std::string_view call_url, std::optional<std::string_view> call_with) const;
  };
  static Result<std::vector<Entry>> read_entries(const std::vector<nlohmann::json>& values);

  std::vector<Entry> allow_;
  std::vector<Entry> deny_;
};

// The values of the rules' per-command scopes followed by the global scope under "opener".
ScopeValues collect_opener_scope(const ResolvedAccess& access, std::span<const AccessRule* const> rules);

}  // namespace tosukaya::access
