// The sweep modes: quickshot rows and columns, and the twister pass.
#ifndef TARVIX_PLAN_SWEEPS_H
#define TARVIX_PLAN_SWEEPS_H

#include <cstdint>

#include "grid.h"
#include "plan_state.h"

namespace tarvix {

// Row r of a row-major quickshot plan, after the row's op_v-angle.
void EmitQuickshotRow(PlanState& state, std::uint64_t r, const RowColumns& row);

// Column c of a column-major quickshot plan, after the column's op_h-angle.
void EmitQuickshotColumn(PlanState& state, std::uint64_t c);

// One pass of a twister plan, after the pass's opening op_wait(-1).
void EmitTwisterPass(PlanState& state);

} // namespace tarvix

#endif
