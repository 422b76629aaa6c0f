#include "inputs/stored_lens.h"

#include <algorithm>

#include "inputs/numbers.h"
#include "inputs/text_lines.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using tarvix_planner::Printable;
using tarvix_planner::Printf;
using tarvix_planner::Refusal;

namespace {

constexpr char kSensorForm[] = "WIDTHxHEIGHT in mm, as in 36x24";
constexpr char kPixelsForm[] = "WIDTHxHEIGHT in pixels, as in 6000x4000";

// A number of the lens: 0 stands for one not given, which is stored as no line.
template <double LensText::*kNumber> void TakeNumber(const LensText& from, LensText& to) {
    to.*kNumber = from.*kNumber;
}
template <double LensText::*kNumber> std::string WriteNumber(const LensText& lens) {
    return lens.*kNumber != 0 ? tarvix_planner::FormatNumber(lens.*kNumber) : "";
}
template <double LensText::*kNumber, void (*kCheck)(double, const std::string&)>
void ReadNumber(const std::string& value, const std::string& where, LensText& lens) {
    lens.*kNumber = ParseReal(value, where);
    kCheck(lens.*kNumber, where);
}

void TakeSensor(const LensText& from, LensText& to) {
    to.sensor = from.sensor;
}
std::string WriteSensor(const LensText& lens) {
    return lens.sensor;
}
void ReadSensor(const std::string& value, const std::string& where, LensText& lens) {
    const auto sides = ParsePair(value, "xX*", where, kSensorForm);
    tarvix_planner::CheckSensorSides(sides.first, sides.second, where);
    lens.sensor = value;
}

void TakeProjection(const LensText& from, LensText& to) {
    to.projection = from.projection;
}
std::string WriteProjection(const LensText& lens) {
    return lens.projection;
}
void ReadProjection(const std::string& value, const std::string& where, LensText& lens) {
    tarvix_planner::ParseProjection(value, where);
    lens.projection = value;
}

constexpr char kPortrait[] = "portrait";
constexpr char kLandscape[] = "landscape";

void TakeOrientation(const LensText& from, LensText& to) {
    to.portrait = from.portrait;
}
std::string WriteOrientation(const LensText& lens) {
    return lens.portrait ? kPortrait : kLandscape;
}
void ReadOrientation(const std::string& value, const std::string& where, LensText& lens) {
    if (value != kPortrait && value != kLandscape)
        throw Refusal(where + ": '" + value + "' is neither " + kLandscape + " nor " + kPortrait);
    lens.portrait = value == kPortrait;
}

void TakePixels(const LensText& from, LensText& to) {
    to.pixels = from.pixels;
}
std::string WritePixels(const LensText& lens) {
    return lens.pixels;
}
void ReadPixels(const std::string& value, const std::string& where, LensText& lens) {
    ParsePair(value, "xX*", where, kPixelsForm);
    lens.pixels = value;
}

constexpr StoredLensKey kKeys[] = {
    {"focal", "--focal", WriteNumber<&LensText::focal>,
     ReadNumber<&LensText::focal, tarvix_planner::CheckFocal>, TakeNumber<&LensText::focal>},
    {"sensor", "--sensor", WriteSensor, ReadSensor, TakeSensor},
    {"projection", "--projection", WriteProjection, ReadProjection, TakeProjection},
    {"orientation", "--portrait", WriteOrientation, ReadOrientation, TakeOrientation},
    {"pixels", "--pixels", WritePixels, ReadPixels, TakePixels},
    {"circle", "--circle", WriteNumber<&LensText::circle>,
     ReadNumber<&LensText::circle, tarvix_planner::CheckCircle>, TakeNumber<&LensText::circle>},
    {"max-angle", "--max-angle", WriteNumber<&LensText::max_angle>,
     ReadNumber<&LensText::max_angle, tarvix_planner::CheckFieldIsWideEnough>,
     TakeNumber<&LensText::max_angle>},
};

std::size_t IndexOf(const StoredLensKey& key) {
    return static_cast<std::size_t>(&key - kKeys);
}

// A stored line taken apart: the text after the mark, split at its first "=".
struct MarkedLine {
    bool marked = false;
    KeyValue parts;
};

MarkedLine ReadMarked(const std::string& line) {
    MarkedLine read;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos ||
        line.compare(start, sizeof kStoredLensMark - 1, kStoredLensMark) != 0)
        return read;
    read.marked = true;
    const std::string rest = line.substr(start + sizeof kStoredLensMark - 1);
    const std::size_t equals = rest.find('=');
    if (equals == std::string::npos) return read;
    read.parts.has_value = true;
    read.parts.key = LowerAscii(TrimBlanks(rest.substr(0, equals)));
    read.parts.value = TrimBlanks(rest.substr(equals + 1));
    return read;
}

