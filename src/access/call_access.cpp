// Deciding page calls: denied before allowed, then origin and caller against each rule.
#include "access/call_access.hpp"

#include <algorithm>

namespace tosukaya::access {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// A local rule matches only a local origin; a remote rule matches only a remote origin whose URL
// fits its pattern.
bool content_matches(const RuleContent& content, const CallOrigin& origin) {
  if (std::holds_alternative<LocalContent>(content)) return origin.kind == CallOrigin::Kind::Local;
  return origin.kind == CallOrigin::Kind::Remote &&
         std::get<RemoteContent>(content).url_pattern.matches(origin.url);
}

bool any_matches(const std::vector<NamePattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const NamePattern& p) { return p.matches(label); });
}

}  // namespace

// A matching denied rule refuses the call before any allowed rule is consulted. An allowed rule
// then counts only if its content fits the origin and either label fits its patterns. The pointers
// point into access, so they stay valid only while access lives; no match gives nullopt.
std::optional<std::vector<const AccessRule*>> resolve_call_access(const ResolvedAccess& access,
                                                                  std::string_view command,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const CallOrigin& origin) {
  if (const auto denied = access.denied.find(command); denied != access.denied.end()) {
    for (const AccessRule& rule : denied->second) {
      if (content_matches(rule.content, origin)) return std::nullopt;
    }
  }
  const auto allowed = access.allowed.find(command);
  if (allowed == access.allowed.end()) return std::nullopt;
  std::vector<const AccessRule*> rules;
  for (const AccessRule& rule : allowed->second) {
    if (!content_matches(rule.content, origin)) continue;
    if (any_matches(rule.webview_patterns, webview_label) || any_matches(rule.window_patterns, window_label)) {
      rules.push_back(&rule);
    }
  }
  if (rules.empty()) return std::nullopt;
  return rules;
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

Result<std::vector<const AccessRule*>> authorize_call(const ResolvedAccess& access, const CallSubject& call) {
  auto rules = resolve_call_access(access, call.command, call.window_label, call.webview_label, call.origin);
  // Plugin commands are always checked; app commands only when check_app_commands is set. For
  // example, convert_heic_to_jpg without a matching rule and with the flag off gets an empty rule
  // list, while plugin:dialog|open gets "Command plugin:dialog|open not allowed by ACL".
  const bool checked = call.command.starts_with(kPluginPrefix) || access.check_app_commands;
  // Matched rules are returned whether or not the command is checked.
  if (rules) return std::move(*rules);
  if (checked) return make_error(refusal_text(call.command));
  return std::vector<const AccessRule*>{};
}

}  // namespace tosukaya::access
