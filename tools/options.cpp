#include "tools/options.h"

#include <string>

#include "inputs/numbers.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

// Each validator hands on the number in a form that CLI11's own conversion reads as the strict
// reading read it: spaces and tabs dropped, a whole number without leading zeros (which it would
// take for octal), a real number in all its digits.
CLI::Validator RealNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const NumberReading reading = ReadNumber(text);
            if (reading.fault != NumberFault::none) return NotANumber(text, reading.fault, false);
            text = Printf("%.17g", reading.value);
            return {};
        },
        "NUMBER");
}

CLI::Validator WholeNumber(std::int64_t lowest, std::int64_t highest) {
    return CLI::Validator(
        [lowest, highest](std::string& text) -> std::string {
            long long whole = 0;
            std::string problem = WholeOptionProblem(text, lowest, highest, &whole);
            if (problem.empty()) text = std::to_string(whole);
            return problem;
        },
        "WHOLE");
}

void AddPlanningInputs(CLI::App* app, std::string& assembly, std::string& lens,
                       std::vector<std::string>& settings) {
    app->add_option("--assembly", assembly,
                    "Assembly file (default: the file named by edition, beside CONFIG)");
    app->add_option("--lens", lens, "Lens file (default: the file named by lens, beside CONFIG)");
    AddRepeatable(app, "--set", settings,
                  "Apply a parameter line KEY=VALUE after the configuration (one a use; "
                  "repeatable)");
}

} // namespace tarvix_tool
