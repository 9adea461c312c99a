// The CPUs this process may run on: those of its affinity mask (taskset, a Slurm or container
// cpuset), no more than its cgroup's CPU quota allows where one is set. The batch mode's default -j.
#pragma once

#include <string_view>

namespace kesto {

// The CPUs of the affinity mask (the machine's, where the mask cannot be read), capped by the
// quota of the process's cgroup and of each cgroup above it; at least 1.
int usableCpus();

// The CPUs a cgroup v2 `cpu.max` allows ("QUOTA PERIOD" in microseconds, QUOTA "max" for none):
// the quota over the period, rounded up; 0 when it sets no limit or does not read.
int cpusOfQuotaV2(std::string_view cpuMax);

// The same for cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us` (a quota of -1: no limit).
int cpusOfQuotaV1(std::string_view quota, std::string_view period);

}  // namespace kesto
