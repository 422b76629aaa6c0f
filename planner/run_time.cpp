#include "planner/run_time.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "planner/op_effects.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

using Op = CTarvixScript::op;

struct Drive {
    const char* option = nullptr;            // that gives its speed
    double CTarvixConfig::*factor = nullptr; // its speed factor
    double speed = 0;                        // degrees per second at factor 1
    double accel = 0;                        // seconds to full speed
    double at = 0;                           // where it stands, degrees
    double free_at = 0;                      // when it is still again, seconds
};

double AccelOf(const CTarvixConfig& config, std::int32_t device) {
    if (device < 0 || device >= CTarvixAssembly::kDevices) return 0;
    const std::int32_t ms = config.assembly.drive_accel_time[device];
    return ms > 0 ? ms / 1000.0 : 0;
}

class Clock {
  public:
    // Without `moves` only the sweeps take time: the head is at each place as it gets there.
    Clock(const CTarvixConfig& config, const DriveSpeeds& speeds, bool moves)
        : state_(std::make_unique<CTarvixConfig>(config)), moves_(moves) {
        pan_.option = "--pan-speed";
        pan_.factor = &CTarvixConfig::h_speed;
        pan_.speed = speeds.pan;
        pan_.accel = AccelOf(config, config.assembly.horizontal_drive);
        tilt_.option = "--tilt-speed";
        tilt_.factor = &CTarvixConfig::v_speed;
        tilt_.speed = speeds.tilt;
        tilt_.accel = AccelOf(config, config.assembly.vertical_drive);
    }

    // With `timeline` the clock as each op is reached goes there too.
    double Run(const CTarvixScript& plan, std::vector<double>* timeline = nullptr) {
        for (const Op* op = plan.first; op != nullptr; op = op->next) {
            if (timeline != nullptr) timeline->push_back(now_ * 1000);
            Visit(*op);
        }
        return std::max({now_, pan_.free_at, tilt_.free_at}) * 1000;
    }

  private:
    // The speed factor as the ops have left it; `speed` is the older global factor that a
    // configuration file folds into the axis factors when it is loaded.
    double Factor(const Drive& drive) const { return state_.get()->*drive.factor * state_->speed; }

    void Move(Drive& drive, double degrees) {
        const double d = std::fabs(degrees);
        if (d == 0) return;
        if (!(drive.speed > 0))
            throw Refusal(Printf("%s: the plan moves this drive; give its speed in degrees per "
                                 "second to estimate the run time",
                                 drive.option));
        const double v = drive.speed * Factor(drive), a = drive.accel;
        const double time = d >= v * a ? d / v + a : 2 * std::sqrt(d * a / v);
        drive.free_at = std::max(now_, drive.free_at) + time;
    }

    void MoveTo(Drive& drive, double target) {
        Move(drive, target - drive.at);
        drive.at = target;
    }

    Drive& DriveOf(Axis axis) { return axis == Axis::kTilt ? tilt_ : pan_; }

    // Both drives of a twister run together; the pan turns a full circle a row.
    void Twister(const OpEffect& effect) {
        const double turns = 360.0 * std::max(0, effect.rows);
        const double start = std::max({now_, pan_.free_at, tilt_.free_at});
        pan_.free_at = tilt_.free_at = start;
        Move(pan_, turns);
        Move(tilt_, effect.degrees);
        pan_.free_at = tilt_.free_at = std::max(pan_.free_at, tilt_.free_at);
        tilt_.at += effect.degrees;
    }

    void Visit(const Op& op) {
        const OpEffect effect = EffectOf(op);
        Drive& drive = DriveOf(effect.axis);
        switch (effect.motion) {
        case Motion::kTo:
            if (moves_)
                MoveTo(drive, effect.degrees);
            else
                drive.at = effect.degrees;
            break;
        case Motion::kSweep:
            Move(drive, effect.degrees);
            drive.at += effect.degrees;
            break;
        case Motion::kTwister:
            Twister(effect);
            break;
        case Motion::kNone:
            break;
        }
        if (effect.wait == Wait::kPlain || effect.wait == Wait::kRecover) {
            if (effect.milliseconds >= 0)
                now_ += effect.milliseconds / 1000.0;
            else if (effect.wait == Wait::kPlain)
                now_ = std::max({now_, pan_.free_at, tilt_.free_at});
        }
        // The speed factors come from the parameters as the ops leave them.
        ApplyParameter(effect, *state_);
    }

    std::unique_ptr<CTarvixConfig> state_; // a copy whose parameter stack the ops use
    bool moves_;
    Drive pan_, tilt_;
    double now_ = 0; // seconds
};

} // namespace

void CheckDriveSpeeds(const DriveSpeeds& speeds) {
    for (const auto& speed :
         {std::make_pair("--pan-speed", speeds.pan), std::make_pair("--tilt-speed", speeds.tilt)})
        if (!std::isnan(speed.second) &&
            !(speed.second >= kSlowestDrive && speed.second <= kFastestDrive))
            throw Refusal(Printf("%s: give the drive's speed as a positive number of degrees "
                                 "per second, from %s to %s (not %g)",
                                 speed.first, FormatNumber(kSlowestDrive, 3).c_str(),
                                 FormatNumber(kFastestDrive).c_str(), speed.second));
}

namespace {

double CheckedRunTime(double ms) {
    constexpr double kLongestRunMs = kLongestRunYears * 365.25 * 24 * 3600 * 1000;
    if (!(ms <= kLongestRunMs))
        throw Refusal(Printf("at these speeds (--pan-speed, --tilt-speed) and the plan's speed "
                             "factors the run would take more than %s years",
                             FormatNumber(kLongestRunYears).c_str()));
    return ms;
}

} // namespace

double EstimateRunTime(const CTarvixScript& plan, const CTarvixConfig& config,
                       const DriveSpeeds& speeds, bool moves) {
    return CheckedRunTime(Clock(config, speeds, moves).Run(plan));
}

std::vector<double> EstimateRunTimeline(const CTarvixScript& plan, const CTarvixConfig& config,
                                        const DriveSpeeds& speeds) {
    std::vector<double> timeline;
    const double ms = CheckedRunTime(Clock(config, speeds, true).Run(plan, &timeline));
    timeline.push_back(ms);
    return timeline;
}

} // namespace tarvix_planner
