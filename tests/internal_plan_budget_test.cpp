// The size budget of a plan: a plan that the memory left cannot hold, or that GetOpCnt cannot
// count, is refused by its count before any of it is built (inside, with what was counted and
// the budget; to a host, as the standard std::bad_alloc);
// every plan within the budget is built as it always was, and the count agrees with the plan.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/memory_limit.h"
#include "failing_allocation.h"
#include "plan/generator.h"
#include "plan_render.h"
#include "sanitizers.h"
#include "temp_folder.h"

namespace {

constexpr std::uint32_t kMostStopovers = 0xFFFFFFFF;

using Lines = std::vector<std::string>;

tarvix::PlanBudget OpsBudget(std::uint64_t ops) {
    return {ops, std::numeric_limits<std::uint64_t>::max()};
}

// Generates with the machine's budget (or the one given) and expects a refusal that built
// nothing.
void ExpectRefused(CTarvixConfig& c, const tarvix::PlanBudget& budget = tarvix::MachineBudget()) {
    bool untouched = c.untouched;
    std::uint64_t before = tarvix_test::allocation_count;
    EXPECT_THROW(tarvix::ComputePlan(c, c.script, budget), tarvix::PlanTooLarge);
    EXPECT_EQ(tarvix_test::allocation_count - before, 0u) << "a refusal builds nothing";
    EXPECT_EQ(c.script.first, nullptr);
    EXPECT_EQ(c.script.last, nullptr);
    EXPECT_EQ(c.untouched, untouched);
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(PlanBudget, APlanTakesWhatTheTightestBoundLeavesLessTheHostsMargin) {
    constexpr std::uint64_t kNone = tarvix::kNoLimit;
    // The host keeps 32 MiB and an eighth of what is left.
    const struct {
        tarvix::MemoryLeft left;
        std::uint64_t bytes;
    } cases[] = {
        {{kNone, kNone, kNone}, kNone},
        {{1024 * kMiB, kNone, kNone}, 864 * kMiB},
        {{kNone, 1024 * kMiB, kNone}, 864 * kMiB},
        {{kNone, kNone, 1024 * kMiB}, 864 * kMiB},
        {{8192 * kMiB, 1024 * kMiB, 2048 * kMiB}, 864 * kMiB},
        {{8192 * kMiB, 4096 * kMiB, 600 * kMiB}, 493 * kMiB},
        {{600 * kMiB, kNone, 8192 * kMiB}, 493 * kMiB},
        {{kNone, 40 * kMiB, kNone}, 3 * kMiB},
        {{kNone, 32 * kMiB, kNone}, 0},
        {{kNone, 1, kNone}, 0},
        {{kNone, 0, kNone}, 0},
        {{kNone - 1, kNone, kNone}, kNone - 1 - 32 * kMiB - (kNone - 1) / 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::uint64_t>{
            c.left.physical, c.left.address_space, c.left.control_group}));
        tarvix::PlanBudget budget = tarvix::BudgetOf(c.left);
        EXPECT_EQ(budget.max_ops, 0xFFFFFFFFu);
        EXPECT_EQ(budget.max_bytes, c.bytes);
    }
}

TEST(PlanBudget, TheMachinesBudgetIsAskedWithoutAllocating) {
    tarvix::MemoryLeft left = tarvix::QueryMemoryLeft();
    ASSERT_NE(left.physical, tarvix::kNoLimit) << "Linux and Windows tell the memory left";
    ASSERT_GT(left.physical, 0u);
    std::uint64_t before = tarvix_test::allocation_count;
    tarvix::PlanBudget budget = tarvix::MachineBudget();
    EXPECT_EQ(tarvix_test::allocation_count - before, 0u) << "ComputeOps asks before it builds";
    EXPECT_EQ(budget.max_ops, 0xFFFFFFFFu);
    EXPECT_LT(budget.max_bytes, left.physical);
}

// 10.96 M ops in 899 MiB.
void NineHundredMiBPlan(CTarvixConfig& c) {
    tarvix_test::WithDrives(c, true, true);
    c.h_stopover_cnt = 360;
    c.v_stopover_cnt = 360;
    c.bracketing = 16;
}

#if !defined(_WIN32)
// The child's findings, as its exit status: 0 when all held, else the first that did not.
enum ChildFinding {
    kHeld = 0,
    kNotRefused,
    kRefusedAsPlainBadAlloc,
    kBuiltBeforeRefusing,
    kMessageWithoutMemoryLeft,
    kBudgetNotWhatIsLeft,
    kWithinBudgetNotBuilt,
    kSetupFailed,
    kFindings
};

const char* const kFindingNames[] = {
    "held",
    "the plan was not refused",
    "refused by a failed allocation, not by the count",
    "ops were allocated before the refusal",
    "the refusal's message does not name the memory left",
    "the refusal's budget is not the plan's share of what the bound leaves",
    "a plan within the budget was not built whole",
    "the child could not set up its limit",
};

// Runs `child` in a forked process and expects it to exit with kHeld. The child touches no
// test machinery: it only reports.
void ExpectChildHolds(int (*child)(void*), void* context = nullptr) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) _exit(child(context));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    int finding = WEXITSTATUS(status);
    ASSERT_LT(finding, kFindings) << finding;
    EXPECT_EQ(finding, kHeld) << kFindingNames[finding];
}

