// Parameter lines: every line of the input goes through SetParameter; then the configuration
// is saved and read back. Inputs that name the log file are skipped (fuzz_support.h).
#include <cstring>

#include "TarvixConfig.h"
#include "config_checks.h"
#include "fuzz_support.h"

namespace {

// True when the line holds "=" before any "//", so that it stores a value.
bool StoresValue(const char* line) {
    const char* comment = std::strstr(line, "//");
    const char* equals = std::strchr(line, '=');
    return equals != nullptr && (comment == nullptr || equals < comment);
}

void ApplyLine(CTarvixConfig& config, std::vector<char>& line) {
    bool empty = line[0] == '\0';
    bool stores = StoresValue(line.data());
    bool untouched = config.untouched;
    config.script.AddOp();
    std::uint32_t ops = config.script.GetOpCnt();
    TARVIX_FUZZ_CHECK(config.SetParameter(line.data()));
    TARVIX_FUZZ_CHECK(config.script.GetOpCnt() == (empty ? ops : 0u));
    TARVIX_FUZZ_CHECK(config.logstream == nullptr);
    if (stores) {
        TARVIX_FUZZ_CHECK(!config.untouched);
        tarvix_fuzz::CheckLinePassLimits(config);
    } else {
        TARVIX_FUZZ_CHECK(config.untouched == untouched);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = tarvix_fuzz::AsText(data, size);
    if (tarvix_fuzz::NamesLogFile(text)) return -1;
    CTarvixConfig config;
    for (auto& line : tarvix_fuzz::Lines(text)) ApplyLine(config, line);

    CTarvixConfig copy(config);
    tarvix_fuzz::CheckSame(tarvix_fuzz::SavedConfig(config), tarvix_fuzz::SavedConfig(copy),
                           "files of a configuration and its copy");
    tarvix_fuzz::CheckSavedFileSettles(config);
    return 0;
}
