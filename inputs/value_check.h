// Every value the tool hands to the library, read back: the library takes any text as some
// value without a word ("abc" as 0, "1,5" as 1, "yes" as false, -3 as a count of 4294967293),
// so the tool compares what was stored with what was written, by the library's own field kinds
// and limits, and names the difference.
#ifndef TARVIX_INPUTS_VALUE_CHECK_H
#define TARVIX_INPUTS_VALUE_CHECK_H

#include <string>

#include <TARVIXsettings.h>

#include "config/parameter_table.h"

namespace tarvix_inputs {

// The value of a parameter's field in `config`, as the tool shows it (texts quoted, addresses in
// hexadecimal), and as a number for the numeric kinds (0 for the others).
std::string StoredText(const CTarvixConfig& config, const tarvix::Parameter& p);
double StoredNumber(const CTarvixConfig& config, const tarvix::Parameter& p);

struct ValueFinding {
    bool found = false;
    bool changed = false; // the library holds another value than the one written
    std::string stored;   // the value as the library holds it, as config show prints it (a
                          // text in single quotes)
    std::string reason;   // why it differs from what was written, or why the plan cannot use it
};

// What the library makes of `value` for the configuration key `key` (lower case, trimmed),
// applied alone to a new record. `value` is all that follows the "=": a "//" in it (which only
// the command line can hand over, a file's comment being cut first) is a finding of its own.
// Texts are compared without one pair of double quotes around them; keys outside the table
// give no finding.
ValueFinding CheckValue(const std::string& key, const std::string& value);

// "'VALUE' reads as STORED: REASON", or "'VALUE': REASON" when the value was stored as written.
std::string Describe(const std::string& value, const ValueFinding& finding);

} // namespace tarvix_inputs

#endif
