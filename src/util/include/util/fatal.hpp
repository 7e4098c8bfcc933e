// A fatal stop: a programming error or a broken build-time constant. Thrown only to reach the
// boundary of a thread or the process, where it becomes a line on standard error and exit code 101.
#pragma once

#include <stdexcept>
#include <string>

namespace tosukaya {

class FatalStop : public std::runtime_error {
 public:
  explicit FatalStop(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fatal(const std::string& message) { throw FatalStop(message); }

}  // namespace tosukaya
