// How many ops a configuration's plan takes, estimated from its counts before (or instead of)
// generating it, for the message when the plan does not fit the machine.
#ifndef TARVIX_TOOL_PLAN_SIZE_H
#define TARVIX_TOOL_PLAN_SIZE_H

#include <string>

#include <TARVIXsettings.h>

namespace tarvix_tool {

struct PlanSize {
    double ops = 0;     // about; in double so no count can overflow
    std::string counts; // the counts that make it, for people
};

// Works before and after ComputeOps: it applies the counts of the mode resolution itself.
PlanSize EstimatePlanSize(const CTarvixConfig& config);

} // namespace tarvix_tool

#endif
