// The planner's table of what each op does to the head, against the library's table of op
// kinds: every kind has one row, every number a row reads is a field of its kind in the form it
// reads, and op lines as a user writes them give the effects the views, the run time and the
// resume go by.
#include <TARVIXsettings.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/op_effects.h"
#include "script/op_kinds.h"

namespace {

using namespace tarvix_planner;
using tarvix::Form;
using tarvix::KindSpec;
using tarvix::Slot;

// Two passes make the tables match one to one. The first looks up each library code among the
// planner's rows. The second walks the rows themselves, because a lookup returns a single row and
// would not show a second one for the same kind, nor a row whose code the library lacks.
TEST(OpEffects, EveryKindOfTheLibraryHasOneRowAndEveryRowIsAKind) {
    std::set<std::uint32_t> kinds;
    for (std::size_t i = 0; i < tarvix::kOpKindCount; ++i) {
        const KindSpec& kind = tarvix::kOpKinds[i];
        kinds.insert(kind.code);
        const OpEffectRow* row = FindEffectRow(kind.code);
        // Fatal, since the row is dereferenced next.
        ASSERT_NE(row, nullptr) << kind.name;
        EXPECT_EQ(row->kind, kind.code) << kind.name;
    }
    std::set<std::uint32_t> rows;
    for (std::size_t i = 0; i < kOpEffectCount; ++i) {
        const std::uint32_t kind = kOpEffects[i].kind;
        EXPECT_TRUE(rows.insert(kind).second) << "two rows for kind " << kind;
        EXPECT_EQ(kinds.count(kind), 1u) << "a row for kind " << kind << ", which is no kind";
    }
}

// Field `index` of `kind` as the row reads it: absent (kNoField), or there in the given form.
enum class Reads { kNothing, kWhole, kReal, kNumber, kText };

::testing::AssertionResult FieldReads(const KindSpec& kind, std::int8_t index, Reads reads) {
    // A row that has no use for a field must say kNoField: any other index fails here, even one
    // that names a real field of the kind. The index is cast to int for the message because a
    // std::int8_t would print as a character.
    if (reads == Reads::kNothing) {
        if (index == kNoField) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "reads field " << int(index) << " for nothing";
    }
    // Must come before the lookup below, which indexes the kind's fields without a check of its
    // own.
    if (index < 0 || index >= kind.field_count)
        return ::testing::AssertionFailure()
               << "field " << int(index) << " is not one of its " << int(kind.field_count);
    const tarvix::FieldSpec field = kind.fields[index];
    // The slot decides first: a text field counts as neither whole nor real, whatever its form
    // says. An expression counts as real, since it yields a number the same way, as
    // op_h-angle=10*3 gives 30 degrees.
    const bool text = field.slot == Slot::text;
    const bool whole = !text && field.form == Form::whole;
    const bool real = !text && (field.form == Form::real || field.form == Form::expression);
    const bool ok = reads == Reads::kText    ? text
                    : reads == Reads::kWhole ? whole
                    : reads == Reads::kReal  ? real
                                             : whole || real;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "field " << int(index) << " has another form";
}

TEST(OpEffects, EveryNumberARowReadsIsAFieldOfItsKindInTheFormItReads) {
    for (std::size_t i = 0; i < kOpEffectCount; ++i) {
        const OpEffectRow& row = kOpEffects[i];
        const KindSpec* kind = tarvix::FindKindByCode(row.kind);
        ASSERT_NE(kind, nullptr);
        SCOPED_TRACE(std::string(kind->name));
        const bool moves = row.motion != Motion::kNone;
        // A wait for the user is left out because it has no duration to read.
        const bool timed = row.wait == Wait::kPlain || row.wait == Wait::kRecover;
        const bool sets = row.state == State::kSetReal || row.state == State::kSetWhole ||
                          row.state == State::kSpeedFactor;
        // Push and pop need a name but no amount; a speed factor needs an amount but no name, as
        // its axis says what it acts on.
        const bool named = row.state == State::kSetReal || row.state == State::kSetWhole ||
                           row.state == State::kPush || row.state == State::kPop;
        // The row has a single amount field, read as degrees, milliseconds or a value. A row with
        // both a move and a timed wait would add up to 2 and fail.
        EXPECT_LE(int(moves) + int(timed) + int(sets), 1) << "one amount serves one effect";
        // kSetWhole has to be asked before the general case: it is also one of the kinds in sets,
        // and would otherwise be required to read a real.
        const Reads amount = moves                           ? Reads::kReal
                             : timed                         ? Reads::kWhole
                             : row.state == State::kSetWhole ? Reads::kWhole
                             : sets                          ? Reads::kReal
                                                             : Reads::kNothing;
        EXPECT_TRUE(FieldReads(*kind, row.amount, amount)) << "amount";
        const bool counts = row.motion == Motion::kSweep || row.motion == Motion::kTwister;
        EXPECT_TRUE(FieldReads(*kind, row.images, counts ? Reads::kWhole : Reads::kNothing))
            << "images";
        EXPECT_TRUE(FieldReads(*kind, row.rows,
                               row.motion == Motion::kTwister ? Reads::kWhole : Reads::kNothing))
            << "rows";
        // The one name field serves both a state's name and a message's text, so either use
        // requires it to be text.
        EXPECT_TRUE(
            FieldReads(*kind, row.name, named || row.shows_text ? Reads::kText : Reads::kNothing))
            << "name";
        // Equality checks both directions: a move without an axis fails, and so does an axis on a
        // row that neither moves nor sets a speed factor.
        EXPECT_EQ(row.axis != Axis::kNone, moves || row.state == State::kSpeedFactor)
            << "an axis is what a move or a speed factor acts on";
    }
}

// An effect in words, so that a case reads as what the op does.
std::string Describe(const OpEffect& e) {
    // The words are picked by the enumerator's integer value, so each list must keep the order and
    // length of its enum; a new enumerator needs its word at the same position.
    static const char* const kAxes[] = {"", "pan", "tilt", "pan and tilt"};
    static const char* const kMotions[] = {"", "to", "by", "twister"};
    static const char* const kWaits[] = {"", "wait", "recover", "wait for the user"};
    static const char* const kReleases[] = {"", "shoot", "end of release"};
    static const char* const kStates[] = {"",     "save", "set",         "set whole",
                                          "push", "pop",  "speed factor"};
    std::vector<std::string> parts;
    // std::to_string writes six decimals, so trailing zeros go first and then a bare point: 45.5
    // becomes 45.500000 and then 45.5, while 30 becomes 30.000000, then "30." and then 30. The
    // point stops the trimming, which keeps the zero of 30.
    auto number = [](double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    };
    if (e.motion != Motion::kNone) {
        std::string move = std::string("move ") + kAxes[int(e.axis)] + " " +
                           kMotions[int(e.motion)] + " " + number(e.degrees);
        if (e.motion != Motion::kTo) move += ", " + std::to_string(e.images) + " images";
        if (e.motion == Motion::kTwister) move += ", " + std::to_string(e.rows) + " rows";
        parts.push_back(move);
    }
    if (e.wait != Wait::kNone) {
        std::string wait = kWaits[int(e.wait)];
        if (e.wait != Wait::kUser) wait += " " + std::to_string(e.milliseconds) + " ms";
        parts.push_back(wait);
    }
    if (e.release != Release::kNone) parts.push_back(kReleases[int(e.release)]);
    if (e.state != State::kNone) {
        std::string state = kStates[int(e.state)];
        if (e.state == State::kSpeedFactor) state += std::string(" ") + kAxes[int(e.axis)];
        // Tested for null because appending a null pointer to a std::string is undefined.
        if (e.name != nullptr) state += std::string(" ") + e.name;
        if (e.state == State::kSetReal || e.state == State::kSetWhole ||
            e.state == State::kSpeedFactor)
            state += " = " + number(e.value);
        parts.push_back(state);
    }
    if (e.message != nullptr) parts.push_back(std::string("message ") + e.message);
    // Every effect present is joined into the text, so an op that does more than its case expects
    // fails the comparison too.
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text.empty() ? "nothing" : text;
}

TEST(OpEffects, OpLinesGiveTheEffectsThePlannerGoesBy) {
    struct Case {
        const char* line;
        const char* effect;
    };
    // The expected texts also pin the order of arguments: in op_sync_twister=0,3,8,60 the 3 is
    // rows, the 8 images and the 60 degrees. A wait of -1 comes through unchanged rather than
    // clamped to zero.
    const Case cases[] = {
        {"op_h-angle=45.5", "move pan to 45.5"},
        {"op_v-angle=-30", "move tilt to -30"},
        {"op_h-angle=10*3", "move pan to 30"},
        {"op_wait=-1", "wait -1 ms"},
        {"op_wait=250", "wait 250 ms"},
        {"op_wait-recover=1500", "recover 1500 ms"},
        {"op_break", "wait for the user"},
        {"op_shoot", "shoot"},
        {"op_release", "end of release"},
        {"op_message=\"3/72\"", "message 3/72"},
        {"op_save_state", "save"},
        {"op_sync_quickshot=0,12,350.5", "move pan by 350.5, 12 images"},
        {"op_sync_quickcolumn=1,5,-60", "move tilt by -60, 5 images"},
        {"op_sync_twister=0,3,8,60", "move pan and tilt twister 60, 8 images, 3 rows"},
        {"op_h-speed=0.5", "speed factor pan = 0.5"},
        {"op_v-speed=0.25", "speed factor tilt = 0.25"},
        {"op_set_real=\"h_speed\",0.7", "set h_speed = 0.7"},
        {"op_set_int=\"bracketing\",3", "set whole bracketing = 3"},
        {"op_push=\"h_speed\"", "push h_speed"},
        {"op_pop=\"h_speed\"", "pop h_speed"},
        // Kinds that the planner does not model move nothing it draws or times.
        {"op_preshoot", "nothing"},
        {"op_drive-angle=3,45.5", "nothing"},
        {"op_sync_h-angle=1,20", "nothing"},
        {"op_load_state=10,20", "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CTarvixScript script;
        // A copy, because the parser is handed a writable char pointer and the case holds a string
        // literal.
        std::string line = c.line;
        ASSERT_TRUE(script.AddOpFromString(&line[0], nullptr));
        // With exactly one op in the script, its first op is all that the line produced.
        ASSERT_EQ(script.GetOpCnt(), 1u);
        EXPECT_EQ(Describe(EffectOf(*script.first)), c.effect);
    }
}

TEST(OpEffects, AnOpOfNoKindDoesNothing) {
    // Value-initialised, so everything but the kind and the amount set below is zero. The 45 would
    // show up as a move or another value if an unknown code were taken for a neighbouring kind.
    CTarvixScript::op op{};
    op.kind = 0x00000003; // between op_v-angle and op_wait
    op.arg1.d = 45;
    EXPECT_EQ(Describe(EffectOf(op)), "nothing");
    EXPECT_EQ(FindEffectRow(op.kind), nullptr);
}

} // namespace
