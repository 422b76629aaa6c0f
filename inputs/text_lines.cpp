#include "inputs/text_lines.h"

#include <vector>

#include <TARVIXsettings.h>

#include "common/line_reader.h"
#include "common/text.h"
#include "inputs/memory_streams.h"

namespace tarvix_inputs {

namespace {

// Editor lines spanned by a line end of one or two characters: a CR LF pair is one break, as
// is a lone CR; two LFs (or two CRs) are two.
unsigned BreaksIn(const std::string& end) {
    if (end == "\r\n" || end == "\n\r") return 1;
    return static_cast<unsigned>(end.size());
}

} // namespace

// The library's own line reader over the data; the stream's position after each line tells
// which line end it took, and so the editor's line number of the next.
TextLines SplitLines(const std::string& data) {
    TextLines result;
    MemorySource source(data);
    tarvix::LineReader reader(source.handle());
    std::int32_t start = 0;
    unsigned number = 1;
    while (reader.Next()) {
        const std::string text(reader.line(), reader.length());
        result.lines.push_back({text, number, static_cast<std::size_t>(start)});
        const std::int32_t next = dyn_ftell(source.handle());
        const std::size_t end_at = static_cast<std::size_t>(start) + text.size();
        if (next > 0 && static_cast<std::size_t>(next) > end_at)
            number += BreaksIn(data.substr(end_at, static_cast<std::size_t>(next) - end_at));
        start = next;
    }
    if (reader.overlong()) {
        result.cut = true;
        result.cut_number = number;
    }
    return result;
}

std::vector<char> Writable(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

std::string TrimBlanks(const std::string& text) {
    std::vector<char> buffer = Writable(text);
    return tarvix::Trim(buffer.data());
}

std::string LowerAscii(std::string text) {
    std::vector<char> buffer = Writable(text);
    tarvix::LowerAscii(buffer.data());
    // A NUL inside `text` stops the library's loop; the rest stays as it is.
    for (std::size_t i = 0; i < text.size() && buffer[i] != '\0'; ++i) text[i] = buffer[i];
    return text;
}

KeyValue SplitKeyValue(const std::string& line) {
    std::vector<char> buffer = Writable(line);
    char* key = nullptr;
    char* value = nullptr;
    tarvix::SplitEntry(buffer.data(), key, value);
    tarvix::LowerAscii(key);
    KeyValue parts;
    parts.key = key;
    parts.has_value = value != nullptr;
    if (parts.has_value) parts.value = value;
    return parts;
}

bool IsBlankOrComment(const std::string& line) {
    std::vector<char> buffer = Writable(line);
    tarvix::CutComment(buffer.data());
    return *tarvix::Trim(buffer.data()) == '\0';
}

} // namespace tarvix_inputs
