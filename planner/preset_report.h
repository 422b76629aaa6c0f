// What a fit of a spherical preset reports beside the file it writes: its shots, its rows and
// the overlaps the coverage engine measured, as the tool prints it and the page shows it.
#ifndef TARVIX_PLANNER_PRESET_REPORT_H
#define TARVIX_PLANNER_PRESET_REPORT_H

#include <string>

#include "planner/preset_fit.h"

namespace tarvix_planner {

// "30 shots: nadir + 7@-51.7 + ... + zenith (overlap 26.1% or more along the rows, 25.0% or
// more between them)"; an overlap that has no neighbours to measure is left out.
std::string PresetFitReport(const PresetFitResult& fit);

} // namespace tarvix_planner

#endif
