/*
 * Turns the text of an XML preset file into presets of camera angles and picks one of them by
 * name. ReadPresetText first has XmlReader walk the text once, front to back, into a flat list of
 * elements that refer to their children by index. PresetReader then walks that list from the root
 * and builds the presets, resolving each "None" angle to the one before it. Both stages refuse bad
 * input by throwing a Refusal that starts with the origin and a line number, so a returned list
 * comes from a file read to its end. PickPreset works on that list afterwards and throws the same
 * type.
 */
#include "inputs/preset_file.h"

#include <cstdint>

#include "inputs/numbers.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using tarvix_planner::AppendUtf8;
using tarvix_planner::Preset;
using tarvix_planner::PresetPlace;
using tarvix_planner::Printable;
using tarvix_planner::Printf;
using tarvix_planner::Refusal;

namespace {

// Counted in UTF-8 sequences, not bytes: PapywizardPresetName keeps 60 bytes of a name made of 31
// two-byte letters.
constexpr std::size_t kKeptNameCharacters = 30;

struct Attribute {
    std::string name, value;
    unsigned line = 0;
};

struct Element {
    std::string name;
    std::vector<Attribute> attributes;
    std::string text; // the character data directly inside it
    // Indices into the flat list, not pointers, because the list grows during parsing and may move
    // its elements.
    std::vector<std::size_t> children;
    unsigned line = 0;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes from 0x80 up are taken without decoding, so names may hold non-ASCII letters. The cast
// matters where char is signed: such a byte would be negative and fail the comparison.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Tab, line feed and carriage return are the only controls that XML 1.0 allows.
bool IsAllowedControl(std::uint32_t c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string ToLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The well-formed XML that a preset file needs, into a flat list of elements (the root first).
class XmlReader {
  public:
    XmlReader(const std::string& origin, std::string_view text) : origin_(origin), text_(text) {}

    // Moves the elements out at the end, so a reader serves for one call. The root gets index 0
    // and the others follow in the order of their start tags.
    std::vector<Element> Read() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        // Tried only here, at the very start or right after a byte order mark; after a leading
        // space SkipMisc meets the declaration instead and refuses it.
        if (Ahead("<?xml") && at_ + 5 < text_.size() && IsSpace(text_[at_ + 5])) Declaration();
        SkipMisc();
        if (Ahead("<!DOCTYPE"))
            Fail("a document type declaration, which a preset file does not take (its "
                 "entities are never read); expected the root element <papywizard>");
        // Guarantees that ElementTree begins on a start tag, which its first pass relies on.
        if (!Ahead("<") || at_ + 1 >= text_.size() || !IsNameStart(text_[at_ + 1]))
            Fail(at_ >= text_.size() ? "the file ends; expected the root element <papywizard>"
                                     : "not XML: expected the root element <papywizard>");
        ElementTree();
        SkipMisc();
        if (at_ < text_.size()) Fail("more after the root element; expected the end of the file");
        return std::move(elements_);
    }

  private:
    [[noreturn]] void Fail(const std::string& what) { FailAt(LineAt(at_), what); }
    [[noreturn]] void FailAt(unsigned line, const std::string& what) const {
        throw Refusal(Printf("%s:%u: ", origin_.c_str(), line) + what);
    }

    // Positions are asked for in increasing order, so the count of lines runs forward only.
    unsigned LineAt(std::size_t at) {
        for (; counted_ < at && counted_ < text_.size(); ++counted_)
            if (text_[counted_] == '\n') ++line_;
        return line_;
    }

    // Near the end of the text substr yields a shorter piece, which compares unequal instead of
    // reading past the end. at_ may equal the size but must not exceed it, or substr throws.
    bool Ahead(std::string_view what) const { return text_.substr(at_, what.size()) == what; }
    void Expect(std::string_view what, const char* expected) {
        if (!Ahead(what)) Fail(std::string("expected ") + expected);
        at_ += what.size();
    }
    // Tells whether there was any space, which Attributes needs to insist on a gap between
    // attributes.
    bool SkipSpace() {
        const std::size_t from = at_;
        while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
        return at_ > from;
    }

    std::string Name(const char* what) {
        if (at_ >= text_.size() || !IsNameStart(text_[at_]))
            Fail(std::string("expected the name of ") + what);
        const std::size_t from = at_;
        while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
        return std::string(text_.substr(from, at_ - from));
    }

    void Declaration() {
        // Taken before Attributes moves on, so a wrong encoding is reported at the line where the
        // declaration starts.
        const unsigned line = LineAt(at_);
        at_ += 5;
        // Attributes also stops at a plain ">" or "/>"; the Expect that follows refuses those.
        std::vector<Attribute> pseudo = Attributes("?>");
        Expect("?>", "'?>' to close the XML declaration");
        for (const Attribute& a : pseudo) {
            if (a.name == "encoding") {
                const std::string encoding = ToLower(a.value);
                // US-ASCII is a subset of UTF-8, so neither encoding needs its bytes converted.
                if (encoding != "utf-8" && encoding != "us-ascii")
                    FailAt(line, "the XML declaration names the encoding '" + Printable(a.value) +
                                     "'; expected a file in UTF-8");
            } else if (a.name != "version" && a.name != "standalone") {
                FailAt(a.line, "'" + Printable(a.name) +
                                   "' in the XML declaration; expected version, encoding or "
                                   "standalone");
            }
        }
    }

    void Comment() {
        at_ += 4;
        // XML forbids "--" within a comment, so the first one found has to begin the closing
        // "-->". The search starts behind the opening four characters, which keeps "<!-->" from
        // closing itself.
        const std::size_t end = text_.find("--", at_);
        if (end == std::string_view::npos) Fail("the file ends in a comment; expected '-->'");
        // Moved before the check so that the refusal names the line of the "--", not that of the
        // comment's start.
        at_ = end;
        if (!Ahead("-->")) Fail("'--' inside a comment; expected '-->' to close it");
        at_ += 3;
    }

    void ProcessingInstruction() {
        // at_ stays on the "<?" until the end is found, so a refusal names the line where the
        // instruction begins.
        const std::size_t end = text_.find("?>", at_ + 2);
        if (end == std::string_view::npos)
            Fail("the file ends in a processing instruction; expected '?>'");
        if (ToLower(std::string(text_.substr(at_ + 2, 3))) == "xml")
            Fail("an XML declaration away from the start of the file; expected it first or "
                 "not at all");
        at_ = end + 2;
    }

    // Spaces, comments and processing instructions, which may stand around the root.
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (Ahead("<!--"))
                Comment();
            else if (Ahead("<?"))
                ProcessingInstruction();
            else
                return;
        }
    }

