// The grid of a panorama (row angles, columns per row, column angles) and the two
// stop-and-shoot traversals over it.
#ifndef TARVIX_PLAN_GRID_H
#define TARVIX_PLAN_GRID_H

#include <cstdint>

#include "plan_state.h"

namespace tarvix {

// The angle of row r of v-stopover-cnt rows.
double RowAngle(const CTarvixConfig& config, std::uint64_t r);

struct RowColumns {
    std::uint32_t count; // M
    double shift;        // S, the angle of the first column
};

// Columns of row r in a row-major plan on a head with a vertical drive.
RowColumns ColumnsOfRow(const CTarvixConfig& config, std::uint64_t r);

// One pass of a row-major plan.
void EmitRowMajor(PlanState& state);

// One pass of a column-major plan.
void EmitColumnMajor(PlanState& state);

} // namespace tarvix

#endif
