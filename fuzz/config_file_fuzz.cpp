// Configuration files: the input is a file, read through a callback stream; then it is saved
// and read back. Inputs that name the log file are skipped (fuzz_support.h).
#include "TarvixConfig.h"
#include "config_checks.h"
#include "fuzz_support.h"

namespace {

// What reading a file leaves in every case: the global speed folded into the axis factors,
// the factors and the return speed in range, and no debug level without an open log.
void CheckFinish(const CTarvixConfig& c) {
    TARVIX_FUZZ_CHECK(c.speed == 1.0);
    TARVIX_FUZZ_CHECK(tarvix_fuzz::Within(c.quickshot_return, 0.0, 2.0));
    for (double factor : {c.h_speed, c.v_speed, c.x_speed, c.y_speed, c.z_speed})
        TARVIX_FUZZ_CHECK(tarvix_fuzz::Within(factor, 0.01, 2.0));
    TARVIX_FUZZ_CHECK(c.logstream == nullptr);
    TARVIX_FUZZ_CHECK(c.debuglevel == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = tarvix_fuzz::AsText(data, size);
    if (tarvix_fuzz::NamesLogFile(text)) return -1;
    CTarvixConfig config;
    tarvix_fuzz::LoadBothWays(
        std::string(text), config, [](CTarvixConfig& c, void* s) { return c.Load(s); },
        [](CTarvixConfig& c) { return tarvix_fuzz::SavedConfig(c); });
    CheckFinish(config);
    tarvix_fuzz::CheckSavedFileSettles(config);
    return 0;
}
