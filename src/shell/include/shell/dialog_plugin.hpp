// The dialog plug-in: native open and save pickers, message, ask and confirm boxes.
#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace tosukaya::shell {

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace tosukaya::shell
