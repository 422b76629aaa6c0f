#include "parameter_table.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tarvix {

namespace {

using C = CTarvixConfig;

// Joins string literals at compile time, so that a comment can name a named setting.
template <std::size_t... N> constexpr auto Join(const char (&... parts)[N]) {
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    auto append = [&](const char* part, std::size_t n) {
        for (std::size_t i = 0; i + 1 < n; ++i) out[at++] = part[i];
    };
    (append(parts, N), ...);
    return out;
}

constexpr auto kHostnameComment = Join("//IP Address of Divoverevuz O4 (default \"",
                                       kDefaultTransceiverAddress, "\", remove to disable)");

constexpr char kHorizontal[] = "--Values affecting horizontal driving control--";
constexpr char kVertical[] = "--Values affecting vertical driving control--";
constexpr char kAdditional[] = "--Additional values--";

constexpr Limit Limits(double lower, double upper) {
    return Limit{lower, upper};
}
constexpr Limit kUnlimited = Limits(0, 0);

constexpr Parameter kParameters[] = {
    {"port", &C::port, -1, Limits(-1, 99), Format::plain, When::always,
     "//Outgoing COM-port connected with the Bluetooth device. Set to -1 for automatic searching.",
     nullptr},
    {"bluetooth_mac", &C::bluetooth_mac, 0, kUnlimited, Format::plain, When::never, nullptr,
     nullptr},
    {"hostname", &C::hostname, nullptr, kUnlimited, Format::plain, When::always,
     kHostnameComment.data(), nullptr},
    {"max-device", &C::max_device, 3, Limits(0, 31), Format::plain, When::always,
     "//The highest possible device ID on the Vectal-Bus System. (0-31)", nullptr},
    {"edition", &C::edition, nullptr, kUnlimited, Format::plain, When::always,
     "//name of the assembly file (*.asm)", nullptr},
    {"simultaneous", &C::simultaneous, true, kUnlimited, Format::plain, When::always,
     "//Send commands to the devices simultaneously (true/false)", nullptr},
    {"packetrate", &C::packetrate, 1000, Limits(0, 60000), Format::plain, When::always,
     "//maximum packet rate in packets per minute (default: 1000 / 0 = no limitation)", nullptr},
    {"resume", &C::resume, false, kUnlimited, Format::plain, When::always,
     "//wether you want to resume from hibernation or not on next startup", nullptr},
    {"hibernatefile", &C::hibernatefile, "tarvix.hib", kUnlimited, Format::plain, When::always,
     "//name of the file where to write temporary data for hibernation to", nullptr},
    {"debuglevel", &C::debuglevel, 0, Limits(-3, 3), Format::plain, When::nonzero,
     "//0 - no logging, 1 - timed messages, 2 - msg+raw datatransfer, 3 - msg+decoded "
     "timestamped datatransfer (a leading '-' will empty the logfile before writing to it)",
     nullptr},
    {"logfile", &C::logfile, nullptr, kUnlimited, Format::plain, When::has_text,
     "//name of the file where to write the logging to", nullptr},
    {"verbose", &C::verbose, false, kUnlimited, Format::plain, When::always,
     "//wether you want to get a lot of information about what's currently going on, or not "
     "(true/false)",
     nullptr},
    {"lens", &C::lens, nullptr, kUnlimited, Format::plain, When::has_text,
     "//name of the last used lens description file", nullptr},
    {"h-angle", &C::h_angle, 360.0, Limits(0.0, 360.0), Format::general, When::always,
     "//horizontal field of vision in degrees", kHorizontal},
    {"h-stopover-cnt", &C::h_stopover_cnt, 8, Limits(1, 360), Format::plain, When::always,
     "//horizontal count of stopovers", nullptr},
    {"tilecount-reduction", &C::tilecount_reduction, false, kUnlimited, Format::plain, When::always,
     "//reduce the amount of tiles per row by its vertical position", nullptr},
    {"h-inverse", &C::h_inverse, false, kUnlimited, Format::plain, When::always,
     "//true for inverting the movement direction", nullptr},
    {"quickshot", &C::quickshot, false, kUnlimited, Format::plain, When::always,
     "//true for shooting during movement", nullptr},
    {"quickshot_return", &C::quickshot_return, 0.0, Limits(0.0, 2.0), Format::fixed, When::always,
     "//0.0 - meander in quickshot mode / percentage of return speed in other case", nullptr},
    {"columnwise", &C::columnwise, false, kUnlimited, Format::plain, When::always,
     "//true for shooting in columnwise order", nullptr},
    {"twister", &C::twister, false, kUnlimited, Format::plain, When::always,
     "//true for twister mode", nullptr},
    {"h-limit_lower", &C::h_limit_lower, 0.0, Limits(-36000.0, 0.0), Format::general, When::always,
     "//horizontal twisting limit (lower bound, default: 0)", nullptr},
    {"h-limit", &C::h_limit, -1.0, Limits(-1.0, 36000.0), Format::general, When::always,
     "//horizontal twisting limit", nullptr},
    {"v-l-angle", &C::v_l_angle, -90.0, Limits(-90.0, 90.0), Format::general, When::always,
     "//vertical lower angle limit (where to begin)", kVertical},
    {"v-h-angle", &C::v_h_angle, 90.0, Limits(-90.0, 90.0), Format::general, When::always,
     "//vertical upper angle limit (where to finish)", nullptr},
    {"v-stopover-cnt", &C::v_stopover_cnt, 1, Limits(1, 360), Format::plain, When::always,
     "//vertical count of stopovers", nullptr},
    {"bracketing", &C::bracketing, 1, Limits(1, 256), Format::plain, When::always,
     "//count of images taken at one position consecutively", kAdditional},
    {"bracketing_order", &C::bracketing_order, 1, Limits(1, 4), Format::plain, When::always,
     "//1 - (-, 0, +), 2 - (+, 0, -), 3 - (0, -, +), 4 - (0, +, -)", nullptr},
    {"bracketing_step", &C::bracketing_step, 3, Limits(0, 15), Format::plain, When::always,
     "//in 1/3 f-stops", nullptr},
    {"repetitions", &C::repetitions, 0, Limits(0, 10000), Format::plain, When::always,
     "//count of complete repetion-runs (0 means no repetition)", nullptr},
    {"preshoot-time", &C::preshoot_time, 0.5, Limits(0.0, 600.0), Format::fixed, When::always,
     "//time (in s) between the preshoot and shoot", nullptr},
    {"exposure-time", &C::exposure_time, 1.0, Limits(-1.0, 600.0), Format::fixed, When::always,
     "//time (in s) to hold the position, after a shoot", nullptr},
    {"trigger-time", &C::trigger_time, 1200.0, Limits(0.0, 600.0), Format::fixed, When::always,
     "//time (in s) to hold the relais for shoot (=< exposure time)", nullptr},
    {"recover-time", &C::recover_time, 1.0, Limits(-1.0, 600.0), Format::fixed, When::always,
     "//time (in s) to wait at least, before triggering the next shoot", nullptr},
    {"speed", &C::speed, 1.0, Limits(0.01, 2.0), Format::fixed, When::always,
     "//global factor for the driving speed (only for backward compatibility) (0.01-1.25)",
     nullptr},
    {"h_speed", &C::h_speed, 1.0, Limits(0.01, 2.0), Format::fixed, When::always,
     "//factor for the horizontal driving speed (0.01-1.25)", nullptr},
    {"v_speed", &C::v_speed, 1.0, Limits(0.01, 2.0), Format::fixed, When::always,
     "//factor for the vertical driving speed (0.01-1.25)", nullptr},
    {"x_speed", &C::x_speed, 1.0, Limits(0.01, 2.0), Format::fixed, When::always,
     "//factor for the x-axis driving speed (0.01-1.25)", nullptr},
    {"y_speed", &C::y_speed, 1.0, Limits(0.01, 2.0), Format::fixed, When::always,
     "//factor for the y-axis driving speed (0.01-1.25)", nullptr},
    {"z_speed", &C::z_speed, 1.0, Limits(0.01, 2.0), Format::fixed, When::always,
     "//factor for the z-axis driving speed (0.01-1.25)", nullptr},
};

// The counts of keys, of numeric keys and of text keys are the table's: nothing types them
// again. The passes below index it with one byte.
constexpr std::size_t kParameterCount = std::size(kParameters);
static_assert(kParameterCount < 256, "a pass's entries are single bytes");

// The keys that each pass brings into their limits, in the order in which it applies them.
constexpr const char* kLinePass[] = {"port",
                                     "max-device",
                                     "debuglevel",
                                     "packetrate",
                                     "h-angle",
                                     "h-limit_lower",
                                     "h-limit",
                                     "bracketing",
                                     "bracketing_order",
                                     "bracketing_step",
                                     "repetitions",
                                     "preshoot-time",
                                     "exposure-time",
                                     "trigger-time",
                                     "recover-time",
                                     "quickshot_return",
                                     "speed",
                                     "h_speed",
                                     "v_speed",
                                     "x_speed",
                                     "y_speed",
                                     "z_speed"};
constexpr const char* kSetterPass[] = {
    "h-angle",         "h-stopover-cnt", "h-limit_lower",  "h-limit",       "quickshot_return",
    "v-l-angle",       "v-h-angle",      "v-stopover-cnt", "bracketing",    "bracketing_order",
    "bracketing_step", "repetitions",    "preshoot-time",  "exposure-time", "trigger-time",
    "recover-time",    "speed",          "h_speed",        "v_speed",       "x_speed",
    "y_speed",         "z_speed"};
constexpr const char* kLoadPass[] = {"quickshot_return", "h_speed", "v_speed",
                                     "x_speed",          "y_speed", "z_speed"};

constexpr bool SameKey(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The entry of `key` in kParameters; kParameterCount for a key that is not there.
constexpr std::size_t IndexOfKey(const char* key) {
    std::size_t i = 0;
    while (i < kParameterCount && !SameKey(kParameters[i].key, key)) ++i;
    return i;
}

constexpr bool IsLimitedNumber(const Parameter& p) {
    return (p.field.type == FieldType::whole || p.field.numeric()) && p.limit.limited();
}

// Every key of the pass is in the table, is a number with limits and is named once.
template <std::size_t N> constexpr bool PassIsSound(const char* const (&keys)[N]) {
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t i = IndexOfKey(keys[k]);
        if (i == kParameterCount || !IsLimitedNumber(kParameters[i])) return false;
        for (std::size_t earlier = 0; earlier < k; ++earlier)
            if (SameKey(keys[earlier], keys[k])) return false;
    }
    return true;
}
static_assert(PassIsSound(kLinePass), "line pass");
static_assert(PassIsSound(kSetterPass), "setter pass");
static_assert(PassIsSound(kLoadPass), "pass after loading");

template <std::size_t N> constexpr bool Names(const char* const (&keys)[N], const char* key) {
    for (const char* k : keys)
        if (SameKey(k, key)) return true;
    return false;
}

// A limit that no pass applies would never hold.
constexpr bool EveryLimitIsApplied() {
    for (const Parameter& p : kParameters)
        if (p.limit.limited() && !Names(kLinePass, p.key) && !Names(kSetterPass, p.key) &&
            !Names(kLoadPass, p.key))
            return false;
    return true;
}
static_assert(EveryLimitIsApplied(), "a key with limits that no pass applies");

// A pass as entries of kParameters, resolved from its keys at compile time.
struct PassOrder {
    std::uint8_t index[kParameterCount] = {};
    std::size_t size = 0;
};

template <std::size_t N> constexpr PassOrder ResolvedOrder(const char* const (&keys)[N]) {
    PassOrder order;
    for (const char* key : keys)
        order.index[order.size++] = static_cast<std::uint8_t>(IndexOfKey(key));
    return order;
}

constexpr PassOrder kLineOrder = ResolvedOrder(kLinePass);
constexpr PassOrder kSetterOrder = ResolvedOrder(kSetterPass);
constexpr PassOrder kLoadOrder = ResolvedOrder(kLoadPass);

const PassOrder& PassOrderOf(Pass pass) {
    switch (pass) {
    case Pass::line:
        return kLineOrder;
    case Pass::setter:
        return kSetterOrder;
    case Pass::load:
        break;
    }
    return kLoadOrder;
}

// Ordered comparisons only, so a value that is not a number passes unchanged.
template <class T> void Clamp(T& value, T lower, T upper) {
    if (value < lower)
        value = lower;
    else if (value > upper)
        value = upper;
}

void ApplyLimit(CTarvixConfig& c, const Parameter& p) {
    const Field& f = p.field;
    const Limit& l = p.limit;
    switch (f.type) {
    case FieldType::whole:
        Clamp(c.*f.whole, static_cast<std::int32_t>(l.lower), static_cast<std::int32_t>(l.upper));
        break;
    case FieldType::count:
        Clamp(c.*f.count, static_cast<std::uint32_t>(l.lower), static_cast<std::uint32_t>(l.upper));
        break;
    case FieldType::real:
        Clamp(c.*f.real, l.lower, l.upper);
        break;
    default:
        break;
    }
}

} // namespace

