#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "failing_allocation.h"
#include "memory_stream.h"

namespace {

using tarvix_test::MemoryStream;
using Assembly = CTarvixAssembly;
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
using RealPairs = std::vector<std::pair<double, double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool LoadText(Assembly& a, const std::string& text) {
    MemoryStream stream(text);
    return a.Load(stream.handle());
}

Pairs Calibration(const Assembly& a, int id) {
    Pairs out;
    for (const Assembly::calibration* c = a.drive_calibration[id]; c != nullptr; c = c->next)
        out.emplace_back(c->first, c->second);
    return out;
}

RealPairs Apertures(const Assembly& a) {
    RealPairs out;
    for (const Assembly::aperture* e = a.aperture_table; e != nullptr; e = e->next)
        out.emplace_back(e->value, e->fstop);
    return out;
}

std::string Description(const Assembly& a) {
    return a.description != nullptr ? a.description : "<none>";
}

// The defaults of a fresh record, the description aside.
void ExpectDefaults(const Assembly& a) {
    for (std::int32_t v : {a.horizontal_drive, a.horizontal_drive2, a.vertical_drive, a.zoom_drive,
                           a.battery_unit, a.lasertracker_unit, a.iris_unit, a.focus_unit,
                           a.x_slide, a.y_slide, a.z_slide, a.shot_trigger.unit,
                           a.shot_trigger.param, a.preshot_trigger.unit, a.preshot_trigger.param})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(a.battery_voltage_min, 0.8);
    EXPECT_EQ(a.battery_voltage_max, 1.0);
    EXPECT_EQ(a.lasertracker_scale, 1.0);
    for (double v : {a.lasertracker_orientation_theta, a.lasertracker_orientation_phi,
                     a.lasertracker_offset_x, a.lasertracker_offset_y, a.lasertracker_offset_z})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(a.splash, 0);
    for (int id = 0; id < Assembly::kDevices; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(a.drive_accel_time[id], 0);
        EXPECT_EQ(a.drive_voltage[id].voltage1, 100);
        EXPECT_EQ(a.drive_voltage[id].voltage2, 100);
        EXPECT_FALSE(a.drive_parking[id].parking_defined);
        EXPECT_EQ(a.drive_parking[id].parking_position, 0.0);
        EXPECT_EQ(a.delay[id].delay_init, 0);
        EXPECT_EQ(a.delay[id].delay_park, 0);
        EXPECT_EQ(a.gauge[id].gauge_unit, 0);
        EXPECT_EQ(a.gauge[id].gauge_mode, 0);
        EXPECT_EQ(a.drive_calibration[id], nullptr);
    }
    EXPECT_EQ(a.aperture_table, nullptr);
}

// A record with something in every kind of field, lists included.
const char* const kFullFile = "description=\"full head\"\n"
                              "horizontal_drive=1\nhorizontal_drive2=8\nvertical_drive=2\n"
                              "battery_voltage_min=10.5\nbattery_voltage_max=12.5\n"
                              "shot_trigger=6,2\ndrive_voltage=1,90,70\n"
                              "drive_calibration=1,0,0\ndrive_calibration=1,100,200\n"
                              "drive_calibration=4,5,6\n"
                              "iris_value=0,2.8\niris_value=40,4\n";

TEST(AssemblyRecord, StartsAtTheDefaults) {
    Assembly a;
    ExpectDefaults(a);
    EXPECT_EQ(a.description, nullptr);
}

// --- keys ---------------------------------------------------------------------------------

struct IdKey {
    const char* key;
    std::int32_t Assembly::*field;
    std::int32_t initial;
};

const IdKey kIdKeys[] = {
    {"horizontal_drive", &Assembly::horizontal_drive, -1},
    {"horizontal_drive2", &Assembly::horizontal_drive2, -1},
    {"vertical_drive", &Assembly::vertical_drive, -1},
    {"zoom_drive", &Assembly::zoom_drive, -1},
    {"battery_unit", &Assembly::battery_unit, -1},
    {"lasertracker_unit", &Assembly::lasertracker_unit, -1},
    {"iris_unit", &Assembly::iris_unit, -1},
    {"focus_unit", &Assembly::focus_unit, -1},
    {"x_slide", &Assembly::x_slide, -1},
    {"y_slide", &Assembly::y_slide, -1},
    {"z_slide", &Assembly::z_slide, -1},
    {"splash", &Assembly::splash, 0},
};

TEST(AssemblyLoad, DeviceIdKeysTakeOnlyIdsOfTheBus) {
    for (const IdKey& k : kIdKeys) {
        SCOPED_TRACE(k.key);
        const std::string key = k.key;
        Assembly a;
        ASSERT_TRUE(LoadText(a, key + "=31\n"));
        EXPECT_EQ(a.*k.field, 31);
        ASSERT_TRUE(LoadText(a, key + "=7\n" + key + "=32\n" + key + "=-1\n"));
        EXPECT_EQ(a.*k.field, 7);
        ASSERT_TRUE(LoadText(a, key + "=32\n"));
        EXPECT_EQ(a.*k.field, k.initial);
        ASSERT_TRUE(LoadText(a, key + "=99999999999\n"));
        EXPECT_EQ(a.*k.field, k.initial);
        ASSERT_TRUE(LoadText(a, key + "=abc\n"));
        EXPECT_EQ(a.*k.field, 0);
        ASSERT_TRUE(LoadText(a, key + "=12abc\n"));
        EXPECT_EQ(a.*k.field, 12);
    }
}

struct RealKey {
    const char* key;
    double Assembly::*field;
};

const RealKey kRealKeys[] = {
    {"battery_voltage_min", &Assembly::battery_voltage_min},
    {"battery_voltage_max", &Assembly::battery_voltage_max},
    {"lasertracker_orientation_phi", &Assembly::lasertracker_orientation_phi},
    {"lasertracker_orientation_theta", &Assembly::lasertracker_orientation_theta},
    {"lasertracker_offset_x", &Assembly::lasertracker_offset_x},
    {"lasertracker_offset_y", &Assembly::lasertracker_offset_y},
    {"lasertracker_offset_z", &Assembly::lasertracker_offset_z},
    {"lasertracker_scale", &Assembly::lasertracker_scale},
};

TEST(AssemblyLoad, RealKeysStoreTheirNumberUnchecked) {
    for (const RealKey& k : kRealKeys) {
        SCOPED_TRACE(k.key);
        const std::string key = k.key;
        Assembly a;
        ASSERT_TRUE(LoadText(a, key + "=-2.5e3\n"));
        EXPECT_EQ(a.*k.field, -2500.0);
        ASSERT_TRUE(LoadText(a, key + "=abc\n"));
        EXPECT_EQ(a.*k.field, 0.0);
    }
}

struct DeviceWholeKey {
    const char* key;
    std::int32_t& (*field)(Assembly&, int id);
};

const DeviceWholeKey kDeviceWholeKeys[] = {
    {"gauge_unit", [](Assembly& a, int id) -> std::int32_t& { return a.gauge[id].gauge_unit; }},
    {"gauge_mode", [](Assembly& a, int id) -> std::int32_t& { return a.gauge[id].gauge_mode; }},
    {"delay_init", [](Assembly& a, int id) -> std::int32_t& { return a.delay[id].delay_init; }},
    {"delay_park", [](Assembly& a, int id) -> std::int32_t& { return a.delay[id].delay_park; }},
};

TEST(AssemblyLoad, PerDeviceWholeNumbersAddressTheirDevice) {
    for (const DeviceWholeKey& k : kDeviceWholeKeys) {
        SCOPED_TRACE(k.key);
        const std::string key = k.key;
        Assembly a;
        ASSERT_TRUE(LoadText(a, key + "=5,700\n" + key + "=6\n" + key + "=32,9\n"));
        EXPECT_EQ(k.field(a, 5), 700);
        EXPECT_EQ(k.field(a, 6), -1);
        for (int id : {0, 4, 7, 31}) EXPECT_EQ(k.field(a, id), 0) << id;
    }
}

struct LineCase {
    const char* text;
    std::function<void(const Assembly&)> expect;
};

const std::vector<LineCase> kCompositeLines = {
    {"shot_trigger=5",
     [](const Assembly& a) {
         EXPECT_EQ(a.shot_trigger.unit, 5);
         EXPECT_EQ(a.shot_trigger.param, -1);
     }},
    {"shot_trigger=5,2",
     [](const Assembly& a) {
         EXPECT_EQ(a.shot_trigger.unit, 5);
         EXPECT_EQ(a.shot_trigger.param, 2);
     }},
    {"shot_trigger=32,2", [](const Assembly& a) { EXPECT_EQ(a.shot_trigger.param, -1); }},
    {"preshot_trigger=0, 1",
     [](const Assembly& a) {
         EXPECT_EQ(a.preshot_trigger.unit, 0);
         EXPECT_EQ(a.preshot_trigger.param, 1);
         EXPECT_EQ(a.shot_trigger.unit, -1);
     }},
    {"drive_voltage=3",
     [](const Assembly& a) {
         EXPECT_EQ(a.drive_voltage[3].voltage1, -1);
         EXPECT_EQ(a.drive_voltage[3].voltage2, -1);
     }},
    {"drive_voltage=3,80",
     [](const Assembly& a) {
         EXPECT_EQ(a.drive_voltage[3].voltage1, 80);
         EXPECT_EQ(a.drive_voltage[3].voltage2, -1);
     }},
    {"drive_voltage=3,80,60",
     [](const Assembly& a) {
         EXPECT_EQ(a.drive_voltage[3].voltage1, 80);
         EXPECT_EQ(a.drive_voltage[3].voltage2, 60);
         EXPECT_EQ(a.drive_voltage[2].voltage1, 100);
     }},
    {"drive_voltage=-1,80,60", [](const Assembly& a) { ExpectDefaults(a); }},
    {"drive_parking_position=4",
     [](const Assembly& a) {
         EXPECT_TRUE(a.drive_parking[4].parking_defined);
         EXPECT_EQ(a.drive_parking[4].parking_position, -1.0);
     }},
    {"drive_parking_position=4, -90.5",
     [](const Assembly& a) {
         EXPECT_TRUE(a.drive_parking[4].parking_defined);
         EXPECT_EQ(a.drive_parking[4].parking_position, -90.5);
         EXPECT_FALSE(a.drive_parking[3].parking_defined);
     }},
    {"drive_accel_time=2,1.9", [](const Assembly& a) { EXPECT_EQ(a.drive_accel_time[2], 1); }},
    {"drive_accel_time=2,-1.9", [](const Assembly& a) { EXPECT_EQ(a.drive_accel_time[2], -1); }},
    {"drive_accel_time=2", [](const Assembly& a) { EXPECT_EQ(a.drive_accel_time[2], -1); }},
    {"drive_accel_time=32,5", [](const Assembly& a) { ExpectDefaults(a); }},
    {"iris_value=12", [](const Assembly& a) { EXPECT_EQ(Apertures(a), RealPairs{}); }},
    {"iris_value=12,-1", [](const Assembly& a) { EXPECT_EQ(Apertures(a), RealPairs{}); }},
    {"iris_value=-1,5.6", [](const Assembly& a) { EXPECT_EQ(Apertures(a), RealPairs{}); }},
    {"iris_value=12,5.6",
     [](const Assembly& a) {
         EXPECT_EQ(Apertures(a), (RealPairs{{12, 5.6}}));
     }},
    {"iris_value=12,5.6\niris_value=12,5.6\niris_value=0,2.8",
     [](const Assembly& a) {
         EXPECT_EQ(Apertures(a), (RealPairs{{12, 5.6}, {12, 5.6}, {0, 2.8}}));
     }},
    {"drive_calibration=1,100", [](const Assembly& a) { EXPECT_EQ(Calibration(a, 1), Pairs{}); }},
    {"drive_calibration=1", [](const Assembly& a) { EXPECT_EQ(Calibration(a, 1), Pairs{}); }},
    {"drive_calibration=1,100,200",
     [](const Assembly& a) {
         EXPECT_EQ(Calibration(a, 1), (Pairs{{100, 200}}));
     }},
    {"drive_calibration=1,100,200\ndrive_calibration=1,300,400\ndrive_calibration=2,1,2",
     [](const Assembly& a) {
         EXPECT_EQ(Calibration(a, 1), (Pairs{{100, 200}, {300, 400}}));
         EXPECT_EQ(Calibration(a, 2), (Pairs{{1, 2}}));
     }},
    {"drive_calibration=1,-1,200\ndrive_calibration=1,100,-1",
     [](const Assembly& a) { EXPECT_EQ(Calibration(a, 1), Pairs{}); }},
    {"drive_calibration=32,100,200", [](const Assembly& a) { ExpectDefaults(a); }},
};

TEST(AssemblyLoad, CompositeValuesFillTheirParts) {
    for (const LineCase& c : kCompositeLines) {
        SCOPED_TRACE(c.text);
        Assembly a;
        ASSERT_TRUE(LoadText(a, c.text));
        c.expect(a);
    }
}

TEST(AssemblyLoad, AccelTimeBeyondTheWholeRangeSaturates) {
    const std::vector<std::pair<const char*, std::int32_t>> cases = {
        {"2,1e20", INT32_MAX},
        {"2,-1e20", INT32_MIN},
        {"2,inf", INT32_MAX},
        {"2,-inf", INT32_MIN},
        {"2,nan", 0},
        {"2,2147483647.9", INT32_MAX},
        {"2,-2147483648.9", INT32_MIN},
        {"2,2147483648", INT32_MAX},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        Assembly a;
        ASSERT_TRUE(LoadText(a, std::string("drive_accel_time=") + value));
        EXPECT_EQ(a.drive_accel_time[2], expected);
    }
}

TEST(AssemblyLoad, KeysMatchInAnyCaseAroundSpacesAndComments) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, " \tHoriZontal_DRIVE  =\t 3 \t// the pan drive\n"
                            "VERTICAL_drive=4//tilt\n"
                            "// zoom_drive=5\n"
                            "unknown_key=6\n"
                            "focus_unit 9\n"
                            "iris_unit =\n"));
    EXPECT_EQ(a.horizontal_drive, 3);
    EXPECT_EQ(a.vertical_drive, 4);
    EXPECT_EQ(a.zoom_drive, -1);
    EXPECT_EQ(a.focus_unit, -1);
    EXPECT_EQ(a.iris_unit, 0); // an empty value reads as the number 0
}

