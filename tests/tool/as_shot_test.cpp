// The shooting file of what a run took: read back as written, so that a resumed run goes on
// from it, and refused where it is no such file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/refusal.h"
#include "planner/render/papywizard.h"

namespace tarvix_planner {
namespace {

using ::testing::HasSubstr;

std::vector<TakenImage> Images() {
    std::vector<TakenImage> images(3);
    images[0] = {1, 1, 0, -20.000021, "2027-01-03_14h08m04s"};
    images[1] = {2, 2, 60.000064, -20.000021, "2027-01-03_14h08m05s"};
    images[2] = {7, 1, -123.5, 89.25, "2027-01-03_14h09m00s"};
    return images;
}

TEST(AsShot, ReadsBackTheImagesAsWritten) {
    AsShotOrigin origin;
    origin.papywizard.title = "roof & <sky>";
    origin.start_time = "2027-01-03_14h08m00s";
    const std::vector<TakenImage> read = ReadAsShot(RenderAsShot(Images(), origin));
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].number, Images()[i].number);
        EXPECT_EQ(read[i].bracket, Images()[i].bracket);
        EXPECT_NEAR(read[i].yaw, Images()[i].yaw, 1e-6);
        EXPECT_NEAR(read[i].pitch, Images()[i].pitch, 1e-6);
        EXPECT_EQ(read[i].time, Images()[i].time);
    }
    EXPECT_TRUE(ReadAsShot(RenderAsShot({}, origin)).empty());
}

TEST(AsShot, ATextItDidNotWriteIsRefused) {
    const std::string good = RenderAsShot(Images(), AsShotOrigin());
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string cases[] = {
        "",
        "<notes/>\n",
        good.substr(0, good.size() / 2),
        replaced("id=\"2\"", "id=\"two\""),
        replaced("bracket=\"2\"", "bracket=\"0\""),
        replaced("yaw=\"60.000064\"", "yaw=\"sixty\""),
        replaced("<time>2027-01-03_14h08m05s</time>", ""),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ReadAsShot(text), Refusal);
    }
}

} // namespace
} // namespace tarvix_planner
