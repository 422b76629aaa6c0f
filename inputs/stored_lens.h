// The lens a plan is shot with, kept in its configuration file so that `plan` needs no lens
// options: comment lines of the tool's own ("//tarvix focal=24"), one a key. The library cuts
// every line at its "//", so its reader, a host of the library and the tool's warnings about
// the library's keys all pass over them; a file the library saves has none.
//
// Which keys are kept is one table: a key, the option that gives the same value, and how the
// value is written from a LensText and read back into it. A new lens option is one row.
#ifndef TARVIX_INPUTS_STORED_LENS_H
#define TARVIX_INPUTS_STORED_LENS_H

#include <cstddef>
#include <string>
#include <vector>

#include "inputs/diagnostics.h"
#include "inputs/lens_text.h"

namespace tarvix_inputs {

// What starts a stored line, after any blanks.
constexpr char kStoredLensMark[] = "//tarvix ";

struct StoredLensKey {
    const char* key;    // as the file holds it
    const char* option; // that gives it on the command line
    // The value of the line, or "" when `lens` leaves it at its default (the file holds no line).
    std::string (*write)(const LensText& lens);
    // Sets the member from `value`; throws Refusal, starting with `where`, for one that does
    // not read (the lens model judges the numbers).
    void (*read)(const std::string& value, const std::string& where, LensText& lens);
    // Copies the member from one lens text to another.
    void (*take)(const LensText& from, LensText& to);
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