// The address space in use, from /proc/self/statm as ps reads it. Unused where the sanitizer
// makes the tests of the address-space limit skip.
[[maybe_unused]] std::uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE)) : 0;
}

// 352 922 ops in 28 MiB: beyond the size that is built without asking.
void TwentyEightMiBPlan(CTarvixConfig& c) {
    tarvix_test::WithDrives(c, true, true);
    c.h_stopover_cnt = 360;
    c.v_stopover_cnt = 100;
}

// The plan of 899 MiB is refused by the count, before any op is allocated, with a budget
// within [low, high]; then a plan of 28 MiB is built whole.
int RefusesTheLargePlanAndBuildsTheSmaller(std::uint64_t low, std::uint64_t high) {
    CTarvixConfig large;
    NineHundredMiBPlan(large);
    std::uint64_t before = tarvix_test::allocation_count;
    try {
        tarvix::ComputeMachinePlan(large, large.script);
        return kNotRefused;
    } catch (const tarvix::PlanTooLarge& refusal) {
        if (tarvix_test::allocation_count != before || large.script.first != nullptr)
            return kBuiltBeforeRefusing;
        if (std::strstr(refusal.what(), "MiB of memory left for it") == nullptr)
            return kMessageWithoutMemoryLeft;
        if (refusal.budget().max_bytes < low || refusal.budget().max_bytes > high)
            return kBudgetNotWhatIsLeft;
    } catch (const std::bad_alloc&) {
        return kRefusedAsPlainBadAlloc;
    }
    CTarvixConfig smaller;
    TwentyEightMiBPlan(smaller);
    try {
        smaller.ComputeOps(smaller.script);
    } catch (const std::bad_alloc&) {
        return kWithinBudgetNotBuilt;
    }
    return smaller.script.GetOpCnt() == 352922 ? kHeld : kWithinBudgetNotBuilt;
}
#endif

