#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// The processors this process may use: the CPUs of its affinity mask, further
// limited by the CPU quota of its control group (v2 "cpu.max" or v1
// "cpu.cfs_quota_us"/"cpu.cfs_period_us", along the group and its ancestors).
// Absent when not even the affinity mask can be read.
std::optional<std::size_t> available_processors();

// Where the CPU quotas that apply to this process are kept: the directories
// of its control group and of the group's ancestors up to the mount point,
// innermost first, in the v2 hierarchy (each with a "cpu.max") and in the v1
// hierarchy that carries the "cpu" controller (each with
// "cpu.cfs_quota_us" and "cpu.cfs_period_us"). Found from the contents of
// /proc/self/cgroup and /proc/self/mountinfo; empty where a hierarchy is not
// mounted or the process has no group in it.
struct CgroupQuotaDirectories {
    std::vector<std::string> v2;
    std::vector<std::string> v1;
};
CgroupQuotaDirectories cgroup_quota_directories(std::string_view cgroups,
                                                std::string_view mountinfo);

// The kind of file system a path is on, as far as finding quotas goes
// (Other also when the path does not exist).
enum class CgroupFilesystem { V1, V2, Other };
CgroupFilesystem cgroup_filesystem_of(const std::string& path);

// The same directories found without the mount table, where hierarchies are
// conventionally mounted: v2 at /sys/fs/cgroup or /sys/fs/cgroup/unified, v1
// at /sys/fs/cgroup/<its controllers> or /sys/fs/cgroup/cpu, each mount
// showing its hierarchy's root. Found only when, in every hierarchy the
// process has a group in, the group's own directory is there on that
// hierarchy's file system; absent otherwise (a container's mount that shows
// its own group, say), and the mount table decides.
std::optional<CgroupQuotaDirectories> conventional_quota_directories(
    std::string_view cgroups,
    const std::function<CgroupFilesystem(const std::string&)>& filesystem_of);

// The processor count a cgroup v2 "cpu.max" file allows ("QUOTA PERIOD" or
// "max PERIOD"): the quota divided by the period, rounded up, at least 1;
// absent for "max" or unreadable contents.
std::optional<std::size_t> cpu_max_limit(std::string_view contents);

// The same for cgroup v1 "cpu.cfs_quota_us" and "cpu.cfs_period_us"; a
// negative quota means no limit.
std::optional<std::size_t> cfs_quota_limit(std::string_view quota, std::string_view period);

}  // namespace harness
