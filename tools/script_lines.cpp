#include "tools/script_lines.h"

#include <algorithm>
#include <cstring>

#include "inputs/numbers.h"
#include "inputs/op_line_check.h"
#include "script/evaluate.h"
#include "script/script_file.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

// The evaluator's function names, in the order it tries them; a range that begins with one is
// a call.
std::vector<std::string> FunctionNames() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tarvix::EvaluatorFunctionCount(); ++i)
        names.emplace_back(tarvix::EvaluatorFunctionName(i));
    return names;
}

bool IsTitle(const std::string& line) {
    return TrimBlanks(line) == tarvix::kScriptTitle;
}

// The evaluator reads a leading function name as a call, and splits at blanks, operators and
// parentheses, so such names are never looked up.
void WarnIfUnreachable(const std::string& name) {
    for (const std::string& function : FunctionNames()) {
        if (name.rfind(function, 0) == 0) {
            PrintWarning("--var " + name + ": a name that begins with '" + function +
                         "' is read as that function and never as the variable");
            return;
        }
    }
    if (std::any_of(name.begin(), name.end(), IsExpressionSeparator))
        PrintWarning("--var " + name +
                     ": a name with a blank, an operator or a parenthesis is never looked up");
}

} // namespace

Variables::Variables(const std::vector<std::string>& given) {
    for (const std::string& text : given) Add(text);
    for (std::size_t i = 0; i + 1 < list_.size(); ++i) list_[i]->next = list_[i + 1].get();
}

void Variables::Add(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw Refusal("--var '" + text + "': give NAME=VALUE");
    const std::string name = text.substr(0, equals);
    if (name.size() > 15) throw Refusal("--var '" + text + "': a name has at most 15 characters");
    WarnIfUnreachable(name);
    auto variable = std::make_unique<CTarvixScript::variable>();
    std::memset(variable.get(), 0, sizeof(CTarvixScript::variable));
    std::memcpy(variable->name, name.data(), name.size());
    variable->value = ParseReal(text.substr(equals + 1), "--var " + name);
    list_.push_back(std::move(variable));
}

Findings Judge(const std::string& file, const TextLines& lines, const Variables& variables) {
    Findings findings;
    for (const TextLine& line : lines.lines) {
        if (IsBlankOrComment(line.text) || IsTitle(line.text)) continue;
        const OpLineVerdict verdict = CheckOpLine(line.text, variables.head());
        if (verdict.adds_op) {
            ++findings.ops;
            findings.op_lines.push_back(line.number);
        }
        for (const std::string& reason : verdict.problems)
            findings.problems.push_back(Printf("%s:%u: %s: %s", file.c_str(), line.number,
                                               reason.c_str(), TrimBlanks(line.text).c_str()));
    }
    if (lines.cut)
        findings.problems.push_back(
            Printf("%s:%u: line of 2048 characters or more: loading stops here and the rest of "
                   "the file is ignored",
                   file.c_str(), lines.cut_number));
    return findings;
}

} // namespace tarvix_tool
