// The script container: appending, walking, clearing, copying and the modified flag.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using op = CTarvixScript::op;

op* AddMessage(CTarvixScript& s, const char* text) {
    op* o = s.AddOp();
    o->kind = CTarvixScript::op_message;
    std::string copy = text;
    s.SetOpMsg(o, copy.data());
    return o;
}

std::vector<std::string> Texts(const CTarvixScript& s) {
    std::vector<std::string> out;
    for (const op* o = s.first; o != nullptr; o = o->next)
        out.push_back(o->text ? o->text : "(null)");
    return out;
}

TEST(ScriptContainer, KindCodesAreFixed) {
    struct Code {
        std::uint32_t kind, code;
    };
    const Code codes[] = {
        {CTarvixScript::op_h_angle, 0x00000001},
        {CTarvixScript::op_v_angle, 0x00000002},
        {CTarvixScript::op_wait, 0x00000004},
        {CTarvixScript::op_wait_recover, 0x00000008},
        {CTarvixScript::op_preshoot, 0x00000010},
        {CTarvixScript::op_shoot, 0x00000020},
        {CTarvixScript::op_release, 0x00000040},
        {CTarvixScript::op_message, 0x00000080},
        {CTarvixScript::op_break, 0x00000100},
        {CTarvixScript::op_save_state, 0x00000200},
        {CTarvixScript::op_load_state, 0x00000400},
        {CTarvixScript::op_zoom_angle, 0x00000800},
        {CTarvixScript::op_exit, 0x00001000},
        {CTarvixScript::op_aperture, 0x00002000},
        {CTarvixScript::op_focus_pos, 0x00004000},
        {CTarvixScript::op_h_speed, 0x00010000},
        {CTarvixScript::op_v_speed, 0x00020000},
        {CTarvixScript::op_sync_preshoot, 0x10000001},
        {CTarvixScript::op_sync_shoot, 0x10000002},
        {CTarvixScript::op_sync_h_angle, 0x11000001},
        {CTarvixScript::op_sync_v_angle, 0x11000002},
        {CTarvixScript::op_sync_zoom_angle, 0x11000004},
        {CTarvixScript::op_sync_drive_angle, 0x11000008},
        {CTarvixScript::op_sync_out_h, 0x12000001},
        {CTarvixScript::op_sync_out_v, 0x12000002},
        {CTarvixScript::op_sync_out_zoom, 0x12000004},
        {CTarvixScript::op_sync_out_drive, 0x12000008},
        {CTarvixScript::op_sync_quickshot, 0x13000001},
        {CTarvixScript::op_sync_twister, 0x13000002},
        {CTarvixScript::op_sync_quickcolumn, 0x13000003},
        {CTarvixScript::op_drive_angle, 0x80000000},
        {CTarvixScript::op_set_int, 0x80000002},
        {CTarvixScript::op_set_real, 0x80000003},
        {CTarvixScript::op_push, 0x80000004},
        {CTarvixScript::op_pop, 0x80000005},
        {CTarvixScript::op_laserscan, 0xF0000001},
        {CTarvixScript::op_wait_exposure, 0xF0000002},
        {CTarvixScript::op_raw_cmd, 0xFFFFFFFF},
    };
    EXPECT_EQ(std::size(codes), 38u);
    for (const Code& c : codes) EXPECT_EQ(c.kind, c.code);
}

TEST(ScriptContainer, EmptyScript) {
    CTarvixScript s;
    EXPECT_EQ(s.first, nullptr);
    EXPECT_EQ(s.last, nullptr);
    EXPECT_TRUE(s.modified);
    EXPECT_EQ(s.GetOp(0), nullptr);
    EXPECT_EQ(s.GetOpCnt(), 0u);
}

