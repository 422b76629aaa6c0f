// Replaces the global allocation functions of a test program so that a chosen allocation
// fails with std::bad_alloc, for tests of what an operation leaves behind when memory runs
// out. Include it in exactly one source file of a test program.
#ifndef TARVIX_TESTS_FAILING_ALLOCATION_H
#define TARVIX_TESTS_FAILING_ALLOCATION_H

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tarvix_test {

// Allocations left before the one that fails; 0 means none fails.
inline long allocations_before_failure = 0;

// While alive, the n-th allocation (counted from 1) fails; later ones succeed again.
class FailingAllocation {
  public:
    explicit FailingAllocation(long n) { allocations_before_failure = n; }
    ~FailingAllocation() { allocations_before_failure = 0; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

inline void* Allocate(std::size_t size) {
    if (allocations_before_failure > 0 && --allocations_before_failure == 0) throw std::bad_alloc();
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
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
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

#endif
