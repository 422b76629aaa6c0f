#include "sinks.h"

#include <cstring>
#include <limits>
#include <new>

#include "../frame/text.h"

namespace tarvix {

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > kMost - b ? kMost : a + b;
}

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > kMost / b ? kMost : a * b;
}

PlanSize Sum(const PlanSize& a, const PlanSize& b) {
    return {SaturatingAdd(a.ops, b.ops), SaturatingAdd(a.shots, b.shots),
            SaturatingAdd(a.bytes, b.bytes)};
}

PlanSize Times(const PlanSize& a, std::uint64_t n) {
    return {SaturatingMul(a.ops, n), SaturatingMul(a.shots, n), SaturatingMul(a.bytes, n)};
}

// The longest text that numbering gives a shot marker.
constexpr char kLongestShotText[] = "4294967295/4294967295";

} // namespace

std::uint64_t HeapBytes(std::size_t request) {
    // The common model of a general-purpose heap: a one-word header, two-word alignment and a
    // least block of four words.
    constexpr std::uint64_t word = sizeof(void*);
    constexpr std::uint64_t align = 2 * word;
    std::uint64_t block = (SaturatingAdd(request, word + align - 1) / align) * align;
    return block < 4 * word ? 4 * word : block;
}

std::uint64_t OpBytes(const PlanOp& o) {
    static const std::uint64_t op_bytes = HeapBytes(sizeof(Script::op));
    static const std::uint64_t shot_text_bytes = HeapBytes(sizeof kLongestShotText);
    if (IsShotMarker(o)) return op_bytes + shot_text_bytes;
    if (o.text == nullptr) return op_bytes;
    return op_bytes + HeapBytes(std::strlen(o.text) + 1);
}

void CountingSink::Emit(const PlanOp& o) {
    here_.ops += 1;
    here_.shots += IsShotMarker(o) ? 1 : 0;
    here_.bytes = SaturatingAdd(here_.bytes, OpBytes(o));
    CheckBudget();
}

void CountingSink::Repeat(std::uint64_t count, IndexedBody body) {
    if (count == 0) return;
    Add(Times(Measure(body), count));
}

void CountingSink::Recur(Part, IndexedBody body) {
    // Only the tile recurs, and a tile is the same wherever it stands.
    if (!tile_measured_) {
        tile_ = Measure(body);
        tile_measured_ = true;
    }
    Add(tile_);
}

PlanSize CountingSink::Measure(IndexedBody body) {
    PlanSize enclosing = enclosing_;
    PlanSize here = here_;
    enclosing_ = Sum(enclosing_, here_);
    here_ = {};
    body(0);
    PlanSize once = here_;
    enclosing_ = enclosing;
    here_ = here;
    return once;
}

void CountingSink::Add(const PlanSize& more) {
    here_ = Sum(here_, more);
    CheckBudget();
}

void CountingSink::CheckBudget() const {
    PlanSize total = Sum(enclosing_, here_);
    if (total.ops > budget_.max_ops || total.bytes > budget_.max_bytes) throw std::bad_alloc();
}

void AppendingSink::Emit(const PlanOp& o) {
    // The text is copied before the op is linked, so a failing copy leaves no op without it.
    char* text = DuplicateText(o.text);
    Script::op* added;
    try {
        added = script_.AddOp();
    } catch (...) {
        delete[] text;
        throw;
    }
    added->kind = o.kind;
    added->arg1 = o.arg1;
    added->arg2 = o.arg2;
    added->arg3 = o.arg3;
    added->arg4 = o.arg4;
    added->text = text;
    shots_ += IsShotMarker(o) ? 1 : 0;
}

void AppendingSink::Repeat(std::uint64_t count, IndexedBody body) {
    for (std::uint64_t i = 0; i < count; ++i) body(i);
}

void AppendingSink::Recur(Part, IndexedBody body) {
    body(0);
}

} // namespace tarvix
