#include "planner/preset_plan.h"

#include <limits>
#include <new>

#include "plan/generator.h"
#include "plan/tile.h"
#include "planner/plan_size.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

using tarvix::PlanState;
using tarvix::Script;

// A pass over the places. The head may stand anywhere when a pass starts, so its first place
// sets both axes; after that an axis that keeps its angle is not moved.
void EmitPresetPass(PlanState& state, const Preset& preset) {
    const PresetPlace* before = nullptr;
    for (const PresetPlace& place : preset.places) {
        if (state.HasVerticalDrive() && (before == nullptr || before->pitch != place.pitch))
            state.Emit(tarvix::Real(Script::op_v_angle, place.pitch));
        if (state.HasHorizontalDrive() && (before == nullptr || before->yaw != place.yaw))
            state.Emit(tarvix::Real(Script::op_h_angle, place.yaw));
        tarvix::EmitTile(state);
        before = &place;
    }
}

void EmitPresetPlan(PlanState& state, const Preset& preset) {
    auto pass = [&state, &preset](std::uint64_t) { EmitPresetPass(state, preset); };
    tarvix::EmitPasses(state, tarvix::IndexedBody(pass));
}

tarvix::PlanSize CountPresetPlan(const CTarvixConfig& config, const Preset& preset) {
    constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();
    tarvix::CountingSink counter({kUnlimited, kUnlimited});
    PlanState state{config, counter, false};
    EmitPresetPlan(state, preset);
    return counter.size();
}

// An axis without a drive can only hold one angle for the whole preset.
void CheckDrives(const CTarvixConfig& config, const Preset& preset) {
    struct Axis {
        bool driven;
        double PresetPlace::*angle;
        const char* name;
        const char* drive;
    };
    const Axis axes[] = {
        {config.assembly.horizontal_drive != -1, &PresetPlace::yaw, "yaw",
         "pan (horizontal_drive)"},
        {config.assembly.vertical_drive != -1, &PresetPlace::pitch, "pitch",
         "tilt (vertical_drive)"},
    };
    for (const Axis& axis : axes) {
        if (axis.driven) continue;
        for (const PresetPlace& place : preset.places)
            if (place.*axis.angle != preset.places.front().*axis.angle)
                throw Refusal(Printf("preset \"%s\" turns the %s, and the assembly has no %s "
                                     "drive",
                                     Printable(preset.name).c_str(), axis.name, axis.drive));
    }
}

std::vector<std::string> UnusedSettings(const CTarvixConfig& config) {
    std::vector<std::string> notes;
    if (config.twister || config.quickshot)
        notes.push_back(Printf("a preset is shot stop and shoot, one tile a place: %s is not used",
                               config.twister ? "twister=true" : "quickshot=true"));
    return notes;
}

} // namespace

std::vector<std::string> GeneratePresetPlan(const CTarvixConfig& config, const Preset& preset,
                                            CTarvixScript& plan, bool resumed) {
    if (preset.places.empty())
        throw Refusal(Printf("preset \"%s\" has no picture", Printable(preset.name).c_str()));
    CheckDrives(config, preset);
    const tarvix::PlanSize counted = CountPresetPlan(config, preset);
    const std::uint64_t passes = std::uint64_t{config.repetitions} + 1;
    const PlanSize size =
        SizeOfStopTiles(config, counted.ops, counted.bytes, counted.shots,
                        Printf("%llu x %zu places of preset",
                               static_cast<unsigned long long>(passes), preset.places.size()));
    CheckRoomForPlan(size, resumed);
    plan.ClearOps();
    try {
        // Within the room checked the shots fit 32 bits, as a script counts its ops.
        tarvix::AppendingSink appender(plan, static_cast<std::uint32_t>(counted.shots));
        PlanState state{config, appender, false};
        EmitPresetPlan(state, preset);
    } catch (const std::bad_alloc&) {
        plan.ClearOps();
        RefusePlan(size, resumed);
    }
    return UnusedSettings(config);
}

} // namespace tarvix_planner
