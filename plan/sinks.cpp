#include "sinks.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "../common/text.h"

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

// Never below zero: the room is checked before anything is taken from it.
PlanSize Less(const PlanSize& a, const PlanSize& b) {
    return {a.ops - b.ops, 0, a.bytes - b.bytes};
}

PlanSize Times(const PlanSize& a, std::uint64_t n) {
    return {SaturatingMul(a.ops, n), SaturatingMul(a.shots, n), SaturatingMul(a.bytes, n)};
}

constexpr std::uint64_t kOpBytes = HeapBytes(sizeof(Script::op));
// The longest text that numbering gives a shot marker.
constexpr std::uint64_t kShotTextBytes = HeapBytes(sizeof "4294967295/4294967295");

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

unsigned long long MiBUp(std::uint64_t bytes) {
    return bytes / kMiB + (bytes % kMiB != 0);
}

} // namespace

PlanTooLarge::PlanTooLarge(const PlanSize& counted, const PlanBudget& budget)
    : counted_(counted), budget_(budget) {
    const auto ops = static_cast<unsigned long long>(counted.ops);
    if (counted.ops > budget.max_ops)
        std::snprintf(message_, sizeof message_,
                      "the plan takes at least %llu ops, more than the %llu it may have", ops,
                      static_cast<unsigned long long>(budget.max_ops));
    else
        std::snprintf(message_, sizeof message_,
                      "the plan takes at least %llu ops in %llu MiB, more than the %llu MiB of "
                      "memory left for it",
                      ops, MiBUp(counted.bytes),
                      static_cast<unsigned long long>(budget.max_bytes / kMiB));
}

std::uint64_t OpBytes(const PlanOp& o) {
    if (IsShotMarker(o)) return kOpBytes + kShotTextBytes;
    if (o.text == nullptr) return kOpBytes;
    return kOpBytes + HeapBytes(std::strlen(o.text) + 1);
}

void CountingSink::Emit(const PlanOp& o) {
    here_.ops += 1;
    here_.shots += IsShotMarker(o) ? 1 : 0;
    here_.bytes += OpBytes(o); // cannot wrap: a few hundred bytes an op, ops checked each time
    CheckRoom();
}

void CountingSink::Repeat(std::uint64_t count, IndexedBody body) {
    if (count == 0) return;
    Add(Times(Measure(body), count));
}

void CountingSink::Recur(Part part, std::uint64_t shape, IndexedBody body) {
    if (const PlanSize* known = Remembered(part, shape)) return Add(*known);
    PlanSize once = Measure(body);
    Remember(part, shape, once);
    Add(once);
}

PlanSize CountingSink::Measure(IndexedBody body) {
    PlanSize room = room_;
    PlanSize here = here_;
    room_ = Less(room_, here_);
    here_ = {};
    body(0);
    PlanSize once = here_;
    room_ = room;
    here_ = here;
    return once;
}

const PlanSize* CountingSink::Remembered(Part part, std::uint64_t shape) const {
    std::size_t n = measured_count_ < std::size(measured_) ? measured_count_ : std::size(measured_);
    for (std::size_t i = 0; i < n; ++i)
        if (measured_[i].part == part && measured_[i].shape == shape) return &measured_[i].size;
    return nullptr;
}

void CountingSink::Remember(Part part, std::uint64_t shape, const PlanSize& size) {
    measured_[measured_count_++ % std::size(measured_)] = {part, shape, size};
}

void CountingSink::Add(const PlanSize& more) {
    here_ = Sum(here_, more);
    CheckRoom();
}

// The levels above have counted what the budget less the room holds.
void CountingSink::Refuse() const {
    const PlanSize above = Less({budget_.max_ops, 0, budget_.max_bytes}, room_);
    throw PlanTooLarge(Sum(above, here_), budget_);
}

std::size_t FormatShotText(char (&text)[128], std::uint32_t number, std::uint32_t shots) {
    char* end = text + sizeof text - 1; // two 32-bit numbers and a slash always fit
    char* p = std::to_chars(text, end, number).ptr;
    *p++ = '/';
    p = std::to_chars(p, end, shots).ptr;
    *p = '\0';
    return static_cast<std::size_t>(p - text);
}

char* AppendingSink::TextOf(const PlanOp& o) {
    if (!IsShotMarker(o)) return DuplicateText(o.text);
    char text[128];
    std::size_t length = FormatShotText(text, next_shot_++, shots_);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void AppendingSink::Emit(const PlanOp& o) {
    if (recording_tile_) {
        if (tile_size_ < kTileCapacity) tile_[tile_size_] = o;
        ++tile_size_;
    }
    Append(o);
}

void AppendingSink::Append(const PlanOp& o) {
    // The text is made before the op is linked, so a failing copy leaves no op without it.
    char* text = TextOf(o);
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
}

void AppendingSink::Repeat(std::uint64_t count, IndexedBody body) {
    for (std::uint64_t i = 0; i < count; ++i) body(i);
}

void AppendingSink::Recur(Part part, std::uint64_t, IndexedBody body) {
    if (part != Part::tile) return body(0);
    if (tile_recorded_ && tile_size_ <= kTileCapacity) {
        for (std::size_t i = 0; i < tile_size_; ++i) Append(tile_[i]);
        return;
    }
    recording_tile_ = true;
    body(0);
    recording_tile_ = false;
    tile_recorded_ = true;
}

} // namespace tarvix
