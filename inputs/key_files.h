// Reading the key=value files (configuration, assembly, lens) through the library, telling the
// user about every line that the library will pass over without a word.
#ifndef TARVIX_INPUTS_KEY_FILES_H
#define TARVIX_INPUTS_KEY_FILES_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "inputs/diagnostics.h"
#include "inputs/keys.h"

namespace tarvix_inputs {

struct KeyLine {
    std::string key; // lower case, trimmed
    std::string value;
    unsigned number;
};

// The log file that a configuration or a setting names. The library opens that file as soon
// as a line names it (and empties it for a negative debuglevel), so a shared configuration
// could make a read-only command destroy any file the user can write. The tool withholds such
// lines from the library and keeps the name here, so that a file it saves still carries it.
struct HeldLog {
    bool named = false;
    std::string logfile; // the text the library would have stored
};

struct KeyFileScan {
    std::vector<KeyLine> known; // the lines with a known key, in file order
    unsigned warnings = 0;
    unsigned cut_number = 0; // the over-long line that ends the library's reading, or 0
    HeldLog log;
};

enum class KeyFormat { kConfiguration, kAssembly, kLens };

// Warns `said` ("PATH:LINE: ...") about unknown keys, lines without "=", NUL
// bytes, a byte-order mark that spoils the first key, a line that ends the reading and
// values that do not read as written; returns the lines the library takes.
// An assembly or lens file may be any file that a configuration names, so no warning quotes
// its lines (an unknown key only when it is a near miss of a known one, a value only by what
// the library stores for it), and one in which no line holds a key of its format throws
// Refusal before any warning, naming the keys of another format it holds and quoting nothing.
KeyFileScan ScanKeyFile(const std::string& path, const std::string& data, KeyFormat format,
                        Diagnostics& said);

// Each warns as above about the text of the file at `path` (which names it in messages) and
// loads the record. A configuration's logfile lines are withheld (with a note) and kept in the
// scan's `log`; `debuglevel` is left as the file sets it, as if the log file had opened.
KeyFileScan LoadConfigText(const std::string& path, const std::string& data, CTarvixConfig& config,
                           Diagnostics& said);
// An assembly file is also judged as a whole: one device in two roles, a battery window the
// wrong way round.
void LoadAssemblyText(const std::string& path, const std::string& data, CTarvixAssembly& assembly,
                      Diagnostics& said);
void LoadLensText(const std::string& path, const std::string& data, CTarvixLens& lens,
                  Diagnostics& said);
// The same without a word to the user, for comparing what two texts load as.
HeldLog LoadConfigQuietly(const std::string& data, CTarvixConfig& config);

// Applies "KEY=VALUE" through SetParameter. Throws Refusal without "=", for a control
// character (a tab is a blank), for a key outside the table or "version", and for a value
// that does not read as written (all after the "=" is the value, so that one the library would
// cut at a "//" is refused). A logfile setting is not applied but kept in `log`, with a note,
// whatever its value.
void ApplySetting(CTarvixConfig& config, const std::string& setting, const std::string& origin,
                  HeldLog& log, Diagnostics& said);

// Puts a withheld log file name back into the record without opening it, for a view or a
// Save. No parameter line may be applied to `config` afterwards: the next would open the file.
void RestoreHeldLog(CTarvixConfig& config, const HeldLog& log);

// The configuration's text field, or "" when it has none.
std::string TextOf(const char* text);

} // namespace tarvix_inputs

#endif
