// Filvora streams: buffered file streams and unbuffered callback streams behind one
// opaque handle.
//
// The settings library reads files one byte per call and, before every line, asks for the
// position, seeks to the end, asks again and seeks back. A file stream therefore keeps a read
// buffer that survives any seek landing inside it, knows its size without a system call, and
// serves a one-byte read from the buffer with no call at all; the library takes its lines from
// that buffer in place, through the internal read-window entries, where it finds them.
#include "Filvora.h"
#include "../internal/filvora_internal.h"
#include "filvora_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#if defined(_MSC_VER)
#define FILVORA_NOINLINE __declspec(noinline)
#elif defined(__GNUC__)
#define FILVORA_NOINLINE __attribute__((noinline))
#else
#define FILVORA_NOINLINE
#endif

namespace {

using namespace filvora_system;

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kUnbufferedMode = 4; // the Windows value of _IONBF, which the library passes

enum class Kind { file, callbacks };

struct Stream {
    Kind kind;

    // Callback streams.
    dyn_callbacks callbacks{};
    void* user = nullptr;

    // Set by the first write that did not reach its file or sink in full, and never cleared: a
    // host that carries on writing must still learn at the close that its data is incomplete.
    bool lost = false;

    // File streams. buf[0, fill) mirrors the file from `base` (the read window, kept across
    // seeks so that the readers' seek to the end and back costs nothing); buf[0, dirty) waits to
    // be written at `base` (write mode, then fill == 0 and position == base + dirty).
    // A stream that cannot seek reads and writes in order: its position counts the bytes read
    // and written so far and never leaves [base, base + fill], so that the next read continues
    // where the system's data does, at base + fill.
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    bool can_seek = true;
    bool append = false;
    bool unbuffered = false;
    // Set by a read that failed (not one that found the end of the data), and never cleared:
    // the reader stops there as at the end, and learns the difference at the close.
    bool read_failed = false;
    unsigned char* buf = nullptr;
    std::int64_t base = 0;
    std::size_t fill = 0;
    std::size_t dirty = 0;
    std::int64_t position = 0;
    std::int64_t size = 0; // the file's size as last seen

