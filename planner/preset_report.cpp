#include "planner/preset_report.h"

#include <cmath>
#include <utility>

#include "planner/text_format.h"

namespace tarvix_planner {

std::string PresetFitReport(const PresetFitResult& fit) {
    std::string overlaps;
    for (const auto& [least, where] : {std::pair{fit.least_h_overlap, "along the rows"},
                                       std::pair{fit.least_v_overlap, "between them"}})
        if (!std::isnan(least))
            overlaps += Printf("%s%s%% or more %s", overlaps.empty() ? "" : ", ",
                               FormatNumber(least * 100, 1).c_str(), where);
    return Printf("%llu shots: %s (overlap %s)", static_cast<unsigned long long>(fit.shots),
                  PresetRowsText(fit).c_str(), overlaps.c_str());
}

} // namespace tarvix_planner
