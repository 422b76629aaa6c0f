#include "TarvixVersion.h"

// The numbers come from the build (project(VERSION) in CMakeLists.txt).
extern "C" void TARVIXsettings_version(int32_t* major, int32_t* minor, int32_t* revision) {
    if (major != nullptr) *major = TARVIX_VERSION_MAJOR;
    if (minor != nullptr) *minor = TARVIX_VERSION_MINOR;
    if (revision != nullptr) *revision = TARVIX_VERSION_PATCH;
}