// A host that has 300 MiB mapped already, under an address-space limit 600 MiB above what it
// uses: the plan that would have taken 899 MiB is refused by the count at once.
TEST(PlanBudget, TheAddressSpaceInUseCountsAgainstItsLimit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no address-space limit that a process lowers for itself";
#elif defined(TARVIX_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#else
    ExpectChildHolds([](void*) {
        void* mapped = mmap(nullptr, 300 * kMiB, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) return int{kSetupFailed};
        struct rlimit rl;
        if (getrlimit(RLIMIT_AS, &rl) != 0) return int{kSetupFailed};
        const std::uint64_t in_use = AddressSpaceInUse();
        rl.rlim_cur = static_cast<rlim_t>(in_use + 600 * kMiB);
        if (in_use == 0 || rl.rlim_cur > rl.rlim_max || setrlimit(RLIMIT_AS, &rl) != 0)
            return int{kSetupFailed};
        // The count itself maps nothing; a few pages of stack and heap may come meanwhile.
        return RefusesTheLargePlanAndBuildsTheSmaller(tarvix::PlanShareOf(596 * kMiB),
                                                      tarvix::PlanShareOf(600 * kMiB));
    });
#endif
}

// With an address-space limit a few MiB above what the process uses, every plan beyond the
// size that is built without asking is refused, and a small plan is built all the same: its
// size alone shows that the bounds do not matter, so they are not asked for.
TEST(PlanBudget, ASmallPlanIsBuiltWithoutAskingWhatIsLeft) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no address-space limit that a process lowers for itself";
#elif defined(TARVIX_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#else
    ExpectChildHolds([](void*) {
        struct rlimit rl;
        if (getrlimit(RLIMIT_AS, &rl) != 0) return int{kSetupFailed};
        rl.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + 8 * kMiB);
        if (rl.rlim_cur > rl.rlim_max || setrlimit(RLIMIT_AS, &rl) != 0) return int{kSetupFailed};
        if (tarvix::MachineBudget().max_bytes != 0) return int{kBudgetNotWhatIsLeft};
        CTarvixConfig small;
        tarvix_test::SmallGrid(small);
        small.ComputeOps(small.script);
        if (small.script.GetOpCnt() != 44) return int{kWithinBudgetNotBuilt};
        // Just beyond the unasked size.
        CTarvixConfig beyond;
        tarvix_test::WithDrives(beyond, true, true);
        beyond.h_stopover_cnt = 360;
        beyond.v_stopover_cnt = 32;
        bool meander = tarvix::ResolveModes(beyond);
        tarvix::PlanSize size = tarvix::CountPlan(beyond, meander, OpsBudget(kMostStopovers));
        if (size.bytes <= tarvix::kUnaskedPlanBytes || size.bytes > 2 * tarvix::kUnaskedPlanBytes)
            return int{kSetupFailed};
        try {
            tarvix::ComputeMachinePlan(beyond, beyond.script);
            return int{kNotRefused};
        } catch (const tarvix::PlanTooLarge&) {
            return int{beyond.script.first == nullptr ? kHeld : kBuiltBeforeRefusing};
        }
    });
#endif
}

#if !defined(_WIN32)
// A version 2 control group of the test's own, below the group that the test runs in, for a
// child to move into. Made only where the machine allows it; `reason` says why not.
class ChildControlGroup {
  public:
    explicit ChildControlGroup(std::uint64_t max_bytes) {
        const std::string text = Read("/proc/self/cgroup");
        std::string_view own;
        if (!tarvix::FindControlGroup(text, "", own)) {
            reason_ = "the process is in no version 2 control group";
            return;
        }
        const std::string parent = "/sys/fs/cgroup" + std::string(own == "/" ? "" : own);
        if (Read(parent + "/cgroup.controllers").find("memory") == std::string::npos) {
            reason_ = "no version 2 memory controller at " + parent +
                      " (version 1, or a hybrid mount, holds it)";
            return;
        }
        if (Read(parent + "/cgroup.subtree_control").find("memory") == std::string::npos &&
            !Write(parent + "/cgroup.subtree_control", "+memory")) {
            reason_ = "cannot give the groups below " + parent + " the memory controller (" +
                      error_ + "): a group with processes of its own cannot, but the root";
            return;
        }
        path_ = parent + "/tarvix-budget-" + std::to_string(getpid());
        if (mkdir(path_.c_str(), 0755) != 0) {
            reason_ = "cannot make " + path_ + ": " + std::strerror(errno);
            path_.clear();
            return;
        }
        Write(path_ + "/memory.swap.max", "0"); // where there is swap, it would not show a limit
        if (!Write(path_ + "/memory.max", std::to_string(max_bytes)))
            reason_ = "cannot set " + path_ + "/memory.max: " + error_;
    }
    ~ChildControlGroup() {
        if (!path_.empty()) rmdir(path_.c_str());
    }
    ChildControlGroup(const ChildControlGroup&) = delete;
    ChildControlGroup& operator=(const ChildControlGroup&) = delete;

