// Assembly files: the input is a file, read through a callback stream; then the record's
// conversions run on what was read.
#include <cmath>
#include <limits>

#include "TarvixAssembly.h"
#include "fuzz_support.h"
#include "record_image.h"

namespace {

bool InRole(std::int32_t id) {
    return id >= -1 && id < CTarvixAssembly::kDevices;
}

// Every role holds a device ID or -1: a line with any other ID leaves its field unchanged.
void CheckRoles(const CTarvixAssembly& a) {
    const std::int32_t roles[] = {a.horizontal_drive,
                                  a.horizontal_drive2,
                                  a.vertical_drive,
                                  a.zoom_drive,
                                  a.battery_unit,
                                  a.lasertracker_unit,
                                  a.iris_unit,
                                  a.focus_unit,
                                  a.x_slide,
                                  a.y_slide,
                                  a.z_slide,
                                  a.shot_trigger.unit,
                                  a.preshot_trigger.unit};
    for (std::int32_t id : roles) TARVIX_FUZZ_CHECK(InRole(id));
    TARVIX_FUZZ_CHECK(a.splash >= 0 && a.splash < CTarvixAssembly::kDevices);
}

void RunConversions(CTarvixAssembly& a) {
    std::int32_t first[4], second[4];
    for (std::uint16_t unit = 0; unit <= CTarvixAssembly::kDevices; ++unit) {
        std::uint32_t size = a.DriveCalibrationTable(unit, nullptr, nullptr, 0);
        TARVIX_FUZZ_CHECK(a.DriveCalibrationTable(unit, first, second, 4) == (size < 4 ? size : 4));
    }
    const double probes[] = {0.0,
                             -1.0,
                             2.8,
                             1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double x : probes) {
        a.Value2FStop(x);
        a.FStop2Value(x);
    }
    for (const CTarvixAssembly::aperture* p = a.aperture_table; p != nullptr; p = p->next) {
        a.Value2FStop(p->value);
        a.FStop2Value(p->fstop);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file(tarvix_fuzz::AsText(data, size));
    auto load = [](CTarvixAssembly& a, void* stream) { return a.Load(stream); };
    auto image = [](const CTarvixAssembly& a) { return tarvix_test::Image(a); };
    CTarvixAssembly assembly;
    tarvix_fuzz::LoadBothWays(file, assembly, load, image);
    CheckRoles(assembly);

    // Loading starts again from the defaults, so a second reading changes nothing.
    std::string once = image(assembly);
    tarvix_test::MemoryStream again(file);
    TARVIX_FUZZ_CHECK(assembly.Load(again.handle()));
    tarvix_fuzz::CheckSame(once, image(assembly), "records after one and two readings");

    CTarvixAssembly copy(assembly);
    tarvix_fuzz::CheckSame(once, image(copy), "a record and its copy");
    RunConversions(copy);
    tarvix_fuzz::CheckSame(once, image(copy), "a record before and after its queries");
    return 0;
}
