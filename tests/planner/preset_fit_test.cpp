// Spherical presets fitted by footprints: their rows and shot counts, their coverage of the
// whole sphere, what they save against the grid, and the preset file they are written to.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fit_request.h"
#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/preset_fit.h"
#include "planner/refusal.h"
#include "planner/render/preset_xml.h"
#include "planner/text_format.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::AskedFit;

struct PresetCase {
    const char* name;
    FitRequest request;
    const char* rows; // as PresetRowsText gives them
    std::uint64_t shots;
    std::uint64_t grid_shots; // the grid's fit, with the library's reduction where it saves
    bool fewer;               // the preset takes fewer shots than the grid
};

void PrintTo(const PresetCase& c, std::ostream* out) {
    *out << c.name;
}

// Every direction of the sphere, a degree and a half apart, seen by one of the places: a check
// of its own, beside the coverage engine's.
bool EveryDirectionSeen(const tarvix_planner::Lens& lens, const Preset& preset) {
    constexpr double kStep = 1.5;
    for (double tilt = -90; tilt <= 90; tilt += kStep)
        for (double pan = 0; pan < 360; pan += kStep) {
            const Vec3 direction = DirectionOf(pan, tilt);
            bool seen = false;
            for (const PresetPlace& place : preset.places)
                seen = seen || FrameSees(lens, place.yaw, place.pitch, direction);
            if (!seen) return false;
        }
    return true;
}

class PresetFitTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetFitTest, CoversTheSphereInFewerShotsThanTheGrid) {
    const PresetCase& c = GetParam();
    const PresetFitResult fit = FitPreset(c.request, "");
    EXPECT_EQ(PresetRowsText(fit), c.rows);
    EXPECT_EQ(fit.shots, c.shots);
    EXPECT_EQ(fit.preset.places.size(), c.shots);

    FitRequest reduced = c.request;
    reduced.reduction = true;
    const FitResult grid = Fit(reduced);
    EXPECT_EQ(grid.reduction ? grid.reduced_images : grid.images, c.grid_shots);
    if (c.fewer) {
        EXPECT_LT(fit.shots, c.grid_shots);
    } else {
        EXPECT_LE(fit.shots, c.grid_shots);
    }

    const tarvix_planner::Lens lens(c.request.lens);
    const FieldAsked field = FieldAskedOf(c.request, lens);
    const Coverage coverage = CoverageOf(ViewOfPlaces(fit.preset.places), lens, &field);
    EXPECT_TRUE(coverage.gaps.empty()) << GapText(coverage, coverage.gaps.front());
    // NaN where a row has no neighbour: the comparison is then false, and passes.
    for (const FrameRow& row : coverage.rows) {
        EXPECT_FALSE(row.h_overlap < c.request.overlap - 1e-6) << "row at " << row.tilt;
        EXPECT_FALSE(row.v_overlap_above < c.request.overlap - 1e-6) << "above " << row.tilt;
    }
    EXPECT_TRUE(EveryDirectionSeen(lens, fit.preset));
}

