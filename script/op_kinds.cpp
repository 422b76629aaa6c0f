#include "op_kinds.h"

#include <cstdint>
#include <cstring>

#include "op_kind_list.h"

namespace tarvix {

namespace {

using S = CTarvixScript;

constexpr FieldSpec kDeviceWhole{Slot::device, Form::whole};
constexpr FieldSpec kArg1Whole{Slot::arg1, Form::whole};
constexpr FieldSpec kArg2Whole{Slot::arg2, Form::whole};
constexpr FieldSpec kArg3Whole{Slot::arg3, Form::whole};
constexpr FieldSpec kArg4Whole{Slot::arg4, Form::whole};
constexpr FieldSpec kArg1Real{Slot::arg1, Form::real};
constexpr FieldSpec kArg2Real{Slot::arg2, Form::real};
constexpr FieldSpec kArg3Real{Slot::arg3, Form::real};
constexpr FieldSpec kArg4Real{Slot::arg4, Form::real};
constexpr FieldSpec kArg1Expression{Slot::arg1, Form::expression};
constexpr FieldSpec kText{Slot::text, Form::text};
constexpr FieldSpec kName{Slot::text, Form::name};

constexpr KindSpec Plain(std::uint32_t code, std::string_view name) {
    return {code, name, 0, false, 0, {}};
}

constexpr KindSpec With(std::uint32_t code, std::string_view name, FieldSpec a) {
    return {code, name, 1, false, 1, {a}};
}

constexpr KindSpec With(std::uint32_t code, std::string_view name, FieldSpec a, FieldSpec b) {
    return {code, name, 1, false, 2, {a, b}};
}

constexpr KindSpec With(std::uint32_t code, std::string_view name, FieldSpec a, FieldSpec b,
                        FieldSpec c) {
    return {code, name, 1, false, 3, {a, b, c}};
}

constexpr KindSpec With(std::uint32_t code, std::string_view name, FieldSpec a, FieldSpec b,
                        FieldSpec c, FieldSpec d) {
    return {code, name, 1, false, 4, {a, b, c, d}};
}

// A parameter op needs both its name and its number.
constexpr KindSpec Parameter(std::uint32_t code, std::string_view name, FieldSpec number) {
    return {code, name, 2, false, 2, {kName, number}};
}

constexpr KindSpec Message(std::uint32_t code, std::string_view name) {
    return {code, name, 1, true, 1, {kText}};
}

} // namespace

// In the order of the kind list (op_kind_list.h).
constexpr KindSpec kOpKinds[] = {
    With(S::op_h_angle, "op_h-angle", kArg1Expression),
    With(S::op_v_angle, "op_v-angle", kArg1Expression),
    With(S::op_wait, "op_wait", kArg1Whole),
    With(S::op_wait_recover, "op_wait-recover", kArg1Whole),
    Plain(S::op_preshoot, "op_preshoot"),
    Plain(S::op_shoot, "op_shoot"),
    Plain(S::op_release, "op_release"),
    Message(S::op_message, "op_message"),
    Plain(S::op_break, "op_break"),
    Plain(S::op_save_state, "op_save_state"),
    With(S::op_load_state, "op_load_state", kArg1Real, kArg2Real),
    With(S::op_zoom_angle, "op_zoom-angle", kArg1Expression),
    Plain(S::op_exit, "op_exit"),
    With(S::op_aperture, "op_aperture", kArg1Expression),
    With(S::op_focus_pos, "op_focus-pos", kArg1Whole),
    With(S::op_h_speed, "op_h-speed", kArg1Expression),
    With(S::op_v_speed, "op_v-speed", kArg1Expression),
    With(S::op_sync_preshoot, "op_sync_preshoot", kArg1Whole, kArg2Whole, kArg3Whole, kArg4Whole),
    With(S::op_sync_shoot, "op_sync_shoot", kArg1Whole, kArg2Whole, kArg3Whole, kArg4Whole),
    With(S::op_sync_h_angle, "op_sync_h-angle", kArg1Whole, kArg2Real),
    With(S::op_sync_v_angle, "op_sync_v-angle", kArg1Whole, kArg2Real),
    With(S::op_sync_zoom_angle, "op_sync_zoom-angle", kArg1Whole, kArg2Real),
    With(S::op_sync_drive_angle, "op_sync_drive-angle", kDeviceWhole, kArg1Whole, kArg2Real),
    With(S::op_sync_out_h, "op_sync_out_h", kArg1Whole),
    With(S::op_sync_out_v, "op_sync_out_v", kArg1Whole),
    With(S::op_sync_out_zoom, "op_sync_out_zoom", kArg1Whole),
    With(S::op_sync_out_drive, "op_sync_out_drive", kDeviceWhole, kArg1Whole),
    With(S::op_sync_quickshot, "op_sync_quickshot", kArg1Whole, kArg2Whole, kArg3Real),
    With(S::op_sync_twister, "op_sync_twister", kArg1Whole, kArg2Whole, kArg3Whole, kArg4Real),
    With(S::op_sync_quickcolumn, "op_sync_quickcolumn", kArg1Whole, kArg2Whole, kArg3Real),
    With(S::op_drive_angle, "op_drive-angle", kDeviceWhole, kArg1Real),
    Parameter(S::op_set_int, "op_set_int", kArg1Whole),
    Parameter(S::op_set_real, "op_set_real", kArg1Real),
    With(S::op_push, "op_push", kText),
    With(S::op_pop, "op_pop", kText),
    With(S::op_laserscan, "op_laserscan", kArg1Whole, kArg2Whole, kArg3Real),
    Plain(S::op_wait_exposure, "op_wait_exposure"),
    With(S::op_raw_cmd, "op_raw_cmd", kDeviceWhole, kText),
};

constexpr std::size_t kOpKindCount = sizeof kOpKinds / sizeof kOpKinds[0];

namespace {

// Whether the list names `kind`. Its switch names only the list's kinds, with a kind of the
// enum that it lacks made an error whatever the build's warning flags: so every enumerator is
// listed, and through the check below has its row.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
constexpr bool Listed(CTarvixScript::op_kind kind) {
    switch (kind) {
#define TARVIX_OP_KIND_CASE(name) case CTarvixScript::name:
        TARVIX_OP_KINDS(TARVIX_OP_KIND_CASE)
#undef TARVIX_OP_KIND_CASE
        return true;
    }
    return false;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

constexpr std::uint32_t CodeOf(const KindSpec& kind) {
    return kind.code;
}

constexpr bool EveryRowIsListed() {
    for (const KindSpec& kind : kOpKinds)
        if (!Listed(CTarvixScript::op_kind(kind.code))) return false;
    return true;
}

static_assert(RowsFollowKindOrder(kOpKinds, CodeOf), "one row per listed kind, in its order");
static_assert(EveryRowIsListed(), "every row is a kind of the enum");

// Perfect hashes into the table of kinds, by name and by code, built with the table: every kind
// has a slot of its own, so a lookup is one multiplication, one load and one comparison, with
// no probing whose branches a mix of kinds would mispredict.
constexpr std::size_t kIndexBits = 8;
constexpr std::size_t kIndexSize = std::size_t{1} << kIndexBits;
static_assert(kIndexSize >= 4 * kOpKindCount, "sparse enough for a multiplier to be found soon");

constexpr std::size_t Spread(std::uint32_t key, std::uint32_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (32 - kIndexBits));
}

// The length and a few characters, where the names differ, tell every name apart.
constexpr std::uint32_t NameKey(std::string_view name) {
    std::size_t n = name.size();
    std::uint32_t h = static_cast<std::uint32_t>(n);
    if (n >= 4) {
        h = h * 31 + static_cast<unsigned char>(name[3]);
        h = h * 31 + static_cast<unsigned char>(name[n / 2 + 1]);
        h = h * 31 + static_cast<unsigned char>(name[n - 2]);
        h = h * 31 + static_cast<unsigned char>(name[n - 1]);
    }
    return h;
}

constexpr std::uint32_t CodeKey(std::uint32_t code) {
    return code ^ (code >> 16);
}

// One index: the first odd multiplier from the golden ratio's on that gives every key a slot
// of its own. A multiplier of 0 means that none was found.
struct PerfectIndex {
    std::uint32_t multiplier = 0;
    std::uint8_t entries[kIndexSize] = {}; // an entry of kOpKinds plus one; 0 for none

