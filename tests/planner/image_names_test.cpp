// The names of a plan's images: numbered as the camera numbers them.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "planner/image_names.h"
#include "planner/refusal.h"

namespace {

using namespace tarvix_planner;

// Numbered as printf would without trusting the pattern, and wrapped as cameras wrap: after the
// largest number the pattern's digits hold comes 1, never 0, also after a renumbered resume.
TEST(ImageNames, NumberAsPrintfWouldAndWrapAsCamerasDo) {
    struct Case {
        const char* pattern;
        std::uint64_t first, index;
        std::string name;
    };
    const Case cases[] = {
        {"IMG_%04d.JPG", 1, 0, "IMG_0001.JPG"},
        {"IMG_%04d.JPG", 9990, 9, "IMG_9999.JPG"},
        {"IMG_%04d.JPG", 9990, 10, "IMG_0001.JPG"},
        {"IMG_%04d.JPG", 1, 12344, "IMG_2346.JPG"},
        {"IMG_%04d.JPG", 1, 19997, "IMG_9999.JPG"},
        {"IMG_%04d.JPG", 1, 19998, "IMG_0001.JPG"},
        {"IMG_%04d.JPG", 0, 0, "IMG_0000.JPG"}, // as asked; the wrap still skips 0
        {"IMG_%04d.JPG", 0, 10000, "IMG_0001.JPG"},
        {"DSC%1d.ARW", 9, 1, "DSC1.ARW"},
        {"%d", 0, 7, "7"},
        {"%d", 4294967295u, 1, "4294967296"}, // no width: no wrap
        {"100%% crop %5i.tif", 41, 1, "100% crop    42.tif"},
        {"100%% crop %5i.tif", 99999, 1, "100% crop     1.tif"},
        {"frames/%03u-%%.png", 998, 2, "frames/001-%.png"},
        {"%020d", 1, 5, "00000000000000000006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.first) + ", image " +
                     std::to_string(c.index));
        EXPECT_EQ(ImageNames(c.pattern, c.first, "--images").Name(c.index), c.name);
    }
    ImageNames resumed("IMG_%04d.JPG", 9000, "--images");
    resumed.RenumberFrom(10, 9998);
    EXPECT_EQ(resumed.Name(9), "IMG_9009.JPG");
    EXPECT_EQ(resumed.Name(11), "IMG_9999.JPG");
    EXPECT_EQ(resumed.Name(12), "IMG_0001.JPG");
}

// A first number the pattern's digits cannot hold is no camera's.
TEST(ImageNames, ANumberBeyondThePatternsDigitsIsRefused) {
    try {
        ImageNames("IMG_%04d.JPG", 10000, "--images");
        ADD_FAILURE() << "10000 accepted";
    } catch (const Refusal& e) {
        EXPECT_STREQ(e.what(), "--first-image: 10000 has more digits than 'IMG_%04d.JPG' gives a "
                               "number; a camera numbers its images up to 9999, then from 1 "
                               "again");
    }
    ImageNames names("IMG_%04d.JPG", 9999, "--images");
    EXPECT_THROW(names.RenumberFrom(3, 10000), Refusal);
}

} // namespace
