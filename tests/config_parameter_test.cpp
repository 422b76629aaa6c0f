// Parameter lines: parsing, the readings of the 40 keys, the line pass and what every line
// does to the script and to `untouched`.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool Apply(CTarvixConfig& c, std::string line) {
    return c.SetParameter(line.data());
}

class ParameterLineTest : public ::testing::Test {
  protected:
    CTarvixConfig c;
};

TEST_F(ParameterLineTest, NullLineIsRefused) {
    c.script.AddOp();
    EXPECT_FALSE(c.SetParameter(nullptr));
    EXPECT_EQ(c.script.GetOpCnt(), 1u);
    EXPECT_TRUE(c.untouched);
}

TEST_F(ParameterLineTest, EmptyLineChangesNothingAtAll) {
    c.script.AddOp();
    EXPECT_TRUE(Apply(c, ""));
    EXPECT_EQ(c.script.GetOpCnt(), 1u);
    EXPECT_TRUE(c.untouched);
    EXPECT_EQ(c.trigger_time, 1200.0);
}

// Any other line empties the script; only a line holding "=" goes on to the line pass.
TEST_F(ParameterLineTest, LinesWithoutEqualsOnlyEmptyTheScript) {
    for (const char* line : {"// only a comment", "--Additional values--", "port", " ",
                             "TARVIXcompact Configuration File", "port // =5"}) {
        SCOPED_TRACE(line);
        c.script.AddOp();
        EXPECT_TRUE(Apply(c, line));
        EXPECT_EQ(c.script.GetOpCnt(), 0u);
        EXPECT_TRUE(c.untouched);
        EXPECT_EQ(c.trigger_time, 1200.0);
        EXPECT_EQ(c.port, -1);
    }
}

TEST_F(ParameterLineTest, UnknownOrEmptyKeysStillRunTheLinePass) {
    for (const char* line : {"version= 1.00", "=5", " \t= x", "ports=5", "h_angle=5", "port-=1"}) {
        SCOPED_TRACE(line);
        CTarvixConfig r;
        r.script.AddOp();
        EXPECT_TRUE(Apply(r, line));
        EXPECT_EQ(r.script.GetOpCnt(), 0u);
        EXPECT_FALSE(r.untouched);
        EXPECT_EQ(r.trigger_time, 600.0);
        EXPECT_EQ(r.port, -1);
        EXPECT_EQ(r.h_angle, 360.0);
    }
}

TEST_F(ParameterLineTest, EveryKeyedLineEmptiesTheScriptAndTouches) {
    c.script.AddOp();
    c.script.AddOp();
    EXPECT_TRUE(Apply(c, "port=3"));
    EXPECT_EQ(c.script.GetOpCnt(), 0u);
    EXPECT_FALSE(c.untouched);
}

struct WholeCase {
    const char* line;
    std::int32_t CTarvixConfig::*field;
    std::int32_t expected;
};

TEST(ParameterWhole, ReadsAndLimits) {
    const std::vector<WholeCase> cases = {
        {"port=150", &CTarvixConfig::port, 99},
        {"port=-7", &CTarvixConfig::port, -1},
        {"port=12abc", &CTarvixConfig::port, 12},
        {"port=abc", &CTarvixConfig::port, 0},
        {"port=+7", &CTarvixConfig::port, 7},
        {"\tport\t=\t5", &CTarvixConfig::port, 5},
        {"PORT = 42 // the port", &CTarvixConfig::port, 42},
        {"port=99999999999999999999", &CTarvixConfig::port, 99},
        {"port=-99999999999999999999", &CTarvixConfig::port, -1},
        {"max-device=40", &CTarvixConfig::max_device, 31},
        {"max-device=-1", &CTarvixConfig::max_device, 0},
        {"debuglevel=9", &CTarvixConfig::debuglevel, 3},
        {"debuglevel=-9", &CTarvixConfig::debuglevel, -3},
        {"debuglevel=-2", &CTarvixConfig::debuglevel, -2},
        {"packetrate=-1", &CTarvixConfig::packetrate, 0},
        {"packetrate=70000", &CTarvixConfig::packetrate, 60000},
        {"packetrate=0", &CTarvixConfig::packetrate, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.line);
        CTarvixConfig c;
        Apply(c, tc.line);
        EXPECT_EQ(c.*tc.field, tc.expected);
    }
}

