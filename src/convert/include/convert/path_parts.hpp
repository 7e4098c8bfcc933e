// Path pieces by the rules the batch relies on: last name, stem and extension, the part below a base.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tosukaya {

// The last component when it is a normal name; none for an empty path, a root, "." or "..".
// Trailing separators are ignored, so "out/" names "out".
std::optional<std::string> file_name_of(const std::filesystem::path& path);

// A name split at its last "."; no extension when it has no "." or its only "." comes first.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

// The file name as UTF-8 text: empty when there is none or it is not valid UTF-8.
std::string file_name_text(const std::filesystem::path& path);

// The part of `path` below `base`, compared component by component (repeated separators and
// inner "." do not count); none when `base` is not a leading part of `path`.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& base);

// `path` with the extension of its last component replaced by `extension` (or added); unchanged
// when the path has no file name.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// All but the last component; none for an empty path or a root.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

}  // namespace tosukaya
