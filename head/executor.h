// Running an operation script on a head: each op becomes calls on a Head and waits on a Clock,
// as one row of the executor's table says (head/executor.cpp). A front end first asks which ops
// the head cannot do, then runs the script and hears of its progress through an observer.
//
// Shots and tiles are numbered as `tarvix plan --from-shot N` numbers them, and a run that ends
// early names the shot a resume starts at by the planner's own resume rules (a tile's bracketed
// series and a sweep are shot again from their start).
#ifndef TARVIX_HEAD_EXECUTOR_H
#define TARVIX_HEAD_EXECUTOR_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "head/head.h"
#include "planner/plan_view.h"
#include "planner/run_time.h"

namespace tarvix_head {

// An op the head cannot do, found before anything moves.
struct RefusedOp {
    std::size_t index = 0; // 0-based, in the script's order
    std::uint32_t kind = 0;
    std::string why; // "op_zoom-angle: the head has no zoom drive"
};

// Every op of `script` that the executor refuses, in the script's order; empty when the whole
// script can run. Nothing here depends on the head: the check runs before a port is opened.
std::vector<RefusedOp> FindRefusedOps(const CTarvixScript& script);

// The speed a drive is assumed to turn at when the caller gives none, degrees per second: slow
// enough for any head of this protocol, so that a time-out it gives is never too short.
constexpr double kAssumedDriveSpeed = 5.0;
// A move's time-out is twice its expected time (distance over speed), never less than this:
// a short move still has to start, ramp up and down, and be polled over the line.
constexpr std::chrono::milliseconds kShortestMoveTimeout{5000};
// How far from its target a drive may stop and still have arrived, and how close to an image's
// angle a sweep must be for the image to be taken, degrees.
constexpr double kArrivalTolerance = 0.05;
// How often a wait asks the head and the observer, at most.
constexpr std::chrono::milliseconds kPollInterval{25};

struct ExecutorOptions {
    // Degrees per second of each drive, for the move time-outs and the time left; a speed not
    // given (NaN) is kAssumedDriveSpeed.
    tarvix_planner::DriveSpeeds speeds;
    // The number of the script's first image: 1 for a whole plan, and for a resumed one what
    // ResumeAtShot returned.
    std::uint64_t first_shot = 1;
    // The number of the script's first tile as the whole plan counts its tiles (a sweep's
    // images each one, as the views count them): 1 for a whole plan, and for a resumed one
    // what FirstTileLeft returns.
    std::uint64_t first_tile = 1;
};

// Where the run stands, told before each image of a stop tile is released and as a sweep
// starts.
struct Progress {
    std::uint64_t shot = 0;            // the number of the next image
    std::uint64_t last_shot = 0;       // the number of the plan's last image
    std::uint64_t tile = 0;            // 0-based, among the whole plan's tiles (first_tile)
    std::uint64_t tiles = 0;           // of the whole plan
    tarvix_planner::Angle pan, tilt;   // where the tile starts
    tarvix_planner::Seconds time_left; // by the planner's run-time model at the given speeds
};

// An image the camera took. A stop tile's image is told once its exposure's hold is over, a
// sweep's image as its release is pressed.
struct TakenShot {
    std::uint64_t number = 0; // 0 for a release outside any tile of the plan
    tarvix_planner::Angle planned_pan, planned_tilt;
    double pan = 0, tilt = 0;        // read back from the head as the release was pressed
    std::chrono::milliseconds at{0}; // the clock's time of the press
};

// What a front end hears of a run. Every callback has a default that does nothing; the run
// calls them on its own thread, and the head waits while one runs.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void OnProgress(const Progress& progress) { (void)progress; }
    virtual void OnShotTaken(const TakenShot& shot) { (void)shot; }
    // The text of an op_message, shot markers ("3/12") included.
    virtual void OnMessage(const char* text) { (void)text; }
    // Something the user should know that does not stop the run, told once.
    virtual void OnNote(const std::string& note) { (void)note; }
    // op_break: return once the user goes on (true) or asks to stop (false).
    virtual bool OnBreak(const Progress& progress) {
        (void)progress;
        return true;
    }
    // op_save_state: what hibernation keeps. `resume_shot` is the shot a resume would start
    // at now; 0 when every shot is taken.
    virtual void OnSaveState(std::uint64_t resume_shot) { (void)resume_shot; }
    // Asked before every op and at least every kPollInterval while waiting or moving; true
    // ends the run as interrupted (a signal, a user's stop).
    virtual bool StopRequested() { return false; }
};

enum class RunEnd {
    kFinished,    // every op ran
    kRefused,     // the script holds ops the head cannot do; nothing was called
    kInterrupted, // a stop request or a break the user ended
    kFailed,      // the head failed (HeadFailure): what still answered was stopped
};

struct RunResult {
    RunEnd end = RunEnd::kFinished;
    // Why it failed or was refused; of an interrupted run, what failed while stopping.
    std::string message;
    std::vector<RefusedOp> refused; // of a refused run
    std::uint64_t shots_taken = 0;  // images known to be taken in this run
    // The shot `--from-shot` starts at to take what this run left; 0 when every shot was
    // taken, and for a refused run, which took none.
    std::uint64_t resume_shot = 0;
};

// Runs `script` on `head` in the time of `clock`. `config` is the run's own copy of the
// configuration the plan was made from: op_push, op_set_real, op_set_int and op_pop change it,
// as the library's setters do, and the release of a sweep's image is held for its trigger
// time. A head turns at a speed of its own, so the speed factors are not applied (a note says
// so where the run would use them). On a stop request both axes are stopped and the release
// let go; on a HeadFailure whatever still answers is too, and the failure is the result. Any
// other exception (an observer's, running out of memory) passes on once the head is stopped.
RunResult RunScript(const CTarvixScript& script, CTarvixConfig& config, Head& head, Clock& clock,
                    RunObserver& observer, const ExecutorOptions& options = {});

} // namespace tarvix_head

#endif
