#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failing_allocation.h"
#include "memory_stream.h"

namespace {

using tarvix_test::MemoryStream;
using Zoom = CTarvixLens::ZoomDrive;
using Markers = std::vector<std::pair<double, double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Markers MarkersOf(const Zoom& z) {
    Markers out;
    for (const Zoom::marker* m = z.markers; m != nullptr; m = m->next)
        out.emplace_back(m->focal_length, m->drive_angle);
    return out;
}

void Fill(Zoom& z, const Markers& markers) {
    for (const auto& [focal_length, drive_angle] : markers) z.AddMarker(focal_length, drive_angle);
}

std::string Text(const char* s) {
    return s != nullptr ? s : "<none>";
}

FILE* AsFile(void* handle) {
    return static_cast<FILE*>(handle);
}

bool LoadText(CTarvixLens& lens, const std::string& text) {
    MemoryStream stream(text);
    return lens.Load(AsFile(stream.handle()));
}

// --- zoom drive ---------------------------------------------------------------------------

TEST(ZoomDrive, EmptyAnswersZeroAndNone) {
    Zoom z;
    EXPECT_EQ(z.GetMarkerCnt(), 0u);
    EXPECT_EQ(z.GetMarker(0), nullptr);
    EXPECT_EQ(z.GetFocalLengthMin(), 0.0);
    EXPECT_EQ(z.GetFocalLengthMax(), 0.0);
    EXPECT_EQ(z.GetDriveAngleMin(), 0.0);
    EXPECT_EQ(z.GetDriveAngleMax(), 0.0);
    EXPECT_EQ(z.GetFocalLength(45), 0.0);
    EXPECT_EQ(z.GetDriveAngle(50), 0.0);
}

TEST(ZoomDrive, MarkersKeepTheOrderTheyWereAddedIn) {
    Zoom z;
    Fill(z, {{70, 90}, {24, 0}, {70, 90}});
    EXPECT_EQ(z.GetMarkerCnt(), 3u);
    EXPECT_EQ(MarkersOf(z), (Markers{{70, 90}, {24, 0}, {70, 90}}));
    ASSERT_NE(z.GetMarker(0), nullptr);
    EXPECT_EQ(z.GetMarker(0), z.markers);
    EXPECT_EQ(z.GetMarker(1)->focal_length, 24.0);
    EXPECT_EQ(z.GetMarker(3), nullptr);
    EXPECT_EQ(z.GetMarker(UINT32_MAX), nullptr);

    z.GetMarker(1)->drive_angle = 5; // handed-out markers may be changed in place
    EXPECT_EQ(z.GetDriveAngleMin(), 5.0);
    z.ClearMarkers();
    EXPECT_EQ(z.GetMarkerCnt(), 0u);
    EXPECT_EQ(z.markers, nullptr);
}

TEST(ZoomDrive, InterpolatesAndClampsInEitherOrder) {
    const Markers drive_angle_to_focal = {{45, 47}, {0, 24},   {-10, 24},
                                          {90, 70}, {100, 70}, {9, 28.6}};
    const Markers focal_to_drive_angle = {{47, 45}, {24, 0}, {10, 0}, {70, 90}, {80, 90}};
    for (const Markers& order : {Markers{{24, 0}, {70, 90}}, Markers{{70, 90}, {24, 0}}}) {
        Zoom z;
        Fill(z, order);
        for (const auto& [angle, focal] : drive_angle_to_focal)
            EXPECT_DOUBLE_EQ(z.GetFocalLength(angle), focal) << "angle " << angle;
        for (const auto& [focal, angle] : focal_to_drive_angle)
            EXPECT_DOUBLE_EQ(z.GetDriveAngle(focal), angle) << "focal length " << focal;
        EXPECT_EQ(z.GetFocalLengthMin(), 24.0);
        EXPECT_EQ(z.GetFocalLengthMax(), 70.0);
        EXPECT_EQ(z.GetDriveAngleMin(), 0.0);
        EXPECT_EQ(z.GetDriveAngleMax(), 90.0);
    }
}

TEST(ZoomDrive, ResultsAreNotRounded) {
    Zoom z;
    Fill(z, {{24, 0}, {70, 92}});
    EXPECT_DOUBLE_EQ(z.GetFocalLength(1), 24.5);
    EXPECT_DOUBLE_EQ(z.GetDriveAngle(24.25), 0.5);
}

TEST(ZoomDrive, FirstOfEqualValuesIsPicked) {
    Zoom z;
    Fill(z, {{24, 10}, {35, 10}, {70, 90}, {80, 90}});
    EXPECT_EQ(z.GetFocalLength(10), 24.0);
    EXPECT_EQ(z.GetFocalLength(5), 24.0);
    EXPECT_DOUBLE_EQ(z.GetFocalLength(50), 47.0); // between (24, 10) and (70, 90)
    EXPECT_EQ(z.GetFocalLength(95), 70.0);
}

TEST(ZoomDrive, ExtremesOfUnsortedMarkers) {
    Zoom z;
    Fill(z, {{50, 55.5}, {24, 0}, {70, 92}, {35, 29}, {24, -3}});
    EXPECT_EQ(z.GetFocalLengthMin(), 24.0);
    EXPECT_EQ(z.GetFocalLengthMax(), 70.0);
    EXPECT_EQ(z.GetDriveAngleMin(), -3.0);
    EXPECT_EQ(z.GetDriveAngleMax(), 92.0);
}

TEST(ZoomDrive, NotANumberIsNeverPicked) {
    Zoom z;
    Fill(z, {{24, 0}, {70, 90}});
    EXPECT_EQ(z.GetFocalLength(kNaN), 0.0);
    EXPECT_EQ(z.GetDriveAngle(kNaN), 0.0);

    Zoom angle_unknown; // looked up by drive angle, the NaN one can be neither pick
    Fill(angle_unknown, {{60, kNaN}, {24, 0}, {70, 90}});
    EXPECT_DOUBLE_EQ(angle_unknown.GetFocalLength(45), 47.0);
    EXPECT_DOUBLE_EQ(angle_unknown.GetFocalLength(100), 70.0);
    Zoom focal_unknown;
    Fill(focal_unknown, {{kNaN, 50}, {24, 0}, {70, 90}});
    EXPECT_DOUBLE_EQ(focal_unknown.GetDriveAngle(47), 45.0);
    EXPECT_DOUBLE_EQ(focal_unknown.GetDriveAngle(10), 0.0);
}

TEST(ZoomDrive, CopiesOwnTheirMarkers) {
    auto source = std::make_unique<Zoom>();
    Fill(*source, {{24, 0}, {70, 90}});
    Zoom copy(*source);
    Zoom assigned;
    Fill(assigned, {{1, 1}});
    assigned = *source;
    source->GetMarker(0)->focal_length = 99;
    source->ClearMarkers();
    source.reset();
    for (const Zoom* z : {&copy, &assigned}) EXPECT_EQ(MarkersOf(*z), (Markers{{24, 0}, {70, 90}}));

    Zoom& alias = copy;
    copy = alias;
    EXPECT_EQ(MarkersOf(copy), (Markers{{24, 0}, {70, 90}}));
}

// --- lens record --------------------------------------------------------------------------

TEST(LensRecord, CopiesOwnTheirTextsAndMarkers) {
    auto source = std::make_unique<CTarvixLens>();
    ASSERT_TRUE(LoadText(*source, "name=Zoom\nnotes=calibrated\nzoom_marker=24,0\n"));
    CTarvixLens copy(*source);
    CTarvixLens assigned;
    ASSERT_TRUE(LoadText(assigned, "name=old\nnotes=old notes\nzoom_marker=1,1\n"));
    assigned = *source;
    source->name[0] = 'X';
    source->zoom.ClearMarkers();
    source.reset();
    for (const CTarvixLens* lens : {&copy, &assigned}) {
        EXPECT_EQ(Text(lens->name), "Zoom");
        EXPECT_EQ(Text(lens->notes), "calibrated");
        EXPECT_EQ(MarkersOf(lens->zoom), (Markers{{24, 0}}));
    }

    CTarvixLens& alias = copy;
    copy = alias;
    EXPECT_EQ(Text(copy.name), "Zoom");
    EXPECT_EQ(Text(copy.notes), "calibrated");
    EXPECT_EQ(MarkersOf(copy.zoom), (Markers{{24, 0}}));
}

TEST(LensRecord, FailedCopiesLeaveNoLeak) {
    CTarvixLens source;
    ASSERT_TRUE(LoadText(source, "name=Zoom\nnotes=n\nzoom_marker=24,0\nzoom_marker=70,90\n"));
    std::optional<CTarvixLens> target;
    const int failures = tarvix_test::FailEachAllocation(
        [&] {
            target.emplace();
            target->zoom.AddMarker(1, 1);
        },
        [&] {
            CTarvixLens copy(source);
            *target = source;
        },
        [&] { MarkersOf(target->zoom); }); // still a list that can be walked
    EXPECT_GT(failures, 4);
}

// --- lens file ----------------------------------------------------------------------------

TEST(LensLoad, ZoomMarkerNeedsAComma) {
    const std::vector<std::pair<const char*, Markers>> cases = {
        {"zoom_marker=24", {}},
        {"zoom_marker=24,0", {{24, 0}}},
        {"zoom_marker=24, 0", {{24, 0}}},
        {"ZOOM_Marker \t= 35 ,\t29.5 // wide end", {{35, 29.5}}},
        {"zoom_marker=,", {{0, 0}}},
        {"zoom_marker=50,55,60", {{50, 55}}},
        {"zoom_marker=24,0\nzoom_marker=24,0", {{24, 0}, {24, 0}}},
        {"zoom_marker=70,90\nzoom_marker=24,0", {{70, 90}, {24, 0}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        CTarvixLens lens;
        ASSERT_TRUE(LoadText(lens, text));
        EXPECT_EQ(MarkersOf(lens.zoom), expected);
    }
}

TEST(LensLoad, NameAndNotesLoseOneQuoteAtEachEnd) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\"", ""},
        {"\"\"", ""},
        {"", ""},
        {"\"  Zoom 24-70  \"", "  Zoom 24-70  "},
        {"  Zoom 24-70  ", "Zoom 24-70"},
        {"\"a // b\"", "a"},
        {"f/2.8 \"L\"", "f/2.8 \"L"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        CTarvixLens lens;
        ASSERT_TRUE(LoadText(lens, std::string("name=") + value + "\nNOTES=" + value + "\n"));
        EXPECT_EQ(Text(lens.name), expected);
        EXPECT_EQ(Text(lens.notes), expected);
    }
}

TEST(LensLoad, TheLastNameAndNotesWin) {
    CTarvixLens lens;
    ASSERT_TRUE(LoadText(lens, "name=first\nnotes=a\nname=second\nnotes=b\nfocal=12\n"));
    EXPECT_EQ(Text(lens.name), "second");
    EXPECT_EQ(Text(lens.notes), "b");
}

TEST(LensLoad, ReloadingStartsFromNoMarkersAndNoNotesButKeepsTheName) {
    const std::string file = "name=Zoom\nnotes=n\nzoom_marker=24,0\nzoom_marker=35,29\n"
                             "zoom_marker=70,92\n";
    CTarvixLens lens;
    ASSERT_TRUE(LoadText(lens, file));
    ASSERT_TRUE(LoadText(lens, file));
    EXPECT_EQ(lens.zoom.GetMarkerCnt(), 3u);

    ASSERT_TRUE(LoadText(lens, "zoom_marker=50,55\n"));
    EXPECT_EQ(Text(lens.name), "Zoom");
    EXPECT_EQ(lens.notes, nullptr);
    EXPECT_EQ(MarkersOf(lens.zoom), (Markers{{50, 55}}));
}

TEST(LensLoad, OnlyLineWithoutLineEndIsRead) {
    CTarvixLens lens;
    ASSERT_TRUE(LoadText(lens, "zoom_marker=24,0"));
    EXPECT_EQ(MarkersOf(lens.zoom), (Markers{{24, 0}}));
}

TEST(LensLoad, ALineOf2048CharactersEndsTheReading) {
    const std::string key = "notes=";
    const std::string longest(2047 - key.size(), 'n');
    CTarvixLens lens;
    ASSERT_TRUE(LoadText(lens, "zoom_marker=24,0\n" + key + longest + "\nzoom_marker=70,90\n"));
    EXPECT_EQ(Text(lens.notes), longest);
    EXPECT_EQ(lens.zoom.GetMarkerCnt(), 2u);

    ASSERT_TRUE(LoadText(lens, "zoom_marker=24,0\n" + key + longest + "n\nzoom_marker=70,90\n"));
    EXPECT_EQ(lens.notes, nullptr);
    EXPECT_EQ(MarkersOf(lens.zoom), (Markers{{24, 0}}));
}

TEST(LensLoad, NullStreamLeavesTheLensUntouched) {
    CTarvixLens lens;
    ASSERT_TRUE(LoadText(lens, "name=Zoom\nnotes=n\nzoom_marker=24,0\n"));
    EXPECT_FALSE(lens.Load(nullptr));
    EXPECT_EQ(Text(lens.name), "Zoom");
    EXPECT_EQ(Text(lens.notes), "n");
    EXPECT_EQ(lens.zoom.GetMarkerCnt(), 1u);
}

TEST(LensLoad, StreamThatCannotTellItsPositionOnlyEmptiesTheLens) {
    CTarvixLens lens;
    ASSERT_TRUE(LoadText(lens, "name=Zoom\nnotes=n\nzoom_marker=24,0\n"));
    MemoryStream stream("name=Other\nzoom_marker=70,90\n");
    stream.FailAlways(MemoryStream::kTell);
    EXPECT_TRUE(lens.Load(AsFile(stream.handle())));
    EXPECT_EQ(stream.calls(MemoryStream::kRead), 0u);
    EXPECT_EQ(Text(lens.name), "Zoom");
    EXPECT_EQ(lens.notes, nullptr);
    EXPECT_EQ(lens.zoom.GetMarkerCnt(), 0u);
}

TEST(LensLoad, StreamThatCannotSeekToItsEndStillEnds) {
    MemoryStream stream("name=Zoom\r\nzoom_marker=24,0\r\n\r\nzoom_marker=70,90\r\n");
    stream.FailAlways(MemoryStream::kSeekEnd);
    CTarvixLens lens;
    EXPECT_TRUE(lens.Load(AsFile(stream.handle())));
    EXPECT_EQ(Text(lens.name), "Zoom");
    EXPECT_EQ(MarkersOf(lens.zoom), (Markers{{24, 0}, {70, 90}}));
}

TEST(LensExample, LoadsFromARealFile) {
    void* file = dyn_fopen(TARVIX_SOURCE_DIR "/examples/zoom-24-70.lens", "rb");
    ASSERT_NE(file, nullptr);
    CTarvixLens lens;
    EXPECT_TRUE(lens.Load(AsFile(file)));
    dyn_fclose(file);

    EXPECT_EQ(Text(lens.name), "Zoom 24-70 mm f/2.8");
    EXPECT_EQ(Text(lens.notes),
              "Calibrated at infinity focus; the ring turns 92 degrees end to end.");
    EXPECT_EQ(MarkersOf(lens.zoom), (Markers{{24, 0}, {28, 11.5}, {35, 29}, {50, 55.5}, {70, 92}}));
    EXPECT_EQ(lens.zoom.GetFocalLengthMin(), 24.0);
    EXPECT_EQ(lens.zoom.GetFocalLengthMax(), 70.0);
    EXPECT_EQ(lens.zoom.GetDriveAngleMax(), 92.0);
    EXPECT_DOUBLE_EQ(lens.zoom.GetDriveAngle(50), 55.5);
    EXPECT_DOUBLE_EQ(lens.zoom.GetDriveAngle(42.5), 42.25);
    EXPECT_DOUBLE_EQ(lens.zoom.GetFocalLength(73.75), 60.0);
}

} // namespace
