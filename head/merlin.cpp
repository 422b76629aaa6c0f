/*
 * Drives a two-axis head over a byte line: each call becomes one or more short text commands, and
 * each command waits for its answer before the next is sent. Calls on the head go through Command,
 * which drains the line, writes, reads and parses one answer, then returns its data, tries again
 * or throws HeadFailure. Angles pass through MerlinPositionOf and EncodeMerlinValue on the way
 * out, and through DecodeMerlinValue and MerlinDegreesOf on the way back. Both directions need the
 * counts per turn that the constructor stores for each axis, so construction already talks to the
 * head.
 */
#include "head/merlin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

namespace tarvix_head {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Longer than any answer with its echo: a line that sends more without a '\r' sends noise.
constexpr std::size_t kLongestAnswer = 64;

// Returns -1 for anything that is no hex digit; callers test for it or run AllHex first.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Empty text passes, which lets a bare '=' count as a data answer with no digits.
bool AllHex(std::string_view text) {
    for (char c : text)
        if (HexValue(c) < 0) return false;
    return true;
}

char AxisDigit(Axis axis) {
    return axis == Axis::kPan ? '1' : '2';
}

// How many data digits a good answer to each command carries; a command not listed may answer
// any number.
struct AnswerShape {
    char letter;
    std::size_t digits;
};
constexpr std::array<AnswerShape, 12> kAnswerShapes{{{'e', 6},
                                                     {'a', 6},
                                                     {'j', 6},
                                                     {'f', 3},
                                                     {'F', 0},
                                                     {'L', 0},
                                                     {'K', 0},
                                                     {'G', 0},
                                                     {'S', 0},
                                                     {'J', 0},
                                                     {'E', 0},
                                                     {'O', 0}}};

// Callers lean on this check: IsMoving indexes into the 'f' answer without testing its length.
bool HasAnswerShape(char letter, std::string_view data) {
    for (const AnswerShape& shape : kAnswerShapes)
        if (shape.letter == letter) return data.size() == shape.digits;
    return true;
}

// The refusals a head gives when a command reached it garbled: sending it once more is right.
bool IsGarbledCommand(int code) {
    return code == 1 || code == 3;
}
// The commands a head refuses while its axis still runs.
bool NeedsStandingAxis(char letter) {
    return letter == 'G' || letter == 'S' || letter == 'E';
}

struct ErrorMeaning {
    int code;
    std::string_view words;
};
constexpr std::array<ErrorMeaning, 8> kErrorMeanings{{{0, "unknown command"},
                                                      {1, "command length error"},
                                                      {2, "motor not stopped"},
                                                      {3, "invalid character"},
                                                      {4, "not initialised"},
                                                      {5, "motor driver sleeping"},
                                                      {7, "PEC training running"},
                                                      {8, "no valid PEC data"}}};

// One answer as it came off the line.
struct Answer {
    enum class Kind { kData, kRefusal, kNone, kGarbage } kind = Kind::kNone;
    std::string data; // kData: between '=' and '\r'; kGarbage: what came
    int code = -1;    // kRefusal
};

// Makes line bytes fit for an error message: a '\r' comes out as \x0D. The cast to unsigned char
// matters, since a negative char would index outside kHexDigits.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 0xF];
        }
    }
    return out;
}

// `line` must not be empty; ReadAnswer passes text that starts at '=' or '!' and leaves out the
// '\r'. A refusal is exactly one decimal digit, so "!2" is code 2 while "!A" and "!12" are
// garbage.
Answer ParseAnswer(std::string_view line) {
    Answer answer;
    if (line.front() == '=' && AllHex(line.substr(1))) {
        answer.kind = Answer::Kind::kData;
        answer.data = std::string(line.substr(1));
    } else if (line.size() == 2 && line.front() == '!' && HexValue(line[1]) >= 0 &&
               HexValue(line[1]) <= 9) {
        answer.kind = Answer::Kind::kRefusal;
        answer.code = HexValue(line[1]);
    } else {
        answer.kind = Answer::Kind::kGarbage;
        answer.data = std::string(line);
    }
    return answer;
}

} // namespace

// The lowest byte goes first, but within a byte the high digit leads: 0x123456 becomes "563412".
std::string EncodeMerlinValue(std::uint32_t value) {
    if (value > kMerlinLargestValue)
        throw HeadFailure("the value " + std::to_string(value) +
                          " does not fit the head's 24 bits");
    std::string digits;
    for (int byte = 0; byte < 3; ++byte) {
        const std::uint32_t b = (value >> (8 * byte)) & 0xFF;
        digits += kHexDigits[b >> 4];
        digits += kHexDigits[b & 0xF];
    }
    return digits;
}

