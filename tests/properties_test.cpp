// Properties over many random inputs, from fixed seeds: scripts survive their file, saved
// configurations settle from the second save on, and plans are deterministic and survive their
// file too.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "script_compare.h"

namespace {

using tarvix_test::DescribeAll;
using tarvix_test::MemoryStream;
using tarvix_test::Reals;

// Each round draws on from where the last one stopped, so a failing round is reached by running
// its seed from round 0. Five seeds with 100 rounds give 500 cases per property.
const std::uint32_t kSeeds[] = {1, 7, 42, 2024, 65537};

std::string Saved(CTarvixScript& s) {
    MemoryStream out;
    EXPECT_TRUE(s.Save(out.handle()));
    return out.data();
}

std::string Saved(CTarvixConfig& c) {
    MemoryStream out;
    EXPECT_TRUE(c.Save(out.handle()));
    return out.data();
}

// Saves `s`, loads the file into a new script, and returns both as the file describes them.
void ExpectSurvivesItsFile(CTarvixScript& s) {
    // A failed ASSERT_TRUE leaves just this helper, and the caller's loop goes on. Both sides are
    // described with Reals::saved because the file keeps the reals as text, not as exact doubles.
    MemoryStream in(Saved(s));
    CTarvixScript loaded;
    ASSERT_TRUE(loaded.Load(in.handle(), nullptr));
    EXPECT_EQ(DescribeAll(loaded, Reals::saved), DescribeAll(s, Reals::saved));
}

// The draws share one engine, so adding, dropping or reordering a draw changes the later values of
// a seed. The standard fixes the engine's output but not that of the distributions, so a seed can
// give other values with another library.
class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}

    // Both ends are included, and low must not exceed high.
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
    }
    bool OneIn(int n) { return Between(1, n) == 1; }
    // The list must hold at least one item. The result refers into `items`, so when the list is
    // written in the call itself, the value has to be copied within that same expression.
    template <class T> const T& Pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(Between(0, std::int64_t(items.size()) - 1))];
    }

    std::int32_t Whole() {
        // One draw in four comes from the edges, which a uniform draw over 2^32 values would
        // hardly hit.
        if (OneIn(4))
            return static_cast<std::int32_t>(Pick<std::int64_t>({INT32_MIN, INT32_MAX, -1, 0, 1}));
        return static_cast<std::int32_t>(Between(INT32_MIN, INT32_MAX));
    }

    // Reals of every size a script file holds, and some that need all six decimals.
    double Real() {
        // The power of ten is drawn first, so small and large sizes are equally likely; one
        // uniform range up to 10^12 would hardly yield a small value.
        double magnitude = std::pow(10.0, double(Between(-8, 12)));
        double value = std::uniform_real_distribution<double>(-1.0, 1.0)(engine_) * magnitude;
        // Eighths from -90 to 90, such as -100 / 8 = -12.5, are exact in binary and need at most
        // three decimals.
        if (OneIn(5)) return double(Between(-720, 720)) / 8.0;
        return value;
    }

    // A text a file can carry: no line end, no comment mark, and none of `banned`.
    std::string Text(const std::string& banned = "") {
        static const std::string kAlphabet = "abcXYZ019 _-+*/^=,.\"'()\t\xe4\xfc!#$%&;:<>?@[]{}|~";
        std::string text;
        std::int64_t length = OneIn(6) ? 0 : Between(1, 40);
        // Refused characters don't count towards the length, so `banned` has to leave part of the
        // alphabet or the loop wouldn't end. A single slash is accepted; the second of a pair is
        // drawn again.
        while (std::int64_t(text.size()) < length) {
            char c = kAlphabet[static_cast<std::size_t>(Between(0, kAlphabet.size() - 1))];
            if (banned.find(c) != std::string::npos) continue;
            if (c == '/' && !text.empty() && text.back() == '/') continue;
            text += c;
        }
        return text;
    }

  private:
    std::mt19937 engine_;
};

// --- Scripts ----------------------------------------------------------------------------------

void FillOp(Random& r, CTarvixScript& script, const tarvix_test::KindLayout& kind) {
    CTarvixScript::op* o = script.AddOp();
    o->kind = kind.code;
    CTarvixScript::arg* args[] = {&o->arg1, &o->arg2, &o->arg3, &o->arg4};
    // Field 0 is the device, 1 to 4 are the arguments and 5 is the message. A '-' marks a field
    // the kind doesn't use, which keeps what AddOp gave it. 'i' fills the integer member, and
    // other letters fill the real one.
    for (int f = 0; f < 6; ++f) {
        char form = kind.fields[f];
        if (form == '-') continue;
        if (f == 0) {
            o->device = r.Whole();
        } else if (f == 5) {
            // A parameter name ends at the first comma or quote.
            bool name =
                kind.code == CTarvixScript::op_set_int || kind.code == CTarvixScript::op_set_real;
            std::string text = r.Text(name ? ",\"" : "");
            script.SetOpMsg(o, text.data());
        } else if (form == 'i') {
            args[f - 1]->i = r.Whole();
        } else {
            args[f - 1]->d = r.Real();
        }
    }
}

