// The line reader that all four file readers (script, configuration, assembly, lens) share.
#ifndef TARVIX_COMMON_LINE_READER_H
#define TARVIX_COMMON_LINE_READER_H

#include "stream_accelerator.h"

#include <cstddef>

namespace tarvix {

// Reads a stream of the stream library line by line: before every line it finds the end of
// the data (position, seek to the end, position there, seek back) and stops when the position
// has reached it; it reads one byte per dyn_fread; any pair of CR and LF (in either order, or
// two of the same) ends one line; a line of kLineBufferSize or more characters ends the
// reading. A stream that cannot tell its position reads nothing; one that cannot seek to its
// end stops where no further byte can be read.
//
// Where the stream library offers its read window, the bytes it holds are taken in place: the
// stream ends up exactly where those calls would have left it, and a callback stream, which
// never offers one, sees every one of the calls.
class LineReader {
  public:
    static constexpr std::size_t kLineBufferSize = 2048;

    explicit LineReader(void* stream) : LineReader(stream, FindStreamAccelerator()) {}
    // With the stream library's entries given, or none: the seven documented calls alone.
    LineReader(void* stream, const StreamAccelerator& entries);

    // Reads the next line, without its line end, into line() and terminates it. Returns false
    // once the reading is over; every later call returns false too.
    bool Next();

    char* line() { return buffer_; }
    std::size_t length() const { return length_; }
    // True when the reading ended at a line too long for the buffer.
    bool overlong() const { return overlong_; }

  private:
    enum class Got { none, line, too_long };

    Got ReadLine(std::size_t longest, std::size_t& length);
    Got ReadBytesToLineEnd(std::size_t longest, std::size_t& length);
    void EndLine();
    bool AtEnd();
    int ReadByte();
    void StepBack();
    std::size_t CopyRun(std::size_t room, char* out) const;
    void Consume(std::size_t n);
    void LookAtWindow();

    void* stream_;
    StreamAccelerator entries_;
    // What the stream's read window holds from the position on; nothing without the entries.
    const char* window_ = nullptr;
    std::size_t available_ = 0;
    char buffer_[kLineBufferSize];
    std::size_t length_ = 0;
    bool over_ = false;
    bool overlong_ = false;
};

} // namespace tarvix

#endif
