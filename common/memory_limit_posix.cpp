// The memory left on POSIX systems: the kernel's files (/proc, the control groups) where it has
// them, and sysconf and getrlimit besides.
#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "memory_limit.h"

namespace tarvix {

namespace {

std::uint64_t PageSize() {
    long size = sysconf(_SC_PAGE_SIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// Free memory alone, for kernels without MemAvailable: less than is left, never more.
std::uint64_t FreePhysicalBytes() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    if (pages <= 0) return kNoLimit;
    auto count = static_cast<std::uint64_t>(pages);
    std::uint64_t size = PageSize();
    return count > kNoLimit / size ? kNoLimit : count * size;
}

std::uint64_t AddressSpaceLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

} // namespace

bool ReadSystemFile(void*, const char* path, char* buffer, std::size_t capacity,
                    std::size_t& length) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    length = 0;
    bool whole = false;
    while (true) {
        // One byte more than fits: reading it tells that the file does not fit.
        char spare;
        bool full = length == capacity;
        ssize_t n = full ? read(fd, &spare, 1) : read(fd, buffer + length, capacity - length);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) whole = true;
        if (n <= 0 || full) break;
        length += static_cast<std::size_t>(n);
    }
    close(fd);
    return whole;
}

MemoryLeft QueryMemoryLeft() {
    MemoryLeft left;
    const FileReader files{&ReadSystemFile, nullptr};
    left.physical = PhysicalLeft(files);
    if (left.physical == kNoLimit) left.physical = FreePhysicalBytes();
    left.address_space = AddressSpaceLeft(files, AddressSpaceLimit(), PageSize());
    left.control_group = ControlGroupLeft(files);
    return left;
}

} // namespace tarvix
