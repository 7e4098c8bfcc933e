// The shell's own URI scheme, through which the web view gets the embedded page files.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/page_file_table.hpp"

namespace tosukaya::shell::gtk {

// Registers the scheme with `context` (secure and CORS-enabled); `files` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageFileTable& files);

}  // namespace tosukaya::shell::gtk
