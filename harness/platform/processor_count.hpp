#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace harness {

// The processors this process may use: the CPUs of its affinity mask, further
// limited by the CPU quota of its control group (v2 "cpu.max" or v1
// "cpu.cfs_quota_us"/"cpu.cfs_period_us", along the group and its ancestors).
// Absent when not even the affinity mask can be read.
std::optional<std::size_t> available_processors();

// The processor count a cgroup v2 "cpu.max" file allows ("QUOTA PERIOD" or
// "max PERIOD"): the quota divided by the period, rounded up, at least 1;
// absent for "max" or unreadable contents.
std::optional<std::size_t> cpu_max_limit(std::string_view contents);

// The same for cgroup v1 "cpu.cfs_quota_us" and "cpu.cfs_period_us"; a
// negative quota means no limit.
std::optional<std::size_t> cfs_quota_limit(std::string_view quota, std::string_view period);

}  // namespace harness
