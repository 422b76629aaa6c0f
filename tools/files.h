// Files as the tool handles them: read whole with a clear reason when they cannot be, handed to
// the library through callback streams over memory, and written back only when complete.
#ifndef TARVIX_TOOL_FILES_H
#define TARVIX_TOOL_FILES_H

#include <functional>
#include <string>

namespace tarvix_tool {

// The whole content of `path`; throws ToolError "cannot read <what> 'path': reason".
std::string ReadFile(const std::string& path, const std::string& what);

// Writes `data` to `path` ("-" is standard output). A file is written beside its final name and
// renamed over it, so a failed write never leaves half a file. Throws ToolError on failure.
void WriteOutput(const std::string& path, const std::string& data, const std::string& what);

// A library stream over `data` for a Load call, closed when the reader goes.
class MemorySource {
  public:
    explicit MemorySource(const std::string& data);
    ~MemorySource();
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;
    void* handle() const { return handle_; }

  private:
    const std::string& data_;
    long long position_ = 0;
    void* handle_;
    friend struct MemorySourceCallbacks;
};

// Runs `save` with a library stream that collects what is written, and returns the bytes.
std::string CollectSaved(const std::function<void(void*)>& save);

// `name` as seen from the folder of `base_file`, unless it is absolute.
std::string BesideFile(const std::string& base_file, const std::string& name);

} // namespace tarvix_tool

#endif
