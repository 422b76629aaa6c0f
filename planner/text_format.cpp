#include "planner/text_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace tarvix_planner {

namespace {

bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence that starts at `at` (shortest form, no
// surrogates, nothing beyond U+10FFFF), or 0 when the byte there starts none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    unsigned char low = 0x80, high = 0xBF; // of the second byte
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!IsContinuation(byte(1), low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(byte(i))) return 0;
    return length;
}

// U+0080 to U+009F, which terminals take for controls as they take the bytes below 0x20.
bool IsC1Control(const std::string& text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           IsContinuation(static_cast<unsigned char>(text[at + 1]), 0x80, 0x9F);
}

} // namespace

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string ControlCharacterIn(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return text.substr(at, 1);
        if (IsC1Control(text, at)) return text.substr(at, 2);
    }
    return {};
}

std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool control = byte < 0x20 || byte == 0x7F || length == 0 || IsC1Control(text, at);
        const std::size_t taken = length == 0 ? 1 : length;
        if (control)
            for (std::size_t i = at; i < at + taken; ++i)
                shown += Printf("\\x%02x", static_cast<unsigned char>(text[i]));
        else
            shown.append(text, at, taken);
        at += taken;
    }
    return shown;
}

std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Most texts are a line: formed once on the stack, and a second time only when longer.
    char line[256];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        text.assign(line, static_cast<std::size_t>(length));
    } else if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

namespace {

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t CodePointAt(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 1) return byte(0);
    static const unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t code = byte(0) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
    return code;
}

// Whether a character belongs in XML 1.0 text: in its Char production (a well-formed sequence
// has no surrogate) and none of the characters it discourages, the controls U+007F to U+009F
// and the noncharacters U+FDD0 to U+FDEF and U+xxFFFE, U+xxFFFF of every plane.
bool BelongsInXml(char32_t code) {
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    if (code >= 0x7F && code <= 0x9F) return false;
    if (code >= 0xFDD0 && code <= 0xFDEF) return false;
    return (code & 0xFFFE) != 0xFFFE;
}

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0 || !BelongsInXml(CodePointAt(text, at, length))) {
            out += kReplacementCharacter;
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (text[at]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string QuotedText(const char* text) {
    return text == nullptr ? "(none)" : "\"" + Printable(text) + "\"";
}

namespace {

// printf's "%.*f" of `value`, formed without it where that is safe: the value scaled by
// 10^decimals lies well inside a long and clearly away from a half, so that the nearest whole
// number is the one printf's exact rounding gives. Written into `text` (room for kScaledRoom
// bytes) with its trailing zeros left out; gives its length, 0 where printf must decide. The
// pictures write hundreds of thousands of coordinates, and printf's exact arithmetic and the
// strings around it were most of their time.
constexpr std::size_t kScaledRoom = 24;

// The two digits of each number below 100.
struct DigitPairs {
    char digits[200] = {};
    constexpr DigitPairs() {
        for (int n = 0; n < 100; ++n) {
            digits[2 * n] = static_cast<char>('0' + n / 10);
            digits[2 * n + 1] = static_cast<char>('0' + n % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

std::size_t ScaledText(double value, int decimals, char* text) {
    static constexpr double kScales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals < 0 || decimals > 9) return 0;
    const double scaled = std::fabs(value * kScales[decimals]);
    // Below 2^31 the scaling's rounding is under a millionth of a unit.
    if (!(scaled < 2147483648.0)) return 0;
    const double fraction = scaled - std::trunc(scaled);
    if (std::fabs(fraction - 0.5) < 1e-6) return 0;
    // Clearly away from a half, adding one rounds as llround does; below 2^31 + 1, the digits
    // are a 32-bit number's.
    auto magnitude = static_cast<std::uint32_t>(scaled + 0.5);
    // At most ten digits, the places' zeros at most ten with the one before them.
    char digits[12]; // least significant first
    std::size_t count = 0;
    for (; magnitude >= 10; magnitude /= 100) {
        const std::uint32_t pair = magnitude % 100U;
        digits[count++] = kDigitPairs.digits[2 * pair + 1];
        if (magnitude >= 100 || pair >= 10) digits[count++] = kDigitPairs.digits[2 * pair];
    }
    if (magnitude > 0 || count == 0) digits[count++] = static_cast<char>('0' + magnitude);
    const auto places = static_cast<std::size_t>(decimals);
    while (count <= places) digits[count++] = '0';
    std::size_t length = 0;
    if (std::signbit(value)) text[length++] = '-';
    for (std::size_t i = count; i-- > places;) text[length++] = digits[i];
    std::size_t first_kept = 0; // of the places, the zeros below it dropped
    while (first_kept < places && digits[first_kept] == '0') ++first_kept;
    if (first_kept < places) {
        text[length++] = '.';
        for (std::size_t i = places; i-- > first_kept;) text[length++] = digits[i];
    }
    return length;
}

} // namespace

void AppendNumber(std::string& out, double value, int decimals) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char scaled[kScaledRoom];
    const std::size_t length = ScaledText(value, decimals, scaled);
    if (length == 2 && scaled[0] == '-' && scaled[1] == '0') {
        out += '0';
        return;
    }
    if (length > 0) {
        out.append(scaled, length);
        return;
    }
    std::string text = Printf("%.*f", decimals, value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    out += text == "-0" ? "0" : text;
}

std::string FormatNumber(double value, int decimals) {
    std::string text;
    AppendNumber(text, value, decimals);
    return text;
}

} // namespace tarvix_planner
