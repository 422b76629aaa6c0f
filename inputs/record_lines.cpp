#include "inputs/record_lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "common/text.h"
#include "inputs/keys.h"
#include "inputs/numbers.h"
#include "inputs/text_lines.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using namespace tarvix_planner;

namespace {

using tarvix::ValueForm;
using Part = tarvix::ValuePart;

bool IsWholePart(Part part) {
    return part == Part::device || part == Part::small || part == Part::whole;
}

bool InBus(std::int32_t id) {
    return id >= 0 && id < CTarvixAssembly::kDevices;
}

// The parts a value has, as the reader counts them: one, and one more after each comma.
std::size_t PartsIn(const std::string& value, std::size_t most) {
    std::size_t parts = 1;
    for (const char c : value)
        if (c == ',' && parts < most) ++parts;
    return parts;
}

// "the focal length and the drive angle, separated by a comma"
std::string NeededParts(const ValueForm& form) {
    std::string names;
    for (std::uint8_t i = 0; i < form.required; ++i) {
        if (i > 0) names += i + 1 == form.required ? " and " : ", ";
        names += form.names[i];
    }
    return names + (form.required == 2 ? ", separated by a comma" : ", separated by commas");
}

// Part `index` of `value` as the reader reads it: a number from its start up to the next
// comma, the last part of the form up to the end, further commas included.
std::string PartText(const ValueForm& form, const std::string& value, std::uint8_t index) {
    const char* start = index == 0 ? value.c_str() : tarvix::AfterComma(value.c_str(), index);
    const char* end = index + 1 < form.count ? std::strchr(start, ',') : nullptr;
    return std::string(start, end != nullptr ? end : start + std::strlen(start));
}

class PartCheck {
  public:
    PartCheck(const ValueForm& form, std::uint8_t index, const std::string& text)
        : part_(form.parts[index]), name_(form.names[index]), text_(text),
          drops_on_minus_one_(form.minus_one_drops) {}

    // Adds the findings of the part; false when the line changes nothing for it.
    bool Judge(std::vector<std::string>& findings) {
        if (part_ == Part::text) return true;
        const bool whole = IsWholePart(part_);
        const NumberReading reading = whole ? ReadWholeNumber(text_) : ReadNumber(text_);
        const std::int32_t stored_whole = tarvix::ReadWhole(text_.c_str());
        const double stored = whole ? stored_whole : StoredReal();
        const std::string shown = FormatNumber(stored);
        if (reading.fault != NumberFault::none) {
            findings.push_back(name_ + " reads as " + shown + ": " +
                               NumberFaultReason(reading.fault, whole));
        } else if (part_ == Part::truncated && stored != reading.value) {
            findings.push_back(name_ + " " + FormatNumber(reading.value) + " reads as " + shown +
                               ": the fraction is dropped");
        }
        if (part_ == Part::device && !InBus(stored_whole)) {
            findings.push_back(Printf("device %d is outside the bus (0 to %d); the line changes "
                                      "nothing",
                                      stored_whole, CTarvixAssembly::kDevices - 1));
            return false;
        }
        if (part_ == Part::small && !InBus(stored_whole)) {
            findings.push_back(Printf("%d is outside 0 to %d; the line changes nothing",
                                      stored_whole, CTarvixAssembly::kDevices - 1));
            return false;
        }
        if (drops_on_minus_one_ && stored == -1) {
            findings.push_back(name_ + " reads as -1, which stands for a missing one; the line "
                                       "changes nothing");
            return false;
        }
        return true;
    }

  private:
    double StoredReal() const {
        const double read = tarvix::ReadReal(text_.c_str());
        return part_ == Part::truncated ? tarvix::TruncateToWhole(read) : read;
    }

    Part part_;
    std::string name_;
    std::string text_;
    bool drops_on_minus_one_;
};

} // namespace

std::vector<std::string> CheckRecordValue(const std::string& key, const ValueForm& form,
                                          const std::string& value) {
    std::vector<std::string> findings;
    const std::size_t parts = PartsIn(value, form.count);
    if (parts < form.required) {
        findings.push_back("the line changes nothing: it needs " + NeededParts(form));
    } else {
        for (std::uint8_t i = 0; i < parts; ++i)
            if (!PartCheck(form, i, PartText(form, value, i)).Judge(findings)) break;
    }
    for (std::string& finding : findings) finding = key + ": " + finding;
    return findings;
}

namespace {

struct Role {
    const KeyLine* line;
    std::int32_t device;
};

// The line that sets each role, the last that takes effect: a role is a key whose value is one
// device.
std::vector<Role> RolesOf(const std::vector<KeyLine>& known) {
    std::vector<Role> roles;
    for (const KeyLine& line : known) {
        const ValueForm* form = FormOfAssemblyKey(line.key);
        if (form == nullptr || form->count != 1 || form->parts[0] != Part::device) continue;
        const std::int32_t device = tarvix::ReadWhole(line.value.c_str());
        if (!InBus(device)) continue;
        bool replaced = false;
        for (Role& role : roles)
            if (role.line->key == line.key) {
                role = {&line, device};
                replaced = true;
            }
        if (!replaced) roles.push_back({&line, device});
    }
    return roles;
}

const KeyLine* LastLineOf(const std::vector<KeyLine>& known, const std::string& key) {
    const KeyLine* last = nullptr;
    for (const KeyLine& line : known)
        if (line.key == key) last = &line;
    return last;
}

std::string WhereSet(const KeyLine* line) {
    return line == nullptr ? std::string("its default") : Printf("line %u", line->number);
}

} // namespace

std::vector<LineFinding> CheckAssemblyRecord(const std::vector<KeyLine>& known,
                                             const CTarvixAssembly& assembly) {
    std::vector<LineFinding> findings;
    const std::vector<Role> roles = RolesOf(known);
    for (auto later = roles.begin(); later != roles.end(); ++later)
        for (auto earlier = roles.begin(); earlier != later; ++earlier)
            if (earlier->device == later->device) {
                const Role& first = earlier->line->number < later->line->number ? *earlier : *later;
                const Role& second = &first == &*earlier ? *later : *earlier;
                findings.push_back(
                    {second.line->number,
                     Printf("%s: device %d also plays %s (line %u); one device cannot play two "
                            "roles",
                            second.line->key.c_str(), second.device, first.line->key.c_str(),
                            first.line->number)});
                break;
            }
    const std::string low_key = "battery_voltage_min", high_key = "battery_voltage_max";
    if (assembly.battery_voltage_min > assembly.battery_voltage_max) {
        const KeyLine* low = LastLineOf(known, low_key);
        const KeyLine* high = LastLineOf(known, high_key);
        const unsigned number =
            std::max(low != nullptr ? low->number : 0u, high != nullptr ? high->number : 0u);
        findings.push_back({number, low_key + " " + FormatNumber(assembly.battery_voltage_min) +
                                        " (" + WhereSet(low) + ") lies above " + high_key + " " +
                                        FormatNumber(assembly.battery_voltage_max) + " (" +
                                        WhereSet(high) +
                                        "): the battery window is the wrong way round"});
    }
    std::sort(findings.begin(), findings.end(),
              [](const LineFinding& a, const LineFinding& b) { return a.number < b.number; });
    return findings;
}

} // namespace tarvix_inputs
