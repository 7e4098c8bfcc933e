// A fresh folder under the system temp folder for one test, removed with everything in it afterwards.
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "util/fatal.hpp"

namespace tosukaya::test {
namespace fs = std::filesystem;

namespace {

// Tests take permissions away to provoke failures; give them back so that the tree can be removed.
void make_tree_removable(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tosukaya-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    fatal(std::string("cannot create a temporary folder: ") + std::strerror(errno));
  }
  path_ = fs::path(buffer.data());
}

TempDir::~TempDir() {
  make_tree_removable(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

const fs::path& TempDir::path() const { return path_; }

}  // namespace tosukaya::test
