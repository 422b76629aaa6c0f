#include "head/executor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "plan/tile.h"
#include "planner/op_effects.h"
#include "planner/plan_rows.h"
#include "planner/refusal.h"
#include "planner/resume.h"
#include "planner/text_format.h"
#include "script/op_kinds.h"

namespace tarvix_head {

namespace {

using Op = CTarvixScript::op;
using S = CTarvixScript;
using std::chrono::milliseconds;
using tarvix_planner::Angle;
using tarvix_planner::OpEffect;
using tarvix_planner::PlanView;
using tarvix_planner::Tile;

constexpr std::size_t kNoTile = static_cast<std::size_t>(-1);

// Ends the walk as interrupted: a stop request, or a break the user ended.
struct StopRequest {};

const char* NameOf(std::uint32_t kind) {
    const tarvix::KindSpec* row = tarvix::FindKindByCode(kind);
    return row != nullptr ? row->name.data() : "op";
}

std::string Degrees(double degrees) {
    return tarvix_planner::FormatNumber(degrees, 3) + "\xC2\xB0";
}

// The tile of each op: from its opening op to the next tile's.
std::vector<std::size_t> TileOfEachOp(const PlanView& view, std::size_t ops) {
    std::vector<std::size_t> tiles(ops, kNoTile);
    for (std::size_t t = 0; t < view.tiles.size(); ++t) {
        const std::size_t end = t + 1 < view.tiles.size() ? view.tiles[t + 1].first_op : ops;
        for (std::size_t i = view.tiles[t].first_op; i < std::min(end, ops); ++i) tiles[i] = t;
    }
    return tiles;
}

bool IsSweepMove(const OpEffect& effect) {
    return effect.motion == tarvix_planner::Motion::kSweep ||
           effect.motion == tarvix_planner::Motion::kTwister;
}

double SpeedOr(double given) {
    return given >= tarvix_planner::kSlowestDrive && given <= tarvix_planner::kFastestDrive
               ? given
               : kAssumedDriveSpeed;
}

// Twice the time `degrees` take at `speed`, and never less than the shortest time-out.
milliseconds MoveTimeout(double degrees, double speed) {
    constexpr double kLongest = 1e12; // far beyond any run, and within the clock's range
    const double ms = std::min(kLongest, 2 * 1000 * std::fabs(degrees) / speed);
    return std::max(kShortestMoveTimeout, milliseconds(static_cast<std::int64_t>(ms)));
}

const char* AxisName(Axis axis) {
    return axis == Axis::kPan ? "pan" : "tilt";
}

// Where an image of a sweep is taken once the drive has reached it, in the sweep's direction.
bool Reached(double position, double angle, double direction) {
    return direction >= 0 ? position >= angle - kArrivalTolerance
                          : position <= angle + kArrivalTolerance;
}

// One drive as the run has sent it.
struct Drive {
    Axis axis;
    double speed;        // degrees per second, for its time-out
    double target = 0;   // where it was last sent; the head starts at 0
    bool sent = false;   // a move was sent since the last wait for the head
    milliseconds due{0}; // when that move has to be over
};

class Run;
using Handler = void (Run::*)(std::size_t index, const OpEffect& effect);

// What the executor does with one kind: a handler, or null with the reason the head cannot.
struct ExecutorRow {
    std::uint32_t kind;
    Handler run;
    const char* refusal;
};

const ExecutorRow* FindRow(std::uint32_t kind);

class Run {
  public:
    Run(const CTarvixScript& script, CTarvixConfig& config, Head& head, Clock& clock,
        RunObserver& observer, const ExecutorOptions& options)
        : ops_(tarvix_planner::OpsOf(script)), config_(config), head_(head), clock_(clock),
          observer_(observer), view_(View(script, options)),
          tile_of_op_(TileOfEachOp(view_, ops_.size())),
          tile_numbers_(TileNumbers(view_, options.first_tile)),
          timeline_(Timeline(script, options)), first_shot_(options.first_shot),
          next_shot_(options.first_shot), pan_{Axis::kPan, SpeedOr(options.speeds.pan)},
          tilt_{Axis::kTilt, SpeedOr(options.speeds.tilt)} {}