TEST(AssemblyLoad, DescriptionLosesOneQuoteAtEachEnd) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"description = \"Pan head \" ", "Pan head "},
        {"description=\"", ""},
        {"description=\"\"", ""},
        {"description=", ""},
        {"description=\"\"\"x\"\"\"", "\"\"x\"\""},
        {"description=plain  text", "plain  text"},
        {"description=say \"hi\"", "say \"hi"},
        {"description=\"a // b\"", "a"},
        {"description=first\ndescription=second", "second"},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        Assembly a;
        ASSERT_TRUE(LoadText(a, line));
        EXPECT_EQ(Description(a), expected);
    }
}

// --- lines and streams --------------------------------------------------------------------

TEST(AssemblyLoad, EveryLineEndEndsOneLineAndTheLastNeedsNone) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, "horizontal_drive=1\r\nvertical_drive=2\n\rzoom_drive=3\rx_slide=4\n"
                            "y_slide=5\r\rz_slide=6\n\n\n\r\niris_unit=7"));
    EXPECT_EQ(a.horizontal_drive, 1);
    EXPECT_EQ(a.vertical_drive, 2);
    EXPECT_EQ(a.zoom_drive, 3);
    EXPECT_EQ(a.x_slide, 4);
    EXPECT_EQ(a.y_slide, 5);
    EXPECT_EQ(a.z_slide, 6);
    EXPECT_EQ(a.iris_unit, 7);
}

