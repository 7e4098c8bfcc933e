// TEMPORARY access check: the five page calls of the page, nothing else.
#include "app/five_page_calls_check.hpp"

#include <array>

namespace tosukaya {

// All three conditions must hold, each compared byte for byte: window label exactly "main", a
// local origin, and a command in the list.
bool FivePageCallsCheck::allows(const shell::CallSubject& call) const {
  static constexpr std::array<std::string_view, 5> kAllowed = {"plugin:app|version", "plugin:event|listen",
                                                               "plugin:event|unlisten", "plugin:dialog|open",
                                                               "convert_heic_to_jpg"};
  // For example, "plugin:dialog|open" from a window labelled "settings", or from a remote origin,
  // is refused even though it is listed.
  if (call.window_label != "main" || call.origin.kind != shell::CallOrigin::Kind::Local) return false;
  for (const auto allowed : kAllowed) {
    if (call.command == allowed) return true;
  }
  return false;
}

Status FivePageCallsCheck::check_open_url(std::string_view url, std::optional<std::string_view> with) const {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  if (!with) {
    for (const auto prefix : kPrefixes) {
      if (url.starts_with(prefix)) return {};
    }
  }
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + std::string(*with);
  return make_error(std::move(text));
}

}  // namespace tosukaya
