// The outputs of a plan beside its script, one row each: the option that asks for it, its help,
// its name for people and for a file, what it needs and its renderer. Every front end walks these
// rows (the command line for its options, notes and files, the page for its downloads), so a new
// output is one renderer in planner/render/ and one row.
//
// The rows are in the order in which the outputs are checked and written. An output that is
// printed is written after the files and listed before them (ListingOrder).
#ifndef TARVIX_PLANNER_OUTPUTS_H
#define TARVIX_PLANNER_OUTPUTS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "planner/image_names.h"
#include "planner/plan_rows.h"
#include "planner/plan_view.h"

namespace tarvix_planner {

// What the renderers are made from. A front end fills what it has: the lens (in `extras`) and
// the names of the images for the outputs that need them, the coverage and the run time for
// those that show them. Of a resumed run, `view` is the whole panorama's plan (what the
// coverage, the picture and the project show) and `run` the resumed script's, with
// extras.resumed_at its first shot.
struct RenderInput {
    const PlanView* view = nullptr; // not owned; must be given
    const PlanView* run = nullptr;  // not owned; none: `view` is what runs
    std::string title;
    ViewExtras extras;                 // pointers not owned
    const ImageNames* names = nullptr; // not owned
    Seconds exposure;                  // exposure-time, when the configuration times exposures
    std::string preset;                // the name of the preset planned; none for a grid
};

// Takes a rendered text in pieces, in order.
using TextSink = std::function<void(const std::string& piece)>;

enum class LensUse {
    kNone,
    kCoverage, // with the lens it shows the coverage (made for the lens by CoverageOf)
    kNeeded,   // refused without the lens
};

struct PlanOutput {
    const char* option; // that asks for it
    const char* help;   // of the option
    const char* what;   // the output's name in messages: "the <what> would ..."
    const char* label;  // for a list of downloads: "Positions (CSV)"
    const char* file;   // the name a front end without paths gives its file: "plan.csv"
    bool printed;       // asked for by a flag, and shown (on standard output) rather than saved
    LensUse lens;
    bool run_time;     // shows the run time with the moves, when the drives' speeds are given
    bool names_images; // needs the names of the images
    // Hands the text to `sink` in pieces as it is made, so that a large one (the picture) is
    // never held whole. Throws Refusal for a plan that it cannot render, before the first piece.
    void (*render)(const RenderInput& input, const TextSink& sink);
};

// The whole text of `row`'s output.
std::string Rendered(const PlanOutput& row, const RenderInput& input);

struct PlanOutputList {
    const PlanOutput* first;
    std::size_t count;
    const PlanOutput* begin() const { return first; }
    const PlanOutput* end() const { return first + count; }
};

PlanOutputList PlanOutputs();

// The rows in the order in which a list for people shows them: the printed one first.
std::vector<const PlanOutput*> ListingOrder();

} // namespace tarvix_planner

#endif
