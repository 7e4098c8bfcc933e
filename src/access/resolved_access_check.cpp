// The shell's access check over the resolved page-call permissions.
#include "access/resolved_access_check.hpp"

#include <vector>

#include "access/call_access.hpp"
#include "access/window_grant.hpp"
#include "util/fatal.hpp"

namespace tosukaya::access {

namespace {

// Gathers every rule of "plugin:opener|open_url", whatever origin or window it names, so the scope
// is the union of those rules' scopes plus the global ones. If the key is absent, only the global
// scope remains.
OpenerUrlScope read_open_url_scope(const ResolvedAccess& access) {
  std::vector<const AccessRule*> rules;
  if (const auto key = access.allowed.find(page_call_key(kOpenerModuleKey, "open_url")); key != access.allowed.end()) {
    for (const AccessRule& rule : key->second) rules.push_back(&rule);
  }
  auto scope = OpenerUrlScope::read(collect_opener_scope(access, rules));
  if (!scope) fatal("access: " + scope.error());
  return std::move(scope).value();
}

}  // namespace

ResolvedAccessCheck::ResolvedAccessCheck(const ResolvedAccess& access)
    : access_(access), open_url_scope_(read_open_url_scope(access)) {}

// Only whether authorize_call succeeded matters here. The rules it returns and its refusal text
// are dropped.
bool ResolvedAccessCheck::allows(const CallSubject& call) const { return authorize_call(access_, call).ok(); }

Status ResolvedAccessCheck::check_open_url(std::string_view url, std::optional<std::string_view> with) const {
  return open_url_scope_.check(url, with);
}

}  // namespace tosukaya::access
