// Options more than one command takes: checks of the numbers given, each naming the form it
// expects, so that an error reads "--focal: 'abc' is not a number" rather than a parser's own
// words; the planning inputs; the lens options.
#ifndef TARVIX_TOOL_OPTIONS_H
#define TARVIX_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "inputs/lens_text.h"

namespace tarvix_tool {

// Added with transform(), so that the option holds the number as read: check() would hand the
// text as given to CLI11's own conversion.

// A finite decimal number.
CLI::Validator RealNumber();

// A whole number from `lowest` to `highest`.
CLI::Validator WholeNumber(std::int64_t lowest, std::int64_t highest);

// Options that gather one value per use (--set, --var), so that a positional argument may
// follow them.
template <typename T>
CLI::Option* AddRepeatable(CLI::App* app, const std::string& name, T& into,
                           const std::string& help) {
    return app->add_option(name, into, help)->expected(1)->allow_extra_args(false)->take_all();
}

// What a command that plans a configuration takes beside it, as `plan` and `run` both do: the
// assembly and lens files, and the parameter lines applied after the file.
void AddPlanningInputs(CLI::App* app, std::string& assembly, std::string& lens,
                       std::vector<std::string>& settings);

// The lens options, one a row of the lens key table, filling the lens's text (ReadLensText reads
// it); `required` makes those of the rows that name the lens required, as fit needs them.
void AddLensOptions(CLI::App* app, tarvix_inputs::LensText& lens, bool required);

// Which of the lens options the command line gives, one flag a row of StoredLensKeys.
std::vector<bool> GivenLensOptions(const CLI::App& app);

// The lens options that give `lens` (none for no lens): each option whose text is not its
// default, with its value as the file stores it.
std::vector<std::string> LensWords(const tarvix_inputs::LensText& lens);

} // namespace tarvix_tool

#endif
