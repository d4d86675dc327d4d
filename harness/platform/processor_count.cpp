#include "harness/platform/processor_count.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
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

// The whole contents of a small file (these are kernel files of a few
// hundred bytes), read without a stream: no locale, no stream buffers, and
// straight into the string.
std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string contents(1024, '\0');
    std::size_t used = 0;
    bool failed = false;
    for (;;) {
        if (used == contents.size())
            contents.resize(contents.size() * 2);
        const ssize_t got = ::read(fd, contents.data() + used, contents.size() - used);
        if (got > 0) {
            used += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        failed = got < 0;
        break;
    }
    (void)::close(fd);
    if (failed)
        return std::nullopt;
    contents.resize(used);
    return contents;
}

// The parts of a text split at each separator, one after the other (an
// empty text holds one empty part).
class Parts {
  public:
    Parts(std::string_view text, char separator) : rest_(text), separator_(separator) {}

    // The next part into `part`; false once none is left.
    bool next(std::string_view& part) {
        if (done_)
            return false;
        const std::size_t at = rest_.find(separator_);
        part = rest_.substr(0, at);
        if (at == std::string_view::npos)
            done_ = true;
        else
            rest_.remove_prefix(at + 1);
        return true;
    }

  private:
    std::string_view rest_;
    char separator_;
    bool done_ = false;
};

// The part at `index` of the text split at each separator, if there are
// that many.
std::optional<std::string_view> part_at(std::string_view text, char separator, std::size_t index) {
    Parts parts{text, separator};
    std::string_view part;
    for (std::size_t i = 0; parts.next(part); ++i) {
        if (i == index)
            return part;
    }
    return std::nullopt;
}

// Whether one of the parts of the text split at each separator is `wanted`.
bool has_part(std::string_view text, char separator, std::string_view wanted) {
    Parts parts{text, separator};
    std::string_view part;
    while (parts.next(part)) {
        if (part == wanted)
            return true;
    }
    return false;
}

std::optional<std::size_t> count_of(const cpu_set_t* set, std::size_t size) {
    const int count = CPU_COUNT_S(size, set);
    if (count > 0)
        return static_cast<std::size_t>(count);
    return std::nullopt;
}

std::optional<std::size_t> affinity_processors() {
    // A fixed set holds 1024 CPUs, enough for nearly every machine.
    cpu_set_t fixed;
    CPU_ZERO(&fixed);
    if (sched_getaffinity(0, sizeof fixed, &fixed) == 0)
        return count_of(&fixed, sizeof fixed);
    if (errno != EINVAL)
        return std::nullopt;
    // Grow while the kernel's mask is larger.
    for (std::size_t cpus = 2 * CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set{CPU_ALLOC(cpus),
                                                             [](cpu_set_t* s) { CPU_FREE(s); }};
        if (!set)
            return std::nullopt;
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0)
            return count_of(set.get(), size);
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
    Parts lines{mountinfo, '\n'};
    std::string_view line;
    while (lines.next(line)) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos)
            continue;
        const std::string_view fields = line.substr(0, dash);
        const std::string_view tail = line.substr(dash + 3);
        const auto root = part_at(fields, ' ', 3);
        const auto mount_point = part_at(fields, ' ', 4);
        const auto type = part_at(tail, ' ', 0);
        const auto super_options = part_at(tail, ' ', 2);
        if (!mount_point || !super_options)
            continue;
        if (controller.empty()) {
            if (*type != "cgroup2")
                continue;
        } else {
            if (*type != "cgroup" || !has_part(*super_options, ',', controller))
                continue;
        }
        return CgroupMount{std::string{*mount_point}, std::string{*root}};
    }
    return std::nullopt;
}

