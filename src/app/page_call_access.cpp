// The access check that every page call passes: the resolved permissions of the context.
#include "app/page_call_access.hpp"

#include "access/resolved_access_check.hpp"

namespace tosukaya {

std::shared_ptr<const shell::AccessCheck> make_page_call_access(const Context& context) {
  return std::make_shared<access::ResolvedAccessCheck>(context.permissions.access);
}

}  // namespace tosukaya
