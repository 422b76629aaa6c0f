#include "line_reader.h"

#include <cstdint>

#include "Filvora.h"

namespace tarvix {

namespace {
bool IsLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}
} // namespace

bool LineReader::AtEnd() {
    std::int32_t position = dyn_ftell(stream_);
    std::int32_t end = -1;
    if (position != -1 && dyn_fseek(stream_, 0, 2) == 0) {
        end = dyn_ftell(stream_);
        dyn_fseek(stream_, position, 0);
    }
    return dyn_ftell(stream_) == end;
}

bool LineReader::Next() {
    if (over_ || AtEnd()) {
        over_ = true;
        return false;
    }
    // Locals, so the per-byte loop keeps them in registers.
    void* const stream = stream_;
    std::size_t length = 0;
    bool got_any = false;
    unsigned char c;
    while (dyn_fread(&c, 1, 1, stream) == 1) {
        got_any = true;
        if (IsLineEnd(c)) {
            unsigned char after;
            if (dyn_fread(&after, 1, 1, stream) == 1 && !IsLineEnd(after)) dyn_fseek(stream, -1, 1);
            break;
        }
        if (length == kLineBufferSize - 1) { // this byte would be the 2048th of the line
            over_ = overlong_ = true;
            length_ = 0;
            buffer_[0] = '\0';
            return false;
        }
        buffer_[length++] = static_cast<char>(c);
    }
    length_ = length;
    buffer_[length] = '\0';
    // No byte at all: the data has ended although the end check did not see it (a stream
    // whose seek to the end fails, or whose data is shorter than it claims).
    if (!got_any) {
        over_ = true;
        return false;
    }
    return true;
}

} // namespace tarvix
