// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) as the package information carries them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tosukaya {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;  // without their "-" and "+"; empty when absent

  bool operator==(const SemanticVersion&) const = default;
};

// Strict: no leading zeros in numbers, no empty identifiers, nothing before or after.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tosukaya
