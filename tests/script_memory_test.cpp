// Running out of memory part way: every allocation is made to fail in turn, and the script must
// stay a valid list that can be walked and destroyed without leaks.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "memory_stream.h"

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

using tarvix_test::Armed;
using tarvix_test::FailEachArmedAllocation;

// Text ops, and an expression deep enough to move the evaluator's stack to the heap.
std::string DeepSum() {
    std::string e;
    for (int i = 0; i < 100; ++i) e += "1+";
    return e + "1";
}

TEST(ScriptMemory, LoadKeepsTheOpsAppendedBeforeTheFailure) {
    const std::string data = "op_message=\"first\"\r\nop_wait=5\r\nop_h-angle=" + DeepSum() +
                             "\r\nop_raw_cmd=3,\"X\"\r\nop_set_real=\"h_speed\",0.5\r\n";
    long failures = FailEachArmedAllocation([&](std::uint64_t n) {
        Armed armed;
        S script;
        script.AddOp()->kind = S::op_shoot;
        MemoryStream stream(data);
        try {
            armed.emplace(n);
            script.Load(stream.handle(), nullptr);
        } catch (...) {
            armed.reset();
            ExpectValidList(script);
            throw;
        }
        armed.reset();
        ExpectValidList(script);
        EXPECT_EQ(script.GetOpCnt(), 6u);
        EXPECT_EQ(script.GetOp(3)->arg1.d, 101.0);
    });
    EXPECT_GT(failures, 5); // the ops, the texts and the evaluator's stack all allocate
}

TEST(ScriptMemory, AddOpFromStringWithADeepExpression) {
    long failures = FailEachArmedAllocation([&](std::uint64_t n) {
        Armed armed;
        S script;
        std::string line = "op_v-angle=" + DeepSum();
        try {
            armed.emplace(n);
            script.AddOpFromString(&line[0], nullptr);
        } catch (...) {
            armed.reset();
            ExpectValidList(script);
            throw;
        }
        armed.reset();
        ASSERT_EQ(script.GetOpCnt(), 1u);
        EXPECT_EQ(script.first->arg1.d, 101.0);
    });
    EXPECT_GT(failures, 1);
}

// Every op with its kind and text, for comparing whole scripts.
std::vector<std::string> Describe(const S& script) {
    std::vector<std::string> ops;
    for (const S::op* o = script.first; o != nullptr; o = o->next)
        ops.push_back(std::to_string(o->kind) + (o->text != nullptr ? o->text : "(none)"));
    return ops;
}

// Three ops with texts and one without: seven allocations to copy.
void FillSource(S& script) {
    for (const char* text : {"first", "second", static_cast<const char*>(nullptr), "third"}) {
        S::op* o = script.AddOp();
        o->kind = text != nullptr ? S::op_message : S::op_shoot;
        if (text != nullptr) script.SetOpMsg(o, const_cast<char*>(text));
    }
}

TEST(ScriptMemory, AFailedCopyLeavesNothingAndTheSourceAsItWas) {
    S source;
    FillSource(source);
    const std::vector<std::string> before = Describe(source);
    long failures = FailEachArmedAllocation([&](std::uint64_t n) {
        Armed armed;
        armed.emplace(n);
        S copy(source);
        armed.reset();
        EXPECT_EQ(Describe(copy), before);
        ExpectValidList(copy);
    });
    EXPECT_EQ(failures, 7);
    EXPECT_EQ(Describe(source), before);
}

TEST(ScriptMemory, AFailedAssignmentLeavesTheTargetAsItWas) {
    S source;
    FillSource(source);
    S target;
    target.SetOpMsg(target.AddOp(), const_cast<char*>("old"));
    target.modified = false;
    const std::vector<std::string> before = Describe(target);
    long failures = FailEachArmedAllocation([&](std::uint64_t n) {
        Armed armed;
        try {
            armed.emplace(n);
            target = source;
        } catch (...) {
            armed.reset();
            EXPECT_EQ(Describe(target), before);
            EXPECT_FALSE(target.modified);
            ExpectValidList(target);
            throw;
        }
    });
    EXPECT_EQ(failures, 7);
    EXPECT_EQ(Describe(target), Describe(source));
    ExpectValidList(target);
}

TEST(ScriptMemory, SaveOfAnOverlongLine) {
    S script;
    std::string text(20000, 't');
    script.SetOpMsg(script.AddOp(), &text[0]);
    script.first->kind = S::op_message;
    long failures = FailEachArmedAllocation([&](std::uint64_t n) {
        Armed armed;
        MemoryStream stream(std::string(30000, ' ')); // room enough: writing allocates nothing
        armed.emplace(n);
        script.Save(stream.handle());
        armed.reset();
    });
    EXPECT_GT(failures, 0);
    ExpectValidList(script);
    EXPECT_EQ(std::string(script.first->text), text);
}

} // namespace