    template <class Key> constexpr explicit PerfectIndex(Key key) {
        for (std::uint32_t m = 0x9E3779B1u, tries = 0; tries < 4096; m += 2, ++tries) {
            if (Place(key, m)) {
                multiplier = m;
                return;
            }
        }
    }
    template <class Key> constexpr bool Place(Key key, std::uint32_t m) {
        for (auto& entry : entries) entry = 0;
        for (std::size_t i = 0; i < kOpKindCount; ++i) {
            std::uint8_t& entry = entries[Spread(key(kOpKinds[i]), m)];
            if (entry != 0) return false;
            entry = static_cast<std::uint8_t>(i + 1);
        }
        return true;
    }
    // The one kind that may have `key`, or null.
    constexpr const KindSpec* Candidate(std::uint32_t key) const {
        std::uint8_t entry = entries[Spread(key, multiplier)];
        return entry != 0 ? &kOpKinds[entry - 1] : nullptr;
    }
};

constexpr PerfectIndex kByName([](const KindSpec& kind) { return NameKey(kind.name); });
constexpr PerfectIndex kByCode([](const KindSpec& kind) { return CodeKey(kind.code); });
static_assert(kByName.multiplier != 0 && kByCode.multiplier != 0, "every kind has its own slot");

// Equal texts of `n` characters, compared in overlapping words: the names are 6 to 19 long.
bool SameText(const char* a, const char* b, std::size_t n) {
    if (n < 4) return std::memcmp(a, b, n) == 0;
    if (n < 8) {
        std::uint32_t x[2], y[2];
        std::memcpy(&x[0], a, 4);
        std::memcpy(&x[1], a + n - 4, 4);
        std::memcpy(&y[0], b, 4);
        std::memcpy(&y[1], b + n - 4, 4);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    std::uint64_t x[3], y[3];
    std::memcpy(&x[0], a, 8);
    std::memcpy(&x[1], a + n / 2 - 4, 8);
    std::memcpy(&x[2], a + n - 8, 8);
    std::memcpy(&y[0], b, 8);
    std::memcpy(&y[1], b + n / 2 - 4, 8);
    std::memcpy(&y[2], b + n - 8, 8);
    bool same = ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
    // Three words cover 24 characters; longer texts compare their middle as well.
    return same && (n <= 24 || std::memcmp(a + 8, b + 8, n - 16) == 0);
}

} // namespace

const KindSpec* FindKindByName(std::string_view name) {
    const KindSpec* kind = kByName.Candidate(NameKey(name));
    return kind != nullptr && kind->name.size() == name.size() &&
                   SameText(kind->name.data(), name.data(), name.size())
               ? kind
               : nullptr;
}

const KindSpec* FindKindByCode(std::uint32_t code) {
    const KindSpec* kind = kByCode.Candidate(CodeKey(code));
    return kind != nullptr && kind->code == code ? kind : nullptr;
}

} // namespace tarvix
