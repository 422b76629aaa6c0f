// Typed setters and the parameter stack: exact names, conversions between reals and counts,
// the setter pass, and one stack shared by every key.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

bool Apply(CTarvixConfig& c, std::string line) {
    return c.SetParameter(line.data());
}

std::size_t Depth(const CTarvixConfig& c) {
    std::size_t n = 0;
    for (const auto* e = c.parameter_stack; e != nullptr; e = e->next) ++n;
    return n;
}

TEST(SetInt, ConvertsAndLimits) {
    CTarvixConfig c;
    EXPECT_TRUE(c.SetInt("h-angle", 400));
    EXPECT_EQ(c.h_angle, 360.0);
    EXPECT_TRUE(c.SetInt("h-angle", 45));
    EXPECT_EQ(c.h_angle, 45.0);
    c.SetInt("bracketing", 0);
    EXPECT_EQ(c.bracketing, 1u);
    c.SetInt("bracketing", -1); // pattern 2^32-1, lowered to the upper limit
    EXPECT_EQ(c.bracketing, 256u);
    c.SetInt("v-stopover-cnt", 0);
    EXPECT_EQ(c.v_stopover_cnt, 1u);
    c.SetInt("v-l-angle", -100);
    EXPECT_EQ(c.v_l_angle, -90.0);
    c.SetInt("repetitions", 12);
    EXPECT_EQ(c.repetitions, 12u);
}

struct RealIntoCountCase {
    double value;
    std::uint32_t CTarvixConfig::*field;
    const char* name;
    std::uint32_t expected;
};

// Truncated toward zero to 64 bits, low 32 bits kept, then the setter pass. Not-a-number and
// values beyond the 64-bit range have a defined result: NaN gives 0, beyond the range the
// value saturates at its ends first (the top end keeps all 32 low bits set, the bottom none).
TEST(SetReal, IntoCountsTruncatesAndKeepsTheLowBits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using C = CTarvixConfig;
    const std::vector<RealIntoCountCase> cases = {
        {7.9, &C::h_stopover_cnt, "h-stopover-cnt", 7},
        {-1.0, &C::h_stopover_cnt, "h-stopover-cnt", 360},
        {-0.9, &C::h_stopover_cnt, "h-stopover-cnt", 1}, // toward zero: 0, raised to 1
        {2.999, &C::bracketing, "bracketing", 2},
        {4294967296.0 + 42.0, &C::repetitions, "repetitions", 42},
        {1099511627776.0 + 5.0, &C::bracketing_step, "bracketing_step", 5}, // 2^40 + 5
        {-4294967296.0 + 3.0, &C::bracketing_step, "bracketing_step", 3},
        {9.0e18, &C::repetitions, "repetitions", 10000},
        {nan, &C::bracketing_step, "bracketing_step", 0},
        {nan, &C::h_stopover_cnt, "h-stopover-cnt", 1},
        {1e300, &C::bracketing_step, "bracketing_step", 15},
        {inf, &C::bracketing_step, "bracketing_step", 15},
        {-1e300, &C::bracketing_step, "bracketing_step", 0},
        {-inf, &C::bracketing_step, "bracketing_step", 0},
        {9223372036854775808.0, &C::bracketing_step, "bracketing_step", 15}, // 2^63
        {-9223372036854775808.0, &C::bracketing_step, "bracketing_step", 0}, // -2^63
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.name) + " " + std::to_string(tc.value));
        CTarvixConfig c;
        EXPECT_TRUE(c.SetReal(tc.name, tc.value));
        EXPECT_EQ(c.*tc.field, tc.expected);
    }
}

TEST(SetReal, IntoRealsStoresUnchangedThenLimits) {
    CTarvixConfig c;
    c.SetReal("h_speed", 0.375);
    EXPECT_EQ(c.h_speed, 0.375);
    c.SetReal("h_speed", 2.5);
    EXPECT_EQ(c.h_speed, 2.0);
    c.SetReal("exposure-time", -0.25);
    EXPECT_EQ(c.exposure_time, -0.25);
    c.SetReal("h-angle", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(c.h_angle));
}

TEST(TypedSetters, NamesMatchExactly) {
    for (const char* name : {"H-Angle", "h-angle ", " h-angle", "h_angle", "h-angl"}) {
        SCOPED_TRACE(name);
        CTarvixConfig c;
        EXPECT_TRUE(c.SetInt(name, 10));
        EXPECT_EQ(c.h_angle, 360.0);
        EXPECT_EQ(c.trigger_time, 600.0); // the setter pass ran all the same
        EXPECT_TRUE(c.SetString(name, "x"));
        EXPECT_TRUE(c.PushParameter(name));
        EXPECT_EQ(c.parameter_stack, nullptr);
    }
}

