#include "web/json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "planner/text_format.h"

namespace tarvix_web {

// Recursive descent over the text; nesting is bounded so that no request can exhaust the stack.
class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json Document() {
        Json value = Value(0);
        SkipSpace();
        if (at_ != text_.size()) Fail("text after the value");
        return value;
    }

  private:
    static constexpr int kDeepest = 64;

    [[noreturn]] void Fail(const char* what) const {
        throw std::invalid_argument("request is not JSON: " + std::string(what) + " at offset " +
                                    std::to_string(at_));
    }

    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void Expect(char c) {
        if (!Take(c)) Fail("unexpected character");
    }

    bool TakeWord(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }

    Json Value(int depth) {
        if (depth > kDeepest) Fail("nesting too deep");
        SkipSpace();
        if (at_ >= text_.size()) Fail("end of text");
        Json value;
        const char c = text_[at_];
        if (c == '{') {
            value.type_ = Json::Type::kObject;
            ++at_;
            if (Take('}')) return value;
            do {
                SkipSpace();
                std::string key = StringBody();
                Expect(':');
                value.members_.emplace_back(std::move(key), Value(depth + 1));
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            value.type_ = Json::Type::kArray;
            ++at_;
            if (Take(']')) return value;
            do value.items_.push_back(Value(depth + 1));
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            value.type_ = Json::Type::kString;
            value.string_ = StringBody();
        } else if (TakeWord("true") || TakeWord("false")) {
            value.type_ = Json::Type::kBool;
            value.boolean_ = c == 't';
        } else if (TakeWord("null")) {
        } else {
            value.type_ = Json::Type::kNumber;
            value.number_ = NumberBody();
        }
        return value;
    }

    double NumberBody() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               std::string("+-0123456789.eE").find(text_[at_]) != std::string::npos)
            ++at_;
        if (at_ == start) Fail("unexpected character");
        const std::string digits = text_.substr(start, at_ - start);
        char* end = nullptr;
        const double value = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size()) Fail("malformed number");
        return value;
    }

    unsigned Hex4() {
        if (text_.size() - at_ < 4) Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                Fail("malformed \\u escape");
        }
        return code;
    }

    // A lone surrogate stays as the three bytes it encodes, so that no text is lost.
    unsigned Escaped() {
        unsigned code = Hex4();
        if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            const std::size_t back = at_;
            at_ += 2;
            const unsigned low = Hex4();
            if (low >= 0xDC00 && low < 0xE000)
                return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at_ = back;
        }
        return code;
    }

    std::string StringBody() {
        if (at_ >= text_.size() || text_[at_] != '"') Fail("a string expected");
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("unterminated string");
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) Fail("unterminated string");
            const char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                tarvix_planner::AppendUtf8(out, Escaped());
                break;
            default:
                Fail("unknown escape");
            }
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

Json Json::Parse(const std::string& text) {
    return JsonReader(text).Document();
}

const Json& Json::operator[](const std::string& key) const {
    static const Json none;
    for (const auto& member : members_)
        if (member.first == key) return member.second;
    return none;
}

namespace {

// The bytes that go into a JSON string as an escape.
struct EscapedBytes {
    bool escaped[256] = {};
    constexpr EscapedBytes() {
        for (int byte = 0; byte < 0x20; ++byte) escaped[byte] = true;
        escaped[0x7F] = escaped[static_cast<unsigned char>('"')] =
            escaped[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapedBytes kEscaped;

bool Escaped(char c) {
    return kEscaped.escaped[static_cast<unsigned char>(c)];
}

// Whether some byte of the eight goes in as an escape: one below 0x20, a quote, a backslash or
// 0x7F, each found by the bit tricks for a zero byte (of the word, or of it xor the byte) and
// for a byte below a value.
bool AnyEscaped(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    const auto below = [](std::uint64_t v, std::uint64_t n) {
        return (v - kOnes * n) & ~v & kHighs;
    };
    return (below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1) |
            below(word ^ (kOnes * 0x7F), 1)) != 0;
}

// The first byte from `at` on that goes in as an escape, or `end`: eight bytes at a time, for
// the megabytes of a picture that holds hardly any.
const char* NextEscaped(const char* at, const char* end) {
    for (; end - at >= 8; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if (AnyEscaped(word)) break;
    }
    return std::find_if(at, end, Escaped);
}

} // namespace

void AppendJsonString(std::string& out, const std::string& text) {
    // Grown by at least half again, so that an answer of many large texts is not copied anew
    // for each.
    const std::size_t needed = out.size() + text.size() + 2;
    if (out.capacity() < needed) out.reserve(std::max(needed, out.capacity() + out.capacity() / 2));
    out += '"';
    // The pictures run to megabytes with hardly an escape: the runs between escapes are copied
    // whole.
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at != end;) {
        const char* run = NextEscaped(at, end);
        out.append(at, run);
        if (run == end) break;
        const char c = *run;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            // As \u00xx: the operation script ends each of its many lines with a carriage
            // return.
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
            out.append(escape, sizeof escape);
        }
        at = run + 1;
    }
    out += '"';
}

std::string JsonString(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
    Key(key);
    text_ += json;
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& text) {
    Key(key);
    AppendJsonString(text_, text);
    return *this;
}

void JsonObject::Key(const std::string& key) {
    if (text_.size() > 1) text_ += ',';
    AppendJsonString(text_, key);
    text_ += ':';
}

std::string JsonArray(const std::vector<std::string>& json_items) {
    std::string out = "[";
    for (std::size_t i = 0; i < json_items.size(); ++i) out += (i ? "," : "") + json_items[i];
    return out + "]";
}

} // namespace tarvix_web
