// The app's application context: built from the values fixed when the program is built.
#pragma once

#include "shell/context.hpp"

namespace tosukaya {

// Assembles the context from the built-in values. A built-in text that does not parse (the
// development server address, the version) is a broken build and stops with tosukaya::fatal.
Context build_app_context();

// The body of the context-creation thread: builds the context and hands it back.
Context context_thread_body();

}  // namespace tosukaya