TEST(AssemblyLoad, OnlyCommentsAndBlankLinesGiveTheDefaults) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, kFullFile));
    ASSERT_TRUE(LoadText(a, "// nothing here\r\n\r\n   \t\n// horizontal_drive=1\n"));
    ExpectDefaults(a);
    EXPECT_EQ(Description(a), "full head");
}

TEST(AssemblyLoad, ALineOf2048CharactersEndsTheReading) {
    const std::string key = "description=";
    const std::string longest(2047 - key.size(), 'x');
    Assembly a;
    ASSERT_TRUE(LoadText(a, "horizontal_drive=1\n" + key + longest + "\nvertical_drive=2\n"));
    EXPECT_EQ(Description(a), longest);
    EXPECT_EQ(a.vertical_drive, 2);

    Assembly b;
    ASSERT_TRUE(LoadText(b, "horizontal_drive=1\n" + key + longest + "y\nvertical_drive=2\n"));
    EXPECT_EQ(b.horizontal_drive, 1);
    EXPECT_EQ(b.description, nullptr);
    EXPECT_EQ(b.vertical_drive, -1);
}

TEST(AssemblyLoad, NullStreamLeavesTheRecordUntouched) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, kFullFile));
    EXPECT_FALSE(a.Load(nullptr));
    EXPECT_EQ(a.horizontal_drive2, 8);
    EXPECT_EQ(Calibration(a, 1), (Pairs{{0, 0}, {100, 200}}));
    EXPECT_EQ(Description(a), "full head");
}