    RunResult Go() {
        RunResult result;
        try {
            NoteSpeedFactors();
            for (std::size_t i = 0; i < ops_.size(); ++i) Step(i);
            CompleteShot();
            result.end = RunEnd::kFinished;
        } catch (const StopRequest&) {
            result.end = RunEnd::kInterrupted;
            result.message = StopAll();
        } catch (const HeadFailure& failure) {
            result.end = RunEnd::kFailed;
            result.message = failure.what();
            StopAll();
        } catch (...) {
            StopAll();
            throw;
        }
        result.shots_taken = shots_taken_;
        result.resume_shot = tarvix_planner::ResumeStart(view_, next_shot_);
        return result;
    }

    // The handlers of the table, one a kind of effect.
    void Move(std::size_t, const OpEffect& effect) {
        LetGoBeforeMove();
        Send(DriveOf(effect.axis), effect.degrees);
    }

    void Wait(std::size_t, const OpEffect& effect) {
        if (effect.milliseconds >= 0)
            Sleep(milliseconds(effect.milliseconds));
        else if (effect.wait == tarvix_planner::Wait::kPlain)
            WaitForHead();
    }

    void PreRelease(std::size_t, const OpEffect&) {
        // A head of one output has no pre-release: the plan's wait after it is the time the
        // camera gets to prepare, and runs as any wait.
        if (!head_.HasPreRelease()) return;
        head_.PreRelease(true);
        pre_release_pressed_ = true;
    }

    void Shoot(std::size_t i, const OpEffect&) {
        if (shutter_pressed_) LetGo(); // each release the camera sees is a press of its own
        TakenShot shot = NextStopShot(i);
        Tell(i, shot.number);
        ReadBack(shot);
        shot.at = clock_.Now();
        Press();
        pending_ = shot;
        has_pending_ = true;
    }

    void Release(std::size_t, const OpEffect&) {
        LetGo();
        if (pre_release_pressed_) {
            head_.PreRelease(false);
            pre_release_pressed_ = false;
        }
    }

    void Message(std::size_t, const OpEffect& effect) {
        if (effect.message != nullptr) observer_.OnMessage(effect.message);
    }

    void Break(std::size_t i, const OpEffect&) {
        if (!observer_.OnBreak(ProgressAt(i, next_shot_))) throw StopRequest{};
    }

    void SaveState(std::size_t, const OpEffect&) {
        observer_.OnSaveState(tarvix_planner::ResumeStart(view_, next_shot_));
    }

    void SetParameter(std::size_t, const OpEffect& effect) {
        tarvix_planner::ApplyParameter(effect, config_);
    }

    void Sweep(std::size_t i, const OpEffect& effect) {
        LetGoBeforeMove();
        const std::size_t t = tile_of_op_[i];
        const Tile& tile = view_.tiles[t];
        Drive& drive = DriveOf(effect.axis);
        Tell(i, tile.first_shot);
        Send(drive, drive.target + effect.degrees);
        const bool pan = effect.axis == tarvix_planner::Axis::kPan;
        SweepAlong(t, drive, effect.degrees, [this, t, pan](std::uint64_t k) {
            const tarvix_planner::Shot shot = tarvix_planner::ShotOf(view_, t, k);
            return (pan ? shot.pan : shot.tilt).degrees;
        });
    }

    // The pan turns a full circle a row while the tilt goes by its span; each image is taken
    // as the pan passes its place in its row's circle.
    void Twister(std::size_t i, const OpEffect& effect) {
        LetGoBeforeMove();
        const std::size_t t = tile_of_op_[i];
        const Tile& tile = view_.tiles[t];
        Tell(i, tile.first_shot);
        const double turn = 360.0 * std::max(0, effect.rows);
        Send(pan_, pan_.target + turn);
        Send(tilt_, tilt_.target + effect.degrees);
        SweepAlong(t, pan_, turn, [this, t, &tile](std::uint64_t k) {
            const double row = tile.columns > 0 ? static_cast<double>(k / tile.columns) : 0;
            return tarvix_planner::ShotOf(view_, t, k).pan.degrees + 360.0 * row;
        });
    }

  private:
    static PlanView View(const CTarvixScript& script, const ExecutorOptions& options) {
        tarvix_planner::PlanOrigin origin;
        origin.first_shot = options.first_shot;
        return tarvix_planner::ViewPlan(script, origin);
    }

