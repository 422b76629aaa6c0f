// The lens a plan is shot with, kept in its configuration file so that `plan` needs no lens
// options: comment lines of the tool's own ("//tarvix focal=24"), one a key. The library cuts
// every line at its "//", so its reader, a host of the library and the tool's warnings about
// the library's keys all pass over them; a file the library saves has none.
//
// The lens key table is the one place that knows the lens a user gives: each row is a stored
// key, the tool's option and the page's field that give the same value, its words for people,
// and how its text is read, judged and stored. The tool's lens options, the module's requests,
// the page's lens fields and the stored lines all walk it: a new lens parameter is one row, one
// text of LensText and what the lens model makes of it.
#ifndef TARVIX_INPUTS_STORED_LENS_H
#define TARVIX_INPUTS_STORED_LENS_H

#include <cstddef>
#include <string>
#include <vector>

#include "inputs/diagnostics.h"
#include "inputs/lens_text.h"
#include "planner/lens_model.h"

namespace tarvix_inputs {

// What starts a stored line, after any blanks.
constexpr char kStoredLensMark[] = "//tarvix ";

// How a value is given: an option with a number, with WIDTHxHEIGHT or a projection's name, or a
// flag (a checkbox on the page, true or false in the module's requests).
enum class LensForm { kNumber, kSize, kProjection, kFlag };

struct StoredLensKey {
    const char* key;    // as the file holds it
    const char* option; // that gives it on the command line
    const char* json;   // of the module's requests and answers, and of the page's field
    const char* label;  // of the page's field, with its unit and what leaving it empty means
    const char* help;   // of the option (LensHelp adds the projections' names)
    // A value as given: the page's start where the row names the lens, else its hint; the
    // stored-lens test gives it to fit over a 15 mm equisolid lens on 36x24, so it must suit one.
    const char* example;
    LensForm form;
    bool names_lens; // the lens is given when one of these is, and fit requires them
    std::string LensText::*text;
    const char* flag; // kFlag: the text the flag gives (without it the text stays its default)
    // Reads a text, as the options and the page give it, into the lens data; throws Refusal,
    // starting with `where`, for one that does not read (the lens model judges the values).
    void (*read)(const std::string& text, const std::string& where, tarvix_planner::LensData& lens);
    // Throws Refusal, starting with `where`, for a stored value that does not read or that no
    // lens has (the widest field's upper limit waits for the projection).
    void (*check)(const std::string& value, const std::string& where);
    // The value of the text's line, or "" when the text leaves it at its default (the file then
    // holds no line); a number as the tool writes numbers.
    std::string (*write)(const std::string& text);
};

struct StoredLensKeyList {
    const StoredLensKey* first;
    std::size_t count;
    const StoredLensKey* begin() const { return first; }
    const StoredLensKey* end() const { return first + count; }
};
StoredLensKeyList StoredLensKeys();
// Null for a key that is none of the table's (compared without regard to case).
const StoredLensKey* FindStoredLensKey(const std::string& key);
// "focal, sensor, ...", for messages.
std::string StoredLensKeyNames();
// The option's help text.
std::string LensHelp(const StoredLensKey& key);

struct StoredLensLine {
    const StoredLensKey* key;
    std::string value;
    unsigned number; // of the line in the file
};

struct StoredLens {
    LensText lens;                     // the stored values over the defaults
    std::vector<StoredLensLine> lines; // the line that sets each key (its last), in file order
    bool empty() const { return lines.empty(); }
    const StoredLensLine* LineOf(const StoredLensKey& key) const;
};

// The lens stored in the configuration text `data` of the file at `path` (which names it in
// messages). Warns about a stored line whose key is none of the table's or that holds no "=";
// throws Refusal ("PATH:LINE: focal: ...") for a value that does not read.
StoredLens ReadStoredLens(const std::string& path, const std::string& data, Diagnostics& said);

// The lens of the command line over the stored one: a key whose option was given (`given`
// holds one flag a row of the table) takes the command line's value, every other the stored
// one. A note names each stored value that an option replaces with another.
LensText LensOver(const StoredLens& stored, const LensText& command_line,
                  const std::vector<bool>& given, const std::string& path, Diagnostics& said);

// A stored key to set: "" removes its line.
struct StoredLensEdit {
    const StoredLensKey* key;
    std::string value;
};

// Every key of the table as `lens` has it, for storing a whole lens.
std::vector<StoredLensEdit> EditsOfLens(const LensText& lens);

// Whether `setting` (KEY=VALUE) sets a stored key; when it does, its value is checked as the
// reader checks it (Refusal "ORIGIN 'SETTING': ...") and the edit added to `edits`.
bool ReadStoredLensSetting(const std::string& setting, const std::string& origin,
                           std::vector<StoredLensEdit>& edits);

// `text` with `edits` made: the last line of a key is rewritten (or removed), its earlier lines
// removed; a key without a line is added after the last stored line, or at the end of the file
// below a comment that says what the lines are. Every other byte stays; new lines end as the
// file's do.
std::string EditStoredLens(const std::string& text, const std::vector<StoredLensEdit>& edits);

// The stored lines of `data` below the comment that says what they are, each ended by `end`,
// for a file written anew; "" when it has none.
std::string StoredLensSection(const std::string& data, const std::string& end);

} // namespace tarvix_inputs

#endif
