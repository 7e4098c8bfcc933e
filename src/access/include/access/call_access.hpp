// The look-up that decides one page call against the resolved permissions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/resolved_access.hpp"
#include "access/access_check.hpp"
#include "util/result.hpp"

namespace tosukaya::access {

// The rules of the call's key that apply to this origin and caller, in the order they were added;
// none when the key is denied for this origin, unknown, or no rule applies. The rules point into
// `access`.
std::optional<std::vector<const AccessRule*>> resolve_call_access(const ResolvedAccess& access,
                                                                  std::string_view command,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const CallOrigin& origin);

// "Command " + command + " not allowed by ACL"
std::string refusal_text(std::string_view command);

// The shell's decision before dispatch: the rules that travel with the call (empty for an application
// command that is not checked), or the refusal text. A call is checked when its command begins
// with "plugin:" or the application's commands are under the check.
Result<std::vector<const AccessRule*>> authorize_call(const ResolvedAccess& access, const CallSubject& call);

}  // namespace tosukaya::access
