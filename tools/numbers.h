// Numbers given on the command line, read strictly: the whole text must be the number.
#ifndef TARVIX_TOOL_NUMBERS_H
#define TARVIX_TOOL_NUMBERS_H

#include <string>
#include <utility>

namespace tarvix_tool {

// Throws ToolError naming `option` when `text` is not a finite number.
double ParseReal(const std::string& text, const std::string& option);

// "AxB" (or "A:B"), split at `separators`; both halves strict numbers.
std::pair<double, double> ParsePair(const std::string& text, const char* separators,
                                    const std::string& option, const std::string& form);

} // namespace tarvix_tool

#endif
