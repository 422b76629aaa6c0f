// Where the readers of a user's input send what the user should hear of, line by line as they
// find it, so that a warning stands before any refusal that follows it: the tool prints each
// line on standard error, another front end may list them.
#ifndef TARVIX_INPUTS_DIAGNOSTICS_H
#define TARVIX_INPUTS_DIAGNOSTICS_H

#include <string>

namespace tarvix_inputs {

class Diagnostics {
  public:
    virtual ~Diagnostics() = default;
    // Something the user should change: a line the library passes over, a value it reads
    // otherwise than it is written.
    virtual void Warning(const std::string& message) = 0;
    // Something the user should know: what was done in place of what was asked.
    virtual void Note(const std::string& message) = 0;
};

} // namespace tarvix_inputs

#endif
