// Helpers shared by the fuzz targets.
#ifndef TARVIX_FUZZ_SUPPORT_H
#define TARVIX_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_stream.h"

// A property of the library that must hold for every input; a failure aborts the run so that
// libFuzzer keeps the input.
#define TARVIX_FUZZ_CHECK(condition)                                                               \
    do {                                                                                           \
        if (!(condition)) tarvix_fuzz::Fail(#condition, __FILE__, __LINE__);                       \
    } while (false)

namespace tarvix_fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// Reports two texts that should have been equal, then fails.
inline void CheckSame(const std::string& expected, const std::string& actual, const char* what) {
    if (expected == actual) return;
    std::fprintf(stderr, "%s differ:\n--- expected\n%s\n--- actual\n%s\n", what, expected.c_str(),
                 actual.c_str());
    Fail(what, __FILE__, __LINE__);
}

inline std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// True when `text` holds "logfile" in any letter case. A configuration that names a log file
// opens it, and with a negative debug level empties it: the targets that apply configuration
// text skip such inputs, so that no run can truncate a real file.
inline bool NamesLogFile(std::string_view text) {
    static constexpr std::string_view kKey = "logfile";
    for (std::size_t at = 0; at + kKey.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < kKey.size() && (text[at + i] | 0x20) == kKey[i]) ++i;
        if (i == kKey.size()) return true;
    }
    return false;
}

// The lines of `text`, split at line feeds, each a writable zero-terminated copy (the parsers
// change their line in place). A line stops at a zero byte, as a C text does.
inline std::vector<std::vector<char>> Lines(std::string_view text) {
    std::vector<std::vector<char>> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.begin() + start, text.begin() + end);
        lines.back().push_back('\0');
        start = end + 1;
    }
    return lines;
}

// The bytes that `save` writes into a memory stream.
template <class Save> std::string Saved(Save save) {
    tarvix_test::MemoryStream out;
    save(out.handle());
    return out.data();
}

// Reads `text` with `load` twice: from a plain memory stream, and from one whose seek to the
// end always fails, which leaves the reader only the end of the data to stop at. Both readings
// must end and give the same record; `image` describes a record.
template <class Record, class Load, class Image>
void LoadBothWays(const std::string& text, Record& record, Load load, Image image) {
    tarvix_test::MemoryStream plain(text);
    TARVIX_FUZZ_CHECK(load(record, plain.handle()));
    Record blind_record;
    tarvix_test::MemoryStream blind(text);
    blind.FailAlways(tarvix_test::MemoryStream::kSeekEnd);
    TARVIX_FUZZ_CHECK(load(blind_record, blind.handle()));
    CheckSame(image(record), image(blind_record), "readings with and without the end position");
}

} // namespace tarvix_fuzz

#endif