// The inverse of EncodeMerlinValue: "563412" gives 0x123456. The length and digits are checked
// first, so the HexValue calls below cannot yield -1.
std::uint32_t DecodeMerlinValue(std::string_view digits) {
    if (digits.size() != 6 || !AllHex(digits))
        throw HeadFailure("the head sent '" + Printable(digits) + "' where six hex digits belong");
    std::uint32_t value = 0;
    for (int byte = 0; byte < 3; ++byte) {
        const auto high = static_cast<std::uint32_t>(HexValue(digits[2 * byte]));
        const auto low = static_cast<std::uint32_t>(HexValue(digits[2 * byte + 1]));
        value |= ((high << 4) | low) << (8 * byte);
    }
    return value;
}

// Rounds to the nearest count and offsets it from kMerlinOrigin: 90 degrees at 3600 counts per
// turn is the origin plus 900. An infinite or NaN angle becomes HUGE_VAL, which the range check
// then refuses.
std::uint32_t MerlinPositionOf(double degrees, std::uint32_t counts_per_turn) {
    if (counts_per_turn == 0) throw HeadFailure("the head has no counts per turn");
    const double counts =
        std::isfinite(degrees) ? std::round(degrees * counts_per_turn / 360.0) : HUGE_VAL;
    const double position = kMerlinOrigin + counts;
    // Must come before the cast below, because converting a double outside the target's range is
    // undefined.
    if (!(position >= 0 && position <= kMerlinLargestValue))
        throw HeadFailure("the angle " + std::to_string(degrees) +
                          " degrees lies beyond the head's reach");
    return static_cast<std::uint32_t>(position);
}

double MerlinDegreesOf(std::uint32_t position, std::uint32_t counts_per_turn) {
    // Subtracting as doubles keeps positions below the origin negative: 900 counts below it at
    // 3600 per turn is -90 degrees.
    const double counts = static_cast<double>(position) - kMerlinOrigin;
    return counts_per_turn == 0 ? 0 : counts * 360.0 / counts_per_turn;
}

std::string_view MerlinErrorMeaning(int code) {
    for (const ErrorMeaning& meaning : kErrorMeanings)
        if (meaning.code == code) return meaning.words;
    return "unknown error";
}

namespace {

// Reads one answer within `timeout`: everything before the first '=' or '!' is the line's
// echo of the command and is skipped; the answer ends at '\r'.
Answer ReadAnswer(Transport& line, Clock& clock, std::chrono::milliseconds timeout) {
    // One deadline covers the whole answer, so bytes that trickle in do not extend the wait.
    const std::chrono::milliseconds deadline = clock.Now() + timeout;
    std::string bytes;
    for (;;) {
        // The search starts afresh after each read because an answer may arrive in pieces. From
        // ":j1\r=000080\r" the echo is skipped and "=000080" is parsed.
        const std::size_t start = bytes.find_first_of("=!");
        if (start != std::string::npos) {
            const std::size_t end = bytes.find('\r', start);
            if (end != std::string::npos)
                return ParseAnswer(std::string_view(bytes).substr(start, end - start));
        }
        // Checked after the search for a complete answer, so a long read that does hold one is
        // still accepted.
        if (bytes.size() > kLongestAnswer) return {Answer::Kind::kGarbage, bytes, -1};
        const std::chrono::milliseconds left = deadline - clock.Now();
        if (left.count() <= 0 || !line.Read(bytes, left)) {
            // An echo or noise alone is no answer; the start of one cut short is garbage.
            if (start == std::string::npos) return {};
            return {Answer::Kind::kGarbage, bytes.substr(start), -1};
        }
    }
}

// Drops what a late answer to an earlier try left on the line, so that it is not taken for
// the answer to the next.
void DrainLine(Transport& line) {
    std::string stale;
    // The bound on reads keeps a line that never falls quiet from holding the command back for
    // ever.
    for (int reads = 0; reads < 16 && line.Read(stale, std::chrono::milliseconds(0)); ++reads)
        stale.clear();
}

} // namespace

MerlinHead::MerlinHead(Transport& line, Clock& clock, std::optional<std::uint32_t> counts_per_turn,
                       MerlinTiming timing)
    : line_(line), clock_(clock), timing_(timing) {
    // A count given by the caller replaces the 'a' query, but 'e' is still asked of both axes, so
    // a head that does not answer fails here, before any move.
    for (Axis axis : {Axis::kPan, Axis::kTilt}) {
        AxisFacts& facts = Of(axis);
        facts.firmware = Command('e', axis);
        facts.counts_per_turn =
            counts_per_turn ? *counts_per_turn : DecodeMerlinValue(Command('a', axis));
        if (facts.counts_per_turn == 0)
            throw HeadFailure(std::string("axis ") + AxisDigit(axis) +
                              " of the head reports 0 counts per turn; give the counts per "
                              "turn yourself");
    }
}