    const std::string& reason() const { return reason_; }
    // Moves the calling process into the group (in a child, which then is the group's only
    // process); false when it could not.
    bool Enter() const {
        int fd = open((path_ + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool moved = write(fd, "0", 1) == 1;
        close(fd);
        return moved;
    }

  private:
    static std::string Read(const std::string& path) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    bool Write(const std::string& path, const std::string& text) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        bool written =
            fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        error_ = written ? "" : std::strerror(errno);
        if (fd >= 0) close(fd);
        return written;
    }

    std::string path_;
    std::string reason_;
    std::string error_;
};
#endif

// A child in a control group of 600 MiB: the plan that would have taken 899 MiB is refused by
// the count at once, where it used to be killed once it had built most of it.
TEST(PlanBudget, TheControlGroupsUseCountsAgainstItsLimit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no control groups";
#else
    ChildControlGroup group(600 * kMiB);
    if (!group.reason().empty()) GTEST_SKIP() << group.reason();
    ExpectChildHolds(
        [](void* context) {
            if (!static_cast<const ChildControlGroup*>(context)->Enter()) return int{kSetupFailed};
            // What the child brings into the group is charged where it was made; a little
            // comes with it, and more as it goes.
            return RefusesTheLargePlanAndBuildsTheSmaller(tarvix::PlanShareOf(500 * kMiB),
                                                          tarvix::PlanShareOf(600 * kMiB));
        },
        &group);
#endif
}

struct HugeCase {
    const char* name;
    bool h_drive, v_drive, quickshot, columnwise;
    std::uint32_t h_cnt, v_cnt, repetitions;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }
};

class PlanRefusal : public testing::TestWithParam<HugeCase> {};

TEST_P(PlanRefusal, ThrowsWithNothingBuilt) {
    const HugeCase& p = GetParam();
    CTarvixConfig c;
    tarvix_test::WithDrives(c, p.h_drive, p.v_drive);
    c.quickshot = p.quickshot;
    c.columnwise = p.columnwise;
    c.h_stopover_cnt = p.h_cnt;
    c.v_stopover_cnt = p.v_cnt;
    c.repetitions = p.repetitions;
    c.script.AddOp()->kind = CTarvixScript::op_exit; // discarded: the configuration is fresh
    ExpectRefused(c);
}

INSTANTIATE_TEST_SUITE_P(
    Huge, PlanRefusal,
    testing::Values(HugeCase{"Columns", true, true, false, false, kMostStopovers, 3, 0},
                    HugeCase{"Rows", true, true, false, false, 8, kMostStopovers, 0},
                    HugeCase{"ColumnMajorColumns", true, true, false, true, kMostStopovers, 3, 0},
                    HugeCase{"ColumnMajorRows", true, true, false, true, 8, kMostStopovers, 0},
                    HugeCase{"QuickshotRows", true, true, true, false, 8, kMostStopovers, 0},
                    HugeCase{"QuickshotColumns", true, true, true, true, kMostStopovers, 3, 0},
                    // One op per row: the slowest count there is.
                    HugeCase{"RowsOfOneOp", false, true, true, false, 8, kMostStopovers, 0},
                    HugeCase{"ColumnsWithoutVerticalDrive", true, false, false, false,
                             kMostStopovers, 1, 0},
                    HugeCase{"Passes", true, true, false, false, 8, 3, 0xFFFFFFFF}),
    [](const testing::TestParamInfo<HugeCase>& info) { return info.param.name; });

