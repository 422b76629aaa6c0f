// The configuration record's lifecycle: defaults, deep copies and the release of what it owns.
#include "TarvixConfig.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "../common/chain.h"
#include "../common/text.h"
#include "log_file.h"
#include "parameter_table.h"

namespace {

using tarvix::FieldType;
using tarvix::Parameter;

template <typename Visit> void ForEachParameter(Visit visit) {
    for (const Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd(); ++p)
        visit(*p);
}

template <typename Visit> void ForEachText(Visit visit) {
    ForEachParameter([&](const Parameter& p) {
        if (p.field.type == FieldType::text) visit(p.field.text, p.initial.text);
    });
}

void ReleaseTexts(CTarvixConfig& c) {
    ForEachText([&](char* CTarvixConfig::*text, const char*) {
        delete[](c.*text);
        c.*text = nullptr;
    });
}

// Sets every field that holds a plain value to its default; texts are left to OwnDefaultTexts.
void SetPlainDefaults(CTarvixConfig& c) {
    ForEachParameter([&](const Parameter& p) {
        const tarvix::Field& f = p.field;
        const double number = p.initial.number;
        switch (f.type) {
        case FieldType::whole:
            c.*f.whole = static_cast<std::int32_t>(number);
            break;
        case FieldType::count:
            c.*f.count = static_cast<std::uint32_t>(number);
            break;
        case FieldType::real:
            c.*f.real = number;
            break;
        case FieldType::flag:
            c.*f.flag = number != 0;
            break;
        case FieldType::address:
            std::fill(std::begin(c.*f.address), std::end(c.*f.address),
                      static_cast<std::uint8_t>(number));
            break;
        case FieldType::text:
            break;
        }
    });
}

// Gives `c` (whose texts are not yet set) copies of the default texts; on failure `c` is left
// without texts and the exception propagates.
void OwnDefaultTexts(CTarvixConfig& c) {
    ForEachText([&](char* CTarvixConfig::*text, const char*) { c.*text = nullptr; });
    try {
        ForEachText([&](char* CTarvixConfig::*text, const char* initial) {
            c.*text = tarvix::DuplicateText(initial);
        });
    } catch (...) {
        ReleaseTexts(c);
        throw;
    }
}

// Copies every field that holds a plain value; texts, stream, stack and members are the
// caller's.
void CopyValues(CTarvixConfig& to, const CTarvixConfig& from) {
    ForEachParameter([&](const Parameter& p) {
        const tarvix::Field& f = p.field;
        switch (f.type) {
        case FieldType::whole:
            to.*f.whole = from.*f.whole;
            break;
        case FieldType::count:
            to.*f.count = from.*f.count;
            break;
        case FieldType::real:
            to.*f.real = from.*f.real;
            break;
        case FieldType::flag:
            to.*f.flag = from.*f.flag;
            break;
        case FieldType::address:
            std::copy(std::begin(from.*f.address), std::end(from.*f.address), to.*f.address);
            break;
        case FieldType::text:
            break;
        }
    });
    to.untouched = from.untouched;
}

// Gives `to` (whose texts and stack are not yet set) copies of those of `from`; on failure `to`
// is left without them and the exception propagates.
void CopyOwned(CTarvixConfig& to, const CTarvixConfig& from) {
    ForEachText([&](char* CTarvixConfig::*text, const char*) { to.*text = nullptr; });
    to.parameter_stack = nullptr;
    try {
        ForEachText([&](char* CTarvixConfig::*text, const char*) {
            to.*text = tarvix::DuplicateText(from.*text);
        });
        to.parameter_stack = tarvix::CopyChain(from.parameter_stack).head;
    } catch (...) {
        ReleaseTexts(to);
        throw;
    }
}

} // namespace

// The fields of the parameter table take their defaults from it.
CTarvixConfig::CTarvixConfig() : logstream(nullptr), untouched(true), parameter_stack(nullptr) {
    SetPlainDefaults(*this);
    OwnDefaultTexts(*this);
}

CTarvixConfig::CTarvixConfig(const CTarvixConfig& other)
    : logstream(nullptr), assembly(other.assembly), lens_description(other.lens_description),
      script(other.script), parameter_stack(nullptr) {
    CopyValues(*this, other);
    CopyOwned(*this, other);
}

CTarvixConfig& CTarvixConfig::operator=(const CTarvixConfig& other) {
    if (this == &other) return *this;
    assembly = other.assembly;
    lens_description = other.lens_description;
    script = other.script;
    ReleaseTexts(*this);
    tarvix::ReleaseChain(parameter_stack);
    tarvix::CloseLog(*this);
    CopyValues(*this, other);
    CopyOwned(*this, other);
    return *this;
}

CTarvixConfig::~CTarvixConfig() {
    delete[] hostname;
    delete[] edition;
    delete[] lens;
    tarvix::CloseLog(*this);
    delete[] logfile;
    delete[] hibernatefile;
    tarvix::ReleaseChain(parameter_stack);
    script.ClearOps();
}
