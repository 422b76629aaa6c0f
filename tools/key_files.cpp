#include "key_files.h"

#include <vector>

#include "files.h"
#include "messages.h"
#include "text_lines.h"

namespace tarvix_tool {

namespace {

// The title and section lines of a configuration file hold no "=" by design.
bool IsHeading(const std::string& line) {
    const std::string text = TrimBlanks(line);
    return text.rfind("--", 0) == 0 || text == "TARVIXcompact Configuration File";
}

std::vector<char> Writable(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

} // namespace

std::string TextOf(const char* text) {
    return text == nullptr ? std::string() : text;
}

KeyFileScan ScanKeyFile(const std::string& path, const std::string& data, const KeyList& keys) {
    KeyFileScan scan;
    const TextLines lines = SplitLines(data);
    for (const TextLine& line : lines.lines) {
        if (IsBlankOrComment(line.text)) continue;
        const KeyValue parts = SplitKeyValue(line.text);
        const std::string where = Printf("%s:%u: ", path.c_str(), line.number);
        if (!parts.has_value) {
            if (IsHeading(line.text)) continue;
            PrintWarning(where + "no '=' in this line; it is ignored");
            ++scan.warnings;
        } else if (!IsKey(keys, parts.key)) {
            PrintWarning(where + "unknown key '" + parts.key + "'" + DidYouMean(keys, parts.key) +
                         "; the line is ignored");
            ++scan.warnings;
        } else {
            scan.known.push_back({parts.key, parts.value, line.number});
        }
    }
    if (lines.cut) {
        PrintWarning(Printf("%s:%u: line of 2048 characters or more; reading stops here and the "
                            "rest of the file is ignored",
                            path.c_str(), lines.cut_number));
        ++scan.warnings;
    }
    return scan;
}

KeyFileScan LoadConfigFile(const std::string& path, CTarvixConfig& config) {
    const std::string data = ReadFile(path, "configuration");
    KeyFileScan scan = ScanKeyFile(path, data, ConfigKeys());
    MemorySource source(data);
    config.Load(source.handle());
    return scan;
}

void LoadAssemblyFile(const std::string& path, CTarvixAssembly& assembly) {
    const std::string data = ReadFile(path, "assembly file");
    ScanKeyFile(path, data, AssemblyKeys());
    MemorySource source(data);
    assembly.Load(source.handle());
}

void LoadLensFile(const std::string& path, CTarvixLens& lens) {
    const std::string data = ReadFile(path, "lens file");
    ScanKeyFile(path, data, LensKeys());
    MemorySource source(data);
    lens.Load(static_cast<FILE*>(source.handle()));
}

bool ApplySetting(CTarvixConfig& config, const std::string& setting, const std::string& origin) {
    const KeyValue parts = SplitKeyValue(setting);
    if (!parts.has_value || parts.key.empty())
        throw ToolError(origin + " '" + setting + "': give KEY=VALUE");
    const bool known = IsKey(ConfigKeys(), parts.key);
    if (!known)
        PrintWarning(origin + " '" + setting + "': unknown key '" + parts.key + "'" +
                     DidYouMean(ConfigKeys(), parts.key) + "; it changes nothing");
    std::vector<char> line = Writable(setting);
    config.SetParameter(line.data());
    return known;
}

} // namespace tarvix_tool
