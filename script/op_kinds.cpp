#include "op_kinds.h"

#include <cstring>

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

const KindSpec* FindKindByName(const char* name) {
    std::size_t length = std::strlen(name);
    for (const KindSpec& kind : kOpKinds)
        if (kind.name.size() == length && std::memcmp(name, kind.name.data(), length) == 0)
            return &kind;
    return nullptr;
}

const KindSpec* FindKindByCode(std::uint32_t code) {
    for (const KindSpec& kind : kOpKinds)
        if (kind.code == code) return &kind;
    return nullptr;
}

} // namespace tarvix
