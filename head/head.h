// The parts a run on a motorised head is made of, each behind an interface so that tests, the
// tool and a later page can put their own in its place: the head's axes and shutter, the host's
// clock, and the byte line to the head. Nothing here touches a disk, a terminal or the command
// line.
#ifndef TARVIX_HEAD_HEAD_H
#define TARVIX_HEAD_HEAD_H

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvix_head {

// A drive of the head, numbered as the serial protocol numbers its axes.
enum class Axis : std::uint8_t { kPan = 1, kTilt = 2 };

// The head did not do what it was told, or the line to it broke: the run cannot go on. The
// message says what failed in words a photographer can act on.
class HeadFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A head as the executor drives it. Angles are degrees from where the head stood when the run
// began (pan positive clockwise seen from above, tilt positive up). Every call may throw
// HeadFailure.
class Head {
  public:
    virtual ~Head() = default;
    // Starts a move of `axis` to `degrees` and returns without waiting for it to arrive.
    virtual void MoveTo(Axis axis, double degrees) = 0;
    virtual bool IsMoving(Axis axis) = 0;
    // Where `axis` stands now, as the head reports it.
    virtual double PositionOf(Axis axis) = 0;
    // Presses (true) or lets go of (false) the camera's release.
    virtual void Shutter(bool pressed) = 0;
    // Stops `axis` at once, wherever it is.
    virtual void Stop(Axis axis) = 0;
    // Whether the head has a second output, wired to the camera's pre-release (its focus
    // half-press). Most heads have one output only, the release.
    virtual bool HasPreRelease() { return false; }
    // Presses or lets go of the pre-release; called only when HasPreRelease() is true.
    virtual void PreRelease(bool pressed) { (void)pressed; }
};

// The host's clock: monotonic time since some fixed start. A test or a dry run puts a clock
// of its own here whose sleeps take no real time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::milliseconds Now() = 0;
    // Returns once Now() has reached `when` (at once when it already has).
    virtual void SleepUntil(std::chrono::milliseconds when) = 0;
};

// A byte line to a head: a serial port, a pseudo-terminal, a TCP socket, or a simulator in
// memory. Write and Read throw HeadFailure when the line itself fails (not on a time-out).
class Transport {
  public:
    virtual ~Transport() = default;
    // Sends every byte of `bytes`.
    virtual void Write(std::string_view bytes) = 0;
    // Appends to `into` what arrives, waiting up to `timeout` for the first byte; returns
    // false when nothing came within it.
    virtual bool Read(std::string& into, std::chrono::milliseconds timeout) = 0;
};

} // namespace tarvix_head

#endif