    // The 0-based number in the whole plan of each tile, then the whole plan's tile count.
    static std::vector<std::uint64_t> TileNumbers(const PlanView& view, std::uint64_t first_tile) {
        std::vector<std::uint64_t> numbers;
        numbers.reserve(view.tiles.size() + 1);
        std::uint64_t number = first_tile > 0 ? first_tile - 1 : 0;
        for (const Tile& tile : view.tiles) {
            numbers.push_back(number);
            number += tarvix_planner::PositionsOf(tile);
        }
        numbers.push_back(number);
        return numbers;
    }

    std::vector<double> Timeline(const CTarvixScript& script, const ExecutorOptions& options) {
        tarvix_planner::DriveSpeeds speeds;
        speeds.pan = SpeedOr(options.speeds.pan);
        speeds.tilt = SpeedOr(options.speeds.tilt);
        try {
            return tarvix_planner::EstimateRunTimeline(script, config_, speeds);
        } catch (const tarvix_planner::Refusal&) {
            return {}; // a run beyond the model's reach: no time left to show
        }
    }

    void Step(std::size_t i) {
        if (observer_.StopRequested()) throw StopRequest{};
        const OpEffect effect = tarvix_planner::EffectOf(*ops_[i]);
        if (EndsExposure(effect)) CompleteShot();
        (this->*FindRow(ops_[i]->kind)->run)(i, effect);
    }

    // The note a run gives once: the head's goto speed is its own.
    void NoteSpeedFactors() {
        bool changed = config_.h_speed * config_.speed != 1 || config_.v_speed * config_.speed != 1;
        for (const Op* op : ops_)
            changed = changed || tarvix_planner::ChangesParameter(tarvix_planner::EffectOf(*op));
        if (changed)
            observer_.OnNote("the head moves at its own goto speed: the plan's speed factors "
                             "(h_speed, v_speed) are kept but not applied");
    }

    // An exposure's hold is over once an op other than its timed waits, its release or a
    // manual tile's break comes.
    static bool EndsExposure(const OpEffect& effect) {
        const bool timed_wait =
            effect.wait == tarvix_planner::Wait::kPlain && effect.milliseconds >= 0;
        return !timed_wait && effect.wait != tarvix_planner::Wait::kUser &&
               effect.release != tarvix_planner::Release::kEnd;
    }

    void CompleteShot() {
        if (!has_pending_) return;
        has_pending_ = false;
        Taken(pending_);
    }

    void Taken(const TakenShot& shot) {
        ++shots_taken_;
        if (shot.number >= next_shot_) next_shot_ = shot.number + 1;
        observer_.OnShotTaken(shot);
    }

    // The next image of a stop tile: the tile's exposures in their order; a release beyond
    // them, or outside any tile, takes an image the plan does not number.
    TakenShot NextStopShot(std::size_t i) {
        TakenShot shot;
        const std::size_t t = tile_of_op_[i];
        if (t != shoot_tile_) {
            shoot_tile_ = t;
            shoots_in_tile_ = 0;
        }
        const std::size_t k = shoots_in_tile_++;
        if (t == kNoTile || k >= view_.tiles[t].exposures) return shot;
        const tarvix_planner::Shot& planned = view_.exposures[view_.tiles[t].first_exposure + k];
        shot.number = planned.number;
        shot.planned_pan = planned.pan;
        shot.planned_tilt = planned.tilt;
        return shot;
    }

    Progress ProgressAt(std::size_t i, std::uint64_t shot) const {
        Progress progress;
        progress.shot = shot;
        progress.last_shot = first_shot_ + view_.shots - 1;
        progress.tiles = tile_numbers_.back();
        const std::size_t t = tile_of_op_[i];
        if (t != kNoTile) {
            progress.tile = tile_numbers_[t];
            progress.pan = view_.tiles[t].pan;
            progress.tilt = view_.tiles[t].tilt;
        }
        if (!timeline_.empty())
            progress.time_left = {true, std::max(0.0, timeline_.back() - timeline_[i]) / 1000};
        return progress;
    }

    void Tell(std::size_t i, std::uint64_t shot) {
        if (shot != 0) observer_.OnProgress(ProgressAt(i, shot));
    }

