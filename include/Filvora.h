/* Filvora: the stream library behind every file the settings library reads or writes.
 *
 * Streams are opaque handles. File streams keep their own buffer so that the byte-at-a-time
 * reading pattern of the readers costs no system call in the common case; callback streams put
 * any source or sink behind a handle and make exactly one callback call per stream call.
 * Every call given a null stream fails (null, 0 or -1 as its kind) and does nothing else. */
#ifndef FILVORA_H
#define FILVORA_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(FILVORA_BUILDING)
#define FILVORA_API __declspec(dllexport)
#else
#define FILVORA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define FILVORA_API __attribute__((visibility("default")))
#else
#define FILVORA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the file `name` with a mode of the standard fopen ("r", "w", "a", "r+", "w+", "a+",
 * each also with "b"). Returns a handle, or null when the file cannot be opened or the mode is
 * not one of these. What cannot seek (a pipe, a FIFO, a terminal, a character device that
 * refuses seeks) is read and written in order: its position is the count of bytes read and
 * written so far, and dyn_fseek moves only within the bytes the read buffer still holds. */
FILVORA_API void* dyn_fopen(const char* name, const char* mode);

/* Mode 4 makes every later write reach the file at once; any other mode buffers. `buffer` and
 * `size` are ignored (the stream keeps its own buffer). Returns 0, or non-zero for a null
 * stream and when the bytes waiting in the buffer cannot be written (they are then lost, as in
 * dyn_fwrite). */
FILVORA_API int dyn_setvbuf(void* stream, char* buffer, int mode, uint64_t size);

/* Returns the current position in bytes, or -1 on failure and beyond the signed 32-bit range. */
FILVORA_API int32_t dyn_ftell(void* stream);

/* Moves the position: origin 0 from the start, 1 from the current position, 2 from the end.
 * Returns 0 on success, non-zero on failure (the position is then unchanged, unless the bytes
 * waiting in the buffer could not be written: the position then stands where the written bytes
 * end). On a stream that cannot seek, a seek succeeds only to the position itself or to a byte
 * that the read buffer still holds (so a step back over the byte just read works); a seek from
 * the end always fails there. */
FILVORA_API int dyn_fseek(void* stream, int32_t offset, int origin);

/* Reads up to `count` items of `size` bytes. Returns the number of whole items read; 0 at the
 * end of the data, on failure (also when the bytes waiting in the buffer cannot be written
 * first, as for dyn_fseek), and when `size` or `count` is 0. A file stream's read that the
 * system fails (an I/O error, not the end of the data) is remembered: dyn_fclose reports it. */
FILVORA_API uint64_t dyn_fread(void* buffer, uint64_t size, uint64_t count, void* stream);

/* Writes `count` items of `size` bytes (append streams always at the end). Returns the number
 * of whole items written; a buffered file stream counts the bytes it keeps for a later write.
 * Bytes that cannot reach the file (a full disk, an I/O error, a short write) are lost, not kept
 * for another try: the position stays where the written bytes end, so later writes continue
 * there and leave no gap, and dyn_fclose reports the loss. A callback stream's write that falls
 * short of `size` * `count` bytes counts as such a loss. A stream that cannot write at all (read
 * only, or without a write callback) takes nothing and loses nothing. */
FILVORA_API uint64_t dyn_fwrite(const void* data, uint64_t size, uint64_t count, void* stream);

/* Flushes, closes and releases the stream. Returns 0 only when every byte handed to the stream
 * reached its file or sink and, for a file stream, no read failed: -1 when any write of the
 * stream's life fell short, even if later ones succeeded, or any read of a file stream failed
 * (so that a host can tell data cut short by an error from data that ended); else, for a
 * callback stream, the close callback's answer (0 without one), and for a file stream -1 when
 * the system's close fails. The handle is released in every case but a null one. */
FILVORA_API int dyn_fclose(void* stream);

/* The operations of a callback stream. Each stream call makes exactly one callback call; a
 * null callback makes its operation fail (0 bytes, or -1). */
struct dyn_callbacks {
    uint64_t (*read)(void* user, void* buffer, uint64_t size);      /* bytes read; 0 at the end */
    uint64_t (*write)(void* user, const void* data, uint64_t size); /* bytes written */
    int64_t (*seek)(void* user, int64_t offset, int origin); /* new position from start, or -1 */
    int (*close)(void* user);                                /* 0 on success */
};

/* Opens a stream over `callbacks` (copied) and `user`. Returns null only when `callbacks` is
 * null or memory runs out. */
FILVORA_API void* dyn_fopen_callbacks(const struct dyn_callbacks* callbacks, void* user);

#ifdef __cplusplus
}
#endif

#endif