struct CountCase {
    const char* line;
    std::uint32_t CTarvixConfig::*field;
    std::uint32_t expected;
};

TEST(ParameterCount, ReadsAndLimits) {
    const std::vector<CountCase> cases = {
        {"bracketing=0", &CTarvixConfig::bracketing, 1},
        {"bracketing=-1", &CTarvixConfig::bracketing, 256},
        {"bracketing=3", &CTarvixConfig::bracketing, 3},
        {"bracketing_order=0", &CTarvixConfig::bracketing_order, 1},
        {"bracketing_order=5", &CTarvixConfig::bracketing_order, 4},
        {"bracketing_step=0", &CTarvixConfig::bracketing_step, 0},
        {"bracketing_step=-1", &CTarvixConfig::bracketing_step, 15},
        {"repetitions=-1", &CTarvixConfig::repetitions, 10000},
        {"repetitions=0", &CTarvixConfig::repetitions, 0},
        // The line pass leaves the stopover counts as read.
        {"v-stopover-cnt=0", &CTarvixConfig::v_stopover_cnt, 0},
        {"v-stopover-cnt=1000", &CTarvixConfig::v_stopover_cnt, 1000},
        {"h-stopover-cnt=-1", &CTarvixConfig::h_stopover_cnt, 4294967295u},
        // Beyond the 32-bit range the reading saturates instead of overflowing.
        {"h-stopover-cnt=99999999999", &CTarvixConfig::h_stopover_cnt, 2147483647u},
        {"h-stopover-cnt=4294967295", &CTarvixConfig::h_stopover_cnt, 2147483647u},
        {"h-stopover-cnt=-99999999999", &CTarvixConfig::h_stopover_cnt, 2147483648u},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.line);
        CTarvixConfig c;
        Apply(c, tc.line);
        EXPECT_EQ(c.*tc.field, tc.expected);
    }
}

struct RealCase {
    const char* line;
    double CTarvixConfig::*field;
    double expected;
};

TEST(ParameterReal, ReadsAndLimits) {
    const std::vector<RealCase> cases = {
        {"H-Angle = 180 // half", &CTarvixConfig::h_angle, 180.0},
        {"h-angle=400", &CTarvixConfig::h_angle, 360.0},
        {"h-angle=-5", &CTarvixConfig::h_angle, 0.0},
        {"h-angle=1e999", &CTarvixConfig::h_angle, 360.0},
        {"h-angle=abc", &CTarvixConfig::h_angle, 0.0},
        {"h-angle=12.5deg", &CTarvixConfig::h_angle, 12.5},
        {"h-limit_lower=5", &CTarvixConfig::h_limit_lower, 0.0},
        {"h-limit_lower=-40000", &CTarvixConfig::h_limit_lower, -36000.0},
        {"h-limit=-5", &CTarvixConfig::h_limit, -1.0},
        {"h-limit=40000", &CTarvixConfig::h_limit, 36000.0},
        {"quickshot_return=3", &CTarvixConfig::quickshot_return, 2.0},
        {"quickshot_return=-1", &CTarvixConfig::quickshot_return, 0.0},
        // The line pass leaves the vertical angles as read.
        {"v-l-angle=-120", &CTarvixConfig::v_l_angle, -120.0},
        {"v-h-angle=120", &CTarvixConfig::v_h_angle, 120.0},
        {"preshoot-time=-1", &CTarvixConfig::preshoot_time, 0.0},
        {"trigger-time=0.2", &CTarvixConfig::trigger_time, 0.2},
        {"exposure-time=-3", &CTarvixConfig::exposure_time, -1.0},
        {"exposure-time=700", &CTarvixConfig::exposure_time, 600.0},
        {"recover-time=-0.5", &CTarvixConfig::recover_time, -0.5},
        {"speed=3", &CTarvixConfig::speed, 2.0},
        {"speed=0", &CTarvixConfig::speed, 0.01},
        {"h_speed=0.5", &CTarvixConfig::h_speed, 0.5},
        {"v_speed=9", &CTarvixConfig::v_speed, 2.0},
        {"x_speed=0.001", &CTarvixConfig::x_speed, 0.01},
        {"y_speed=1.25", &CTarvixConfig::y_speed, 1.25},
        {"z_speed=-1", &CTarvixConfig::z_speed, 0.01},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.line);
        CTarvixConfig c;
        Apply(c, tc.line);
        EXPECT_EQ(c.*tc.field, tc.expected);
    }
}

