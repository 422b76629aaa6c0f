// The system's side of a file stream on POSIX systems.
#include "filvora_system.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filvora_system {

const int kReadOnly = O_RDONLY, kWriteOnly = O_WRONLY, kReadWrite = O_RDWR;
const int kCreate = O_CREAT, kTruncate = O_TRUNC, kAppend = O_APPEND;
const int kPrivate = O_CLOEXEC;

int OpenFile(const char* name, int flags) {
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// pread and pwrite fail with ESPIPE exactly where lseek does.
bool CanSeek(int fd) {
    return ::lseek(fd, 0, SEEK_CUR) >= 0;
}

std::int64_t ReadAt(int fd, unsigned char* buf, std::size_t n, std::int64_t offset, bool in_order) {
    ssize_t got;
    do {
        got = in_order ? ::read(fd, buf, n) : ::pread(fd, buf, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t WriteAt(int fd, const unsigned char* data, std::size_t n, std::int64_t offset,
                     bool in_order) {
    ssize_t done;
    do {
        done = in_order ? ::write(fd, data, n) : ::pwrite(fd, data, n, static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    return done;
}

std::int64_t CurrentOffset(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

std::int64_t FileSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int CloseFile(int fd) {
    return ::close(fd);
}

} // namespace filvora_system
