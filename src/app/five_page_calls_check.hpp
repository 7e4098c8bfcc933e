// TEMPORARY access check until the resolved permissions are wired in: allows exactly the five page
// calls that the page makes, from window "main" with a local origin. Replace with the real check.
#pragma once

#include "shell/access_check.hpp"

namespace tosukaya {

class FivePageCallsCheck final : public shell::AccessCheck {
 public:
  bool allows(const shell::CallSubject& call) const override;
  // Allows "mailto:*", "tel:*", "http://*" and "https://*" with no program.
  Status check_open_url(std::string_view url, std::optional<std::string_view> with) const override;
};

}  // namespace tosukaya
