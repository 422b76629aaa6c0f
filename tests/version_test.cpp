/*
 * Checks that the version call writes the header's numbers through the pointers it is given and
 * accepts null for the others.
 */
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

TEST(Version, StoresThroughEveryPointer) {
    std::int32_t major = 0, minor = 0, revision = 0;
    TARVIXsettings_version(&major, &minor, &revision);
    EXPECT_EQ(major, TARVIX_VERSION_MAJOR);
    EXPECT_EQ(minor, TARVIX_VERSION_MINOR);
    EXPECT_EQ(revision, TARVIX_VERSION_PATCH);
}

TEST(Version, SkipsNullPointers) {
    TARVIXsettings_version(nullptr, nullptr, nullptr);
    // Starts at a value the call must overwrite, so a missed store shows.
    std::int32_t minor = -7;
    TARVIXsettings_version(nullptr, &minor, nullptr);
    EXPECT_EQ(minor, TARVIX_VERSION_MINOR);
}
