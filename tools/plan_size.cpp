#include "plan_size.h"

#include "messages.h"

namespace tarvix_tool {

namespace {

// Ops of one stop-and-shoot tile (its move included), following the tile sequence.
double OpsPerTile(const CTarvixConfig& c) {
    if (c.exposure_time < 0) return 6;
    const double recover = c.recover_time > 0 ? 1 : 0;
    const double brk = c.recover_time == -1.0 ? 1 : 0;
    const double exposures = c.bracketing;
    const double per_exposure = 2 + 3 + recover; // marker, shoot, release timing, recover wait
    return 1 + 2 + recover + brk + 2 + exposures * per_exposure - recover;
}

std::string Counted(double count, const char* one, const char* many) {
    return Printf("%.0f %s", count, count == 1 ? one : many);
}

} // namespace

PlanSize EstimatePlanSize(const CTarvixConfig& c) {
    // The counts as the mode resolution leaves them (it may not have run yet).
    const bool pan = c.assembly.horizontal_drive != -1, tilt = c.assembly.vertical_drive != -1;
    const double passes = static_cast<double>(c.repetitions) + 1;
    const double rows = !tilt || c.v_l_angle == c.v_h_angle ? 1 : c.v_stopover_cnt;
    const double columns = pan ? c.h_stopover_cnt : 1;
    const bool twister = c.twister && c.h_limit == -1.0 && pan && tilt && rows != 1;
    PlanSize size;
    if (twister) {
        size.ops = 1 + passes * 8;
        size.counts = Counted(passes, "pass", "passes") + " of one twister sweep";
        return size;
    }
    const double per_tile = c.quickshot ? 14 : OpsPerTile(c);
    const double tiles_per_pass = c.quickshot ? (c.columnwise ? columns : rows) : rows * columns;
    size.ops = 1 + passes * (1 + rows + tiles_per_pass * per_tile);
    const std::string pass_count = Counted(passes, "pass", "passes");
    if (c.quickshot) {
        size.counts = pass_count + " x " +
                      Counted(tiles_per_pass, c.columnwise ? "column sweep" : "row sweep",
                              c.columnwise ? "column sweeps" : "row sweeps");
    } else {
        size.counts = pass_count + " x " + Counted(rows, "row", "rows") + " x " +
                      Counted(columns, "column", "columns") + " x " +
                      Counted(c.bracketing, "exposure", "exposures") + " a tile";
    }
    return size;
}

} // namespace tarvix_tool
