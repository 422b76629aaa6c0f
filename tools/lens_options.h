// The lens options that plan and fit share.
#ifndef TARVIX_TOOL_LENS_OPTIONS_H
#define TARVIX_TOOL_LENS_OPTIONS_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "inputs/lens_text.h"
#include "inputs/stored_lens.h"
#include "planner/lens_model.h"
#include "tools/options.h"

namespace tarvix_tool {

// The options fill the lens's text; ReadLensText reads it.
using LensOptions = tarvix_inputs::LensText;

inline void AddLensOptions(CLI::App* app, LensOptions& o, bool required) {
    CLI::Option* focal =
        app->add_option("--focal", o.focal, "Focal length in mm")->transform(RealNumber());
    CLI::Option* sensor =
        app->add_option("--sensor", o.sensor, "Sensor size WIDTHxHEIGHT in mm, as in 36x24");
    if (required) {
        focal->required();
        sensor->required();
    }
    app->add_option("--projection", o.projection,
                    "Projection of the lens: " + tarvix_planner::ProjectionNames())
        ->capture_default_str();
    app->add_flag("--portrait", o.portrait, "The camera stands upright (sensor turned)");
    app->add_option("--pixels", o.pixels,
                    "Image files' size WIDTHxHEIGHT in pixels as they are; portrait takes either "
                    "order (default: the sensor's aspect at 6000 pixels across)");
    app->add_option("--circle", o.circle,
                    "Image circle's diameter on the sensor in mm: a circular fisheye images only "
                    "inside it (default: the whole sensor)")
        ->transform(RealNumber());
    app->add_option("--max-angle", o.max_angle,
                    "Widest field the lens takes in, in degrees across (default: the "
                    "projection's limit)")
        ->transform(RealNumber());
}

// Which of the stored lens keys the command line gives, one flag a row of StoredLensKeys.
inline std::vector<bool> GivenLensOptions(const CLI::App& app) {
    std::vector<bool> given;
    for (const tarvix_inputs::StoredLensKey& key : tarvix_inputs::StoredLensKeys())
        given.push_back(app.count(key.option) > 0);
    return given;
}

} // namespace tarvix_tool

#endif
