// tarvix script: check a script file line by line, and write it back with its expressions
// evaluated.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "inputs/memory_streams.h"
#include "inputs/numbers.h"
#include "inputs/op_line_check.h"
#include "inputs/text_lines.h"
#include "script/evaluate.h"
#include "script/script_file.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/script_lines.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

struct ScriptOptions {
    std::string file;
    std::vector<std::string> variables;
    std::string output;
};

int RunCheck(const ScriptOptions& o) {
    const std::string data = ReadFile(o.file, "script file");
    const Variables variables(o.variables);
    Findings findings = Judge(o.file, SplitLines(data), variables);
    // The library's own reading must come to the same ops as the lines one by one.
    CTarvixScript loaded;
    MemorySource source(data);
    loaded.Load(source.handle(), variables.head());
    if (loaded.GetOpCnt() != findings.ops)
        findings.problems.push_back(Printf("%s: loading the file gives %u ops, its lines one by "
                                           "one %u",
                                           o.file.c_str(), loaded.GetOpCnt(), findings.ops));
    std::string report;
    for (const std::string& problem : findings.problems) report += Printable(problem) + "\n";
    WriteOutput("-", report, "check");
    const std::size_t problems = findings.problems.size();
    std::fprintf(stderr, "tarvix: %s: %u ops, %zu %s\n", Printable(o.file).c_str(), findings.ops,
                 problems, problems == 1 ? "problem" : "problems");
    return problems == 0 ? kExitOk : kExitProblems;
}

// A head runs what it is given: a script one of whose lines reads otherwise than written (or
// not at all) is not written, since leaving that line out would move the head as wrongly as
// keeping it. Each such line is named, as check names it, and the exit status is 1.
int RunEval(const ScriptOptions& o) {
    const std::string data = ReadFile(o.file, "script file");
    const Variables variables(o.variables);
    const std::vector<std::string> problems = Judge(o.file, SplitLines(data), variables).problems;
    if (!problems.empty()) {
        for (const std::string& problem : problems) PrintError(problem);
        PrintError(Printf("%s: %zu %s; no script was written (tarvix script check lists them)",
                          o.file.c_str(), problems.size(),
                          problems.size() == 1 ? "problem" : "problems"));
        return kExitProblems;
    }
    CTarvixScript script;
    MemorySource source(data);
    script.Load(source.handle(), variables.head());
    WriteOutput(o.output.empty() ? "-" : o.output, CollectSaved([&](void* s) { script.Save(s); }),
                "script");
    return kExitOk;
}

void AddVariables(CLI::App* command, ScriptOptions& options) {
    command->add_option("FILE", options.file, "Script file")->required();
    AddRepeatable(command, "--var", options.variables,
                  "A variable NAME=VALUE for the expressions (one a use; repeatable)");
}

} // namespace

void AddScriptCommand(CLI::App& app, int& status) {
    CLI::App* script = app.add_subcommand("script", "Check and evaluate operation script files");
    script->require_subcommand(1);

    auto check_options = std::make_shared<ScriptOptions>();
    CLI::App* check = script->add_subcommand(
        "check",
        "List every line that adds no op or whose values do not read as written (exit status 1 "
        "when there are any)");
    AddVariables(check, *check_options);
    check->callback([check_options, &status] { status = RunCheck(*check_options); });

    auto eval_options = std::make_shared<ScriptOptions>();
    CLI::App* eval =
        script->add_subcommand("eval", "Write the script back with every expression evaluated; "
                                       "when check finds a problem, name it and write nothing "
                                       "(exit status 1)");
    AddVariables(eval, *eval_options);
    eval->add_option("-o,--output", eval_options->output,
                     "Write to FILE (default: standard output)");
    eval->callback([eval_options, &status] { status = RunEval(*eval_options); });
}

} // namespace tarvix_tool