// This process's line for the v2 hierarchy (`controller` empty) or for the
// v1 hierarchy that carries the controller, from /proc/self/cgroup.
struct CgroupLine {
    std::string_view controllers;
    std::string_view path;
};
std::optional<CgroupLine> find_cgroup_line(std::string_view cgroups, std::string_view controller) {
    Parts lines{cgroups, '\n'};
    std::string_view line;
    while (lines.next(line)) {
        // "ID:CONTROLLERS:PATH", where the path may hold colons itself.
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos)
            continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const CgroupLine found{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
        if (controller.empty()) {
            if (id == "0" && found.controllers.empty())
                return found;
            continue;
        }
        if (has_part(found.controllers, ',', controller))
            return found;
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
    if (!cgroups)
        return std::nullopt;
    // The mount table is costly to read in a fresh process; the usual
    // places are tried first.
    std::optional<CgroupQuotaDirectories> found =
        conventional_quota_directories(*cgroups, &cgroup_filesystem_of);
    if (!found) {
        const std::optional<std::string> mountinfo = read_file("/proc/self/mountinfo");
        if (!mountinfo)
            return std::nullopt;
        found = cgroup_quota_directories(*cgroups, *mountinfo);
    }
    const CgroupQuotaDirectories& directories = *found;
    std::optional<std::size_t> limit;
    for (const std::string& directory : directories.v2) {
        if (const auto contents = read_file(directory + "/cpu.max"))
            limit = tighter(limit, cpu_max_limit(*contents));
    }
    for (const std::string& directory : directories.v1) {
        // A quota of -1 (no limit) needs no period.
        const auto quota = read_file(directory + "/cpu.cfs_quota_us");
        if (!quota || !read_count(*quota))
            continue;
        if (const auto period = read_file(directory + "/cpu.cfs_period_us"))
            limit = tighter(limit, cfs_quota_limit(*quota, *period));
    }
    return limit;
}

}  // namespace

CgroupQuotaDirectories cgroup_quota_directories(std::string_view cgroups,
                                                std::string_view mountinfo) {
    CgroupQuotaDirectories directories;
    const auto v2_line = find_cgroup_line(cgroups, "");
    const auto v2_mount = find_cgroup_mount(mountinfo, "");
    if (v2_line && v2_mount)
        directories.v2 = group_directories(*v2_mount, v2_line->path);
    const auto v1_line = find_cgroup_line(cgroups, "cpu");
    const auto v1_mount = find_cgroup_mount(mountinfo, "cpu");
    if (v1_line && v1_mount)
        directories.v1 = group_directories(*v1_mount, v1_line->path);
    return directories;
}

CgroupFilesystem cgroup_filesystem_of(const std::string& path) {
    struct statfs about {};
    if (::statfs(path.c_str(), &about) != 0)
        return CgroupFilesystem::Other;
    if (about.f_type == CGROUP2_SUPER_MAGIC)
        return CgroupFilesystem::V2;
    if (about.f_type == CGROUP_SUPER_MAGIC)
        return CgroupFilesystem::V1;
    return CgroupFilesystem::Other;
}

std::optional<CgroupQuotaDirectories> conventional_quota_directories(
    std::string_view cgroups,
    const std::function<CgroupFilesystem(const std::string&)>& filesystem_of) {
    // The directories of the group under the first mount point that holds
    // it on the wanted file system; none found is an empty list.
    const auto under_first =
        [&](const std::optional<CgroupLine>& line, std::initializer_list<std::string> mount_points,
            CgroupFilesystem wanted) -> std::optional<std::vector<std::string>> {
        if (!line)
            return std::vector<std::string>{};
        for (const std::string& mount_point : mount_points) {
            const CgroupMount mount{mount_point, "/"};
            std::vector<std::string> directories = group_directories(mount, line->path);
            if (filesystem_of(directories.front()) == wanted)
                return directories;
        }
        return std::nullopt;
    };
    const auto v2_line = find_cgroup_line(cgroups, "");
    auto v2 =
        under_first(v2_line, {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}, CgroupFilesystem::V2);
    if (!v2)
        return std::nullopt;
    const auto v1_line = find_cgroup_line(cgroups, "cpu");
    const std::string controllers{v1_line ? v1_line->controllers : std::string_view{}};
    auto v1 = under_first(v1_line, {"/sys/fs/cgroup/" + controllers, "/sys/fs/cgroup/cpu"},
                          CgroupFilesystem::V1);
    if (!v1)
        return std::nullopt;
    return CgroupQuotaDirectories{std::move(*v2), std::move(*v1)};
}

std::optional<std::size_t> cpu_max_limit(std::string_view contents) {
    const std::string_view fields = trim_line(contents);
    if (!part_at(fields, ' ', 1) || part_at(fields, ' ', 2))
        return std::nullopt;
    const auto quota = read_count(*part_at(fields, ' ', 0));
    const auto period = read_count(*part_at(fields, ' ', 1));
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
    // A quota never allows fewer than one processor: with one, there is
    // nothing to look up.
    if (*affinity == 1)
        return affinity;
    return tighter(affinity, cgroup_quota_processors());
}

}  // namespace harness
