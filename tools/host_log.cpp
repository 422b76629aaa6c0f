#include "tools/host_log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/messages.h"

namespace tarvix_tool {

HostLog::HostLog(CTarvixConfig& config, const std::string& path, Opening opening)
    : config_(config), path_(path) {
    config.SetString("logfile", path.c_str());
    std::int32_t wanted = config.debuglevel == 0 ? 1 : config.debuglevel;
    // The magnitude without negating: the lowest level has none.
    if (opening == kAppend && wanted < 0) wanted = wanted == INT32_MIN ? INT32_MAX : -wanted;
    std::string level = Printf("debuglevel=%d", static_cast<int>(wanted));
    errno = 0;
    config.SetParameter(&level[0]); // a line with "=" opens the named log file
    if (config.logstream == nullptr)
        throw Refusal("cannot open log file '" + path + "' (as the library opens it)" +
                      (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

HostLog::~HostLog() {
    if (config_.logstream != nullptr) (void)dyn_fclose(config_.logstream);
    config_.logstream = nullptr;
}

void HostLog::Failed(int error) const {
    throw Refusal("cannot write log file '" + path_ +
                  "': " + (error != 0 ? std::strerror(error) : "not every byte reached it"));
}

// The stream library leaves the system's reason in errno; a write that the system took in
// part, or a loss that an earlier write of the stream's life made, leaves none.
void HostLog::Write(const std::string& entry) {
    if (config_.logstream == nullptr || entry.empty()) return;
    errno = 0;
    if (dyn_fwrite(entry.data(), entry.size(), 1, config_.logstream) != 1) Failed(errno);
}

void HostLog::Close() {
    if (config_.logstream == nullptr) return;
    errno = 0;
    const bool closed = dyn_fclose(config_.logstream) == 0;
    config_.logstream = nullptr;
    if (!closed) Failed(errno);
}

} // namespace tarvix_tool
