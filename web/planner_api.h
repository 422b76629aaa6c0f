// What the page asks of the planner and what it gets back, in the terms of the tool's options:
// every number arrives as the text the user typed and is read as the tool reads its option, so
// that a refusal says what the tool would say.
#ifndef TARVIX_WEB_PLANNER_API_H
#define TARVIX_WEB_PLANNER_API_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "inputs/lens_text.h"
#include "planner/image_names.h"
#include "planner/text_format.h"

namespace tarvix_web {

// An uploaded key file: its name (which names it in messages, as a path does for the tool)
// and its bytes.
struct KeyText {
    bool given = false;
    std::string name, text;
};
// Throws Refusal, naming the file, for one larger than the tool reads.
void CheckUploadSize(const KeyText& file);

// As --focal, --sensor, --projection, --portrait, --pixels, --circle and --max-angle (empty:
// not given); not given when focal and sensor are both empty.
struct LensInput {
    std::string focal, sensor, projection = "rectilinear", pixels, circle, max_angle;
    bool portrait = false;
    bool Given() const { return !focal.empty() || !sensor.empty(); }
};

struct PlanInput {
    KeyText config, assembly, lens_file;
    std::vector<std::string> settings; // as --set, in order
    LensInput lens;
    std::string pan_speed, tilt_speed, from_shot; // empty: not given
    std::string images = tarvix_planner::kDefaultImagePattern, first_image = "1";
};

struct Said {
    std::string kind; // "warning" or "note"
    std::string text; // as the tool prints it after "tarvix: warning: " or "tarvix: note: "
};

struct PlanResult {
    std::string script;
    // Each output of the tool's plan by its option's name without the dashes ("summary",
    // "positions", "svg", "pto"), with its text; one that needs the lens is empty without it.
    std::vector<std::pair<std::string, std::string>> views;
    std::string configuration; // the configuration with the settings
    std::string configuration_name;
    std::vector<std::string> gaps; // as --check names them
    unsigned long long ops = 0, shots = 0, tiles = 0;
};

// As `tarvix plan [CONFIG] --set ... --summary -o F --positions F --svg F [--pto F]` with the
// lens options, and the configuration as `tarvix config set CONFIG SETTINGS...` writes it.
// Throws the planner's Refusal, with the text the tool prints, for what the tool refuses;
// `said` gets the warnings and notes before it.
PlanResult Plan(const PlanInput& input, std::vector<Said>& said);

// The configuration as the library reads it and writes it back (its Save), so that the page
// can show the values a file gives, and the lens it stores: each stored key with its value.
struct ConfigurationView {
    std::string lines;
    std::vector<std::pair<std::string, std::string>> lens;
};
ConfigurationView ConfigurationRead(const KeyText& config, std::vector<Said>& said);

struct FitInput {
    LensInput lens;
    // As the tool's fit defaults them; v_range as LO:HI
    std::string overlap = tarvix_planner::FormatNumber(tarvix_inputs::FitText().overlap),
                h_angle = tarvix_planner::FormatNumber(tarvix_inputs::FitText().h_angle), v_range;
    bool reduction = false;
};

struct FitOutput {
    std::string lines;                 // as `tarvix fit` prints them
    std::vector<std::string> settings; // its KEY=VALUE lines
    unsigned columns = 0, rows = 0;
    double v_l_angle = 0, v_h_angle = 0;
    bool reduction = false;
};

FitOutput FitGrid(const FitInput& input);

// What the page builds its choices and downloads from: the planner's own tables, and the values
// a request leaves out.
struct ProjectionChoice {
    std::string name, label, papywizard; // as --projection takes it; for people; Papywizard's
};
struct OutputChoice {
    std::string key; // of the plan's answer: its option's name without the dashes
    std::string label, file;
    bool printed = false; // the tool prints it rather than saving it
    bool needs_lens = false;
};
struct PageTables {
    std::vector<ProjectionChoice> projections;
    std::vector<OutputChoice> outputs;     // beside the script and the configuration
    std::string script_label, script_file; // of the plan's operation script
    std::vector<std::pair<std::string, std::string>> defaults; // of the requests' keys
    std::size_t largest_upload = 0;                            // bytes, as the tool reads
};
PageTables Tables();

// A message as the tool shows it: control characters escaped.
std::string ShownText(const std::string& message);

} // namespace tarvix_web

#endif
