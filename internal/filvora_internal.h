/* Filvora entries that only the settings library calls, and only where it finds them at run
 * time: another build of the stream library need not have them, and the settings library then
 * makes the seven documented calls alone. Not part of the public header and never installed:
 * hosts see only Filvora.h. Both sides include it from internal/, the folder of the contracts
 * between two layers, so that neither includes from the other's folder. */
#ifndef FILVORA_INTERNAL_H
#define FILVORA_INTERNAL_H

#include <stddef.h>

#include "Filvora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes that a read-only file stream's read window holds from its position on, where a
 * reader may take them in place instead of with one dyn_fread call a byte. Stores their count in
 * `available` and returns them; null, storing 0, for a null stream, a callback stream (whose
 * reads are its callback's calls), a stream that may write, and where the window holds nothing
 * at the position. The bytes offered end before offset 2^31, so that every position among them
 * is one that dyn_ftell can tell; and since a file stream's window never holds bytes past the
 * end of the file as last seen, a reader that is offered any knows the data has not ended
 * there. They stay valid until the next call on the stream other than
 * dyn_internal_read_consume. */
FILVORA_API const char* dyn_internal_read_window(void* stream, size_t* available);

/* Moves the position past the first `n` of the bytes that dyn_internal_read_window offered,
 * exactly as `n` one-byte dyn_fread calls would. More than it offered is ignored. */
FILVORA_API void dyn_internal_read_consume(void* stream, size_t n);

/* The free part of a buffered file stream's write buffer, where a writer may form bytes in place
 * and then hand them over with dyn_internal_write_commit, instead of forming them elsewhere and
 * copying them in with dyn_fwrite. Stores the free bytes in `room` (0 when the buffer is full:
 * a write with dyn_fwrite then makes room). Returns null, storing 0, for a null stream, a
 * callback stream (whose writes are its callback's calls), an unbuffered or read-only stream;
 * those never offer space. The bytes past the pending ones are scratch until committed. */
FILVORA_API char* dyn_internal_write_space(void* stream, size_t* room);

/* Makes the first `n` bytes of the space that dyn_internal_write_space gave pending, exactly as
 * dyn_fwrite of those bytes would: the stream, its position and the file end up the same. `n`
 * must not exceed the room given, and no other call on the stream may come in between. */
FILVORA_API void dyn_internal_write_commit(void* stream, size_t n);

#ifdef __cplusplus
}
#endif

#endif
