// Library streams over memory, so that a text read once can be read by the library's own
// readers, and what its writers write can be kept and compared.
#ifndef TARVIX_INPUTS_MEMORY_STREAMS_H
#define TARVIX_INPUTS_MEMORY_STREAMS_H

#include <cstddef>
#include <functional>
#include <string>

namespace tarvix_inputs {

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

// Runs `save` with a library stream that hands what is written to `write`, piece by piece.
// Throws what `write` threw (which does not cross the library), std::bad_alloc when the stream
// could not be made or lost a piece.
void StreamSaved(const std::function<void(void*)>& save,
                 const std::function<void(const char* data, std::size_t size)>& write);

// Runs `save` with a library stream that collects what is written, and returns the bytes.
// Throws std::bad_alloc when the bytes could not all be kept.
std::string CollectSaved(const std::function<void(void*)>& save);

} // namespace tarvix_inputs

#endif
