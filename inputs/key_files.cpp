#include "inputs/key_files.h"

#include <algorithm>
#include <vector>

#include "config/config_file.h"
#include "inputs/memory_streams.h"
#include "inputs/record_lines.h"
#include "inputs/text_lines.h"
#include "inputs/value_check.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using namespace tarvix_planner;

namespace {

// The title and section lines of a configuration file hold no "=" by design.
bool IsHeading(const std::string& line) {
    const std::string text = TrimBlanks(line);
    return text.rfind("--", 0) == 0 || text == tarvix::kConfigTitle;
}

// Which log setting a parameter line makes, as the library itself reads the line (key in any
// case, blanks, comments and quotes alike). No probe can open a file: the one that may take a
// file name has level 0, and the two that may take a level have no file name.
class LogLineProbe {
  public:
    struct Reading {
        bool names_file = false;
        std::string logfile;
        bool sets_level = false;
        std::int32_t level = 0;
    };

    Reading Read(const std::string& line) {
        Reading reading;
        if (line.find('=') == std::string::npos) return reading;
        if (Apply(name_probe_, 0, line).logfile != nullptr) {
            reading.names_file = true;
            reading.logfile = name_probe_.logfile;
            return reading;
        }
        // A line that sets the level leaves both probes at the same one.
        const std::int32_t first = Apply(level_probes_[0], 1, line).debuglevel;
        const std::int32_t second = Apply(level_probes_[1], 2, line).debuglevel;
        reading.sets_level = first == second;
        reading.level = first;
        return reading;
    }

  private:
    static CTarvixConfig& Apply(CTarvixConfig& probe, std::int32_t level, const std::string& line) {
        probe.SetString("logfile", nullptr);
        probe.debuglevel = level;
        std::vector<char> writable = Writable(line);
        probe.SetParameter(writable.data());
        return probe;
    }

    CTarvixConfig name_probe_;
    CTarvixConfig level_probes_[2];
};

std::string LogNote(const std::string& logfile) {
    return "logfile '" + logfile +
           "' is not opened by tarvix (tarvix run appends to it where it is a plain name beside "
           "the configuration)";
}

} // namespace

std::string TextOf(const char* text) {
    return text == nullptr ? std::string() : text;
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct FormatRules {
    const KeyList& keys;
    const char* name;  // "assembly": in "holds no assembly key"
    bool check_values; // configuration values, read back; the others are never quoted
    // The value forms of an assembly or lens file's keys; null for a configuration.
    const tarvix::ValueForm* (*form_of)(const std::string& lowered);
};

constexpr KeyFormat kFormats[] = {KeyFormat::kConfiguration, KeyFormat::kAssembly,
                                  KeyFormat::kLens};

FormatRules RulesOf(KeyFormat format) {
    switch (format) {
    case KeyFormat::kAssembly:
        return {AssemblyKeys(), "assembly", false, FormOfAssemblyKey};
    case KeyFormat::kLens:
        return {LensKeys(), "lens", false, FormOfLensKey};
    case KeyFormat::kConfiguration:
        break;
    }
    return {ConfigKeys(), "configuration", true, nullptr};
}

// Neither an assembly nor a lens file has a title line; what tells one from the other is the
// keys it holds. "lens keys (name, zoom_marker)" for the format, other than `format`, of which
// `data` holds the most keys; "" when it holds none of any.
std::string KeysOfAnotherFormat(const std::string& data, KeyFormat format) {
    std::string best;
    std::size_t best_count = 0;
    for (const KeyFormat other : kFormats) {
        if (other == format) continue;
        const FormatRules rules = RulesOf(other);
        std::vector<std::string> found;
        for (const TextLine& line : SplitLines(data).lines) {
            const KeyValue parts = SplitKeyValue(line.text);
            if (parts.has_value && IsKey(rules.keys, parts.key) &&
                std::find(found.begin(), found.end(), parts.key) == found.end())
                found.push_back(parts.key);
        }
        if (found.size() <= best_count) continue;
        best_count = found.size();
        constexpr std::size_t kShown = 3;
        std::string names;
        for (std::size_t i = 0; i < found.size() && i < kShown; ++i)
            names += (i > 0 ? ", " : "") + found[i];
        if (found.size() > kShown) names += ", ...";
        best = std::string(rules.name) + " keys (" + names + ")";
    }
    return best;
}

// The library reads a line up to its first NUL byte.
std::string NulFinding(const std::string& line) {
    const std::size_t nul = line.find('\0');
    if (nul == std::string::npos) return {};
    if (nul == 0) return "the line starts with a NUL byte; the library reads none of it";
    return Printf("a NUL byte at character %zu; the library reads the line only up to it", nul + 1);
}

// A file named by another may be anything the user can read: of a line whose key is none of
// the format's, only a near miss of a known key is shown, never the line's text.
std::string UnknownKeyFinding(const FormatRules& rules, const std::string& key) {
    const std::string near = NearestKey(rules.keys, key);
    if (rules.check_values || !near.empty())
        return "unknown key '" + key + "'" + DidYouMean(rules.keys, key) + "; the line is ignored";
    return std::string("a key that is no ") + rules.name + " key; the line is ignored";
}

} // namespace

