// tarvix lens: a readable summary of a lens file and its zoom drive conversions.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "inputs/key_files.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/read_inputs.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

struct LensOptions {
    std::string file;
    double focal = NAN;
    double angle = NAN;
};

int RunLens(const LensOptions& o) {
    auto lens = std::make_unique<CTarvixLens>();
    LoadLensFile(o.file, *lens);
    CTarvixLens::ZoomDrive& zoom = lens->zoom;
    if ((!std::isnan(o.focal) || !std::isnan(o.angle)) && zoom.GetMarkerCnt() == 0)
        throw Refusal(o.file + " has no zoom markers (zoom_marker) to convert with");
    if (!std::isnan(o.focal)) {
        WarnIfOutsideTable(o.focal, zoom.GetFocalLengthMin(), zoom.GetFocalLengthMax(),
                           "focal length");
        WriteOutput("-", FormatNumber(zoom.GetDriveAngle(o.focal)) + "\n", "drive angle");
        return kExitOk;
    }
    if (!std::isnan(o.angle)) {
        WarnIfOutsideTable(o.angle, zoom.GetDriveAngleMin(), zoom.GetDriveAngleMax(),
                           "drive angle");
        WriteOutput("-", FormatNumber(zoom.GetFocalLength(o.angle)) + "\n", "focal length");
        return kExitOk;
    }
    std::string text = Printf("name         %s\nnotes        %s\nmarkers      %u\n",
                              QuotedText(lens->name).c_str(), QuotedText(lens->notes).c_str(),
                              zoom.GetMarkerCnt());
    if (zoom.GetMarkerCnt() > 0) {
        text += Printf("focal length %s to %s\ndrive angle  %s to %s\n",
                       FormatNumber(zoom.GetFocalLengthMin()).c_str(),
                       FormatNumber(zoom.GetFocalLengthMax()).c_str(),
                       FormatNumber(zoom.GetDriveAngleMin()).c_str(),
                       FormatNumber(zoom.GetDriveAngleMax()).c_str());
        text += Printf("\n  %12s  %12s\n", "focal length", "drive angle");
        for (auto* m = zoom.markers; m != nullptr; m = m->next)
            text += Printf("  %12s  %12s\n", FormatNumber(m->focal_length).c_str(),
                           FormatNumber(m->drive_angle).c_str());
    }
    WriteOutput("-", text, "lens summary");
    return kExitOk;
}

} // namespace

void AddLensCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<LensOptions>();
    CLI::App* lens = app.add_subcommand(
        "lens", "Summarise a lens file, or convert between focal length and zoom drive angle");
    lens->add_option("FILE", o->file, "Lens description file")->required();
    auto* focal =
        lens->add_option("--focal", o->focal, "Print the zoom drive angle for this focal length")
            ->transform(RealNumber());
    auto* angle =
        lens->add_option("--angle", o->angle, "Print the focal length at this zoom drive angle")
            ->transform(RealNumber());
    focal->excludes(angle);
    lens->callback([o, &status] { status = RunLens(*o); });
}

} // namespace tarvix_tool
