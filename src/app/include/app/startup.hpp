// Start-up: the process boundary, the shell's set-up and the context thread.
#pragma once

#include "app/context.hpp"

namespace tosukaya {

using ContextBuilder = Context (*)();

// The standard start-up around `body`: runs `body` and gives the exit code: 0 when it returns, 101
// after a fatal stop (reported on standard error as a stop of thread 'main').
int run_process(void (*body)());

// Builds the shell with its two plug-ins and dispatch_command, has `build_context` run on the
// context thread (8 MiB stack), then builds and runs the application. A context builder that stops
// ends the process with exit code 101 before any window opens.
void run_application(ContextBuilder build_context);

// The program's own entry: run_process(app_main).
int process_main(int argc, char** argv);
// run_application with the real context builder.
void app_main();

}  // namespace tosukaya
