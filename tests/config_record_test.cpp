// The configuration record: defaults, deep copies, assignment and the stack they carry.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Values of every numeric field, so that two records compare in one expression.
std::vector<double> Numbers(const CTarvixConfig& c) {
    return {double(c.port),
            double(c.max_device),
            double(c.packetrate),
            double(c.debuglevel),
            c.h_angle,
            double(c.h_stopover_cnt),
            c.h_limit_lower,
            c.h_limit,
            c.quickshot_return,
            c.v_l_angle,
            c.v_h_angle,
            double(c.v_stopover_cnt),
            double(c.bracketing),
            double(c.bracketing_order),
            double(c.bracketing_step),
            double(c.repetitions),
            c.preshoot_time,
            c.trigger_time,
            c.exposure_time,
            c.recover_time,
            c.speed,
            c.h_speed,
            c.v_speed,
            c.x_speed,
            c.y_speed,
            c.z_speed};
}

std::vector<bool> Flags(const CTarvixConfig& c) {
    return {c.simultaneous, c.verbose,   c.resume,  c.tilecount_reduction,
            c.h_inverse,    c.quickshot, c.twister, c.columnwise,
            c.untouched};
}

std::string Text(const char* s) {
    return s == nullptr ? "<none>" : s;
}

std::vector<std::string> Texts(const CTarvixConfig& c) {
    return {Text(c.hostname), Text(c.logfile), Text(c.hibernatefile), Text(c.edition),
            Text(c.lens)};
}

// The stack from the top down, as (type, value) texts.
std::vector<std::string> Stack(const CTarvixConfig& c) {
    std::vector<std::string> out;
    for (const auto* e = c.parameter_stack; e != nullptr; e = e->next)
        out.push_back(e->type == 1 ? "i" + std::to_string(e->value.i)
                                   : "d" + std::to_string(e->value.d));
    return out;
}

TEST(ConfigDefaults, NewRecordHoldsTheDefaults) {
    CTarvixConfig c;
    const std::vector<double> expected = {-1,    3,    1000, 0,   360.0, 8,   0.0, -1.0, 0.0,
                                          -90.0, 90.0, 1,    1,   1,     3,   0,   0.5,  1200.0,
                                          1.0,   1.0,  1.0,  1.0, 1.0,   1.0, 1.0, 1.0};
    EXPECT_EQ(Numbers(c), expected);
    EXPECT_EQ(Flags(c),
              (std::vector<bool>{true, false, false, false, false, false, false, false, true}));
    EXPECT_EQ(Texts(c),
              (std::vector<std::string>{"<none>", "<none>", "tarvix.hib", "<none>", "<none>"}));
    for (auto byte : c.bluetooth_mac) EXPECT_EQ(byte, 0);
    EXPECT_EQ(c.logstream, nullptr);
    EXPECT_EQ(c.parameter_stack, nullptr);
    EXPECT_EQ(c.script.GetOpCnt(), 0u);
    EXPECT_TRUE(c.script.modified);
    EXPECT_EQ(c.assembly.horizontal_drive, CTarvixAssembly().horizontal_drive);
}

// The default trigger time lies above its upper limit until the first limit pass of any kind.
TEST(ConfigDefaults, AnyLimitPassLowersTheDefaultTriggerTime) {
    const std::vector<std::pair<const char*, void (*)(CTarvixConfig&)>> passes = {
        {"parameter line",
         [](CTarvixConfig& c) {
             char line[] = "unknown=1";
             c.SetParameter(line);
         }},
        {"SetInt", [](CTarvixConfig& c) { c.SetInt("unknown", 1); }},
        {"SetReal", [](CTarvixConfig& c) { c.SetReal("unknown", 1.0); }},
    };
    for (const auto& [name, pass] : passes) {
        SCOPED_TRACE(name);
        CTarvixConfig c;
        EXPECT_EQ(c.trigger_time, 1200.0);
        pass(c);
        EXPECT_EQ(c.trigger_time, 600.0);
    }
}