TEST(AssemblyLoad, StreamThatCannotTellItsPositionReadsNothing) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, kFullFile));
    MemoryStream stream("horizontal_drive=3\n");
    stream.FailAlways(MemoryStream::kTell);
    EXPECT_TRUE(a.Load(stream.handle()));
    EXPECT_EQ(stream.calls(MemoryStream::kRead), 0u);
    ExpectDefaults(a);
    EXPECT_EQ(Description(a), "full head");
}

TEST(AssemblyLoad, StreamThatCannotSeekToItsEndStillEnds) {
    for (const char* text : {"horizontal_drive=3\nvertical_drive=4", "horizontal_drive=3\n"
                                                                     "vertical_drive=4\r\n\r\n"}) {
        SCOPED_TRACE(text);
        MemoryStream stream(text);
        stream.FailAlways(MemoryStream::kSeekEnd);
        Assembly a;
        EXPECT_TRUE(a.Load(stream.handle()));
        EXPECT_EQ(a.horizontal_drive, 3);
        EXPECT_EQ(a.vertical_drive, 4);
    }
}

TEST(AssemblyLoad, ReadsFromTheStreamsCurrentPosition) {
    const std::string first = "horizontal_drive=1\n";
    MemoryStream stream(first + "vertical_drive=2\n");
    ASSERT_EQ(dyn_fseek(stream.handle(), static_cast<std::int32_t>(first.size()), 0), 0);
    Assembly a;
    ASSERT_TRUE(a.Load(stream.handle()));
    EXPECT_EQ(a.horizontal_drive, -1);
    EXPECT_EQ(a.vertical_drive, 2);
}

