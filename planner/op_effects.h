// What each op does to the head, as the planner reads a plan: one row per op kind of the
// library's table (script/op_kinds.h). A row names the kind by its code and says which of the
// kind's fields carries each number, so the fields' slots and forms stay the kind table's
// facts. The plan views, the run time and the resume read every op through EffectOf, so a new
// op's effect is one row here.
//
// What the host does with an op lies outside the library; these rows are what the planner
// assumes. A kind that none of the planner's readers models has a row with no effect.
#ifndef TARVIX_PLANNER_OP_EFFECTS_H
#define TARVIX_PLANNER_OP_EFFECTS_H

#include <cstddef>
#include <cstdint>

#include <TARVIXsettings.h>

namespace tarvix_planner {

// The drive an op moves or whose speed it sets.
enum class Axis : std::uint8_t { kNone, kPan, kTilt, kBoth };

enum class Motion : std::uint8_t {
    kNone,
    kTo,      // the axis goes to `degrees`
    kSweep,   // the axis turns by `degrees` while the camera takes `images` images
    kTwister, // `rows` rows of `images` images, the pan a full circle a row, the tilt by `degrees`
};

enum class Wait : std::uint8_t {
    kNone,
    kPlain,   // `milliseconds` when zero or more; a negative one waits until the drives are still
    kRecover, // `milliseconds` when zero or more, before the next release
    kUser,    // until the user goes on
};

enum class Release : std::uint8_t {
    kNone,
    kShoot, // the release is pressed: an exposure starts
    kEnd,   // the release is let go
};

enum class State : std::uint8_t {
    kNone,
    kSave,        // the head's state is saved: where the generator opens a tile
    kSetReal,     // the parameter `name` is set to `value`
    kSetWhole,    // the parameter `name` is set to the whole number `value`
    kPush,        // the parameter `name` is saved on its stack
    kPop,         // the parameter `name` takes back what its last push saved
    kSpeedFactor, // the speed factor of `axis` is set to `value`
};

// One op's effect with its numbers read.
struct OpEffect {
    Axis axis = Axis::kNone;
    Motion motion = Motion::kNone;
    double degrees = 0;
    std::int32_t images = 0; // along a sweep; across a twister's row
    std::int32_t rows = 0;   // of a twister
    Wait wait = Wait::kNone;
    std::int32_t milliseconds = 0;
    Release release = Release::kNone;
    State state = State::kNone;
    const char* name = nullptr; // of the parameter; null when the op has none
    double value = 0;
    const char* message = nullptr; // the text the host shows; null when the op shows none
};

// A row: the kind, its effect, and the index into the kind's fields (KindSpec::fields) of
// each number, or kNoField.
constexpr std::int8_t kNoField = -1;
struct OpEffectRow {
    std::uint32_t kind;
    Axis axis;
    Motion motion;
    Wait wait;
    Release release;
    State state;
    bool shows_text;    // the text is a message for the user, not a parameter's name
    std::int8_t amount; // degrees of a move, milliseconds of a wait, value of a setting
    std::int8_t images; // of a sweep or a twister's row
    std::int8_t rows;   // of a twister
    std::int8_t name;   // the text: the parameter a state op sets, or the message
};

extern const OpEffectRow kOpEffects[];
extern const std::size_t kOpEffectCount;

// The row of `kind`, or null for a code that is no kind of the library.
const OpEffectRow* FindEffectRow(std::uint32_t kind);

// What `op` does; nothing for an op of no known kind.
OpEffect EffectOf(const CTarvixScript::op& op);

// Whether `effect` changes a parameter of the configuration that later ops run with.
bool ChangesParameter(const OpEffect& effect);

// Changes `config` as a host runs the parameter op of `effect`, through the configuration's
// setters and its parameter stack: op_set_real, op_set_int, op_push, op_pop, and the speed
// factors of op_h-speed and op_v-speed. Any other effect leaves it as it is.
void ApplyParameter(const OpEffect& effect, CTarvixConfig& config);

} // namespace tarvix_planner

#endif