KeyFileScan ScanKeyFile(const std::string& path, const std::string& data, KeyFormat format,
                        Diagnostics& said) {
    const FormatRules rules = RulesOf(format);
    KeyFileScan scan;
    std::vector<std::string> findings;
    const auto find = [&](unsigned number, const std::string& finding) {
        findings.push_back(Printf("%s:%u: ", path.c_str(), number) + finding);
    };
    const TextLines lines = SplitLines(data);
    for (const TextLine& line : lines.lines) {
        const std::string nul = NulFinding(line.text);
        if (!nul.empty()) find(line.number, nul);
        // A mark before a title, a comment or a line without "=" changes nothing the library
        // reads; before a key it spoils the key.
        const bool marked = line.offset == 0 && line.text.rfind(kByteOrderMark, 0) == 0;
        const std::string text = marked ? line.text.substr(3) : line.text;
        if (IsBlankOrComment(text)) continue;
        const KeyValue parts = SplitKeyValue(text);
        if (marked && parts.has_value) {
            find(line.number, "the file starts with a UTF-8 byte-order mark, which the library "
                              "reads as part of the first key; the line is ignored (save the "
                              "file without the mark)");
        } else if (!parts.has_value) {
            if (!IsHeading(text)) find(line.number, "no '=' in this line; it is ignored");
        } else if (!IsKey(rules.keys, parts.key)) {
            find(line.number, UnknownKeyFinding(rules, parts.key));
        } else {
            scan.known.push_back({parts.key, parts.value, line.number});
            if (rules.check_values) {
                const ValueFinding finding = CheckValue(parts.key, parts.value);
                if (finding.found)
                    find(line.number, parts.key + " " + Describe(parts.value, finding));
            } else if (const tarvix::ValueForm* form = rules.form_of(parts.key)) {
                for (const std::string& finding : CheckRecordValue(parts.key, *form, parts.value))
                    find(line.number, finding);
            }
        }
    }
    if (!rules.check_values && scan.known.empty()) {
        const std::string other = KeysOfAnotherFormat(data, format);
        if (!other.empty())
            throw Refusal("'" + path + "' holds " + other + ", not " + rules.name + " keys");
        throw Refusal("'" + path + "' holds no " + rules.name + " key; it was not read" +
                      (data.rfind(kByteOrderMark, 0) == 0
                           ? " (it starts with a UTF-8 byte-order mark, which spoils the first "
                             "key)"
                           : ""));
    }
    if (lines.cut) {
        scan.cut_number = lines.cut_number;
        find(lines.cut_number, "line of 2048 characters or more; reading stops here and the "
                               "rest of the file is ignored");
    }
    for (const std::string& finding : findings) said.Warning(finding);
    scan.warnings = static_cast<unsigned>(findings.size());
    return scan;
}

