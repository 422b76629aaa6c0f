/*
 * Plays the head's side of the serial protocol against a clock. Bytes are gathered into command
 * lines, and a line passes the silence and refusal checks before the dispatcher acts on it.
 * Nothing moves in the background: the axes are brought up to date from the time elapsed when a
 * command is dispatched or a position is asked for. Positions are kept as fractional counts and
 * rounded when read.
 */
#include "head/simulated_head.h"

#include "head/merlin.h"

#include <cmath>
#include <cstdlib>

namespace tarvix_head {

namespace {

// A command line longer than this without its '\r' is noise, dropped as a head's buffer would.
constexpr std::size_t kLongestCommand = 32;

bool IsShutterPress(std::string_view command) {
    return command == ":O11";
}

// The status digits of :f: a goto in fast mode, running or not, initialised.
std::string StatusOf(bool running) {
    return running ? "111" : "101";
}

} // namespace

SimulatedHead::SimulatedHead(Clock& clock, SimulatedHeadOptions options)
    : clock_(clock), options_(std::move(options)), refusals_used_(options_.refusals.size(), 0) {
    // A time scale that is not a positive number would stop or break the head's clock.
    if (!(options_.time_scale > 0) || !std::isfinite(options_.time_scale)) options_.time_scale = 1;
    pan_.degrees_per_second = options_.pan_degrees_per_second;
    tilt_.degrees_per_second = options_.tilt_degrees_per_second;
    for (AxisState* axis : {&pan_, &tilt_})
        axis->position = axis->target = axis->goto_target = kMerlinOrigin;
    last_update_ = HeadTime();
}

double SimulatedHead::HeadTime() {
    return static_cast<double>(clock_.Now().count()) / 1000.0 * options_.time_scale;
}

void SimulatedHead::Advance() {
    const double now = HeadTime();
    const double elapsed = now - last_update_;
    last_update_ = now;
    if (!(elapsed > 0)) return;
    for (AxisState* axis : {&pan_, &tilt_}) {
        if (!axis->running) continue;
        // The sign of the speed is dropped, as the gap gives the direction. At the default 942803
        // counts per turn, 30 degrees per second over 0.5 s is 942803 * 30 / 360 * 0.5, about
        // 39283 counts.
        const double step =
            std::abs(axis->degrees_per_second) * options_.counts_per_turn / 360.0 * elapsed;
        if (!(step >= 0)) continue; // a speed that is not a number never arrives
        const double gap = axis->target - axis->position;
        // An axis within one step lands exactly on its target, so it neither overshoots nor swings
        // around it; this is where a goto ends by itself.
        if (std::abs(gap) <= step) {
            axis->position = axis->target;
            axis->running = false;
        } else {
            axis->position += gap > 0 ? step : -step;
        }
    }
}

std::uint32_t SimulatedHead::PositionOf(Axis axis) {
    Advance();
    return static_cast<std::uint32_t>(std::lround(Of(axis).position));
}

bool SimulatedHead::IsMoving(Axis axis) {
    Advance();
    return Of(axis).running;
}

double SimulatedHead::DegreesOf(std::uint32_t position) const {
    return MerlinDegreesOf(position, options_.counts_per_turn);
}

std::size_t SimulatedHead::Shots() const {
    std::size_t presses = 0;
    for (const ShutterEvent& event : shutter_events_)
        if (event.pressed) ++presses;
    return presses;
}

void SimulatedHead::RecordShutter(bool pressed) {
    ShutterEvent event;
    event.time = std::chrono::milliseconds(std::llround(HeadTime() * 1000.0));
    event.pressed = pressed;
    event.pan_position = PositionOf(Axis::kPan);
    event.tilt_position = PositionOf(Axis::kTilt);
    event.pan_degrees = DegreesOf(event.pan_position);
    event.tilt_degrees = DegreesOf(event.tilt_position);
    // Read after PositionOf has advanced the axes, so an axis that has just arrived is recorded as
    // standing.
    event.pan_moving = pan_.running;
    event.tilt_moving = tilt_.running;
    shutter_events_.push_back(event);
}

// Commands match by prefix, and the first entry with uses left wins; a used-up entry is passed
// over so that a later one can match. With times = 2, the first two matching commands are refused
// and the third goes on.
bool SimulatedHead::Refuses(std::string_view command, int& code) {
    for (std::size_t i = 0; i < options_.refusals.size(); ++i) {
        const SimulatedRefusal& refusal = options_.refusals[i];
        if (command.substr(0, refusal.command.size()) != refusal.command) continue;
        if (refusal.times != 0 && refusals_used_[i] >= refusal.times) continue;
        ++refusals_used_[i];
        code = refusal.code;
        return true;
    }
    return false;
}

std::string SimulatedHead::Answer(std::string_view command) {
    if (silent_) return {};
    ++commands_;
    // commands_ already includes this command, so a limit of 3 silences the fourth. Shots() + 1 is
    // the number this press would get: with silent_at_shot = 2, the second press is dropped before
    // it is recorded.
    if ((options_.answer_commands != 0 && commands_ > options_.answer_commands) ||
        (options_.silent_at_shot != 0 && IsShutterPress(command) &&
         Shots() + 1 == options_.silent_at_shot)) {
        silent_ = true;
        return {};
    }
    int code = 0;
    if (Refuses(command, code)) return "!" + std::to_string(code) + "\r";
    return Dispatch(command) + "\r";
}

std::string SimulatedHead::Dispatch(std::string_view command) {
    if (command.size() < 3 || command.size() > kLongestCommand || command[0] != ':') return "!1";
    if (command[2] != '1' && command[2] != '2') return "!3";
    Advance();
    const Axis axis = command[2] == '1' ? Axis::kPan : Axis::kTilt;
    AxisState& state = Of(axis);
    const std::string_view parameters = command.substr(3);
    const auto value = [&parameters](std::uint32_t& into) {
        try {
            into = DecodeMerlinValue(parameters);
            return true;
        } catch (const HeadFailure&) {
            return false;
        }
    };
    switch (command[1]) {
    case 'e':
        return "=" + options_.firmware;
    case 'a':
        return "=" + EncodeMerlinValue(options_.counts_per_turn);
    case 'j':
        return "=" + EncodeMerlinValue(PositionOf(axis));
    case 'f':
        return "=" + StatusOf(state.running);
    case 'F':
        return "=";
    case 'L':
    case 'K':
        // Halts at once at the present position. goto_target stays, so a later :J without a new :S
        // sets off for the same place again.
        state.running = false;
        state.target = state.position;
        return "=";
    case 'G':
        if (parameters.size() != 2) return "!1";
        return state.running ? "!2" : "=";
    case 'S':
    case 'E': {
        std::uint32_t target = 0;
        if (!value(target)) return "!1";
        if (state.running) return "!2";
        if (command[1] == 'S')
            state.goto_target = target;
        else
            state.position = state.target = target;
        return "=";
    }
    case 'J':
        state.target = state.goto_target;
        state.running = state.target != state.position;
        return "=";
    case 'O':
        if (parameters != "1" && parameters != "0") return "!1";
        if (axis == Axis::kPan) RecordShutter(parameters == "1");
        return "=";
    default:
        return "!0";
    }
}

std::string SimulatedHead::Receive(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (options_.echo) out += c;
        // Dropped so that a sender ending its lines with "\r\n" does not put a '\n' before its
        // next command.
        if (c == '\n') continue;
        if (c != '\r') {
            // One character past the limit is kept on purpose: an overlong line stays at 33
            // characters, which Dispatch rejects, where a cut at 32 could pass for a command.
            if (pending_.size() <= kLongestCommand) pending_ += c;
            continue;
        }
        out += Answer(pending_);
        pending_.clear();
    }
    return out;
}

} // namespace tarvix_head