// The fields that only a parameter line sets are no typed setter's.
TEST(TypedSetters, LineOnlyFieldsAreNotNumericKeys) {
    for (const char* name : {"port", "max-device", "packetrate", "debuglevel", "simultaneous",
                             "verbose", "resume", "quickshot", "twister", "columnwise", "h-inverse",
                             "tilecount-reduction", "bluetooth_mac", "hostname"}) {
        SCOPED_TRACE(name);
        CTarvixConfig c;
        CTarvixConfig before;
        EXPECT_TRUE(c.SetInt(name, 5));
        EXPECT_TRUE(c.SetReal(name, 1.0));
        EXPECT_EQ(c.port, before.port);
        EXPECT_EQ(c.max_device, before.max_device);
        EXPECT_EQ(c.packetrate, before.packetrate);
        EXPECT_EQ(c.debuglevel, before.debuglevel);
        EXPECT_EQ(c.simultaneous, before.simultaneous);
        EXPECT_EQ(c.quickshot, before.quickshot);
        EXPECT_STREQ(c.hibernatefile, before.hibernatefile);
        EXPECT_TRUE(c.PushParameter(name));
        EXPECT_EQ(c.parameter_stack, nullptr);
    }
}

TEST(TypedSetters, NullNameIsRefusedAndRunsNoPass) {
    CTarvixConfig c;
    EXPECT_FALSE(c.SetInt(nullptr, 1));
    EXPECT_FALSE(c.SetReal(nullptr, 1.0));
    EXPECT_FALSE(c.SetString(nullptr, "x"));
    EXPECT_FALSE(c.PushParameter(nullptr));
    EXPECT_FALSE(c.PopParameter(nullptr));
    EXPECT_EQ(c.trigger_time, 1200.0);
}

// Unlike a parameter line, a typed setter leaves the script, `untouched` and the log alone.
TEST(TypedSetters, LeaveScriptAndUntouchedAlone) {
    CTarvixConfig c;
    c.script.AddOp();
    c.SetInt("h-angle", 10);
    c.SetReal("h_speed", 0.5);
    c.SetString("hostname", "x");
    c.PushParameter("h_speed");
    c.PopParameter("h_speed");
    EXPECT_EQ(c.script.GetOpCnt(), 1u);
    EXPECT_TRUE(c.untouched);
}

// The setter pass covers the fields a parameter line leaves unlimited, and not the others.
TEST(SetterPass, CoversItsFieldsWhateverTheName) {
    CTarvixConfig c;
    Apply(c, "v-stopover-cnt=0");
    Apply(c, "h-stopover-cnt=0");
    Apply(c, "v-l-angle=-120");
    Apply(c, "v-h-angle=120");
    Apply(c, "port=50");
    c.max_device = 99;
    c.packetrate = -7;
    c.debuglevel = 9;
    c.SetInt("no such name", 0);
    EXPECT_EQ(c.v_stopover_cnt, 1u);
    EXPECT_EQ(c.h_stopover_cnt, 1u);
    EXPECT_EQ(c.v_l_angle, -90.0);
    EXPECT_EQ(c.v_h_angle, 90.0);
    EXPECT_EQ(c.port, 50);
    EXPECT_EQ(c.max_device, 99);
    EXPECT_EQ(c.packetrate, -7);
    EXPECT_EQ(c.debuglevel, 9);
}

TEST(SetString, CopiesCharacterForCharacter) {
    CTarvixConfig c;
    EXPECT_TRUE(c.SetString("hostname", " \"10.0.0.1\" "));
    EXPECT_STREQ(c.hostname, " \"10.0.0.1\" ");
    EXPECT_TRUE(c.SetString("hostname", nullptr));
    EXPECT_EQ(c.hostname, nullptr);
    EXPECT_TRUE(c.SetString("hibernatefile", nullptr));
    EXPECT_EQ(c.hibernatefile, nullptr);
    for (const char* name : {"edition", "lens", "logfile", "hibernatefile"}) {
        EXPECT_TRUE(c.SetString(name, name));
    }
    EXPECT_STREQ(c.edition, "edition");
    EXPECT_STREQ(c.lens, "lens");
    EXPECT_STREQ(c.logfile, "logfile");
    EXPECT_STREQ(c.hibernatefile, "hibernatefile");
    EXPECT_EQ(c.trigger_time, 1200.0); // no limit pass
}

