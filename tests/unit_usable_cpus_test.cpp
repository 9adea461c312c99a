// The default thread count's CPU quota, read from the cgroup files' text (v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, rounded up), and the count this process gets.
#include <gtest/gtest.h>

#include <sched.h>

#include "base/usable_cpus.h"

namespace kesto {
namespace {

TEST(UsableCpus, QuotaOfCgroupV2) {
    const struct {
        const char* text;
        int cpus;
    } cases[] = {
        {"max 100000\n", 0},      // no limit
        {"max\n", 0},
        {"200000 100000\n", 2},   // two CPUs' worth
        {"150000 100000\n", 2},   // a part of a CPU counts whole
        {"50000 100000\n", 1},
        {"100001 100000", 2},
        {"400000\n", 4},          // the period left at its default of 100000
        {"", 0},                  // not there, or unreadable
        {"garbage\n", 0},
        {"0 100000\n", 0},
        {"100000 0\n", 0},
        {"-1 100000\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cpusOfQuotaV2(c.text), c.cpus);
    }
}

TEST(UsableCpus, QuotaOfCgroupV1) {
    const struct {
        const char* quota;
        const char* period;
        int cpus;
    } cases[] = {
        {"-1\n", "100000\n", 0},  // no limit
        {"300000\n", "100000\n", 3},
        {"250000\n", "100000\n", 3},
        {"20000\n", "100000\n", 1},
        {"300000\n", "", 0},
        {"", "100000\n", 0},
        {"300000\n", "0\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quota) + "/" + c.period);
        EXPECT_EQ(cpusOfQuotaV1(c.quota, c.period), c.cpus);
    }
}

// The count never passes the affinity mask's, and is at least one.
TEST(UsableCpus, NoMoreThanTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cpus = usableCpus();
    EXPECT_GE(cpus, 1);
    EXPECT_LE(cpus, CPU_COUNT(&set));
}

}  // namespace
}  // namespace kesto
