#include "tools/hibernation.h"

#include <cstdlib>

#include "inputs/text_lines.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

constexpr char kTitle[] = "tarvix hibernation 1";

// Backslashes and every byte below 0x20 or of 0x7F as \xHH, so that one value is one line
// whatever a path holds.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\' || byte < 0x20 || byte == 0x7F)
            out += Printf("\\x%02X", static_cast<unsigned>(byte));
        else
            out += c;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// False for a backslash that starts no \xHH.
bool Unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 3 >= text.size()) return false;
        if (text[i + 1] != 'x') return false;
        const int high = HexDigit(text[i + 2]), low = HexDigit(text[i + 3]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return true;
}

void AddLine(std::string& text, const char* key, const std::string& value) {
    text += std::string(key) + "=" + Escaped(value) + "\n";
}

bool ReadCount(const std::string& value, std::uint64_t& count) {
    if (value.empty() || value.size() > 19 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::strtoull(value.c_str(), nullptr, 10);
    return true;
}

} // namespace

std::string HashOfBytes(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a, 64 bits
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return Printf("fnv1a64:%016llx", static_cast<unsigned long long>(hash));
}

std::string RenderHibernation(const Hibernation& h) {
    std::string text = std::string(kTitle) + "\n";
    AddLine(text, "configuration", h.plan.configuration);
    AddLine(text, "configuration-hash", h.plan.configuration_hash);
    for (const std::string& setting : h.plan.settings) AddLine(text, "set", setting);
    AddLine(text, "assembly", h.plan.assembly);
    AddLine(text, "script", h.plan.script);
    AddLine(text, "script-hash", h.plan.script_hash);
    for (const std::string& variable : h.plan.variables) AddLine(text, "var", variable);
    AddLine(text, "resume-shot", std::to_string(h.resume_shot));
    AddLine(text, "last-shot", std::to_string(h.last_shot));
    return text;
}

Hibernation ParseHibernation(const std::string& path, const std::string& text) {
    const TextLines lines = SplitLines(text);
    auto refuse = [&path](unsigned line, const std::string& why) -> Refusal {
        return Refusal(Printf("%s:%u: ", path.c_str(), line) + why +
                       " (not hibernation data that tarvix run wrote)");
    };
    if (lines.lines.empty() || TrimBlanks(lines.lines.front().text) != kTitle)
        throw refuse(1, std::string("the first line is not '") + kTitle + "'");
    Hibernation h;
    bool resume_seen = false;
    for (std::size_t i = 1; i < lines.lines.size(); ++i) {
        const TextLine& line = lines.lines[i];
        if (line.text.empty()) continue;
        const std::size_t equals = line.text.find('=');
        std::string value;
        if (equals == std::string::npos || !Unescaped(line.text.substr(equals + 1), value))
            throw refuse(line.number, "a line of another form");
        const std::string key = line.text.substr(0, equals);
        if (key == "configuration")
            h.plan.configuration = value;
        else if (key == "configuration-hash")
            h.plan.configuration_hash = value;
        else if (key == "set")
            h.plan.settings.push_back(value);
        else if (key == "assembly")
            h.plan.assembly = value;
        else if (key == "script")
            h.plan.script = value;
        else if (key == "script-hash")
            h.plan.script_hash = value;
        else if (key == "var")
            h.plan.variables.push_back(value);
        else if (key == "resume-shot") {
            if (!ReadCount(value, h.resume_shot) || h.resume_shot == 0)
                throw refuse(line.number, "the resume shot is no shot number");
            resume_seen = true;
        } else if (key == "last-shot") {
            if (!ReadCount(value, h.last_shot))
                throw refuse(line.number, "the last shot is no number");
        } else {
            throw refuse(line.number, "an unknown key '" + Printable(key) + "'");
        }
    }
    if (!resume_seen) throw refuse(lines.lines.back().number, "it names no resume shot");
    return h;
}

std::string PlanDifference(const PlanIdentity& saved, const PlanIdentity& now) {
    if (saved.configuration != now.configuration)
        return "it is of the configuration '" + Printable(saved.configuration) + "'";
    if (saved.configuration_hash != now.configuration_hash)
        return "the configuration was changed since";
    if (saved.settings != now.settings) return "it was made with other --set settings";
    if (saved.assembly != now.assembly) return "it was made with another --assembly";
    if (saved.script != now.script) return "it is of another --script";
    if (saved.script_hash != now.script_hash) return "the script file was changed since";
    if (saved.variables != now.variables) return "it was made with other --var values";
    return {};
}

} // namespace tarvix_tool