TEST(ParameterReal, NotANumberPassesTheLimits) {
    CTarvixConfig c;
    Apply(c, "h-angle=nan");
    EXPECT_TRUE(std::isnan(c.h_angle));
}

// Only reading a file folds the global factor into the axis factors.
TEST(ParameterReal, SpeedAloneLeavesTheAxisFactors) {
    CTarvixConfig c;
    Apply(c, "speed=0.5");
    EXPECT_EQ(c.speed, 0.5);
    for (double f : {c.h_speed, c.v_speed, c.x_speed, c.y_speed, c.z_speed}) EXPECT_EQ(f, 1.0);
}

struct FlagCase {
    const char* line;
    bool CTarvixConfig::*field;
    bool expected;
};

TEST(ParameterFlag, OnlyTrueInAnyCaseIsTrue) {
    const std::vector<FlagCase> cases = {
        {"verbose=TRUE", &CTarvixConfig::verbose, true},
        {"verbose=True", &CTarvixConfig::verbose, true},
        {"verbose = true // yes", &CTarvixConfig::verbose, true},
        {"resume=tRuE", &CTarvixConfig::resume, true},
        {"tilecount-reduction=true", &CTarvixConfig::tilecount_reduction, true},
        {"h-inverse=true", &CTarvixConfig::h_inverse, true},
        {"quickshot=true", &CTarvixConfig::quickshot, true},
        {"twister=true", &CTarvixConfig::twister, true},
        {"columnwise=true", &CTarvixConfig::columnwise, true},
        {"simultaneous=1", &CTarvixConfig::simultaneous, false},
        {"simultaneous=", &CTarvixConfig::simultaneous, false},
        {"simultaneous=yes", &CTarvixConfig::simultaneous, false},
        {"simultaneous=on", &CTarvixConfig::simultaneous, false},
        {"simultaneous=truE!", &CTarvixConfig::simultaneous, false},
        {"simultaneous=\"true\"", &CTarvixConfig::simultaneous, false},
        {"simultaneous=TRUE", &CTarvixConfig::simultaneous, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.line);
        CTarvixConfig c;
        Apply(c, tc.line);
        EXPECT_EQ(c.*tc.field, tc.expected);
    }
}

TEST(ParameterText, OneQuoteIsDroppedOnEachSide) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\"abc\"", "abc"},     {"\"abc", "abc"},   {"abc\"", "abc"}, {"abc", "abc"},
        {"\"\"", ""},           {"\"", ""},         {"", ""},         {"\"\"abc\"\"", "\"abc\""},
        {"\" a b \"", " a b "}, {"  x y  ", "x y"}, {"a\"b", "a\"b"}, {"Mixed.CASE", "Mixed.CASE"},
    };
    for (const char* key : {"hostname", "logfile", "hibernatefile", "edition", "lens"}) {
        for (const auto& [value, expected] : cases) {
            SCOPED_TRACE(std::string(key) + "=" + value);
            CTarvixConfig c;
            Apply(c, std::string(key) + "=" + value);
            const char* text = key == std::string("hostname")        ? c.hostname
                               : key == std::string("logfile")       ? c.logfile
                               : key == std::string("hibernatefile") ? c.hibernatefile
                               : key == std::string("edition")       ? c.edition
                                                                     : c.lens;
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, expected);
        }
    }
}