namespace {

// Loads `data` into `config` as the library would, each log file line withheld (and, when
// `said` is given, noted as a line of `path`). The library reads the same lines, each log file line
// made an empty one; they end where its own reader would stop, at an over-long line.
HeldLog LoadWithheld(const std::string& data, CTarvixConfig& config, const std::string& path,
                     Diagnostics* said) {
    HeldLog log;
    LogLineProbe probe;
    std::string handed;
    handed.reserve(data.size());
    bool level_read = false;
    std::int32_t level = 0;
    for (const TextLine& line : SplitLines(data).lines) {
        const LogLineProbe::Reading reading = probe.Read(line.text);
        if (reading.names_file) {
            log = {true, reading.logfile};
            if (said != nullptr)
                said->Note(Printf("%s:%u: ", path.c_str(), line.number) + LogNote(reading.logfile));
        } else {
            if (reading.sets_level) {
                level_read = true;
                level = reading.level;
            }
            handed += line.text;
        }
        handed += '\n';
    }
    const std::int32_t level_before = config.debuglevel;
    MemorySource source(handed);
    config.Load(source.handle());
    // Without an open log the library drops the level; the file's level still stands.
    if (log.named) config.debuglevel = level_read ? level : level_before;
    return log;
}

} // namespace

KeyFileScan LoadConfigText(const std::string& path, const std::string& data, CTarvixConfig& config,
                           Diagnostics& said) {
    KeyFileScan scan = ScanKeyFile(path, data, KeyFormat::kConfiguration, said);
    scan.log = LoadWithheld(data, config, path, &said);
    return scan;
}

HeldLog LoadConfigQuietly(const std::string& data, CTarvixConfig& config) {
    return LoadWithheld(data, config, "", nullptr);
}

void LoadAssemblyText(const std::string& path, const std::string& data, CTarvixAssembly& assembly,
                      Diagnostics& said) {
    const KeyFileScan scan = ScanKeyFile(path, data, KeyFormat::kAssembly, said);
    MemorySource source(data);
    assembly.Load(source.handle());
    for (const LineFinding& finding : CheckAssemblyRecord(scan.known, assembly))
        said.Warning(Printf("%s:%u: ", path.c_str(), finding.number) + finding.finding);
}

void LoadLensText(const std::string& path, const std::string& data, CTarvixLens& lens,
                  Diagnostics& said) {
    ScanKeyFile(path, data, KeyFormat::kLens, said);
    MemorySource source(data);
    lens.Load(static_cast<FILE*>(source.handle()));
}

void ApplySetting(CTarvixConfig& config, const std::string& setting, const std::string& origin,
                  HeldLog& log, Diagnostics& said) {
    const KeyValue parts = SplitKeyValue(setting);
    if (!parts.has_value || parts.key.empty())
        throw Refusal(origin + " '" + setting + "': give KEY=VALUE");
    // A line end in a value would become a line of its own in a saved file, and a C1 control
    // acts on a terminal as the C0 ones do. A tab is a blank to the library's reader, which
    // trims it around keys and values as it trims spaces; inside a text it is kept, written and
    // read back as it is, and it cannot end a line.
    const std::string control = tarvix_planner::ControlCharacterIn(setting);
    if (!control.empty())
        throw Refusal(origin + " '" + setting + "': the control character " + Printable(control) +
                      " has no place in a setting");
    if (parts.key == tarvix::kVersionKey)
        throw Refusal(origin + " '" + setting + "': '" + parts.key + "' is the version of the " +
                      "file's format, which the library writes itself; it is no parameter " +
                      "one may set");
    if (!IsKey(ConfigKeys(), parts.key))
        throw Refusal(origin + " '" + setting + "': unknown key '" + parts.key + "'" +
                      DidYouMean(ConfigKeys(), parts.key));
    // All that follows the "=", so that a "//" in it is read back too.
    const std::string value = setting.substr(setting.find('=') + 1);
    const ValueFinding finding = CheckValue(parts.key, value);
    if (finding.found)
        throw Refusal(origin + " '" + setting + "': " + parts.key + " " + Describe(value, finding));
    // A log file line is held, never applied: applying it would open the file.
    const LogLineProbe::Reading reading = LogLineProbe().Read(setting);
    if (reading.names_file) {
        log = {true, reading.logfile};
        said.Note(origin + " '" + setting + "': " + LogNote(reading.logfile));
        return;
    }
    std::vector<char> line = Writable(setting);
    config.SetParameter(line.data());
}

void RestoreHeldLog(CTarvixConfig& config, const HeldLog& log) {
    // SetString stores the name only; the library opens a log file when a line is applied.
    if (log.named) config.SetString("logfile", log.logfile.c_str());
}

} // namespace tarvix_inputs
