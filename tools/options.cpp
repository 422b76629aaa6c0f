#include "tools/options.h"

#include <string>

#include "inputs/numbers.h"
#include "inputs/stored_lens.h"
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

void AddLensOptions(CLI::App* app, LensText& lens, bool required) {
    for (const StoredLensKey& key : StoredLensKeys()) {
        std::string& text = lens.*key.text;
        if (key.form == LensForm::kFlag) {
            app->add_flag_callback(
                key.option, [&text, &key] { text = key.flag; }, LensHelp(key));
            continue;
        }
        CLI::Option* option = app->add_option(key.option, text, LensHelp(key));
        if (key.form == LensForm::kNumber) option->type_name("FLOAT")->transform(RealNumber());
        if (key.form == LensForm::kProjection) option->capture_default_str();
        if (required && key.names_lens) option->required();
    }
}

std::vector<bool> GivenLensOptions(const CLI::App& app) {
    std::vector<bool> given;
    for (const StoredLensKey& key : StoredLensKeys()) given.push_back(app.count(key.option) > 0);
    return given;
}

std::vector<std::string> LensWords(const LensText& lens) {
    std::vector<std::string> words;
    if (!lens.Given()) return words;
    const LensText defaults;
    for (const StoredLensKey& key : StoredLensKeys()) {
        const std::string value = key.write(lens.*key.text);
        if (value.empty() || value == key.write(defaults.*key.text)) continue;
        words.push_back(key.option);
        if (key.form != LensForm::kFlag) words.push_back(value);
    }
    return words;
}

} // namespace tarvix_tool
