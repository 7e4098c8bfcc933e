// Where the batch command sends its progress: the shell in the program, a recorder in tests.
#pragma once

#include "convert/records.hpp"

namespace tosukaya {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Called before each file. The batch ignores whether the event reached anyone.
  virtual void emit_progress(const ConversionProgress& progress) = 0;
};

}  // namespace tosukaya
