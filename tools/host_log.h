// The run's log file as a host of the library writes it: the library opens the file its
// logfile names (emptied first for a negative debuglevel, else appended to) and closes it; the
// tool writes the entries through the library's stream calls.
#ifndef TARVIX_TOOL_HOST_LOG_H
#define TARVIX_TOOL_HOST_LOG_H

#include <string>

#include <TARVIXsettings.h>

namespace tarvix_tool {

class HostLog {
  public:
    enum Opening {
        kAsConfigured, // emptied first for a negative debuglevel, as the library does
        kAppend,       // appended to whatever the debuglevel, for a file the user did not name
    };
    // Opens `path` through `config`, at its debuglevel (1 when it has none; its magnitude for
    // kAppend). Throws Refusal "cannot open log file ..." when the library opens nothing.
    HostLog(CTarvixConfig& config, const std::string& path, Opening opening = kAsConfigured);
    // Closes the stream if Close() did not; a loss then goes unreported.
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    // Throws Refusal "cannot write log file ..." when the stream does not take every byte.
    void Write(const std::string& entry);
    // Throws as Write does when the stream reports a loss on closing.
    void Close();

  private:
    [[noreturn]] void Failed(int error) const;

    CTarvixConfig& config_;
    std::string path_;
};

} // namespace tarvix_tool

#endif
