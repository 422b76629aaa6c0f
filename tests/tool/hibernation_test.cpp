// The hibernation data a run keeps: read back as written whatever its paths hold, refused when
// they are no such data, and compared with the run that would resume from them.
#include "tools/hibernation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/refusal.h"

namespace tarvix_tool {
namespace {

using ::testing::HasSubstr;

Hibernation Example() {
    Hibernation h;
    h.plan.configuration = "shoots/roof top.cfg";
    h.plan.configuration_hash = HashOfBytes("h-angle=360\n");
    h.plan.settings = {"h-stopover-cnt=12", "v-l-angle=-30"};
    h.plan.assembly = "C:\\heads\\merlin.asm";
    h.plan.script = "line\nbreak\\x41=.script"; // a name may hold any byte
    h.plan.script_hash = HashOfBytes("op_shoot\n");
    h.plan.variables = {"N=3"};
    h.resume_shot = 17;
    h.last_shot = 40;
    return h;
}

tarvix_planner::Preset FisheyePreset() {
    tarvix_planner::Preset preset;
    preset.name = "Fisheye 3@0 + Z";
    preset.tooltip = "three round the horizon and the zenith";
    preset.places = {{0, 0}, {120, 0}, {240, 0}, {240, 90}};
    return preset;
}

// A plan of a preset, which names its file, its whole name and what its places hash to.
Hibernation PresetExample() {
    Hibernation h;
    h.plan.configuration = "roof.cfg";
    h.plan.configuration_hash = HashOfBytes("h-angle=360\n");
    h.plan.preset = "presets/fisheye.xml";
    h.plan.preset_name = FisheyePreset().name;
    h.plan.preset_hash = HashOfPreset(FisheyePreset());
    h.resume_shot = 3;
    h.last_shot = 4;
    return h;
}

TEST(Hibernation, ReadsBackAsWritten) {
    const Hibernation h = Example();
    const Hibernation read = ParseHibernation("tarvix.hib", RenderHibernation(h));
    EXPECT_EQ(PlanDifference(read.plan, h.plan), "");
    EXPECT_EQ(read.plan.script, h.plan.script);
    EXPECT_EQ(read.plan.assembly, h.plan.assembly);
    EXPECT_EQ(read.plan.settings, h.plan.settings);
    EXPECT_EQ(read.resume_shot, 17u);
    EXPECT_EQ(read.last_shot, 40u);
    // A grid's data say nothing of presets, as those written before them.
    EXPECT_THAT(RenderHibernation(h), ::testing::Not(HasSubstr("preset")));

    const Hibernation preset = PresetExample();
    const Hibernation preset_read = ParseHibernation("tarvix.hib", RenderHibernation(preset));
    EXPECT_EQ(PlanDifference(preset_read.plan, preset.plan), "");
    EXPECT_EQ(preset_read.plan.preset, preset.plan.preset);
    EXPECT_EQ(preset_read.plan.preset_name, preset.plan.preset_name);
}

TEST(Hibernation, HashesTellContentsApart) {
    EXPECT_EQ(HashOfBytes("a"), HashOfBytes("a"));
    EXPECT_NE(HashOfBytes("h-angle=360\n"), HashOfBytes("h-angle=180\n"));
    EXPECT_EQ(HashOfBytes(""), "fnv1a64:cbf29ce484222325");
    // A preset's hash is of what its plan is made of: its name and places, not its tooltip.
    tarvix_planner::Preset other = FisheyePreset();
    other.tooltip = "reworded";
    EXPECT_EQ(HashOfPreset(other), HashOfPreset(FisheyePreset()));
    other.places.back().pitch = 89.999;
    EXPECT_NE(HashOfPreset(other), HashOfPreset(FisheyePreset()));
    other = FisheyePreset();
    other.name += " ";
    EXPECT_NE(HashOfPreset(other), HashOfPreset(FisheyePreset()));
}

TEST(Hibernation, TextsThatAreNoHibernationDataAreRefusedWithTheirLine) {
    const std::string good = RenderHibernation(Example());
    const struct {
        std::string text, line, why;
    } cases[] = {
        {"", "tarvix.hib:1:", "the first line"},
        {"h-angle=360\n", "tarvix.hib:1:", "the first line"},
        {good + "colour=red\n", "tarvix.hib:12:", "unknown key"},
        {good + "no equals\n", "tarvix.hib:12:", "another form"},
        {good + "script=bad\\q\n", "tarvix.hib:12:", "another form"},
        {good + "resume-shot=0\n", "tarvix.hib:12:", "no shot number"},
        {good + "resume-shot=-4\n", "tarvix.hib:12:", "no shot number"},
        {"tarvix hibernation 1\nconfiguration=a.cfg\n", "tarvix.hib:2:", "no resume shot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseHibernation("tarvix.hib", c.text);
            ADD_FAILURE() << "read";
        } catch (const tarvix_planner::Refusal& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.line));
            EXPECT_THAT(e.what(), HasSubstr(c.why));
        }
    }
}

TEST(Hibernation, EachPartOfThePlansIdentityIsCompared) {
    const PlanIdentity saved = Example().plan;
    const struct {
        void (*change)(PlanIdentity&);
        const char* said;
    } cases[] = {
        {[](PlanIdentity& p) { p.configuration = "other.cfg"; }, "of the configuration"},
        {[](PlanIdentity& p) { p.configuration_hash = HashOfBytes("x"); }, "changed since"},
        {[](PlanIdentity& p) { p.settings.pop_back(); }, "--set"},
        {[](PlanIdentity& p) { p.assembly.clear(); }, "--assembly"},
        {[](PlanIdentity& p) { p.script = "b.script"; }, "another --script"},
        {[](PlanIdentity& p) { p.script_hash.clear(); }, "script file was changed"},
        {[](PlanIdentity& p) { p.variables = {"N=4"}; }, "--var"},
    };
    for (const auto& c : cases) {
        PlanIdentity now = saved;
        c.change(now);
        EXPECT_THAT(PlanDifference(saved, now), HasSubstr(c.said));
    }
}

TEST(Hibernation, APresetPlansFileNameAndPlacesAreCompared) {
    const PlanIdentity saved = PresetExample().plan;
    const struct {
        void (*change)(PlanIdentity&);
        const char* said;
    } cases[] = {
        {[](PlanIdentity& p) { p.preset.clear(); }, "of the preset file 'presets/fisheye.xml'"},
        {[](PlanIdentity& p) { p.preset = "other.xml"; },
         "of the preset file 'presets/fisheye.xml'"},
        {[](PlanIdentity& p) { p.preset_name = "Fisheye 4@0"; }, "of the preset 'Fisheye 3@0 + Z'"},
        {[](PlanIdentity& p) { p.preset_hash = HashOfBytes("x"); },
         "the preset 'Fisheye 3@0 + Z' of 'presets/fisheye.xml' was changed since"},
    };
    for (const auto& c : cases) {
        PlanIdentity now = saved;
        c.change(now);
        EXPECT_THAT(PlanDifference(saved, now), HasSubstr(c.said));
    }
    // The data of a grid's run do not serve a preset's.
    PlanIdentity grid = saved;
    grid.preset = grid.preset_name = grid.preset_hash = "";
    EXPECT_THAT(PlanDifference(grid, saved), HasSubstr("the configuration's grid"));
}

} // namespace
} // namespace tarvix_tool
