// tarvix config: the commented default file, a file as the library reads it, and changing keys.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "config/config_file.h"
#include "config/parameter_table.h"
#include "inputs/config_edit.h"
#include "inputs/key_files.h"
#include "inputs/keys.h"
#include "inputs/memory_streams.h"
#include "inputs/stored_lens.h"
#include "inputs/text_lines.h"
#include "inputs/value_check.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/messages.h"
#include "tools/read_inputs.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

using Config = CTarvixConfig;
using tarvix::FieldType;
using tarvix::Parameter;

// A setting of the record, reached through the library's own table.
struct Field {
    const Parameter& parameter;

    const char* key() const { return parameter.key; }
    FieldType type() const { return parameter.field.type; }
    bool numeric() const {
        return type() == FieldType::whole || type() == FieldType::count ||
               type() == FieldType::real;
    }
    double number(const Config& c) const { return StoredNumber(c, parameter); }
    std::string text(const Config& c) const { return StoredText(c, parameter); }
};

std::vector<Field> Fields() {
    std::vector<Field> fields;
    for (const Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd(); ++p)
        fields.push_back(Field{*p});
    return fields;
}

// What the value of a line would be without the library's limits.
double AsWritten(FieldType type, const std::string& value) {
    if (type == FieldType::real) return std::atof(value.c_str());
    const int whole = std::atoi(value.c_str());
    return type == FieldType::count ? static_cast<double>(static_cast<std::uint32_t>(whole))
                                    : whole;
}

// Why a field reads as it does, when that is not plain from the file.
std::string NoteFor(const Field& field, const Config& read, const KeyLine* line) {
    static const Config fresh;
    if (line == nullptr) {
        if (field.text(read) == field.text(fresh)) return "default";
        const std::string key = field.key();
        const bool axis_factor = key.size() == 7 && key.compare(1, 6, "_speed") == 0;
        return "not in the file; the default " + field.text(fresh) + " was changed by " +
               (axis_factor ? "the file's speed factor" : "the limits that every line applies");
    }
    std::string note = Printf("line %u", line->number);
    const ValueFinding finding = CheckValue(line->key, line->value);
    if (finding.found) return note + ": " + Describe(line->value, finding);
    // Read as written, and still changed by what the file does after the line.
    if (field.numeric() && AsWritten(field.type(), line->value) != field.number(read))
        note += ": '" + line->value + "' reads as " + field.text(read);
    return note;
}

const KeyLine* LastLineOf(const KeyFileScan& scan, const std::string& key) {
    const KeyLine* last = nullptr;
    for (const KeyLine& line : scan.known)
        if (line.key == key) last = &line;
    return last;
}

int RunDefaults(const std::string& output) {
    WriteOutput(output.empty() ? "-" : output, CreatedConfigText(), "configuration");
    return kExitOk;
}

int RunShow(const std::string& path) {
    auto config = std::make_unique<Config>();
    const std::string data = ReadFile(path, "configuration");
    const KeyFileScan scan = LoadConfigText(path, data, *config, Printed());
    RestoreHeldLog(*config, scan.log);
    std::string text;
    for (const Field& field : Fields()) {
        std::string note = NoteFor(field, *config, LastLineOf(scan, field.key()));
        if (scan.log.named && &field.parameter == tarvix::FindParameter("logfile"))
            note += "; not opened by tarvix";
        text += Printf("%-20s %-22s // %s\n", field.key(), field.text(*config).c_str(),
                       Printable(note).c_str());
    }
    for (const StoredLensLine& line : ReadStoredLens(path, data, Printed()).lines)
        text += Printf("%-20s %-22s // line %u: stored lens, for tarvix plan\n", line.key->key,
                       Printable(line.value).c_str(), line.number);
    WriteOutput("-", text, "configuration");
    return kExitOk;
}

