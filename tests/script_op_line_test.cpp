#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using S = CTarvixScript;

// One field that a line is expected to fill, and the value it must hold.
struct Field {
    enum Which { device, arg1_i, arg2_i, arg3_i, arg4_i, arg1_d, arg2_d, arg3_d, arg4_d, text };
    Which which;
    std::int32_t i = 0;
    double d = 0.0;
    const char* t = nullptr; // null: the op must have no text
};

Field Device(std::int32_t v) {
    return {Field::device, v};
}
Field I(int n, std::int32_t v) {
    return {static_cast<Field::Which>(Field::arg1_i + n - 1), v};
}
Field D(int n, double v) {
    return {static_cast<Field::Which>(Field::arg1_d + n - 1), 0, v};
}
Field Text(const char* v) {
    return {Field::text, 0, 0.0, v};
}
Field NoText() {
    return {Field::text, 0, 0.0, nullptr};
}

const S::arg& Arg(const S::op& o, int n) {
    const S::arg* args[] = {&o.arg1, &o.arg2, &o.arg3, &o.arg4};
    return *args[n];
}

void ExpectField(const S::op& o, const Field& f) {
    switch (f.which) {
    case Field::device:
        EXPECT_EQ(o.device, f.i) << "device";
        break;
    case Field::arg1_i:
    case Field::arg2_i:
    case Field::arg3_i:
    case Field::arg4_i:
        EXPECT_EQ(Arg(o, f.which - Field::arg1_i).i, f.i) << "arg" << f.which - Field::arg1_i + 1;
        break;
    case Field::arg1_d:
    case Field::arg2_d:
    case Field::arg3_d:
    case Field::arg4_d:
        EXPECT_EQ(Arg(o, f.which - Field::arg1_d).d, f.d) << "arg" << f.which - Field::arg1_d + 1;
        break;
    case Field::text:
        if (f.t == nullptr) {
            EXPECT_EQ(o.text, nullptr);
        } else {
            ASSERT_NE(o.text, nullptr);
            EXPECT_STREQ(o.text, f.t);
        }
        break;
    }
}

struct LineCase {
    const char* line;
    std::uint32_t kind;
    std::vector<Field> fields;
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << '"' << c.line << '"';
}

// Every case runs with a variable k of value 2.
class OpLine : public ::testing::TestWithParam<LineCase> {
  protected:
    S::variable k_{{'k'}, 2.0, nullptr};
};

TEST_P(OpLine, AddsOneOpWithItsFields) {
    S script;
    std::string line = GetParam().line;
    EXPECT_TRUE(script.AddOpFromString(&line[0], &k_));
    ASSERT_EQ(script.GetOpCnt(), 1u);
    const S::op& o = *script.first;
    EXPECT_EQ(o.kind, GetParam().kind);
    EXPECT_EQ(o.tag, 0);
    for (const Field& f : GetParam().fields) ExpectField(o, f);
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, OpLine,
    ::testing::Values(LineCase{"op_h-angle=90", S::op_h_angle, {D(1, 90.0)}},
                      LineCase{"op_h-angle=", S::op_h_angle, {D(1, 0.0)}},
                      LineCase{"op_v-angle=-45*k", S::op_v_angle, {D(1, -90.0)}},
                      LineCase{"op_h-speed = (k+1)/4 ", S::op_h_speed, {D(1, 0.75)}},
                      LineCase{"op_v-speed=k^3", S::op_v_speed, {D(1, 8.0)}},
                      LineCase{
                          "op_zoom-angle=sin 30", S::op_zoom_angle, {D(1, 0.49999999999999994)}},
                      LineCase{"op_aperture=10-2-3", S::op_aperture, {D(1, 11.0)}},
                      LineCase{"Op_H-Angle=K", S::op_h_angle, {D(1, 0.0)}}));

INSTANTIATE_TEST_SUITE_P(
    WholeNumbers, OpLine,
    ::testing::Values(LineCase{"op_wait = 500 // half a second", S::op_wait, {I(1, 500)}},
                      LineCase{"\top_wait\t=\t5\t", S::op_wait, {I(1, 5)}},
                      LineCase{"op_wait=", S::op_wait, {I(1, 0)}},
                      LineCase{"op_wait=1.9", S::op_wait, {I(1, 1)}},
                      LineCase{"op_wait=abc", S::op_wait, {I(1, 0)}},
                      LineCase{"op_wait=-1", S::op_wait, {I(1, -1)}},
                      LineCase{"op_wait=2*k", S::op_wait, {I(1, 2)}},
                      LineCase{"op_wait=99999999999", S::op_wait, {I(1, INT32_MAX)}},
                      LineCase{"op_wait=-99999999999", S::op_wait, {I(1, INT32_MIN)}},
                      LineCase{"op_wait-recover=250", S::op_wait_recover, {I(1, 250)}},
                      LineCase{"op_focus-pos=120,7", S::op_focus_pos, {I(1, 120)}},
                      LineCase{"op_sync_out_h=1", S::op_sync_out_h, {I(1, 1)}},
                      LineCase{"op_sync_out_v=2", S::op_sync_out_v, {I(1, 2)}},
                      LineCase{"op_sync_out_zoom=7", S::op_sync_out_zoom, {I(1, 7)}}));

