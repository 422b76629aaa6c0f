// Library streams over memory: how the tool hands a text it holds to the library's readers
// and takes what its writers write.
#include "inputs/memory_streams.h"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include <TARVIXsettings.h>

namespace tarvix_inputs {

struct MemorySourceCallbacks {
    static std::uint64_t Read(void* user, void* buffer, std::uint64_t size) {
        auto* source = static_cast<MemorySource*>(user);
        const auto length = static_cast<long long>(source->data_.size());
        if (source->position_ >= length) return 0;
        const auto left = static_cast<std::uint64_t>(length - source->position_);
        const std::uint64_t count = size < left ? size : left;
        std::memcpy(buffer, source->data_.data() + source->position_, count);
        source->position_ += static_cast<long long>(count);
        return count;
    }
    static std::int64_t Seek(void* user, std::int64_t offset, int origin) {
        auto* source = static_cast<MemorySource*>(user);
        const long long base = origin == 0   ? 0
                               : origin == 1 ? source->position_
                                             : static_cast<long long>(source->data_.size());
        if ((offset < 0 && base < -offset)) return -1;
        source->position_ = base + offset;
        return source->position_;
    }
};

MemorySource::MemorySource(const std::string& data) : data_(data) {
    const dyn_callbacks callbacks{&MemorySourceCallbacks::Read, nullptr,
                                  &MemorySourceCallbacks::Seek, nullptr};
    handle_ = dyn_fopen_callbacks(&callbacks, this);
    if (handle_ == nullptr) throw std::bad_alloc();
}

MemorySource::~MemorySource() {
    dyn_fclose(handle_);
}

namespace {

struct Handed {
    const std::function<void(const char*, std::size_t)>& write;
    std::exception_ptr failure;
};

// No exception crosses the stream library: a failed piece is a short write, which the stream
// remembers, and the failure is thrown again once the stream is closed.
std::uint64_t HandOn(void* user, const void* data, std::uint64_t size) {
    auto* handed = static_cast<Handed*>(user);
    if (handed->failure) return 0;
    try {
        handed->write(static_cast<const char*>(data), static_cast<std::size_t>(size));
    } catch (...) {
        handed->failure = std::current_exception();
        return 0;
    }
    return size;
}

} // namespace

void StreamSaved(const std::function<void(void*)>& save,
                 const std::function<void(const char* data, std::size_t size)>& write) {
    Handed handed{write, nullptr};
    const dyn_callbacks callbacks{nullptr, &HandOn, nullptr, nullptr};
    void* sink = dyn_fopen_callbacks(&callbacks, &handed);
    if (sink == nullptr) throw std::bad_alloc();
    try {
        save(sink);
    } catch (...) {
        dyn_fclose(sink);
        throw;
    }
    const bool closed = dyn_fclose(sink) == 0;
    if (handed.failure) std::rethrow_exception(handed.failure);
    if (!closed) throw std::bad_alloc();
}

std::string CollectSaved(const std::function<void(void*)>& save) {
    std::string bytes;
    StreamSaved(save, [&bytes](const char* data, std::size_t size) {
        try {
            bytes.append(data, size);
        } catch (const std::exception&) {
            throw std::bad_alloc(); // a text too long for a string, too
        }
    });
    return bytes;
}

} // namespace tarvix_inputs
