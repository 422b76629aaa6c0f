// Opens a head's line as the tool does, asks its firmware and counts per turn, moves the pan
// axis to an angle and waits for it to stand, and prints what the head reports:
//   tarvix_head_probe LINE DEGREES
//   firmware <pan> <tilt>
//   counts <pan> <tilt>
//   pan <degrees read back>
// Exits 3 with the failure on standard error when the head fails.
#include "head/merlin.h"
#include "head/steady_clock.h"
#include "head/transport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvix_head_probe LINE DEGREES\n");
        return 2;
    }
    using tarvix_head::Axis;
    try {
        tarvix_head::SteadyClock clock;
        const auto line = tarvix_head::OpenTransport(argv[1]);
        tarvix_head::MerlinHead head(*line, clock);
        std::printf("firmware %s %s\n", head.Firmware(Axis::kPan).c_str(),
                    head.Firmware(Axis::kTilt).c_str());
        std::printf("counts %u %u\n", head.CountsPerTurn(Axis::kPan),
                    head.CountsPerTurn(Axis::kTilt));
        head.MoveTo(Axis::kPan, std::strtod(argv[2], nullptr));
        const auto deadline = clock.Now() + std::chrono::seconds(20);
        while (head.IsMoving(Axis::kPan) && clock.Now() < deadline)
            clock.SleepUntil(clock.Now() + std::chrono::milliseconds(20));
        std::printf("pan %.4f\n", head.PositionOf(Axis::kPan));
        return 0;
    } catch (const tarvix_head::HeadFailure& failure) {
        std::fprintf(stderr, "tarvix_head_probe: %s\n", failure.what());
        return 3;
    }
}
