// How many CPUs this process may run on: its affinity mask, not the machine's core count.
#include "convert/usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tosukaya {

int usable_cpu_count() {
  // The kernel's mask may be larger than a cpu_set_t on a machine with many CPUs: grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) {
      break;
    }
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const bool got = sched_getaffinity(0, bytes, set) == 0;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) {
      return std::max(count, 1);
    }
  }
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1U));
}

}  // namespace tosukaya