TEST(ScriptContainer, AppendsInOrderAndIndexesFromZero) {
    CTarvixScript s;
    op* a = AddMessage(s, "a");
    op* b = AddMessage(s, "b");
    op* c = AddMessage(s, "c");
    EXPECT_EQ(s.GetOpCnt(), 3u);
    EXPECT_EQ(s.GetOp(0), a);
    EXPECT_EQ(s.GetOp(1), b);
    EXPECT_EQ(s.GetOp(2), c);
    EXPECT_EQ(s.GetOp(3), nullptr);
    EXPECT_EQ(s.first, a);
    EXPECT_EQ(s.last, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(a->tag, 0);
}

TEST(ScriptContainer, NewOpsStartClean) {
    CTarvixScript s;
    op* o = s.AddOp();
    EXPECT_EQ(o->text, nullptr);
    EXPECT_EQ(o->tag, 0);
    EXPECT_EQ(o->next, nullptr);
}

TEST(ScriptContainer, ClearOpsEmptiesAndMarksModified) {
    CTarvixScript s;
    s.modified = false;
    s.ClearOps();
    EXPECT_TRUE(s.modified) << "also when the script was empty";
    AddMessage(s, "a");
    AddMessage(s, "b");
    s.ClearOps();
    EXPECT_EQ(s.first, nullptr);
    EXPECT_EQ(s.last, nullptr);
    EXPECT_EQ(s.GetOpCnt(), 0u);
    op* o = s.AddOp();
    EXPECT_EQ(s.first, o);
    EXPECT_EQ(s.last, o);
}

TEST(ScriptContainer, SetOpMsgCopiesReplacesAndRemoves) {
    CTarvixScript s;
    op* o = s.AddOp();
    char text[] = "Turn the lens";
    s.SetOpMsg(o, text);
    ASSERT_NE(o->text, nullptr);
    EXPECT_NE(o->text, text) << "the op owns a copy";
    text[0] = 'B';
    EXPECT_STREQ(o->text, "Turn the lens");
    s.SetOpMsg(o, nullptr);
    EXPECT_EQ(o->text, nullptr);
    s.SetOpMsg(nullptr, text); // nothing happens
}

TEST(ScriptContainer, SetOpMsgWithTheOpsOwnTextKeepsIt) {
    CTarvixScript s;
    op* o = AddMessage(s, "same");
    s.SetOpMsg(o, o->text);
    EXPECT_STREQ(o->text, "same");
}

TEST(ScriptContainer, ModifiedFollowsAddClearAndNotSetOpMsg) {
    CTarvixScript s;
    op* o = s.AddOp();
    s.modified = false; // as after a save
    char text[] = "x";
    s.SetOpMsg(o, text);
    o->arg1.i = 7;
    EXPECT_FALSE(s.modified);
    s.AddOp();
    EXPECT_TRUE(s.modified);
}

TEST(ScriptContainer, CopiesAreDeepAndIndependent) {
    auto source = std::make_unique<CTarvixScript>();
    op* o = AddMessage(*source, "one");
    o->device = 4;
    o->arg1.d = 1.5;
    o->arg4.i = -3;
    o->tag = 99;
    source->AddOp()->kind = CTarvixScript::op_shoot; // text stays null
    source->modified = false;

    CTarvixScript copy(*source);
    EXPECT_FALSE(copy.modified) << "a copy takes the flag of its source";
    ASSERT_EQ(copy.GetOpCnt(), 2u);
    op* c = copy.GetOp(0);
    EXPECT_NE(c, o);
    EXPECT_NE(c->text, o->text);
    EXPECT_EQ(c->device, 4);
    EXPECT_EQ(c->arg1.d, 1.5);
    EXPECT_EQ(c->arg4.i, -3);
    EXPECT_EQ(c->tag, 99);
    EXPECT_EQ(copy.GetOp(1)->text, nullptr);
    EXPECT_EQ(copy.last, copy.GetOp(1));

    char changed[] = "changed";
    source->SetOpMsg(o, changed);
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"one", "(null)"}));
    source.reset(); // the copy outlives its source
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"one", "(null)"}));
}

TEST(ScriptContainer, AssignmentReplacesAndSelfAssignmentKeeps) {
    CTarvixScript a, b;
    AddMessage(a, "a1");
    AddMessage(b, "b1");
    AddMessage(b, "b2");
    a = b;
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"b1", "b2"}));
    b.ClearOps();
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"b1", "b2"}));
    CTarvixScript& same = a;
    a = same;
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(a.last, a.GetOp(1));
}

} // namespace
