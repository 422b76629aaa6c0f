// The hibernation data of a run: what `tarvix run` keeps beside the configuration (in the file
// its hibernatefile key names) so that a run broken off by the user, a signal or a failed head
// goes on where it stopped. It names the plan the run shoots by everything that shapes it, so
// that a resume of a changed configuration or other options is refused rather than shooting
// another panorama's shots.
//
// The file is lines of KEY=VALUE after a title line, each value escaped as Escaped() writes
// it; "set" and "var" may repeat, in the order given.
#ifndef TARVIX_TOOL_HIBERNATION_H
#define TARVIX_TOOL_HIBERNATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "planner/preset.h"

namespace tarvix_tool {

// Everything that shapes the plan a run shoots.
struct PlanIdentity {
    std::string configuration; // the name given, "" for the defaults
    std::string configuration_hash;
    std::vector<std::string> settings; // --set, in order
    std::string assembly;              // --assembly, "" when the configuration names it
    std::string script;                // --script, "" for a plan of the configuration
    std::string script_hash;
    std::vector<std::string> variables; // --var, in order
    std::string preset;                 // --preset, "" for the configuration's grid
    std::string preset_name;            // the preset's whole name, as its file gives it
    std::string preset_hash;            // of the preset's name and places (HashOfPreset)
};

struct Hibernation {
    PlanIdentity plan;
    std::uint64_t resume_shot = 1; // the first shot not known to be taken
    std::uint64_t last_shot = 0;   // the plan's last shot
};

// "fnv1a64:" and sixteen hex digits of `bytes`.
std::string HashOfBytes(const std::string& bytes);

// HashOfBytes of the preset's name and its places in all their digits: what its plan is made
// of, so that another preset of its file, or its tooltip, may change and a resume still go on.
std::string HashOfPreset(const tarvix_planner::Preset& preset);

std::string RenderHibernation(const Hibernation& hibernation);
// Throws Refusal naming `path` and the line for a text that is no hibernation data.
Hibernation ParseHibernation(const std::string& path, const std::string& text);

// "" when `saved` and `now` name one plan, else what differs ("the configuration's content").
std::string PlanDifference(const PlanIdentity& saved, const PlanIdentity& now);

} // namespace tarvix_tool

#endif