TEST(AssemblyLoad, ASecondFileStartsFromTheDefaults) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, kFullFile));
    ASSERT_TRUE(LoadText(a, "drive_calibration=1,7,8\niris_value=1,1.4\nvertical_drive=5\n"));
    EXPECT_EQ(Calibration(a, 1), (Pairs{{7, 8}}));
    EXPECT_EQ(Calibration(a, 4), Pairs{});
    EXPECT_EQ(Apertures(a), (RealPairs{{1, 1.4}}));
    EXPECT_EQ(a.horizontal_drive, -1);
    EXPECT_EQ(a.horizontal_drive2, -1);
    EXPECT_EQ(a.vertical_drive, 5);
    EXPECT_EQ(a.battery_voltage_min, 0.8);
    EXPECT_EQ(a.battery_voltage_max, 1.0);
    EXPECT_EQ(a.shot_trigger.unit, -1);
    EXPECT_EQ(a.drive_voltage[1].voltage1, 100);
    EXPECT_EQ(Description(a), "full head");
}

TEST(AssemblyLoad, LoadingTwiceGivesWhatLoadingOnceGives) {
    Assembly once, twice;
    ASSERT_TRUE(LoadText(once, kFullFile));
    ASSERT_TRUE(LoadText(twice, kFullFile));
    ASSERT_TRUE(LoadText(twice, kFullFile));
    for (int id = 0; id < Assembly::kDevices; ++id)
        EXPECT_EQ(Calibration(twice, id), Calibration(once, id)) << id;
    EXPECT_EQ(Apertures(twice), Apertures(once));
}