INSTANTIATE_TEST_SUITE_P(
    Lists, OpLine,
    ::testing::Values(
        LineCase{"op_load_state=1.5", S::op_load_state, {D(1, 1.5), D(2, 0.0)}},
        LineCase{"op_load_state=1.5, 2.25", S::op_load_state, {D(1, 1.5), D(2, 2.25)}},
        LineCase{"op_load_state=1+1,k", S::op_load_state, {D(1, 1.0), D(2, 0.0)}},
        LineCase{"op_drive-angle=3", S::op_drive_angle, {Device(3), D(1, 0.0)}},
        LineCase{"op_drive-angle=3,45.5", S::op_drive_angle, {Device(3), D(1, 45.5)}},
        LineCase{
            "op_sync_preshoot=1,2,3,4", S::op_sync_preshoot, {I(1, 1), I(2, 2), I(3, 3), I(4, 4)}},
        LineCase{"op_sync_shoot=5,,7", S::op_sync_shoot, {I(1, 5), I(2, 0), I(3, 7), I(4, 0)}},
        LineCase{"op_sync_h-angle=1,30.5", S::op_sync_h_angle, {I(1, 1), D(2, 30.5)}},
        LineCase{"op_sync_v-angle=2", S::op_sync_v_angle, {I(1, 2), D(2, 0.0)}},
        LineCase{"op_sync_zoom-angle=1,12.25", S::op_sync_zoom_angle, {I(1, 1), D(2, 12.25)}},
        LineCase{"op_sync_drive-angle=2,1,30.5",
                 S::op_sync_drive_angle,
                 {Device(2), I(1, 1), D(2, 30.5)}},
        LineCase{"op_sync_out_drive=5,1", S::op_sync_out_drive, {Device(5), I(1, 1)}},
        LineCase{
            "op_sync_quickshot=0,12,360", S::op_sync_quickshot, {I(1, 0), I(2, 12), D(3, 360.0)}},
        LineCase{
            "op_sync_quickcolumn=0,6,90.5", S::op_sync_quickcolumn, {I(1, 0), I(2, 6), D(3, 90.5)}},
        LineCase{"op_laserscan=3,4,1e2", S::op_laserscan, {I(1, 3), I(2, 4), D(3, 100.0)}},
        LineCase{"op_sync_twister=0,5,12,180",
                 S::op_sync_twister,
                 {I(1, 0), I(2, 5), I(3, 12), D(4, 180.0)}},
        LineCase{
            "op_sync_twister=1,2", S::op_sync_twister, {I(1, 1), I(2, 2), I(3, 0), D(4, 0.0)}}));

INSTANTIATE_TEST_SUITE_P(
    Texts, OpLine,
    ::testing::Values(
        LineCase{"op_message=", S::op_message, {Text("")}},
        LineCase{"op_message=\"", S::op_message, {Text("")}},
        LineCase{"op_message=Turn the lens", S::op_message, {Text("Turn the lens")}},
        LineCase{"op_message=\"Turn the lens\"", S::op_message, {Text("Turn the lens")}},
        LineCase{"OP_MESSAGE=Keeps Its Case", S::op_message, {Text("Keeps Its Case")}},
        LineCase{"op_message=\"Say \"cheese\" now\"", S::op_message, {Text("Say \"cheese\" now")}},
        LineCase{"op_message=\" padded \"", S::op_message, {Text(" padded ")}},
        LineCase{"op_message=\"Look  // here\"", S::op_message, {Text("Look")}},
        LineCase{"op_message=a=b,c", S::op_message, {Text("a=b,c")}},
        LineCase{"op_push=h_speed", S::op_push, {Text("h_speed")}},
        LineCase{"op_pop=\"v_speed\"", S::op_pop, {Text("v_speed")}},
        LineCase{"op_raw_cmd=4,\"X1\"", S::op_raw_cmd, {Device(4), Text("X1")}},
        LineCase{"op_raw_cmd=4, \"X1\"", S::op_raw_cmd, {Device(4), Text(" \"X1")}},
        LineCase{"op_raw_cmd=4,A,B", S::op_raw_cmd, {Device(4), Text("A,B")}},
        LineCase{"op_raw_cmd=4,", S::op_raw_cmd, {Device(4), Text("")}},
        LineCase{"op_raw_cmd=4", S::op_raw_cmd, {Device(4), NoText()}}));

