// The plan pipeline that every front end runs: what it tells as it goes, and a made plan that
// outlives its move with the resume's numbering.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/plan_pipeline.h"
#include "planner/refusal.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Heard {
    std::vector<std::string> notes;
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& note) { notes.push_back(note); };
    }
};

std::unique_ptr<CTarvixConfig> ConfigOf(const std::vector<std::string>& lines) {
    auto config = std::make_unique<CTarvixConfig>();
    UsePanTiltHead(config->assembly);
    for (std::string line : lines) config->SetParameter(line.data());
    return config;
}

// A front end prints each note before the refusal that follows it, so the notes may not wait
// for the end.
TEST(PlanPipeline, TellsTheUnusedSettingsBeforeAResumeIsRefused) {
    const auto config =
        ConfigOf({"h-stopover-cnt=2", "v-stopover-cnt=1", "quickshot=true", "bracketing=3"});
    PlanRequest request;
    request.from_shot = 1000;
    CTarvixScript plan;
    Heard heard;
    EXPECT_THROW(MakePlan(*config, plan, request, heard.Sink()), Refusal);
    ASSERT_EQ(heard.notes.size(), 1u);
    EXPECT_THAT(heard.notes[0], HasSubstr("bracketing=3 is not used"));
}

TEST(PlanPipeline, AMovedPlanRendersTheResumeWithTheCamerasNewNumbers) {
    const auto config = ConfigOf({"h-stopover-cnt=2", "v-stopover-cnt=1", "bracketing=3",
                                  "quickshot=false", "twister=false"});
    const ImageNames names(kDefaultImagePattern, 1, "--images");
    PlanRequest request;
    request.from_shot = 5; // the second image of the second tile: the tile is shot again
    request.names = &names;
    request.resume_image = 100;
    CTarvixScript plan;
    Heard heard;
    MadePlan made = MakePlan(*config, plan, request, heard.Sink());
    const MadePlan moved = std::move(made);
    ASSERT_EQ(heard.notes.size(), 1u) << "why the resume starts at shot 4";

    const RenderInput input = moved.Input();
    EXPECT_EQ(input.view, &moved.views.whole);
    EXPECT_EQ(input.run, &moved.views.left);
    EXPECT_EQ(input.extras.resumed_at, 4u);
    EXPECT_EQ(input.run->shots, 3u);
    EXPECT_EQ(input.title, "default configuration, resumed at shot 5");
    ASSERT_NE(input.names, nullptr);
    EXPECT_THAT((std::vector<std::string>{input.names->Name(2), input.names->Name(3)}),
                ElementsAre("IMG_0003.JPG", "IMG_0100.JPG"));
    EXPECT_EQ(input.extras.coverage, nullptr) << "no lens, no coverage";
}

} // namespace
