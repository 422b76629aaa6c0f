// The memory left, as every platform reads it: the system's files through a FileReader, and
// the parsing of their text. What each platform asks its system is in one file of its own
// (memory_limit_posix.cpp, memory_limit_windows.cpp, memory_limit_wasm.cpp), chosen by CMake.
#include "memory_limit.h"

#include <algorithm>
#include <cstring>

namespace tarvix {

namespace {

constexpr char kProcSelfCgroup[] = "/proc/self/cgroup";
constexpr char kProcMeminfo[] = "/proc/meminfo";
constexpr char kProcSelfStatm[] = "/proc/self/statm";

struct Hierarchy {
    std::string_view controller; // empty for version 2
    std::string_view root;
    std::string_view limit_file;
    std::string_view usage_file;
};

constexpr Hierarchy kHierarchies[] = {
    {"", "/sys/fs/cgroup", "memory.max", "memory.current"},
    {"memory", "/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes"},
};

// Bounds on what is read: a limit or usage file holds one number, statm seven, the lines of
// /proc/self/cgroup are one per hierarchy and /proc/meminfo has some fifty short lines. A path
// longer than kPathSize is passed over.
constexpr std::size_t kNumberFileSize = 64;
constexpr std::size_t kStatmFileSize = 256;
constexpr std::size_t kCgroupFileSize = 16384;
constexpr std::size_t kMeminfoFileSize = 8192;
constexpr std::size_t kPathSize = 4096;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when the comma-separated `list` holds `name`.
bool ListNames(std::string_view list, std::string_view name) {
    while (true) {
        std::size_t comma = list.find(',');
        if (list.substr(0, comma) == name) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

// "<root><group>/<file>" into `out`; false when it does not fit.
bool JoinPath(char (&out)[kPathSize], std::string_view root, std::string_view group,
              std::string_view file) {
    if (group == "/") group = {};
    std::size_t length = root.size() + group.size() + 1 + file.size();
    if (length >= kPathSize) return false;
    char* at = out;
    for (std::string_view part : {root, group, std::string_view("/"), file}) {
        if (part.empty()) continue; // an empty view may have no data to copy from
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    *at = '\0';
    return true;
}

// The whole text of the file at `path`, read into `buffer`.
template <std::size_t N>
bool ReadText(const FileReader& files, const char* path, char (&buffer)[N],
              std::string_view& text) {
    std::size_t length = 0;
    if (!files.read(files.context, path, buffer, N, length)) return false;
    text = std::string_view(buffer, length);
    return true;
}

// What the limit of `group` in `hierarchy` leaves, or kNoLimit. The use is read only where
// a limit makes it count.
std::uint64_t GroupLeft(const FileReader& files, const Hierarchy& hierarchy,
                        std::string_view group) {
    char path[kPathSize];
    char buffer[kNumberFileSize];
    std::string_view text;
    if (!JoinPath(path, hierarchy.root, group, hierarchy.limit_file)) return kNoLimit;
    if (!ReadText(files, path, buffer, text)) return kNoLimit;
    const std::uint64_t limit = ParseMemoryLimit(text);
    if (limit == kNoLimit) return kNoLimit;
    std::uint64_t used = 0;
    if (JoinPath(path, hierarchy.root, group, hierarchy.usage_file) &&
        ReadText(files, path, buffer, text))
        ParseDecimal(text, used);
    return LeftUnder(limit, used);
}

// The least that a group leaves from `group` (which begins with '/') up to the top of
// `hierarchy`; each step cuts the last part of the path, so the walk ends.
std::uint64_t HierarchyLeft(const FileReader& files, const Hierarchy& hierarchy,
                            std::string_view group) {
    std::uint64_t left = GroupLeft(files, hierarchy, "/");
    while (group.size() > 1) {
        left = std::min(left, GroupLeft(files, hierarchy, group));
        std::size_t cut = group.rfind('/');
        if (cut == std::string_view::npos) break;
        group = group.substr(0, cut);
    }
    return left;
}

// A group shown outside the reader's own view of the groups has ".." parts, which would
// lead out of the group files.
bool StepsUp(std::string_view group) {
    while (!group.empty()) {
        std::size_t slash = group.find('/');
        if (group.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) return false;
        group.remove_prefix(slash + 1);
    }
    return false;
}

} // namespace

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (number > (kNoLimit - digit) / 10) return false;
        number = number * 10 + digit;
    }
    value = number;
    return true;
}

std::uint64_t ParseMemoryLimit(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseDecimal(text, value)) return kNoLimit; // "max" among them
    return value >= kUnlimitedFrom ? kNoLimit : value;
}

std::uint64_t LeftUnder(std::uint64_t limit, std::uint64_t used) {
    if (limit == kNoLimit) return kNoLimit;
    return used < limit ? limit - used : 0;
}

std::uint64_t ParseMemAvailable(std::string_view meminfo) {
    constexpr std::string_view key = "MemAvailable:";
    constexpr std::string_view unit = " kB";
    while (!meminfo.empty()) {
        std::size_t end = meminfo.find('\n');
        std::string_view line = meminfo.substr(0, end);
        meminfo.remove_prefix(end == std::string_view::npos ? meminfo.size() : end + 1);
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
        while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
        if (line.size() < unit.size() || line.substr(line.size() - unit.size()) != unit)
            return kNoLimit;
        std::uint64_t kib = 0;
        if (!ParseDecimal(line.substr(0, line.size() - unit.size()), kib)) return kNoLimit;
        return kib > kNoLimit / 1024 ? kNoLimit : kib * 1024;
    }
    return kNoLimit;
}

bool ParseStatmPages(std::string_view statm, std::uint64_t& pages) {
    return ParseDecimal(statm.substr(0, statm.find(' ')), pages);
}

bool FindControlGroup(std::string_view proc_self_cgroup, std::string_view controller,
                      std::string_view& path) {
    std::string_view rest = proc_self_cgroup;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // "<id>:<controllers>:<path>"; the path may hold colons of its own.
        std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view id = line.substr(0, first);
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view group = line.substr(second + 1);
        bool matches = controller.empty() ? id == "0" && controllers.empty()
                                          : ListNames(controllers, controller);
        if (!matches || group.empty() || group.front() != '/' || StepsUp(group)) continue;
        path = group;
        return true;
    }
    return false;
}

std::uint64_t ControlGroupLeft(const FileReader& files) {
    char buffer[kCgroupFileSize];
    std::string_view cgroups;
    ReadText(files, kProcSelfCgroup, buffer, cgroups);
    std::uint64_t left = kNoLimit;
    for (const Hierarchy& hierarchy : kHierarchies) {
        std::string_view group = "/";
        FindControlGroup(cgroups, hierarchy.controller, group);
        left = std::min(left, HierarchyLeft(files, hierarchy, group));
    }
    return left;
}

std::uint64_t AddressSpaceLeft(const FileReader& files, std::uint64_t limit,
                               std::uint64_t page_size) {
    if (limit == kNoLimit) return kNoLimit;
    char buffer[kStatmFileSize];
    std::string_view text;
    std::uint64_t pages = 0;
    if (!ReadText(files, kProcSelfStatm, buffer, text) || !ParseStatmPages(text, pages))
        return limit;
    if (page_size != 0 && pages > kNoLimit / page_size) return 0;
    return LeftUnder(limit, pages * page_size);
}

std::uint64_t PhysicalLeft(const FileReader& files) {
    char buffer[kMeminfoFileSize];
    std::string_view text;
    if (!ReadText(files, kProcMeminfo, buffer, text)) return kNoLimit;
    return ParseMemAvailable(text);
}

} // namespace tarvix