TEST(PlanRefusal, KeepsWhatTheModeResolutionWrote) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.h_stopover_cnt = kMostStopovers;
    c.v_l_angle = c.v_h_angle = 0;
    c.v_stopover_cnt = 40;
    c.twister = true; // with one row it turns into quickshot
    c.columnwise = true;
    c.quickshot_return = 0;
    c.untouched = false; // as after a parameter line; the own script is empty
    ExpectRefused(c);
    EXPECT_EQ(c.v_stopover_cnt, 1u);
    EXPECT_FALSE(c.twister);
    EXPECT_TRUE(c.quickshot);
    EXPECT_TRUE(c.columnwise);
}

TEST(PlanRefusal, ThroughComputeOps) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.v_stopover_cnt = kMostStopovers;
    // The standard allocation failure itself: a host sees no exception type of the library's.
    try {
        c.ComputeOps(c.script);
        ADD_FAILURE() << "not refused";
    } catch (const std::bad_alloc& e) {
        EXPECT_TRUE(typeid(e) == typeid(std::bad_alloc)) << typeid(e).name();
    }
    EXPECT_EQ(c.script.first, nullptr);
    EXPECT_TRUE(c.untouched);
}

// The message names what the count had reached and what the budget allows: the count stops
// once it passes the budget, so it names the least that the plan takes, which is more than
// the budget and may be all of it.
TEST(PlanRefusal, NamesThePlansSizeAndTheMemoryLeft) {
    CTarvixConfig c;
    NineHundredMiBPlan(c);
    bool meander = tarvix::ResolveModes(c);
    const tarvix::PlanSize whole = tarvix::CountPlan(c, meander, OpsBudget(kMostStopovers));
    ASSERT_EQ(whole.ops, 10955332u);
    ASSERT_EQ(whole.bytes, 942414208u);
    const tarvix::PlanBudget budgets[] = {
        {kMostStopovers, 600 * kMiB},      {kMostStopovers, 600 * kMiB - 1},
        {kMostStopovers, whole.bytes - 1}, {10955331, tarvix::kNoLimit},
        {1000, tarvix::kNoLimit},          {0, tarvix::kNoLimit},
    };
    for (const tarvix::PlanBudget& budget : budgets) {
        SCOPED_TRACE(
            testing::PrintToString(std::vector<std::uint64_t>{budget.max_ops, budget.max_bytes}));
        try {
            tarvix::CountPlan(c, meander, budget);
            ADD_FAILURE() << "not refused";
        } catch (const tarvix::PlanTooLarge& refusal) {
            const tarvix::PlanSize& counted = refusal.counted();
            EXPECT_LE(counted.ops, whole.ops);
            EXPECT_LE(counted.bytes, whole.bytes);
            EXPECT_EQ(refusal.budget().max_bytes, budget.max_bytes);
            std::string ops = std::to_string(counted.ops);
            if (counted.ops > budget.max_ops) {
                EXPECT_EQ(refusal.what(), "the plan takes at least " + ops +
                                              " ops, more than the " +
                                              std::to_string(budget.max_ops) + " it may have");
            } else {
                EXPECT_GT(counted.bytes, budget.max_bytes);
                EXPECT_EQ(refusal.what(), "the plan takes at least " + ops + " ops in " +
                                              std::to_string((counted.bytes + kMiB - 1) / kMiB) +
                                              " MiB, more than the " +
                                              std::to_string(budget.max_bytes / kMiB) +
                                              " MiB of memory left for it");
            }
        }
    }
    // Where the count passes the budget only at its end, the message names the whole plan.
    try {
        tarvix::CountPlan(c, meander, {kMostStopovers, whole.bytes - 1});
    } catch (const tarvix::PlanTooLarge& refusal) {
        EXPECT_STREQ(refusal.what(), "the plan takes at least 10955332 ops in 899 MiB, more "
                                     "than the 898 MiB of memory left for it");
    }
}

