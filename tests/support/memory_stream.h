// Streams over memory for tests: a callback stream that reads from and writes into a string,
// counts its calls and can be told to fail a given call.
#ifndef TARVIX_TESTS_MEMORY_STREAM_H
#define TARVIX_TESTS_MEMORY_STREAM_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Filvora.h"

namespace tarvix_test {

class MemoryStream {
  public:
    enum Call { kRead, kWrite, kTell, kSeekStart, kSeekCurrent, kSeekEnd, kCallKinds };

    explicit MemoryStream(std::string data = {}) : data_(std::move(data)) {
        dyn_callbacks cb{&Read, &Write, &Seek, &Close};
        handle_ = dyn_fopen_callbacks(&cb, this);
    }
    ~MemoryStream() {
        if (handle_ != nullptr) dyn_fclose(handle_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    void* handle() const { return handle_; }
    const std::string& data() const { return data_; }
    std::int64_t position() const { return position_; }
    void Rewind() { position_ = 0; }

    // Makes every call of `kind` fail, or only the n-th one (counted from 1) when n > 0.
    void FailAlways(Call kind) { fail_always_[kind] = true; }
    void FailNth(std::uint64_t n) { fail_nth_ = n; }
    // The number of calls of each kind, and of all kinds, made so far.
    std::uint64_t calls(Call kind) const { return calls_[kind]; }
    std::uint64_t total_calls() const { return total_; }

  private:
    bool ShouldFail(Call kind) {
        ++calls_[kind];
        ++total_;
        return fail_always_[kind] || total_ == fail_nth_;
    }

    static std::uint64_t Read(void* user, void* buffer, std::uint64_t size) {
        auto* s = static_cast<MemoryStream*>(user);
        if (s->ShouldFail(kRead)) return 0;
        if (s->position_ >= static_cast<std::int64_t>(s->data_.size())) return 0;
        std::uint64_t n = std::min<std::uint64_t>(size, s->data_.size() - s->position_);
        std::memcpy(buffer, s->data_.data() + s->position_, n);
        s->position_ += static_cast<std::int64_t>(n);
        return n;
    }
    static std::uint64_t Write(void* user, const void* data, std::uint64_t size) {
        auto* s = static_cast<MemoryStream*>(user);
        if (s->ShouldFail(kWrite)) return 0;
        std::size_t at = static_cast<std::size_t>(s->position_);
        if (s->data_.size() < at + size) s->data_.resize(at + size);
        if (size > 0) std::memcpy(&s->data_[at], data, size);
        s->position_ += static_cast<std::int64_t>(size);
        return size;
    }
    static std::int64_t Seek(void* user, std::int64_t offset, int origin) {
        auto* s = static_cast<MemoryStream*>(user);
        Call kind = origin == 0   ? kSeekStart
                    : origin == 2 ? kSeekEnd
                                  : (offset == 0 ? kTell : kSeekCurrent);
        if (s->ShouldFail(kind)) return -1;
        std::int64_t from = origin == 0   ? 0
                            : origin == 1 ? s->position_
                                          : static_cast<std::int64_t>(s->data_.size());
        if (origin < 0 || origin > 2 || from + offset < 0) return -1;
        s->position_ = from + offset;
        return s->position_;
    }
    static int Close(void* user) {
        static_cast<MemoryStream*>(user)->handle_ = nullptr;
        return 0;
    }

    std::string data_;
    std::int64_t position_ = 0;
    void* handle_ = nullptr;
    bool fail_always_[kCallKinds] = {};
    std::uint64_t calls_[kCallKinds] = {};
    std::uint64_t total_ = 0;
    std::uint64_t fail_nth_ = 0;
};

} // namespace tarvix_test

#endif
