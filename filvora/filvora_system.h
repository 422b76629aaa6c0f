#ifndef FILVORA_SYSTEM_H
#define FILVORA_SYSTEM_H

// The system's side of a file stream: open, read and write at an offset or in order, size,
// close. A descriptor either way; on Windows one of the C runtime's, opened in binary mode (text
// mode would turn LF into CR LF and stop reading at a Ctrl-Z) and not inherited by child
// processes. `in_order` reads or writes at the descriptor's own offset: in append mode, and on
// whatever cannot seek (a pipe, a FIFO, a terminal, a socket, some character devices).
// One file a platform defines it (filvora_posix.cpp, filvora_windows.cpp), chosen by CMake.
#include <cstddef>
#include <cstdint>

namespace filvora_system {

// The flags of OpenFile.
extern const int kReadOnly, kWriteOnly, kReadWrite;
extern const int kCreate, kTruncate, kAppend;
extern const int kPrivate; // not inherited by child processes; binary on Windows

// A descriptor, or -1.
int OpenFile(const char* name, int flags);
bool CanSeek(int fd);
// The bytes moved, 0 at the end of a file, or -1.
std::int64_t ReadAt(int fd, unsigned char* buf, std::size_t n, std::int64_t offset, bool in_order);
std::int64_t WriteAt(int fd, const unsigned char* data, std::size_t n, std::int64_t offset,
                     bool in_order);
// -1 where they fail.
std::int64_t CurrentOffset(int fd);
std::int64_t FileSize(int fd);
int CloseFile(int fd);

} // namespace filvora_system

#endif
