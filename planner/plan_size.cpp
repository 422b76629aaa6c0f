#include "planner/plan_size.h"

#include <limits>
#include <memory>

#include "plan/generator.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return Printf("%llu %s", static_cast<unsigned long long>(count), count == 1 ? one : many);
}

bool Sweeps(const CTarvixConfig& resolved) {
    return resolved.twister || resolved.quickshot;
}

// The images of a stop tile: its series, or the one release of a manual tile. The plan gives
// each a shot marker; a sweep has one marker for all its images.
std::uint64_t ExposuresATile(const CTarvixConfig& resolved) {
    if (resolved.exposure_time < 0 || resolved.bracketing == 0) return 1;
    return resolved.bracketing;
}

// What one pass holds, from the resolved modes and the plan's own count of shot markers.
std::string PassCounts(const CTarvixConfig& resolved, std::uint64_t shots_a_pass) {
    if (resolved.twister) return "one twister sweep";
    if (resolved.quickshot)
        return resolved.columnwise ? Counted(shots_a_pass, "column sweep", "column sweeps")
                                   : Counted(shots_a_pass, "row sweep", "row sweeps");
    const std::uint64_t exposures = ExposuresATile(resolved);
    return Counted(shots_a_pass / exposures, "tile", "tiles") + " x " +
           Counted(exposures, "exposure", "exposures") + " a tile";
}

std::uint64_t Saturated(long double bytes) {
    constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
    return bytes >= static_cast<long double>(kMost) ? kMost : static_cast<std::uint64_t>(bytes);
}

// Reading the plan back makes the tiles and a record of each exposure of a stop tile (a sweep's
// images are made on demand), and a resume a list of the ops. Each list grows by doubling: it
// takes up to twice its size, and three times for a moment as it moves. Counted in floating
// point: a plan too large to count in bytes is refused all the same.
std::uint64_t ViewBytes(const CTarvixConfig& resolved, bool sweeps,
                        const tarvix::PlanSize& counted) {
    const std::uint64_t exposures = sweeps ? 1 : ExposuresATile(resolved);
    const long double tiles = static_cast<long double>(counted.shots / exposures);
    const long double records = sweeps ? 0 : static_cast<long double>(counted.shots);
    return Saturated(3 * (static_cast<long double>(counted.ops) * sizeof(void*) +
                          tiles * sizeof(Tile) + records * sizeof(Shot)));
}

// Counting takes a step a row, so a row count far beyond the library's own limit of 360 (which
// only a file can bring in, with a warning) is refused rather than counted for minutes.
constexpr std::uint32_t kMostCountedRows = 100000;

[[noreturn]] void TooLarge(const PlanSize& size, const std::string& why) {
    throw Refusal(Printf("the plan is too large for this machine (%llu ops: %s%s)",
                         static_cast<unsigned long long>(size.ops), size.counts.c_str(),
                         why.c_str()));
}

} // namespace

unsigned long long MiB(std::uint64_t bytes, bool up) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return bytes / kMiB + (up && bytes % kMiB != 0);
}

bool FitsInMemoryLeft(std::uint64_t bytes) {
    return bytes <= tarvix::kUnaskedPlanBytes || bytes <= MemoryLeft();
}

std::uint64_t MemoryLeft() {
    return tarvix::MachineBudget().max_bytes;
}

PlanSize CountPlanSize(const CTarvixConfig& config) {
    auto resolved = std::make_unique<CTarvixConfig>(config);
    const bool meander = tarvix::ResolveModes(*resolved);
    const std::uint64_t passes = std::uint64_t{resolved->repetitions} + 1;
    if (resolved->v_stopover_cnt > kMostCountedRows)
        throw Refusal(Printf("the plan would have %u rows (v-stopover-cnt), more than any "
                             "plan can have; tarvix counts plans of up to %u rows",
                             static_cast<unsigned>(resolved->v_stopover_cnt), kMostCountedRows));
    constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();
    const tarvix::PlanSize counted =
        tarvix::CountPlan(*resolved, meander, {kUnlimited, kUnlimited});
    PlanSize size;
    size.ops = counted.ops;
    size.bytes = counted.bytes;
    size.view_bytes = ViewBytes(*resolved, Sweeps(*resolved), counted);
    size.counts =
        Counted(passes, "pass", "passes") + " x " + PassCounts(*resolved, counted.shots / passes);
    return size;
}

PlanSize SizeOfStopTiles(const CTarvixConfig& config, std::uint64_t ops, std::uint64_t bytes,
                         std::uint64_t shots, const std::string& counts) {
    PlanSize size;
    size.ops = ops;
    size.bytes = bytes;
    size.view_bytes = ViewBytes(config, false, {ops, shots, bytes});
    size.counts = counts;
    return size;
}

std::uint64_t HeldBytes(const PlanSize& size, bool resumed) {
    constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t views = resumed ? 2 : 1;
    if (size.view_bytes > (kMost - size.bytes) / views) return kMost;
    return size.bytes + views * size.view_bytes;
}

void CheckRoomForPlan(const PlanSize& size, bool resumed) {
    // More ops than a script can count are refused before the machine is made to try.
    if (size.ops > tarvix::kMostOps) TooLarge(size, "");
    if (!FitsInMemoryLeft(HeldBytes(size, resumed))) RefusePlan(size, resumed);
}

void RefusePlan(const PlanSize& size, bool resumed) {
    TooLarge(size, Printf("; %llu MiB with tarvix's views of it, %llu MiB of memory left for it",
                          MiB(HeldBytes(size, resumed), true), MiB(MemoryLeft(), false)));
}

} // namespace tarvix_planner
