// Path pieces by the rules the batch relies on: last name, stem and extension, the part below a base.
#include "convert/path_parts.hpp"

#include <vector>

#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

// The loop stops at one character, so "/" stays the root while "a/b//" becomes "a/b".
std::string_view without_trailing_separators(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

// "a//b", "a/./b" and "a/b/" have the same components; a leading "." is kept, as it changes
// nothing for a prefix test between two paths that both carry it.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  if (!text.empty() && text.front() == '/') {
    parts.push_back(text.substr(0, 1));
    at = 1;
  }
  // The condition uses <=, so the piece after the last slash is also looked at; an empty one is
  // dropped. "/a//./b/" gives "/", "a", "b", while "./a" gives ".", "a". ".." is kept as a name
  // and never resolved.
  while (at <= text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(at, end - at);
    if (!part.empty() && !(part == "." && !(parts.empty() && at == 0))) parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace

// Trailing slashes are ignored, so "x/img.heic/" names "img.heic". "/", "." and ".." have no name.
std::optional<std::string> file_name_of(const fs::path& path) {
  const std::string_view text = without_trailing_separators(path.native());
  const std::size_t slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

NameParts split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at the start marks a hidden name, not an extension: ".hidden" has none. "img.tar.gz"
  // splits at the last dot into "img.tar" and "gz", and "a." gives the extension "".
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string file_name_text(const fs::path& path) {
  std::optional<std::string> name = file_name_of(path);
  if (!name || !is_valid_utf8(*name)) return {};
  return std::move(*name);
}

// The comparison is made by whole components, so "/data/photos2" is not below "/data/photos", and
// "a/./b/c" below "a/b" gives "c". A path equal to its base gives an empty path.
std::optional<fs::path> path_below(const fs::path& path, const fs::path& base) {
  const std::vector<std::string_view> path_parts = components(path.native());
  const std::vector<std::string_view> base_parts = components(base.native());
  if (base_parts.size() > path_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < base_parts.size(); ++i) {
    if (path_parts[i] != base_parts[i]) return std::nullopt;
  }
  fs::path below;
  for (std::size_t i = base_parts.size(); i < path_parts.size(); ++i)
    below /= fs::path(std::string(path_parts[i]));
  return below;
}

fs::path with_extension(const fs::path& path, std::string_view extension) {
  const std::string_view text = without_trailing_separators(path.native());
  const std::optional<std::string> name = file_name_of(path);
  if (!name) return path;
  // The folder part keeps its trailing slash: "x/img.heic/" with "jpg" gives "x/" + "img" +
  // ".jpg". A path with no name, such as "..", comes back unchanged.
  const std::string_view folder = text.substr(0, text.size() - name->size());
  std::string renamed(folder);
  renamed += split_name(*name).stem;
  renamed += '.';
  renamed += extension;
  return fs::path(std::move(renamed));
}

std::optional<fs::path> parent_of(const fs::path& path) {
  // The root has no parent. "a/b/" gives "a", and a bare "a" gives an empty path.
  if (path.empty() || path == path.root_path()) return std::nullopt;
  return fs::path(without_trailing_separators(path.native())).parent_path();
}

}  // namespace tosukaya
