#include "harness/platform/processor_count.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

std::string_view trim_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

std::optional<std::uint64_t> read_count(std::string_view text) {
    const auto value = parse_unsigned_decimal(trim_line(text));
    if (!value)
        return std::nullopt;
    return value.value();
}

std::optional<std::size_t> quota_processors(std::uint64_t quota, std::uint64_t period) {
    if (period == 0)
        return std::nullopt;
    const std::uint64_t rounded_up = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<std::size_t>(std::max<std::uint64_t>(rounded_up, 1));
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream file{path};
    if (!file)
        return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::size_t> affinity_processors() {
    // Start with room for 1024 CPUs and grow while the kernel's mask is larger.
    for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set{CPU_ALLOC(cpus),
                                                             [](cpu_set_t* s) { CPU_FREE(s); }};
        if (!set)
            return std::nullopt;
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            if (count > 0)
                return static_cast<std::size_t>(count);
            return std::nullopt;
        }
        if (errno != EINVAL)
            return std::nullopt;
    }
    return std::nullopt;
}

// A mounted control-group hierarchy: where it is mounted and which group of
// the hierarchy the mount shows at that place.
struct CgroupMount {
    std::string mount_point;
    std::string root;
};

// The cgroup mount for the v2 hierarchy (`controller` empty) or for the v1
// hierarchy that carries the controller, from /proc/self/mountinfo.
std::optional<CgroupMount> find_cgroup_mount(std::string_view mountinfo,
                                             std::string_view controller) {
    for (const std::string_view line : split(mountinfo, '\n')) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
        if (fields.size() < 5 || tail.size() < 3)
            continue;
        if (controller.empty()) {
            if (tail[0] != "cgroup2")
                continue;
        } else {
            if (tail[0] != "cgroup")
                continue;
            const std::vector<std::string_view> super_options = split(tail[2], ',');
            if (std::find(super_options.begin(), super_options.end(), controller) ==
                super_options.end()) {
                continue;
            }
        }
        return CgroupMount{std::string{fields[4]}, std::string{fields[3]}};
    }
    return std::nullopt;
}

// The group path of this process in the v2 hierarchy (`controller` empty) or
// in the v1 hierarchy that carries the controller, from /proc/self/cgroup.
std::optional<std::string> find_cgroup_path(std::string_view cgroups, std::string_view controller) {
    for (const std::string_view line : split(cgroups, '\n')) {
        const std::vector<std::string_view> fields = split(line, ':');
        if (fields.size() < 3)
            continue;
        const std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
        if (controller.empty()) {
            if (fields[0] == "0" && fields[1].empty())
                return std::string{path};
            continue;
        }
        const std::vector<std::string_view> controllers = split(fields[1], ',');
        if (std::find(controllers.begin(), controllers.end(), controller) != controllers.end()) {
            return std::string{path};
        }
    }
    return std::nullopt;
}

// The directories of the process's group and of its ancestors up to the
// mount point, innermost first.
std::vector<std::string> group_directories(const CgroupMount& mount, std::string_view path) {
    // Inside a cgroup namespace the mount shows the group itself ("/"), and
    // paths are already relative to it.
    std::string relative{path};
    if (mount.root != "/" && (relative == mount.root || relative.starts_with(mount.root + "/"))) {
        relative.erase(0, mount.root.size());
    }
    std::vector<std::string> directories;
    while (true) {
        while (relative.size() > 1 && relative.back() == '/')
            relative.pop_back();
        directories.push_back(mount.mount_point + (relative == "/" ? "" : relative));
        const std::size_t slash = relative.rfind('/');
        if (slash == std::string::npos || relative == "/" || relative.empty())
            break;
        relative.erase(slash == 0 ? 1 : slash);
    }
    return directories;
}

std::optional<std::size_t> tighter(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

std::optional<std::size_t> cgroup_quota_processors() {
    const std::optional<std::string> cgroups = read_file("/proc/self/cgroup");
    const std::optional<std::string> mountinfo = read_file("/proc/self/mountinfo");
    if (!cgroups || !mountinfo)
        return std::nullopt;

    std::optional<std::size_t> limit;
    const auto v2_path = find_cgroup_path(*cgroups, "");
    const auto v2_mount = find_cgroup_mount(*mountinfo, "");
    if (v2_path && v2_mount) {
        for (const std::string& directory : group_directories(*v2_mount, *v2_path)) {
            if (const auto contents = read_file(directory + "/cpu.max")) {
                limit = tighter(limit, cpu_max_limit(*contents));
            }
        }
    }
    const auto v1_path = find_cgroup_path(*cgroups, "cpu");
    const auto v1_mount = find_cgroup_mount(*mountinfo, "cpu");
    if (v1_path && v1_mount) {
        for (const std::string& directory : group_directories(*v1_mount, *v1_path)) {
            const auto quota = read_file(directory + "/cpu.cfs_quota_us");
            const auto period = read_file(directory + "/cpu.cfs_period_us");
            if (quota && period)
                limit = tighter(limit, cfs_quota_limit(*quota, *period));
        }
    }
    return limit;
}

}  // namespace

std::optional<std::size_t> cpu_max_limit(std::string_view contents) {
    const std::vector<std::string_view> fields = split(trim_line(contents), ' ');
    if (fields.size() != 2)
        return std::nullopt;
    const auto quota = read_count(fields[0]);
    const auto period = read_count(fields[1]);
    if (!quota || !period)
        return std::nullopt;  // "max" included
    return quota_processors(*quota, *period);
}

std::optional<std::size_t> cfs_quota_limit(std::string_view quota, std::string_view period) {
    const auto quota_value = read_count(quota);  // "-1" (no limit) does not read
    const auto period_value = read_count(period);
    if (!quota_value || !period_value)
        return std::nullopt;
    return quota_processors(*quota_value, *period_value);
}

std::optional<std::size_t> available_processors() {
    const std::optional<std::size_t> affinity = affinity_processors();
    if (!affinity)
        return std::nullopt;
    return tighter(affinity, cgroup_quota_processors());
}

}  // namespace harness
