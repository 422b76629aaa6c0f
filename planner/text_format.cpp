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
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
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
            const bool control =
                static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
            out += control ? '?' : c;
        }
    }
    return out;
}

std::string QuotedText(const char* text) {
    return text == nullptr ? "(none)" : "\"" + Printable(text) + "\"";
}

namespace {

// printf's "%.*f" of `value`, formed without it where that is safe: the value scaled by
// 10^decimals lies well inside a long and clearly away from a half, so that the nearest whole
// number is the one printf's exact rounding gives. Empty where printf must decide. The pictures
// write hundreds of thousands of coordinates, and printf's exact arithmetic is most of their
// time.
std::string ScaledText(double value, int decimals) {
    constexpr double kScales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals < 0 || decimals > 9) return {};
    const double scaled = value * kScales[decimals];
    // Below 2^31 the scaling's rounding is under a millionth of a unit.
    if (!(std::fabs(scaled) < 2147483648.0)) return {};
    const double fraction = std::fabs(scaled - std::trunc(scaled));
    if (std::fabs(fraction - 0.5) < 1e-6) return {};
    const long long whole = std::llround(scaled);
    const unsigned long long magnitude =
        static_cast<unsigned long long>(whole < 0 ? -whole : whole);
    std::string digits = std::to_string(magnitude);
    const std::size_t places = static_cast<std::size_t>(decimals);
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    std::string text = value < 0 || (value == 0 && std::signbit(value)) ? "-" : "";
    text += digits.substr(0, digits.size() - places);
    if (places > 0) text += "." + digits.substr(digits.size() - places);
    return text;
}

} // namespace

std::string FormatNumber(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = ScaledText(value, decimals);
    if (text.empty()) text = Printf("%.*f", decimals, value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

} // namespace tarvix_planner
