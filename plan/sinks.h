// The two sinks of the generator: one counts a plan against a budget without building it, the
// other appends it to a script.
#ifndef TARVIX_PLAN_SINKS_H
#define TARVIX_PLAN_SINKS_H

#include <cstddef>
#include <cstdint>

#include "plan_state.h"

namespace tarvix {

// The most that one plan may take.
struct PlanBudget {
    std::uint64_t max_ops;
    std::uint64_t max_bytes; // heap bytes of the ops and their texts
};

struct PlanSize {
    std::uint64_t ops = 0;
    std::uint64_t shots = 0;
    std::uint64_t bytes = 0;
};

// Heap bytes that one allocation of `request` bytes occupies: the request with the allocator's
// header, rounded to its alignment, and never less than its smallest block.
std::uint64_t HeapBytes(std::size_t request);

// Heap bytes of one op of the given kind and text, with the text a shot marker gets later.
std::uint64_t OpBytes(const PlanOp& o);

// Counts what the generator emits. The first time the count passes the budget it throws
// std::bad_alloc, so a plan far too large costs no more than one within it.
class CountingSink final : public PlanSink {
  public:
    explicit CountingSink(const PlanBudget& budget) : budget_(budget) {}

    void Emit(const PlanOp& o) override;
    void Repeat(std::uint64_t count, IndexedBody body) override;
    void Recur(Part part, IndexedBody body) override;

    const PlanSize& size() const { return here_; }

  private:
    // What body(0) emits, counted on top of everything counted so far.
    PlanSize Measure(IndexedBody body);
    void Add(const PlanSize& more);
    void CheckBudget() const;

    PlanBudget budget_;
    PlanSize enclosing_; // counted by the levels around the current Measure
    PlanSize here_;      // counted at the current level
    PlanSize tile_;
    bool tile_measured_ = false;
};

// Appends what the generator emits to a script, and counts its shot markers.
class AppendingSink final : public PlanSink {
  public:
    explicit AppendingSink(Script& script) : script_(script) {}

    void Emit(const PlanOp& o) override;
    void Repeat(std::uint64_t count, IndexedBody body) override;
    void Recur(Part part, IndexedBody body) override;

    std::uint64_t shots() const { return shots_; }

  private:
    Script& script_;
    std::uint64_t shots_ = 0;
};

} // namespace tarvix

#endif
