#include "planner/render/papywizard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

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

std::string OverlapAttribute(const char* name, double fraction) {
    return std::isnan(fraction) ? "" : Printf(" %s=\"%s\"", name, Number(fraction).c_str());
}

std::string MosaicOf(const PlanView& view, const Coverage& coverage) {
    const std::vector<PlanRow> rows = RowsOf(view);
    std::uint32_t columns = 0;
    for (const PlanRow& row : rows) columns = std::max(columns, row.columns);
    const LeastOverlaps overlaps = LeastOverlapsOf(coverage);
    const double least = std::fmin(overlaps.between, overlaps.along); // of those measured
    return Printf("    <mosaic>\n"
                  "      <nbPicts pitch=\"%zu\" yaw=\"%u\"/>\n"
                  "      <overlap%s%s%s/>\n"
                  "    </mosaic>\n",
                  rows.size(), columns, OverlapAttribute("minimum", least).c_str(),
                  OverlapAttribute("pitch", overlaps.between).c_str(),
                  OverlapAttribute("yaw", overlaps.along).c_str());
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

constexpr char kDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<papywizard version=\"c\">\n";

std::string GeneralOf(const std::string& title) {
    return "  <header>\n    <general>\n      <title>" + XmlEscaped(title) +
           "</title>\n    </general>\n";
}

// Papywizard's own file of a preset says so, and names it where a mosaic gives its grid.
const char* ModeOf(const PapywizardOrigin& origin) {
    return origin.preset.empty() ? "mosaic" : "preset";
}

// The line that names the preset of a preset's plan; none for a grid.
std::string PresetOf(const PapywizardOrigin& origin) {
    return origin.preset.empty() ? std::string()
                                 : "    <preset name=\"" + XmlEscaped(origin.preset) + "\"/>\n";
}

// `extra` holds further lines of the element, indented as they go.
std::string ShootingOf(const PapywizardOrigin& origin, const char* orientation,
                       const std::string& extra) {
    return Printf("    <shooting mode=\"%s\">\n"
                  "      <headOrientation>up</headOrientation>\n"
                  "      <cameraOrientation>%s</cameraOrientation>\n"
                  "%s"
                  "    </shooting>\n",
                  ModeOf(origin), orientation, extra.c_str());
}

std::string HeaderOf(const PlanView& view, const Lens& lens, const PapywizardOrigin& origin,
                     const Coverage& coverage, const std::string& shooting_extra = "") {
    const bool portrait = Portrait(lens);
    std::string text = GeneralOf(origin.title);
    text += ShootingOf(origin, portrait ? "portrait" : "landscape", shooting_extra);
    text += "    <camera>\n";
    if (origin.exposure.known)
        text += "      <timeValue>" + Number(origin.exposure.seconds) + "</timeValue>\n";
    text += Printf("      <bracketing nbPicts=\"%u\"/>\n", BracketsOf(view));
    text += "      <sensor coef=\"" +
            Number(kFullFrameDiagonal / std::hypot(lens.width_mm(), lens.height_mm())) +
            "\" ratio=\"" + RatioOf(lens) + "\"/>\n    </camera>\n";
    text += Printf("    <lens type=\"%s\">\n      <focal>%s</focal>\n    </lens>\n",
                   RowOf(lens.projection()).papywizard, Number(lens.focal_mm()).c_str());
    if (!origin.preset.empty()) return text + PresetOf(origin) + "  </header>\n";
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
    std::string text = kDeclaration;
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

std::string RenderAsShot(const std::vector<TakenImage>& images, const AsShotOrigin& origin) {
    const std::string start =
        origin.start_time.empty()
            ? std::string()
            : "      <startTime>" + XmlEscaped(origin.start_time) + "</startTime>\n";
    std::string text = kDeclaration;
    if (origin.lens != nullptr && origin.view != nullptr && origin.view->shots > 0) {
        const Coverage& coverage = origin.papywizard.coverage != nullptr
                                       ? *origin.papywizard.coverage
                                       : CoverageOf(*origin.view, *origin.lens);
        text += HeaderOf(*origin.view, *origin.lens, origin.papywizard, coverage, start);
    } else {
        text += GeneralOf(origin.papywizard.title) +
                ShootingOf(origin.papywizard, "landscape", start) + PresetOf(origin.papywizard) +
                "  </header>\n";
    }
    text += "  <shoot>\n";
    // Without the lens the camera's orientation is not known: as it stands, landscape.
    const std::string roll = Number(origin.lens != nullptr ? RollOf(*origin.lens) : 0);
    for (const TakenImage& image : images)
        text += Printf("    <pict id=\"%llu\" bracket=\"%u\">\n"
                       "      <time>%s</time>\n"
                       "      <position yaw=\"%s\" pitch=\"%s\" roll=\"%s\"/>\n"
                       "    </pict>\n",
                       static_cast<unsigned long long>(image.number), image.bracket,
                       XmlEscaped(image.time).c_str(), Number(image.yaw).c_str(),
                       Number(image.pitch).c_str(), roll.c_str());
    return text + "  </shoot>\n</papywizard>\n";
}

namespace {

// The text of attribute `name` in the element that starts at `at`, or false.
bool AttributeOf(const std::string& text, std::size_t at, const char* name, std::string& value) {
    const std::size_t end = text.find('>', at);
    const std::string key = std::string(" ") + name + "=\"";
    const std::size_t from = text.find(key, at);
    if (from == std::string::npos || from > end) return false;
    const std::size_t start = from + key.size(), close = text.find('"', start);
    if (close == std::string::npos || close > end) return false;
    value = text.substr(start, close - start);
    return true;
}

bool ReadWhole(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

bool ReadReal(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

} // namespace

std::vector<TakenImage> ReadAsShot(const std::string& text) {
    if (text.compare(0, sizeof kDeclaration - 1, kDeclaration) != 0 ||
        text.find("</papywizard>") == std::string::npos)
        throw Refusal("it is no shooting file that tarvix run wrote");
    std::vector<TakenImage> images;
    for (std::size_t at = text.find("<pict "); at != std::string::npos;
         at = text.find("<pict ", at + 1)) {
        const std::size_t end = text.find("</pict>", at);
        const std::size_t position = text.find("<position ", at);
        const std::size_t time = text.find("<time>", at);
        std::string id, bracket, yaw, pitch;
        TakenImage image;
        std::uint64_t bracket_number = 0;
        const bool read =
            end != std::string::npos && position < end && time < end &&
            AttributeOf(text, at, "id", id) && ReadWhole(id, image.number) &&
            AttributeOf(text, at, "bracket", bracket) && ReadWhole(bracket, bracket_number) &&
            bracket_number >= 1 && bracket_number <= 0xFFFFFFFFu &&
            AttributeOf(text, position, "yaw", yaw) && ReadReal(yaw, image.yaw) &&
            AttributeOf(text, position, "pitch", pitch) && ReadReal(pitch, image.pitch);
        const std::size_t time_end = read ? text.find("</time>", time) : std::string::npos;
        if (!read || time_end == std::string::npos || time_end > end)
            throw Refusal(
                Printf("its image %zu does not read as tarvix run writes it", images.size() + 1));
        image.bracket = static_cast<std::uint32_t>(bracket_number);
        image.time = text.substr(time + 6, time_end - time - 6);
        images.push_back(image);
    }
    return images;
}

} // namespace tarvix_planner
