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

#include <string>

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

} // namespace tarvix_planner

#endif
