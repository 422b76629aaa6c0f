#include "tools/messages.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

void PrintLine(const char* kind, const std::string& message) {
    const std::string line = "tarvix: " + std::string(kind) + Printable(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

class PrintedDiagnostics : public Diagnostics {
  public:
    void Warning(const std::string& message) override { PrintWarning(message); }
    void Note(const std::string& message) override { PrintNote(message); }
};

} // namespace

Diagnostics& Printed() {
    // Holds no state: every call prints at once.
    static PrintedDiagnostics printed;
    return printed;
}

void PrintError(const std::string& message) {
    PrintLine("", message);
}

void PrintWarning(const std::string& message) {
    PrintLine("warning: ", message);
}

void PrintNote(const std::string& message) {
    PrintLine("note: ", message);
}

void WarnIfOutsideTable(double value, double low, double high, const std::string& what) {
    if (value < low || value > high)
        PrintWarning(what + " " + FormatNumber(value) + " lies outside the table (" +
                     FormatNumber(low) + " to " + FormatNumber(high) +
                     "); the nearest end is used");
}

} // namespace tarvix_tool