TEST(ScriptProperty, RandomScriptsSaveAndLoadToTheSameOps) {
    const auto& kinds = tarvix_test::KindLayouts();
    for (std::uint32_t seed : kSeeds) {
        Random r(seed);
        for (int round = 0; round < 100; ++round) {
            CTarvixScript script;
            std::int64_t ops = r.Between(0, 60);
            for (std::int64_t i = 0; i < ops; ++i) FillOp(r, script, r.Pick(kinds));
            // What a file cannot carry: a message without text and an unknown kind, each
            // written as an empty line.
            if (r.OneIn(4)) script.AddOp()->kind = CTarvixScript::op_message;
            if (r.OneIn(4)) script.AddOp()->kind = 0x4000000;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
            ASSERT_TRUE(tarvix_test::SurvivesSaving(script));
            ExpectSurvivesItsFile(script);
        }
    }
}

// --- Configurations ---------------------------------------------------------------------------

enum class Value { whole, real, boolean, text, address };

struct Key {
    const char* name;
    Value value;
};

// Every key but the log file's: a test must not open or empty a file of its own choosing.
const std::vector<Key> kKeys = {
    {"port", Value::whole},
    {"bluetooth_mac", Value::address},
    {"hostname", Value::text},
    {"max-device", Value::whole},
    {"simultaneous", Value::boolean},
    {"packetrate", Value::whole},
    {"debuglevel", Value::whole},
    {"verbose", Value::boolean},
    {"resume", Value::boolean},
    {"hibernatefile", Value::text},
    {"edition", Value::text},
    {"h-angle", Value::real},
    {"h-stopover-cnt", Value::whole},
    {"tilecount-reduction", Value::boolean},
    {"h-limit_lower", Value::real},
    {"h-limit", Value::real},
    {"h-inverse", Value::boolean},
    {"quickshot", Value::boolean},
    {"twister", Value::boolean},
    {"quickshot_return", Value::real},
    {"columnwise", Value::boolean},
    {"v-l-angle", Value::real},
    {"v-h-angle", Value::real},
    {"v-stopover-cnt", Value::whole},
    {"lens", Value::text},
    {"bracketing", Value::whole},
    {"bracketing_order", Value::whole},
    {"bracketing_step", Value::whole},
    {"repetitions", Value::whole},
    {"preshoot-time", Value::real},
    {"trigger-time", Value::real},
    {"exposure-time", Value::real},
    {"recover-time", Value::real},
    {"speed", Value::real},
    {"h_speed", Value::real},
    {"v_speed", Value::real},
    {"x_speed", Value::real},
    {"y_speed", Value::real},
    {"z_speed", Value::real},
};

std::string ValueText(Random& r, Value value) {
    char buffer[64];
    switch (value) {
    case Value::whole:
        // Half of the numbers lie between -5 and 400; the others come from the whole 32-bit range
        // and its edges.
        return std::to_string(r.OneIn(2) ? r.Between(-5, 400) : std::int64_t(r.Whole()));
    case Value::real:
        std::snprintf(buffer, sizeof buffer, "%.9g", r.Real());
        return buffer;
    case Value::boolean:
        return r.Pick<std::string>({"true", "TRUE", "false", "1", ""});
    case Value::text:
        // Text within quotes may contain further quotes, while text without them has none.
        return r.OneIn(2) ? "\"" + r.Text() + "\"" : r.Text("\"");
    case Value::address:
        // The mask leaves one byte, so each group has exactly two digits, and the letter case
        // alternates between groups.
        std::snprintf(buffer, sizeof buffer, "%02x:%02X:%02x:%02X:%02x:%02X",
                      unsigned(r.Whole()) & 255, unsigned(r.Whole()) & 255,
                      unsigned(r.Whole()) & 255, unsigned(r.Whole()) & 255,
                      unsigned(r.Whole()) & 255, unsigned(r.Whole()) & 255);
        return buffer;
    }
    return "";
}

// A parameter line as a person or a host might write it: any letter case and blanks, now and
// then a comment, a line without "=", an unknown key.
std::string ParameterLine(Random& r) {
    // The three checks draw one after another, so about 0.95^3, or 86 %, of the lines go on to a
    // known key.
    if (r.OneIn(20)) return "// " + r.Text();
    if (r.OneIn(20)) return "no value here";
    if (r.OneIn(20)) return "unknown-key=" + r.Text("\"");
    const Key& key = r.Pick(kKeys);
    std::string name = key.name;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    if (r.OneIn(3)) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    std::string line =
        (r.OneIn(4) ? " \t" : "") + name + (r.OneIn(4) ? " = " : "=") + ValueText(r, key.value);
    if (r.OneIn(5)) line += " // a note";
    return line;
}

