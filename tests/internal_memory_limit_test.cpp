// The memory left, read from the system's files: the control group files of both versions, the
// address space limit less the mapped pages, and the physical memory available, parsed here
// from texts; and the reader of those files on real files.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/memory_limit.h"
#include "temp_folder.h"

namespace {

// The parsing of the control group files, on texts instead of the system's files.
TEST(MemoryLimitFile, ReadsAsBytesOrAsNoLimit) {
    // The cut-off lies at 2^62: 4611686018427387903 still reads as a limit, and one more reads as
    // none. Version 1 writes "no limit" as 2^63 less one page, so 9223372036854771712 (2^63 -
    // 4096) and its 64 KiB counterpart both fall above the cut-off, whatever the page size.
    constexpr std::uint64_t kNone = tarvix::kNoLimit;
    const struct {
        // Blanks, tabs and line ends are accepted after the number, as in "2048 \t\r\n", but a
        // blank or a sign in front spoils the text.
        const char* text;
        // Text that cannot be parsed gives the same result as "max", so a caller cannot tell a
        // damaged file from a missing limit.
        std::uint64_t bytes;
    } cases[] = {
        {"max\n", kNone},
        {"max", kNone},
        {"1073741824\n", 1073741824u},
        {"536870912", 536870912u},
        {"0\n", 0},
        {"9223372036854771712\n", kNone}, // version 1 without a limit, 4 KiB pages
        {"9223372036854710272\n", kNone}, // the same with 64 KiB pages
        {"4611686018427387903\n", 4611686018427387903u},
        {"4611686018427387904\n", kNone},
        {"18446744073709551615\n", kNone},
        {"18446744073709551617\n", kNone}, // would wrap to 1
        {"184467440737095516150\n", kNone},
        {"99999999999999999999999999999999\n", kNone},
        {"", kNone},
        {"\n", kNone},
        {"-1\n", kNone},
        {"+5\n", kNone},
        {" 5\n", kNone},
        {"5 5\n", kNone},
        {"12ab\n", kNone},
        {"1e9\n", kNone},
        {"maximum\n", kNone},
        {"MAX\n", kNone},
        {"2048 \t\r\n", 2048},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvix::ParseMemoryLimit(c.text), c.bytes) << testing::PrintToString(c.text);
}

// What memory.current, memory.usage_in_bytes and the first field of statm hold.
TEST(MemoryLimitFile, ReadsAUseAsBytesOrNotAtAll) {
    // Unlike a limit, a use has no value that could stand for failure, so success is reported
    // apart from the number. The whole 64-bit range is valid: 18446744073709551615 is read, and
    // one more is refused rather than wrapped to 0.
    const struct {
        const char* text;
        bool read;
        // Compared only in rows where read is true; the zeros in the other rows are fillers.
        std::uint64_t value;
    } cases[] = {
        {"0\n", true, 0},
        {"1073741824\n", true, 1073741824u},
        {"9223372036854771712\n", true, 9223372036854771712u}, // a use is never "no limit"
        {"18446744073709551615", true, 18446744073709551615u},
        {"18446744073709551616\n", false, 0},
        {"max\n", false, 0},
        {"", false, 0},
        {" \n", false, 0},
        {"-4096\n", false, 0},
        {"4096 kB\n", false, 0},
        {"40 96\n", false, 0},
        {"4096\t\r\n", true, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // No row expects 77, so a parser that stored a partial result before it failed, such as
        // the 40 of "40 96", would show up below.
        std::uint64_t value = 77;
        EXPECT_EQ(tarvix::ParseDecimal(c.text, value), c.read);
        EXPECT_EQ(value, c.read ? c.value : 77u) << "unchanged unless read";
    }
}

// The first field alone has to be a number, ended by a blank or the end of the line; the fields
// after it may be absent, as in "77\n". A blank in front, a stray letter inside the field or a
// number beyond 64 bits makes the read fail.
TEST(MemoryLimitFile, ReadsTheAddressSpaceFromStatm) {
    const struct {
        const char* text;
        bool read;
        // A count of pages, not bytes; AddressSpaceLeft applies the page size. 4503599627370495 is
        // 2^52 - 1, the largest count whose bytes still fit in 64 bits with 4096-byte pages.
        std::uint64_t pages;
    } cases[] = {
        {"226234 2655 2100 6 0 1256 0\n", true, 226234},
        {"1 0 0 0 0 0 0", true, 1},
        {"4503599627370495 1 1 1 0 1 0\n", true, 4503599627370495u},
        {"77\n", true, 77},
        {"", false, 0},
        {" 226234 2655\n", false, 0},
        {"22a6234 2655\n", false, 0},
        {"99999999999999999999 1\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::uint64_t pages = 0;
        EXPECT_EQ(tarvix::ParseStatmPages(c.text, pages), c.read);
        // The count is checked after a successful read only, so this test does not settle what a
        // failed one leaves in pages.
        if (c.read) {
            EXPECT_EQ(pages, c.pages);
        }
    }
}

// The key must match exactly from the start of a line. "MemAvailableX:" and an indented
// "MemAvailable:" are passed over and the search goes on, so the 7 kB line after them is the one
// found. The unit must be kB: a missing unit or "MB" gives no limit instead of a guess.
TEST(MemoryLimitFile, ReadsMemAvailableOfMeminfo) {
    constexpr std::uint64_t kNone = tarvix::kNoLimit;
    // Together, head and tail surround the wanted line with others as the system does; joined
    // without it, they show that MemFree is not taken as a substitute.
    const std::string head = "MemTotal:       24677376 kB\nMemFree:        23731100 kB\n";
    const std::string tail = "Buffers:           98304 kB\nCached:           567544 kB\n";
    const struct {
        std::string text;
        // The kB figure times 1024, computed in 64 bits. 18014398509481983 is 2^54 - 1, whose
        // product still fits; 2^54 kB would be 2^64 bytes and wrap to 0, which would read as no
        // memory at all, so it gives kNone.
        std::uint64_t bytes;
    } cases[] = {
        {head + "MemAvailable:   24121692 kB\n" + tail, 24121692ull * 1024},
        {"MemAvailable:   24121692 kB\n", 24121692ull * 1024},
        {"MemAvailable: 0 kB", 0},
        {"MemAvailable:\t1 kB\n", 1024},
        {"MemAvailable:   18014398509481983 kB\n", 18014398509481983ull * 1024},
        {"MemAvailable:   18014398509481984 kB\n", kNone}, // its bytes overflow
        {head + tail, kNone},                              // kernels before 3.14
        {"", kNone},
        {"MemAvailable:   24121692\n", kNone},
        {"MemAvailable:   24121692 MB\n", kNone},
        {"MemAvailable:   kB\n", kNone},
        {"MemAvailable:   -5 kB\n", kNone},
        {"MemAvailableX:  5 kB\nMemAvailable:   7 kB\n", 7 * 1024},
        {" MemAvailable:  5 kB\nMemAvailable:   7 kB\n", 7 * 1024},
        {"memavailable:   5 kB\n", kNone},
        {"MemFree: 3 kB\nMemAvailable:   9 kB\r\n", 9 * 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarvix::ParseMemAvailable(c.text), c.bytes) << testing::PrintToString(c.text);
}

// Each line is split at its first two colons into a number, a list of controllers and a path, so a
// later colon stays in the path, as in "/a:b". The path must start with a slash and may not
// contain ".." as a whole step, though "/a..b/c" is accepted, because the path is later joined to
// a folder and must stay below it.
TEST(MemoryLimitFile, FindsTheProcessesOwnGroup) {
    // A system with both versions mounted: the same text has to give "/jobs/a1" for the memory
    // controller and "/" for version 2.
    const std::string hybrid = "9:name=systemd:/\n"
                               "4:memory:/jobs/a1\n"
                               "3:cpu,cpuacct:/\n"
                               "0::/\n";
    const struct {
        std::string text;
        // An empty name asks for the version 2 entry, which needs both the number 0 and an empty
        // list: "1::/a" and "0:memory:/a" do not match. Any other name must equal a whole item of
        // the comma-separated list, so "memoryx" and "name=memory" do not count as "memory".
        const char* controller;
        const char* path; // null for none
    } cases[] = {
        {"0::/user.slice/app.scope\n", "", "/user.slice/app.scope"},
        {"0::/\n", "", "/"},
        {"0::/a", "", "/a"},
        {"0::/a:b\n", "", "/a:b"},
        {"0::/a..b/c\n", "", "/a..b/c"},
        {"4:memory:/docker/abc\n", "memory", "/docker/abc"},
        {"3:cpu,memory,pids:/m\n", "memory", "/m"},
        {"3:pids,memory:/m\n", "memory", "/m"},
        {hybrid, "memory", "/jobs/a1"},
        {hybrid, "", "/"},
        {"4:memory:/docker/abc\n", "", nullptr},
        {"0::/a\n", "memory", nullptr},
        {"1::/a\n", "", nullptr},
        {"0:memory:/a\n", "", nullptr},
        {"3:memoryx:/a\n3:name=memory:/b\n", "memory", nullptr},
        {"0:/a\n", "", nullptr},
        {"0::a/b\n", "", nullptr},
        {"0::\n", "", nullptr},
        {"0::/../../other\n", "", nullptr},
        {"0::/a/../b\n", "", nullptr},
        {"0::/a/..\n", "", nullptr},
        {"", "", nullptr},
        {"\n\n::\n:", "", nullptr},
        {"garbage\n0::/found\n", "", "/found"},
    };
    for (const auto& c : cases) {
        // The controller is part of the trace because the same text is looked up with different
        // controllers.
        SCOPED_TRACE(testing::PrintToString(c.text) + " for \"" + c.controller + "\"");
        // A failed lookup must leave the caller's path as it was, which this starting value makes
        // visible.
        std::string_view path = "unchanged";
        bool found = tarvix::FindControlGroup(c.text, c.controller, path);
        EXPECT_EQ(found, c.path != nullptr);
        // Comparing a string_view with a C string compares characters, not addresses.
        EXPECT_EQ(path, c.path != nullptr ? c.path : "unchanged");
    }
}

// Files by path, handed out as a FileReader hands them; a file that does not fit is unread.
// Every path asked for is noted.
class FakeFiles {
  public:
    explicit FakeFiles(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    // The reader carries a pointer to this object as its context, so the object has to stay in
    // place and outlive every call made through the reader.
    tarvix::FileReader reader() { return {&Read, this}; }
    const std::vector<std::string>& asked() const { return asked_; }

  private:
    // Static because a FileReader takes a plain function and a context pointer; the object comes
    // back through context.
    static bool Read(void* context, const char* path, char* buffer, std::size_t capacity,
                     std::size_t& length) {
        auto* self = static_cast<FakeFiles*>(context);
        // Noted before the lookup, so that paths of missing or overlong files count as asked for
        // too.
        self->asked_.push_back(path);
        auto it = self->files_.find(path);
        // A file of exactly capacity bytes fits. On refusal, buffer and length stay untouched and
        // nothing is cut short, the same contract that the test of ReadSystemFile checks.
        if (it == self->files_.end() || it->second.size() > capacity) return false;
        // No terminating zero is added, so code under test has to rely on length alone.
        std::memcpy(buffer, it->second.data(), it->second.size());
        length = it->second.size();
        return true;
    }
    std::map<std::string, std::string> files_;
    // In the order of the calls and with repeats, which lets a test count how often a path was
    // read.
    std::vector<std::string> asked_;
};

struct GroupCase {
    // Becomes part of the test's name through the function at the end of the instantiation, so it
    // must be unique and made of letters and digits.
    const char* name;
    std::map<std::string, std::string> files;
    // The bytes expected to be left, not the limit itself: a limit of 1000 with 350 in use is
    // listed as 650.
    std::uint64_t limit;
    // Found by GoogleTest through the argument's type; without it, the parameter would be printed
    // as raw bytes.
    friend void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }
};

// Shares its name with the function under test, which is why the calls are qualified with
// tarvix::.
class ControlGroupLeft : public testing::TestWithParam<GroupCase> {};

// Each group from the process's own up to the top can be the tightest, so the minimum is taken
// over what each leaves, not over the limits. In V2SmallerLimitLeavesMore, group c leaves 800 -
// 100 = 700, b has no limit and its use of 5000 is ignored, and a leaves 1000 - 600 = 400, which
// is the answer although c has the smaller limit.
TEST_P(ControlGroupLeft, IsTheLeastOnTheWayUp) {
    FakeFiles files(GetParam().files);
    EXPECT_EQ(tarvix::ControlGroupLeft(files.reader()), GetParam().limit);
}

// A group's use is read only where the group sets a limit.
TEST(ControlGroupLeftFiles, UseIsReadOnlyUnderALimit) {
    // The process's own group has a use but no limit, while the top has both, so the answer is
    // 1000 - 400 = 600. The version 1 entry finds no files and adds nothing.
    FakeFiles files({{"/proc/self/cgroup", "4:memory:/x\n0::/a\n"},
                     {"/sys/fs/cgroup/a/memory.max", "max\n"},
                     {"/sys/fs/cgroup/a/memory.current", "100\n"},
                     {"/sys/fs/cgroup/memory.max", "1000\n"},
                     {"/sys/fs/cgroup/memory.current", "400\n"}});
    EXPECT_EQ(tarvix::ControlGroupLeft(files.reader()), 600u);
    const std::vector<std::string>& asked = files.asked();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/sys/fs/cgroup/a/memory.current"), 0);
    // The top is reached once on the way up from /a and must not be read again as a fallback.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/sys/fs/cgroup/memory.current"), 1);
}

const char kSelf[] = "/proc/self/cgroup";
// Version 2 keeps its files directly under the mount point, while version 1 has a folder for the
// memory controller and other file names, so the two tops are separate paths.
const char kV2Root[] = "/sys/fs/cgroup/memory.max";
const char kV2RootUse[] = "/sys/fs/cgroup/memory.current";
const char kV1Root[] = "/sys/fs/cgroup/memory/memory.limit_in_bytes";
const char kV1RootUse[] = "/sys/fs/cgroup/memory/memory.usage_in_bytes";
// 2^63 - 4096, above the cut-off of ParseMemoryLimit, so it reads as no limit.
const char kV1None[] = "9223372036854771712\n";

// The cases also fix what happens on bad input. Use beyond the limit gives 0 (1000 - 1200 would
// wrap to a huge number), and a use that is missing or garbled counts as 0. A groups file that is
// unreadable or too long leads to the top files, so GroupsFileTooLongReadsTheTop expects 600 and
// not the group's 100. A path too long to build is skipped, but its parents are still read. With
// both versions present the smaller remainder wins: 2000 - 1000 = 1000 against 1500 - 200 = 1300.
INSTANTIATE_TEST_SUITE_P(
    Files, ControlGroupLeft,
    testing::Values(
        GroupCase{"NoFiles", {}, tarvix::kNoLimit},
        GroupCase{
            "V2Own", {{kSelf, "0::/a/b\n"}, {"/sys/fs/cgroup/a/b/memory.max", "1000\n"}}, 1000},
        GroupCase{"V2OwnWithoutLimit",
                  {{kSelf, "0::/a/b\n"}, {"/sys/fs/cgroup/a/b/memory.max", "max\n"}},
                  tarvix::kNoLimit},
        GroupCase{"V2Parent",
                  {{kSelf, "0::/a/b\n"},
                   {"/sys/fs/cgroup/a/b/memory.max", "max\n"},
                   {"/sys/fs/cgroup/a/memory.max", "500\n"}},
                  500},
        GroupCase{"V2OwnBelowItsParent",
                  {{kSelf, "0::/a/b\n"},
                   {"/sys/fs/cgroup/a/b/memory.max", "300\n"},
                   {"/sys/fs/cgroup/a/memory.max", "500\n"}},
                  300},
        GroupCase{"V2GroupNotMountedFallsBackToTheTop",
                  {{kSelf, "0::/docker/abc\n"}, {kV2Root, "700\n"}},
                  700},
        GroupCase{"V2RootGroup", {{kSelf, "0::/\n"}, {kV2Root, "800\n"}}, 800},
        GroupCase{"V1Own",
                  {{kSelf, "4:memory:/x\n0::/\n"},
                   {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "2000\n"},
                   {kV1Root, kV1None}},
                  2000},
        GroupCase{"V1WithoutLimit",
                  {{kSelf, "4:memory:/x/y\n"},
                   {"/sys/fs/cgroup/memory/x/y/memory.limit_in_bytes", kV1None},
                   {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", kV1None},
                   {kV1Root, kV1None}},
                  tarvix::kNoLimit},
        GroupCase{"BothVersionsTheSmaller",
                  {{kSelf, "4:memory:/x\n0::/y\n"},
                   {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "2000\n"},
                   {"/sys/fs/cgroup/y/memory.max", "1500\n"}},
                  1500},
        GroupCase{"GarbageLimitIsNone",
                  {{kSelf, "0::/a\n"}, {"/sys/fs/cgroup/a/memory.max", "lots\n"}},
                  tarvix::kNoLimit},
        GroupCase{"LimitFileTooLongIsUnread",
                  {{kSelf, "0::/a\n"}, {"/sys/fs/cgroup/a/memory.max", std::string(100, '1')}},
                  tarvix::kNoLimit},
        GroupCase{"GarbageGroupsReadTheTop", {{kSelf, "nonsense"}, {kV1Root, "900\n"}}, 900},
        GroupCase{"NoGroupsFileReadsTheTop", {{kV2Root, "600\n"}, {kV1Root, "900\n"}}, 600},
        GroupCase{"GroupsFileTooLongReadsTheTop",
                  {{kSelf, "0::/a\n" + std::string(20000, '\n')},
                   {"/sys/fs/cgroup/a/memory.max", "100\n"},
                   {kV2Root, "600\n"}},
                  600},
        GroupCase{"PathTooLongReadsItsParents",
                  {{kSelf, "0::/a/" + std::string(5000, 'z') + "\n"},
                   {"/sys/fs/cgroup/a/memory.max", "400\n"}},
                  400},
        GroupCase{"StepsOutsideAreNotFollowed",
                  {{kSelf, "0::/../x\n"}, {"/sys/fs/x/memory.max", "1\n"}},
                  tarvix::kNoLimit},
        // What is in use counts against each limit.
        GroupCase{"V2OwnLessItsUse",
                  {{kSelf, "0::/a/b\n"},
                   {"/sys/fs/cgroup/a/b/memory.max", "1000\n"},
                   {"/sys/fs/cgroup/a/b/memory.current", "350\n"}},
                  650},
        GroupCase{"V2ParentLeavesLessThanItsChild",
                  {{kSelf, "0::/a/b\n"},
                   {"/sys/fs/cgroup/a/b/memory.max", "1000\n"},
                   {"/sys/fs/cgroup/a/b/memory.current", "100\n"},
                   {"/sys/fs/cgroup/a/memory.max", "2000\n"},
                   {"/sys/fs/cgroup/a/memory.current", "1500\n"}},
                  500},
        GroupCase{"V2ChildLeavesLessThanItsParent",
                  {{kSelf, "0::/a/b\n"},
                   {"/sys/fs/cgroup/a/b/memory.max", "1000\n"},
                   {"/sys/fs/cgroup/a/b/memory.current", "900\n"},
                   {"/sys/fs/cgroup/a/memory.max", "2000\n"},
                   {"/sys/fs/cgroup/a/memory.current", "1500\n"}},
                  100},
        GroupCase{"V2SmallerLimitLeavesMore",
                  {{kSelf, "0::/a/b/c\n"},
                   {"/sys/fs/cgroup/a/b/c/memory.max", "800\n"},
                   {"/sys/fs/cgroup/a/b/c/memory.current", "100\n"},
                   {"/sys/fs/cgroup/a/b/memory.max", "max\n"},
                   {"/sys/fs/cgroup/a/b/memory.current", "5000\n"},
                   {"/sys/fs/cgroup/a/memory.max", "1000\n"},
                   {"/sys/fs/cgroup/a/memory.current", "600\n"}},
                  400},
        GroupCase{"V2UseBeyondTheLimitLeavesNothing",
                  {{kSelf, "0::/a\n"},
                   {"/sys/fs/cgroup/a/memory.max", "1000\n"},
                   {"/sys/fs/cgroup/a/memory.current", "1200\n"}},
                  0},
        GroupCase{"V2UseUnreadableCountsTheWholeLimit",
                  {{kSelf, "0::/a\n"},
                   {"/sys/fs/cgroup/a/memory.max", "1000\n"},
                   {"/sys/fs/cgroup/a/memory.current", "lots\n"}},
                  1000},
        GroupCase{"V2UseMissingCountsTheWholeLimit",
                  {{kSelf, "0::/a\n"}, {"/sys/fs/cgroup/a/memory.max", "1000\n"}},
                  1000},
        GroupCase{"V2TopFilesLessTheirUse", {{kV2Root, "1000\n"}, {kV2RootUse, "250\n"}}, 750},
        GroupCase{"V1OwnLessItsUse",
                  {{kSelf, "4:memory:/x/y\n0::/\n"},
                   {"/sys/fs/cgroup/memory/x/y/memory.limit_in_bytes", "2000\n"},
                   {"/sys/fs/cgroup/memory/x/y/memory.usage_in_bytes", "1200\n"},
                   {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", kV1None},
                   {"/sys/fs/cgroup/memory/x/memory.usage_in_bytes", "99999\n"},
                   {kV1Root, kV1None},
                   {kV1RootUse, "999999\n"}},
                  800},
        GroupCase{"V1ParentLeavesLess",
                  {{kSelf, "4:memory:/x/y\n"},
                   {"/sys/fs/cgroup/memory/x/y/memory.limit_in_bytes", "2000\n"},
                   {"/sys/fs/cgroup/memory/x/y/memory.usage_in_bytes", "100\n"},
                   {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "3000\n"},
                   {"/sys/fs/cgroup/memory/x/memory.usage_in_bytes", "2700\n"}},
                  300},
        GroupCase{"V1TopLessItsUse", {{kV1Root, "5000\n"}, {kV1RootUse, "1000\n"}}, 4000},
        GroupCase{"BothVersionsWhatTheTighterLeaves",
                  {{kSelf, "4:memory:/x\n0::/y\n"},
                   {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "2000\n"},
                   {"/sys/fs/cgroup/memory/x/memory.usage_in_bytes", "1000\n"},
                   {"/sys/fs/cgroup/y/memory.max", "1500\n"},
                   {"/sys/fs/cgroup/y/memory.current", "200\n"}},
                  1000}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(AddressSpaceLeft, IsTheLimitLessTheMappedPages) {
    const std::string statm = "/proc/self/statm";
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        // For "InUse", 1000 pages of 4096 bytes take 4096000 of 10000000 and leave 5904000. For
        // "PagesBeyondCounting", 2^52 pages of 4096 bytes are 2^64 bytes, which would wrap to 0
        // and make the whole limit look free, so the expected result is 0. An unreadable statm
        // leaves the limit whole.
        std::uint64_t limit, page_size, left;
    } cases[] = {
        {"InUse", {{statm, "1000 20 10 1 0 50 0\n"}}, 10000000, 4096, 10000000 - 4096000},
        {"LargePages", {{statm, "1000 20 10 1 0 50 0\n"}}, 100000000, 65536, 100000000 - 65536000},
        {"AllInUse", {{statm, "1000 0 0 0 0 0 0\n"}}, 4096000, 4096, 0},
        {"MoreInUse", {{statm, "1001 0 0 0 0 0 0\n"}}, 4096000, 4096, 0},
        {"PagesBeyondCounting", {{statm, "4503599627370496 0 0 0 0 0 0\n"}}, 1u << 30, 4096, 0},
        {"NoLimit", {{statm, "1000 0 0 0 0 0 0\n"}}, tarvix::kNoLimit, 4096, tarvix::kNoLimit},
        {"StatmUnreadable", {}, 5000000, 4096, 5000000},
        {"StatmGarbage", {{statm, "many\n"}}, 5000000, 4096, 5000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that the check of asked() below sees this case's reads
        // alone.
        FakeFiles files(c.files);
        EXPECT_EQ(tarvix::AddressSpaceLeft(files.reader(), c.limit, c.page_size), c.left);
        if (c.limit == tarvix::kNoLimit) {
            EXPECT_TRUE(files.asked().empty()) << "without a limit, nothing to read";
        }
    }
}

TEST(PhysicalLeft, IsMemAvailable) {
    using Files = std::map<std::string, std::string>;
    FakeFiles files(Files{{"/proc/meminfo", "MemTotal:  1000 kB\nMemAvailable:  600 kB\n"}});
    EXPECT_EQ(tarvix::PhysicalLeft(files.reader()), 600u * 1024);
    // A missing meminfo must give no limit rather than 0, which would mean that no memory is left.
    FakeFiles none(Files{});
    EXPECT_EQ(tarvix::PhysicalLeft(none.reader()), tarvix::kNoLimit);
    // The text holds a valid line after 10000 line ends, so 614400 here would mean that the file
    // had been taken whole; it is meant to exceed the buffer that PhysicalLeft offers.
    FakeFiles huge(Files{{"/proc/meminfo", std::string(10000, '\n') + "MemAvailable:  600 kB\n"}});
    EXPECT_EQ(tarvix::PhysicalLeft(huge.reader()), tarvix::kNoLimit) << "a cut text is not read";
}

// The system's reader takes a file that fills the buffer exactly, and refuses one byte more.
TEST(MemoryLimitFile, SystemReaderReadsWholeFilesOnly) {
#if defined(_WIN32)
    GTEST_SKIP() << "only Linux has control group files; Windows asks GlobalMemoryStatusEx";
#else
    // The checks below are EXPECT and not ASSERT, so a failure still reaches RemoveFolder at the
    // end.
    std::string dir = tarvix_test::MakeTempFolder("tarvix_memory_limit_");
    const std::string path = dir + "/limit";
    char buffer[16];
    // The sizes lie on both sides of the 16-byte buffer; at 16 there is no room for a terminating
    // zero, and the read must still succeed.
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 4096u}) {
        SCOPED_TRACE(size);
        const std::string text(size, '7');
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. Opening it again truncates the text of the previous size.
        std::ofstream(path, std::ios::binary) << text;
        // More than the buffer can hold, so no successful read could leave this value in place.
        std::size_t length = 99;
        bool read = tarvix::ReadSystemFile(nullptr, path.c_str(), buffer, sizeof buffer, length);
        EXPECT_EQ(read, size <= sizeof buffer);
        if (read) {
            // For size 0 this expects a successful read of length 0: an empty file is not a
            // failure.
            EXPECT_EQ(std::string(buffer, length), text);
        }
    }
    std::size_t length = 0;
    EXPECT_FALSE(
        tarvix::ReadSystemFile(nullptr, (dir + "/missing").c_str(), buffer, sizeof buffer, length));
    // On Linux a folder can be opened for reading and fails only at the read itself, so the reader
    // has to report that later error too.
    EXPECT_FALSE(tarvix::ReadSystemFile(nullptr, dir.c_str(), buffer, sizeof buffer, length));
    tarvix_test::RemoveFolder(dir);
#endif
}

} // namespace
