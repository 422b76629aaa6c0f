// Plans built by hand and by the library, lenses and fit requests, shared by the tests of the
// planner's views.
#ifndef TARVIX_TESTS_PLANNER_VIEWS_SUPPORT_H
#define TARVIX_TESTS_PLANNER_VIEWS_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/fit_request.h"
#include "../support/lens_data.h"
#include "planner/fit.h"
#include "planner/lens_model.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_views_test {

using namespace tarvix_planner;
using tarvix_test::AskedFit;
using S = CTarvixScript;

// Builds scripts in the shape the plan generation writes them.
class PlanBuilder {
  public:
    explicit PlanBuilder(S& script) : s_(script) {}
    PlanBuilder& Op(std::uint32_t kind) {
        s_.AddOp()->kind = kind;
        return *this;
    }
    PlanBuilder& Int(std::uint32_t kind, std::int32_t value) {
        S::op* op = s_.AddOp();
        op->kind = kind;
        op->arg1.i = value;
        return *this;
    }
    PlanBuilder& Real(std::uint32_t kind, double value) {
        S::op* op = s_.AddOp();
        op->kind = kind;
        op->arg1.d = value;
        return *this;
    }
    PlanBuilder& Text(std::uint32_t kind, const char* text) {
        S::op* op = s_.AddOp();
        op->kind = kind;
        s_.SetOpMsg(op, const_cast<char*>(text));
        return *this;
    }
    PlanBuilder& Title() {
        return Text(S::op_message, "Automatic generated script for TARVIXcompact");
    }
    PlanBuilder& OpenPass() { return Int(S::op_wait, -1); }
    // One stop-and-shoot tile: exposure of `hold_ms` with a relay time of `trigger_ms`.
    PlanBuilder& Tile(const std::vector<std::pair<const char*, int>>& shots, int trigger_ms = 500) {
        Int(S::op_wait, -1).Op(S::op_save_state).Op(S::op_preshoot).Int(S::op_wait, 500);
        for (const auto& shot : shots) {
            Text(S::op_message, shot.first).Op(S::op_shoot);
            if (shot.second > trigger_ms) {
                Int(S::op_wait, trigger_ms)
                    .Op(S::op_release)
                    .Int(S::op_wait, shot.second - trigger_ms);
            } else {
                Int(S::op_wait, shot.second).Op(S::op_release);
            }
        }
        return *this;
    }
    PlanBuilder& Sweep(const char* shot, std::int32_t columns, double degrees) {
        Int(S::op_wait, -1).Op(S::op_save_state).Op(S::op_preshoot).Int(S::op_wait, 500);
        Text(S::op_message, shot);
        S::op* op = s_.AddOp();
        op->kind = S::op_sync_quickshot;
        op->arg1.i = 0;
        op->arg2.i = columns;
        op->arg3.d = degrees;
        return Int(S::op_wait, -1).Op(S::op_release);
    }

  private:
    S& s_;
};

// The worked example of a 2 x 2 plan: rows at -20 and 20, columns at 0 and 180.
inline void TwoByTwo(S& script) {
    PlanBuilder(script)
        .Title()
        .OpenPass()
        .Real(S::op_v_angle, -20)
        .Real(S::op_h_angle, 0)
        .Tile({{"1/4", 1000}})
        .Real(S::op_h_angle, 180)
        .Tile({{"2/4", 1000}})
        .Real(S::op_v_angle, 20)
        .Real(S::op_h_angle, 0)
        .Tile({{"3/4", 1000}})
        .Real(S::op_h_angle, 180)
        .Tile({{"4/4", 1000}});
}

inline std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A plan as the library generates it from parameter lines, on a head with a pan drive (0) and
// a tilt drive (1), and the view the tool makes of it with its configuration.
class Generated {
  public:
    explicit Generated(const std::vector<std::string>& lines)
        : config_(std::make_unique<CTarvixConfig>()) {
        config_->assembly.horizontal_drive = 0;
        config_->assembly.vertical_drive = 1;
        for (std::string line : lines) config_->SetParameter(line.data());
        config_->ComputeOps(plan_);
        view_ = ViewPlan(plan_, {config_.get()});
    }

    const PlanView& view() const { return view_; }
    const S& plan() const { return plan_; }
    const CTarvixConfig& config() const { return *config_; }

    std::vector<Shot> Shots() const {
        std::vector<Shot> shots;
        ForEachShot(view_, [&shots](const Shot& shot) { shots.push_back(shot); });
        return shots;
    }

  private:
    std::unique_ptr<CTarvixConfig> config_;
    S plan_;
    PlanView view_;
};

inline std::vector<std::string> With(std::vector<std::string> lines,
                                     const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Three rows of eight, as the shipped example.
inline const std::vector<std::string> kThreeRows = {
    "h-angle=360", "h-stopover-cnt=8", "v-l-angle=-30", "v-h-angle=30", "v-stopover-cnt=3"};

inline tarvix_planner::Lens LensOf(double focal, Projection projection = Projection::kRectilinear,
                                   double w = 36, double h = 24) {
    return tarvix_planner::Lens(tarvix_test::Data(projection, focal, false, w, h));
}

inline std::vector<std::string> LinesOfFit(const FitRequest& request, const FitResult& fit,
                                           std::uint32_t columns, std::uint32_t rows) {
    return {"h-angle=" + FormatNumber(request.h_angle),
            "h-stopover-cnt=" + std::to_string(columns),
            "v-l-angle=" + FormatNumber(fit.v_l_angle, 9),
            "v-h-angle=" + FormatNumber(fit.v_h_angle, 9),
            "v-stopover-cnt=" + std::to_string(rows),
            std::string("tilecount-reduction=") + (fit.reduction ? "true" : "false")};
}

} // namespace tarvix_views_test

#endif