TEST(ConfigProperty, SavedFilesSettleFromTheSecondSaveOn) {
    for (std::uint32_t seed : kSeeds) {
        Random r(seed);
        for (int round = 0; round < 100; ++round) {
            CTarvixConfig config;
            std::int64_t lines = r.Between(0, 50);
            for (std::int64_t i = 0; i < lines; ++i) {
                std::string line = ParameterLine(r);
                // Comments, lines without "=" and unknown keys have to be accepted as well. The
                // call gets writable text, so the line can't be a const string.
                ASSERT_TRUE(config.SetParameter(line.data()));
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
            // This first save is compared with nothing, since loading it may still change values
            // that came in through SetParameter. saves[0] is therefore the second save.
            std::string file = Saved(config);
            std::vector<std::string> saves;
            for (int generation = 0; generation < 3; ++generation) {
                // Each generation loads into a new configuration, so a value passes to the next
                // one through the file alone.
                CTarvixConfig next;
                MemoryStream in(file);
                ASSERT_TRUE(next.Load(in.handle()));
                file = Saved(next);
                saves.push_back(file);
            }
            EXPECT_EQ(saves[0], saves[1]);
            EXPECT_EQ(saves[1], saves[2]);
        }
    }
}

// --- Plans ------------------------------------------------------------------------------------

// A configuration small enough to plan quickly, over every mode and the edges of the times.
void RandomPlanConfig(Random& r, CTarvixConfig& c) {
    // The two devices are drawn apart, so both are -1 in about one configuration of 25.
    c.assembly.horizontal_drive = r.OneIn(5) ? -1 : 0;
    c.assembly.vertical_drive = r.OneIn(5) ? -1 : 1;
    c.h_angle = r.Pick<double>({360.0, 180.0, 90.0, 0.0, 45.5});
    // 12 columns, 6 rows and 3 passes ask for at most 216 positions, each with up to 5 exposures.
    // Counts of 0 are drawn as well.
    c.h_stopover_cnt = std::uint32_t(r.Between(0, 12));
    c.tilecount_reduction = r.OneIn(2);
    c.h_limit = r.Pick<double>({-1.0, 360.0, 0.0});
    // The mode flags are drawn independently, so they overlap: quickshot and twister are both set
    // in about one configuration of 12.
    c.quickshot = r.OneIn(3);
    c.twister = r.OneIn(4);
    c.columnwise = r.OneIn(3);
    c.quickshot_return = r.Pick<double>({0.0, 0.5, 2.0});
    // Drawn apart, the limits can be equal, as 10 and 10, or reversed, as 10 and 0.
    c.v_l_angle = r.Pick<double>({-90.0, -60.0, -20.0, 0.0, 10.0});
    c.v_h_angle = r.Pick<double>({90.0, 60.0, 20.0, 0.0, 10.0});
    c.v_stopover_cnt = std::uint32_t(r.Between(0, 6));
    c.bracketing = std::uint32_t(r.Between(0, 5));
    // Includes 0 and 5, which lie outside the orders 1 to 4.
    c.bracketing_order = std::uint32_t(r.Between(0, 5));
    c.bracketing_step = std::uint32_t(r.Between(0, 15));
    c.repetitions = std::uint32_t(r.Between(0, 2));
    c.preshoot_time = r.Pick<double>({0.0, 0.3335, 0.5, 2.0});
    c.trigger_time = r.Pick<double>({0.0, 0.05, 0.5, 1.0, 600.0});
    c.exposure_time = r.Pick<double>({-1.0, 0.0, 0.05, 1.0, 30.0});
    c.recover_time = r.Pick<double>({-1.0, -0.5, 0.0, 2.0});
}

TEST(PlanProperty, GenerationIsDeterministicAndPlansSurviveTheirFile) {
    for (std::uint32_t seed : kSeeds) {
        Random r(seed);
        for (int round = 0; round < 100; ++round) {
            CTarvixConfig config;
            RandomPlanConfig(r, config);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
            // The twin has to be made before the first ComputeOps, because that call writes the
            // resolved modes back into `config`.
            CTarvixConfig twin(config);
            CTarvixScript first, second, again;
            ASSERT_TRUE(config.ComputeOps(first));
            ASSERT_TRUE(twin.ComputeOps(second));
            // These plans stay in memory, so their doubles must agree exactly; the check through
            // the file at the end compares the saved form instead.
            auto plan = DescribeAll(first, Reals::exact);
            EXPECT_EQ(DescribeAll(second, Reals::exact), plan);
            // The modes resolved by the first generation resolve to themselves.
            ASSERT_TRUE(config.ComputeOps(again));
            EXPECT_EQ(DescribeAll(again, Reals::exact), plan);
            ASSERT_TRUE(tarvix_test::SurvivesSaving(first));
            ExpectSurvivesItsFile(first);
        }
    }
}

} // namespace
