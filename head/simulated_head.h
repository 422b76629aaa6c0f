// A Merlin/Orion head in software: the protocol's command dispatcher and a motion model, kept
// apart from any byte line so that the same head serves a pseudo-terminal, a TCP socket or a
// driver in memory. It records every shutter press and release with where both axes stood, so
// that a test can check what a run really shot.
#ifndef TARVIX_HEAD_SIMULATED_HEAD_H
#define TARVIX_HEAD_SIMULATED_HEAD_H

#include "head/head.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix_head {

// A head that answers every command beginning with `command` (e.g. ":S1") with '!' + `code`,
// `times` times (0: always), instead of doing it.
struct SimulatedRefusal {
    std::string command;
    int code = 0;
    std::size_t times = 0;
};

struct SimulatedHeadOptions {
    std::uint32_t counts_per_turn = 0xE62D3; // answered as "D3620E"
    std::string firmware = "030300";         // the :e answer's six digits
    // Goto speeds; an axis of speed 0 runs and never arrives.
    double pan_degrees_per_second = 30;
    double tilt_degrees_per_second = 30;
    // Head time runs this many times faster than the clock's (1 unless a positive number).
    double time_scale = 1;
    // Every byte received comes back before the answer, as on a line whose TX is tied to RX.
    bool echo = false;
    // Answers the first `answer_commands` commands, then none (0: no limit).
    std::size_t answer_commands = 0;
    // Stops answering at the press of shot `silent_at_shot` (1 = the first press), which it
    // neither answers nor takes (0: never).
    std::size_t silent_at_shot = 0;
    std::vector<SimulatedRefusal> refusals;
};

// One press or release of the release, with both axes as they were then.
struct ShutterEvent {
    std::chrono::milliseconds time{0}; // head time
    bool pressed = false;
    std::uint32_t pan_position = 0;
    std::uint32_t tilt_position = 0;
    double pan_degrees = 0;
    double tilt_degrees = 0;
    bool pan_moving = false;
    bool tilt_moving = false;
};

class SimulatedHead {
  public:
    explicit SimulatedHead(Clock& clock, SimulatedHeadOptions options = {});

    // The head's answer to one command line (without its '\r'), with its '\r'; empty when the
    // head has gone silent.
    std::string Answer(std::string_view command);
    // Takes bytes as they come off the line, holding a partial command until its '\r', and
    // returns what the head sends back: the echo, when on, and the answers.
    std::string Receive(std::string_view bytes);

    const std::vector<ShutterEvent>& ShutterEvents() const { return shutter_events_; }
    // The number of presses taken so far.
    std::size_t Shots() const;
    bool Silent() const { return silent_; }
    std::uint32_t PositionOf(Axis axis);
    bool IsMoving(Axis axis);
    double DegreesOf(std::uint32_t position) const;

  private:
    struct AxisState {
        double degrees_per_second = 0;
        double position = 0; // counts, as a double so that slow moves creep
        double target = 0;
        double goto_target = 0; // what :S set, started by :J
        bool running = false;
    };
    AxisState& Of(Axis axis) { return axis == Axis::kPan ? pan_ : tilt_; }
    void Advance();
    // Seconds of head time: the clock's, times the time scale.
    double HeadTime();
    std::string Dispatch(std::string_view command);
    bool Refuses(std::string_view command, int& code);
    void RecordShutter(bool pressed);

    Clock& clock_;
    SimulatedHeadOptions options_;
    AxisState pan_;
    AxisState tilt_;
    double last_update_ = 0;
    std::vector<std::size_t> refusals_used_;
    std::vector<ShutterEvent> shutter_events_;
    std::string pending_;
    std::size_t commands_ = 0;
    bool silent_ = false;
};

} // namespace tarvix_head

#endif
