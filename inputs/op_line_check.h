// The judgment of one op line of a script file. The library adds an op for nearly any text: a
// number field reads as much as atoi or atof take, an expression as whatever its evaluator makes
// of it, so a typo becomes a silent 0, a dropped digit or an infinite angle. This says which
// lines add no op, and where an added op holds something other than what its line says.
#ifndef TARVIX_INPUTS_OP_LINE_CHECK_H
#define TARVIX_INPUTS_OP_LINE_CHECK_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

namespace tarvix_inputs {

// A blank, an operator or a parenthesis: the characters at which the evaluator splits, so no
// name that holds one is ever looked up as a variable.
bool IsExpressionSeparator(char c);

// The problems of `expression` as the library's evaluator reads it, each a reason; an atom is
// a number or one of `variables`.
std::vector<std::string> CheckExpression(const std::string& expression,
                                         const std::vector<std::string>& variables);

struct OpLineVerdict {
    bool adds_op = false;
    std::vector<std::string> problems; // each a reason, without the file, line number or line
};

// Judges a line of a script file that is not blank, a comment or the title, reading its
// expressions over `variables` as the library does.
OpLineVerdict CheckOpLine(const std::string& line, CTarvixScript::variable* variables);

} // namespace tarvix_inputs

#endif
