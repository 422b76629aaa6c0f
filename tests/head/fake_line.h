// A clock that moves only when told or slept on, and a byte line whose answers a test scripts
// command by command: what the driver under test writes, and when each byte reaches it.
#ifndef TARVIX_TESTS_HEAD_FAKE_LINE_H
#define TARVIX_TESTS_HEAD_FAKE_LINE_H

#include "head/head.h"

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tarvix_head_test {

class FakeClock : public tarvix_head::Clock {
  public:
    std::chrono::milliseconds Now() override { return now_; }
    void SleepUntil(std::chrono::milliseconds when) override {
        if (when > now_) now_ = when;
    }
    void Advance(std::chrono::milliseconds by) { now_ += by; }

  private:
    std::chrono::milliseconds now_{0};
};

// Each command written (without its '\r') is handed to `respond`, whose chunks then arrive one
// per Read. A Read with nothing waiting lets the whole time-out pass on the clock. With `echo`
// the command itself arrives first, as on a line whose TX is tied to RX.
class ScriptedLine : public tarvix_head::Transport {
  public:
    using Responder = std::function<std::vector<std::string>(const std::string& command)>;
    ScriptedLine(FakeClock& clock, Responder respond, bool echo = false)
        : clock_(clock), respond_(std::move(respond)), echo_(echo) {}

    void Write(std::string_view bytes) override {
        std::string command(bytes);
        if (echo_) waiting_.push_back(command);
        if (!command.empty() && command.back() == '\r') command.pop_back();
        written.push_back(command);
        for (std::string& chunk : respond_(command)) waiting_.push_back(std::move(chunk));
    }
    bool Read(std::string& into, std::chrono::milliseconds timeout) override {
        if (waiting_.empty()) {
            clock_.Advance(timeout);
            return false;
        }
        into += waiting_.front();
        waiting_.pop_front();
        return true;
    }
    // Bytes on the line before anything was written, as a head's start-up noise.
    void Preload(std::string bytes) { waiting_.push_back(std::move(bytes)); }

    std::vector<std::string> written;

  private:
    FakeClock& clock_;
    Responder respond_;
    bool echo_;
    std::deque<std::string> waiting_;
};

} // namespace tarvix_head_test

#endif
