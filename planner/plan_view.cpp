#include "planner/plan_view.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "plan/tile.h"
#include "planner/op_effects.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

using Op = CTarvixScript::op;

bool IsWaitForHead(const OpEffect& effect) {
    return effect.wait == Wait::kPlain && effect.milliseconds == -1;
}

bool IsTimedWait(const OpEffect& effect) {
    return (effect.wait == Wait::kPlain || effect.wait == Wait::kRecover) &&
           effect.milliseconds >= 0;
}

// A shot marker once numbered reads "k/N"; the title and other messages do not.
bool ParseShotNumber(const OpEffect& effect, std::uint32_t* number) {
    const char* text = effect.message;
    if (text == nullptr) return false;
    char* end = nullptr;
    if (*text < '0' || *text > '9') return false;
    const unsigned long shot = std::strtoul(text, &end, 10);
    if (*end != '/' || end[1] < '0' || end[1] > '9') return false;
    std::strtoul(end + 1, &end, 10);
    if (*end != '\0' || shot == 0 || shot > 0xFFFFFFFFul) return false;
    *number = static_cast<std::uint32_t>(shot);
    return true;
}

std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

bool IsSweepMove(const OpEffect& effect) {
    return effect.motion == Motion::kSweep || effect.motion == Motion::kTwister;
}

// A negative exposure-time asks for no timed exposure.
Seconds NominalExposure(const CTarvixConfig* config, std::uint32_t n, std::uint32_t k) {
    if (config == nullptr || !(config->exposure_time >= 0)) return {};
    return {true, tarvix::BracketExposure(*config, n, k)};
}

class Walker {
  public:
    Walker(const CTarvixScript& script, const PlanOrigin& origin)
        : script_(script), origin_(origin) {}

    // Along the list itself: a large plan's ops are many, and a list of them would be large too.
    PlanView Walk() {
        std::size_t i = 0;
        const Op* previous = nullptr;
        for (const Op* op = script_.first; op != nullptr; previous = op, op = op->next, ++i)
            Visit(op, previous, i);
        view_.ops = i;
        if (view_.passes == 0 && !view_.tiles.empty()) view_.passes = 1;
        Number();
        return std::move(view_);
    }

  private:
    // What `op` does; nothing past either end (null).
    static OpEffect At(const Op* op) { return op != nullptr ? EffectOf(*op) : OpEffect(); }

    // The wait for the head that opens a pass (`effect`, of `op`) is the only one followed
    // neither by the state save of a tile nor by the release that ends a sweep.
    static bool OpensPass(const OpEffect& effect, const Op* op) {
        if (!IsWaitForHead(effect)) return false;
        const OpEffect next = At(op->next);
        return next.state != State::kSave && next.release != Release::kEnd;
    }

    // `op` is the plan's op i, after `previous`.
    void Visit(const Op* op, const Op* previous, std::size_t i) {
        const OpEffect effect = At(op);
        Move(effect);
        if (IsTimedWait(effect))
            view_.timed_wait_ms += static_cast<std::uint64_t>(effect.milliseconds);
        if (OpensPass(effect, op)) pass_ = view_.passes++;
        if (effect.state == State::kSave) StartTile(previous, i);
        if (effect.message != nullptr) MaybeExposure(op);
    }

    void Move(const OpEffect& effect) {
        switch (effect.motion) {
        case Motion::kTo:
            if (effect.axis == Axis::kPan) pan_ = {true, effect.degrees};
            if (effect.axis == Axis::kTilt) tilt_ = {true, effect.degrees};
            break;
        case Motion::kSweep:
            Sweep(effect.axis == Axis::kPan ? TileKind::kPanSweep : TileKind::kTiltSweep,
                  effect.images, effect.degrees);
            break;
        case Motion::kTwister:
            Twister(effect);
            break;
        case Motion::kNone:
            break;
        }
    }

