// The check through which the shell passes every page call before it is dispatched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tosukaya::access {

// Where a call comes from: the shell's own embedded pages, or any other (remote) URL.
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // the page's URL; set for remote origins
};

struct CallSubject {
  std::string_view command;  // the call's whole command text, e.g. "plugin:dialog|open"
  std::string_view window_label;
  std::string_view webview_label;
  const CallOrigin& origin;
};

class AccessCheck {
 public:
  virtual ~AccessCheck() = default;
  // True when the call may be dispatched; a refused call is answered
  // "Command " + command + " not allowed by ACL" by the shell.
  virtual bool allows(const CallSubject& call) const = 0;
  // The opener's URL scope: success, or the refusal text ("Not allowed to open url ...").
  virtual Status check_open_url(std::string_view url, std::optional<std::string_view> with) const = 0;
};

}  // namespace tosukaya::access
