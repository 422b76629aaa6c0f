// Lens files: the input is a file, read through a callback stream; then the zoom drive's
// queries run on the markers read.
#include <cstdio>
#include <limits>

#include "TarvixLens.h"
#include "fuzz_support.h"
#include "record_image.h"

namespace {

bool Load(CTarvixLens& lens, void* stream) {
    return lens.Load(static_cast<FILE*>(stream));
}

void RunQueries(CTarvixLens::ZoomDrive& zoom) {
    std::uint32_t count = zoom.GetMarkerCnt();
    TARVIX_FUZZ_CHECK(zoom.GetMarker(count) == nullptr);
    TARVIX_FUZZ_CHECK(count == 0 || zoom.GetMarker(count - 1) != nullptr);
    const double probes[] = {0.0,
                             -1.0,
                             35.0,
                             1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double x : probes) {
        zoom.GetFocalLength(x);
        zoom.GetDriveAngle(x);
    }
    for (const CTarvixLens::ZoomDrive::marker* m = zoom.markers; m != nullptr; m = m->next) {
        zoom.GetFocalLength(m->drive_angle);
        zoom.GetDriveAngle(m->focal_length);
    }
    zoom.GetFocalLengthMin();
    zoom.GetFocalLengthMax();
    zoom.GetDriveAngleMin();
    zoom.GetDriveAngleMax();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file(tarvix_fuzz::AsText(data, size));
    auto image = [](const CTarvixLens& lens) { return tarvix_test::Image(lens); };
    CTarvixLens lens;
    tarvix_fuzz::LoadBothWays(file, lens, Load, image);

    // Each reading starts from no markers and no notes, so a second one changes nothing.
    std::string once = image(lens);
    tarvix_test::MemoryStream again(file);
    TARVIX_FUZZ_CHECK(Load(lens, again.handle()));
    tarvix_fuzz::CheckSame(once, image(lens), "lenses after one and two readings");

    CTarvixLens copy(lens);
    tarvix_fuzz::CheckSame(once, image(copy), "a lens and its copy");
    RunQueries(copy.zoom);
    tarvix_fuzz::CheckSame(once, image(copy), "a lens before and after its queries");
    return 0;
}
