#include "inputs/keys.h"

#include <algorithm>

#include "assembly/assembly_internal.h"
#include "config/config_file.h"
#include "config/parameter_table.h"
#include "lens/lens_internal.h"
#include "script/op_kinds.h"

namespace tarvix_inputs {

namespace {

KeyList NamesOf(std::size_t count, const char* (*name)(std::size_t)) {
    KeyList keys;
    for (std::size_t i = 0; i < count; ++i) keys.emplace_back(name(i));
    return keys;
}

// How a kind's op line carries its arguments, from the fields its parser reads.
OpForm FormOf(const tarvix::KindSpec& kind) {
    if (kind.field_count == 0) return OpForm::kBare;
    if (kind.fields[0].form == tarvix::Form::name) return OpForm::kParameter;
    return OpForm::kValue;
}

bool TakesExpression(const tarvix::KindSpec& kind) {
    for (std::uint8_t i = 0; i < kind.field_count; ++i)
        if (kind.fields[i].form == tarvix::Form::expression) return true;
    return false;
}

} // namespace

const KeyList& ConfigKeys() {
    static const KeyList keys = [] {
        KeyList names;
        for (const tarvix::Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd();
             ++p)
            names.emplace_back(p->key);
        names.emplace_back(tarvix::kVersionKey);
        return names;
    }();
    return keys;
}

const KeyList& AssemblyKeys() {
    static const KeyList keys = NamesOf(tarvix::AssemblyKeyCount(), tarvix::AssemblyKey);
    return keys;
}

const KeyList& LensKeys() {
    static const KeyList keys = NamesOf(tarvix::LensKeyCount(), tarvix::LensKey);
    return keys;
}

namespace {

const tarvix::ValueForm* FormOf(const KeyList& keys, const tarvix::ValueForm& (*form)(std::size_t),
                                const std::string& lowered) {
    const auto at = std::find(keys.begin(), keys.end(), lowered);
    return at == keys.end() ? nullptr : &form(static_cast<std::size_t>(at - keys.begin()));
}

} // namespace

const tarvix::ValueForm* FormOfAssemblyKey(const std::string& lowered) {
    return FormOf(AssemblyKeys(), tarvix::AssemblyKeyForm, lowered);
}

const tarvix::ValueForm* FormOfLensKey(const std::string& lowered) {
    return FormOf(LensKeys(), tarvix::LensKeyForm, lowered);
}

bool IsKey(const KeyList& keys, const std::string& lowered) {
    return std::find(keys.begin(), keys.end(), lowered) != keys.end();
}

namespace {

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Hyphens and underscores are mixed up so often in these keys that they count as equal.
std::string Folded(std::string key) {
    std::replace(key.begin(), key.end(), '_', '-');
    return key;
}

} // namespace

std::string NearestKey(const KeyList& keys, const std::string& key) {
    const std::size_t allowed = key.size() <= 4 ? 1 : 2;
    std::string best;
    std::size_t best_distance = allowed + 1;
    for (const std::string& known : keys) {
        // The name itself is no suggestion: it is refused for another reason.
        if (known == key) continue;
        const std::size_t distance = EditDistance(Folded(key), Folded(known));
        if (distance < best_distance) {
            best = known;
            best_distance = distance;
        }
    }
    return best;
}

std::string DidYouMean(const KeyList& keys, const std::string& key) {
    const std::string near = NearestKey(keys, key);
    return near.empty() ? std::string() : " (did you mean '" + near + "'?)";
}

const std::vector<OpKind>& OpKinds() {
    static const std::vector<OpKind> kinds = [] {
        std::vector<OpKind> list;
        for (std::size_t i = 0; i < tarvix::kOpKindCount; ++i) {
            const tarvix::KindSpec& kind = tarvix::kOpKinds[i];
            list.push_back({kind.code, kind.name, FormOf(kind), TakesExpression(kind)});
        }
        return list;
    }();
    return kinds;
}

const OpKind* FindOpKind(std::uint32_t code) {
    for (const OpKind& kind : OpKinds())
        if (kind.code == code) return &kind;
    return nullptr;
}

const OpKind* FindOpKindByName(const std::string& lowered) {
    for (const OpKind& kind : OpKinds())
        if (lowered == kind.name) return &kind;
    return nullptr;
}

KeyList OpKindNames() {
    KeyList names;
    for (const OpKind& kind : OpKinds()) names.emplace_back(kind.name);
    return names;
}

} // namespace tarvix_inputs