    Drive& DriveOf(tarvix_planner::Axis axis) {
        return axis == tarvix_planner::Axis::kTilt ? tilt_ : pan_;
    }

    void Send(Drive& drive, double degrees) {
        head_.MoveTo(drive.axis, degrees);
        drive.due = clock_.Now() + MoveTimeout(degrees - drive.target, drive.speed);
        drive.target = degrees;
        drive.sent = true;
    }

    void ReadBack(TakenShot& shot) {
        shot.pan = head_.PositionOf(Axis::kPan);
        shot.tilt = head_.PositionOf(Axis::kTilt);
    }

    void Press() {
        shutter_pressed_ = true; // before the call: a failing call may have pressed it
        head_.Shutter(true);
    }

    void LetGo() {
        head_.Shutter(false);
        shutter_pressed_ = false;
    }

    // A manual tile leaves its release pressed; the head lets go before it moves on.
    void LetGoBeforeMove() {
        if (shutter_pressed_) LetGo();
    }

    // Sleeps until `when` in slices short enough to hear a stop request.
    void SleepUntil(milliseconds when) {
        for (;;) {
            if (observer_.StopRequested()) throw StopRequest{};
            const milliseconds now = clock_.Now();
            if (now >= when) return;
            clock_.SleepUntil(std::min(when, now + kPollInterval));
        }
    }

    void Sleep(milliseconds duration) { SleepUntil(clock_.Now() + duration); }

    // The next round of a poll that began at `round`: the rounds keep their pace however
    // long the head takes to answer.
    void NextRound(milliseconds round) { SleepUntil(round + kPollInterval); }

    // A drive still turning after its time-out has failed to arrive.
    void CheckDue(const Drive& drive, milliseconds started) const {
        const milliseconds due = drive.sent ? drive.due : started + kShortestMoveTimeout;
        if (clock_.Now() <= due) return;
        throw HeadFailure(tarvix_planner::Printf(
            "the %s did not arrive at %s within %.1f s (twice the move's time at %s/s, and "
            "at least %.0f s)",
            AxisName(drive.axis), Degrees(drive.target).c_str(),
            static_cast<double>((due - started).count()) / 1000, Degrees(drive.speed).c_str(),
            static_cast<double>(kShortestMoveTimeout.count()) / 1000));
    }

    // A drive that stopped away from where it was sent has not arrived either.
    void CheckArrived(Drive& drive) {
        if (!drive.sent) return;
        drive.sent = false;
        const double at = head_.PositionOf(drive.axis);
        if (std::fabs(at - drive.target) <= kArrivalTolerance) return;
        throw HeadFailure(tarvix_planner::Printf("the %s stopped at %s instead of %s",
                                                 AxisName(drive.axis), Degrees(at).c_str(),
                                                 Degrees(drive.target).c_str()));
    }

    void WaitForHead() {
        const milliseconds started = clock_.Now();
        for (;;) {
            const milliseconds round = clock_.Now();
            const bool pan = head_.IsMoving(Axis::kPan);
            const bool tilt = head_.IsMoving(Axis::kTilt);
            if (!pan && !tilt) break;
            if (pan) CheckDue(pan_, started);
            if (tilt) CheckDue(tilt_, started);
            NextRound(round);
        }
        CheckArrived(pan_);
        CheckArrived(tilt_);
    }

