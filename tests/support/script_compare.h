// Compares operation scripts by what their op lines carry, for tests and fuzz targets that check
// that a script survives saving and loading. The table below is written from the op line
// syntax on its own, so it does not share a mistake with the library's table of kinds.
#ifndef TARVIX_TESTS_SCRIPT_COMPARE_H
#define TARVIX_TESTS_SCRIPT_COMPARE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TarvixScript.h"

namespace tarvix_test {

// What an op line carries in each of the op's fields, in the order device, arg1 to arg4, text:
// 'i' a whole number, 'r' a real number, 'e' an expression (a real), 't' a text, '-' nothing.
struct KindLayout {
    std::uint32_t code;
    const char* name;
    const char* fields;
};

inline const std::vector<KindLayout>& KindLayouts() {
    using S = CTarvixScript;
    static const std::vector<KindLayout> layouts = {
        {S::op_h_angle, "op_h-angle", "-e----"},
        {S::op_v_angle, "op_v-angle", "-e----"},
        {S::op_wait, "op_wait", "-i----"},
        {S::op_wait_recover, "op_wait-recover", "-i----"},
        {S::op_preshoot, "op_preshoot", "------"},
        {S::op_shoot, "op_shoot", "------"},
        {S::op_release, "op_release", "------"},
        {S::op_message, "op_message", "-----t"},
        {S::op_break, "op_break", "------"},
        {S::op_save_state, "op_save_state", "------"},
        {S::op_load_state, "op_load_state", "-rr---"},
        {S::op_zoom_angle, "op_zoom-angle", "-e----"},
        {S::op_exit, "op_exit", "------"},
        {S::op_aperture, "op_aperture", "-e----"},
        {S::op_focus_pos, "op_focus-pos", "-i----"},
        {S::op_h_speed, "op_h-speed", "-e----"},
        {S::op_v_speed, "op_v-speed", "-e----"},
        {S::op_sync_preshoot, "op_sync_preshoot", "-iiii-"},
        {S::op_sync_shoot, "op_sync_shoot", "-iiii-"},
        {S::op_sync_h_angle, "op_sync_h-angle", "-ir---"},
        {S::op_sync_v_angle, "op_sync_v-angle", "-ir---"},
        {S::op_sync_zoom_angle, "op_sync_zoom-angle", "-ir---"},
        {S::op_sync_drive_angle, "op_sync_drive-angle", "iir---"},
        {S::op_sync_out_h, "op_sync_out_h", "-i----"},
        {S::op_sync_out_v, "op_sync_out_v", "-i----"},
        {S::op_sync_out_zoom, "op_sync_out_zoom", "-i----"},
        {S::op_sync_out_drive, "op_sync_out_drive", "ii----"},
        {S::op_sync_quickshot, "op_sync_quickshot", "-iir--"},
        {S::op_sync_twister, "op_sync_twister", "-iiir-"},
        {S::op_sync_quickcolumn, "op_sync_quickcolumn", "-iir--"},
        {S::op_drive_angle, "op_drive-angle", "ir----"},
        {S::op_set_int, "op_set_int", "-i---t"},
        {S::op_set_real, "op_set_real", "-r---t"},
        {S::op_push, "op_push", "-----t"},
        {S::op_pop, "op_pop", "-----t"},
        {S::op_laserscan, "op_laserscan", "-iir--"},
        {S::op_wait_exposure, "op_wait_exposure", "------"},
        {S::op_raw_cmd, "op_raw_cmd", "i----t"},
    };
    return layouts;
}

inline const KindLayout* FindLayout(std::uint32_t code) {
    for (const KindLayout& k : KindLayouts())
        if (k.code == code) return &k;
    return nullptr;
}

enum class Reals {
    exact, // reals as their shortest exact form
    saved, // reals as a script file writes them, six decimals
};

// A negative number that rounds to zero is zero again when read back (a leading minus is a
// subtraction from zero), so its saved form drops the sign.
inline std::string FormatReal(double value, Reals reals) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, reals == Reals::exact ? "%.17g" : "%f", value);
    if (reals == Reals::saved && std::string(buffer) == "-0.000000") return "0.000000";
    return buffer;
}

// One op as the text of the fields its kind carries. Saved form: a missing text reads as an
// empty one, since a script file has no way to tell them apart.
inline std::string Describe(const CTarvixScript::op& o, Reals reals) {
    const KindLayout* layout = FindLayout(o.kind);
    std::string out = layout != nullptr ? layout->name : "kind " + std::to_string(o.kind);
    if (layout == nullptr) return out;
    const CTarvixScript::arg* args[] = {&o.arg1, &o.arg2, &o.arg3, &o.arg4};
    for (int f = 0; f < 6; ++f) {
        char form = layout->fields[f];
        if (form == '-') continue;
        out += ' ';
        if (f == 0) {
            out += std::to_string(o.device);
        } else if (f == 5) {
            out += o.text != nullptr ? "\"" + std::string(o.text) + "\""
                                     : (reals == Reals::saved ? "\"\"" : "(null)");
        } else if (form == 'i') {
            out += std::to_string(args[f - 1]->i);
        } else {
            out += FormatReal(args[f - 1]->d, reals);
        }
    }
    return out;
}

// The ops of `s`, described. Saved form: the ops that a script file keeps, which leaves out
// messages without text and kinds outside the table (both are written as empty lines).
inline std::vector<std::string> DescribeAll(const CTarvixScript& s, Reals reals) {
    std::vector<std::string> out;
    for (const CTarvixScript::op* o = s.first; o != nullptr; o = o->next) {
        bool blank = FindLayout(o->kind) == nullptr ||
                     (o->kind == CTarvixScript::op_message && o->text == nullptr);
        if (reals == Reals::saved && blank) continue;
        out.push_back(Describe(*o, reals));
    }
    return out;
}

// True when saving `s` and loading the file must give back its ops: no text holds a line end
// (the reader would split the line there) or is long enough to make an over-long line, and
// every expression argument is a finite number whose six-decimal form is short enough to be
// read as a number again.
constexpr std::size_t kLongestSafeText = 1900; // a saved line adds less than 100 characters

inline bool SurvivesSaving(const CTarvixScript& s) {
    for (const CTarvixScript::op* o = s.first; o != nullptr; o = o->next) {
        const KindLayout* layout = FindLayout(o->kind);
        if (layout == nullptr) continue;
        if (o->text != nullptr) {
            std::size_t length = 0;
            for (const char* c = o->text; *c != '\0'; ++c, ++length)
                if (*c == '\r' || *c == '\n') return false;
            if (length > kLongestSafeText) return false;
        }
        const CTarvixScript::arg* args[] = {&o->arg1, &o->arg2, &o->arg3, &o->arg4};
        for (int f = 1; f < 5; ++f)
            if (layout->fields[f] == 'e' && !(std::fabs(args[f - 1]->d) < 1e200)) return false;
    }
    return true;
}

} // namespace tarvix_test

#endif