    void StartTile(const Op* previous, std::size_t i) {
        Tile tile;
        tile.pan = pan_;
        tile.tilt = tilt_;
        tile.pass = view_.passes == 0 ? 0 : pass_;
        tile.first_op = static_cast<std::uint32_t>(IsWaitForHead(At(previous)) ? i - 1 : i);
        view_.tiles.push_back(tile);
        in_tile_ = true;
    }

    Tile* CurrentTile() { return in_tile_ ? &view_.tiles.back() : nullptr; }

    // A numbered marker is an exposure of its tile, unless the sweep that follows it takes
    // the images; a marker outside any tile belongs to no place and is passed over.
    void MaybeExposure(const Op* op) {
        std::uint32_t marker = 0;
        Tile* tile = CurrentTile();
        if (tile == nullptr || !ParseShotNumber(At(op), &marker) || IsSweepMove(At(op->next)))
            return;
        Shot shot;
        shot.pan = pan_;
        shot.tilt = tilt_;
        shot.tile = static_cast<std::uint32_t>(view_.tiles.size() - 1);
        shot.bracket = tile->exposures + 1;
        if (tile->exposures++ == 0)
            tile->first_exposure = static_cast<std::uint32_t>(view_.exposures.size());
        if (At(op->next).release == Release::kShoot) ReadHold(op->next->next, &shot);
        view_.exposures.push_back(shot);
    }

    // After op_shoot the release timing holds the position with op_wait ops around the
    // op_release; their sum is the hold. A break instead leaves the release to the user.
    void ReadHold(const Op* op, Shot* shot) {
        std::uint64_t held_ms = 0;
        bool released = false;
        for (; op != nullptr; op = op->next) {
            const OpEffect effect = At(op);
            if (effect.release == Release::kEnd) {
                released = true;
            } else if (effect.wait == Wait::kPlain && effect.milliseconds >= 0) {
                held_ms += static_cast<std::uint64_t>(effect.milliseconds);
            } else {
                break;
            }
        }
        if (released) {
            shot->hold = {true, static_cast<double>(held_ms) / 1000.0};
        } else if (At(op).wait == Wait::kUser) {
            CurrentTile()->kind = TileKind::kManual;
        }
    }

    Tile* StartSweep(TileKind kind) {
        Tile* tile = CurrentTile();
        if (tile != nullptr) tile->kind = kind;
        return tile;
    }

    void Sweep(TileKind kind, std::int32_t positions, double sweep) {
        Tile* tile = StartSweep(kind);
        if (tile == nullptr) return;
        tile->sweep = sweep;
        tile->positions = positions > 0 ? static_cast<std::uint64_t>(positions) : 0;
    }

    void Twister(const OpEffect& effect) {
        Tile* tile = StartSweep(TileKind::kTwister);
        if (tile == nullptr) return;
        tile->rows = effect.rows > 0 ? static_cast<std::uint32_t>(effect.rows) : 0;
        tile->columns = effect.images > 0 ? static_cast<std::uint32_t>(effect.images) : 0;
        tile->sweep = effect.degrees;
        tile->positions = std::uint64_t{tile->rows} * tile->columns;
    }

    // The images are counted on from the origin's first, in shooting order; the exposures
    // of a tile take the nominal times of a series as long as the tile's.
    void Number() {
        std::uint64_t next = origin_.first_shot;
        for (Tile& tile : view_.tiles) {
            tile.first_shot = next;
            const std::uint32_t n = tile.exposures;
            for (std::uint32_t k = 0; k < n; ++k) {
                Shot& shot = view_.exposures[tile.first_exposure + k];
                shot.number = AddSaturating(next, k);
                if (tile.kind == TileKind::kStop)
                    shot.exposure = NominalExposure(origin_.config, n, k);
            }
            if (IsSweep(tile)) ++view_.sweeps;
            next = AddSaturating(next, ShotsOf(tile));
            view_.shots = AddSaturating(view_.shots, ShotsOf(tile));
        }
        // A sweep holds no series: each of its images takes exposure-time as it stands.
        view_.sweep_exposure = NominalExposure(origin_.config, 1, 0);
    }

