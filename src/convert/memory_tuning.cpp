// Process-wide allocator settings that keep a long batch's memory close to that of its largest file.
#include "convert/memory_tuning.hpp"

#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

namespace tosukaya {

void limit_allocator_arenas() {
#if defined(M_ARENA_MAX)
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace tosukaya
