// The Merlin/Orion serial protocol as open drivers speak it: a command is ':' + letter + axis
// digit + parameters + '\r', a good answer '=' + data + '\r', a refusal '!' + one digit + '\r'.
// Numbers travel as 24 bits in six hex digits, low byte first.
#ifndef TARVIX_HEAD_MERLIN_H
#define TARVIX_HEAD_MERLIN_H

#include "head/head.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvix_head {

// The position a Merlin axis reads at power-on, the origin of every angle.
inline constexpr std::uint32_t kMerlinOrigin = 0x800000;
inline constexpr std::uint32_t kMerlinLargestValue = 0xFFFFFF;

// Six hex digits, low byte first: 0x8354A3 is "A35483". A value above 24 bits is a
// HeadFailure.
std::string EncodeMerlinValue(std::uint32_t value);
// The inverse; anything but six hex digits (either case) is a HeadFailure.
std::uint32_t DecodeMerlinValue(std::string_view digits);

// kMerlinOrigin + round(degrees * counts_per_turn / 360). An angle whose count leaves the 24
// bits (or is not finite, or counts_per_turn is 0) is a HeadFailure.
std::uint32_t MerlinPositionOf(double degrees, std::uint32_t counts_per_turn);
double MerlinDegreesOf(std::uint32_t position, std::uint32_t counts_per_turn);

// What the digit of a '!' answer means, in the words of the open drivers' documentation;
// "unknown error" for a digit they do not name.
std::string_view MerlinErrorMeaning(int code);

// How the driver waits on the line. The defaults are the protocol's: an answer within a
// second, three tries. Once a command has gone unanswered through all its tries, the head is
// taken for silent and each later command has one try only, until an answer comes: the stops
// and the release's let-go that follow a failure are still sent, but a dead line ends the run
// within one answer's time each rather than three (at the defaults, 3 s for the failed command
// and 1 s for each of the three commands that stop the head: 6 s in all, not 12).
struct MerlinTiming {
    std::chrono::milliseconds answer_timeout{1000};
    int tries = 3;
    // Between two polls of a moving axis while a refused goto waits for it to stand.
    std::chrono::milliseconds poll_interval{20};
};

// A Merlin/Orion head over a byte line. Constructing it opens the head: it asks each axis its
// firmware (:e) and its counts per turn (:a), unless `counts_per_turn` overrides the latter
// (some firmware reports it wrongly). Every call throws HeadFailure naming the command and
// what went wrong when the head does not answer after the tries or refuses.
class MerlinHead : public Head {
  public:
    MerlinHead(Transport& line, Clock& clock, std::optional<std::uint32_t> counts_per_turn = {},
               MerlinTiming timing = {});

    // The :e answer of `axis`, as its six digits came.
    const std::string& Firmware(Axis axis) const { return Of(axis).firmware; }
    std::uint32_t CountsPerTurn(Axis axis) const { return Of(axis).counts_per_turn; }

    // A move is :L, :G00 (fast goto forward), :S + target, :J.
    void MoveTo(Axis axis, double degrees) override;
    // :f, whose middle digit's bit 0 says the axis runs.
    bool IsMoving(Axis axis) override;
    // :j.
    double PositionOf(Axis axis) override;
    // :O1 + 1 or 0.
    void Shutter(bool pressed) override;
    // :L.
    void Stop(Axis axis) override;

    // Sends ':' + letter + axis digit + parameters + '\r' and returns the answer's data
    // (between '=' and '\r'), trying again as the protocol allows.
    std::string Command(char letter, Axis axis, std::string_view parameters = {});

  private:
    struct AxisFacts {
        std::string firmware;
        std::uint32_t counts_per_turn = 0;
    };
    // How long a goto refused for a running axis waits for it to stand before its next try.
    static constexpr std::chrono::milliseconds kStillWait{5000};
    // Polls `axis` until it stands, for at most kStillWait.
    void WaitUntilStill(Axis axis);
    const AxisFacts& Of(Axis axis) const { return axis == Axis::kPan ? pan_ : tilt_; }
    AxisFacts& Of(Axis axis) { return axis == Axis::kPan ? pan_ : tilt_; }

    Transport& line_;
    Clock& clock_;
    MerlinTiming timing_;
    bool silent_ = false; // the last command went unanswered through all its tries
    AxisFacts pan_;
    AxisFacts tilt_;
};

} // namespace tarvix_head

#endif