// --- copies and memory --------------------------------------------------------------------

TEST(AssemblyRecord, CopyOutlivesAndIgnoresItsSource) {
    auto source = std::make_unique<Assembly>();
    ASSERT_TRUE(LoadText(*source, kFullFile));
    Assembly copy(*source);
    Assembly assigned;
    ASSERT_TRUE(LoadText(assigned, "drive_calibration=9,1,1\ndescription=old\n"));
    assigned = *source;

    source->drive_calibration[1]->first = 555;
    source->aperture_table->fstop = 1.0;
    source->description[0] = 'X';
    source.reset();

    for (const Assembly* a : {&copy, &assigned}) {
        EXPECT_EQ(Description(*a), "full head");
        EXPECT_EQ(Calibration(*a, 1), (Pairs{{0, 0}, {100, 200}}));
        EXPECT_EQ(Calibration(*a, 4), (Pairs{{5, 6}}));
        EXPECT_EQ(Calibration(*a, 9), Pairs{});
        EXPECT_EQ(Apertures(*a), (RealPairs{{0, 2.8}, {40, 4}}));
        EXPECT_EQ(a->horizontal_drive2, 8);
        EXPECT_EQ(a->battery_voltage_max, 12.5);
        EXPECT_EQ(a->shot_trigger.param, 2);
        EXPECT_EQ(a->drive_voltage[1].voltage2, 70);
    }
}

TEST(AssemblyRecord, SelfAssignmentKeepsEverything) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, kFullFile));
    Assembly& alias = a;
    a = alias;
    EXPECT_EQ(Description(a), "full head");
    EXPECT_EQ(Calibration(a, 1), (Pairs{{0, 0}, {100, 200}}));
    EXPECT_EQ(Apertures(a), (RealPairs{{0, 2.8}, {40, 4}}));
}

TEST(AssemblyRecord, FailedCopiesLeaveNoLeakAndAUsableTarget) {
    Assembly source;
    ASSERT_TRUE(LoadText(source, kFullFile));
    EXPECT_GT(tarvix_test::FailEachAllocation([] {}, [&] { Assembly copy(source); }, [] {}), 5);

    Assembly target;
    const long failures = tarvix_test::FailEachAllocation(
        [&] { ASSERT_TRUE(LoadText(target, "drive_calibration=9,1,1\ndescription=old\n")); },
        [&] { target = source; },
        [&] {
            // Whatever is left must be a list that can be walked and released.
            for (int id = 0; id < Assembly::kDevices; ++id) Calibration(target, id);
            Apertures(target);
        });
    EXPECT_GT(failures, 5);
    EXPECT_EQ(Calibration(target, 1), (Pairs{{0, 0}, {100, 200}}));
    EXPECT_EQ(Calibration(target, 9), Pairs{});
}

TEST(AssemblyLoad, FailedLoadLeavesTheLinesReadSoFar) {
    Assembly reference;
    ASSERT_TRUE(LoadText(reference, kFullFile));
    const Pairs full = Calibration(reference, 1);
    Assembly a;
    MemoryStream stream(kFullFile);
    const long failures = tarvix_test::FailEachAllocation(
        [&] { stream.Rewind(); }, [&] { a.Load(stream.handle()); },
        [&] {
            const Pairs got = Calibration(a, 1);
            ASSERT_LE(got.size(), full.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin()));
        });
    EXPECT_GT(failures, 5);
    EXPECT_EQ(Calibration(a, 1), full);
    EXPECT_EQ(Apertures(a), Apertures(reference));
}

// --- conversions --------------------------------------------------------------------------

class ApertureTable : public ::testing::Test {
  protected:
    void Fill(const RealPairs& entries) {
        std::string text;
        for (const auto& [value, fstop] : entries)
            text += "iris_value=" + std::to_string(value) + "," + std::to_string(fstop) + "\n";
        ASSERT_TRUE(LoadText(a, text));
        ASSERT_EQ(Apertures(a).size(), entries.size());
    }
    Assembly a;
};

