// The fit: the rows and columns that cover a field with the overlap asked.
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fit_request.h"
#include "planner/fit.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::AskedFit;

struct FitCase {
    const char* name;
    FitRequest request;
    std::uint32_t columns, rows;
    double v_l, v_h;
    std::uint32_t plans_measured; // 1 where the model's grid already keeps the overlap
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.name;
}

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, CoversTheFieldWithTheOverlapAsked) {
    const FitCase& c = GetParam();
    const FitResult r = Fit(c.request);
    EXPECT_EQ(r.columns, c.columns);
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_NEAR(r.v_l_angle, c.v_l, 1e-6);
    EXPECT_NEAR(r.v_h_angle, c.v_h, 1e-6);
    EXPECT_GE(r.least_h_overlap, c.request.overlap - 1e-9);
    EXPECT_GE(r.least_v_overlap, c.request.overlap - 1e-9);
    EXPECT_EQ(r.plans_measured, c.plans_measured);
}

// Worked by hand: 24 mm on 36x24 gives 73.7 x 53.1 degrees; rows may be 39.85 degrees apart,
// so the sphere takes 6 rows 36 degrees apart, and the row at 18 degrees is 68.3 degrees wide
// at its corner, so 8 columns of 45 degrees. 50 mm over -30..30 takes 3 rows and 13 columns;
// rows at -16.5, 0, 16.5 (half height 13.5) would reach the field's ends only at the frames'
// middle, their edges falling short between the columns: the end rows stand 0.75 further out
// (what the edges lose, to a sample of the search for holes).
// Portrait, 24 mm rows 45 degrees apart overlap by 25% along their middles but 24.8% between
// the nadir's frame and the next row's columns: the fit measures that and takes a row more.
// 50 mm portrait up to the zenith (27 x 39.6 degrees): four rows 23.4 degrees apart would reach
// the pole's frame by its half width (13.5), not its half height, and overlap by just under
// 25%, so five rows; a model that takes the pole's frame for an ordinary row's asks the
// measure a second time.
// Portrait on 3:2 above a third, a pole's frame overlaps the next row by its half width at
// most, less than asked: the end rows reach over the poles instead of a pole's frame beside
// them, which no growth could bring to the overlap; the first plan leaves a hole over the pole
// between the end row's frames, which moves that row toward it.
INSTANTIATE_TEST_SUITE_P(
    Lenses, FitTest,
    ::testing::Values(
        FitCase{"sphere24", AskedFit(24), 8, 6, -90, 90, 1},
        FitCase{"sphere24_portrait", AskedFit(24).Portrait(), 11, 6, -90, 90, 2},
        FitCase{"zenith50_portrait", AskedFit(50).Field(0, 90).Portrait(), 19, 5, 19.798876, 90, 1},
        FitCase{"sphere35_portrait_40", AskedFit(35).Portrait().Overlap(0.4), 18, 5, -63.033888,
                63.033888, 2},
        FitCase{"zenith35_portrait_40", AskedFit(35).Field(0, 90).Portrait().Overlap(0.4), 18, 3,
                26.966112, 63.033888, 2},
        FitCase{"fisheye13_portrait_47",
                AskedFit(13).Projecting(Projection::kEquisolid).Portrait().Overlap(0.47), 7, 2,
                -2.373877, 2.373877, 1},
        FitCase{"band50", AskedFit(50).Field(-30, 30), 13, 3, -17.254267, 17.254267, 2},
        FitCase{"one_row", AskedFit(24).Field(-10, 10), 7, 1, 0, 0, 1},
        FitCase{"half_circle", AskedFit(50).Overlap(0).Field(-10, 10).Turn(180), 5, 1, 0, 0, 1}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(Fit, RefusesRequestsThatMakeNoSense) {
    EXPECT_THROW(Fit(AskedFit(0)), Refusal);
    EXPECT_THROW(Fit(AskedFit(24, 36, 0)), Refusal);
    EXPECT_THROW(Fit(AskedFit(24).Overlap(1.0)), Refusal);
    EXPECT_THROW(Fit(AskedFit(24).Field(10, 10)), Refusal);
    EXPECT_THROW(Fit(AskedFit(24).Turn(400)), Refusal);
    EXPECT_THROW(Fit(AskedFit(2000).Overlap(0.9)), Refusal) << "more than 360 columns";
}

TEST(Fit, PortraitTurnsTheFrame) {
    const FitResult landscape = Fit(AskedFit(50).Field(-45, 45));
    const FitResult portrait = Fit(AskedFit(50).Field(-45, 45).Portrait());
    EXPECT_DOUBLE_EQ(landscape.frame_h_deg, portrait.frame_v_deg);
    EXPECT_GT(portrait.columns, landscape.columns);
    EXPECT_LT(portrait.rows, landscape.rows);
}

} // namespace
