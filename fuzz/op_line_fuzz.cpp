// Op lines: every line of the input goes through AddOpFromString with a few variables, then the
// script is copied, saved and loaded again.
#include "TarvixScript.h"
#include "fuzz_support.h"
#include "script_checks.h"

namespace {

// k and step are names a script would use; the third fills the whole name field.
struct Variables {
    CTarvixScript::variable list[3] = {
        {"k", 2.0, &list[1]}, {"step", 15.0, &list[2]}, {"abcdefghijklmno", -1.5, nullptr}};
};

void AddLine(CTarvixScript& script, std::vector<char>& line, CTarvixScript::variable* vars) {
    bool empty = line[0] == '\0';
    std::uint32_t before = script.GetOpCnt();
    TARVIX_FUZZ_CHECK(script.AddOpFromString(line.data(), vars) == !empty);
    std::uint32_t after = script.GetOpCnt();
    TARVIX_FUZZ_CHECK(after == before || after == before + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Variables vars;
    CTarvixScript script;
    for (auto& line : tarvix_fuzz::Lines(tarvix_fuzz::AsText(data, size)))
        AddLine(script, line, vars.list);
    tarvix_fuzz::CheckCopies(script);
    tarvix_fuzz::CheckSaveAndLoad(script, vars.list);
    return 0;
}