// Keys that Save does not write: a value set by the file for one of them is lost.
void WarnAboutLostLines(const std::string& path, const KeyFileScan& scan) {
    if (const KeyLine* mac = LastLineOf(scan, "bluetooth_mac"))
        PrintWarning(Printf("%s:%u: the library does not write bluetooth_mac; this line is "
                            "lost when the file is saved",
                            path.c_str(), mac->number));
    if (scan.warnings > 0)
        PrintWarning(path + ": the lines warned about above are not kept when the file is saved");
}

// The file is read, changed and written back under a lock, so that no other edit of it can
// come in between and be lost.
void WriteBack(const std::string& path, std::string text) {
    OutputSet output;
    output.AddEdit(path, std::move(text), "configuration");
    output.Commit();
}

int RunSet(const std::string& path, const std::vector<std::string>& settings) {
    const EditLock lock(path);
    // The lens keys go to the tool's own lines, the rest to the library's.
    std::vector<StoredLensEdit> lens_edits;
    std::vector<std::string> library_settings;
    for (const std::string& setting : settings)
        if (!ReadStoredLensSetting(setting, "set", lens_edits)) library_settings.push_back(setting);
    PreparedEdit edit = PrepareConfigFileEdit(path, library_settings, "set");
    WriteBack(path, EditStoredLens(edit.text, lens_edits));
    return kExitOk;
}

// The whole file as the library's writer writes it, for those who want its layout.
int RunNormalize(const std::string& path) {
    const EditLock lock(path);
    auto config = std::make_unique<Config>();
    const std::string original = ReadFile(path, "configuration");
    const KeyFileScan scan = LoadConfigText(path, original, *config, Printed());
    RestoreHeldLog(*config, scan.log);
    WarnAboutLostLines(path, scan);
    // The stored lens is the tool's and stays; the library's writer knows nothing of it.
    const std::string rewritten =
        CollectSaved([&](void* s) { config->Save(s); }) + StoredLensSection(original, "\r\n");
    // Said before the file is written, so that nothing can fail once it is.
    if (const unsigned lost = CommentsNotKept(original, rewritten))
        PrintNote(Printf("%s: %u %s of the file %s not kept; the library writes its own",
                         path.c_str(), lost, lost == 1 ? "comment" : "comments",
                         lost == 1 ? "is" : "are"));
    WriteBack(path, rewritten);
    return kExitOk;
}

} // namespace

void AddConfigCommand(CLI::App& app, int& status) {
    CLI::App* config = app.add_subcommand("config", "Write, show and change configuration files");
    config->require_subcommand(1);

    auto output = std::make_shared<std::string>();
    CLI::App* defaults = config->add_subcommand(
        "defaults", "Write the commented file of a new configuration (the library's Save, with "
                    "the trigger time that the comment above its line explains)");
    defaults->add_option("-o,--output", *output, "Write to FILE (default: standard output)");
    defaults->callback([output, &status] { status = RunDefaults(*output); });

    auto shown = std::make_shared<std::string>();
    CLI::App* show = config->add_subcommand(
        "show", "Show every setting of a file as the library reads it, and where it came from");
    show->add_option("CONFIG", *shown, "Configuration file")->required();
    show->callback([shown, &status] { status = RunShow(*shown); });

    auto target = std::make_shared<std::string>();
    auto settings = std::make_shared<std::vector<std::string>>();
    CLI::App* set = config->add_subcommand(
        "set", "Change keys in place: only their lines change (a missing key is appended); a "
               "file that does not exist is made from the defaults. The lens keys (" +
                   StoredLensKeyNames() +
                   ") are stored for plan in comment lines of the tool's "
                   "own; an empty value removes one");
    set->add_option("CONFIG", *target, "Configuration file")->required();
    set->add_option("SETTINGS", *settings, "KEY=VALUE parameter lines or lens keys")->required();
    set->callback([target, settings, &status] { status = RunSet(*target, *settings); });

    auto normalized = std::make_shared<std::string>();
    CLI::App* normalize = config->add_subcommand(
        "normalize", "Write the file again in the library's layout and comments");
    normalize->add_option("CONFIG", *normalized, "Configuration file")->required();
    normalize->callback([normalized, &status] { status = RunNormalize(*normalized); });
}

} // namespace tarvix_tool
