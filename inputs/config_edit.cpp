#include "inputs/config_edit.h"

#include <algorithm>
#include <memory>

#include <TARVIXsettings.h>

#include "config/parameter_table.h"
#include "inputs/key_files.h"
#include "inputs/memory_streams.h"
#include "inputs/text_lines.h"
#include "inputs/value_check.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using namespace tarvix_planner;

namespace {

// The line end the file already uses, so that an appended line looks like its neighbours.
std::string LineEndOf(const std::string& text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string::npos) return "\r\n";
    const bool pair = at + 1 < text.size() && (text[at + 1] == '\r' || text[at + 1] == '\n') &&
                      text[at + 1] != text[at];
    return text.substr(at, pair ? 2 : 1);
}

// The library's line for `key` in its Save, or "".
std::string LibraryLine(const std::string& library_lines, const std::string& key) {
    for (const TextLine& line : SplitLines(library_lines).lines)
        if (line.text.compare(0, key.size() + 1, key + "=") == 0) return line.text;
    return {};
}

// The value in a line of the library's writer: between the "=" and the space before the
// comment.
std::string ValueOfLibraryLine(const std::string& line, const std::string& key) {
    std::string value = line.substr(key.size() + 1);
    const std::size_t comment = value.find(" //");
    return TrimBlanks(comment == std::string::npos ? value : value.substr(0, comment));
}

// `line` with its value replaced by `value`: the key as written, the blanks around the value
// and the comment stay.
std::string WithValue(const std::string& line, const std::string& value) {
    const std::size_t equals = line.find('=');
    const std::size_t comment = line.find("//", equals + 1);
    const std::size_t end = comment == std::string::npos ? line.size() : comment;
    const std::string region = line.substr(equals + 1, end - equals - 1);
    const std::size_t first = region.find_first_not_of(" \t");
    std::string replaced;
    if (first == std::string::npos) {
        replaced = value + region; // an empty value: keep the blanks before the comment
    } else {
        const std::size_t last = region.find_last_not_of(" \t");
        replaced = region.substr(0, first) + value + region.substr(last + 1);
    }
    return line.substr(0, equals + 1) + replaced + line.substr(end);
}

struct Replacement {
    std::size_t offset, length;
    std::string text;
};

// One edit a key, the last given winning, as the lines would if applied in turn.
std::vector<ConfigEdit> LastEditOfEachKey(const std::vector<ConfigEdit>& edits) {
    std::vector<ConfigEdit> kept;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const ConfigEdit& e) { return e.key == it->key; }))
            kept.push_back(*it);
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Whether the library reads the line `key`=`value` to the number `config` holds: its writer
// keeps six significant digits of some reals (-17.2543 for -17.254267), which another read of
// the file would take for the value.
bool ReadsBackAsHeld(const CTarvixConfig& config, const std::string& key,
                     const std::string& value) {
    const tarvix::Parameter* p = tarvix::FindParameter(key.c_str());
    if (p == nullptr || p->field.type != tarvix::FieldType::real) return true;
    auto probe = std::make_unique<CTarvixConfig>();
    std::string line = key + "=" + value;
    probe->SetParameter(&line[0]);
    return StoredNumber(*probe, *p) == StoredNumber(config, *p);
}