// The series is counted exposure by exposure, but only until the count passes the budget.
TEST(PlanRefusal, AHugeSeriesIsRefusedWithoutCountingItThrough) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.bracketing = 0xFFFFFFFF; // beyond the limit passes: only a direct write gives it
    ExpectRefused(c, OpsBudget(1000000));
}

// The small grid of 44 ops, one of them the title.
class PlanInjectedBudget : public testing::Test {
  protected:
    PlanInjectedBudget() { tarvix_test::SmallGrid(c); }
    CTarvixConfig c;
};

TEST_F(PlanInjectedBudget, APlanOfExactlyTheBudgetIsBuiltWhole) {
    CTarvixConfig reference = c;
    tarvix_test::Plan(reference);
    tarvix::ComputePlan(c, c.script, OpsBudget(44));
    EXPECT_EQ(tarvix_test::Render(c.script), tarvix_test::Render(reference.script));
    EXPECT_FALSE(c.untouched);
}

TEST_F(PlanInjectedBudget, OneOpMoreIsRefused) {
    EXPECT_THROW(tarvix::ComputePlan(c, c.script, OpsBudget(43)), std::bad_alloc);
    EXPECT_EQ(c.script.first, nullptr);
    EXPECT_TRUE(c.untouched);
}

TEST_F(PlanInjectedBudget, NoBudgetAdmitsMoreThanGetOpCntCounts) {
    c.h_stopover_cnt = kMostStopovers;
    c.v_stopover_cnt = 1;
    tarvix_test::WithDrives(c, true, false);
    c.exposure_time = -1; // manual tiles, five ops each
    ExpectRefused(c, OpsBudget(std::numeric_limits<std::uint64_t>::max()));
}

TEST_F(PlanInjectedBudget, TheByteBudgetHoldsToo) {
    bool meander = tarvix::ResolveModes(c);
    tarvix::PlanSize size = tarvix::CountPlan(c, meander, OpsBudget(1000));
    EXPECT_GE(size.bytes, size.ops * sizeof(CTarvixScript::op) + size.shots * 4);
    tarvix::PlanBudget exact{1000, size.bytes};
    EXPECT_NO_THROW(tarvix::CountPlan(c, meander, exact));
    tarvix::PlanBudget short_by_one{1000, size.bytes - 1};
    EXPECT_THROW(tarvix::ComputePlan(c, c.script, short_by_one), std::bad_alloc);
    EXPECT_EQ(c.script.first, nullptr);
    tarvix::ComputePlan(c, c.script, exact);
    EXPECT_EQ(c.script.GetOpCnt(), 44u);
}

// Running out of memory part way leaves a valid script of the ops appended so far, each shot
// already numbered, the resolved modes written and the configuration untouched.
TEST_F(PlanInjectedBudget, AllocationFailureAtAnyPointLeavesAValidScript) {
    c.quickshot_return = 0.5;
    c.twister = true;
    c.v_l_angle = c.v_h_angle = 4; // one row: the twister turns into quickshot rows
    c.repetitions = 2;
    CTarvixConfig reference = c;
    Lines whole = tarvix_test::Plan(reference);
    std::optional<CTarvixConfig> k;
    const auto modes_resolved = [&] {
        EXPECT_TRUE(k->quickshot);
        EXPECT_FALSE(k->twister);
        EXPECT_EQ(k->v_stopover_cnt, 1u);
    };
    const int failures = tarvix_test::FailEachAllocation(
        [&] { k.emplace(c); }, [&] { k->ComputeOps(k->script); },
        [&] {
            modes_resolved();
            EXPECT_TRUE(k->untouched);
            const CTarvixScript::op* last = nullptr;
            for (const CTarvixScript::op* o = k->script.first; o != nullptr; o = o->next) {
                last = o;
                if (o->kind == CTarvixScript::op_message || o->kind == CTarvixScript::op_push) {
                    EXPECT_NE(o->text, nullptr);
                }
            }
            EXPECT_EQ(k->script.last, last);
        });
    modes_resolved();
    EXPECT_FALSE(k->untouched);
    EXPECT_EQ(tarvix_test::Render(k->script), whole);
    EXPECT_GE(static_cast<std::size_t>(failures), whole.size());
}

