// A script file as the tool judges it before it hands the file to anyone: its variables from
// NAME=VALUE options, and every line that adds no op or reads otherwise than written.
#ifndef TARVIX_TOOL_SCRIPT_LINES_H
#define TARVIX_TOOL_SCRIPT_LINES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "inputs/text_lines.h"

namespace tarvix_tool {

// The host-owned variable list of the library, built from NAME=VALUE options. Throws Refusal
// for a text of another form, and warns of a name the evaluator never looks up.
class Variables {
  public:
    explicit Variables(const std::vector<std::string>& given);
    CTarvixScript::variable* head() const { return list_.empty() ? nullptr : list_.front().get(); }

  private:
    void Add(const std::string& text);
    std::vector<std::unique_ptr<CTarvixScript::variable>> list_;
};

// What a file's lines come to: the ops they add, the line of each op, and every problem, each
// as "FILE:LINE: reason: line".
struct Findings {
    std::uint32_t ops = 0;
    std::vector<unsigned> op_lines; // by op, in the order the lines add them
    std::vector<std::string> problems;
};

Findings Judge(const std::string& file, const tarvix_inputs::TextLines& lines,
               const Variables& variables);

} // namespace tarvix_tool

#endif