    const CTarvixScript& script_;
    PlanOrigin origin_;
    PlanView view_;
    Angle pan_, tilt_;
    std::uint32_t pass_ = 0;
    bool in_tile_ = false;
};

// Image k of m along a sweep of `span` degrees from `start`, where the host takes it: where
// the stop-and-shoot plan of the same configuration stops (plan/grid.cpp). Along the tilt the
// first and last image are at the ends; round the full circle of pan the images are 360/m
// apart from the start, which is also the end; a shorter pan sweep takes each image in the
// middle of its m equal sectors. A single image of a tilt sweep is in its middle.
Angle AlongTilt(const Angle& start, double span, std::uint64_t k, std::uint64_t m) {
    const double at = m > 1 ? span * static_cast<double>(k) / static_cast<double>(m - 1) : span / 2;
    return {start.known, start.degrees + at};
}

Angle AlongPan(const Angle& start, double span, std::uint64_t k, std::uint64_t m) {
    const double first = std::fabs(span) >= 360.0 ? 0.0 : 0.5;
    return {start.known,
            start.degrees + span * (static_cast<double>(k) + first) / static_cast<double>(m)};
}

} // namespace

std::vector<const CTarvixScript::op*> OpsOf(const CTarvixScript& script) {
    // Counted first: a plan's ops are many, and a growing list would hold them twice over.
    std::size_t count = 0;
    for (const CTarvixScript::op* op = script.first; op != nullptr; op = op->next) ++count;
    std::vector<const CTarvixScript::op*> ops;
    ops.reserve(count);
    for (const CTarvixScript::op* op = script.first; op != nullptr; op = op->next)
        ops.push_back(op);
    return ops;
}

PlanView ViewPlan(const CTarvixScript& script, const PlanOrigin& origin) {
    return Walker(script, origin).Walk();
}

bool IsSweep(const Tile& tile) {
    return tile.kind == TileKind::kPanSweep || tile.kind == TileKind::kTiltSweep ||
           tile.kind == TileKind::kTwister;
}

std::uint64_t ShotsOf(const Tile& tile) {
    return IsSweep(tile) ? tile.positions : tile.exposures;
}

Shot ShotOf(const PlanView& view, std::size_t t, std::uint64_t k) {
    const Tile& tile = view.tiles[t];
    if (!IsSweep(tile)) return view.exposures[tile.first_exposure + k];
    Shot shot;
    shot.number = AddSaturating(tile.first_shot, k);
    shot.kind = ShotKind::kSweep;
    shot.tile = static_cast<std::uint32_t>(t);
    shot.exposure = view.sweep_exposure;
    shot.pan = tile.pan;
    shot.tilt = tile.tilt;
    switch (tile.kind) {
    case TileKind::kPanSweep:
        shot.pan = AlongPan(tile.pan, tile.sweep, k, tile.positions);
        break;
    case TileKind::kTiltSweep:
        shot.tilt = AlongTilt(tile.tilt, tile.sweep, k, tile.positions);
        break;
    default: // a twister: row by row from its first, each round the full circle of pan
        shot.tilt = AlongTilt(tile.tilt, tile.sweep, k / tile.columns, tile.rows);
        shot.pan = AlongPan(tile.pan, 360.0, k % tile.columns, tile.columns);
        break;
    }
    return shot;
}

bool FindShot(const PlanView& view, std::uint64_t number, std::size_t* tile) {
    for (std::size_t t = 0; t < view.tiles.size(); ++t) {
        const Tile& at = view.tiles[t];
        if (number >= at.first_shot && number - at.first_shot < ShotsOf(at)) {
            *tile = t;
            return true;
        }
    }
    return false;
}

std::string FormatDuration(std::uint64_t milliseconds) {
    const std::uint64_t seconds = milliseconds / 1000;
    return Printf("%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
}

} // namespace tarvix_planner