    // A reference after '&', appended to `out`.
    void Reference(std::string& out) {
        // The names include their ';', so "&lt" without one matches none of them and is refused
        // below.
        static constexpr struct {
            const char* name;
            char c;
        } kEntities[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
        ++at_;
        for (const auto& entity : kEntities) {
            if (Ahead(entity.name)) {
                at_ += std::char_traits<char>::length(entity.name);
                out += entity.c;
                return;
            }
        }
        if (!Ahead("#"))
            Fail("an entity other than &lt; &gt; &amp; &quot; &apos; or a character reference "
                 "&#N; (no other entity is read)");
        ++at_;
        // Only a lower-case x marks hexadecimal, as in XML; "&#X41;" stops at the 'X' with no
        // digits and is refused.
        const bool hex = Ahead("x");
        if (hex) ++at_;
        std::uint32_t code = 0;
        std::size_t digits = 0;
        // For "&#x41;" the code goes 4, then 4 * 16 + 1 = 65, the letter A.
        for (; at_ < text_.size() && text_[at_] != ';'; ++at_, ++digits) {
            const char c = text_[at_];
            int value = -1;
            if (c >= '0' && c <= '9') value = c - '0';
            if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
            // Eight digits fit in 32 bits in either base, so code cannot overflow. A ninth digit,
            // even after leading zeros, ends the loop short of the ';' and is refused below.
            if (value < 0 || digits >= 8) break;
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        }
        if (digits == 0 || !Ahead(";"))
            Fail(std::string("a malformed character reference; expected ") +
                 (hex ? "hexadecimal digits" : "decimal digits") + " and ';'");
        ++at_;
        // Surrogates are refused because they are halves of UTF-16 pairs, not characters, and
        // 0x10FFFF is the last code point of Unicode.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF || (code < 0x20 && !IsAllowedControl(code)))
            Fail(Printf("a character reference to U+%04X, which XML has no place for",
                        static_cast<unsigned>(code)));
        AppendUtf8(out, code);
    }

    // Character data up to `stop`, references decoded.
    void CharacterData(std::string& out, char stop) {
        // Stops on `stop`, on '<' or at the end of the text without consuming anything; the caller
        // finds out which it was and whether it is an error.
        while (at_ < text_.size() && text_[at_] != stop && text_[at_] != '<') {
            const char c = text_[at_];
            if (c == '&') {
                // The decoded character goes straight to `out` and is not scanned again: "&lt;"
                // does not end the data, and "&amp;lt;" yields the four characters "&lt;".
                Reference(out);
                continue;
            }
            // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char
            // is signed and be refused as controls.
            if (static_cast<unsigned char>(c) < 0x20 && !IsAllowedControl(c))
                Fail(Printf("the control character 0x%02X, which XML has no place for",
                            static_cast<unsigned>(static_cast<unsigned char>(c))));
            out += c;
            ++at_;
        }
    }

    // Reads attributes up to the end of the tag and leaves the closing characters unread, since
    // StartTag still has to tell "/>" from ">".
    std::vector<Attribute> Attributes(std::string_view close) {
        std::vector<Attribute> attributes;
        for (;;) {
            const bool spaced = SkipSpace();
            if (Ahead(close) || Ahead(">") || Ahead("/>")) return attributes;
            // Applies to the first attribute as well, and refuses yaw="0"pitch="0" written without
            // a gap.
            if (!spaced) Fail("expected a space before the next attribute");
            Attribute a;
            a.line = LineAt(at_);
            a.name = Name("an attribute");
            SkipSpace();
            Expect("=", "'=' after the attribute's name");
            SkipSpace();
            if (!Ahead("\"") && !Ahead("'"))
                Fail("expected the attribute's value in quotes (\" or ')");
            // The value ends at the same kind of quote that opened it, so the other kind may stand
            // inside.
            const char quote = text_[at_++];
            CharacterData(a.value, quote);
            // CharacterData stops at the quote, a '<' or the end of the text; once this test and
            // the next have passed, at_ is on the closing quote.
            if (Ahead("<")) Fail("'<' in an attribute's value; write it as &lt;");
            if (at_ >= text_.size()) Fail("the file ends in an attribute's value");
            ++at_;
            // Keeps names unique within a tag, so AttributeOf has no second match to choose from.
            for (const Attribute& before : attributes)
                if (before.name == a.name)
                    Fail("the attribute '" + Printable(a.name) + "' given twice");
            attributes.push_back(std::move(a));
        }
    }

    // The root element and everything inside it, with a stack of open elements rather than
    // recursion, bounded by kMostPresetFileDepth.
    void ElementTree() {
        // Indices of the elements whose end tag is still to come, the innermost last. It is empty
        // only before the root's start tag and after the root is closed, so the branches that use
        // back() run with an element open.
        std::vector<std::size_t> open;
        do {
            // The order of the tests matters: a bare "<" matches every kind of markup, so it comes
            // last, and "<!" comes after the comment and CDATA forms that begin with it.
            if (Ahead("</")) {
                at_ += 2;
                const std::string name = Name("the element to close");
                SkipSpace();
                Expect(">", "'>' to close the end tag");
                const Element& top = elements_[open.back()];
                if (name != top.name)
                    Fail("</" + Printable(name) + "> closes <" + Printable(top.name) +
                         Printf("> of line %u; expected </", top.line) + Printable(top.name) + ">");
                open.pop_back();
            } else if (Ahead("<!--")) {
                Comment();
            } else if (Ahead("<![CDATA[")) {
                Fail("a CDATA section, which a preset file does not take; write its text with "
                     "entities");
            } else if (Ahead("<!")) {
                Fail("a declaration inside the document; expected an element, text or a comment");
            } else if (Ahead("<?")) {
                ProcessingInstruction();
            } else if (Ahead("<")) {
                // Checked before the tag is read, so at the limit even an empty element such as
                // <a/> is refused.
                if (open.size() >= kMostPresetFileDepth)
                    Fail(Printf("elements nested deeper than %zu; expected at most that",
                                kMostPresetFileDepth));
                // StartTag appends the new element last, so its index is the size less one. An
                // empty root leaves the stack empty and ends the loop.
                if (StartTag(open.empty() ? nullptr : &elements_[open.back()]))
                    open.push_back(elements_.size() - 1);
            } else {
                // Only between the elements of the root (the loop ends with the root).
                CharacterData(elements_[open.back()].text, '<');
            }
            // Also what ends the loop on a file that is cut short: at the end of the text no
            // markup is ahead and CharacterData does not advance.
            if (!open.empty() && at_ >= text_.size())
                Fail("the file ends inside <" + Printable(elements_[open.back()].name) +
                     Printf("> of line %u; expected </", elements_[open.back()].line) +
                     Printable(elements_[open.back()].name) + ">");
        } while (!open.empty());
    }

    // A start tag; whether the element stays open (it is not empty).
    bool StartTag(Element* parent) {
        ++at_;
        Element element;
        element.line = LineAt(at_);
        element.name = Name("an element");
        element.attributes = Attributes("/>");
        const bool empty = Ahead("/>");
        if (!empty && !Ahead(">")) Fail("expected '>' or '/>' to close the tag");
        at_ += empty ? 2 : 1;
        // Must come before the push_back below: that may move the list's storage and leave
        // `parent` dangling. The size before the push is the index the new element will get.
        if (parent != nullptr) parent->children.push_back(elements_.size());
        elements_.push_back(std::move(element));
        return !empty;
    }

    // A reference, so the caller's string has to outlive the reader.
    const std::string& origin_;
    std::string_view text_;
    std::size_t at_ = 0;
    // Line feeds before this position are already included in line_; LineAt moves the two
    // together.
    std::size_t counted_ = 0;
    unsigned line_ = 1;
    std::vector<Element> elements_;
};

const Attribute* AttributeOf(const Element& element, const char* name) {
    for (const Attribute& a : element.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// The first child of `element` named `name`, or none.
const Element* ChildOf(const std::vector<Element>& elements, const Element& element,
                       const char* name) {
    for (std::size_t child : element.children)
        if (elements[child].name == name) return &elements[child];
    return nullptr;
}

// Text of nothing but spaces gives an empty string: the first loop brings `from` up to `to`, and
// the second does not run.
std::string Trimmed(std::string_view text) {
    std::size_t from = 0, to = text.size();
    while (from < to && IsSpace(text[from])) ++from;
    while (to > from && IsSpace(text[to - 1])) --to;
    return std::string(text.substr(from, to - from));
}

// As Papywizard keeps a tooltip: stripped, and each of its lines stripped.
std::string TooltipOf(const std::string& text) {
    // Removes blank lines at both ends; blank lines in between survive as empty ones. "\n a \n\n b
    // " becomes "a\n\nb".
    const std::string whole = Trimmed(text);
    std::string tooltip;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = whole.find('\n', from);
        // On the last line `end` is npos and the length is huge, which substr cuts to what is
        // left. Trimming also drops the '\r' of a "\r\n" line end.
        tooltip += Trimmed(std::string_view(whole).substr(from, end - from));
        if (end == std::string::npos) return tooltip;
        tooltip += '\n';
        from = end + 1;
    }
}

class PresetReader {
  public:
    PresetReader(const std::string& origin, const std::vector<Element>& elements)
        : origin_(origin), elements_(elements) {}

    std::vector<Preset> Read() const {
        // The list is not empty here, because XmlReader::Read returns only after reading a root
        // element.
        const Element& root = elements_.front();
        if (root.name != "papywizard")
            Fail(root.line, "the root element is <" + Printable(root.name) +
                                ">; expected <papywizard>, the root of a preset file");
        std::vector<Preset> presets;
        // Other elements under the root are passed over. A root without presets gives an empty
        // list, which PickPreset refuses.
        for (std::size_t child : root.children)
            if (elements_[child].name == "preset") presets.push_back(PresetOf(elements_[child]));
        return presets;
    }

  private:
    [[noreturn]] void Fail(unsigned line, const std::string& what) const {
        throw Refusal(Printf("%s:%u: ", origin_.c_str(), line) + what);
    }

    Preset PresetOf(const Element& element) const {
        Preset preset;
        const Attribute* name = AttributeOf(element, "name");
        // Fail does not return, so `name` can be dereferenced below; the same holds for `shoot`.
        if (name == nullptr) Fail(element.line, "a <preset> without a name; expected name=\"...\"");
        preset.name = name->value;
        if (const Element* tooltip = ChildOf(elements_, element, "tooltip"))
            preset.tooltip = TooltipOf(tooltip->text);
        const Element* shoot = ChildOf(elements_, element, "shoot");
        if (shoot == nullptr)
            Fail(element.line, "preset \"" + Printable(preset.name) +
                                   "\" has no <shoot>; expected its pictures in <shoot>");
        PresetPlace place; // "None" at the first picture keeps 0
        // `place` lives across the pictures and carries the last angles forward: pitches "10",
        // "None", "-5" give 10, 10, -5. A <shoot> without <pict> leaves the preset with no places.
        for (std::size_t child : shoot->children) {
            const Element& pict = elements_[child];
            if (pict.name != "pict") continue;
            place.yaw = AngleOf(pict, "yaw", place.yaw);
            place.pitch = AngleOf(pict, "pitch", place.pitch);
            // Written as a range over the resolved pitch, which "None" takes from an earlier
            // picture already checked here. The attribute exists at this point, since AngleOf
            // refuses a <pict> without it. Yaw has no such limit.
            if (place.pitch < -90 || place.pitch > 90)
                Fail(pict.line, "pitch=\"" + Printable(AttributeOf(pict, "pitch")->value) +
                                    "\"; expected a pitch from -90 to 90 degrees");
            preset.places.push_back(place);
        }
        return preset;
    }

    // The angle of one axis in degrees, or `before` when the attribute is exactly "None". Both
    // attributes must be present, even when the angle does not change.
    double AngleOf(const Element& pict, const char* axis, double before) const {
        const Attribute* a = AttributeOf(pict, axis);
        if (a == nullptr)
            Fail(pict.line, Printf("a <pict> without %s; expected %s=\"DEGREES\" or %s=\"None\"",
                                   axis, axis, axis));
        if (a->value == "None") return before;
        const NumberReading reading = ReadNumber(a->value);
        // Accepts no fault at all, so a number out of range is refused too. The line is the
        // attribute's own, which may differ from the tag's.
        if (reading.fault != NumberFault::none)
            Fail(a->line, Printf("%s=\"", axis) + Printable(a->value) +
                              "\": " + NotANumber(a->value, reading.fault, false) +
                              "; expected degrees or None");
        return reading.value;
    }

    const std::string& origin_;
    const std::vector<Element>& elements_;
};

std::string NamesOf(const std::vector<Preset>& presets) {
    std::string names;
    for (const Preset& preset : presets)
        names += (names.empty() ? "\"" : ", \"") + Printable(preset.name) + "\"";
    return names;
}

// The length of the UTF-8 sequence at `at`: a lead byte and its continuation bytes.
std::size_t CharacterAt(const std::string& text, std::size_t at) {
    // Counts at least one byte even when `at` is on a stray continuation byte, so a loop that adds
    // the result moves on. `at` must be inside the text.
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

} // namespace

std::vector<Preset> ReadPresetText(const std::string& origin, std::string_view text) {
    // Held in a local because PresetReader keeps a reference to it; the presets returned copy
    // their strings and do not depend on it.
    const std::vector<Element> elements = XmlReader(origin, text).Read();
    return PresetReader(origin, elements).Read();
}

std::string PapywizardPresetName(const std::string& name) {
    std::size_t at = 0;
    // Ends at 30 characters or at the end of the name, whichever comes first, so a short name
    // comes back whole and a cut never splits a character.
    for (std::size_t kept = 0; kept < kKeptNameCharacters && at < name.size(); ++kept)
        at += CharacterAt(name, at);
    return name.substr(0, at);
}

const Preset& PickPreset(const std::vector<Preset>& presets, const std::string& name,
                         const std::string& origin) {
    // Ruled out first, so the messages below have names to list. The result refers into `presets`,
    // which must outlive its use.
    if (presets.empty()) throw Refusal(origin + ": the file holds no preset");
    // No name is needed when there is a single preset; with several, the refusal lists them
    // instead of guessing.
    if (name.empty()) {
        if (presets.size() == 1) return presets.front();
        throw Refusal(origin +
                      Printf(" holds %zu presets; name one with --preset-name: ", presets.size()) +
                      NamesOf(presets));
    }
    const Preset* found = nullptr;
    // A preset matches by its full name or by its name cut to 30 characters. The scan does not
    // stop at a match, so the last of several wins.
    for (const Preset& preset : presets)
        if (preset.name == name || PapywizardPresetName(preset.name) == name) found = &preset;
    if (found == nullptr)
        throw Refusal(origin + ": no preset named \"" + Printable(name) + "\"; its presets are " +
                      NamesOf(presets));
    return *found;
}

} // namespace tarvix_inputs
