// The shell's access check over the resolved page-call permissions.
#pragma once

#include <optional>
#include <string_view>

#include "access/opener_url_scope.hpp"
#include "access/resolved_access.hpp"
#include "access/access_check.hpp"

namespace tosukaya::access {

class ResolvedAccessCheck final : public AccessCheck {
 public:
  // `access` must outlive the check; the context holds both for the whole run. A URL scope value
  // that cannot be read is a broken constant and stops the program.
  explicit ResolvedAccessCheck(const ResolvedAccess& access);

  bool allows(const CallSubject& call) const override;
  // The URL scope of "plugin:opener|open_url": the per-command scopes of its rules and the global
  // scope under "opener", read once here since nothing changes them after start.
  Status check_open_url(std::string_view url, std::optional<std::string_view> with) const override;

 private:
  const ResolvedAccess& access_;
  OpenerUrlScope open_url_scope_;
};

}  // namespace tosukaya::access
