// Reading the key=value files (configuration, assembly, lens) through the library, telling the
// user about every line that the library will pass over without a word.
#ifndef TARVIX_TOOL_KEY_FILES_H
#define TARVIX_TOOL_KEY_FILES_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "keys.h"

namespace tarvix_tool {

struct KeyLine {
    std::string key; // lower case, trimmed
    std::string value;
    unsigned number;
};

struct KeyFileScan {
    std::vector<KeyLine> known; // the lines with a known key, in file order
    unsigned warnings = 0;
};

// Warns (as "tarvix: warning: PATH:LINE: ...") about unknown keys, lines without "=" and a line
// that ends the reading; returns the lines the library takes.
KeyFileScan ScanKeyFile(const std::string& path, const std::string& data, const KeyList& keys);

// Each reads `path` (throwing ToolError when it cannot), warns as above and loads the record.
KeyFileScan LoadConfigFile(const std::string& path, CTarvixConfig& config);
void LoadAssemblyFile(const std::string& path, CTarvixAssembly& assembly);
void LoadLensFile(const std::string& path, CTarvixLens& lens);

// Applies "KEY=VALUE" through SetParameter. Throws ToolError without "="; warns about a key
// outside the table and returns false for it.
bool ApplySetting(CTarvixConfig& config, const std::string& setting, const std::string& origin);

// The configuration's text field, or "" when it has none.
std::string TextOf(const char* text);

} // namespace tarvix_tool

#endif
