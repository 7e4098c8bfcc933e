// How many CPUs this process may run on: its affinity mask, not the machine's core count.
#pragma once

namespace tosukaya {

// The CPUs in the calling thread's affinity mask (sched_getaffinity), at least 1. Under taskset or a
// container's CPU set this is smaller than the machine's core count, and more threads would only queue.
int usable_cpu_count();

}  // namespace tosukaya
