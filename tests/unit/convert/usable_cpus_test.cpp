// The thread count follows the CPUs the process may run on, not the machine's core count.
#include "convert/usable_cpus.hpp"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <thread>

namespace tosukaya {
namespace {

TEST(UsableCpuCount, FollowsTheAffinityMask) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  EXPECT_EQ(usable_cpu_count(), CPU_COUNT(&mask));

  // A thread pinned to one CPU, as taskset would pin the process, counts one.
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) first = cpu;
  }
  ASSERT_GE(first, 0);
  int counted = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0) counted = usable_cpu_count();
  });
  pinned.join();
  EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace tosukaya
