#include "plan_view.h"

#include <cstdlib>
#include <cstring>

#include "messages.h"

namespace tarvix_tool {

namespace {

using Op = CTarvixScript::op;

bool IsKind(const Op* op, std::uint32_t kind) {
    return op != nullptr && op->kind == kind;
}

bool IsWaitForHead(const Op* op) {
    return IsKind(op, CTarvixScript::op_wait) && op->arg1.i == -1;
}

// A shot marker once numbered reads "k/N"; the title and other messages do not.
bool ParseShotNumber(const Op* op, std::uint32_t* number) {
    if (!IsKind(op, CTarvixScript::op_message) || op->text == nullptr) return false;
    const char* text = op->text;
    char* end = nullptr;
    if (*text < '0' || *text > '9') return false;
    const unsigned long shot = std::strtoul(text, &end, 10);
    if (*end != '/' || end[1] < '0' || end[1] > '9') return false;
    std::strtoul(end + 1, &end, 10);
    if (*end != '\0' || shot == 0 || shot > 0xFFFFFFFFul) return false;
    *number = static_cast<std::uint32_t>(shot);
    return true;
}

class Walker {
  public:
    explicit Walker(const CTarvixScript& script) : ops_(OpsOf(script)) {}

    PlanView Walk() {
        view_.ops = ops_.size();
        for (std::size_t i = 0; i < ops_.size(); ++i) Visit(i);
        if (view_.passes == 0 && !view_.tiles.empty()) view_.passes = 1;
        return view_;
    }

  private:
    const Op* At(std::size_t i) const { return i < ops_.size() ? ops_[i] : nullptr; }

    // The op_wait(-1) that opens a pass is the only one followed neither by the state save of
    // a tile nor by the release that ends a sweep.
    bool OpensPass(std::size_t i) const {
        return IsWaitForHead(At(i)) && !IsKind(At(i + 1), CTarvixScript::op_save_state) &&
               !IsKind(At(i + 1), CTarvixScript::op_release);
    }

    void Visit(std::size_t i) {
        const Op* op = ops_[i];
        switch (op->kind) {
        case CTarvixScript::op_h_angle:
            pan_ = {true, op->arg1.d};
            break;
        case CTarvixScript::op_v_angle:
            tilt_ = {true, op->arg1.d};
            break;
        case CTarvixScript::op_wait:
        case CTarvixScript::op_wait_recover:
            if (op->arg1.i >= 0) view_.timed_wait_ms += static_cast<std::uint64_t>(op->arg1.i);
            if (OpensPass(i)) pass_ = view_.passes++;
            break;
        case CTarvixScript::op_save_state:
            StartTile(i);
            break;
        case CTarvixScript::op_message:
            MaybeShot(i);
            break;
        case CTarvixScript::op_sync_quickshot:
            Sweep(TileKind::kPanSweep, op->arg2.i, op->arg3.d);
            break;
        case CTarvixScript::op_sync_quickcolumn:
            Sweep(TileKind::kTiltSweep, op->arg2.i, op->arg3.d);
            break;
        case CTarvixScript::op_sync_twister:
            Twister(op);
            break;
        default:
            break;
        }
    }

    void StartTile(std::size_t i) {
        Tile tile;
        tile.pan = pan_;
        tile.tilt = tilt_;
        tile.pass = view_.passes == 0 ? 0 : pass_;
        tile.first_op = static_cast<std::uint32_t>(i > 0 && IsWaitForHead(At(i - 1)) ? i - 1 : i);
        view_.tiles.push_back(tile);
        in_tile_ = true;
    }

    Tile* CurrentTile() { return in_tile_ ? &view_.tiles.back() : nullptr; }

    void MaybeShot(std::size_t i) {
        Shot shot;
        if (!ParseShotNumber(ops_[i], &shot.number)) return;
        shot.pan = pan_;
        shot.tilt = tilt_;
        Tile* tile = CurrentTile();
        if (tile != nullptr) {
            shot.tile = static_cast<std::uint32_t>(view_.tiles.size() - 1);
            shot.bracket = static_cast<std::uint32_t>(tile->shots.size()) + 1;
            tile->shots.push_back(static_cast<std::uint32_t>(view_.shots.size()));
        }
        if (IsKind(At(i + 1), CTarvixScript::op_shoot)) ReadExposure(i + 2, &shot);
        view_.shots.push_back(shot);
    }

    // After op_shoot the release timing holds the position with op_wait ops around the
    // op_release; their sum is the exposure. A break instead leaves the release to the user.
    void ReadExposure(std::size_t i, Shot* shot) {
        std::uint64_t held_ms = 0;
        bool released = false;
        for (; i < ops_.size(); ++i) {
            const Op* op = ops_[i];
            if (op->kind == CTarvixScript::op_release) {
                released = true;
            } else if (op->kind == CTarvixScript::op_wait && op->arg1.i >= 0) {
                held_ms += static_cast<std::uint64_t>(op->arg1.i);
            } else {
                break;
            }
        }
        if (released) {
            shot->exposure_known = true;
            shot->exposure = static_cast<double>(held_ms) / 1000.0;
        } else if (IsKind(At(i), CTarvixScript::op_break) && CurrentTile() != nullptr) {
            CurrentTile()->kind = TileKind::kManual;
        }
    }

    void Sweep(TileKind kind, std::int32_t positions, double sweep) {
        Tile* tile = CurrentTile();
        if (tile == nullptr) return;
        tile->kind = kind;
        tile->sweep = sweep;
        tile->positions = positions > 0 ? static_cast<std::uint32_t>(positions) : 0;
    }

    void Twister(const Op* op) {
        Tile* tile = CurrentTile();
        if (tile == nullptr) return;
        tile->kind = TileKind::kTwister;
        tile->rows = op->arg2.i > 0 ? static_cast<std::uint32_t>(op->arg2.i) : 0;
        tile->columns = op->arg3.i > 0 ? static_cast<std::uint32_t>(op->arg3.i) : 0;
        tile->sweep = op->arg4.d;
        tile->positions = tile->rows * tile->columns;
    }

    std::vector<const Op*> ops_;
    PlanView view_;
    Angle pan_, tilt_;
    std::uint32_t pass_ = 0;
    bool in_tile_ = false;
};

} // namespace

std::vector<const CTarvixScript::op*> OpsOf(const CTarvixScript& script) {
    std::vector<const CTarvixScript::op*> ops;
    for (const CTarvixScript::op* op = script.first; op != nullptr; op = op->next)
        ops.push_back(op);
    return ops;
}

PlanView ViewPlan(const CTarvixScript& script) {
    return Walker(script).Walk();
}

std::string FormatDuration(std::uint64_t milliseconds) {
    const std::uint64_t seconds = milliseconds / 1000;
    return Printf("%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
}

} // namespace tarvix_tool
