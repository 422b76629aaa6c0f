// Plans: the first byte of the input chooses the drives and the target script, the rest are
// parameter lines for SetParameter; then ComputeOps runs and its plan is checked. Inputs that
// name the log file are skipped (fuzz_support.h), and so are those whose counts could make a
// plan of more than a few million ops, which would only measure the machine's memory.
#include <cstdio>
#include <cstring>

#include "TarvixConfig.h"
#include "fuzz_support.h"
#include "script_checks.h"

namespace {

constexpr double kMostOps = 2e6;
constexpr std::uint32_t kMostOpsToRoundTrip = 20000;
constexpr char kTitle[] = "Automatic generated script for TARVIXcompact";

enum Flags : std::uint8_t {
    kHorizontalDrive = 1,
    kVerticalDrive = 2,
    kHostScript = 4, // generate into a script of the host's that already holds an op
};

// An upper bound on the ops of the plan, from the counts before the modes are resolved (the
// resolution only lowers counts, to 1): per pass, every tile of a grid of at most (rows + 1)
// by (columns + 1) with its moves, waits and exposures.
double MostOps(const CTarvixConfig& c) {
    auto at_least_one = [](std::uint32_t n) { return n > 0 ? double(n) : 1.0; };
    double passes = double(c.repetitions) + 1.0;
    double tiles = (at_least_one(c.v_stopover_cnt) + 1.0) * (at_least_one(c.h_stopover_cnt) + 1.0);
    double per_tile = 16.0 + 6.0 * double(c.bracketing);
    return 2.0 + passes * (1.0 + tiles * per_tile);
}

// What the mode resolution guarantees afterwards.
void CheckModes(const CTarvixConfig& c) {
    if (c.assembly.horizontal_drive == -1) {
        TARVIX_FUZZ_CHECK(c.h_stopover_cnt == 1);
        TARVIX_FUZZ_CHECK(!c.twister);
    }
    if (c.assembly.vertical_drive == -1) {
        TARVIX_FUZZ_CHECK(c.v_stopover_cnt == 1);
        TARVIX_FUZZ_CHECK(!c.twister && !c.columnwise);
    }
    if (c.v_l_angle == c.v_h_angle) TARVIX_FUZZ_CHECK(c.v_stopover_cnt == 1);
    if (c.twister) {
        TARVIX_FUZZ_CHECK(!c.quickshot && !c.columnwise);
        TARVIX_FUZZ_CHECK(c.h_limit == -1.0 && c.v_stopover_cnt != 1);
    }
}

// The title comes first, and the shot messages read 1/N to N/N in script order.
void CheckShape(const CTarvixScript& plan) {
    TARVIX_FUZZ_CHECK(plan.first != nullptr && plan.first->kind == CTarvixScript::op_message);
    TARVIX_FUZZ_CHECK(plan.first->text != nullptr && std::strcmp(plan.first->text, kTitle) == 0);
    std::vector<const char*> shots;
    for (const CTarvixScript::op* o = plan.first->next; o != nullptr; o = o->next) {
        if (o->kind != CTarvixScript::op_message) continue;
        TARVIX_FUZZ_CHECK(o->text != nullptr);
        shots.push_back(o->text);
    }
    for (std::size_t i = 0; i < shots.size(); ++i) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%zu/%zu", i + 1, shots.size());
        if (std::strcmp(expected, shots[i]) != 0)
            tarvix_fuzz::CheckSame(expected, shots[i], "the numbered shot messages");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    std::string_view text = tarvix_fuzz::AsText(data + 1, size - 1);
    if (tarvix_fuzz::NamesLogFile(text)) return -1;
    const std::uint8_t flags = data[0];

    CTarvixConfig config;
    for (auto& line : tarvix_fuzz::Lines(text)) config.SetParameter(line.data());
    config.assembly.horizontal_drive = (flags & kHorizontalDrive) ? 0 : -1;
    config.assembly.vertical_drive = (flags & kVerticalDrive) ? 1 : -1;
    if (MostOps(config) > kMostOps) return -1;

    CTarvixConfig before(config);
    CTarvixScript host;
    host.AddOp()->kind = CTarvixScript::op_exit;
    CTarvixScript& target = (flags & kHostScript) ? host : config.script;
    bool regenerates = config.untouched || target.first == nullptr;
    std::string previous = tarvix_fuzz::Ops(target, tarvix_test::Reals::exact);

    TARVIX_FUZZ_CHECK(config.ComputeOps(target));
    TARVIX_FUZZ_CHECK(!config.untouched);
    if (!regenerates) {
        tarvix_fuzz::CheckSame(previous, tarvix_fuzz::Ops(target, tarvix_test::Reals::exact),
                               "a script that was not to be regenerated");
        return 0;
    }
    CheckModes(config);
    CheckShape(target);
    if (target.GetOpCnt() > kMostOpsToRoundTrip) return 0;

    // The same configuration gives the same plan, and the plan survives a script file.
    std::string plan = tarvix_fuzz::Ops(target, tarvix_test::Reals::exact);
    CTarvixScript again;
    TARVIX_FUZZ_CHECK(before.ComputeOps(again));
    tarvix_fuzz::CheckSame(plan, tarvix_fuzz::Ops(again, tarvix_test::Reals::exact),
                           "two plans of one configuration");
    tarvix_fuzz::CheckSaveAndLoad(target, nullptr);
    return 0;
}
