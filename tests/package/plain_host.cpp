// A host that calls no function of the stream library itself, so that its program does not
// list libFilvora (--as-needed) and the settings library has to find it on its own. It also
// binds CTarvixAssembly::kDevices to a reference, which links only where the headers are read
// as C++17, the standard in which that constant is a definition.
#include <Filvora.h>
#include <TARVIXsettings.h>

#include <cstdio>

int main() {
    std::int32_t major = 0;
    TARVIXsettings_version(&major, nullptr, nullptr);
    CTarvixConfig config;
    CTarvixScript script;
    config.ComputeOps(script);
    const int* volatile devices = &CTarvixAssembly::kDevices;
    const bool ok = major == EXPECTED_MAJOR && script.GetOpCnt() > 0 && *devices == 32;
    std::puts(ok ? "plain host: ok" : "plain host: the library misbehaves");
    return ok ? 0 : 1;
}
