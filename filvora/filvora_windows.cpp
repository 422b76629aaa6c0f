// The system's side of a file stream on Windows: the C runtime's descriptors, named in UTF-8.
#include "filvora_system.h"

#include <algorithm>
#include <climits>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace filvora_system {

const int kReadOnly = _O_RDONLY, kWriteOnly = _O_WRONLY, kReadWrite = _O_RDWR;
const int kCreate = _O_CREAT, kTruncate = _O_TRUNC, kAppend = _O_APPEND;
const int kPrivate = _O_BINARY | _O_NOINHERIT;

namespace {

// The name as UTF-8, or failing that in the ANSI code page, as the narrow C runtime calls take it.
bool WideName(const char* name, std::wstring& wide) {
    for (UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int n = MultiByteToWideChar(page, flags, name, -1, nullptr, 0);
        if (n <= 0) continue;
        wide.assign(static_cast<std::size_t>(n), L'\0');
        if (MultiByteToWideChar(page, flags, name, -1, &wide[0], n) == n) {
            wide.resize(static_cast<std::size_t>(n - 1));
            return true;
        }
    }
    return false;
}

// One call moves at most what an int counts.
unsigned int Chunk(std::size_t n) {
    return static_cast<unsigned int>(std::min<std::size_t>(n, INT_MAX));
}

} // namespace

int OpenFile(const char* name, int flags) {
    std::wstring wide;
    int fd = -1;
    if (!WideName(name, wide) ||
        _wsopen_s(&fd, wide.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
}

// Only a disk file has offsets of its own; a pipe or a console would take a seek and ignore it.
bool CanSeek(int fd) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

std::int64_t ReadAt(int fd, unsigned char* buf, std::size_t n, std::int64_t offset, bool in_order) {
    if (!in_order && _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, buf, Chunk(n));
}

std::int64_t WriteAt(int fd, const unsigned char* data, std::size_t n, std::int64_t offset,
                     bool in_order) {
    if (!in_order && _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _write(fd, data, Chunk(n));
}

std::int64_t CurrentOffset(int fd) {
    return _lseeki64(fd, 0, SEEK_CUR);
}

std::int64_t FileSize(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int CloseFile(int fd) {
    return _close(fd);
}

} // namespace filvora_system
