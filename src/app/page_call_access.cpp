// The access check that every page call passes.
#include "app/page_call_access.hpp"

#include "app/five_page_calls_check.hpp"

namespace tosukaya {

std::shared_ptr<const shell::AccessCheck> make_page_call_access(const Context&) {
  // TEMPORARY: the check over the context's resolved permissions replaces this.
  return std::make_shared<FivePageCallsCheck>();
}

}  // namespace tosukaya
