#include "inputs/lens_text.h"

#include "inputs/numbers.h"
#include "inputs/stored_lens.h"

namespace tarvix_inputs {

bool LensText::Given() const {
    for (const StoredLensKey& key : StoredLensKeys())
        if (key.names_lens && !key.write(this->*key.text).empty()) return true;
    return false;
}

tarvix_planner::LensData ReadLensText(const LensText& text) {
    tarvix_planner::LensData data;
    for (const StoredLensKey& key : StoredLensKeys()) key.read(text.*key.text, key.option, data);
    return data;
}

tarvix_planner::FitRequest ReadFitText(const FitText& text) {
    tarvix_planner::FitRequest request;
    request.lens = ReadLensText(text.lens);
    request.overlap = text.overlap;
    request.reduction = text.reduction;
    request.h_angle = text.h_angle;
    if (!text.v_range.empty()) {
        const auto range =
            ParsePair(text.v_range, ":", "--v-range", "LO:HI in degrees, as in -45:60");
        request.tilt_low = range.first;
        request.tilt_high = range.second;
    }
    return request;
}

} // namespace tarvix_inputs