// The count for every kind of plan agrees with the plan built.
using CountCase = tarvix_test::PlanCase;

class PlanCount : public testing::TestWithParam<CountCase> {};

TEST_P(PlanCount, AgreesWithTheBuiltPlan) {
    CTarvixConfig c;
    tarvix_test::ConfigureCase(c, GetParam());
    bool meander = tarvix::ResolveModes(c);
    tarvix::PlanSize size = tarvix::CountPlan(c, meander, tarvix::MachineBudget());
    ASSERT_TRUE(c.ComputeOps(c.script));
    EXPECT_EQ(size.ops, c.script.GetOpCnt());
    std::uint64_t shots = 0;
    for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next)
        shots += o->kind == CTarvixScript::op_message && o != c.script.first;
    EXPECT_EQ(size.shots, shots);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PlanCount,
    testing::Values(CountCase{"Rows", [](CTarvixConfig&) {}},
                    CountCase{"RowsReduced",
                              [](CTarvixConfig& c) {
                                  c.tilecount_reduction = true;
                                  c.v_l_angle = -90;
                                  c.v_h_angle = 90;
                              }},
                    CountCase{"RowsBracketed",
                              [](CTarvixConfig& c) {
                                  c.bracketing = 5;
                                  c.bracketing_order = 3;
                                  c.trigger_time = 0.7;
                              }},
                    CountCase{"RowsManualTiles", [](CTarvixConfig& c) { c.exposure_time = -1; }},
                    CountCase{"RowsBreaking", [](CTarvixConfig& c) { c.recover_time = -1; }},
                    CountCase{"RowsWithoutVerticalDrive",
                              [](CTarvixConfig& c) { tarvix_test::WithDrives(c, true, false); }},
                    CountCase{"RowsWithoutDrives",
                              [](CTarvixConfig& c) { tarvix_test::WithDrives(c, false, false); }},
                    CountCase{"Columns", [](CTarvixConfig& c) { c.columnwise = true; }},
                    CountCase{"ColumnsPartial",
                              [](CTarvixConfig& c) {
                                  c.columnwise = true;
                                  c.h_angle = 200;
                                  c.bracketing = 2;
                              }},
                    CountCase{"QuickshotMeander",
                              [](CTarvixConfig& c) {
                                  c.quickshot = true;
                                  c.v_l_angle = -90;
                              }},
                    CountCase{"QuickshotReturn",
                              [](CTarvixConfig& c) {
                                  c.quickshot = true;
                                  c.quickshot_return = 0.5;
                                  c.v_h_angle = 90;
                                  c.recover_time = -1;
                              }},
                    CountCase{"QuickshotWithoutHorizontalDrive",
                              [](CTarvixConfig& c) {
                                  c.quickshot = true;
                                  tarvix_test::WithDrives(c, false, true);
                              }},
                    CountCase{"QuickshotColumns",
                              [](CTarvixConfig& c) {
                                  c.quickshot = c.columnwise = true;
                                  c.quickshot_return = 1.5;
                              }},
                    CountCase{"QuickshotColumnsOneRow",
                              [](CTarvixConfig& c) {
                                  c.quickshot = c.columnwise = true;
                                  c.v_stopover_cnt = 1;
                              }},
                    CountCase{"Twister", [](CTarvixConfig& c) { c.twister = true; }},
                    CountCase{"NoRows", [](CTarvixConfig& c) { c.v_stopover_cnt = 0; }}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

} // namespace
