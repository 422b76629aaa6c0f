// Diagnostics of the tool: everything for the user goes to standard error as "tarvix: ...",
// and a command ends early by throwing ToolError with the exit status it deserves.
#ifndef TARVIX_TOOL_MESSAGES_H
#define TARVIX_TOOL_MESSAGES_H

#include <stdexcept>
#include <string>

#include "common/printf_format.h"

namespace tarvix_tool {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1; // a check found problems
constexpr int kExitUsage = 2;    // bad usage, unreadable or unwritable files

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string& message, int status = kExitUsage)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// Each prints one line; control characters in it (which file contents may carry) are shown
// escaped, as Printable does, never sent to the terminal.
void PrintError(const std::string& message);
void PrintWarning(const std::string& message);
void PrintNote(const std::string& message);

// snprintf into a std::string of the exact length.
std::string Printf(const char* format, ...) TARVIX_PRINTF_FORMAT(1, 2);

// `text` with every control character written as \xNN, so that no byte of a file can move the
// cursor or recolour a terminal: the bytes below 0x20 and 0x7F, the C1 controls U+0080 to
// U+009F (each of their two UTF-8 bytes), and every byte that is no part of well-formed UTF-8
// (which a terminal of a single-byte character set may take for a C1 control). Well-formed
// UTF-8 text is kept as it is, and so is a backslash: Printable of its own result changes
// nothing.
std::string Printable(const std::string& text);

// A library text in double quotes, shown as Printable, or "(none)" for a null one.
std::string QuotedText(const char* text);

// A number as a person writes it: up to `decimals` decimals, trailing zeros dropped.
std::string FormatNumber(double value, int decimals = 6);

} // namespace tarvix_tool

#endif
