// The hibernation data a run keeps: read back as written whatever its paths hold, refused when
// they are no such data, and compared with the run that would resume from them.
#include "tools/hibernation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/refusal.h"

namespace tarvix_tool {
namespace {

using ::testing::HasSubstr;

Hibernation Example() {
    Hibernation h;
    h.plan.configuration = "shoots/roof top.cfg";
    h.plan.configuration_hash = HashOfBytes("h-angle=360\n");
    h.plan.settings = {"h-stopover-cnt=12", "v-l-angle=-30"};
    h.plan.assembly = "C:\\heads\\merlin.asm";
    h.plan.script = "line\nbreak\\x41=.script"; // a name may hold any byte
    h.plan.script_hash = HashOfBytes("op_shoot\n");
    h.plan.variables = {"N=3"};
    h.resume_shot = 17;
    h.last_shot = 40;
    return h;
}

TEST(Hibernation, ReadsBackAsWritten) {
    const Hibernation h = Example();
    const Hibernation read = ParseHibernation("tarvix.hib", RenderHibernation(h));
    EXPECT_EQ(PlanDifference(read.plan, h.plan), "");
    EXPECT_EQ(read.plan.script, h.plan.script);
    EXPECT_EQ(read.plan.assembly, h.plan.assembly);
    EXPECT_EQ(read.plan.settings, h.plan.settings);
    EXPECT_EQ(read.resume_shot, 17u);
    EXPECT_EQ(read.last_shot, 40u);
}

TEST(Hibernation, HashesTellContentsApart) {
    EXPECT_EQ(HashOfBytes("a"), HashOfBytes("a"));
    EXPECT_NE(HashOfBytes("h-angle=360\n"), HashOfBytes("h-angle=180\n"));
    EXPECT_EQ(HashOfBytes(""), "fnv1a64:cbf29ce484222325");
}

TEST(Hibernation, TextsThatAreNoHibernationDataAreRefusedWithTheirLine) {
    const std::string good = RenderHibernation(Example());
    const struct {
        std::string text, line, why;
    } cases[] = {
        {"", "tarvix.hib:1:", "the first line"},
        {"h-angle=360\n", "tarvix.hib:1:", "the first line"},
        {good + "colour=red\n", "tarvix.hib:12:", "unknown key"},
        {good + "no equals\n", "tarvix.hib:12:", "another form"},
        {good + "script=bad\\q\n", "tarvix.hib:12:", "another form"},
        {good + "resume-shot=0\n", "tarvix.hib:12:", "no shot number"},
        {good + "resume-shot=-4\n", "tarvix.hib:12:", "no shot number"},
        {"tarvix hibernation 1\nconfiguration=a.cfg\n", "tarvix.hib:2:", "no resume shot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseHibernation("tarvix.hib", c.text);
            ADD_FAILURE() << "read";
        } catch (const tarvix_planner::Refusal& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.line));
            EXPECT_THAT(e.what(), HasSubstr(c.why));
        }
    }
}

TEST(Hibernation, EachPartOfThePlansIdentityIsCompared) {
    const PlanIdentity saved = Example().plan;
    const struct {
        void (*change)(PlanIdentity&);
        const char* said;
    } cases[] = {
        {[](PlanIdentity& p) { p.configuration = "other.cfg"; }, "of the configuration"},
        {[](PlanIdentity& p) { p.configuration_hash = HashOfBytes("x"); }, "changed since"},
        {[](PlanIdentity& p) { p.settings.pop_back(); }, "--set"},
        {[](PlanIdentity& p) { p.assembly.clear(); }, "--assembly"},
        {[](PlanIdentity& p) { p.script = "b.script"; }, "another --script"},
        {[](PlanIdentity& p) { p.script_hash.clear(); }, "script file was changed"},
        {[](PlanIdentity& p) { p.variables = {"N=4"}; }, "--var"},
    };
    for (const auto& c : cases) {
        PlanIdentity now = saved;
        c.change(now);
        EXPECT_THAT(PlanDifference(saved, now), HasSubstr(c.said));
    }
}

} // namespace
} // namespace tarvix_tool