    explicit Stream(Kind k) : kind(k) {}
    ~Stream() { delete[] buf; }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

struct OpenMode {
    int flags = 0;
    bool read = false;
    bool write = false;
    bool append = false;
};

// Accepts exactly the standard modes: r, w or a, then at most one '+' and one 'b' in any order.
bool ParseMode(const char* mode, OpenMode& out) {
    if (mode == nullptr) return false;
    switch (mode[0]) {
    case 'r':
        out.read = true;
        break;
    case 'w':
        out.write = true;
        break;
    case 'a':
        out.write = out.append = true;
        break;
    default:
        return false;
    }
    bool plus = false, binary = false;
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        if (*p == '+' && !plus)
            plus = true;
        else if (*p == 'b' && !binary)
            binary = true;
        else
            return false;
    }
    if (plus) out.read = out.write = true;
    out.flags = (out.read && out.write) ? kReadWrite : (out.read ? kReadOnly : kWriteOnly);
    if (mode[0] == 'w') out.flags |= kCreate | kTruncate;
    if (mode[0] == 'a') out.flags |= kCreate | kAppend;
    out.flags |= kPrivate;
    return true;
}

// `written` tells how far the data reached when it did not all get there.
bool WriteAll(int fd, const unsigned char* data, std::size_t n, std::int64_t offset, bool in_order,
              std::size_t& written) {
    written = 0;
    while (written < n) {
        std::int64_t done = WriteAt(fd, data + written, n - written, offset, in_order);
        if (done <= 0) return false; // a write that takes nothing would never end the loop
        written += static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

// Writes the pending bytes and leaves no window, with the position where the written bytes end.
// Bytes that did not get there are dropped, not kept for another try: the position must not run
// past them, or the next write would leave a hole of zeros in their place.
bool Flush(Stream& s, std::size_t& written) {
    written = 0;
    if (s.dirty == 0) return true;
    bool ok = WriteAll(s.fd, s.buf, s.dirty, s.base, s.append || !s.can_seek, written);
    s.position = s.base + static_cast<std::int64_t>(written);
    if (s.append && s.can_seek && written > 0) {
        // Another writer may have appended since `base` was taken.
        std::int64_t end = CurrentOffset(s.fd);
        if (end >= 0) s.position = end;
    }
    s.size = std::max(s.size, s.position);
    s.base = s.position;
    s.dirty = s.fill = 0;
    if (!ok) s.lost = true;
    return ok;
}

// Inline: the readers' calls meet a stream with nothing pending nearly every time.
inline bool Flush(Stream& s) {
    std::size_t written;
    return s.dirty == 0 || Flush(s, written);
}

// Makes the read window start at the position. Returns the bytes now in it. A read that brings
// nothing leaves the buffer as it was; a stream that cannot seek then keeps its window, whose
// bytes it could never read again.
std::size_t Refill(Stream& s) {
    std::int64_t got = ReadAt(s.fd, s.buf, kBufferSize, s.position, !s.can_seek);
    if (got <= 0) {
        if (got < 0)
            s.read_failed = true; // not the end: the size stays as it was
        else if (s.position < s.size)
            s.size = s.position; // at or past the end: the file may have shrunk since we looked
        if (s.can_seek) {
            s.base = s.position;
            s.fill = 0;
        }
        return 0;
    }
    s.base = s.position;
    s.fill = static_cast<std::size_t>(got);
    s.size = std::max(s.size, s.base + got);
    return s.fill;
}

// The offset of the position within the read window, or fill when it lies outside.
std::size_t WindowOffset(const Stream& s) {
    std::int64_t i = s.position - s.base;
    return (i >= 0 && static_cast<std::uint64_t>(i) < s.fill) ? static_cast<std::size_t>(i)
                                                              : s.fill;
}

std::uint64_t FileRead(Stream& s, unsigned char* out, std::uint64_t want) {
    if (!s.can_read || !Flush(s)) return 0;
    std::uint64_t done = 0;
    while (done < want) {
        std::size_t at = WindowOffset(s);
        if (at == s.fill) {
            if (Refill(s) == 0) break;
            at = 0;
        }
        std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(want - done, s.fill - at));
        std::memcpy(out + done, s.buf + at, take);
        s.position += static_cast<std::int64_t>(take);
        done += take;
    }
    return done;
}

// The first bytes written to an empty buffer go where the position is, or to the file's end in
// append mode.
void StartPending(Stream& s) {
    s.fill = 0; // the window may hold bytes about to be overwritten
    s.base = s.position;
    if (s.append && s.can_seek) {
        std::int64_t end = FileSize(s.fd);
        if (end >= 0) s.base = end;
    }
}

std::uint64_t FileWrite(Stream& s, const unsigned char* data, std::uint64_t n) {
    if (!s.can_write) return 0;
    if (s.dirty == 0) StartPending(s);
    // The answer counts only bytes of this call that reached the file or still wait in the
    // buffer; the buffer may begin with `earlier` bytes of previous calls.
    std::size_t earlier = s.dirty;
    std::uint64_t done = 0;
    for (;;) {
        if ((s.dirty == kBufferSize && done < n) || (s.unbuffered && done == n)) {
            std::size_t mine = s.dirty - earlier;
            std::size_t written;
            if (!Flush(s, written))
                return done - mine + (written > earlier ? written - earlier : 0);
            earlier = 0;
        }
        if (done == n) return done;
        std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kBufferSize - s.dirty));
        std::memcpy(s.buf + s.dirty, data + done, take);
        s.dirty += take;
        s.position = s.base + static_cast<std::int64_t>(s.dirty);
        done += take;
    }
}

// The end of the file. A read-only stream answers from what it has seen, and asks the system
// again only when its position stands at that end, where another writer may have added data.
// A stream that cannot seek has no end to seek to: its data may not have all come yet.
std::int64_t FileEnd(Stream& s) {
    if (!s.can_seek || !Flush(s)) return -1;
    if (s.can_write || s.position >= s.size) {
        std::int64_t now = FileSize(s.fd);
        if (now < 0) return -1;
        s.size = now;
    }
    return s.size;
}

// Where a stream that cannot seek may still go: back over bytes its read window holds (the
// readers' step back after a line end) and forward to bytes it holds, or nowhere.
bool HoldsInWindow(const Stream& s, std::int64_t to) {
    return to == s.position || (to >= s.base && static_cast<std::uint64_t>(to - s.base) <= s.fill);
}

int FileSeek(Stream& s, std::int64_t offset, int origin) {
    if (!Flush(s)) return -1;
    std::int64_t from;
    switch (origin) {
    case 0:
        from = 0;
        break;
    case 1:
        from = s.position;
        break;
    case 2:
        from = FileEnd(s);
        break;
    default:
        return -1;
    }
    if (from < 0 || (offset > 0 && from > std::numeric_limits<std::int64_t>::max() - offset) ||
        from + offset < 0)
        return -1;
    if (!s.can_seek && !HoldsInWindow(s, from + offset)) return -1;
    s.position = from + offset;
    return 0;
}

std::int32_t ToTell(std::int64_t position) {
    if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) return -1;
    return static_cast<std::int32_t>(position);
}

