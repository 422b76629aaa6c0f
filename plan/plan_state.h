// The generation state that the pieces of a plan (frame, grid, tiles, sweeps) share, and the
// sink they write through. The same generator runs twice per plan: once into a sink that only
// counts, to refuse a plan the machine cannot hold before anything is built, and once into a
// sink that appends to the script.
#ifndef TARVIX_PLAN_PLAN_STATE_H
#define TARVIX_PLAN_PLAN_STATE_H

#include <cstdint>

#include "TarvixConfig.h"

namespace tarvix {

using Script = CTarvixScript;

inline Script::arg RealArg(double d) {
    Script::arg a;
    a.d = d;
    return a;
}

// All eight bytes are set, so an op built from it matches one whose `i` was set after AddOp.
inline Script::arg WholeArg(std::int32_t i) {
    Script::arg a = RealArg(0.0);
    a.i = i;
    return a;
}

// One op as the generator describes it; `text` is copied when the op is appended.
struct PlanOp {
    std::uint32_t kind = 0;
    Script::arg arg1 = RealArg(0.0);
    Script::arg arg2 = RealArg(0.0);
    Script::arg arg3 = RealArg(0.0);
    Script::arg arg4 = RealArg(0.0);
    const char* text = nullptr;
};

inline bool IsShotMarker(const PlanOp& o) {
    return o.kind == Script::op_message && o.text == nullptr;
}

inline PlanOp Bare(std::uint32_t kind) {
    PlanOp o;
    o.kind = kind;
    return o;
}

inline PlanOp Whole(std::uint32_t kind, std::int32_t value) {
    PlanOp o = Bare(kind);
    o.arg1 = WholeArg(value);
    return o;
}

inline PlanOp Real(std::uint32_t kind, double value) {
    PlanOp o = Bare(kind);
    o.arg1 = RealArg(value);
    return o;
}

inline PlanOp Named(std::uint32_t kind, const char* name) {
    PlanOp o = Bare(kind);
    o.text = name;
    return o;
}

inline PlanOp Wait(std::int32_t milliseconds) {
    return Whole(Script::op_wait, milliseconds);
}

// Raises the shot count; numbered once the plan is complete.
inline PlanOp ShotMarker() {
    return Bare(Script::op_message);
}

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

// Where the generator writes its ops.
class PlanSink {
  public:
    // Parts that recur in a plan: every tile emits the very same ops, and every row of the
    // same column count emits alike (as many ops, texts and shot markers).
    enum class Part { tile, row };

    virtual void Emit(const PlanOp& o) = 0;
    // body(0) to body(count - 1); each call emits alike, so a counter may count just one.
    virtual void Repeat(std::uint64_t count, IndexedBody body) = 0;
    // body(0) once here; `part` emits alike wherever it recurs with the same `shape`.
    virtual void Recur(Part part, std::uint64_t shape, IndexedBody body) = 0;

  protected:
    ~PlanSink() = default;
};

struct PlanState {
    const CTarvixConfig& config;
    PlanSink& sink;
    bool meander;

    bool HasHorizontalDrive() const { return config.assembly.horizontal_drive != -1; }
    bool HasVerticalDrive() const { return config.assembly.vertical_drive != -1; }

    void Emit(const PlanOp& o) { sink.Emit(o); }
    template <class F> void Repeat(std::uint64_t count, F body) {
        sink.Repeat(count, IndexedBody(body));
    }
    template <class F> void Recur(PlanSink::Part part, std::uint64_t shape, F body) {
        sink.Recur(part, shape, IndexedBody(body));
    }
};

} // namespace tarvix

#endif
