// The values of assembly and lens files read back. Their reader takes every number as atoi or
// atof take it ("2,8" as 2, "100; 20" as 100), passes over a device outside the bus and a line
// without the parts it needs, all without a word; this says where a line does not come to what
// it says. Such a file may be any file a configuration names, so no finding quotes a line: each
// names the part of the value and what the library stores for it.
#ifndef TARVIX_INPUTS_RECORD_LINES_H
#define TARVIX_INPUTS_RECORD_LINES_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "common/key_file.h"
#include "inputs/key_files.h"

namespace tarvix_inputs {

// The findings of one line of `key` (lower case), whose value the library reads by `form`;
// each as "KEY: finding".
std::vector<std::string> CheckRecordValue(const std::string& key, const tarvix::ValueForm& form,
                                          const std::string& value);

struct LineFinding {
    unsigned number;
    std::string finding;
};

// What the lines of an assembly file come to together, in `assembly` as loaded from them:
// one device in two roles, a battery window the wrong way round.
std::vector<LineFinding> CheckAssemblyRecord(const std::vector<KeyLine>& known,
                                             const CTarvixAssembly& assembly);

} // namespace tarvix_inputs

#endif