    // Follows `drive` along a sweep of `span` degrees and takes image k of tile t as it
    // reaches angle_of(k); then waits for the other drive of a twister, and the ends.
    void SweepAlong(std::size_t t, Drive& drive, double span,
                    const std::function<double(std::uint64_t)>& angle_of) {
        const milliseconds started = clock_.Now();
        const Tile& tile = view_.tiles[t];
        const std::uint64_t images = tarvix_planner::ShotsOf(tile);
        std::uint64_t k = 0;
        milliseconds let_go{0};
        const milliseconds hold{tarvix::Milliseconds(tarvix::TriggerHold(config_))};
        for (;;) {
            const milliseconds round = clock_.Now();
            const bool moving = head_.IsMoving(drive.axis);
            const double at = head_.PositionOf(drive.axis);
            for (; k < images && Reached(at, angle_of(k), span); ++k) {
                if (shutter_pressed_) LetGo();
                TakenShot shot;
                const tarvix_planner::Shot planned = tarvix_planner::ShotOf(view_, t, k);
                shot.number = planned.number;
                shot.planned_pan = planned.pan;
                shot.planned_tilt = planned.tilt;
                shot.at = clock_.Now();
                Press();
                (drive.axis == Axis::kPan ? shot.pan : shot.tilt) = at;
                (drive.axis == Axis::kPan ? shot.tilt : shot.pan) =
                    head_.PositionOf(drive.axis == Axis::kPan ? Axis::kTilt : Axis::kPan);
                let_go = shot.at + hold;
                Taken(shot);
            }
            if (shutter_pressed_ && clock_.Now() >= let_go) LetGo();
            if (!moving) break;
            CheckDue(drive, started);
            NextRound(round);
        }
        if (shutter_pressed_) {
            SleepUntil(let_go);
            LetGo();
        }
        if (k < images)
            throw HeadFailure(tarvix_planner::Printf(
                "the %s stopped before image %llu of the sweep, at %s", AxisName(drive.axis),
                static_cast<unsigned long long>(tile.first_shot + k),
                Degrees(angle_of(k)).c_str()));
        WaitForHead();
    }

    // Stops both drives and lets go of the release, each even when another fails; returns
    // what failed, or nothing.
    std::string StopAll() {
        std::string failed;
        const auto attempt = [&failed](auto&& call) {
            try {
                call();
            } catch (const HeadFailure& failure) {
                if (failed.empty()) failed = failure.what();
            }
        };
        attempt([this] { head_.Stop(Axis::kPan); });
        attempt([this] { head_.Stop(Axis::kTilt); });
        attempt([this] { head_.Shutter(false); });
        if (pre_release_pressed_) attempt([this] { head_.PreRelease(false); });
        return failed;
    }