// A host may hand back the field's own text.
TEST(SetString, AcceptsTheFieldsOwnText) {
    CTarvixConfig c;
    c.SetString("edition", "head.asm");
    EXPECT_TRUE(c.SetString("edition", c.edition));
    EXPECT_STREQ(c.edition, "head.asm");
}

TEST(ParameterStack, PushSetPopRestores) {
    CTarvixConfig c;
    EXPECT_TRUE(c.PushParameter("h_speed"));
    c.SetReal("h_speed", 0.5);
    EXPECT_TRUE(c.PopParameter("h_speed"));
    EXPECT_EQ(c.h_speed, 1.0);
    EXPECT_EQ(c.parameter_stack, nullptr);
}

TEST(ParameterStack, OneStackForAllKeys) {
    CTarvixConfig c;
    c.SetReal("v_speed", 0.5);
    c.PushParameter("h_speed");
    c.PushParameter("v_speed");
    c.PopParameter("h_speed");
    EXPECT_EQ(c.h_speed, 0.5);
    c.PopParameter("v_speed");
    EXPECT_EQ(c.v_speed, 1.0);
}

TEST(ParameterStack, EntriesRecordTypeAndPattern) {
    CTarvixConfig c;
    Apply(c, "h-stopover-cnt=-1"); // 2^32-1, unlimited by the line pass
    c.PushParameter("h-stopover-cnt");
    ASSERT_NE(c.parameter_stack, nullptr);
    EXPECT_EQ(c.parameter_stack->type, 1u);
    EXPECT_EQ(c.parameter_stack->value.i, -1);
    c.PushParameter("h-angle");
    EXPECT_EQ(c.parameter_stack->type, 0u);
    EXPECT_EQ(c.parameter_stack->value.d, 360.0);
}

// A pop stores the value converted to the field named, with no limit pass.
TEST(ParameterStack, PopConvertsIntoTheNamedFieldWithoutLimits) {
    CTarvixConfig c;
    c.SetReal("h-angle", 359.9);
    c.PushParameter("h-angle");
    c.PopParameter("bracketing");
    EXPECT_EQ(c.bracketing, 359u);

    Apply(c, "h-stopover-cnt=-1");
    c.PushParameter("h-stopover-cnt");
    c.PopParameter("h-angle"); // a saved whole number is signed
    EXPECT_EQ(c.h_angle, -1.0);

    c.SetInt("bracketing", 5);
    c.PushParameter("bracketing");
    c.PopParameter("v-stopover-cnt");
    EXPECT_EQ(c.v_stopover_cnt, 5u);

    Apply(c, "h-angle=nan");
    c.PushParameter("h-angle");
    c.PopParameter("repetitions");
    EXPECT_EQ(c.repetitions, 0u);

    c.SetReal("h-limit", 30000.0);
    c.PushParameter("h-limit");
    c.PopParameter("bracketing_step");
    EXPECT_EQ(c.bracketing_step, 30000u);
    EXPECT_EQ(c.trigger_time, 600.0); // only the SetReal calls ran a pass
}

TEST(ParameterStack, EmptyStackAndUnknownNames) {
    CTarvixConfig c;
    EXPECT_FALSE(c.PopParameter("h_speed"));
    EXPECT_FALSE(c.PopParameter("no such key"));
    EXPECT_TRUE(c.PushParameter("no such key"));
    EXPECT_EQ(c.parameter_stack, nullptr);
    c.PushParameter("h_speed");
    auto* top = c.parameter_stack;
    EXPECT_TRUE(c.PopParameter("no such key"));
    EXPECT_EQ(c.parameter_stack, top);
    EXPECT_TRUE(c.PopParameter("h_speed"));
    EXPECT_FALSE(c.PopParameter("h_speed"));
}

TEST(ParameterStack, DepthIsLimitedByMemoryOnly) {
    CTarvixConfig c;
    constexpr int kDepth = 100000;
    for (int i = 0; i < kDepth; ++i) {
        c.SetInt("repetitions", i % 10000);
        c.PushParameter("repetitions");
    }
    EXPECT_EQ(Depth(c), static_cast<std::size_t>(kDepth));
    for (int i = kDepth - 1; i >= kDepth - 3; --i) {
        c.PopParameter("repetitions");
        EXPECT_EQ(c.repetitions, static_cast<std::uint32_t>(i % 10000));
    }
    // The rest is released by the destructor.
}

} // namespace
