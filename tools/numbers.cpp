#include "numbers.h"

#include <cmath>
#include <cstdlib>

#include "messages.h"

namespace tarvix_tool {

double ParseReal(const std::string& text, const std::string& option) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        throw ToolError(option + ": '" + text + "' is not a number");
    return value;
}

std::pair<double, double> ParsePair(const std::string& text, const char* separators,
                                    const std::string& option, const std::string& form) {
    // The separator is searched after the first character so that a sign is not taken for it.
    const std::size_t at = text.find_first_of(separators, 1);
    if (at == std::string::npos) throw ToolError(option + ": '" + text + "' is not " + form);
    return {ParseReal(text.substr(0, at), option), ParseReal(text.substr(at + 1), option)};
}

} // namespace tarvix_tool
