// The one table of configuration parameters: every key with its field, its limits and how the
// configuration file writes it; and the passes that apply the limits. Parameter lines, the typed
// setters, the parameter stack and the file writer all walk this table.
#ifndef TARVIX_CONFIG_PARAMETER_TABLE_H
#define TARVIX_CONFIG_PARAMETER_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TarvixConfig.h"

namespace tarvix {

// The transceiver address that the comment of `hostname` names as the default.
inline constexpr char kDefaultTransceiverAddress[] = "192.168.0.1";

enum class FieldType : std::uint8_t { whole, count, real, flag, text, address };

// A field of the record, reached through the member pointer that matches its type.
struct Field {
    FieldType type;
    std::int32_t CTarvixConfig::*whole = nullptr;
    std::uint32_t CTarvixConfig::*count = nullptr;
    double CTarvixConfig::*real = nullptr;
    bool CTarvixConfig::*flag = nullptr;
    char* CTarvixConfig::*text = nullptr;
    std::uint8_t (CTarvixConfig::*address)[6] = nullptr;

    constexpr Field(std::int32_t CTarvixConfig::*m) : type(FieldType::whole), whole(m) {}
    constexpr Field(std::uint32_t CTarvixConfig::*m) : type(FieldType::count), count(m) {}
    constexpr Field(double CTarvixConfig::*m) : type(FieldType::real), real(m) {}
    constexpr Field(bool CTarvixConfig::*m) : type(FieldType::flag), flag(m) {}
    constexpr Field(char* CTarvixConfig::*m) : type(FieldType::text), text(m) {}
    constexpr Field(std::uint8_t (CTarvixConfig::*m)[6]) : type(FieldType::address), address(m) {}

    // The fields that SetInt, SetReal and the parameter stack know.
    constexpr bool numeric() const { return type == FieldType::count || type == FieldType::real; }
};

// A field's value in a new record: a number (for an address, that of each of its bytes), or the
// text that the record holds a copy of (null for none).
struct Default {
    double number = 0;
    const char* text = nullptr;

    constexpr Default(int value) : number(value) {}
    constexpr Default(double value) : number(value) {}
    constexpr Default(bool value) : number(value ? 1 : 0) {}
    constexpr Default(const char* value) : text(value) {}
};

// The limit passes: after every parameter line holding "=", after every SetInt and SetReal,
// and once after a configuration file has been read. Each is a list of keys in
// parameter_table.cpp.
enum class Pass : std::uint8_t { line, setter, load };

// Both 0 for a field without limits.
struct Limit {
    double lower;
    double upper;
    constexpr bool limited() const { return lower < upper; }
};

// How the writer formats a real value.
enum class Format : std::uint8_t { plain, general, fixed };
// When the writer writes the line at all.
enum class When : std::uint8_t { always, nonzero, has_text, never };

struct Parameter {
    const char* key;
    Field field;
    Default initial;
    Limit limit;
    Format format;
    When when;
    const char* comment;
    const char* section; // section line that the writer puts before this key, or null
};

// Every key, in the order in which the configuration file writes them.
const Parameter* ParametersBegin();
const Parameter* ParametersEnd();

// The entry whose key equals `key` exactly, or null.
const Parameter* FindParameter(const char* key);

// Brings every field of `pass` into its limits, in the pass's order.
void ApplyLimits(CTarvixConfig& c, Pass pass);

// The entries that `pass` brings into their limits, in its order: for checks that hold a record
// to what a pass promises.
std::vector<const Parameter*> PassEntries(Pass pass);

// Store a whole number or a double into a field of type whole, count or real, converting as a
// typed setter does: a whole number keeps its 32-bit pattern in a count; a double is truncated
// toward zero into a count, keeping the low 32 bits (see CountFromReal).
void SetFieldFromWhole(CTarvixConfig& c, const Field& f, std::int32_t value);
void SetFieldFromReal(CTarvixConfig& c, const Field& f, double value);

// A double as a count: truncated toward zero to 64 bits, of which the low 32 bits are kept.
// Beyond the 64-bit range it saturates at the range's ends first (so +inf gives 2^32 - 1 and
// -inf gives 0); not-a-number gives 0.
std::uint32_t CountFromReal(double value);

// The signed 32-bit number with the same pattern as `value`.
std::int32_t SignedPattern(std::uint32_t value);

} // namespace tarvix

#endif
