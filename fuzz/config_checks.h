// Checks on configuration records, shared by the targets that apply configuration text.
#ifndef TARVIX_FUZZ_CONFIG_CHECKS_H
#define TARVIX_FUZZ_CONFIG_CHECKS_H

#include <cstring>
#include <vector>

#include "TarvixConfig.h"
#include "config/parameter_table.h"
#include "fuzz_support.h"

namespace tarvix_fuzz {

// Within [low, high]; a value that is not a number passes, as the limit passes leave it.
inline bool Within(double value, double low, double high) {
    return !(value < low) && !(value > high);
}

// A numeric field's value; the table holds every field of a pass to be a number.
inline double NumberIn(const CTarvixConfig& c, const tarvix::Field& f) {
    switch (f.type) {
    case tarvix::FieldType::whole:
        return c.*f.whole;
    case tarvix::FieldType::count:
        return c.*f.count;
    case tarvix::FieldType::real:
        return c.*f.real;
    default:
        return 0;
    }
}

// The fields that the limit pass of every parameter line holding "=" brings into range, with
// the limits of the parameter table.
inline void CheckLinePassLimits(const CTarvixConfig& c) {
    static const std::vector<const tarvix::Parameter*> line_pass =
        tarvix::PassEntries(tarvix::Pass::line);
    for (const tarvix::Parameter* p : line_pass)
        TARVIX_FUZZ_CHECK(Within(NumberIn(c, p->field), p->limit.lower, p->limit.upper));
}

inline std::string SavedConfig(CTarvixConfig& c) {
    return Saved([&](void* s) { TARVIX_FUZZ_CHECK(c.Save(s)); });
}

inline bool ShortTexts(const CTarvixConfig& c) {
    for (const char* text : {c.hostname, c.logfile, c.hibernatefile, c.edition, c.lens})
        if (text != nullptr && std::strlen(text) > 1900) return false;
    return true;
}

// A configuration saved, loaded into a new record and saved again gives the same bytes from
// the second save on (the first one may still hold what a file cannot carry: values outside
// the limits, a debug level without log file). Texts long enough to make an over-long line
// end a reading early and are left out.
inline void CheckSavedFileSettles(CTarvixConfig& c) {
    std::string first = SavedConfig(c);
    if (!ShortTexts(c)) return;
    std::string previous = first;
    std::string saves[2];
    for (std::string& save : saves) {
        CTarvixConfig next;
        tarvix_test::MemoryStream in(previous);
        TARVIX_FUZZ_CHECK(next.Load(in.handle()));
        TARVIX_FUZZ_CHECK(next.logstream == nullptr);
        save = SavedConfig(next);
        previous = save;
    }
    CheckSame(saves[0], saves[1], "the second and third saved files");
}

} // namespace tarvix_fuzz

#endif