INSTANTIATE_TEST_SUITE_P(
    Parameters, OpLine,
    ::testing::Values(
        LineCase{"op_set_real=h_speed,0.5", S::op_set_real, {Text("h_speed"), D(1, 0.5)}},
        LineCase{"op_set_real=\"h_speed\",0.5", S::op_set_real, {Text("h_speed"), D(1, 0.5)}},
        LineCase{"op_set_real=\"h_speed\" , 2*k", S::op_set_real, {Text("h_speed"), D(1, 2.0)}},
        LineCase{"op_set_int=\"flag\",7", S::op_set_int, {Text("flag"), I(1, 7)}},
        LineCase{"op_set_int=\"a\"b,5", S::op_set_int, {Text("a"), I(1, 5)}},
        LineCase{"op_set_int=,5", S::op_set_int, {Text(""), I(1, 5)}},
        LineCase{"op_set_int=\",5", S::op_set_int, {Text(""), I(1, 5)}},
        LineCase{"op_set_int=n,", S::op_set_int, {Text("n"), I(1, 0)}}));

INSTANTIATE_TEST_SUITE_P(WithoutArguments, OpLine,
                         ::testing::Values(LineCase{"op_preshoot", S::op_preshoot, {}},
                                           LineCase{"OP_SHOOT", S::op_shoot, {}},
                                           LineCase{"op_shoot=anything at all", S::op_shoot, {}},
                                           LineCase{"op_release=", S::op_release, {}},
                                           LineCase{"  op_break  // pause", S::op_break, {}},
                                           LineCase{"op_save_state", S::op_save_state, {}},
                                           LineCase{"op_exit", S::op_exit, {}},
                                           LineCase{"Op_Wait_Exposure", S::op_wait_exposure, {}}));

// Lines that are used but add no op.
class OpLineAddingNothing : public ::testing::TestWithParam<const char*> {};

TEST_P(OpLineAddingNothing, ReturnsTrueAndLeavesTheScript) {
    S script;
    script.modified = false;
    std::string line = GetParam();
    EXPECT_TRUE(script.AddOpFromString(&line[0], nullptr));
    EXPECT_EQ(script.GetOpCnt(), 0u);
    EXPECT_FALSE(script.modified);
}

INSTANTIATE_TEST_SUITE_P(Lines, OpLineAddingNothing,
                         ::testing::Values("// only a comment", "   \t  ", "op_nothing=5",
                                           "op_wait", "op_message", "op_wait // =5",
                                           "op_set_real=h_speed", "op_set_int=\"flag\"",
                                           "=op_shoot", "  =5", "op_h_angle=5", "op_h-angle 5",
                                           "op_shoots", "op_shoot_"));

TEST(OpLineResult, NullOrEmptyLineIsFalse) {
    S script;
    EXPECT_FALSE(script.AddOpFromString(nullptr, nullptr));
    char empty[] = "";
    EXPECT_FALSE(script.AddOpFromString(empty, nullptr));
    EXPECT_EQ(script.GetOpCnt(), 0u);
}

TEST(OpLineResult, AddingSetsModified) {
    S script;
    script.modified = false;
    char line[] = "op_shoot";
    EXPECT_TRUE(script.AddOpFromString(line, nullptr));
    EXPECT_TRUE(script.modified);
}

TEST(OpLineResult, AppendsAfterTheOpsAlreadyHeld) {
    S script;
    for (const char* text : {"op_wait=1", "op_shoot", "op_wait=2"}) {
        std::string line = text;
        script.AddOpFromString(&line[0], nullptr);
    }
    ASSERT_EQ(script.GetOpCnt(), 3u);
    EXPECT_EQ(script.GetOp(0)->arg1.i, 1);
    EXPECT_EQ(script.GetOp(1)->kind, S::op_shoot);
    EXPECT_EQ(script.GetOp(2)->arg1.i, 2);
    EXPECT_EQ(script.last, script.GetOp(2));
}

// Trimming must never write before the line it was given.
TEST(OpLineResult, WritesNothingBeforeTheLine) {
    for (const char* text : {"   ", "=5", " \t=op_shoot", "\t"}) {
        std::string buffer = std::string("#") + text;
        S script;
        EXPECT_TRUE(script.AddOpFromString(&buffer[1], nullptr));
        EXPECT_EQ(buffer[0], '#') << '"' << text << '"';
        EXPECT_EQ(script.GetOpCnt(), 0u);
    }
}

TEST(OpLineResult, KeepsNoPointerIntoTheLine) {
    S script;
    std::string line = "op_message=\"hello\"";
    script.AddOpFromString(&line[0], nullptr);
    std::fill(line.begin(), line.end(), 'x');
    ASSERT_NE(script.first->text, nullptr);
    EXPECT_STREQ(script.first->text, "hello");
}

// A text far longer than any file line is taken whole.
TEST(OpLineResult, LongTextIsKeptWhole) {
    std::string text(100000, 'a');
    std::string line = "op_message=\"" + text + "\"";
    S script;
    script.AddOpFromString(&line[0], nullptr);
    ASSERT_EQ(script.GetOpCnt(), 1u);
    EXPECT_EQ(script.first->text, text);
}

} // namespace
