// Text for people: numbers as a person writes them, formatted lines, and file contents made
// safe to show on a terminal.
#ifndef TARVIX_PLANNER_TEXT_FORMAT_H
#define TARVIX_PLANNER_TEXT_FORMAT_H

#include <cstdint>
#include <string>

#include "common/printf_format.h"

namespace tarvix_planner {

// snprintf into a std::string of the exact length.
std::string Printf(const char* format, ...) TARVIX_PRINTF_FORMAT(1, 2);

// `text` with every control character written as \xNN, so that no byte of a file can move the
// cursor or recolour a terminal: the bytes below 0x20 and 0x7F, the C1 controls U+0080 to
// U+009F (each of their two UTF-8 bytes), and every byte that is no part of well-formed UTF-8
// (which a terminal of a single-byte character set may take for a C1 control). Well-formed
// UTF-8 text is kept as it is, and so is a backslash: Printable of its own result changes
// nothing.
std::string Printable(const std::string& text);

// Appends the UTF-8 bytes of the code point `code` (below 0x110000; a lone surrogate is encoded
// as its three bytes, for a caller that keeps one).
void AppendUtf8(std::string& out, std::uint32_t code);

// `text` as XML character data or an attribute's value: the markup characters as entities, and
// every character that XML 1.0 forbids or discourages as U+FFFD, the replacement character: the
// controls other than tab, line feed and carriage return (U+007F to U+009F too), the
// noncharacters (U+FDD0 to U+FDEF, U+FFFE, U+FFFF and their kin in every plane), and each byte
// that is no part of well-formed UTF-8 (which includes an encoded surrogate).
std::string XmlEscaped(const std::string& text);

// The first control character of `text` other than a tab, as its bytes: below 0x20, 0x7F, or a
// C1 control U+0080 to U+009F (two bytes); "" when there is none.
std::string ControlCharacterIn(const std::string& text);

// A library text in double quotes, shown as Printable, or "(none)" for a null one.
std::string QuotedText(const char* text);

// A number as a person writes it: up to `decimals` decimals, trailing zeros dropped.
std::string FormatNumber(double value, int decimals = 6);
// FormatNumber's text added to `out`, for the many numbers of a picture's paths.
void AppendNumber(std::string& out, double value, int decimals);

} // namespace tarvix_planner

#endif