// The divisions are kept off the readers' and writers' calls, which never come near the limits.
bool TotalBytes(std::uint64_t size, std::uint64_t count, std::uint64_t& total) {
    if (((size | count) >> 32) != 0 && count != 0 &&
        size > std::numeric_limits<std::uint64_t>::max() / count)
        return false;
    total = size * count;
    return true;
}

// The whole items among `done` bytes of items of `size` bytes, `count` of them asked for.
std::uint64_t WholeItems(std::uint64_t done, std::uint64_t size, std::uint64_t count) {
    if (size == 0) return 0;
    return done == size * count ? count : done / size;
}

Stream* AsStream(void* handle) {
    return static_cast<Stream*>(handle);
}

FILVORA_NOINLINE std::uint64_t ReadItems(void* buffer, std::uint64_t size, std::uint64_t count,
                                         Stream* s) {
    std::uint64_t total;
    if (s == nullptr || buffer == nullptr || !TotalBytes(size, count, total)) return 0;
    std::uint64_t got;
    if (s->kind == Kind::callbacks) {
        if (s->callbacks.read == nullptr) return 0;
        got = std::min(s->callbacks.read(s->user, buffer, total), total);
    } else {
        got = FileRead(*s, static_cast<unsigned char*>(buffer), total);
    }
    return WholeItems(got, size, count);
}

FILVORA_NOINLINE std::uint64_t WriteItems(const void* data, std::uint64_t size, std::uint64_t count,
                                          Stream* s) {
    if (s == nullptr || (data == nullptr && size != 0 && count != 0)) return 0;
    std::uint64_t total;
    if (!TotalBytes(size, count, total)) return 0;
    std::uint64_t put;
    if (s->kind == Kind::callbacks) {
        if (s->callbacks.write == nullptr) return 0;
        put = std::min(s->callbacks.write(s->user, data, total), total);
        if (put < total) s->lost = true;
    } else {
        put = FileWrite(*s, static_cast<const unsigned char*>(data), total);
    }
    return WholeItems(put, size, count);
}

// memcpy, with the short copies of the writers' line pieces done inline by overlapping moves.
void CopyFew(unsigned char* to, const unsigned char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n >= 1 && n < 4) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else {
        std::memcpy(to, from, n);
    }
}

// Appends `n` bytes to those waiting in a buffered file stream's buffer when they fit: what
// FileWrite then does, without its loop.
bool JoinPending(Stream& s, const void* data, std::uint64_t n) {
    if (s.kind != Kind::file || s.dirty == 0 || s.unbuffered || n > kBufferSize - s.dirty)
        return false;
    CopyFew(s.buf + s.dirty, static_cast<const unsigned char*>(data), static_cast<std::size_t>(n));
    s.dirty += static_cast<std::size_t>(n);
    s.position = s.base + static_cast<std::int64_t>(s.dirty);
    return true;
}

// A one-byte read served from a file stream's read window, as the hot path of dyn_fread.
bool WindowByte(Stream& s, unsigned char& c) {
    std::uint64_t at = static_cast<std::uint64_t>(s.position - s.base);
    if (at >= s.fill) return false;
    c = s.buf[at];
    ++s.position;
    return true;
}

std::int32_t Tell(Stream& s) {
    if (s.kind == Kind::callbacks) {
        if (s.callbacks.seek == nullptr) return -1;
        return ToTell(s.callbacks.seek(s.user, 0, 1));
    }
    return ToTell(s.position);
}

int Seek(Stream& s, std::int32_t offset, int origin) {
    if (s.kind == Kind::callbacks) {
        if (s.callbacks.seek == nullptr) return -1;
        return s.callbacks.seek(s.user, offset, origin) >= 0 ? 0 : -1;
    }
    return FileSeek(s, offset, origin);
}

// The bytes of a read-only file stream's window from its position on, short of offset 2^31.
std::size_t WindowAvailable(const Stream& s) {
    constexpr std::int64_t kTellLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    if (s.kind != Kind::file || s.can_write || s.dirty != 0 || s.position >= kTellLimit) return 0;
    std::size_t at = WindowOffset(s);
    std::int64_t end = std::min(s.base + static_cast<std::int64_t>(s.fill), kTellLimit);
    return at == s.fill ? 0 : static_cast<std::size_t>(end - s.position);
}

} // namespace

