// Script files: the input is a file, read through a callback stream with a few variables; the
// ops read are then saved and loaded again.
#include "TarvixScript.h"
#include "fuzz_support.h"
#include "script_checks.h"

namespace {

struct Variables {
    CTarvixScript::variable list[2] = {{"k", 2.0, &list[1]}, {"step", 15.0, nullptr}};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Variables vars;
    CTarvixScript script;
    tarvix_fuzz::LoadBothWays(
        std::string(tarvix_fuzz::AsText(data, size)), script,
        [&](CTarvixScript& s, void* stream) { return s.Load(stream, vars.list); },
        [](const CTarvixScript& s) { return tarvix_fuzz::Ops(s, tarvix_test::Reals::exact); });
    TARVIX_FUZZ_CHECK(!script.modified);
    tarvix_fuzz::CheckSaveAndLoad(script, vars.list);
    return 0;
}
