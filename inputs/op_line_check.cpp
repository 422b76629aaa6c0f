#include "inputs/op_line_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "inputs/keys.h"
#include "inputs/numbers.h"
#include "inputs/text_lines.h"
#include "planner/refusal.h"
#include "planner/text_format.h"
#include "script/evaluate.h"
#include "script/op_fields.h"
#include "script/op_kinds.h"

namespace tarvix_inputs {

using namespace tarvix_planner;

namespace {

using tarvix::ExpressionChar;

ExpressionChar MarkOf(char c) {
    return tarvix::ExpressionCharOf(c);
}

bool IsSpace(char c) {
    return MarkOf(c) == ExpressionChar::blank;
}

bool IsSumOperator(char c) {
    return MarkOf(c) == ExpressionChar::sum_operator;
}

bool IsProductOperator(char c) {
    return MarkOf(c) == ExpressionChar::product_operator;
}

bool IsOpen(char c) {
    return MarkOf(c) == ExpressionChar::open;
}

bool IsClose(char c) {
    return MarkOf(c) == ExpressionChar::close;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number the evaluator reads in full; one beyond a double is one too, and its infinity is
// found in the value the op holds.
bool ReadsInFull(const NumberReading& reading) {
    return reading.fault == NumberFault::none || reading.fault == NumberFault::out_of_range;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// What the walk has just passed when it needs an operand: it decides what may stand there and
// what is missing when nothing does.
enum class Before { start, open, sum_operator, product_operator, function };

// Walks an expression left to right along the grammar of the texts whose every part the
// evaluator's splitting reads:
//   sum     = { sign } product { ("+" | "-") { sign } product }
//   product = factor { ("*" | "/" | "^") factor }
//   factor  = function factor | "(" sum ")" | atom
// with spaces between any two. A function is a name of the evaluator's that an operand begins
// with, whatever follows it; an atom runs up to the next space, operator or parenthesis and is
// a number or a variable. The evaluator splits a range at its first operator of the loosest
// level (so it groups each level from the right: "a-b-c" is a-(b-c)), and a sign after "*",
// "/", "^" or a function splits the range before it ("2*-3" is 2*0 - 3): those signs are
// problems here, as are all texts the grammar does not take, which the evaluator reads as 0
// or cuts short.
class ExpressionWalk {
  public:
    ExpressionWalk(std::string_view text, const std::vector<std::string>& variables)
        : text_(text), variables_(variables) {}

    std::vector<std::string> Run() {
        while (Operand() && AfterOperand()) {
        }
        return std::move(problems_);
    }

  private:
    // Reads up to and including the atom of one operand; false, with the problem, when the
    // operand is missing.
    bool Operand() {
        for (;;) {
            SkipSpaces();
            if (at_ == text_.size()) return Malformed(MissingAtEnd());
            const char c = text_[at_];
            if (IsSumOperator(c)) {
                if (before_ == Before::product_operator)
                    return Malformed(NoRightOperand() + " (put a signed operand in parentheses)");
                if (before_ == Before::function)
                    return Malformed(NoArgument() + " (put a signed argument in parentheses)");
                Passed(Before::sum_operator, 1);
                operator_ = c;
                continue;
            }
            if (IsProductOperator(c)) {
                if (before_ == Before::function) return Malformed(NoArgument());
                return Malformed("operator '" + std::string(1, c) + "' has no left operand");
            }
            if (IsClose(c)) return Malformed(MissingBeforeClose());
            if (IsOpen(c)) {
                ++depth_;
                Passed(Before::open, 1);
                continue;
            }
            if (const std::size_t length = FunctionAt()) {
                function_ = text_.substr(at_, length);
                Passed(Before::function, length);
                continue;
            }
            std::size_t end = at_;
            while (end < text_.size() && !IsExpressionSeparator(text_[end])) ++end;
            Atom(text_.substr(at_, end - at_), end);
            at_ = end;
            return true;
        }
    }

    // Reads the closing parentheses after an operand and the operator that follows; false at
    // the end of the text or with a problem.
    bool AfterOperand() {
        for (;;) {
            SkipSpaces();
            if (at_ == text_.size()) {
                if (depth_ > 0) return Malformed("unbalanced parentheses: a '(' has no ')'");
                return false;
            }
            const char c = text_[at_];
            if (IsClose(c)) {
                if (depth_ == 0) return Malformed("unbalanced parentheses: a ')' has no '('");
                --depth_;
                ++at_;
                continue;
            }
            if (IsSumOperator(c) || IsProductOperator(c)) {
                operator_ = c;
                Passed(IsSumOperator(c) ? Before::sum_operator : Before::product_operator, 1);
                return true;
            }
            if (depth_ == 0)
                return Malformed("trailing text " + Quoted(text_.substr(at_)) +
                                 " after a complete expression");
            std::size_t end = at_ + 1;
            while (end < text_.size() && !IsExpressionSeparator(text_[end])) ++end;
            return Malformed("missing operator before " + Quoted(text_.substr(at_, end - at_)));
        }
    }

    void Atom(std::string_view atom, std::size_t end) {
        const std::string name(atom);
        if (std::find(variables_.begin(), variables_.end(), name) != variables_.end()) return;
        const NumberReading reading = ReadNumber(atom);
        if (ReadsInFull(reading) && atom.size() >= tarvix::kAtomBufferSize) {
            problems_.push_back(Printf("a number of %zu characters reads as 0 (the evaluator "
                                       "reads numbers of at most %zu)",
                                       atom.size(), tarvix::kAtomBufferSize - 1));
            return;
        }
        if (ReadsInFull(reading)) return;
        if (IsDigit(atom[0]) || atom[0] == '.') {
            std::string problem = NotANumber(atom, reading.fault, false);
            const char last = atom.back();
            if ((last == 'e' || last == 'E') && end < text_.size() && IsSumOperator(text_[end]))
                problem += " (the sign of an exponent reads as an operator)";
            problems_.push_back(problem);
            return;
        }
        const std::string reported = "unknown name " + Quoted(atom);
        for (const std::string& problem : problems_)
            if (problem.compare(0, reported.size(), reported) == 0) return;
        problems_.push_back(reported + ": neither a variable given with --var nor a function" +
                            DidYouMean(variables_, name));
    }

    // The length of the evaluator's function name that the text at the walk begins with, tried
    // in the evaluator's order; 0 for none.
    std::size_t FunctionAt() const {
        for (std::size_t i = 0; i < tarvix::EvaluatorFunctionCount(); ++i) {
            const std::string_view name = tarvix::EvaluatorFunctionName(i);
            if (text_.compare(at_, name.size(), name) == 0) return name.size();
        }
        return 0;
    }

    std::string MissingAtEnd() const {
        switch (before_) {
        case Before::start:
            return "it is empty";
        case Before::open:
            return "unbalanced parentheses: a '(' has no ')'";
        case Before::function:
            return NoArgument();
        default:
            return NoRightOperand();
        }
    }

    std::string MissingBeforeClose() const {
        switch (before_) {
        case Before::start:
            return "unbalanced parentheses: a ')' has no '('";
        case Before::open:
            return "empty parentheses";
        case Before::function:
            return NoArgument();
        default:
            return NoRightOperand();
        }
    }

    std::string NoRightOperand() const {
        return "operator '" + std::string(1, operator_) + "' has no right operand";
    }

    std::string NoArgument() const { return "function " + Quoted(function_) + " has no argument"; }

    void SkipSpaces() {
        while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    }

    void Passed(Before what, std::size_t length) {
        before_ = what;
        at_ += length;
    }

    bool Malformed(const std::string& why) {
        problems_.push_back("malformed expression: " + why);
        return false;
    }

    std::string_view text_;
    const std::vector<std::string>& variables_;
    std::vector<std::string> problems_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    Before before_ = Before::start;
    char operator_ = 0;
    std::string_view function_;
};

std::vector<std::string> NamesOf(const CTarvixScript::variable* variables) {
    std::vector<std::string> names;
    for (const CTarvixScript::variable* v = variables; v != nullptr; v = v->next)
        names.emplace_back(v->name, std::find(v->name, v->name + sizeof v->name, '\0'));
    return names;
}

// Why a line that holds something added no op.
std::string ReasonForNoOp(const std::string& line) {
    const KeyValue parts = SplitKeyValue(line);
    if (parts.key.empty()) return "no op kind before the '='";
    const OpKind* kind = FindOpKindByName(parts.key);
    if (kind == nullptr)
        return "unknown op kind '" + parts.key + "'" + DidYouMean(OpKindNames(), parts.key);
    if (!parts.has_value) return std::string(kind->name) + " needs '=' and its arguments";
    if (kind->form == OpForm::kParameter)
        return std::string(kind->name) + " needs a parameter name, a comma and a value";
    return "no op was added";
}

std::string NotFinite(const std::string& text, double value) {
    return Quoted(text) + " gives " + FormatNumber(value) + ", not a finite number";
}

// The problems of a whole-number field whose text is `text`, as stored in `o`.
void CheckWhole(const std::string& text, const CTarvixScript::op& o, tarvix::Slot slot,
                std::vector<std::string>& problems) {
    const NumberReading reading = ReadWholeNumber(text);
    if (!ReadsInFull(reading)) {
        problems.push_back(NotANumber(text, reading.fault, true));
        return;
    }
    using Limits = std::numeric_limits<std::int32_t>;
    const std::int32_t stored = tarvix::LoadWhole(o, slot);
    if (reading.fault == NumberFault::out_of_range || reading.whole != stored) {
        problems.push_back(Printf("%s is outside the whole numbers %d to %d", Quoted(text).c_str(),
                                  Limits::min(), Limits::max()));
        return;
    }
    if (slot == tarvix::Slot::device && (stored < 0 || stored >= CTarvixAssembly::kDevices))
        problems.push_back(Printf("device %d is outside 0 to %d (a bus has at most %d devices)",
                                  stored, CTarvixAssembly::kDevices - 1,
                                  CTarvixAssembly::kDevices));
}

void CheckReal(const std::string& text, double stored, std::vector<std::string>& problems) {
    const NumberReading reading = ReadNumber(text);
    if (!ReadsInFull(reading))
        problems.push_back(NotANumber(text, reading.fault, false));
    else if (!std::isfinite(stored))
        problems.push_back(NotFinite(text, stored));
}

} // namespace

bool IsExpressionSeparator(char c) {
    return MarkOf(c) != ExpressionChar::other;
}

std::vector<std::string> CheckExpression(const std::string& expression,
                                         const std::vector<std::string>& variables) {
    return ExpressionWalk(expression, variables).Run();
}

OpLineVerdict CheckOpLine(const std::string& line, CTarvixScript::variable* variables) {
    OpLineVerdict verdict;
    CTarvixScript script;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    script.AddOpFromString(buffer.data(), variables);
    if (script.first == nullptr) {
        verdict.problems.push_back(ReasonForNoOp(line));
        return verdict;
    }
    verdict.adds_op = true;
    const CTarvixScript::op& o = *script.first;
    const tarvix::KindSpec* kind = tarvix::FindKindByCode(o.kind);
    if (kind == nullptr) return verdict;

    // The fields are cut from the value as the library cuts them: each part starts after a
    // comma, a number stops at the next but an expression or a text takes the rest; so the
    // last number field is judged on the rest of the value, commas too many included.
    const std::string value = SplitKeyValue(line).value;
    const std::vector<std::string> names = NamesOf(variables);
    for (std::uint8_t i = 0; i < kind->field_count; ++i) {
        const char* part = i == 0 ? value.c_str() : tarvix::AfterComma(value.c_str(), i);
        if (part == nullptr) break;
        const tarvix::FieldSpec& field = kind->fields[i];
        const bool number = field.form == tarvix::Form::whole || field.form == tarvix::Form::real;
        const char* end = number && i + 1 < kind->field_count ? std::strchr(part, ',') : nullptr;
        const std::string text(part, end != nullptr ? end : part + std::strlen(part));
        std::vector<std::string> problems;
        switch (field.form) {
        case tarvix::Form::whole:
            CheckWhole(TrimBlanks(text), o, field.slot, problems);
            break;
        case tarvix::Form::real:
            CheckReal(TrimBlanks(text), tarvix::LoadReal(o, field.slot), problems);
            break;
        case tarvix::Form::expression: {
            problems = CheckExpression(text, names);
            const double stored = tarvix::LoadReal(o, field.slot);
            if (problems.empty() && !std::isfinite(stored))
                problems.push_back(NotFinite(text, stored));
            break;
        }
        case tarvix::Form::text:
        case tarvix::Form::name:
            break;
        }
        const std::string where = kind->field_count > 1 ? Printf("argument %d: ", i + 1) : "";
        for (const std::string& problem : problems) verdict.problems.push_back(where + problem);
    }
    return verdict;
}

} // namespace tarvix_inputs
