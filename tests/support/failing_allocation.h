// Replaces the global allocation functions of a test program: every allocation is counted, and
// a chosen one fails with std::bad_alloc (or null for the nothrow forms, which the stream
// library uses), for tests of what an operation leaves behind when memory runs out. Include it
// in exactly one source file of a test program.
#ifndef TARVIX_TESTS_FAILING_ALLOCATION_H
#define TARVIX_TESTS_FAILING_ALLOCATION_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>

// The replacements pair malloc with free throughout, which the compiler cannot see once they
// are inlined into the standard allocators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tarvix_test {

// The number of allocations made so far.
inline std::atomic<std::uint64_t> allocation_count{0};
// The number of the allocation that fails; 0 means none.
inline std::atomic<std::uint64_t> failing_allocation{0};

// While alive, the n-th allocation from now (counted from 1) fails; later ones succeed again.
class FailingAllocation {
  public:
    explicit FailingAllocation(std::uint64_t n) : at_(allocation_count + n) {
        failing_allocation = at_;
    }
    ~FailingAllocation() { failing_allocation = 0; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // True once the allocation chosen to fail has been asked for.
    bool happened() const { return allocation_count >= at_; }

  private:
    std::uint64_t at_;
};

// Runs `prepare` (which allocates freely), then `step` with its n-th allocation failing, for
// n = 1, 2, ... until `step` runs through, and calls `check` after every try that threw.
// Returns the number of tries that threw.
inline int FailEachAllocation(const std::function<void()>& prepare,
                              const std::function<void()>& step,
                              const std::function<void()>& check) {
    for (int n = 1;; ++n) {
        prepare();
        try {
            FailingAllocation failing(static_cast<std::uint64_t>(n));
            step();
            if (!failing.happened()) return n - 1;
        } catch (const std::bad_alloc&) {
            check();
        }
    }
}

inline int FailEachAllocation(
    const std::function<void()>& step, const std::function<void()>& check = [] {}) {
    return FailEachAllocation([] {}, step, check);
}

// A failure armed by the work itself, once its set-up has allocated freely.
using Armed = std::optional<FailingAllocation>;

// Calls `work` with n = 1, 2, ... until it runs through; `work` arms its n-th allocation to fail
// (an Armed) right before the operation under test. Returns the number of runs that threw.
inline int FailEachArmedAllocation(const std::function<void(std::uint64_t)>& work) {
    for (std::uint64_t n = 1;; ++n) {
        try {
            work(n);
        } catch (const std::bad_alloc&) {
            continue;
        }
        return static_cast<int>(n - 1);
    }
}

inline void* Allocate(std::size_t size) {
    if (++allocation_count == failing_allocation) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace tarvix_test

void* operator new(std::size_t size) {
    return tarvix_test::Allocate(size);
}
void* operator new[](std::size_t size) {
    return tarvix_test::Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return tarvix_test::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#endif
