// Resolving a window's grant against the permission tables.
#include "access/window_grant.hpp"

#include "util/fatal.hpp"

namespace tosukaya::access {

namespace {

constexpr std::string_view kCorePrefix = "core:";
// Group references cannot loop in the fixed tables; this only turns a broken constant into a stop.
constexpr int kMaxGroupDepth = 16;

// A pattern that does not compile stops the program through compile_fixed_pattern.
std::vector<NamePattern> compile_all(const std::vector<std::string>& texts) {
  std::vector<NamePattern> patterns;
  for (const std::string& text : texts) patterns.push_back(compile_fixed_pattern(text));
  return patterns;
}

class GrantResolver {
 public:
  // Each rule form pairs one content with all of the grant's window and web view patterns. With no
  // remote URLs there is a single local form; otherwise there is one remote form per URL and no
  // local one. Every command reached later gets one copy of each form.
  GrantResolver(const PermissionTableSet& tables, const WindowGrant& grant) : tables_(tables) {
    std::vector<NamePattern> windows = compile_all(grant.window_patterns);
    std::vector<NamePattern> webviews = compile_all(grant.webview_patterns);
    if (grant.remote_urls.empty()) {
      rule_forms_.push_back(AccessRule{LocalContent{}, windows, webviews, std::nullopt});
    }
    for (const std::string& url : grant.remote_urls) {
      rule_forms_.push_back(AccessRule{RemoteContent{compile_fixed_pattern(url)}, windows, webviews, std::nullopt});
    }
  }

  void add_group(std::string_view reference, int depth) {
    if (depth > kMaxGroupDepth) fatal("access: group references too deep at " + std::string(reference));
    // The last colon splits the reference, so "core:event:default" names group "default" of table
    // "core:event".
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) fatal("access: not a group reference: " + std::string(reference));
    const std::string_view module_key = reference.substr(0, colon);
    const std::string_view group_id = reference.substr(colon + 1);
    const auto table = tables_.find(module_key);
    if (table == tables_.end()) fatal("access: no permission table " + std::string(module_key));
    const PermissionGroup* group = nullptr;
    // The default group is tried before the named groups, so a named group sharing the default
    // group's identifier is never reached here.
    if (table->second.default_group && table->second.default_group->identifier == group_id) {
      group = &*table->second.default_group;
    } else if (const auto named = table->second.groups.find(group_id); named != table->second.groups.end()) {
      group = &named->second;
    } else {
      fatal("access: no group " + std::string(reference));
    }
    for (const std::string& member : group->members) {
      // A member with a colon refers to a group, possibly in another table, and recurses one level
      // deeper. A bare member names a permission of this table only.
      if (member.find(':') != std::string::npos) {
        add_group(member, depth + 1);
        continue;
      }
      const auto entry = table->second.permissions.find(member);
      if (entry == table->second.permissions.end()) {
        fatal("access: group " + std::string(reference) + " names unknown permission " + member);
      }
      // A permission reached twice through two groups adds its rules twice.
      add_permission(module_key, entry->second);
    }
  }

  void add_app_command(std::string_view command) { append_rules(result_.allowed, command, std::nullopt); }

  ResolvedAccess take() && { return std::move(result_); }

 private:
  // A permission with scope values but no commands feeds its module's global scope. Otherwise a
  // nonempty scope gets a fresh key, shared by all of that permission's allowed and denied rules.
  // A permission with neither commands nor scope adds nothing.
  void add_permission(std::string_view module_key, const PermissionEntry& entry) {
    const bool has_commands = !entry.allowed_commands.empty() || !entry.denied_commands.empty();
    const bool has_scope = (entry.allowed_scope && !entry.allowed_scope->empty()) ||
                           (entry.denied_scope && !entry.denied_scope->empty());
    if (has_scope && !has_commands) {
      // Keyed by the table's own module key, with any "core:" prefix kept, unlike page call keys.
      append_scope(result_.global_scopes[std::string(module_key)], entry);
      return;
    }
    std::optional<std::uint64_t> scope_key;
    if (has_scope) {
      // Keys count up from zero within one resolver, so each scoped permission reach gets its own
      // CommandScopeTable entry.
      scope_key = next_scope_key_++;
      append_scope(result_.command_scopes[*scope_key], entry);
    }
    for (const std::string& command : entry.allowed_commands) {
      append_rules(result_.allowed, page_call_key(module_key, command), scope_key);
    }
    for (const std::string& command : entry.denied_commands) {
      append_rules(result_.denied, page_call_key(module_key, command), scope_key);
    }
  }

  static void append_scope(ScopeValues& scope, const PermissionEntry& entry) {
    if (entry.allowed_scope) scope.allow.insert(scope.allow.end(), entry.allowed_scope->begin(), entry.allowed_scope->end());
    if (entry.denied_scope) scope.deny.insert(scope.deny.end(), entry.denied_scope->begin(), entry.denied_scope->end());
  }

  // Creates the key's list on first use, then appends one copy of each rule form carrying
  // scope_key. The denied table has the same type, so denied commands also go through here.
  void append_rules(AllowedCommandTable& table, std::string_view key, std::optional<std::uint64_t> scope_key) {
    auto it = table.find(key);
    if (it == table.end()) it = table.emplace(std::string(key), std::vector<AccessRule>{}).first;
    for (const AccessRule& form : rule_forms_) {
      AccessRule rule = form;
      rule.scope_key = scope_key;
      it->second.push_back(std::move(rule));
    }
  }

  const PermissionTableSet& tables_;
  std::vector<AccessRule> rule_forms_;
  ResolvedAccess result_;
  std::uint64_t next_scope_key_ = 0;
};

}  // namespace

WindowGrant main_window_grant() {
  return WindowGrant{
      .window_patterns = {"main"},
      .webview_patterns = {},
      .remote_urls = {},
      .groups = {"core:default", "core:event:default", "dialog:default", "opener:default"},
  };
}

// For example, ("core:window", "close") gives "plugin:window|close" and ("dialog", "open") gives
// "plugin:dialog|open". Only a leading "core:" is removed.
std::string page_call_key(std::string_view module_key, std::string_view command) {
  if (module_key.starts_with(kCorePrefix)) module_key.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key.append(module_key).append("|").append(command);
  return key;
}

ResolvedAccess resolve_grant(const PermissionTableSet& tables, const WindowGrant& grant,
                             std::span<const std::string_view> app_commands) {
  GrantResolver resolver(tables, grant);
  // Groups are added in the grant's order before the application commands, so an application
  // command's rules follow any that a group gave the same key.
  for (const std::string& group : grant.groups) resolver.add_group(group, 0);
  for (std::string_view command : app_commands) resolver.add_app_command(command);
  ResolvedAccess access = std::move(resolver).take();
  access.check_app_commands = true;
  return access;
}

}  // namespace tosukaya::access
