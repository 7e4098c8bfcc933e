// Building and running the application on this platform: the one entry into the platform backend.
#pragma once

#include "shell/context.hpp"
#include "shell/app_builder.hpp"
#include "util/result.hpp"

namespace tosukaya::shell {

// Creates the window and web view that `context` describes, serves its page and runs the event loop.
// When the application quits, ends the process with exit code 0 without waiting for running tasks.
// Returns only with the error when the application cannot be built.
Status build_and_run(AppBuilder builder, Context context);

}  // namespace tosukaya::shell