TEST(ParameterText, CommentCutAppliesToValues) {
    CTarvixConfig c;
    Apply(c, "logfile=logs//x.log");
    EXPECT_STREQ(c.logfile, "logs");
    Apply(c, "hostname=\"a//b\"");
    EXPECT_STREQ(c.hostname, "a");
}

TEST(ParameterText, ReplacingKeepsOnlyTheNewText) {
    CTarvixConfig c;
    Apply(c, "edition=first.asm");
    Apply(c, "edition=second.asm");
    EXPECT_STREQ(c.edition, "second.asm");
}

TEST(ParameterText, SplitsAtTheFirstEquals) {
    CTarvixConfig c;
    Apply(c, "hostname=a=b");
    EXPECT_STREQ(c.hostname, "a=b");
}

struct AddressCase {
    const char* value;
    std::vector<int> expected; // empty: the bytes stay as they were
};

TEST(ParameterAddress, ReadsSeventeenCharactersOnly) {
    const std::vector<AddressCase> cases = {
        {"00:1A:2b:3C:4d:5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"00-1A-2b-3C-4d-5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"ffxFFxabxABx09x90", {0xFF, 0xFF, 0xAB, 0xAB, 0x09, 0x90}},
        {"0G:Z1:--:12:34:56", {0x00, 0x01, 0x00, 0x12, 0x34, 0x56}},
        {"  00:11:22:33:44:55  ", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"001A2b3C4d5E", {}},
        {"00:1A:2b:3C:4d:5E:", {}},
        {"00:1A:2b:3C:4d:5", {}},
        {"", {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        CTarvixConfig c;
        for (int k = 0; k < 6; ++k) c.bluetooth_mac[k] = static_cast<std::uint8_t>(0xC0 + k);
        Apply(c, std::string("BlueTooth_MAC=") + tc.value);
        std::vector<int> expected = tc.expected;
        if (expected.empty())
            for (int k = 0; k < 6; ++k) expected.push_back(0xC0 + k);
        EXPECT_EQ(std::vector<int>(c.bluetooth_mac, c.bluetooth_mac + 6), expected);
    }
}

// The pass covers every field of its column, whichever key the line named, and only those.
TEST(ParameterLinePass, CoversItsFieldsWhateverTheKey) {
    CTarvixConfig c;
    c.port = 500;
    c.max_device = 99;
    c.debuglevel = 7;
    c.packetrate = -5;
    c.h_angle = 999.0;
    c.bracketing = 0;
    c.quickshot_return = 5.0;
    c.z_speed = 0.0;
    c.h_stopover_cnt = 0;
    c.v_stopover_cnt = 5000;
    c.v_l_angle = -500.0;
    c.v_h_angle = 500.0;
    Apply(c, "unrelated=1");
    EXPECT_EQ(c.port, 99);
    EXPECT_EQ(c.max_device, 31);
    EXPECT_EQ(c.debuglevel, 3);
    EXPECT_EQ(c.packetrate, 0);
    EXPECT_EQ(c.h_angle, 360.0);
    EXPECT_EQ(c.bracketing, 1u);
    EXPECT_EQ(c.quickshot_return, 2.0);
    EXPECT_EQ(c.z_speed, 0.01);
    EXPECT_EQ(c.h_stopover_cnt, 0u);
    EXPECT_EQ(c.v_stopover_cnt, 5000u);
    EXPECT_EQ(c.v_l_angle, -500.0);
    EXPECT_EQ(c.v_h_angle, 500.0);
}

TEST(ParameterLinePass, NoLogWithoutLogfileOrLevel) {
    CTarvixConfig c;
    Apply(c, "debuglevel=2");
    EXPECT_EQ(c.logstream, nullptr);
    EXPECT_EQ(c.debuglevel, 2);
}

TEST(ParameterLine, KeyIsLowerCasedInPlace) {
    CTarvixConfig c;
    std::string line = "H-ANGLE=90";
    c.SetParameter(line.data());
    EXPECT_EQ(line.substr(0, 7), "h-angle");
    EXPECT_EQ(c.h_angle, 90.0);
}

} // namespace
