// Preloaded into the tarvix program by the tests of a failing disk: with TARVIX_TEST_FAIL_SYNC
// set, fsync and fdatasync fail with EIO, as they do when the device could not store what was
// written; with TARVIX_TEST_FAIL_XATTR set, fsetxattr fails with EPERM, as for an attribute
// that only a privileged user may set. A test sees whether the program waits for the sync and
// copies the attributes, and keeps the old file when either fails. With TARVIX_TEST_SLOW_RENAME
// set to a number of microseconds, every rename waits that long first, so that a signal sent at
// a random moment falls between the renames of one command's outputs often. With
// TARVIX_TEST_SWAP_FROM and TARVIX_TEST_SWAP_TO set, the first rename that succeeds is followed
// by the rename of the one file over the other, as another program might make it between two
// renames of the program. POSIX only: Windows has no preloading.
#if !defined(_WIN32)
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

template <typename Call> Call Next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

void WaitIfSlowed() {
    const char* micros = std::getenv("TARVIX_TEST_SLOW_RENAME");
    if (micros == nullptr) return;
    const long wait = std::atol(micros);
    const timespec pause{wait / 1000000, (wait % 1000000) * 1000};
    nanosleep(&pause, nullptr);
}

int SwapOnce(int result) {
    static bool swapped = false;
    const char* from = std::getenv("TARVIX_TEST_SWAP_FROM");
    const char* to = std::getenv("TARVIX_TEST_SWAP_TO");
    if (result != 0 || swapped || from == nullptr || to == nullptr) return result;
    swapped = true;
    const int error = errno;
    Next<int (*)(const char*, const char*)>("rename")(from, to);
    errno = error;
    return result;
}

int Fail(int error) {
    errno = error;
    return -1;
}

} // namespace

extern "C" int fsync(int fd) {
    if (std::getenv("TARVIX_TEST_FAIL_SYNC") != nullptr) return Fail(EIO);
    return Next<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    if (std::getenv("TARVIX_TEST_FAIL_SYNC") != nullptr) return Fail(EIO);
    return Next<int (*)(int)>("fdatasync")(fd);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    if (std::getenv("TARVIX_TEST_FAIL_XATTR") != nullptr) return Fail(EPERM);
    return Next<int (*)(int, const char*, const void*, std::size_t, int)>("fsetxattr")(
        fd, name, value, size, flags);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    WaitIfSlowed();
    return SwapOnce(Next<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from,
                                                                                  to_folder, to));
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned flags) {
    WaitIfSlowed();
    return SwapOnce(Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        from_folder, from, to_folder, to, flags));
}

#endif
