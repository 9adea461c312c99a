// The CPUs this process may run on. Entry operation: usableCpus.
//
// The affinity mask comes from sched_getaffinity. The quota is looked for where the kernel tells
// (/proc/self/cgroup names the process's cgroup in each hierarchy, /proc/self/mountinfo where each
// hierarchy is mounted and from which of its cgroups): in the process's cgroup and every one above
// it within the mount, the smallest counting. A file that is not there or does not read sets no
// limit.
#include "base/usable_cpus.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kesto {

namespace {

// The leading decimal number of `text` (after blanks), or false.
bool readNumber(std::string_view text, long long& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end != text.data();
}

int quotaCpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cpus = (quota + period - 1) / period;
    return static_cast<int>(std::min<long long>(cpus, 1 << 20));
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> fields(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) out.push_back(field);
    return out;
}

// A hierarchy's mount: where it is mounted, and which of its cgroups is the mount's root.
struct CgroupMount {
    std::string root;
    std::string point;
};

// The mount of the v2 hierarchy (`v2`), else of the v1 hierarchy with the cpu controller.
bool findMount(bool v2, CgroupMount& mount) {
    std::istringstream lines(fileText("/proc/self/mountinfo"));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = fields(line, ' ');
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || dash + 1 == f.end()) continue;
        const std::string& type = *(dash + 1);
        bool fits = v2 ? type == "cgroup2" : false;
        if (!v2 && type == "cgroup" && f.end() - dash > 3) {  // "- TYPE SOURCE OPTIONS"
            for (const std::string& option : fields(*(dash + 3), ',')) fits |= option == "cpu";
        }
        if (fits) {
            mount = {f[3], f[4]};
            return true;
        }
    }
    return false;
}

// The smallest quota on the way from the cgroup at `path` (as /proc/self/cgroup names it) up to
// the mount's root; `quotaOf` reads one cgroup's folder.
template <typename QuotaOf>
int smallestQuota(const CgroupMount& mount, std::string path, QuotaOf quotaOf) {
    // A path outside the mount's root (another namespace's view) is read from the root.
    if (mount.root != "/" && path.rfind(mount.root, 0) == 0) {
        path = path.substr(mount.root.size());
    } else if (mount.root != "/") {
        path = "/";
    }
    int least = 0;
    for (;;) {
        const int cpus = quotaOf(mount.point + (path == "/" ? "" : path));
        if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
        if (path.empty() || path == "/") break;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return least;
}

// The quota's CPUs of this process's cgroups, 0 where none is set.
int cgroupCpus() {
    std::istringstream lines(fileText("/proc/self/cgroup"));
    int least = 0;
    for (std::string line; std::getline(lines, line);) {
        // "ID:CONTROLLERS:PATH"; v2's is "0::PATH".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        bool cpu = false;
        for (const std::string& name : fields(controllers, ',')) cpu |= name == "cpu";
        if (!v2 && !cpu) continue;
        CgroupMount mount;
        if (!findMount(v2, mount)) continue;
        const int cpus = v2 ? smallestQuota(mount, path, [](const std::string& dir) {
            return cpusOfQuotaV2(fileText(dir + "/cpu.max"));
        })
                            : smallestQuota(mount, path, [](const std::string& dir) {
            return cpusOfQuotaV1(fileText(dir + "/cpu.cfs_quota_us"), fileText(dir + "/cpu.cfs_period_us"));
        });
        if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
    }
    return least;
}

int affinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

int cpusOfQuotaV2(std::string_view cpuMax) {
    while (!cpuMax.empty() && cpuMax.front() == ' ') cpuMax.remove_prefix(1);
    if (cpuMax.starts_with("max")) return 0;
    long long quota = 0;
    if (!readNumber(cpuMax, quota)) return 0;
    const std::size_t blank = cpuMax.find(' ');
    long long period = 100000;  // the kernel's default, when only the quota is written
    if (blank != std::string_view::npos && !readNumber(cpuMax.substr(blank), period)) return 0;
    return quotaCpus(quota, period);
}

int cpusOfQuotaV1(std::string_view quota, std::string_view period) {
    long long q = 0, p = 0;
    if (!readNumber(quota, q) || !readNumber(period, p)) return 0;
    return quotaCpus(q, p);
}

int usableCpus() {
    const int cpus = affinityCpus();
    const int quota = cgroupCpus();
    return std::max(1, quota > 0 ? std::min(cpus, quota) : cpus);
}

}  // namespace kesto
