/* Filvora entries that only the settings library calls. Not part of the public header and never
 * installed: hosts see only Filvora.h. */
#ifndef FILVORA_INTERNAL_H
#define FILVORA_INTERNAL_H

#include <stddef.h>

#include "Filvora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What dyn_internal_read_line found. */
enum dyn_line_result {
    dyn_line_none = 0,     /* no line: the data has ended, or no byte could be read */
    dyn_line_read = 1,     /* a line, without its line end */
    dyn_line_too_long = 2, /* a line longer than `longest`: the reading of the stream is over */
};

/* Reads the next line of `stream` into `line` (at most `longest` bytes, not terminated) and
 * stores its length. The line rules are the settings library's readers': before every line an
 * end check (the position, a seek to the end, the position there, a seek back, and the position
 * compared with the end); one byte at a time up to a CR or LF, which with one more CR or LF right
 * after it ends the line (otherwise that byte is stepped back over with a seek of -1 from the
 * current position); the byte after `longest` of them that is not a line end makes the line too
 * long. A file stream does all this on its buffer and is left with the position, the buffered
 * data and the known size exactly as those calls would leave them; a callback stream sees each
 * of those calls as one callback call. A null stream reads nothing. */
FILVORA_API int dyn_internal_read_line(void* stream, char* line, size_t longest, size_t* length);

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
