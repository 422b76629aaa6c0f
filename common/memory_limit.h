// How much memory this process has left: the platform queries behind the plan's size budget.
// The system's files are read through a FileReader and parsed by pure functions, so that the
// parsing can be tested on any text without the system's files.
#ifndef TARVIX_COMMON_MEMORY_LIMIT_H
#define TARVIX_COMMON_MEMORY_LIMIT_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tarvix {

// Stands for "nothing bounds it", and for a bound the platform does not tell.
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// What each bound leaves of what it allows, in bytes; kNoLimit where there is no bound.
struct MemoryLeft {
    std::uint64_t physical = kNoLimit;      // the machine's memory that no process uses yet
    std::uint64_t address_space = kNoLimit; // under the process's address-space limit
    std::uint64_t control_group = kNoLimit; // under the tightest of the process's groups
};

// Asks the platform. Opens a few small files on Linux: not for every call of a hot path.
MemoryLeft QueryMemoryLeft();

// Reads a small file whole into `buffer` and stores its length. Returns false when the file
// cannot be read or does not fit in `capacity` bytes, so that a cut text is never parsed.
struct FileReader {
    bool (*read)(void* context, const char* path, char* buffer, std::size_t capacity,
                 std::size_t& length);
    void* context;
};

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// The system's files, read with open and read: a FileReader's `read`, without context.
bool ReadSystemFile(void* context, const char* path, char* buffer, std::size_t capacity,
                    std::size_t& length);
#endif

// A decimal number, maybe followed by white space, that fits 64 bits; false for anything else.
bool ParseDecimal(std::string_view text, std::uint64_t& value);

// The text of a memory limit file as bytes. kNoLimit for "max" (version 2), for numbers from
// kUnlimitedFrom up (version 1 writes its "no limit" as the largest signed 64-bit number
// rounded down to a page), and for anything that ParseDecimal does not take.
inline constexpr std::uint64_t kUnlimitedFrom = std::uint64_t{1} << 62;
std::uint64_t ParseMemoryLimit(std::string_view text);

// What `limit` leaves once `used` is taken: kNoLimit for no limit, 0 when more is used.
std::uint64_t LeftUnder(std::uint64_t limit, std::uint64_t used);

// The MemAvailable line of /proc/meminfo ("MemAvailable:   123456 kB") in bytes; kNoLimit
// when there is no such line or its number is unreadable (kernels before 3.14 lack it).
std::uint64_t ParseMemAvailable(std::string_view meminfo);

// The first field of /proc/self/statm: the process's address space in pages.
bool ParseStatmPages(std::string_view statm, std::uint64_t& pages);

// The process's own control group path in `proc_self_cgroup`, the text of /proc/self/cgroup:
// with an empty `controller` the version 2 line "0::<path>", otherwise the version 1 line
// whose controller list names `controller`. False when there is no such line, or its path
// does not begin with '/' or has a ".." part.
bool FindControlGroup(std::string_view proc_self_cgroup, std::string_view controller,
                      std::string_view& path);

// What the tightest group leaves, from the process's control group up to the top, for
// version 2 (memory.max less memory.current under /sys/fs/cgroup/<path>/) and for version 1's
// memory controller (memory.limit_in_bytes less memory.usage_in_bytes under
// /sys/fs/cgroup/memory/<path>/), read through `files`; kNoLimit when no file sets a limit.
// Groups without a readable limit are passed over, and a limit whose use is unreadable counts
// whole. Without a readable /proc/self/cgroup only the top files count: a container that
// mounts only its own group there has its limit in them.
std::uint64_t ControlGroupLeft(const FileReader& files);

// What the address-space limit `limit` leaves beside the process's mappings, read from
// /proc/self/statm in pages of `page_size` bytes; the whole limit when statm is unreadable.
std::uint64_t AddressSpaceLeft(const FileReader& files, std::uint64_t limit,
                               std::uint64_t page_size);

// MemAvailable of /proc/meminfo; kNoLimit when it is missing or unreadable.
std::uint64_t PhysicalLeft(const FileReader& files);

} // namespace tarvix

#endif
