// The access check that every page call passes, made from the application context.
#pragma once

#include <memory>

#include "app/context.hpp"
#include "shell/access_check.hpp"

namespace tosukaya {

// `context` is the shell's own for the whole run: the check may keep references into it.
std::shared_ptr<const shell::AccessCheck> make_page_call_access(const Context& context);

}  // namespace tosukaya
