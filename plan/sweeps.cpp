// Sweeps: one synchronised op shoots a whole row, a whole column or the whole panorama.
#include "sweeps.h"

#include "tile.h"

namespace tarvix {

namespace {

// The extent of one sweep; a meander sweeps every odd row or column backwards.
struct Sweep {
    double start;
    double end;
};

Sweep SweepOf(const PlanState& state, std::uint64_t index, double from, double to) {
    if (state.meander && index % 2 == 1) return {to, from};
    return {from, to};
}

bool ReturnsAtOwnSpeed(const PlanState& state) {
    return !state.meander && state.config.quickshot_return > 0;
}

// Moves to the start of a sweep; without meander the return runs at its own speed, set on
// the host's parameter stack around the move.
void EmitMoveToStart(PlanState& state, const PlanOp& move, const char* speed) {
    bool own_speed = ReturnsAtOwnSpeed(state);
    if (own_speed) {
        state.Emit(Named(Script::op_push, speed));
        PlanOp set = Named(Script::op_set_real, speed);
        set.arg1 = RealArg(state.config.quickshot_return);
        state.Emit(set);
    }
    state.Emit(move);
    if (own_speed) state.Emit(Named(Script::op_pop, speed));
}

void EmitSettle(PlanState& state) {
    state.Emit(Wait(-1));
    state.Emit(Bare(Script::op_save_state));
    EmitRecoverWait(state);
}

// A row or column that reduces to one position. The exposure is held as given: no bracketing
// and no floor, and a negative exposure-time keeps the release timing it literally gives.
void EmitSinglePositionShot(PlanState& state) {
    const CTarvixConfig& c = state.config;
    if (BreaksBeforeRelease(c)) state.Emit(Bare(Script::op_break));
    state.Emit(Bare(Script::op_preshoot));
    state.Emit(Wait(Milliseconds(c.preshoot_time)));
    state.Emit(ShotMarker());
    state.Emit(Bare(Script::op_shoot));
    EmitReleaseTiming(state, c.exposure_time);
}

void EmitSweepShot(PlanState& state, std::uint32_t kind, std::uint32_t shots, double span) {
    state.Emit(Bare(Script::op_preshoot));
    state.Emit(Wait(Milliseconds(state.config.preshoot_time)));
    state.Emit(ShotMarker());
    PlanOp sweep = Bare(kind);
    sweep.arg1 = WholeArg(0);
    sweep.arg2 = WholeArg(static_cast<std::int32_t>(shots));
    sweep.arg3 = RealArg(span);
    state.Emit(sweep);
    state.Emit(Wait(-1));
    state.Emit(Bare(Script::op_release));
}

} // namespace

void EmitQuickshotRow(PlanState& state, std::uint64_t r, const RowColumns& row) {
    if (!state.HasHorizontalDrive()) return;
    Sweep sweep = SweepOf(state, r, 0.0, state.config.h_angle);
    double start = row.count == 1 ? sweep.start + row.shift : sweep.start;
    EmitMoveToStart(state, Real(Script::op_h_angle, start), "h_speed");
    EmitSettle(state);
    if (row.count == 1)
        EmitSinglePositionShot(state);
    else
        EmitSweepShot(state, Script::op_sync_quickshot, row.count, sweep.end - sweep.start);
}

void EmitQuickshotColumn(PlanState& state, std::uint64_t c) {
    if (!state.HasVerticalDrive()) return;
    std::uint32_t rows = state.config.v_stopover_cnt;
    Sweep sweep = SweepOf(state, c, state.config.v_l_angle, state.config.v_h_angle);
    double start = rows > 1 ? sweep.start : (sweep.end + sweep.start) * 0.5;
    EmitMoveToStart(state, Real(Script::op_v_angle, start), "v_speed");
    EmitSettle(state);
    if (rows == 1)
        EmitSinglePositionShot(state);
    else
        EmitSweepShot(state, Script::op_sync_quickcolumn, rows, sweep.end - sweep.start);
}

void EmitTwisterPass(PlanState& state) {
    const CTarvixConfig& c = state.config;
    state.Emit(Real(Script::op_v_angle, c.v_l_angle));
    state.Emit(Real(Script::op_h_angle, 0.0));
    state.Emit(Wait(-1));
    state.Emit(Bare(Script::op_save_state));
    PlanOp twister = Bare(Script::op_sync_twister);
    twister.arg1 = WholeArg(0);
    twister.arg2 = WholeArg(static_cast<std::int32_t>(c.v_stopover_cnt));
    twister.arg3 = WholeArg(static_cast<std::int32_t>(c.h_stopover_cnt));
    twister.arg4 = RealArg(c.v_h_angle - c.v_l_angle);
    state.Emit(twister);
    state.Emit(Wait(-1));
    state.Emit(Bare(Script::op_release));
}

} // namespace tarvix
