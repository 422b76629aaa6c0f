// Where the generator writes its plan, and the rules it keeps so that one generator serves
// two sinks: one counts a plan against a budget without building it, the other appends it to
// a script.
#ifndef TARVIX_PLAN_SINKS_H
#define TARVIX_PLAN_SINKS_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "plan_op.h"

namespace tarvix {

// A borrowed callable taking an index; lives only as long as the call it is passed to.
class IndexedBody {
  public:
    template <class F>
    explicit IndexedBody(F& callable)
        : call_([](void* c, std::uint64_t i) { (*static_cast<F*>(c))(i); }), callable_(&callable) {}
    void operator()(std::uint64_t i) const { call_(callable_, i); }

  private:
    void (*call_)(void*, std::uint64_t);
    void* callable_;
};

// Where the generator writes its ops. The generator runs once into a CountingSink and once
// into an AppendingSink, and both agree only while it keeps these rules:
//
// - Two stretches of ops "emit alike" when they hold as many ops, as many shot markers and
//   the same heap bytes (OpBytes: a text counts by its length).
// - Repeat(count, body): every body(i) emits alike. The counting sink runs body(0) alone and
//   multiplies. A body whose ops differ in number with i runs in a plain loop instead.
// - Recur(Part::row, shape, body): every row given the same `shape` anywhere in the plan,
//   in any pass, emits alike. The counting sink measures a shape once and remembers it.
// - Recur(Part::tile, 0, body): every tile of the plan emits the very same ops, holding no
//   texts but shot markers, so its moves come before the call. The appending sink replays
//   the first tile's ops rather than running the body again.
// - A body does nothing but emit, and emits the same for the same configuration: either sink
//   may run it fewer times than it is named.
//
// Emit alone in plain loops is always correct; the other two only make counting cheap.
class PlanSink {
  public:
    enum class Part { tile, row };

    virtual void Emit(const PlanOp& o) = 0;
    // body(0) to body(count - 1).
    virtual void Repeat(std::uint64_t count, IndexedBody body) = 0;
    // body(0), once, for this occurrence of `part`.
    virtual void Recur(Part part, std::uint64_t shape, IndexedBody body) = 0;

  protected:
    ~PlanSink() = default;
};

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

// The refusal of a plan beyond its budget: the standard allocation failure, whose message
// names what the count had reached when it stopped (the plan takes at least that) and what
// the budget allows.
class PlanTooLarge : public std::bad_alloc {
  public:
    PlanTooLarge(const PlanSize& counted, const PlanBudget& budget);
    const char* what() const noexcept override { return message_; }
    const PlanSize& counted() const { return counted_; }
    const PlanBudget& budget() const { return budget_; }

  private:
    PlanSize counted_;
    PlanBudget budget_;
    char message_[192]; // formed at once: what() may not allocate
};

// Heap bytes that one allocation of `request` bytes (a small one) occupies: the request with
// the allocator's header, rounded to its alignment, and never less than its smallest block.
constexpr std::uint64_t HeapBytes(std::uint64_t request) {
    // The common model of a general-purpose heap: a one-word header, two-word alignment and a
    // least block of four words.
    constexpr std::uint64_t word = sizeof(void*);
    constexpr std::uint64_t align = 2 * word;
    std::uint64_t block = (request + word + align - 1) / align * align;
    return block < 4 * word ? 4 * word : block;
}

// Heap bytes of an op once built: the op, its text, or the text that numbering gives a shot
// marker.
std::uint64_t OpBytes(const PlanOp& o);

// Counts what the generator emits. The first time the count passes the budget it throws
// PlanTooLarge, so a plan far too large costs little more than one within it.
class CountingSink final : public PlanSink {
  public:
    explicit CountingSink(const PlanBudget& budget)
        : budget_(budget), room_{budget.max_ops, 0, budget.max_bytes} {}

    void Emit(const PlanOp& o) override;
    void Repeat(std::uint64_t count, IndexedBody body) override;
    void Recur(Part part, std::uint64_t shape, IndexedBody body) override;

    const PlanSize& size() const { return here_; }

  private:
    struct Measured {
        Part part;
        std::uint64_t shape;
        PlanSize size;
    };

    // What body(0) emits, counted against the room that the count so far leaves.
    PlanSize Measure(IndexedBody body);
    const PlanSize* Remembered(Part part, std::uint64_t shape) const;
    void Remember(Part part, std::uint64_t shape, const PlanSize& size);
    void Add(const PlanSize& more);
    void CheckRoom() const {
        if (here_.ops > room_.ops || here_.bytes > room_.bytes) Refuse();
    }
    [[noreturn]] void Refuse() const;

    PlanBudget budget_;
    PlanSize room_; // what the budget leaves for the current level (shots are not limited)
    PlanSize here_; // counted at the current level
    // A few recent shapes suffice: neighbouring rows mostly share their column count, and a
    // miss only costs counting the part once more.
    Measured measured_[8] = {};
    std::size_t measured_count_ = 0;
};

// "number/shots" in plain decimal, as "%d/%d" writes it (and unsigned beyond its range).
// Returns the length.
std::size_t FormatShotText(char (&text)[128], std::uint32_t number, std::uint32_t shots);

// Appends what the generator emits to a script. Shot markers get their texts "n/N" as they
// are appended, N being the number of shots of the whole plan, known from its count.
class AppendingSink final : public PlanSink {
  public:
    AppendingSink(Script& script, std::uint32_t shots) : script_(script), shots_(shots) {}

    void Emit(const PlanOp& o) override;
    void Repeat(std::uint64_t count, IndexedBody body) override;
    void Recur(Part part, std::uint64_t shape, IndexedBody body) override;

  private:
    // An owned copy of the op's text, or of the next shot number for a shot marker.
    char* TextOf(const PlanOp& o);
    void Append(const PlanOp& o);

    Script& script_;
    std::uint32_t shots_;
    std::uint32_t next_shot_ = 1;
    // The first tile, replayed when it fits (see PlanSink). Kept in place: a heap block of
    // this size would make the allocator reorganise the small blocks that the ops reuse.
    static constexpr std::size_t kTileCapacity = 64;
    PlanOp tile_[kTileCapacity];
    std::size_t tile_size_ = 0;
    bool recording_tile_ = false;
    bool tile_recorded_ = false;
};

} // namespace tarvix

#endif
