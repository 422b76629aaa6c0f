// A plan as a Papywizard shooting file (XML): the header says how the panorama is shot (mode,
// lens, sensor, orientation, overlap, bracketing) and the shoot lists every image in shooting
// order with its bracket and where the head takes it, so that stitchers that import such files
// place each image without control points.
//
// Yaw is the plan's pan and pitch its tilt, as the positions file gives them; roll is 0 for a
// landscape camera and 90 for a portrait one, whose images a camera stores landscape with an
// orientation tag that stitchers read as that roll (Hugin's importer sets the roll it reads
// here in place of the tag's, so that 0 would lay them on their side). The lens
// type is rectilinear or, for every other projection, fisheye; the sensor's crop factor is
// relative to a full-frame diagonal.
#ifndef TARVIX_PLANNER_RENDER_PAPYWIZARD_H
#define TARVIX_PLANNER_RENDER_PAPYWIZARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/plan_view.h"

namespace tarvix_planner {

struct PapywizardOrigin {
    std::string title;
    Seconds exposure;                   // exposure-time, when the configuration times exposures
    const Coverage* coverage = nullptr; // for the overlaps; not owned, made when null
    std::string preset;                 // of a preset's plan, which Papywizard shoots by name
};

// Throws Refusal when the plan has no image.
std::string RenderPapywizard(const PlanView& view, const Lens& lens,
                             const PapywizardOrigin& origin);

// An image a run really took: its number in the plan, the bracket it belongs to, where the
// head stood as the release was pressed, and when ("2027-01-03_14h05m09s", as Papywizard
// writes times).
struct TakenImage {
    std::uint64_t number = 0;
    std::uint32_t bracket = 1;
    double yaw = 0, pitch = 0;
    std::string time;
};

// What the header of a run's shooting file says. With the lens the header is the plan's own,
// from the plan's view; without it, the title and the shooting only.
struct AsShotOrigin {
    PapywizardOrigin papywizard;
    std::string start_time; // of the run, as TakenImage::time is written
    const PlanView* view = nullptr;
    const Lens* lens = nullptr;
};

// The shooting file of what a run took so far, image by image in the order taken.
std::string RenderAsShot(const std::vector<TakenImage>& images, const AsShotOrigin& origin);

// The images of a file RenderAsShot wrote, in its order. Throws Refusal for a text it did not
// write: one that is no Papywizard file, or whose picts do not read as it writes them.
std::vector<TakenImage> ReadAsShot(const std::string& text);

} // namespace tarvix_planner

#endif
