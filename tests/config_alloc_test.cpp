// Running out of memory: every allocation that a configuration makes may fail; the failure
// reaches the caller as std::bad_alloc and leaves the record valid and leak-free (the leak
// check of the sanitizer build sees the rest).
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "config_fields.h"
#include "failing_allocation.h"
#include "memory_stream.h"

namespace {

using tarvix_test::Describe;
using tarvix_test::FailEachAllocation;
using tarvix_test::FailingAllocation;

void Apply(CTarvixConfig& c, std::string line) {
    c.SetParameter(line.data());
}

void Fill(CTarvixConfig& c) {
    for (const char* line : {"hostname=10.0.0.1", "edition=head.asm", "lens=zoom.lens",
                             "logfile=", "hibernatefile=h.hib", "h-angle=90"})
        Apply(c, line);
    c.PushParameter("h-angle");
    c.PushParameter("bracketing");
    c.script.SetOpMsg(c.script.AddOp(), const_cast<char*>("shot"));
    c.lens_description.zoom.AddMarker(24.0, 1.0);
}

// A sink that takes every byte without allocating.
std::uint64_t CountBytes(void* user, const void*, std::uint64_t size) {
    *static_cast<std::uint64_t*>(user) += size;
    return size;
}

TEST(ConfigOutOfMemory, CopyLeavesNothingBehind) {
    CTarvixConfig source;
    Fill(source);
    const std::string before = Describe(source);
    int failures = FailEachAllocation([&] { CTarvixConfig copy(source); },
                                      [&] { EXPECT_EQ(Describe(source), before); });
    EXPECT_GT(failures, 8);
}

TEST(ConfigOutOfMemory, AssignmentLeavesAValidTarget) {
    CTarvixConfig source;
    Fill(source);
    CTarvixConfig target;
    Apply(target, "lens=old.lens");
    target.PushParameter("speed");
    FailEachAllocation([&] { target = source; },
                       [&] {
                           // Usable: it can be written, copied and changed.
                           std::uint64_t bytes = 0;
                           dyn_callbacks cb{nullptr, &CountBytes, nullptr, nullptr};
                           void* out = dyn_fopen_callbacks(&cb, &bytes);
                           target.Save(out);
                           dyn_fclose(out);
                           EXPECT_GT(bytes, 0u);
                           Apply(target, "lens=again.lens");
                       });
    EXPECT_EQ(Describe(target), Describe(source));
}

TEST(ConfigOutOfMemory, TextsAreLeftWithoutTextWhenTheirCopyFails) {
    CTarvixConfig c;
    Apply(c, "hostname=old");
    {
        FailingAllocation failing(1);
        EXPECT_THROW(Apply(c, "hostname=new"), std::bad_alloc);
    }
    EXPECT_EQ(c.hostname, nullptr);

    c.SetString("edition", "old.asm");
    {
        FailingAllocation failing(1);
        EXPECT_THROW(c.SetString("edition", "new.asm"), std::bad_alloc);
    }
    EXPECT_EQ(c.edition, nullptr);
}

TEST(ConfigOutOfMemory, FailedPushPushesNothing) {
    CTarvixConfig c;
    c.PushParameter("h_speed");
    auto* top = c.parameter_stack;
    {
        FailingAllocation failing(1);
        EXPECT_THROW(c.PushParameter("v_speed"), std::bad_alloc);
    }
    EXPECT_EQ(c.parameter_stack, top);
    EXPECT_EQ(c.parameter_stack->next, nullptr);
}

TEST(ConfigOutOfMemory, SaveOfALongLinePropagates) {
    CTarvixConfig c;
    c.SetString("hostname", std::string(1000, 'x').c_str());
    std::uint64_t bytes = 0;
    dyn_callbacks cb{nullptr, &CountBytes, nullptr, nullptr};
    void* out = dyn_fopen_callbacks(&cb, &bytes);
    int failures = FailEachAllocation([&] { c.Save(out); }, [] {});
    dyn_fclose(out);
    EXPECT_EQ(failures, 1); // the one line too long for the formatter's own buffer
}

TEST(ConfigOutOfMemory, LoadPropagatesAndKeepsTheRecordValid) {
    const std::string text = "hostname=a\r\nedition=b\r\nlens=c\r\nport=5\r\n";
    tarvix_test::MemoryStream in(text);
    CTarvixConfig c;
    FailEachAllocation(
        [&] {
            in.Rewind();
            EXPECT_TRUE(c.Load(in.handle()));
        },
        [&] { EXPECT_EQ(Describe(CTarvixConfig(c)), Describe(c)); });
    EXPECT_STREQ(c.lens, "c");
    EXPECT_EQ(c.port, 5);
}

} // namespace