std::string LineOf(const StoredLensKey& key, const std::string& value, const std::string& end) {
    return kStoredLensMark + std::string(key.key) + "=" + value + end;
}

// The lines of `text`, each with its line end (the last may have none).
std::vector<std::string> RawLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string WithoutEnd(const std::string& line) {
    return line.substr(0, line.find_first_of("\r\n"));
}

// The line end that `text` needs before a line is added to it: none when it is empty or ends
// with one.
std::string Ended(const std::string& text, const std::string& end) {
    return text.empty() || text.back() == '\n' || text.back() == '\r' ? "" : end;
}

constexpr char kHeading[] =
    "// The lens for tarvix plan where no lens option is given; the library reads these lines "
    "as comments";

} // namespace

StoredLensKeyList StoredLensKeys() {
    return {kKeys, sizeof kKeys / sizeof kKeys[0]};
}

const StoredLensKey* FindStoredLensKey(const std::string& key) {
    const std::string lowered = LowerAscii(key);
    for (const StoredLensKey& row : StoredLensKeys())
        if (lowered == row.key) return &row;
    return nullptr;
}

std::string StoredLensKeyNames() {
    std::string names;
    for (const StoredLensKey& row : StoredLensKeys())
        names += (names.empty() ? "" : ", ") + std::string(row.key);
    return names;
}

const StoredLensLine* StoredLens::LineOf(const StoredLensKey& key) const {
    for (const StoredLensLine& line : lines)
        if (line.key == &key) return &line;
    return nullptr;
}

namespace {

// The library reads a configuration up to its first line of 2048 characters or more, and so
// does this reader: a warning names that line when it, or a stored line after it, is one that
// was not read.
void WarnOfCutLine(const std::string& path, const std::string& data, unsigned cut_number,
                   Diagnostics& said) {
    const std::vector<std::string> lines = RawLines(data);
    if (cut_number == 0 || cut_number > lines.size()) return;
    const bool cut_is_stored = ReadMarked(WithoutEnd(lines[cut_number - 1])).marked;
    std::string later;
    for (std::size_t i = cut_number; i < lines.size(); ++i)
        if (ReadMarked(WithoutEnd(lines[i])).marked)
            later += (later.empty() ? "" : ", ") + std::to_string(i + 1);
    if (!cut_is_stored && later.empty()) return;
    said.Warning(Printf("%s:%u: ", path.c_str(), cut_number) +
                 (cut_is_stored ? "this stored lens line is too long (2048 characters or more) "
                                  "and was not read"
                                : "a line of 2048 characters or more ends the library's reading "
                                  "of the file here") +
                 (later.empty()
                      ? ""
                      : "; the stored lens lines after it (line" +
                            std::string(later.find(',') != std::string::npos ? "s " : " ") + later +
                            ") were not read"));
}

} // namespace

StoredLens ReadStoredLens(const std::string& path, const std::string& data, Diagnostics& said) {
    StoredLens stored;
    const TextLines split = SplitLines(data);
    if (split.cut) WarnOfCutLine(path, data, split.cut_number, said);
    for (const TextLine& line : split.lines) {
        const MarkedLine read = ReadMarked(line.text);
        if (!read.marked) continue;
        const std::string where = Printf("%s:%u: ", path.c_str(), line.number);
        const StoredLensKey* key =
            read.parts.has_value ? FindStoredLensKey(read.parts.key) : nullptr;
        if (key == nullptr) {
            said.Warning(where +
                         (read.parts.has_value
                              ? "'" + Printable(read.parts.key) + "' is no lens key"
                              : std::string("no '=' in this lens line")) +
                         " that tarvix stores (" + StoredLensKeyNames() + "); the line is ignored");
            continue;
        }
        key->read(read.parts.value, where + key->key, stored.lens);
        stored.lines.erase(std::remove_if(stored.lines.begin(), stored.lines.end(),
                                          [key](const StoredLensLine& l) { return l.key == key; }),
                           stored.lines.end());
        stored.lines.push_back({key, read.parts.value, line.number});
    }
    return stored;
}