// Today's figures. The 24 mm's rows stand as far from the poles as the poles' frames allow and
// leave the slack about the horizon, where a rectilinear frame spans the most pan: 7 columns
// close a row at 13.5 degrees where the grid's rows at 18 need 8. The 14 mm needs no pole
// frames: its rows at 49.4 reach over the poles. The fisheyes' grids are already as few as the
// overlap allows (the 8 mm's three frames are the fewest that overlap a quarter round the
// horizon). Portrait, the grid's rows all take the columns of its widest row; the preset's
// two rows of the 10.5 mm stand staggered, which keeps the overlap between them where their
// seams would otherwise meet.
INSTANTIATE_TEST_SUITE_P(
    Lenses, PresetFitTest,
    ::testing::Values(
        PresetCase{"full_frame_24", AskedFit(24),
                   "nadir + 7@-51.7 + 7@-13.5 + 7@13.5 + 7@51.7 + zenith", 30, 32, true},
        PresetCase{"full_frame_14", AskedFit(14), "6@-49.4 + 5@0 + 6@49.4", 17, 20, true},
        PresetCase{"aps_c_fisheye_10_5",
                   AskedFit(10.5, 23.5, 15.6).Projecting(Projection::kEquisolid),
                   "nadir + 4@-30 + 4@30 + zenith", 10, 10, false},
        PresetCase{"circular_fisheye_8", AskedFit(8).Projecting(Projection::kEquisolid).Circle(23),
                   "3@0", 3, 3, false},
        PresetCase{"full_frame_24_portrait", AskedFit(24).Portrait(), "11@-53.1 + 10@0 + 11@53.1",
                   32, 46, true},
        PresetCase{"aps_c_fisheye_10_5_portrait",
                   AskedFit(10.5, 23.5, 15.6).Projecting(Projection::kEquisolid).Portrait(),
                   "6@-22 + 6@22 (staggered)", 12, 14, true},
        PresetCase{"full_frame_24_overlap_10", AskedFit(24).Overlap(0.1),
                   "nadir + 6@-45 + 6@0 + 6@45 + zenith", 20, 20, false}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

// Lenses from fisheyes to a long lens, at overlaps from none to half the frame: whatever rows
// the fit chooses, its preset covers the sphere without a hole, keeps the overlap asked, needs
// no more shots than the grid with the library's reduction, and has the coverage search the
// sphere no more than a few times (the model's edges stand the rows; the search, of the
// whole sphere, is what takes the time with a long lens).
struct SphereCase {
    const char* name;
    FitRequest request;
    std::uint32_t most_measured;
};

void PrintTo(const SphereCase& c, std::ostream* out) {
    *out << c.name;
}

class PresetSphereTest : public ::testing::TestWithParam<SphereCase> {};

TEST_P(PresetSphereTest, CoversTheSphereWithTheOverlapInNoMoreShotsThanTheGrid) {
    const SphereCase& c = GetParam();
    const PresetFitResult fit = FitPreset(c.request, "");
    EXPECT_LE(fit.layouts_measured, c.most_measured);
    FitRequest reduced = c.request;
    reduced.reduction = true;
    const FitResult grid = Fit(reduced);
    EXPECT_LE(fit.shots, grid.reduction ? grid.reduced_images : grid.images);

    const tarvix_planner::Lens lens(c.request.lens);
    const FieldAsked field = FieldAskedOf(c.request, lens);
    const Coverage coverage = CoverageOf(ViewOfPlaces(fit.preset.places), lens, &field);
    ASSERT_EQ(coverage.rows.size(), fit.rows.size());
    EXPECT_TRUE(coverage.gaps.empty()) << GapText(coverage, coverage.gaps.front());
    for (const FrameRow& row : coverage.rows) {
        EXPECT_FALSE(row.h_overlap < c.request.overlap - 1e-6) << "row at " << row.tilt;
        EXPECT_FALSE(row.v_overlap_above < c.request.overlap - 1e-6) << "above " << row.tilt;
    }
    const LeastOverlaps least = LeastOverlapsOf(coverage);
    EXPECT_EQ(std::isnan(least.along), std::isnan(fit.least_h_overlap));
    if (!std::isnan(least.along)) {
        EXPECT_DOUBLE_EQ(least.along, fit.least_h_overlap);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lenses, PresetSphereTest,
    ::testing::Values(SphereCase{"full_frame_16", AskedFit(16), 4},
                      SphereCase{"full_frame_18_overlap_half", AskedFit(18).Overlap(0.5), 4},
                      SphereCase{"full_frame_28_no_overlap", AskedFit(28).Overlap(0), 4},
                      SphereCase{"full_frame_35", AskedFit(35), 4},
                      SphereCase{"full_frame_50_portrait", AskedFit(50).Portrait(), 4},
                      SphereCase{"aps_c_equidistant_12",
                                 AskedFit(12, 23.5, 15.6).Projecting(Projection::kEquidistant), 4},
                      SphereCase{"stereographic_8",
                                 AskedFit(8).Projecting(Projection::kStereographic), 4},
                      SphereCase{"aps_c_135", AskedFit(135, 23.5, 15.6), 2}),
    [](const ::testing::TestParamInfo<SphereCase>& info) { return std::string(info.param.name); });

// Portrait on a 3:2 sensor, a pole's frame overlaps the end rows by a third of the frame at
// most: at 40 % the end rows reach over the poles themselves, and the fit finds them without
// growing layouts with pole frames in vain (the grid's fit, which grows its pole rows, finds no
// grid at all).
TEST(PresetFit, LeavesOutPoleFramesThatCannotOverlapAsAsked) {
    const FitRequest request = AskedFit(35).Overlap(0.4).Portrait();
    const PresetFitResult fit = FitPreset(request, "");
    EXPECT_LE(fit.layouts_measured, 4u);
    ASSERT_FALSE(fit.rows.empty());
    for (const PresetRow& row : fit.rows) EXPECT_FALSE(row.pole) << row.tilt;
    const tarvix_planner::Lens lens(request.lens);
    const FieldAsked field = FieldAskedOf(request, lens);
    const Coverage coverage = CoverageOf(ViewOfPlaces(fit.preset.places), lens, &field);
    EXPECT_TRUE(coverage.gaps.empty()) << GapText(coverage, coverage.gaps.front());
    EXPECT_GE(fit.least_v_overlap, 0.4 - 1e-6);
    EXPECT_GE(fit.least_h_overlap, 0.4 - 1e-6);
}

TEST(PresetFit, RefusesWhatIsNoWholeSphere) {
    FitRequest band = AskedFit(24);
    band.tilt_low = -30;
    band.tilt_high = 30;
    EXPECT_THROW(FitPreset(band, ""), Refusal);
    FitRequest half = AskedFit(24);
    half.h_angle = 180;
    EXPECT_THROW(FitPreset(half, ""), Refusal);
    EXPECT_THROW(FitPreset(AskedFit(24).Overlap(1.0), ""), Refusal);
    EXPECT_THROW(FitPreset(AskedFit(0), ""), Refusal);
}

TEST(PresetFit, NamesThePresetAndSaysItsRowsInTheTooltip) {
    const PresetFitResult named = FitPreset(AskedFit(14), "My 14");
    EXPECT_EQ(named.preset.name, "My 14");
    EXPECT_EQ(named.preset.tooltip, "6@-49.4 + 5@0 + 6@49.4: 17 shots, overlap at least 25%");
    EXPECT_EQ(FitPreset(AskedFit(14), "").preset.name, "Sphere 14 mm rectilinear 36x24, 25%");
    // Shot row by row from the nadir up, each row round from its first pan.
    const std::vector<PresetPlace>& places = named.preset.places;
    ASSERT_EQ(places.size(), 17u);
    EXPECT_NEAR(places[0].pitch, -49.4, 0.05);
    EXPECT_DOUBLE_EQ(places[1].yaw - places[0].yaw, 60);
    EXPECT_DOUBLE_EQ(places[6].pitch, 0);
    EXPECT_DOUBLE_EQ(places[7].yaw, 72);
}

// A long lens's rows are named at both ends, with those between counted, so that the tool's
// message and the preset's tooltip stay one line; twelve rows or fewer are all named.
TEST(PresetFit, NamesTheRowsAtBothEndsOfAManyRowedPreset) {
    PresetFitResult fit;
    for (int i = 0; i < 12; ++i) fit.rows.push_back({-55.0 + 10 * i, 10u + i, 0, false});
    const std::string twelve = PresetRowsText(fit);
    EXPECT_EQ(std::count(twelve.begin(), twelve.end(), '@'), 12) << twelve;
    fit.rows.insert(fit.rows.begin(), {-90, 1, 0, true});
    fit.rows.push_back({90, 1, 0, true});
    fit.staggered = true;
    EXPECT_EQ(PresetRowsText(fit), "nadir + 10@-55 + 11@-45 + 12@-35 + 6 rows of up to 18 + "
                                   "19@35 + 20@45 + 21@55 + zenith (staggered)");
}

TEST(PresetXml, WritesPapywizardsPresetFile) {
    Preset first;
    first.name = "Fisheye <3> & \"Z\"";
    first.tooltip = "three round the horizon\x01 and the zenith";
    first.places = {{0, 0}, {120, 0}, {240.5, 0}, {0, 90}};
    Preset second;
    second.name = "one";
    second.places = {{-12.25, -90}};
    EXPECT_EQ(RenderPresetXml({first, second}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<papywizard>\n"
              "  <preset name=\"Fisheye &lt;3&gt; &amp; &quot;Z&quot;\">\n"
              "    <tooltip>three round the horizon\xEF\xBF\xBD and the zenith</tooltip>\n"
              "    <shoot>\n"
              "      <pict yaw=\"0\" pitch=\"0\"/>\n"
              "      <pict yaw=\"120\" pitch=\"0\"/>\n"
              "      <pict yaw=\"240.5\" pitch=\"0\"/>\n"
              "      <pict yaw=\"0\" pitch=\"90\"/>\n"
              "    </shoot>\n"
              "  </preset>\n"
              "  <preset name=\"one\">\n"
              "    <tooltip></tooltip>\n"
              "    <shoot>\n"
              "      <pict yaw=\"-12.25\" pitch=\"-90\"/>\n"
              "    </shoot>\n"
              "  </preset>\n"
              "</papywizard>\n");
}

} // namespace
