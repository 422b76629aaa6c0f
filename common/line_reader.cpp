#include "line_reader.h"

#include "words.h"

#include <Filvora.h>

#include <algorithm>
#include <cstdint>

namespace tarvix {

namespace {

bool IsLineEnd(unsigned char c) {
    return c == '\r' || c == '\n';
}

} // namespace

LineReader::LineReader(void* stream, const StreamAccelerator& entries)
    : stream_(stream), entries_(entries) {
    LookAtWindow();
}

bool LineReader::Next() {
    if (over_) return false;
    std::size_t length = 0;
    Got got = stream_ != nullptr ? ReadLine(kLineBufferSize - 1, length) : Got::none;
    if (got == Got::too_long) {
        overlong_ = true;
        length = 0;
    }
    length_ = length;
    buffer_[length] = '\0';
    if (got != Got::line) {
        over_ = true;
        return false;
    }
    return true;
}

// The byte way, with the window's runs let through whole: every byte that needs more than the
// window (a line end at its edge, a refill, the end of the data, the byte past the longest line)
// goes through dyn_fread.
LineReader::Got LineReader::ReadLine(std::size_t longest, std::size_t& length) {
    // Bytes offered at the position are bytes the data holds: the end check would find the end
    // further on and leave everything as it was.
    if (available_ == 0 && AtEnd()) return Got::none;
    bool got_any = false;
    for (;;) {
        if (available_ > 0) {
            std::size_t run = CopyRun(longest - length, buffer_ + length);
            length += run;
            got_any = got_any || run > 0;
            // A line end with the byte after it in the window: the two reads and, after a lone
            // line end, the step back over the second, done on the window.
            if (run + 1 < available_ && IsLineEnd(static_cast<unsigned char>(window_[run]))) {
                bool pair = IsLineEnd(static_cast<unsigned char>(window_[run + 1]));
                Consume(run + (pair ? 2 : 1));
                return Got::line;
            }
            Consume(run);
        }
        int c = ReadByte();
        if (c < 0) break;
        got_any = true;
        if (IsLineEnd(static_cast<unsigned char>(c))) {
            EndLine();
            break;
        }
        if (length == longest) return Got::too_long;
        buffer_[length++] = static_cast<char>(c);
        LookAtWindow();
        if (available_ == 0) return ReadBytesToLineEnd(longest, length);
    }
    // No byte at all: the data has ended although the end check did not see it (a stream whose
    // seek to the end fails, or whose data is shorter than it claims).
    return got_any ? Got::line : Got::none;
}

// The rest of a line from a stream that offered no window after a byte read through it: a
// callback stream, which never offers one, or a file stream whose read brought that byte
// alone. Asking again after every byte would cost a call a byte and find nothing nearly every
// time; the next line asks again.
LineReader::Got LineReader::ReadBytesToLineEnd(std::size_t longest, std::size_t& length) {
    std::size_t n = length; // in a register, not stored back after every byte
    Got got = Got::line;
    for (;;) {
        int c = ReadByte();
        if (c < 0) break;
        if (IsLineEnd(static_cast<unsigned char>(c))) {
            EndLine();
            break;
        }
        if (n == longest) {
            got = Got::too_long;
            break;
        }
        buffer_[n++] = static_cast<char>(c);
    }
    length = n;
    return got;
}

// After a line end read through the calls: the byte after it is read too, and stepped back
// over unless it makes a pair with the first.
void LineReader::EndLine() {
    int after = ReadByte();
    if (after >= 0 && !IsLineEnd(static_cast<unsigned char>(after))) StepBack();
    LookAtWindow();
}

// The position, a seek to the end, the position there, a seek back; a failed query or seek to
// the end makes the end -1, which a position that cannot be told then equals.
bool LineReader::AtEnd() {
    std::int32_t position = dyn_ftell(stream_);
    std::int32_t end = -1;
    if (position != -1 && dyn_fseek(stream_, 0, 2) == 0) {
        end = dyn_ftell(stream_);
        dyn_fseek(stream_, position, 0);
    }
    return dyn_ftell(stream_) == end;
}

int LineReader::ReadByte() {
    unsigned char c;
    return dyn_fread(&c, 1, 1, stream_) == 1 ? c : -1;
}

void LineReader::StepBack() {
    dyn_fseek(stream_, -1, 1);
}

// Copies the window's bytes up to the first line end, at most `room`, into `out`, and counts
// them. Eight at a time, all copied (the line buffer has room for them) up to the first line
// end; in each word the lowest flag marks the first CR or LF exactly.
std::size_t LineReader::CopyRun(std::size_t room, char* out) const {
    using namespace tarvix_words;
    const char* from = window_;
    std::size_t n = std::min(available_, room);
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t word = LoadWord(from + i);
        StoreWord(out + i, word);
        std::uint64_t flags = BytesEqual(word, '\r') | BytesEqual(word, '\n');
        if (flags == 0) {
            i += 8;
            continue;
        }
        if (kLittleEndian) return i + FirstFlaggedByte(flags);
        break;
    }
    for (; i < n && !IsLineEnd(static_cast<unsigned char>(from[i])); ++i) out[i] = from[i];
    return i;
}

void LineReader::Consume(std::size_t n) {
    if (n == 0) return;
    entries_.read_consume(stream_, n);
    window_ += n;
    available_ -= n;
}

void LineReader::LookAtWindow() {
    window_ = nullptr;
    available_ = 0;
    if (entries_.reads() && stream_ != nullptr)
        window_ = entries_.read_window(stream_, &available_);
    if (window_ == nullptr) available_ = 0;
}

} // namespace tarvix