TEST_F(ApertureTable, EmptyGivesZero) {
    for (double x : {-5.0, 0.0, 5.6, kNaN}) {
        EXPECT_EQ(a.Value2FStop(x), 0.0);
        EXPECT_EQ(a.FStop2Value(x), 0.0);
    }
}

TEST_F(ApertureTable, SingleEntryIsReturnedAsStored) {
    Fill({{10, 5.6}});
    for (double x : {5.0, 10.0, 20.0}) EXPECT_EQ(a.Value2FStop(x), 5.6) << x;
    for (double f : {1.0, 5.6, 22.0}) EXPECT_EQ(a.FStop2Value(f), 10.0) << f;
}

TEST_F(ApertureTable, InterpolatesRoundsAndClampsInEitherOrder) {
    const std::vector<std::pair<double, double>> value_to_fstop = {{5, 4},  {10, 4}, {12, 5},
                                                                   {15, 6}, {20, 8}, {25, 8}};
    const std::vector<std::pair<double, double>> fstop_to_value = {
        {6, 15}, {9, 20}, {4, 10}, {1, 10}, {5, 13}};
    for (const RealPairs& table : {RealPairs{{10, 4}, {20, 8}}, RealPairs{{20, 8}, {10, 4}}}) {
        Fill(table); // each Load starts from an empty table
        for (const auto& [x, expected] : value_to_fstop)
            EXPECT_EQ(a.Value2FStop(x), expected) << "value " << x;
        for (const auto& [f, expected] : fstop_to_value)
            EXPECT_EQ(a.FStop2Value(f), expected) << "f-stop " << f;
    }
}

TEST_F(ApertureTable, ExactHitIsUnroundedOnlyOnTheSmallestEntry) {
    Fill({{10, 5.6}, {20, 8}, {30, 11.3}});
    EXPECT_EQ(a.Value2FStop(10), 5.6);
    EXPECT_EQ(a.Value2FStop(15), 7.0);
    EXPECT_EQ(a.Value2FStop(30), 11.0); // enclosed by 20 and 30: rounded
    EXPECT_EQ(a.Value2FStop(31), 11.3); // beyond the table: as stored
}

TEST_F(ApertureTable, FirstOfEqualValuesIsPicked) {
    Fill({{10, 4}, {10, 6}, {20, 8}, {20, 10}});
    EXPECT_EQ(a.Value2FStop(10), 4.0);
    EXPECT_EQ(a.Value2FStop(15), 6.0); // (4 + 8) / 2, not (6 + 8) / 2 or (4 + 10) / 2
    EXPECT_EQ(a.Value2FStop(25), 8.0);
}

TEST_F(ApertureTable, HalvesRoundUp) {
    Fill({{0, 0}, {10, 1}});
    EXPECT_EQ(a.Value2FStop(5), 1.0);
    EXPECT_EQ(a.Value2FStop(4.9), 0.0);
    EXPECT_EQ(a.Value2FStop(-1), 0.0);
}

TEST_F(ApertureTable, NegativeResultsRoundToTheNearestWholeNumber) {
    Fill({{0, 0}, {10, -3}});
    EXPECT_EQ(a.Value2FStop(5), -1.0); // -1.5: halves up
    EXPECT_EQ(a.Value2FStop(6), -2.0); // -1.8
    EXPECT_EQ(a.Value2FStop(1), 0.0);  // -0.3
    EXPECT_FALSE(std::signbit(a.Value2FStop(1)));
}

TEST_F(ApertureTable, ResultsBeyondTheWholeNumberRangeStayExact) {
    Fill({{0, 0}, {1, 1e12}, {2, -1e12}});
    EXPECT_EQ(a.Value2FStop(0.5), 5e11);
    EXPECT_EQ(a.Value2FStop(1.5), 0.0);
    EXPECT_EQ(a.Value2FStop(1.75), -5e11);
}

