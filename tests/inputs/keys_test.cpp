// The keys, op kinds and expression characters the tool knows, its suggestions of near keys,
// and how each of them acts in the library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/key_file.h"
#include "config/config_file.h"
#include "config/parameter_table.h"
#include "inputs/keys.h"
#include "inputs/memory_streams.h"
#include "inputs/op_line_check.h"
#include "planner/refusal.h"
#include "planner/text_format.h"
#include "script/evaluate.h"
#include "script/op_kinds.h"

#include "../support/record_image.h"

namespace {

using namespace tarvix_planner;
using namespace tarvix_inputs;

// The lists are the tables' rows, in their order: the parameter table's keys and "version",
// and the op-kind table's kinds.
TEST(Keys, KnowEveryRowOfTheLibrarysTables) {
    KeyList keys;
    for (const tarvix::Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd(); ++p)
        keys.emplace_back(p->key);
    keys.emplace_back(tarvix::kVersionKey);
    EXPECT_EQ(ConfigKeys(), keys);
    ASSERT_EQ(OpKinds().size(), tarvix::kOpKindCount);
    for (std::size_t i = 0; i < tarvix::kOpKindCount; ++i) {
        EXPECT_EQ(OpKinds()[i].code, tarvix::kOpKinds[i].code);
        EXPECT_EQ(OpKinds()[i].name, tarvix::kOpKinds[i].name);
    }
}

TEST(Keys, SuggestNearParameterKeys) {
    EXPECT_EQ(NearestKey(ConfigKeys(), "h-angel"), "h-angle");
    EXPECT_EQ(NearestKey(ConfigKeys(), "bracketting"), "bracketing");
    EXPECT_EQ(NearestKey(ConfigKeys(), "h_stopover_cnt"), "h-stopover-cnt");
    EXPECT_EQ(NearestKey(ConfigKeys(), "xyzzy"), "");
}

TEST(Keys, NeverSuggestTheNameGiven) {
    for (const KeyList* keys : {&ConfigKeys(), &AssemblyKeys(), &LensKeys()})
        for (const std::string& key : *keys) EXPECT_NE(NearestKey(*keys, key), key);
    EXPECT_EQ(DidYouMean(ConfigKeys(), "version"), "");
    EXPECT_EQ(NearestKey(ConfigKeys(), "h_angle"), "h-angle");
}

// The tool takes its lists from the library's tables; these show that each entry behaves in
// the library as the tool says it does, whatever the tables hold.
class Agreement : public ::testing::Test {
  protected:
    // Everything a parameter line can change: the saved file, and the address it leaves out.
    static std::string ImageAfter(const std::string& line) {
        auto config = std::make_unique<CTarvixConfig>();
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        config->SetParameter(text.data());
        const std::uint8_t* mac = config->bluetooth_mac;
        return CollectSaved([&](void* s) { config->Save(s); }) +
               Printf("%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }

    template <typename Record> static std::string ImageOfFile(const std::string& data) {
        auto record = std::make_unique<Record>();
        MemorySource source(data);
        if constexpr (std::is_same_v<Record, CTarvixLens>)
            record->Load(static_cast<FILE*>(source.handle()));
        else
            record->Load(source.handle());
        return tarvix_test::Image(*record);
    }

    static std::string Upper(std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }
};

TEST_F(Agreement, EveryConfigurationKeyTheToolKnowsSetsAFieldAndANearMissNone) {
    // A line of a key outside the table still brings the record into its limits.
    const std::string untouched = ImageAfter("version=7");
    for (const std::string& key : ConfigKeys()) {
        SCOPED_TRACE(key);
        if (key == tarvix::kVersionKey) {
            EXPECT_EQ(ImageAfter(" VERSION = 2 "), untouched) << "no parameter line knows it";
            continue;
        }
        bool changes = false;
        for (const char* value : {"7", "-7", "0.5", "true", "x", "00:11:22:33:44:55"})
            changes |= ImageAfter("\t" + Upper(key) + " = " + value + " // any case") != untouched;
        EXPECT_TRUE(changes);
        EXPECT_EQ(ImageAfter(key + "q=7"), untouched);
    }
}

TEST_F(Agreement, EveryOpKindTheToolKnowsAddsAnOpOfItsCodeInTheFormTheToolSays) {
    for (const OpKind& kind : OpKinds()) {
        SCOPED_TRACE(std::string(kind.name));
        const std::string name(kind.name);
        const auto added = [](const std::string& line) {
            CTarvixScript script;
            std::vector<char> text(line.begin(), line.end());
            text.push_back('\0');
            script.AddOpFromString(text.data(), nullptr);
            return script.first == nullptr ? -1 : static_cast<long long>(script.first->kind);
        };
        switch (kind.form) {
        case OpForm::kBare:
            EXPECT_EQ(added(Upper(name)), kind.code);
            break;
        case OpForm::kValue:
            EXPECT_EQ(added(Upper(name) + " = 2*3,2,3,4"), kind.code);
            EXPECT_EQ(added(name), -1) << "needs '='";
            break;
        case OpForm::kParameter:
            EXPECT_EQ(added(name + "=\"h_speed\",2"), kind.code);
            EXPECT_EQ(added(name + "=2"), -1) << "needs a name, a comma and a value";
            break;
        }
        if (kind.takes_expression) {
            CTarvixScript script;
            char line[64];
            std::snprintf(line, sizeof line, "%s=2*3", name.c_str());
            script.AddOpFromString(line, nullptr);
            ASSERT_NE(script.first, nullptr);
            EXPECT_EQ(script.first->arg1.d, 6.0);
        }
    }
}

TEST_F(Agreement, EveryFunctionNameTheToolKnowsIsCalledByTheEvaluator) {
    const std::string plain = "(90)";
    const double value = tarvix::Evaluate(plain.c_str(), plain.size(), nullptr);
    for (std::size_t i = 0; i < tarvix::EvaluatorFunctionCount(); ++i) {
        const std::string call = std::string(tarvix::EvaluatorFunctionName(i)) + plain;
        SCOPED_TRACE(call);
        EXPECT_NE(tarvix::Evaluate(call.c_str(), call.size(), nullptr), value);
    }
}

TEST_F(Agreement, EveryAssemblyAndLensKeyTheToolKnowsChangesItsRecord) {
    const auto check = [](const KeyList& keys, auto image_of) {
        const std::string fresh = image_of("");
        for (const std::string& key : keys) {
            SCOPED_TRACE(key);
            const std::string line = Upper(key) + " = 3,5,7,9\n";
            EXPECT_TRUE(image_of(line) != fresh);
            EXPECT_TRUE(image_of(key + "q=3,5,7,9\n") == fresh);
        }
    };
    check(AssemblyKeys(), ImageOfFile<CTarvixAssembly>);
    check(LensKeys(), ImageOfFile<CTarvixLens>);
}

// The value forms the tool judges assembly and lens lines by: a line without its required parts,
// with a device outside the bus or with a -1 where that drops it changes nothing, and a full
// line changes the record; a truncated number keeps no fraction.
TEST_F(Agreement, EveryValueFormTheToolKnowsIsHowItsReaderTakesTheLine) {
    const auto check = [](const KeyList& keys, auto form_of, auto image_of) {
        const std::string fresh = image_of("");
        for (const std::string& key : keys) {
            SCOPED_TRACE(key);
            const tarvix::ValueForm* form = form_of(key);
            ASSERT_NE(form, nullptr);
            ASSERT_GE(form->count, form->required);
            const auto line = [&](std::uint8_t parts, int replaced, const std::string& with) {
                std::string value;
                for (std::uint8_t i = 0; i < parts; ++i)
                    value += (i > 0 ? "," : "") + (i == replaced ? with : std::to_string(3 + i));
                return image_of(key + "=" + value + "\n");
            };
            EXPECT_TRUE(line(form->count, -1, "") != fresh);
            EXPECT_TRUE(line(form->required, -1, "") != fresh);
            if (form->required > 1) {
                EXPECT_TRUE(line(form->required - 1, -1, "") == fresh);
            }
            for (std::uint8_t i = 0; i < form->count; ++i) {
                SCOPED_TRACE(i);
                const tarvix::ValuePart part = form->parts[i];
                EXPECT_NE(form->names[i], nullptr);
                if (part == tarvix::ValuePart::device || part == tarvix::ValuePart::small) {
                    EXPECT_TRUE(line(form->count, i, "32") == fresh);
                }
                if (part == tarvix::ValuePart::truncated) {
                    EXPECT_TRUE(line(form->count, i, "7.9") == line(form->count, i, "7"));
                }
                if (part == tarvix::ValuePart::real) {
                    EXPECT_TRUE(line(form->count, i, "7.5") != line(form->count, i, "7"));
                }
                if (form->minus_one_drops && part != tarvix::ValuePart::text) {
                    EXPECT_TRUE(line(form->count, i, "-1") == fresh);
                }
            }
        }
    };
    check(AssemblyKeys(), FormOfAssemblyKey, ImageOfFile<CTarvixAssembly>);
    check(LensKeys(), FormOfLensKey, ImageOfFile<CTarvixLens>);
}

// The expression check splits where the evaluator splits: each character that the evaluator
// gives a meaning to does what the tool is told it does, and every other one stays in its atom.
TEST_F(Agreement, EveryOperatorParenthesisAndBlankTheToolKnowsActsSoInTheEvaluator) {
    const auto value = [](const std::string& text, const CTarvixScript::variable* variables) {
        return tarvix::Evaluate(text.c_str(), text.size(), variables);
    };
    CTarvixScript::variable a{};
    std::snprintf(a.name, sizeof a.name, "a");
    a.value = 0.25; // which no one character around its name reads as
    std::string open, close;
    for (int i = 1; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const std::string s(1, c);
        SCOPED_TRACE(Printf("character %d", i));
        switch (tarvix::ExpressionCharOf(c)) {
        case tarvix::ExpressionChar::sum_operator: // binds loosest
            EXPECT_NE(value("6" + s + "4", nullptr), 6);
            EXPECT_EQ(value("2*3" + s + "4", nullptr), value("6" + s + "4", nullptr));
            break;
        case tarvix::ExpressionChar::product_operator: // binds tighter than a sum
            EXPECT_NE(value("6" + s + "4", nullptr), 6);
            EXPECT_EQ(value("2+3" + s + "4", nullptr), 2 + value("3" + s + "4", nullptr));
            break;
        case tarvix::ExpressionChar::open:
            open += c;
            break;
        case tarvix::ExpressionChar::close:
            close += c;
            break;
        case tarvix::ExpressionChar::blank:
            EXPECT_EQ(value(s + "a" + s, &a), 0.25);
            break;
        case tarvix::ExpressionChar::other:
            EXPECT_EQ(value("8" + s + "2", nullptr), std::strtod(("8" + s + "2").c_str(), nullptr));
            EXPECT_NE(value(s + "a" + s, &a), 0.25);
            break;
        }
    }
    ASSERT_EQ(open.size(), 1u);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(value(open + "2+3" + close + "*4", nullptr), 20);
    for (const char c : {' ', '+', '-', '*', '/', '^', '(', ')'})
        EXPECT_TRUE(IsExpressionSeparator(c));
}

} // namespace
