#include "log_file.h"

#include "Filvora.h"

namespace tarvix {

namespace {
constexpr int kUnbuffered = 4; // the stream library's value for the no-buffering mode
} // namespace

void CloseLog(CTarvixConfig& c) {
    if (c.logstream != nullptr) dyn_fclose(c.logstream);
    c.logstream = nullptr;
}

void ReopenLog(CTarvixConfig& c) {
    CloseLog(c);
    if (c.logfile == nullptr || c.debuglevel == 0) return;
    c.logstream = dyn_fopen(c.logfile, c.debuglevel < 0 ? "w+" : "a+");
    if (c.logstream != nullptr) dyn_setvbuf(c.logstream, nullptr, kUnbuffered, 0);
}

} // namespace tarvix