extern "C" {

void* dyn_fopen(const char* name, const char* mode) {
    OpenMode m;
    if (name == nullptr || !ParseMode(mode, m)) return nullptr;
    int fd = OpenFile(name, m.flags);
    if (fd < 0) return nullptr;
    Stream* s = new (std::nothrow) Stream(Kind::file);
    unsigned char* buf = s ? new (std::nothrow) unsigned char[kBufferSize] : nullptr;
    // Whatever cannot seek has no size: the stream counts the bytes that pass.
    bool can_seek = CanSeek(fd);
    std::int64_t size = can_seek ? FileSize(fd) : 0;
    if (s == nullptr || buf == nullptr || size < 0) {
        delete s;
        delete[] buf;
        CloseFile(fd);
        return nullptr;
    }
    s->fd = fd;
    s->buf = buf;
    s->can_read = m.read;
    s->can_write = m.write;
    s->can_seek = can_seek;
    s->append = m.append;
    s->size = size;
    return s;
}

void* dyn_fopen_callbacks(const dyn_callbacks* callbacks, void* user) {
    if (callbacks == nullptr) return nullptr;
    Stream* s = new (std::nothrow) Stream(Kind::callbacks);
    if (s == nullptr) return nullptr;
    s->callbacks = *callbacks;
    s->user = user;
    return s;
}

int dyn_setvbuf(void* stream, char* /*buffer*/, int mode, uint64_t /*size*/) {
    Stream* s = AsStream(stream);
    if (s == nullptr) return -1;
    if (s->kind == Kind::file) {
        s->unbuffered = (mode == kUnbufferedMode);
        if (s->unbuffered && !Flush(*s)) return -1;
    }
    return 0;
}

int32_t dyn_ftell(void* stream) {
    Stream* s = AsStream(stream);
    return s != nullptr ? Tell(*s) : -1;
}

int dyn_fseek(void* stream, int32_t offset, int origin) {
    Stream* s = AsStream(stream);
    return s != nullptr ? Seek(*s, offset, origin) : -1;
}

uint64_t dyn_fread(void* buffer, uint64_t size, uint64_t count, void* stream) {
    // The hot paths of a byte-by-byte reader, one byte from the read window or one byte from a
    // read callback, stay free of the general case's register traffic.
    Stream* s = AsStream(stream);
    if (s != nullptr && buffer != nullptr && size == 1 && count == 1) {
        if (s->kind == Kind::callbacks) {
            if (s->callbacks.read != nullptr) return s->callbacks.read(s->user, buffer, 1) != 0;
        } else if (WindowByte(*s, *static_cast<unsigned char*>(buffer))) {
            return 1;
        }
    }
    return ReadItems(buffer, size, count, s);
}

uint64_t dyn_fwrite(const void* data, uint64_t size, uint64_t count, void* stream) {
    // The writers' hot path, one item that joins the bytes already waiting in the buffer, stays
    // free of the general case's register traffic.
    Stream* s = AsStream(stream);
    if (s != nullptr && data != nullptr && count == 1 && size != 0 && JoinPending(*s, data, size))
        return 1;
    return WriteItems(data, size, count, s);
}

const char* dyn_internal_read_window(void* stream, size_t* available) {
    Stream* s = AsStream(stream);
    std::size_t n = s != nullptr ? WindowAvailable(*s) : 0;
    if (available != nullptr) *available = n;
    return n > 0 ? reinterpret_cast<const char*>(s->buf + WindowOffset(*s)) : nullptr;
}

void dyn_internal_read_consume(void* stream, size_t n) {
    Stream* s = AsStream(stream);
    if (s != nullptr && n <= WindowAvailable(*s)) s->position += static_cast<std::int64_t>(n);
}

char* dyn_internal_write_space(void* stream, size_t* room) {
    Stream* s = AsStream(stream);
    if (s == nullptr || s->kind != Kind::file || !s->can_write || s->unbuffered) {
        if (room != nullptr) *room = 0;
        return nullptr;
    }
    // Bytes formed in place overwrite what a read window holds there.
    if (s->dirty == 0) s->fill = 0;
    if (room != nullptr) *room = kBufferSize - s->dirty;
    return reinterpret_cast<char*>(s->buf + s->dirty);
}

void dyn_internal_write_commit(void* stream, size_t n) {
    Stream* s = AsStream(stream);
    if (s == nullptr || s->kind != Kind::file || !s->can_write || s->unbuffered || n == 0 ||
        n > kBufferSize - s->dirty)
        return;
    if (s->dirty == 0) StartPending(*s);
    s->dirty += n;
    s->position = s->base + static_cast<std::int64_t>(s->dirty);
}

int dyn_fclose(void* stream) {
    Stream* s = AsStream(stream);
    if (s == nullptr) return -1;
    int result = 0;
    if (s->kind == Kind::callbacks) {
        if (s->callbacks.close != nullptr) result = s->callbacks.close(s->user);
    } else {
        Flush(*s);
        if (CloseFile(s->fd) != 0) result = -1;
    }
    if (s->lost || s->read_failed) result = -1;
    delete s;
    return result;
}

} // extern "C"
