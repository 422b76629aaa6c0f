#include "planner/op_effects.h"

#include <cstdint>

#include "config/parameter_table.h"
#include "script/op_kinds.h"

namespace tarvix_planner {

namespace {

using S = CTarvixScript;
using tarvix::FieldSpec;
using tarvix::Form;
using tarvix::KindSpec;
using tarvix::Slot;

// A kind whose effect the planner does not model.
constexpr OpEffectRow Row(std::uint32_t kind) {
    OpEffectRow row{};
    row.kind = kind;
    row.amount = row.images = row.rows = row.name = kNoField;
    return row;
}

constexpr OpEffectRow MoveTo(std::uint32_t kind, Axis axis, std::int8_t degrees) {
    OpEffectRow row = Row(kind);
    row.axis = axis;
    row.motion = Motion::kTo;
    row.amount = degrees;
    return row;
}

constexpr OpEffectRow Sweep(std::uint32_t kind, Axis axis, std::int8_t images,
                            std::int8_t degrees) {
    OpEffectRow row = MoveTo(kind, axis, degrees);
    row.motion = Motion::kSweep;
    row.images = images;
    return row;
}

constexpr OpEffectRow Twister(std::uint32_t kind, std::int8_t rows, std::int8_t images,
                              std::int8_t tilt_degrees) {
    OpEffectRow row = Sweep(kind, Axis::kBoth, images, tilt_degrees);
    row.motion = Motion::kTwister;
    row.rows = rows;
    return row;
}

constexpr OpEffectRow Waits(std::uint32_t kind, Wait wait, std::int8_t milliseconds) {
    OpEffectRow row = Row(kind);
    row.wait = wait;
    row.amount = milliseconds;
    return row;
}

constexpr OpEffectRow Releases(std::uint32_t kind, Release release) {
    OpEffectRow row = Row(kind);
    row.release = release;
    return row;
}

constexpr OpEffectRow Shows(std::uint32_t kind, std::int8_t text) {
    OpEffectRow row = Row(kind);
    row.shows_text = true;
    row.name = text;
    return row;
}

constexpr OpEffectRow Sets(std::uint32_t kind, State state, std::int8_t name, std::int8_t value) {
    OpEffectRow row = Row(kind);
    row.state = state;
    row.name = name;
    row.amount = value;
    return row;
}

constexpr OpEffectRow SpeedFactor(std::uint32_t kind, Axis axis, std::int8_t value) {
    OpEffectRow row = Sets(kind, State::kSpeedFactor, kNoField, value);
    row.axis = axis;
    return row;
}

} // namespace

// In the order of the kind table. The numbers are indexes into each kind's fields.
constexpr OpEffectRow kOpEffects[] = {
    MoveTo(S::op_h_angle, Axis::kPan, 0),
    MoveTo(S::op_v_angle, Axis::kTilt, 0),
    Waits(S::op_wait, Wait::kPlain, 0),
    Waits(S::op_wait_recover, Wait::kRecover, 0),
    Row(S::op_preshoot),
    Releases(S::op_shoot, Release::kShoot),
    Releases(S::op_release, Release::kEnd),
    Shows(S::op_message, 0),
    Waits(S::op_break, Wait::kUser, kNoField),
    Sets(S::op_save_state, State::kSave, kNoField, kNoField),
    Row(S::op_load_state),
    Row(S::op_zoom_angle),
    Row(S::op_exit),
    Row(S::op_aperture),
    Row(S::op_focus_pos),
    SpeedFactor(S::op_h_speed, Axis::kPan, 0),
    SpeedFactor(S::op_v_speed, Axis::kTilt, 0),
    Row(S::op_sync_preshoot),
    Row(S::op_sync_shoot),
    Row(S::op_sync_h_angle),
    Row(S::op_sync_v_angle),
    Row(S::op_sync_zoom_angle),
    Row(S::op_sync_drive_angle),
    Row(S::op_sync_out_h),
    Row(S::op_sync_out_v),
    Row(S::op_sync_out_zoom),
    Row(S::op_sync_out_drive),
    Sweep(S::op_sync_quickshot, Axis::kPan, 1, 2),
    Twister(S::op_sync_twister, 1, 2, 3),
    Sweep(S::op_sync_quickcolumn, Axis::kTilt, 1, 2),
    Row(S::op_drive_angle),
    Sets(S::op_set_int, State::kSetWhole, 0, 1),
    Sets(S::op_set_real, State::kSetReal, 0, 1),
    Sets(S::op_push, State::kPush, 0, kNoField),
    Sets(S::op_pop, State::kPop, 0, kNoField),
    Row(S::op_laserscan),
    Row(S::op_wait_exposure),
    Row(S::op_raw_cmd),
};

constexpr std::size_t kOpEffectCount = sizeof kOpEffects / sizeof kOpEffects[0];

namespace {

// Field `index` of `kind` as the kind's table places it, or null when there is none.
const FieldSpec* FieldOf(const KindSpec* kind, std::int8_t index) {
    if (kind == nullptr || index < 0 || index >= kind->field_count) return nullptr;
    return &kind->fields[index];
}

const CTarvixScript::arg* ArgOf(const CTarvixScript::op& op, Slot slot) {
    switch (slot) {
    case Slot::arg1:
        return &op.arg1;
    case Slot::arg2:
        return &op.arg2;
    case Slot::arg3:
        return &op.arg3;
    case Slot::arg4:
        return &op.arg4;
    default:
        return nullptr;
    }
}

// The number of a field in the member its form fills; 0 for a field that holds no number.
double Real(const CTarvixScript::op& op, const FieldSpec* field) {
    const CTarvixScript::arg* arg = field != nullptr ? ArgOf(op, field->slot) : nullptr;
    if (arg == nullptr) return 0;
    return field->form == Form::whole ? arg->i : arg->d;
}

std::int32_t Whole(const CTarvixScript::op& op, const FieldSpec* field) {
    const CTarvixScript::arg* arg = field != nullptr ? ArgOf(op, field->slot) : nullptr;
    return arg != nullptr && field->form == Form::whole ? arg->i : 0;
}

const char* Text(const CTarvixScript::op& op, const FieldSpec* field) {
    return field != nullptr && field->slot == Slot::text ? op.text : nullptr;
}

} // namespace

const OpEffectRow* FindEffectRow(std::uint32_t kind) {
    for (const OpEffectRow& row : kOpEffects)
        if (row.kind == kind) return &row;
    return nullptr;
}

OpEffect EffectOf(const CTarvixScript::op& op) {
    OpEffect effect;
    const OpEffectRow* row = FindEffectRow(op.kind);
    if (row == nullptr) return effect;
    const KindSpec* kind = tarvix::FindKindByCode(op.kind);
    const FieldSpec* amount = FieldOf(kind, row->amount);
    effect.axis = row->axis;
    effect.motion = row->motion;
    if (row->motion != Motion::kNone) effect.degrees = Real(op, amount);
    effect.images = Whole(op, FieldOf(kind, row->images));
    effect.rows = Whole(op, FieldOf(kind, row->rows));
    effect.wait = row->wait;
    if (row->wait != Wait::kNone) effect.milliseconds = Whole(op, amount);
    effect.release = row->release;
    effect.state = row->state;
    const char* text = Text(op, FieldOf(kind, row->name));
    (row->shows_text ? effect.message : effect.name) = text;
    if (row->state != State::kNone) effect.value = Real(op, amount);
    return effect;
}

bool ChangesParameter(const OpEffect& effect) {
    return effect.state != State::kNone && effect.state != State::kSave;
}

namespace {

// The key of the speed factor of `axis`, for the setters.
const char* SpeedFactorKey(Axis axis) {
    double CTarvixConfig::*const field =
        axis == Axis::kTilt ? &CTarvixConfig::v_speed : &CTarvixConfig::h_speed;
    for (const tarvix::Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd(); ++p)
        if (p->field.type == tarvix::FieldType::real && p->field.real == field) return p->key;
    return nullptr;
}

// A whole number read from the op is one already; the clamp keeps the conversion defined.
std::int32_t WholeValue(double value) {
    if (!(value >= INT32_MIN)) return INT32_MIN;
    return value >= INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

} // namespace

void ApplyParameter(const OpEffect& effect, CTarvixConfig& config) {
    const char* name = effect.name;
    switch (effect.state) {
    case State::kSetReal:
        if (name != nullptr) config.SetReal(name, effect.value);
        break;
    case State::kSetWhole:
        if (name != nullptr) config.SetInt(name, WholeValue(effect.value));
        break;
    case State::kPush:
        if (name != nullptr) config.PushParameter(name);
        break;
    case State::kPop:
        if (name != nullptr) config.PopParameter(name);
        break;
    case State::kSpeedFactor:
        if (const char* key = SpeedFactorKey(effect.axis)) config.SetReal(key, effect.value);
        break;
    default:
        break;
    }
}

} // namespace tarvix_planner
