// Diagnostics of the tool: everything for the user goes to standard error as "tarvix: ...",
// and a command ends early by throwing a Refusal, which makes the tool exit with kExitUsage.
#ifndef TARVIX_TOOL_MESSAGES_H
#define TARVIX_TOOL_MESSAGES_H

#include <string>

#include "inputs/diagnostics.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_tool {

using tarvix_planner::FormatNumber;
using tarvix_planner::Printable;
using tarvix_planner::Printf;
using tarvix_planner::QuotedText;
using tarvix_planner::Refusal;

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1; // a check found problems
constexpr int kExitUsage = 2;    // bad usage, unreadable or unwritable files

// Each prints one line; control characters in it (which file contents may carry) are shown
// escaped, as Printable does, never sent to the terminal.
void PrintError(const std::string& message);
void PrintWarning(const std::string& message);
void PrintNote(const std::string& message);

// The library's table conversions clamp to the table's ends without a word; this says so.
void WarnIfOutsideTable(double value, double low, double high, const std::string& what);

// What the readers of the user's input find, printed as PrintWarning and PrintNote print it.
tarvix_inputs::Diagnostics& Printed();

} // namespace tarvix_tool

#endif