const Parameter* ParametersBegin() {
    return std::begin(kParameters);
}
const Parameter* ParametersEnd() {
    return std::end(kParameters);
}

const Parameter* FindParameter(const char* key) {
    for (const Parameter& p : kParameters)
        if (std::strcmp(p.key, key) == 0) return &p;
    return nullptr;
}

void ApplyLimits(CTarvixConfig& c, Pass pass) {
    const PassOrder& order = PassOrderOf(pass);
    for (std::size_t i = 0; i < order.size; ++i) ApplyLimit(c, kParameters[order.index[i]]);
}

std::vector<const Parameter*> PassEntries(Pass pass) {
    const PassOrder& order = PassOrderOf(pass);
    std::vector<const Parameter*> entries;
    for (std::size_t i = 0; i < order.size; ++i) entries.push_back(&kParameters[order.index[i]]);
    return entries;
}

void SetFieldFromWhole(CTarvixConfig& c, const Field& f, std::int32_t value) {
    switch (f.type) {
    case FieldType::whole:
        c.*f.whole = value;
        break;
    case FieldType::count:
        c.*f.count = static_cast<std::uint32_t>(value);
        break;
    case FieldType::real:
        c.*f.real = value;
        break;
    default:
        break;
    }
}

void SetFieldFromReal(CTarvixConfig& c, const Field& f, double value) {
    switch (f.type) {
    case FieldType::count:
        c.*f.count = CountFromReal(value);
        break;
    case FieldType::real:
        c.*f.real = value;
        break;
    default:
        break;
    }
}

std::uint32_t CountFromReal(double value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    std::int64_t whole;
    if (value >= kTwoTo63)
        whole = INT64_MAX;
    else if (value < -kTwoTo63)
        whole = INT64_MIN;
    else
        whole = static_cast<std::int64_t>(value);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

std::int32_t SignedPattern(std::uint32_t value) {
    if (value <= static_cast<std::uint32_t>(INT32_MAX)) return static_cast<std::int32_t>(value);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(value) - 4294967296LL);
}

} // namespace tarvix
