#include "planner/render/papywizard.h"

#include <algorithm>
#include <cmath>

#include "planner/plan_rows.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

constexpr std::uint64_t kPictBytes = 120;
constexpr double kFullFrameDiagonal = 43.2666; // mm

std::string Number(double value) {
    return FormatNumber(value, 6);
}

double Degrees(const Angle& angle) {
    return angle.known ? angle.degrees : 0.0;
}

// The lesser of the two that are numbers; NaN when neither is.
double Least(double least, double value) {
    return std::isnan(least) || value < least ? value : least;
}

// The least overlaps along the rows and between them, as fractions; NaN where there is none.
struct Overlaps {
    double yaw = NAN, pitch = NAN;
};

Overlaps OverlapsOf(const Coverage& coverage) {
    Overlaps overlaps;
    for (const FrameRow& row : coverage.rows) {
        overlaps.yaw = Least(overlaps.yaw, row.h_overlap);
        overlaps.pitch = Least(overlaps.pitch, row.v_overlap_above);
    }
    return overlaps;
}

std::string OverlapAttribute(const char* name, double fraction) {
    return std::isnan(fraction) ? "" : Printf(" %s=\"%s\"", name, Number(fraction).c_str());
}

std::string MosaicOf(const PlanView& view, const Coverage& coverage) {
    const std::vector<PlanRow> rows = RowsOf(view);
    std::uint32_t columns = 0;
    for (const PlanRow& row : rows) columns = std::max(columns, row.columns);
    const Overlaps overlaps = OverlapsOf(coverage);
    const double least = Least(overlaps.pitch, overlaps.yaw);
    return Printf("    <mosaic>\n"
                  "      <nbPicts pitch=\"%zu\" yaw=\"%u\"/>\n"
                  "      <overlap%s%s%s/>\n"
                  "    </mosaic>\n",
                  rows.size(), columns, OverlapAttribute("minimum", least).c_str(),
                  OverlapAttribute("pitch", overlaps.pitch).c_str(),
                  OverlapAttribute("yaw", overlaps.yaw).c_str());
}

std::uint32_t BracketsOf(const PlanView& view) {
    std::uint32_t brackets = 1;
    for (const Shot& shot : view.exposures) brackets = std::max(brackets, shot.bracket);
    return brackets;
}

// "3:2" for a sensor of 36 x 24 mm, as the camera's own (landscape) aspect.
std::string RatioOf(const Lens& lens) {
    const double wide = std::max(lens.width_mm(), lens.height_mm());
    const double narrow = std::min(lens.width_mm(), lens.height_mm());
    for (int below = 1; below <= 16; ++below) {
        const double above = wide / narrow * below;
        if (std::fabs(above - std::round(above)) < 0.01 * below)
            return Printf("%.0f:%d", std::round(above), below);
    }
    return Number(wide / narrow) + ":1";
}

bool Portrait(const Lens& lens) {
    return lens.height_mm() > lens.width_mm();
}

// A camera stores a portrait image as its sensor reads it, landscape, with an orientation tag
// that turns it upright (6, a quarter turn clockwise, for a camera turned clockwise seen from
// behind); Hugin reads that tag as a roll of 90 degrees, and its importer of these files sets
// each image's roll to the file's. A quarter turn, as Papywizard itself writes for a portrait
// camera, lands such images upright.
double RollOf(const Lens& lens) {
    return Portrait(lens) ? 90 : 0;
}

std::string HeaderOf(const PlanView& view, const Lens& lens, const PapywizardOrigin& origin,
                     const Coverage& coverage) {
    const bool portrait = Portrait(lens);
    std::string text = "  <header>\n    <general>\n      <title>" + XmlEscaped(origin.title) +
                       "</title>\n    </general>\n";
    text +=
        Printf("    <shooting mode=\"%s\">\n"
               "      <headOrientation>up</headOrientation>\n"
               "      <cameraOrientation>%s</cameraOrientation>\n"
               "    </shooting>\n",
               origin.preset.empty() ? "mosaic" : "preset", portrait ? "portrait" : "landscape");
    text += "    <camera>\n";
    if (origin.exposure.known)
        text += "      <timeValue>" + Number(origin.exposure.seconds) + "</timeValue>\n";
    text += Printf("      <bracketing nbPicts=\"%u\"/>\n", BracketsOf(view));
    text += "      <sensor coef=\"" +
            Number(kFullFrameDiagonal / std::hypot(lens.width_mm(), lens.height_mm())) +
            "\" ratio=\"" + RatioOf(lens) + "\"/>\n    </camera>\n";
    text += Printf("    <lens type=\"%s\">\n      <focal>%s</focal>\n    </lens>\n",
                   RowOf(lens.projection()).papywizard, Number(lens.focal_mm()).c_str());
    // Papywizard's own file of a preset names it where a mosaic gives its grid.
    if (!origin.preset.empty())
        return text + "    <preset name=\"" + XmlEscaped(origin.preset) + "\"/>\n  </header>\n";
    return text + MosaicOf(view, coverage) + "  </header>\n";
}

} // namespace

std::string RenderPapywizard(const PlanView& view, const Lens& lens,
                             const PapywizardOrigin& origin) {
    if (view.shots == 0) throw Refusal("--papywizard: the plan takes no image");
    CheckRoomFor(view.shots, kPictBytes, "Papywizard file");
    Coverage made;
    const Coverage& coverage =
        origin.coverage != nullptr ? *origin.coverage : (made = CoverageOf(view, lens));
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<papywizard version=\"c\">\n";
    text += HeaderOf(view, lens, origin, coverage);
    text += "  <shoot>\n";
    const std::string roll = Number(RollOf(lens));
    ForEachShot(view, [&text, &roll](const Shot& shot) {
        text += Printf("    <pict id=\"%llu\" bracket=\"%u\">\n"
                       "      <position yaw=\"%s\" pitch=\"%s\" roll=\"%s\"/>\n"
                       "    </pict>\n",
                       static_cast<unsigned long long>(shot.number), shot.bracket,
                       Number(Degrees(shot.pan)).c_str(), Number(Degrees(shot.tilt)).c_str(),
                       roll.c_str());
    });
    return text + "  </shoot>\n</papywizard>\n";
}

} // namespace tarvix_planner
