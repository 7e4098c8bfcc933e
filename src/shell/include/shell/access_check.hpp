// The access check as the shell names it: the shell runs it on every page call; access defines it.
#pragma once

#include "access/access_check.hpp"

namespace tosukaya::shell {

using access::AccessCheck;
using access::CallOrigin;
using access::CallSubject;

}  // namespace tosukaya::shell
