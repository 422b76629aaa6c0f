// The library's file formats as the tool uses them: the keys of the configuration, assembly
// and lens files and the op kinds of script files, each taken from the table that the
// library's own reader walks. The library passes unknown names over in silence; the tool uses
// these lists to tell the user.
#ifndef TARVIX_INPUTS_KEYS_H
#define TARVIX_INPUTS_KEYS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix {
struct ValueForm;
}

namespace tarvix_inputs {

using KeyList = std::vector<std::string>;

const KeyList& ConfigKeys();   // the keys of a parameter line, and "version"
const KeyList& AssemblyKeys(); // the keys of an assembly file
const KeyList& LensKeys();     // the keys of a lens description file

// What the value of an assembly or lens key (lower case) holds, as the library's reader
// takes it; null for another key.
const tarvix::ValueForm* FormOfAssemblyKey(const std::string& lowered);
const tarvix::ValueForm* FormOfLensKey(const std::string& lowered);

bool IsKey(const KeyList& keys, const std::string& lowered);
// The known key nearest to `key` by a few edits, other than `key` itself, or "" when none is
// near.
std::string NearestKey(const KeyList& keys, const std::string& key);
// " (did you mean 'x'?)" or "".
std::string DidYouMean(const KeyList& keys, const std::string& key);

// How an op line of a kind carries its arguments.
enum class OpForm {
    kBare,      // no arguments; a value is ignored
    kValue,     // needs "=" and a value
    kParameter, // needs "=", a parameter name, a comma and a number
};

struct OpKind {
    std::uint32_t code;
    std::string_view name;
    OpForm form;
    bool takes_expression; // an argument is an expression over variables
};

const std::vector<OpKind>& OpKinds();
const OpKind* FindOpKind(std::uint32_t code);
const OpKind* FindOpKindByName(const std::string& lowered);
KeyList OpKindNames();

} // namespace tarvix_inputs

#endif