// A source with something in every owned part: texts, stack, script ops, member records.
class ConfigCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* line :
             {"hostname=\"10.0.0.7\"", "edition=head.asm", "lens=zoom.lens", "logfile=run.log",
              "h-angle=180", "bracketing=5", "bluetooth_mac=00:11:22:33:44:55", "quickshot=true"}) {
            std::string text = line;
            source.SetParameter(text.data());
        }
        source.SetString("hibernatefile", "state.hib");
        source.PushParameter("h-angle");
        source.PushParameter("bracketing");
        source.script.SetOpMsg(source.script.AddOp(), const_cast<char*>("first"));
        source.script.AddOp()->tag = 7;
        source.assembly.horizontal_drive = 4;
        source.lens_description.zoom.AddMarker(24.0, 10.0);
    }

    void ExpectSameAsSource(const CTarvixConfig& c) {
        EXPECT_EQ(Numbers(c), Numbers(source));
        EXPECT_EQ(Flags(c), Flags(source));
        EXPECT_EQ(Texts(c), Texts(source));
        EXPECT_EQ(Stack(c), Stack(source));
        EXPECT_EQ(std::memcmp(c.bluetooth_mac, source.bluetooth_mac, 6), 0);
        EXPECT_EQ(const_cast<CTarvixConfig&>(c).script.GetOpCnt(), 2u);
        EXPECT_EQ(c.assembly.horizontal_drive, 4);
        EXPECT_EQ(const_cast<CTarvixConfig&>(c).lens_description.zoom.GetMarkerCnt(), 1u);
        // Deep: nothing owned is shared.
        for (auto field :
             {&CTarvixConfig::hostname, &CTarvixConfig::logfile, &CTarvixConfig::hibernatefile,
              &CTarvixConfig::edition, &CTarvixConfig::lens})
            EXPECT_NE(c.*field, source.*field);
        EXPECT_NE(c.parameter_stack, source.parameter_stack);
        EXPECT_NE(c.script.first, source.script.first);
        EXPECT_NE(c.script.first->text, source.script.first->text);
    }

    // Changing the copy's texts, stack and script leaves the source as it was.
    void ChangeAndExpectSourceUnchanged(CTarvixConfig& c) {
        auto texts = Texts(source);
        auto stack = Stack(source);
        c.SetString("hostname", "changed");
        c.hibernatefile[0] = 'X';
        c.PopParameter("bracketing");
        c.PushParameter("h-angle");
        c.PushParameter("h-angle");
        c.script.ClearOps();
        EXPECT_EQ(Texts(source), texts);
        EXPECT_EQ(Stack(source), stack);
        EXPECT_EQ(source.script.GetOpCnt(), 2u);
        EXPECT_STREQ(source.script.first->text, "first");
    }

    CTarvixConfig source;
};

TEST_F(ConfigCopyTest, CopyIsDeepAndIndependent) {
    CTarvixConfig copy(source);
    ExpectSameAsSource(copy);
    ChangeAndExpectSourceUnchanged(copy);
}

TEST_F(ConfigCopyTest, AssignmentReplacesEverythingTheTargetOwned) {
    CTarvixConfig target;
    for (const char* line : {"hostname=old", "lens=old.lens", "h-angle=10"}) {
        std::string text = line;
        target.SetParameter(text.data());
    }
    target.PushParameter("speed");
    target.PushParameter("speed");
    target.PushParameter("speed");
    target.script.AddOp();
    CTarvixConfig& result = (target = source);
    EXPECT_EQ(&result, &target);
    ExpectSameAsSource(target);
    ChangeAndExpectSourceUnchanged(target);
}

TEST_F(ConfigCopyTest, SelfAssignmentChangesNothing) {
    const char* hostname = source.hostname;
    auto* stack = source.parameter_stack;
    CTarvixConfig& alias = source;
    source = alias;
    EXPECT_EQ(source.hostname, hostname);
    EXPECT_EQ(source.parameter_stack, stack);
    EXPECT_EQ(Stack(source).size(), 2u);
    EXPECT_EQ(source.script.GetOpCnt(), 2u);
}

TEST_F(ConfigCopyTest, CopyAndSourceDieInEitherOrder) {
    {
        auto copy = std::make_unique<CTarvixConfig>(source);
        auto first = std::make_unique<CTarvixConfig>(*copy);
        copy.reset(); // the source of `first` goes first
        ExpectSameAsSource(*first);
    }
    auto heap_source = std::make_unique<CTarvixConfig>(source);
    CTarvixConfig copy(*heap_source);
    heap_source.reset();
    ExpectSameAsSource(copy);
}

TEST(ConfigCopy, UntouchedFollowsTheSource) {
    CTarvixConfig touched;
    char line[] = "port=3";
    touched.SetParameter(line);
    CTarvixConfig fresh;
    CTarvixConfig a(touched), b(fresh);
    EXPECT_FALSE(a.untouched);
    EXPECT_TRUE(b.untouched);
    a = fresh;
    EXPECT_TRUE(a.untouched);
}

TEST(ConfigCopy, StackKeepsItsOrderAndTypes) {
    CTarvixConfig c;
    c.SetInt("bracketing", 9);
    c.PushParameter("bracketing"); // bottom
    c.PushParameter("h_speed");
    c.SetReal("h-stopover-cnt", -1.0); // pattern 2^32-1 limited to 360
    c.PushParameter("h-stopover-cnt"); // top
    CTarvixConfig copy(c);
    EXPECT_EQ(Stack(copy), (std::vector<std::string>{"i360", "d1.000000", "i9"}));
    // Popping the copy in reverse order restores each value there only.
    copy.SetInt("bracketing", 2);
    copy.PopParameter("bracketing");
    EXPECT_EQ(copy.bracketing, 360u);
    EXPECT_EQ(Stack(c).size(), 3u);
}

} // namespace