// Sends one command until a well-formed answer comes or the tries run out. Garbage, a wrong
// length, silence and garbled-command refusals use up a try and are sent again; a busy or
// uninitialised axis is dealt with first. Other refusals throw at once, since repeating the
// command would not change them.
std::string MerlinHead::Command(char letter, Axis axis, std::string_view parameters) {
    std::string command = std::string(":") + letter + AxisDigit(axis) + std::string(parameters);
    std::string last;
    bool initialised = false;
    // When the latest answer was silence, the next command gets a single try, so several calls in
    // a row on a dead line, such as stopping both axes, do not each wait through every try.
    const int tries = silent_ ? 1 : timing_.tries;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        DrainLine(line_);
        line_.Write(command + '\r');
        const Answer answer = ReadAnswer(line_, clock_, timing_.answer_timeout);
        // Garbage or a refusal clears the flag too, as something on the line still answers.
        silent_ = answer.kind == Answer::Kind::kNone;
        switch (answer.kind) {
        case Answer::Kind::kData:
            if (HasAnswerShape(letter, answer.data)) return answer.data;
            last = "an answer of the wrong length, '=" + Printable(answer.data) + "'";
            break;
        case Answer::Kind::kGarbage:
            last = "an answer that is not the protocol's, '" + Printable(answer.data) + "'";
            break;
        case Answer::Kind::kNone:
            last = "no answer within " + std::to_string(timing_.answer_timeout.count()) + " ms";
            break;
        case Answer::Kind::kRefusal: {
            last = "!" + std::to_string(answer.code) + " (" +
                   std::string(MerlinErrorMeaning(answer.code)) + ")";
            if (IsGarbledCommand(answer.code)) break;
            // On the last try there is no resend to wait for, so the refusal is thrown instead.
            // The wait calls back into Command with 'f', which needs no standing axis and so
            // cannot wait in turn.
            if (answer.code == 2 && NeedsStandingAxis(letter) && attempt < tries) {
                WaitUntilStill(axis);
                break;
            }
            // Excluding 'F' itself stops endless recursion, and the flag limits initialising to
            // once per command; a second code 4 then throws.
            if (answer.code == 4 && letter != 'F' && !initialised) {
                Command('F', axis);
                initialised = true;
                break;
            }
            throw HeadFailure("the head refused " + command + " with " + last);
        }
        }
    }
    throw HeadFailure("the head gave no good answer to " + command + " in " +
                      std::to_string(tries) + (tries == 1 ? " try" : " tries") +
                      "; the last: " + last);
}

// Returns without saying whether the axis stopped: the caller sends its command again and the
// head's answer decides.
void MerlinHead::WaitUntilStill(Axis axis) {
    const std::chrono::milliseconds deadline = clock_.Now() + kStillWait;
    // Counting polls ends the loop even if the clock stands still, as it can with a zero interval;
    // the 1 ms floor avoids dividing by zero.
    const auto most_polls =
        kStillWait / std::max(timing_.poll_interval, std::chrono::milliseconds(1));
    for (auto polls = most_polls; polls > 0 && IsMoving(axis) && clock_.Now() < deadline; --polls)
        clock_.SleepUntil(clock_.Now() + timing_.poll_interval);
}

void MerlinHead::MoveTo(Axis axis, double degrees) {
    // Worked out before anything is sent, so an angle out of reach throws without disturbing the
    // axis.
    const std::string target = EncodeMerlinValue(MerlinPositionOf(degrees, CountsPerTurn(axis)));
    // The axis is stopped first because 'G' and 'S' are refused while it runs; if it is still
    // slowing down, Command waits and sends again. 'J' comes last, once the target is set.
    Command('L', axis);
    Command('G', axis, "00");
    Command('S', axis, target);
    Command('J', axis);
}

bool MerlinHead::IsMoving(Axis axis) {
    // The lowest bit of the second digit tells: "010" is moving, "101" is not.
    return (HexValue(Command('f', axis)[1]) & 1) != 0;
}

double MerlinHead::PositionOf(Axis axis) {
    return MerlinDegreesOf(DecodeMerlinValue(Command('j', axis)), CountsPerTurn(axis));
}

void MerlinHead::Shutter(bool pressed) {
    // The release is always addressed through the pan axis: ":O11" presses it and ":O10" lets go.
    Command('O', Axis::kPan, pressed ? "1" : "0");
}

void MerlinHead::Stop(Axis axis) {
    // Returns once the head accepts the command and does not wait for standstill; IsMoving tells
    // when that is reached.
    Command('L', axis);
}

} // namespace tarvix_head
