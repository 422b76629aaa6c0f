#include "text_lines.h"

namespace tarvix_tool {

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Editor lines spanned by a line end of one or two characters: a CR LF pair is one break, as
// is a lone CR; two LFs (or two CRs) are two.
unsigned BreaksIn(const std::string& end) {
    if (end == "\r\n" || end == "\n\r") return 1;
    return static_cast<unsigned>(end.size());
}

} // namespace

TextLines SplitLines(const std::string& data) {
    TextLines result;
    std::size_t at = 0;
    unsigned number = 1;
    while (at < data.size()) {
        std::size_t end = at;
        while (end < data.size() && !IsLineEnd(data[end]) && end - at <= kLongestLine) ++end;
        if (end - at > kLongestLine) {
            result.cut = true;
            result.cut_number = number;
            return result;
        }
        result.lines.push_back({data.substr(at, end - at), number});
        std::string line_end;
        if (end < data.size()) {
            line_end += data[end++];
            if (end < data.size() && IsLineEnd(data[end])) line_end += data[end++];
        }
        number += BreaksIn(line_end);
        at = end;
    }
    return result;
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

KeyValue SplitKeyValue(const std::string& line) {
    std::string rest = line.substr(0, line.find("//"));
    // A NUL ends the text the library sees.
    rest = rest.substr(0, rest.find('\0'));
    KeyValue parts;
    const std::size_t equals = rest.find('=');
    parts.has_value = equals != std::string::npos;
    parts.key = TrimBlanks(LowerAscii(rest.substr(0, equals)));
    if (parts.has_value) parts.value = TrimBlanks(rest.substr(equals + 1));
    return parts;
}

bool IsBlankOrComment(const std::string& line) {
    return TrimBlanks(line.substr(0, line.find("//"))).empty();
}

} // namespace tarvix_tool
