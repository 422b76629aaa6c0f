#include "planner/resume.h"

#include <string>
#include <vector>

#include "planner/op_effects.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

using Op = CTarvixScript::op;

void CopyOp(const Op& from, CTarvixScript& to) {
    Op* op = to.AddOp();
    op->device = from.device;
    op->arg1 = from.arg1;
    op->arg2 = from.arg2;
    op->arg3 = from.arg3;
    op->arg4 = from.arg4;
    op->tag = from.tag;
    op->kind = from.kind;
    // SetOpMsg copies the text and never writes through the pointer.
    to.SetOpMsg(op, from.text);
}

void AddOp(CTarvixScript& to, std::uint32_t kind, double degrees) {
    Op* op = to.AddOp();
    op->kind = kind;
    op->arg1.d = degrees;
}

void AddWaitForStart(CTarvixScript& to) {
    Op* op = to.AddOp();
    op->kind = CTarvixScript::op_wait;
    op->arg1.i = -1;
}

State StateOf(const Op* op) {
    return EffectOf(*op).state;
}

bool SameText(const char* a, const char* b) {
    return (a == nullptr || b == nullptr) ? a == b : std::string(a) == b;
}

// The parameter ops whose effect lasts at `end`: every push not yet popped with the settings
// made under it, and settings made outside any push (the last one per name and kind wins).
std::vector<const Op*> ParameterOpsInForce(const std::vector<const Op*>& ops, std::size_t end) {
    std::vector<const Op*> in_force;
    for (std::size_t i = 0; i < end; ++i) {
        const Op* op = ops[i];
        const OpEffect effect = EffectOf(*op);
        if (!ChangesParameter(effect)) continue;
        if (effect.state == State::kPop) {
            // The pop restores what stood before the matching push: drop back to it.
            for (std::size_t k = in_force.size(); k-- > 0;) {
                if (StateOf(in_force[k]) == State::kPush) {
                    in_force.resize(k);
                    break;
                }
            }
            continue;
        }
        if (effect.state != State::kPush) {
            for (std::size_t k = in_force.size(); k-- > 0;) {
                if (StateOf(in_force[k]) == State::kPush) break;
                if (in_force[k]->kind == op->kind && SameText(in_force[k]->text, op->text)) {
                    in_force.erase(in_force.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        in_force.push_back(op);
    }
    return in_force;
}

bool IsTitle(const Op* op) {
    return EffectOf(*op).message != nullptr;
}

// Why a resume starts before the shot asked for: what takes that shot cannot start later.
std::string WhyEarlier(const Tile& tile, std::uint64_t start, std::uint32_t asked) {
    const unsigned long long first = start;
    switch (tile.kind) {
    case TileKind::kPanSweep:
    case TileKind::kTiltSweep:
    case TileKind::kTwister:
        return Printf("resuming at shot %llu, the first image of the %s that holds shot %u: a "
                      "sweep cannot start in its middle",
                      first,
                      tile.kind == TileKind::kTwister    ? "twister sweep"
                      : tile.kind == TileKind::kPanSweep ? "quickshot row"
                                                         : "quickshot column",
                      asked);
    default:
        return Printf("resuming at shot %llu, the first exposure of the tile that holds shot %u: "
                      "a tile's bracketed series is shot again from its start",
                      first, asked);
    }
}

} // namespace

std::uint64_t ResumeStart(const PlanView& view, std::uint64_t shot) {
    std::size_t t = 0;
    return FindShot(view, shot, &t) ? view.tiles[t].first_shot : 0;
}

std::uint64_t ResumeAtShot(const CTarvixScript& full, std::uint32_t shot, CTarvixScript& resumed,
                           std::string* why_earlier) {
    return ResumeAtShot(full, ViewPlan(full), shot, resumed, why_earlier);
}

namespace {

struct ResumePoint {
    std::uint64_t first; // shot
    std::size_t start;   // the op of `full` that the resumed plan goes on from
};

// Fills `resumed` with what brings the head to where `full` (whose ops are `ops`) stands at the
// tile of shot `shot`, as ResumeAtShot.
ResumePoint StartResume(const std::vector<const Op*>& ops, const PlanView& view, std::uint32_t shot,
                        CTarvixScript& resumed, std::string* why_earlier) {
    std::size_t t = 0;
    if (!FindShot(view, shot, &t)) {
        throw Refusal(view.shots == 0 ? std::string("--from-shot: the plan takes no shots")
                                      : Printf("--from-shot %u: the plan has shots 1 to %llu", shot,
                                               static_cast<unsigned long long>(view.shots)));
    }
    const Tile& tile = view.tiles[t];
    const std::uint64_t first = ResumeStart(view, shot);
    if (why_earlier != nullptr) *why_earlier = first != shot ? WhyEarlier(tile, first, shot) : "";
    const std::size_t start = tile.first_op;

    resumed.ClearOps();
    if (!ops.empty() && IsTitle(ops.front()) && start > 0) CopyOp(*ops.front(), resumed);
    AddWaitForStart(resumed);
    for (const Op* op : ParameterOpsInForce(ops, start)) CopyOp(*op, resumed);
    if (tile.tilt.known) AddOp(resumed, CTarvixScript::op_v_angle, tile.tilt.degrees);
    if (tile.pan.known) AddOp(resumed, CTarvixScript::op_h_angle, tile.pan.degrees);
    return {first, start};
}

} // namespace

std::uint64_t ResumeAtShot(const CTarvixScript& full, const PlanView& view, std::uint32_t shot,
                           CTarvixScript& resumed, std::string* why_earlier) {
    const std::vector<const Op*> ops = OpsOf(full);
    const ResumePoint point = StartResume(ops, view, shot, resumed, why_earlier);
    for (std::size_t i = point.start; i < ops.size(); ++i) CopyOp(*ops[i], resumed);
    return point.first;
}

std::uint64_t ResumeTakingOps(CTarvixScript& full, const PlanView& view, std::uint32_t shot,
                              CTarvixScript& resumed, std::string* why_earlier) {
    const ResumePoint point = StartResume(OpsOf(full), view, shot, resumed, why_earlier);
    Op* before = nullptr;
    Op* taken = full.first;
    for (std::size_t i = 0; i < point.start && taken != nullptr; ++i) {
        before = taken;
        taken = taken->next;
    }
    if (taken == nullptr) return point.first;
    // The list of `full` ends before the taken ops, which end the list of `resumed`.
    Op* const tail = full.last;
    if (before != nullptr)
        before->next = nullptr;
    else
        full.first = nullptr;
    full.last = before;
    (resumed.last != nullptr ? resumed.last->next : resumed.first) = taken;
    resumed.last = tail;
    resumed.modified = true;
    return point.first;
}

} // namespace tarvix_planner
