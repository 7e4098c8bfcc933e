// Runs a check in a forked child with the rights of user and group 65534: the tests run as root,
// which ignores permission bits, so a folder that cannot be listed needs another user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tosukaya::test {

// The child's exit status: whatever `check` returns (0 for success), 99 when the rights could not
// be dropped, 128 + the signal when it died of one.
inline int run_as_nobody(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(99);
    }
    ::_exit(check());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tosukaya::test