TEST_F(ApertureTable, NotANumberIsNeverPicked) {
    ASSERT_TRUE(LoadText(a, "iris_value=nan,3\niris_value=10,4\niris_value=20,8\n"));
    ASSERT_EQ(Apertures(a).size(), 3u);
    EXPECT_EQ(a.Value2FStop(15), 6.0);
    EXPECT_EQ(a.Value2FStop(0), 4.0);
    EXPECT_EQ(a.Value2FStop(kNaN), 0.0);
    EXPECT_EQ(a.FStop2Value(kNaN), 0.0);
}

TEST(DriveCalibrationTable, HandsOutOneDevicesTable) {
    Assembly a;
    ASSERT_TRUE(LoadText(a, "drive_calibration=3,1,10\ndrive_calibration=3,2,20\n"
                            "drive_calibration=3,3,30\ndrive_calibration=31,7,70\n"));
    std::int32_t first[6], second[6];
    EXPECT_EQ(a.DriveCalibrationTable(32, first, second, 6), 0u);
    EXPECT_EQ(a.DriveCalibrationTable(65535, first, second, 6), 0u);
    EXPECT_EQ(a.DriveCalibrationTable(4, first, second, 6), 0u);
    EXPECT_EQ(a.DriveCalibrationTable(3, nullptr, nullptr, 6), 3u);
    EXPECT_EQ(a.DriveCalibrationTable(3, first, nullptr, 6), 3u);
    EXPECT_EQ(a.DriveCalibrationTable(3, nullptr, second, 6), 3u);
    EXPECT_EQ(a.DriveCalibrationTable(3, first, second, 0), 3u);

    const std::vector<std::pair<std::uint32_t, std::uint32_t>> max_to_copied = {
        {2, 2}, {3, 3}, {5, 3}};
    for (const auto& [max, copied] : max_to_copied) {
        SCOPED_TRACE(max);
        std::fill(std::begin(first), std::end(first), -7);
        std::fill(std::begin(second), std::end(second), -7);
        EXPECT_EQ(a.DriveCalibrationTable(3, first, second, max), copied);
        for (std::uint32_t i = 0; i < 6; ++i) {
            const bool filled = i < copied;
            EXPECT_EQ(first[i], filled ? static_cast<std::int32_t>(i + 1) : -7) << i;
            EXPECT_EQ(second[i], filled ? static_cast<std::int32_t>(10 * (i + 1)) : -7) << i;
        }
    }
    EXPECT_EQ(a.DriveCalibrationTable(31, first, second, 1), 1u);
    EXPECT_EQ(first[0], 7);
}

// --- the example file ---------------------------------------------------------------------

TEST(AssemblyExample, LoadsFromARealFile) {
    void* file = dyn_fopen(TARVIX_SOURCE_DIR "/examples/head.asm", "rb");
    ASSERT_NE(file, nullptr);
    Assembly a;
    EXPECT_TRUE(a.Load(file));
    dyn_fclose(file);

    EXPECT_EQ(Description(a), "Two-axis head, pan/tilt with motorised zoom");
    EXPECT_EQ(a.horizontal_drive, 1);
    EXPECT_EQ(a.vertical_drive, 2);
    EXPECT_EQ(a.zoom_drive, 3);
    EXPECT_EQ(a.iris_unit, 4);
    EXPECT_EQ(a.horizontal_drive2, -1);
    EXPECT_EQ(a.preshot_trigger.param, 1);
    EXPECT_EQ(a.shot_trigger.unit, 6);
    EXPECT_EQ(a.drive_voltage[3].voltage2, -1);
    EXPECT_EQ(a.drive_accel_time[1], 250);
    EXPECT_TRUE(a.drive_parking[2].parking_defined);
    EXPECT_EQ(a.drive_parking[2].parking_position, -90.0);
    EXPECT_EQ(a.battery_voltage_min, 10.8);
    EXPECT_EQ(a.DriveCalibrationTable(1, nullptr, nullptr, 0), 5u);
    EXPECT_EQ(Apertures(a).size(), 7u);
    EXPECT_EQ(a.Value2FStop(0), 2.8);
    EXPECT_EQ(a.Value2FStop(100), 7.0);
    EXPECT_EQ(a.Value2FStop(300), 22.0);
    EXPECT_EQ(a.FStop2Value(5.6), 80.0);
    EXPECT_EQ(a.FStop2Value(1.4), 0.0);
}

} // namespace