    std::vector<const Op*> ops_;
    CTarvixConfig& config_;
    Head& head_;
    Clock& clock_;
    RunObserver& observer_;
    PlanView view_;
    std::vector<std::size_t> tile_of_op_;
    std::vector<std::uint64_t> tile_numbers_;
    std::vector<double> timeline_; // ms at each op, then the run time; empty when unknown
    std::uint64_t first_shot_;
    std::uint64_t next_shot_; // the first not known to be taken
    std::uint64_t shots_taken_ = 0;
    Drive pan_, tilt_;
    bool shutter_pressed_ = false;
    bool pre_release_pressed_ = false;
    TakenShot pending_; // an exposure whose hold is running
    bool has_pending_ = false;
    std::size_t shoot_tile_ = kNoTile;
    std::size_t shoots_in_tile_ = 0;
};

constexpr ExecutorRow Runs(std::uint32_t kind, Handler run) {
    return {kind, run, nullptr};
}

constexpr ExecutorRow Refuses(std::uint32_t kind, const char* why) {
    return {kind, nullptr, why};
}

// In the order of the kind table.
constexpr ExecutorRow kExecutorRows[] = {
    Runs(S::op_h_angle, &Run::Move),
    Runs(S::op_v_angle, &Run::Move),
    Runs(S::op_wait, &Run::Wait),
    Runs(S::op_wait_recover, &Run::Wait),
    Runs(S::op_preshoot, &Run::PreRelease),
    Runs(S::op_shoot, &Run::Shoot),
    Runs(S::op_release, &Run::Release),
    Runs(S::op_message, &Run::Message),
    Runs(S::op_break, &Run::Break),
    Runs(S::op_save_state, &Run::SaveState),
    Refuses(S::op_load_state, "the head keeps no saved state of its own to load"),
    Refuses(S::op_zoom_angle, "the head has no zoom drive"),
    Refuses(S::op_exit, "a run ends where its script ends; an exit would leave the ops after it "
                        "unrun"),
    Refuses(S::op_aperture, "the head has no iris unit"),
    Refuses(S::op_focus_pos, "the head has no focus unit"),
    Runs(S::op_h_speed, &Run::SetParameter),
    Runs(S::op_v_speed, &Run::SetParameter),
    Refuses(S::op_sync_preshoot, "the head has no synchronised release of several devices"),
    Refuses(S::op_sync_shoot, "the head has no synchronised release of several devices"),
    Refuses(S::op_sync_h_angle, "the head has no synchronised moves but its sweeps"),
    Refuses(S::op_sync_v_angle, "the head has no synchronised moves but its sweeps"),
    Refuses(S::op_sync_zoom_angle, "the head has no zoom drive"),
    Refuses(S::op_sync_drive_angle, "the head has no drives but its pan and tilt"),
    Refuses(S::op_sync_out_h, "the head has no synchronised outputs"),
    Refuses(S::op_sync_out_v, "the head has no synchronised outputs"),
    Refuses(S::op_sync_out_zoom, "the head has no synchronised outputs"),
    Refuses(S::op_sync_out_drive, "the head has no synchronised outputs"),
    Runs(S::op_sync_quickshot, &Run::Sweep),
    Runs(S::op_sync_twister, &Run::Twister),
    Runs(S::op_sync_quickcolumn, &Run::Sweep),
    Refuses(S::op_drive_angle, "the head has no drives but its pan and tilt"),
    Runs(S::op_set_int, &Run::SetParameter),
    Runs(S::op_set_real, &Run::SetParameter),
    Runs(S::op_push, &Run::SetParameter),
    Runs(S::op_pop, &Run::SetParameter),
    Refuses(S::op_laserscan, "the head has no laser tracker"),
    Refuses(S::op_wait_exposure, "the head hears nothing from the camera, so it cannot wait for "
                                 "an exposure to end"),
    Refuses(S::op_raw_cmd, "the head has no device bus to send a raw command to"),
};

const ExecutorRow* FindRow(std::uint32_t kind) {
    for (const ExecutorRow& row : kExecutorRows)
        if (row.kind == kind) return &row;
    return nullptr;
}

// Why op i cannot run, or nothing: a kind the head lacks, an angle no drive can go to, or a
// sweep outside a tile of its own, whose images the plan does not number.
std::string RefusalOf(const Op& op, std::size_t i, const PlanView& view,
                      const std::vector<std::size_t>& tile_of_op, std::vector<bool>& swept) {
    const ExecutorRow* row = FindRow(op.kind);
    if (row == nullptr)
        return tarvix_planner::Printf("an op of code 0x%08X, which is no kind of op",
                                      static_cast<unsigned>(op.kind));
    if (row->run == nullptr) return std::string(NameOf(op.kind)) + ": " + row->refusal;
    const OpEffect effect = tarvix_planner::EffectOf(op);
    if (effect.motion != tarvix_planner::Motion::kNone && !std::isfinite(effect.degrees))
        return std::string(NameOf(op.kind)) + ": its angle is not a number";
    if (!IsSweepMove(effect)) return {};
    const std::size_t t = tile_of_op[i];
    if (t == kNoTile || !tarvix_planner::IsSweep(view.tiles[t]))
        return std::string(NameOf(op.kind)) +
               ": a sweep starts a tile of its own, after an op_save_state";
    if (swept[t])
        return std::string(NameOf(op.kind)) + ": a second sweep in one tile, which numbers the "
                                              "images of only one";
    swept[t] = true;
    return {};
}

} // namespace

std::vector<RefusedOp> FindRefusedOps(const CTarvixScript& script) {
    const std::vector<const Op*> ops = tarvix_planner::OpsOf(script);
    const PlanView view = tarvix_planner::ViewPlan(script);
    const std::vector<std::size_t> tile_of_op = TileOfEachOp(view, ops.size());
    std::vector<bool> swept(view.tiles.size(), false);
    std::vector<RefusedOp> refused;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::string why = RefusalOf(*ops[i], i, view, tile_of_op, swept);
        if (!why.empty()) refused.push_back({i, ops[i]->kind, std::move(why)});
    }
    return refused;
}

RunResult RunScript(const CTarvixScript& script, CTarvixConfig& config, Head& head, Clock& clock,
                    RunObserver& observer, const ExecutorOptions& options) {
    RunResult result;
    result.refused = FindRefusedOps(script);
    if (!result.refused.empty()) {
        result.end = RunEnd::kRefused;
        result.message = "the head cannot do " + result.refused.front().why;
        return result;
    }
    return Run(script, config, head, clock, observer, options).Go();
}

} // namespace tarvix_head
