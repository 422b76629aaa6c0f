// The log file that a configuration opens for its host and never writes into.
#ifndef TARVIX_CONFIG_LOG_FILE_H
#define TARVIX_CONFIG_LOG_FILE_H

#include "TarvixConfig.h"

namespace tarvix {

// Closes the record's log stream, if open, and leaves it without one.
void CloseLog(CTarvixConfig& c);

// Closes the log stream and opens `logfile` again by `debuglevel`: emptied for a negative
// level, appended to for a positive one, not at all for 0. An opened stream is unbuffered so
// that what the host writes reaches the file at once; a failed open leaves no stream.
void ReopenLog(CTarvixConfig& c);

} // namespace tarvix

#endif