LensText LensOver(const StoredLens& stored, const LensText& command_line,
                  const std::vector<bool>& given, const std::string& path, Diagnostics& said) {
    LensText lens = stored.lens;
    for (const StoredLensKey& key : StoredLensKeys()) {
        if (!given[IndexOf(key)]) continue;
        key.take(command_line, lens);
        const StoredLensLine* line = stored.LineOf(key);
        const std::string value = key.write(command_line);
        if (line != nullptr && line->value != value)
            said.Note(Printf("%s:%u: ", path.c_str(), line->number) + key.option + " " + value +
                      " is used instead of the stored " + key.key + "=" + line->value);
    }
    return lens;
}

std::vector<StoredLensEdit> EditsOfLens(const LensText& lens) {
    std::vector<StoredLensEdit> edits;
    for (const StoredLensKey& key : StoredLensKeys()) edits.push_back({&key, key.write(lens)});
    return edits;
}

bool ReadStoredLensSetting(const std::string& setting, const std::string& origin,
                           std::vector<StoredLensEdit>& edits) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) return false;
    const StoredLensKey* key = FindStoredLensKey(TrimBlanks(setting.substr(0, equals)));
    if (key == nullptr) return false;
    const std::string value = TrimBlanks(setting.substr(equals + 1));
    if (!value.empty()) {
        LensText checked;
        key->read(value, origin + " '" + setting + "': " + key->key, checked);
    }
    edits.push_back({key, value});
    return true;
}

std::string EditStoredLens(const std::string& text, const std::vector<StoredLensEdit>& edits) {
    const std::vector<std::string> lines = RawLines(text);
    const std::string end = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const auto edit_of = [&edits](const std::string& key) -> const StoredLensEdit* {
        const StoredLensEdit* found = nullptr;
        for (const StoredLensEdit& edit : edits)
            if (key == edit.key->key) found = &edit;
        return found;
    };
    // The last line of each edited key, and the last stored line of any key.
    std::vector<std::size_t> last(StoredLensKeys().count, lines.size());
    std::size_t last_stored = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MarkedLine read = ReadMarked(WithoutEnd(lines[i]));
        if (!read.marked) continue;
        last_stored = i;
        if (const StoredLensKey* key = FindStoredLensKey(read.parts.key)) last[IndexOf(*key)] = i;
    }
    std::string added;
    for (const StoredLensKey& key : StoredLensKeys()) {
        const StoredLensEdit* edit = edit_of(key.key);
        if (edit != nullptr && !edit->value.empty() && last[IndexOf(key)] == lines.size())
            added += LineOf(key, edit->value, end);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MarkedLine read = ReadMarked(WithoutEnd(lines[i]));
        const StoredLensKey* key =
            read.marked && read.parts.has_value ? FindStoredLensKey(read.parts.key) : nullptr;
        const StoredLensEdit* edit = key != nullptr ? edit_of(key->key) : nullptr;
        if (edit == nullptr) {
            out += lines[i];
        } else if (last[IndexOf(*key)] == i && !edit->value.empty()) {
            const std::string& line = lines[i];
            out += LineOf(*key, edit->value, line.substr(WithoutEnd(line).size()));
        }
        if (i == last_stored && !added.empty()) out += Ended(out, end) + added;
    }
    if (last_stored == lines.size() && !added.empty())
        out += Ended(out, end) + end + kHeading + end + added;
    return out;
}

std::string StoredLensSection(const std::string& data, const std::string& end) {
    std::string kept;
    for (const std::string& line : RawLines(data))
        if (ReadMarked(WithoutEnd(line)).marked) kept += TrimBlanks(WithoutEnd(line)) + end;
    return kept.empty() ? kept : end + kHeading + end + kept;
}

} // namespace tarvix_inputs
