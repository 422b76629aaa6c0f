// The lines of a settings or script file as the library's readers see them (read by the
// library's own line reader and split by its own splitter), with the line numbers a text
// editor shows, so the tool can point at the line a user has to change.
#ifndef TARVIX_INPUTS_TEXT_LINES_H
#define TARVIX_INPUTS_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarvix_inputs {

// No file the tool reads comes near this; a larger one is refused rather than read until the
// machine runs out of memory (the library's readers stop at the first line of 2048 bytes).
constexpr std::size_t kLargestInput = 16u * 1024 * 1024;

struct TextLine {
    std::string text;
    unsigned number;        // 1-based, as an editor counts
    std::size_t offset = 0; // of its first byte in the data
};

struct TextLines {
    std::vector<TextLine> lines; // the lines the library reads, in order
    bool cut = false;            // reading ended at an over-long line
    unsigned cut_number = 0;     // that line's number
};

TextLines SplitLines(const std::string& data);

// A line taken apart as the library takes key=value lines apart: comment cut at the first
// "//", split at the first "=", key lower-cased, both trimmed of spaces and tabs.
struct KeyValue {
    std::string key;
    std::string value;
    bool has_value = false;
};

KeyValue SplitKeyValue(const std::string& line);

// A writable, terminated copy of `text`, for the library's parsers that change a line in place.
std::vector<char> Writable(const std::string& text);

std::string TrimBlanks(const std::string& text);
std::string LowerAscii(std::string text);
bool IsBlankOrComment(const std::string& line);

} // namespace tarvix_inputs

#endif
