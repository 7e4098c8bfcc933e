// Reading the opener's URL scope values and checking a URL against them.
#include "access/opener_url_scope.hpp"

#include <algorithm>

namespace tosukaya::access {

// Converts each JSON value to an entry, in order. The first value that is not an object with a
// text "url", whose glob does not compile, or whose "with" is not a text fails the whole read.
Result<std::vector<OpenerUrlScope::Entry>> OpenerUrlScope::read_entries(const std::vector<nlohmann::json>& values) {
  std::vector<Entry> entries;
  for (const nlohmann::json& value : values) {
    const auto url = value.is_object() ? value.find("url") : value.end();
    if (!value.is_object() || url == value.end() || !url->is_string()) {
      return make_error("opener scope entry without a \"url\" text: " +
                        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    auto pattern = NamePattern::compile(url->get_ref<const std::string&>());
    if (!pattern) return std::move(pattern).take_error();
    std::optional<std::string> with;
    if (const auto program = value.find("with"); program != value.end()) {
      if (!program->is_string()) return make_error("opener scope entry with a \"with\" that is not a text");
      with = program->get<std::string>();
    }
    entries.push_back(Entry{std::move(pattern).value(), std::move(with)});
  }
  return entries;
}

Result<OpenerUrlScope> OpenerUrlScope::read(const ScopeValues& values) {
  auto allow = read_entries(values.allow);
  if (!allow) return std::move(allow).take_error();
  auto deny = read_entries(values.deny);
  if (!deny) return std::move(deny).take_error();
  OpenerUrlScope scope;
  scope.allow_ = std::move(allow).value();
  scope.deny_ = std::move(deny).value();
  return scope;
}

// The program is compared first. An entry with "with" matches only calls naming that exact
// program, and an entry without it matches only calls naming none. Only then is the URL glob
// tried.
bool OpenerUrlScope::Entry::matches(std::string_view call_url, std::optional<std::string_view> call_with) const {
  if (with.has_value() != call_with.has_value()) return false;
  if (with && *with != *call_with) return false;
  return url.matches(call_url);
}

std::string open_url_refusal_text(std::string_view url, std::optional<std::string_view> with) {
  std::string text = "Not allowed to open url ";
  text.append(url);
  if (with) text.append(" with ").append(*with);
  return text;
}

// Any matching deny entry refuses even when an allow entry also matches, and with no allow entries
// every URL is refused. For example, with deny "*.exe" and allow "*", "x.exe" is refused and
// "x.txt" passes.
Status OpenerUrlScope::check(std::string_view url, std::optional<std::string_view> with) const {
  const auto matches = [&](const Entry& entry) { return entry.matches(url, with); };
  const bool denied = std::any_of(deny_.begin(), deny_.end(), matches);
  if (!denied && std::any_of(allow_.begin(), allow_.end(), matches)) return {};
  return make_error(open_url_refusal_text(url, with));
}

// Per-command values come first, in rule order, followed by the module's global values. A rule
// without a scope key, or whose key is missing from command_scopes, adds nothing.
ScopeValues collect_opener_scope(const ResolvedAccess& access, std::span<const AccessRule* const> rules) {
  ScopeValues collected;
  const auto append = [&](const ScopeValues& values) {
    collected.allow.insert(collected.allow.end(), values.allow.begin(), values.allow.end());
    collected.deny.insert(collected.deny.end(), values.deny.begin(), values.deny.end());
  };
  for (const AccessRule* rule : rules) {
    if (!rule->scope_key) continue;
    if (const auto scope = access.command_scopes.find(*rule->scope_key); scope != access.command_scopes.end()) {
      append(scope->second);
    }
  }
  if (const auto global = access.global_scopes.find(kOpenerModuleKey); global != access.global_scopes.end()) {
    append(global->second);
  }
  return collected;
}

}  // namespace tosukaya::access
