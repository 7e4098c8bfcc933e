// Runs a check where permission bits hold: root ignores them, so a folder that cannot be listed needs
// another user there; anyone else is bound by them already.
#pragma once

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace tosukaya::test {

struct RunAsNobody {
  int status = -1;      // what `check` returned (0 for success), 128 + the signal when it died of one
  std::string skipped;  // why `check` could not run where permission bits hold; empty when it ran
};

// True when this process can list a folder that no one may list: root, or another holder of
// CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH.
inline bool permission_bits_are_ignored() {
  TempDir dir;
  const std::string locked = (dir.path() / "locked").string();
  if (::mkdir(locked.c_str(), 0) != 0) return false;
  DIR* listing = ::opendir(locked.c_str());
  if (listing == nullptr) return false;
  ::closedir(listing);
  return true;
}

// Runs `check` in this process when permission bits bind it, else in a forked child with the rights of
// user and group 65534. Without the right to change user (a developer who is not root but holds the
// capabilities, a user namespace without that user) the check is skipped, and `skipped` says why.
inline RunAsNobody run_as_nobody(const std::function<int()>& check) {
  if (!permission_bits_are_ignored()) return {check(), {}};
  enum : int { kSetgroupsFailed = 97, kSetgidFailed, kSetuidFailed };
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0) ::_exit(kSetgroupsFailed);
    if (::setresgid(65534, 65534, 65534) != 0) ::_exit(kSetgidFailed);
    if (::setresuid(65534, 65534, 65534) != 0) ::_exit(kSetuidFailed);
    ::_exit(check());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {-1, {}};
  if (!WIFEXITED(status)) return {128 + WTERMSIG(status), {}};
  const char* step = nullptr;
  switch (WEXITSTATUS(status)) {
    case kSetgroupsFailed: step = "setgroups"; break;
    case kSetgidFailed: step = "setresgid(65534)"; break;
    case kSetuidFailed: step = "setresuid(65534)"; break;
    default: return {WEXITSTATUS(status), {}};
  }
  return {-1, std::string("this process ignores permission bits and cannot give up that right (") + step +
                  " failed), so a folder that cannot be listed cannot be made for it"};
}

}  // namespace tosukaya::test