std::string ImageOf(const std::string& data) {
    auto config = std::make_unique<CTarvixConfig>();
    const HeldLog log = LoadConfigQuietly(data, *config);
    RestoreHeldLog(*config, log);
    const std::uint8_t* mac = config->bluetooth_mac;
    return CollectSaved([&](void* s) { config->Save(s); }) +
           Printf("%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

} // namespace

std::string CreatedTriggerTimeNote() {
    const tarvix::Parameter& p = *tarvix::FindParameter("trigger-time");
    const std::string chosen = FormatNumber(kCreatedTriggerTime);
    return "// trigger-time: tarvix writes " + chosen + " s, not the library's default " +
           FormatNumber(p.initial.number) + ", which reads back as its\r\n" + "// limit " +
           FormatNumber(p.limit.upper) + " and holds the release for the whole exposure. " +
           chosen + " s is long enough for a camera\r\n" +
           "// to take the release, and one in continuous drive takes one frame. For bulb "
           "exposures,\r\n// set it to the exposure time.\r\n";
}

std::unique_ptr<CTarvixConfig> NewConfiguration() {
    auto config = std::make_unique<CTarvixConfig>();
    config->SetReal("trigger-time", kCreatedTriggerTime);
    return config;
}

std::unique_ptr<CTarvixConfig> ConfigurationWithSettings(const std::string& path,
                                                         const std::string* data,
                                                         const std::vector<std::string>& settings,
                                                         Diagnostics& said) {
    auto config = data ? std::make_unique<CTarvixConfig>() : NewConfiguration();
    HeldLog log;
    if (data) log = LoadConfigText(path, *data, *config, said).log;
    for (const std::string& setting : settings) ApplySetting(*config, setting, "--set", log, said);
    return config;
}

std::string CreatedConfigText() {
    const auto defaults = NewConfiguration();
    std::string text = CollectSaved([&](void* s) { defaults->Save(s); });
    const std::size_t line = text.find("\ntrigger-time=");
    if (line != std::string::npos) text.insert(line + 1, CreatedTriggerTimeNote());
    return text;
}

namespace {

// From the first "//" on, trimmed; "" for a line without a comment.
std::string CommentOf(const std::string& line) {
    const std::size_t at = line.find("//");
    return at == std::string::npos ? std::string() : TrimBlanks(line.substr(at));
}

} // namespace

unsigned CommentsNotKept(const std::string& original, const std::string& rewritten) {
    std::vector<std::string> kept;
    for (const TextLine& line : SplitLines(rewritten).lines) kept.push_back(CommentOf(line.text));
    unsigned lost = 0;
    for (const TextLine& line : SplitLines(original).lines) {
        const std::string comment = CommentOf(line.text);
        if (!comment.empty() && std::find(kept.begin(), kept.end(), comment) == kept.end()) ++lost;
    }
    return lost;
}

std::string EditConfigText(const std::string& original, const std::vector<ConfigEdit>& edits,
                           const std::string& library_lines) {
    const TextLines lines = SplitLines(original);
    std::vector<Replacement> replacements;
    std::string appended;
    const std::string line_end = LineEndOf(original);
    for (const ConfigEdit& edit : LastEditOfEachKey(edits)) {
        const TextLine* last = nullptr;
        for (const TextLine& line : lines.lines) {
            const KeyValue parts = SplitKeyValue(line.text);
            if (parts.has_value && parts.key == edit.key) last = &line;
        }
        if (last != nullptr) {
            replacements.push_back(
                {last->offset, last->text.size(), WithValue(last->text, edit.value)});
            continue;
        }
        const std::string library = LibraryLine(library_lines, edit.key);
        appended +=
            (library.empty() ? edit.key + "=" + edit.value : WithValue(library, edit.value)) +
            line_end;
    }
    std::string edited = original;
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.offset > b.offset; });
    for (const Replacement& r : replacements) edited.replace(r.offset, r.length, r.text);
    if (!appended.empty()) {
        if (!edited.empty() && edited.back() != '\n' && edited.back() != '\r') edited += line_end;
        edited += appended;
    }
    return edited;
}

PreparedEdit PrepareConfigEdit(const std::string& path, const std::string* existing,
                               const std::vector<std::string>& settings, const std::string& origin,
                               Diagnostics& said) {
    const bool create = existing == nullptr;
    std::string original;
    if (create) {
        original = CreatedConfigText();
        said.Note("'" + path +
                  "' does not exist; it is made from the defaults, with trigger-time " +
                  FormatNumber(kCreatedTriggerTime) + " (its comment says why)");
    } else {
        original = *existing;
    }
    auto config = std::make_unique<CTarvixConfig>();
    KeyFileScan scan = create ? KeyFileScan{} : LoadConfigText(path, original, *config, said);
    if (create) scan.log = LoadConfigQuietly(original, *config);
    if (scan.cut_number != 0)
        throw Refusal(Printf("%s:%u: the library stops reading at this over-long line, so a "
                             "key set after it would not be read; nothing was written",
                             path.c_str(), scan.cut_number));
    std::string applied_lines;
    std::vector<ConfigEdit> edits;
    for (const std::string& setting : settings) {
        try {
            ApplySetting(*config, setting, origin, scan.log, said);
        } catch (const Refusal& e) {
            throw Refusal(std::string(e.what()) + "; nothing was written");
        }
        edits.push_back({SplitKeyValue(setting).key, TrimBlanks(SplitKeyValue(setting).value)});
        applied_lines += setting + "\n";
    }
    RestoreHeldLog(*config, scan.log);
    const std::string library_lines = CollectSaved([&](void* s) { config->Save(s); });
    // The library's own text of each value, unless it loses digits given: then the value
    // given, which reads back as it was set.
    for (ConfigEdit& edit : edits) {
        const std::string line = LibraryLine(library_lines, edit.key);
        if (line.empty()) continue;
        const std::string written = ValueOfLibraryLine(line, edit.key);
        if (ReadsBackAsHeld(*config, edit.key, written)) edit.value = written;
    }
    const std::string edited = EditConfigText(original, edits, library_lines);
    // The edited file must read as the file with the settings applied after its last line.
    std::string expected = original;
    if (!expected.empty() && expected.back() != '\n' && expected.back() != '\r') expected += '\n';
    if (ImageOf(edited) != ImageOf(expected + applied_lines))
        throw Refusal("'" + path + "': the edited file would not read as the settings ask; " +
                      "nothing was written");
    return {edited, LastEditOfEachKey(edits)};
}

} // namespace tarvix_inputs
