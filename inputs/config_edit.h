// Changing keys of a configuration file in place: the lines of the keys that are set change
// (a key's last line keeps its own comment; a missing key is appended with the library's line
// for it), and every other byte of the file stays as the user wrote it.
#ifndef TARVIX_INPUTS_CONFIG_EDIT_H
#define TARVIX_INPUTS_CONFIG_EDIT_H

#include <memory>
#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "inputs/diagnostics.h"

namespace tarvix_inputs {

struct ConfigEdit {
    std::string key;   // lower case
    std::string value; // as the library's writer writes the value
};

// `original` with `edits` made; `library_lines` is the library's Save of the record they come
// from, whose line of a key is appended when the file has none.
std::string EditConfigText(const std::string& original, const std::vector<ConfigEdit>& edits,
                           const std::string& library_lines);

struct PreparedEdit {
    std::string text;              // the whole file as it is to be written
    std::vector<ConfigEdit> edits; // the values as written, one a key
};

// Applies `settings` (KEY=VALUE, checked as every setting is) to `existing`, the text of the
// configuration at `path` (which names it in messages), and gives the file edited in place;
// a null `existing` (no file stands at `path`) gets CreatedConfigText with the settings made,
// and a note says so. The edited text loads as the file with the settings
// applied would, or Refusal is thrown. `origin` names the settings in messages.
// The trigger time, in seconds, of every configuration the tool makes from the defaults. The
// library's own default lies above its limit and reads back as that limit, 600 s, which holds
// the release for the whole exposure; a camera needs the release far shorter.
constexpr double kCreatedTriggerTime = 0.2;

// Why a file the tool makes holds kCreatedTriggerTime: comment lines, each ended by "\r\n".
std::string CreatedTriggerTimeNote();

// A new configuration, as every front end starts one where no file is given: the library's
// defaults with kCreatedTriggerTime, the record that CreatedConfigText writes.
std::unique_ptr<CTarvixConfig> NewConfiguration();

// The configuration a plan is made from: the text `data` of the configuration at `path` (none:
// NewConfiguration), with `settings` (KEY=VALUE) applied after it as --set applies them, so that
// an edition or lens they name is the one the plan is made with.
std::unique_ptr<CTarvixConfig> ConfigurationWithSettings(const std::string& path,
                                                         const std::string* data,
                                                         const std::vector<std::string>& settings,
                                                         Diagnostics& said);

// The library's file of NewConfiguration, with the note above its trigger time's line.
std::string CreatedConfigText();

// The comments of `original` (whole comment lines and comments after a value) of which
// `rewritten`, the library's Save of what it holds, has no line with the same comment.
unsigned CommentsNotKept(const std::string& original, const std::string& rewritten);

PreparedEdit PrepareConfigEdit(const std::string& path, const std::string* existing,
                               const std::vector<std::string>& settings, const std::string& origin,
                               Diagnostics& said);

} // namespace tarvix_inputs

#endif
