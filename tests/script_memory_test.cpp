// Running out of memory part way: every allocation is made to fail in turn, and the script must
// stay a valid list that can be walked and destroyed without leaks.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "memory_stream.h"

namespace {

// Counts down allocations; the one that reaches zero fails. Negative: disarmed.
long allocations_until_failure = -1;
long armed_count = -1;

// Starts the countdown; called by a test right before the operation under test.
void Arm() {
    allocations_until_failure = armed_count;
}
void Disarm() {
    allocations_until_failure = -1;
}

void* Allocate(std::size_t size) {
    if (allocations_until_failure == 0) throw std::bad_alloc();
    if (allocations_until_failure > 0) --allocations_until_failure;
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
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
// The stream library allocates its handles with the nothrow forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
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

namespace {

using S = CTarvixScript;
using tarvix_test::MemoryStream;

void ExpectValidList(S& script) {
    std::uint32_t walked = 0;
    S::op* tail = nullptr;
    for (S::op* o = script.first; o != nullptr; o = o->next) {
        ++walked;
        tail = o;
    }
    EXPECT_EQ(script.last, tail);
    EXPECT_EQ(script.GetOpCnt(), walked);
}

// Calls `work` with the n-th allocation after its Arm() failing, for n = 0, 1, ... until it
// runs through. Returns the number of runs that failed.
template <typename Work> long FailEachAllocation(Work work) {
    for (long n = 0;; ++n) {
        bool failed = false;
        armed_count = n;
        try {
            work();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        Disarm();
        if (!failed) return n;
    }
}

// Text ops, and an expression deep enough to move the evaluator's stack to the heap.
std::string DeepSum() {
    std::string e;
    for (int i = 0; i < 100; ++i) e += "1+";
    return e + "1";
}

TEST(ScriptMemory, LoadKeepsTheOpsAppendedBeforeTheFailure) {
    const std::string data = "op_message=\"first\"\r\nop_wait=5\r\nop_h-angle=" + DeepSum() +
                             "\r\nop_raw_cmd=3,\"X\"\r\nop_set_real=\"h_speed\",0.5\r\n";
    long failures = FailEachAllocation([&] {
        S script;
        script.AddOp()->kind = S::op_shoot;
        MemoryStream stream(data);
        try {
            Arm();
            script.Load(stream.handle(), nullptr);
        } catch (...) {
            Disarm();
            ExpectValidList(script);
            throw;
        }
        Disarm();
        ExpectValidList(script);
        EXPECT_EQ(script.GetOpCnt(), 6u);
        EXPECT_EQ(script.GetOp(3)->arg1.d, 101.0);
    });
    EXPECT_GT(failures, 5); // the ops, the texts and the evaluator's stack all allocate
}

TEST(ScriptMemory, AddOpFromStringWithADeepExpression) {
    long failures = FailEachAllocation([&] {
        S script;
        std::string line = "op_v-angle=" + DeepSum();
        try {
            Arm();
            script.AddOpFromString(&line[0], nullptr);
        } catch (...) {
            Disarm();
            ExpectValidList(script);
            throw;
        }
        Disarm();
        ASSERT_EQ(script.GetOpCnt(), 1u);
        EXPECT_EQ(script.first->arg1.d, 101.0);
    });
    EXPECT_GT(failures, 1);
}

TEST(ScriptMemory, SaveOfAnOverlongLine) {
    S script;
    std::string text(20000, 't');
    script.SetOpMsg(script.AddOp(), &text[0]);
    script.first->kind = S::op_message;
    long failures = FailEachAllocation([&] {
        MemoryStream stream(std::string(30000, ' ')); // room enough: writing allocates nothing
        Arm();
        script.Save(stream.handle());
        Disarm();
    });
    EXPECT_GT(failures, 0);
    ExpectValidList(script);
    EXPECT_EQ(std::string(script.first->text), text);
}

} // namespace
