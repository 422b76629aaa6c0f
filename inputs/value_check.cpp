#include "inputs/value_check.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <TARVIXsettings.h>

#include "config/parameter_table.h"
#include "inputs/key_files.h"
#include "inputs/numbers.h"
#include "inputs/text_lines.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using namespace tarvix_planner;

namespace {

using tarvix::FieldType;
using tarvix::Parameter;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string AddressOf(const std::uint8_t* bytes) {
    return Printf("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
}

// The value of a hexadecimal digit.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Six pairs of hexadecimal digits, separated by one character each, and stored as they read.
std::string WhyNotAnAddress(const std::string& text, const std::uint8_t* stored) {
    if (text.size() != 17)
        return "an address has 17 characters, as in 00:1A:2B:3C:4D:5E; the value is ignored";
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i % 3 != 2 && !IsHexDigit(text[i]))
            return "a character that is no hexadecimal digit reads as 0";
    for (std::size_t k = 0; k < 6; ++k)
        if (stored[k] != 16 * HexValue(text[3 * k]) + HexValue(text[3 * k + 1]))
            return "the library reads these digits otherwise";
    return {};
}

// A text as the user means it: one pair of double quotes around it is the file's quoting.
std::string MeantText(const std::string& written) {
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"')
        return written.substr(1, written.size() - 2);
    return written;
}

std::string WhyTextDiffers(const std::string& written, const std::string& stored) {
    if (MeantText(written) == stored) return {};
    if (!written.empty() && written.front() == '"')
        return "a double quote at its start without one at its end is dropped";
    if (!written.empty() && written.back() == '"')
        return "a double quote at its end without one at its start is dropped";
    return "the library reads it otherwise";
}

// Why a number read as written still differs from it, or cannot make a plan.
std::string WhyNumberDiffers(const Parameter& p, double written, double stored) {
    const std::string range = FormatNumber(p.limit.lower) + " to " + FormatNumber(p.limit.upper);
    if (p.field.type == FieldType::count && written < 0) return "a count cannot be negative";
    if (p.field.type == FieldType::count && written > std::numeric_limits<std::uint32_t>::max())
        return "too large for a count";
    if (p.field.type == FieldType::whole && (written < std::numeric_limits<std::int32_t>::min() ||
                                             written > std::numeric_limits<std::int32_t>::max()))
        return "beyond the range of a whole number";
    if (written != stored) return "the limits are " + range;
    // The limits that not every line applies still say what a plan can use.
    if (p.limit.limited() && (stored < p.limit.lower || stored > p.limit.upper))
        return "outside " + range + ", which no plan can use";
    return {};
}

// Times are often written as the camera shows them; "1/30" reads as 1.
std::string FractionHint(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return {};
    const NumberReading numerator = ReadNumber(text.substr(0, slash));
    const NumberReading denominator = ReadNumber(text.substr(slash + 1));
    if (numerator.fault != NumberFault::none || denominator.fault != NumberFault::none ||
        denominator.value == 0)
        return {};
    return Printf(" (write %.3g for %s)", numerator.value / denominator.value, text.c_str());
}

} // namespace

double StoredNumber(const CTarvixConfig& c, const Parameter& p) {
    switch (p.field.type) {
    case FieldType::whole:
        return c.*p.field.whole;
    case FieldType::count:
        return c.*p.field.count;
    case FieldType::real:
        return c.*p.field.real;
    default:
        return 0;
    }
}

std::string StoredText(const CTarvixConfig& c, const Parameter& p) {
    switch (p.field.type) {
    case FieldType::whole:
        return Printf("%d", static_cast<int>(c.*p.field.whole));
    case FieldType::count:
        return Printf("%u", static_cast<unsigned>(c.*p.field.count));
    case FieldType::real:
        return FormatNumber(c.*p.field.real);
    case FieldType::flag:
        return c.*p.field.flag ? "true" : "false";
    case FieldType::address:
        return AddressOf(c.*p.field.address);
    case FieldType::text:
        return QuotedText(c.*p.field.text);
    }
    return {};
}

ValueFinding CheckValue(const std::string& key, const std::string& value) {
    const Parameter* p = tarvix::FindParameter(key.c_str());
    if (p == nullptr) return {};
    // A new record each time: what one line does, whatever came before it. Its debuglevel is 0,
    // so that not even a logfile line opens a file.
    auto probe = std::make_unique<CTarvixConfig>();
    std::vector<char> line = Writable(key + "=" + value);
    probe->SetParameter(line.data());

    ValueFinding finding;
    finding.stored = p->field.type == FieldType::text
                         ? "'" + Printable(TextOf(probe.get()->*p->field.text)) + "'"
                         : StoredText(*probe, *p);
    const std::string written = TrimBlanks(value);
    // Only a value from the command line can hold one: a file's comment is cut before.
    if (written.find("//") != std::string::npos) {
        finding.found = finding.changed = true;
        finding.reason = "// starts a comment";
        return finding;
    }
    switch (p->field.type) {
    case FieldType::flag: {
        const std::string lowered = LowerAscii(written);
        if (lowered != "true" && lowered != "false") {
            finding.reason = "only true is true; every other text reads as false";
            finding.changed = true;
        }
        break;
    }
    case FieldType::address:
        finding.reason = WhyNotAnAddress(written, probe.get()->*p->field.address);
        finding.changed = !finding.reason.empty();
        break;
    case FieldType::whole:
    case FieldType::count:
    case FieldType::real: {
        const bool whole = p->field.type != FieldType::real;
        const NumberReading reading = whole ? ReadWholeNumber(written) : ReadNumber(written);
        const double stored = StoredNumber(*probe, *p);
        // A whole number beyond 64 bits is still one, and the field's range says more of it.
        const bool read = reading.fault == NumberFault::none ||
                          (whole && reading.fault == NumberFault::out_of_range);
        finding.reason = read ? WhyNumberDiffers(*p, reading.value, stored)
                              : NumberFaultReason(reading.fault, whole) +
                                    (whole ? std::string() : FractionHint(written));
        finding.changed = !read || reading.value != stored;
        break;
    }
    case FieldType::text:
        finding.reason = WhyTextDiffers(written, TextOf(probe.get()->*p->field.text));
        finding.changed = !finding.reason.empty();
        break;
    }
    finding.found = !finding.reason.empty();
    return finding;
}

std::string Describe(const std::string& value, const ValueFinding& finding) {
    const std::string written = TrimBlanks(value);
    if (!finding.changed) return "'" + written + "': " + finding.reason;
    return "'" + written + "' reads as " + finding.stored + ": " + finding.reason;
}

} // namespace tarvix_inputs
