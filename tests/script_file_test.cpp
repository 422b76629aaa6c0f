#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "memory_stream.h"
#include "temp_folder.h"

namespace {

using S = CTarvixScript;
using tarvix_test::MemoryStream;

const std::string kHeader = "\r\n--Tarvix Operation Script--\r\n";

std::string Saved(S& script) {
    MemoryStream stream;
    EXPECT_TRUE(script.Save(stream.handle()));
    return stream.data();
}

S Loaded(const std::string& data, S::variable* variables = nullptr) {
    S script;
    MemoryStream stream(data);
    EXPECT_TRUE(script.Load(stream.handle(), variables));
    return script;
}

S::op* Add(S& script, std::uint32_t kind) {
    S::op* o = script.AddOp();
    o->kind = kind;
    return o;
}

// A sink that keeps every write apart, to see how Save splits its output into calls.
struct WriteLog {
    std::vector<std::string> writes;
    void* handle;
    WriteLog() {
        dyn_callbacks cb{};
        cb.write = [](void* user, const void* data, std::uint64_t size) -> std::uint64_t {
            static_cast<WriteLog*>(user)->writes.emplace_back(static_cast<const char*>(data),
                                                              static_cast<std::size_t>(size));
            return size;
        };
        handle = dyn_fopen_callbacks(&cb, this);
    }
    ~WriteLog() { dyn_fclose(handle); }
    WriteLog(const WriteLog&) = delete;
    WriteLog& operator=(const WriteLog&) = delete;
};

TEST(ScriptSave, EmptyScriptIsTheHeaderAlone) {
    S script;
    EXPECT_EQ(Saved(script), kHeader);
    EXPECT_EQ(kHeader.size(), 31u);
    EXPECT_FALSE(script.modified);
}

TEST(ScriptSave, WritesOneLinePerOp) {
    S script;
    Add(script, S::op_h_angle)->arg1.d = 90.0;
    Add(script, S::op_wait)->arg1.i = 500;
    Add(script, S::op_shoot);
    EXPECT_EQ(Saved(script), kHeader + "op_h-angle=90.000000\r\nop_wait=500\r\nop_shoot\r\n");
}

TEST(ScriptSave, WritesEachLineAndItsEndAsTwoCalls) {
    S script;
    Add(script, S::op_wait)->arg1.i = 1;
    Add(script, 0x12345u); // unknown: an empty line
    Add(script, S::op_message);
    WriteLog log;
    ASSERT_TRUE(script.Save(log.handle));
    std::vector<std::string> expected = {
        "\r\n--Tarvix Operation Script--", "\r\n", "op_wait=1", "\r\n", "", "\r\n", "", "\r\n"};
    EXPECT_EQ(log.writes, expected);
}

struct LineCase {
    const char* name;
    void (*fill)(S::op&);
    const char* line;
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << c.name;
}

class SavedLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SavedLine, HasTheKindsFormat) {
    S script;
    GetParam().fill(*script.AddOp());
    EXPECT_EQ(Saved(script), kHeader + GetParam().line + "\r\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, SavedLine, ::testing::Values(
    LineCase{"v_angle", [](S::op& o) { o.kind = S::op_v_angle; o.arg1.d = -12.3456789; }, "op_v-angle=-12.345679"},
    LineCase{"h_speed", [](S::op& o) { o.kind = S::op_h_speed; o.arg1.d = 0.5; }, "op_h-speed=0.500000"},
    LineCase{"v_speed", [](S::op& o) { o.kind = S::op_v_speed; o.arg1.d = 1e-7; }, "op_v-speed=0.000000"},
    LineCase{"zoom_angle", [](S::op& o) { o.kind = S::op_zoom_angle; o.arg1.d = 1e6; }, "op_zoom-angle=1000000.000000"},
    LineCase{"aperture", [](S::op& o) { o.kind = S::op_aperture; o.arg1.d = 8; }, "op_aperture=8.000000"},
    LineCase{"wait_recover", [](S::op& o) { o.kind = S::op_wait_recover; o.arg1.i = -2147483647 - 1; }, "op_wait-recover=-2147483648"},
    LineCase{"focus_pos", [](S::op& o) { o.kind = S::op_focus_pos; o.arg1.i = 120; }, "op_focus-pos=120"},
    LineCase{"sync_out_h", [](S::op& o) { o.kind = S::op_sync_out_h; o.arg1.i = 1; }, "op_sync_out_h=1"},
    LineCase{"sync_out_v", [](S::op& o) { o.kind = S::op_sync_out_v; o.arg1.i = 0; }, "op_sync_out_v=0"},
    LineCase{"sync_out_zoom", [](S::op& o) { o.kind = S::op_sync_out_zoom; o.arg1.i = 7; }, "op_sync_out_zoom=7"},
    LineCase{"preshoot", [](S::op& o) { o.kind = S::op_preshoot; }, "op_preshoot"},
    LineCase{"release", [](S::op& o) { o.kind = S::op_release; }, "op_release"},
    LineCase{"break", [](S::op& o) { o.kind = S::op_break; }, "op_break"},
    LineCase{"save_state", [](S::op& o) { o.kind = S::op_save_state; }, "op_save_state"},
    LineCase{"exit", [](S::op& o) { o.kind = S::op_exit; }, "op_exit"},
    LineCase{"wait_exposure", [](S::op& o) { o.kind = S::op_wait_exposure; }, "op_wait_exposure"},
    LineCase{"message", [](S::op& o) { o.kind = S::op_message; o.text = new char[6]{"a \"b\""}; }, "op_message=\"a \"b\"\""},
    LineCase{"message_without_text", [](S::op& o) { o.kind = S::op_message; }, ""},
    LineCase{"push", [](S::op& o) { o.kind = S::op_push; o.text = new char[8]{"h_speed"}; }, "op_push=\"h_speed\""},
    LineCase{"push_without_text", [](S::op& o) { o.kind = S::op_push; }, "op_push=\"\""},
    LineCase{"pop_without_text", [](S::op& o) { o.kind = S::op_pop; }, "op_pop=\"\""},
    LineCase{"load_state", [](S::op& o) { o.kind = S::op_load_state; o.arg1.d = 1.5; o.arg2.d = -2; }, "op_load_state=1.500000,-2.000000"},
    LineCase{"drive_angle", [](S::op& o) { o.kind = S::op_drive_angle; o.device = 3; o.arg1.d = 45.5; }, "op_drive-angle=3,45.500000"},
    LineCase{"sync_h_angle", [](S::op& o) { o.kind = S::op_sync_h_angle; o.arg1.i = 1; o.arg2.d = 30.5; }, "op_sync_h-angle=1,30.500000"},
    LineCase{"sync_v_angle", [](S::op& o) { o.kind = S::op_sync_v_angle; o.arg1.i = 2; o.arg2.d = -10; }, "op_sync_v-angle=2,-10.000000"},
    LineCase{"sync_zoom_angle", [](S::op& o) { o.kind = S::op_sync_zoom_angle; o.arg1.i = 1; o.arg2.d = 12.25; }, "op_sync_zoom-angle=1,12.250000"},
    LineCase{"sync_drive_angle", [](S::op& o) { o.kind = S::op_sync_drive_angle; o.device = 2; o.arg1.i = 1; o.arg2.d = 30.5; }, "op_sync_drive-angle=2,1,30.500000"},
    LineCase{"sync_preshoot", [](S::op& o) { o.kind = S::op_sync_preshoot; o.arg1.i = 1; o.arg2.i = 2; o.arg3.i = 3; o.arg4.i = 4; }, "op_sync_preshoot=1,2,3,4"},
    LineCase{"sync_shoot", [](S::op& o) { o.kind = S::op_sync_shoot; o.arg1.i = -1; o.arg2.i = 0; o.arg3.i = 0; o.arg4.i = 9; }, "op_sync_shoot=-1,0,0,9"},
    LineCase{"sync_out_drive", [](S::op& o) { o.kind = S::op_sync_out_drive; o.device = 5; o.arg1.i = 1; }, "op_sync_out_drive=5,1"},
    LineCase{"sync_quickshot", [](S::op& o) { o.kind = S::op_sync_quickshot; o.arg1.i = 0; o.arg2.i = 12; o.arg3.d = 360; }, "op_sync_quickshot=0,12,360.000000"},
    LineCase{"sync_quickcolumn", [](S::op& o) { o.kind = S::op_sync_quickcolumn; o.arg1.i = 0; o.arg2.i = 6; o.arg3.d = 90; }, "op_sync_quickcolumn=0,6,90.000000"},
    LineCase{"laserscan", [](S::op& o) { o.kind = S::op_laserscan; o.arg1.i = 3; o.arg2.i = 4; o.arg3.d = 0.25; }, "op_laserscan=3,4,0.250000"},
    LineCase{"sync_twister", [](S::op& o) { o.kind = S::op_sync_twister; o.arg1.i = 0; o.arg2.i = 5; o.arg3.i = 12; o.arg4.d = 180; }, "op_sync_twister=0,5,12,180.000000"},
    LineCase{"raw_cmd", [](S::op& o) { o.kind = S::op_raw_cmd; o.device = 4; o.text = new char[3]{"X1"}; }, "op_raw_cmd=4,\"X1\""},
    LineCase{"raw_cmd_without_text", [](S::op& o) { o.kind = S::op_raw_cmd; o.device = 4; }, "op_raw_cmd=4,\"\""},
    LineCase{"set_int", [](S::op& o) { o.kind = S::op_set_int; o.text = new char[5]{"flag"}; o.arg1.i = 7; }, "op_set_int=\"flag\",7"},
    LineCase{"set_int_without_text", [](S::op& o) { o.kind = S::op_set_int; o.arg1.i = 7; }, "op_set_int=\"\",7"},
    LineCase{"set_real", [](S::op& o) { o.kind = S::op_set_real; o.text = new char[8]{"h_speed"}; o.arg1.d = 0.5; }, "op_set_real=\"h_speed\",0.500000"},
    LineCase{"set_real_without_text", [](S::op& o) { o.kind = S::op_set_real; o.arg1.d = 0.5; }, "op_set_real=\"\",0.500000"},
    LineCase{"unknown_kind", [](S::op& o) { o.kind = 0x00008000; o.arg1.i = 5; }, ""},
    LineCase{"not_a_bit_mask", [](S::op& o) { o.kind = S::op_h_angle | S::op_wait; }, ""}));
// clang-format on

// Null texts are saved as empty ones, so they load back as empty texts.
TEST(ScriptSave, NullTextsLoadBackEmpty) {
    S script;
    for (std::uint32_t kind : {S::op_push, S::op_pop, S::op_raw_cmd, S::op_set_int, S::op_set_real})
        Add(script, kind);
    S loaded = Loaded(Saved(script));
    ASSERT_EQ(loaded.GetOpCnt(), 5u);
    for (S::op* o = loaded.first; o != nullptr; o = o->next) {
        ASSERT_NE(o->text, nullptr) << std::hex << o->kind;
        EXPECT_STREQ(o->text, "");
    }
}

// Lines past the line buffer are written whole, never beyond the buffer.
TEST(ScriptSave, LinesLongerThanTheLineBufferAreWrittenWhole) {
    const std::size_t frame = std::strlen("op_message=\"\"");
    for (std::size_t length : {8190u, 8191u, 8192u, 8193u, 8194u, 20000u, 1000000u}) {
        std::string text(length - frame, 'x');
        S script;
        S::op* o = Add(script, S::op_message);
        script.SetOpMsg(o, &text[0]);
        std::string line = "op_message=\"" + text + "\"";
        ASSERT_EQ(line.size(), length);
        EXPECT_EQ(Saved(script), kHeader + line + "\r\n") << length;
    }
}

TEST(ScriptSave, NullStreamWritesNothing) {
    S script;
    Add(script, S::op_shoot);
    EXPECT_FALSE(script.Save(nullptr));
    EXPECT_TRUE(script.modified);
}

TEST(ScriptSave, LeavesTheOpsAndClearsModified) {
    S script;
    S::op* o = Add(script, S::op_message);
    char text[] = "hello";
    script.SetOpMsg(o, text);
    Saved(script);
    EXPECT_FALSE(script.modified);
    ASSERT_EQ(script.GetOpCnt(), 1u);
    EXPECT_STREQ(script.first->text, "hello");
    script.SetOpMsg(o, nullptr);
    EXPECT_FALSE(script.modified);
    Add(script, S::op_shoot);
    EXPECT_TRUE(script.modified);
}

TEST(ScriptSave, WriteErrorsGoUnnoticed) {
    S script;
    Add(script, S::op_shoot);
    MemoryStream stream;
    stream.FailAlways(MemoryStream::kWrite);
    EXPECT_TRUE(script.Save(stream.handle()));
    EXPECT_FALSE(script.modified);
}

std::vector<std::int32_t> Waits(S& script) {
    std::vector<std::int32_t> waits;
    for (S::op* o = script.first; o != nullptr; o = o->next)
        waits.push_back(o->kind == S::op_wait ? o->arg1.i : -999);
    return waits;
}

// Line ends in an op's text are written as spaces: were they written as they are, the rest of
// the text would load as ops of its own, a device command among them.
std::string Spaced(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

const std::string kInjectedCommand = "\r\nop_raw_cmd=3,\"MOTOR OFF\"";

// Every kind whose line carries a text, and whether it is a parameter name, which the reader
// ends at a comma or quote.
const struct {
    std::uint32_t kind;
    bool name;
} kKindsWithText[] = {{S::op_message, false}, {S::op_push, false},   {S::op_pop, false},
                      {S::op_raw_cmd, false}, {S::op_set_int, true}, {S::op_set_real, true}};

void SetText(S& script, S::op* o, std::string text) {
    script.SetOpMsg(o, &text[0]);
}

// The op between two waits, so that a line split off it would show among its neighbours.
S BetweenWaits(std::uint32_t kind, const std::string& text) {
    S script;
    Add(script, S::op_wait)->arg1.i = 1;
    S::op* o = Add(script, kind);
    o->device = 4;
    SetText(script, o, text);
    Add(script, S::op_wait)->arg1.i = 2;
    return script;
}

TEST(ScriptSave, LineEndsInTextsAreWrittenAsSpaces) {
    const std::vector<std::string> texts = {
        "a\rb",   "a\nb",   "a\r\nb", "a\n\rb",   "\rfirst",  "\nfirst",
        "last\r", "last\n", "\r\n",   "\n\r\n\r", "\r\r\n\n", "say" + kInjectedCommand};
    for (const auto& k : kKindsWithText) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::to_string(k.kind) + ": " + testing::PrintToString(text));
            S script = BetweenWaits(k.kind, text);
            WriteLog log;
            ASSERT_TRUE(script.Save(log.handle));
            ASSERT_EQ(log.writes.size(), 8u);
            for (std::size_t i = 2; i < log.writes.size(); i += 2) {
                EXPECT_EQ(log.writes[i].find_first_of("\r\n"), std::string::npos) << log.writes[i];
                EXPECT_EQ(log.writes[i + 1], "\r\n");
            }
            const std::string spaced = Spaced(text);
            S with_spaces = BetweenWaits(k.kind, spaced);
            const std::string file = Saved(script);
            EXPECT_EQ(file, Saved(with_spaces));
            EXPECT_EQ(std::string(script.GetOp(1)->text), text); // the op keeps its text

            S loaded = Loaded(file);
            ASSERT_EQ(loaded.GetOpCnt(), 3u);
            EXPECT_EQ(Waits(loaded), (std::vector<std::int32_t>{1, -999, 2}));
            EXPECT_EQ(loaded.GetOp(1)->kind, k.kind);
            ASSERT_NE(loaded.GetOp(1)->text, nullptr);
            EXPECT_EQ(std::string(loaded.GetOp(1)->text),
                      k.name ? spaced.substr(0, spaced.find_first_of(",\"")) : spaced);
        }
    }
}

// The whole-line path for lines too long for the line buffer writes line ends as spaces too,
// on both sides of the buffer's size. The reader ends at such a line, so no part of it can
// become an op.
TEST(ScriptSave, LongLinesWithLineEndsStayOneLine) {
    const std::size_t frame = std::strlen("op_message=\"\"");
    for (std::size_t length : {8191u, 8192u, 8193u, 20000u}) {
        SCOPED_TRACE(length);
        std::string text(length - frame, 'x');
        for (std::size_t at = 0; at < text.size(); at += 1000) text[at] = '\n';
        text.replace(500, kInjectedCommand.size(), kInjectedCommand);
        text[text.size() - 2] = '\r';
        text.back() = '\n';
        S script;
        Add(script, S::op_wait)->arg1.i = 1;
        SetText(script, Add(script, S::op_message), text);

        const std::string line = "op_message=\"" + Spaced(text) + "\"";
        ASSERT_EQ(line.size(), length);
        WriteLog log;
        ASSERT_TRUE(script.Save(log.handle));
        EXPECT_EQ(log.writes, (std::vector<std::string>{"\r\n--Tarvix Operation Script--", "\r\n",
                                                        "op_wait=1", "\r\n", line, "\r\n"}));
        EXPECT_EQ(std::string(script.GetOp(1)->text), text);
        S loaded = Loaded(Saved(script));
        EXPECT_EQ(Waits(loaded), std::vector<std::int32_t>{1});
    }
}

struct EndingCase {
    const char* name;
    std::string data;
    std::vector<std::int32_t> waits;
};

std::ostream& operator<<(std::ostream& os, const EndingCase& c) {
    return os << c.name;
}

class LoadLines : public ::testing::TestWithParam<EndingCase> {};

TEST_P(LoadLines, SplitAtAnyPairOfLineEnds) {
    S script = Loaded(GetParam().data);
    EXPECT_EQ(Waits(script), GetParam().waits);
    EXPECT_FALSE(script.modified);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LoadLines,
    ::testing::Values(EndingCase{"crlf", "op_wait=1\r\nop_wait=2\r\n", {1, 2}},
                      EndingCase{"lf", "op_wait=1\nop_wait=2\n", {1, 2}},
                      EndingCase{"cr", "op_wait=1\rop_wait=2\r", {1, 2}},
                      EndingCase{"lfcr", "op_wait=1\n\rop_wait=2\n\r", {1, 2}},
                      EndingCase{"blank_lines", "\r\n\r\nop_wait=1\n\n\nop_wait=2", {1, 2}},
                      EndingCase{"no_final_end", "op_wait=1\r\nop_wait=2", {1, 2}},
                      EndingCase{"single_line", "op_wait=3", {3}}, EndingCase{"empty", "", {}},
                      EndingCase{"header_and_comments",
                                 kHeader + "// note\r\nop_wait=4 // wait\r\nnonsense\r\n=\r\n",
                                 {4}}));

// A line of 2047 characters is read; one of 2048 ends the reading there.
TEST(ScriptLoad, LineLengthLimit) {
    auto message = [](std::size_t length) {
        return "op_message=" + std::string(length - std::strlen("op_message="), 'm');
    };
    S fits = Loaded("op_wait=1\r\n" + message(2047) + "\r\nop_wait=2\r\n");
    ASSERT_EQ(fits.GetOpCnt(), 3u);
    EXPECT_EQ(std::strlen(fits.GetOp(1)->text), 2047u - 11u);
    EXPECT_EQ(fits.GetOp(2)->arg1.i, 2);

    S last = Loaded("op_wait=1\r\n" + message(2047));
    EXPECT_EQ(last.GetOpCnt(), 2u);

    S stops = Loaded("op_wait=1\r\n" + message(2048) + "\r\nop_wait=2\r\n");
    EXPECT_EQ(Waits(stops), std::vector<std::int32_t>{1});
    EXPECT_FALSE(stops.modified);
}

TEST(ScriptLoad, AppendsToTheOpsHeld) {
    S script;
    Add(script, S::op_wait)->arg1.i = 7;
    MemoryStream stream("op_wait=8\r\nop_wait=9\r\n");
    EXPECT_TRUE(script.Load(stream.handle(), nullptr));
    EXPECT_EQ(Waits(script), (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_FALSE(script.modified);
    EXPECT_EQ(script.last, script.GetOp(2));
}

TEST(ScriptLoad, NullStreamReadsNothing) {
    S script;
    EXPECT_FALSE(script.Load(nullptr, nullptr));
    EXPECT_TRUE(script.modified);
}

TEST(ScriptLoad, PassesTheVariablesToEveryLine) {
    S::variable rows{{'r', 'o', 'w', 's'}, 5.0, nullptr};
    S::variable step{{'s', 't', 'e', 'p'}, 30.0, &rows};
    S script = Loaded("op_h-angle=step*rows\r\nop_v-angle=-step\r\nop_wait=step\r\n", &step);
    ASSERT_EQ(script.GetOpCnt(), 3u);
    EXPECT_EQ(script.GetOp(0)->arg1.d, 150.0);
    EXPECT_EQ(script.GetOp(1)->arg1.d, -30.0);
    EXPECT_EQ(script.GetOp(2)->arg1.i, 0); // whole numbers are no expressions
}

TEST(ScriptLoad, MessagesWithQuotesAndComments) {
    S script;
    char quoted[] = "say \"cheese\"";
    char commented[] = "see http://example";
    script.SetOpMsg(Add(script, S::op_message), quoted);
    script.SetOpMsg(Add(script, S::op_message), commented);
    S loaded = Loaded(Saved(script));
    ASSERT_EQ(loaded.GetOpCnt(), 2u);
    EXPECT_STREQ(loaded.GetOp(0)->text, "say \"cheese\"");
    EXPECT_STREQ(loaded.GetOp(1)->text, "see http:");
}

// Streams that cannot answer every question still end.
struct StreamFault {
    const char* name;
    MemoryStream::Call fail;
    std::size_t ops; // of the three lines
};

std::ostream& operator<<(std::ostream& os, const StreamFault& c) {
    return os << c.name;
}

class LoadFromFaultyStream : public ::testing::TestWithParam<StreamFault> {};

TEST_P(LoadFromFaultyStream, Ends) {
    MemoryStream stream("op_wait=1\r\nop_wait=2\r\nop_wait=3");
    stream.FailAlways(GetParam().fail);
    S script;
    EXPECT_TRUE(script.Load(stream.handle(), nullptr));
    EXPECT_EQ(script.GetOpCnt(), GetParam().ops);
    EXPECT_FALSE(script.modified);
}

INSTANTIATE_TEST_SUITE_P(Faults, LoadFromFaultyStream,
                         ::testing::Values(StreamFault{"no_position", MemoryStream::kTell, 0},
                                           StreamFault{"no_seek_to_end", MemoryStream::kSeekEnd, 3},
                                           StreamFault{"no_seek_back", MemoryStream::kSeekStart, 0},
                                           StreamFault{"no_reads", MemoryStream::kRead, 0}));

// A read that fails in the middle ends the reading with the lines before it.
TEST(ScriptLoad, FailingReadEndsTheReading) {
    const std::string data = "op_wait=1\r\nop_wait=2\r\nop_wait=3\r\n";
    for (std::uint64_t n = 1; n < 200; ++n) {
        MemoryStream stream(data);
        stream.FailNth(n);
        S script;
        EXPECT_TRUE(script.Load(stream.handle(), nullptr));
        EXPECT_LE(script.GetOpCnt(), 3u);
        EXPECT_FALSE(script.modified);
    }
}

// What the test knows of every kind: the fields it uses, in the order of its line.
enum class F { device, i1, i2, i3, i4, d1, d2, d3, d4, text, name };

struct KindFields {
    std::uint32_t kind;
    std::vector<F> fields;
};

const std::vector<KindFields>& AllKinds() {
    static const std::vector<KindFields> kinds = {
        {S::op_h_angle, {F::d1}},
        {S::op_v_angle, {F::d1}},
        {S::op_wait, {F::i1}},
        {S::op_wait_recover, {F::i1}},
        {S::op_preshoot, {}},
        {S::op_shoot, {}},
        {S::op_release, {}},
        {S::op_message, {F::text}},
        {S::op_break, {}},
        {S::op_save_state, {}},
        {S::op_load_state, {F::d1, F::d2}},
        {S::op_zoom_angle, {F::d1}},
        {S::op_exit, {}},
        {S::op_aperture, {F::d1}},
        {S::op_focus_pos, {F::i1}},
        {S::op_h_speed, {F::d1}},
        {S::op_v_speed, {F::d1}},
        {S::op_sync_preshoot, {F::i1, F::i2, F::i3, F::i4}},
        {S::op_sync_shoot, {F::i1, F::i2, F::i3, F::i4}},
        {S::op_sync_h_angle, {F::i1, F::d2}},
        {S::op_sync_v_angle, {F::i1, F::d2}},
        {S::op_sync_zoom_angle, {F::i1, F::d2}},
        {S::op_sync_drive_angle, {F::device, F::i1, F::d2}},
        {S::op_sync_out_h, {F::i1}},
        {S::op_sync_out_v, {F::i1}},
        {S::op_sync_out_zoom, {F::i1}},
        {S::op_sync_out_drive, {F::device, F::i1}},
        {S::op_sync_quickshot, {F::i1, F::i2, F::d3}},
        {S::op_sync_twister, {F::i1, F::i2, F::i3, F::d4}},
        {S::op_sync_quickcolumn, {F::i1, F::i2, F::d3}},
        {S::op_drive_angle, {F::device, F::d1}},
        {S::op_set_int, {F::name, F::i1}},
        {S::op_set_real, {F::name, F::d1}},
        {S::op_push, {F::text}},
        {S::op_pop, {F::text}},
        {S::op_laserscan, {F::i1, F::i2, F::d3}},
        {S::op_wait_exposure, {}},
        {S::op_raw_cmd, {F::device, F::text}},
    };
    return kinds;
}

S::arg& ArgOf(S::op& o, int n) {
    S::arg* args[] = {&o.arg1, &o.arg2, &o.arg3, &o.arg4};
    return *args[n];
}

// Texts free of line ends and "//"; a parameter name also stops at a comma or a quote.
std::string RandomText(std::mt19937& rng, bool name) {
    static const std::string any = "abcXYZ019 _-.,;:=\"'\t()*+!?";
    static const std::string in_name = "abcXYZ019 _-.;:=";
    const std::string& chars = name ? in_name : any;
    std::string s(rng() % 24, ' ');
    for (char& c : s) c = chars[rng() % chars.size()];
    return s;
}

void FillRandomly(S& script, S::op& o, const KindFields& k, std::mt19937& rng) {
    std::uniform_int_distribution<std::int32_t> whole(INT32_MIN, INT32_MAX);
    std::uniform_real_distribution<double> real(-20000.0, 20000.0);
    o.kind = k.kind;
    for (F f : k.fields) {
        switch (f) {
        case F::device:
            o.device = whole(rng);
            break;
        case F::i1:
        case F::i2:
        case F::i3:
        case F::i4:
            ArgOf(o, static_cast<int>(f) - static_cast<int>(F::i1)).i = whole(rng);
            break;
        case F::d1:
        case F::d2:
        case F::d3:
        case F::d4:
            ArgOf(o, static_cast<int>(f) - static_cast<int>(F::d1)).d = real(rng);
            break;
        case F::text:
        case F::name: {
            std::string text = RandomText(rng, f == F::name);
            script.SetOpMsg(&o, &text[0]);
            break;
        }
        }
    }
}

double SixDecimals(double d) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", d);
    return std::strtod(buffer, nullptr);
}

void ExpectSameOps(S& original, S& loaded) {
    ASSERT_EQ(loaded.GetOpCnt(), original.GetOpCnt());
    S::op* b = loaded.first;
    for (S::op* a = original.first; a != nullptr; a = a->next, b = b->next) {
        ASSERT_EQ(b->kind, a->kind);
        const KindFields* k = nullptr;
        for (const KindFields& each : AllKinds())
            if (each.kind == a->kind) k = &each;
        ASSERT_NE(k, nullptr);
        for (F f : k->fields) {
            switch (f) {
            case F::device:
                EXPECT_EQ(b->device, a->device);
                break;
            case F::i1:
            case F::i2:
            case F::i3:
            case F::i4: {
                int n = static_cast<int>(f) - static_cast<int>(F::i1);
                EXPECT_EQ(ArgOf(*b, n).i, ArgOf(*a, n).i) << std::hex << a->kind;
                break;
            }
            case F::d1:
            case F::d2:
            case F::d3:
            case F::d4: {
                int n = static_cast<int>(f) - static_cast<int>(F::d1);
                EXPECT_EQ(ArgOf(*b, n).d, SixDecimals(ArgOf(*a, n).d)) << std::hex << a->kind;
                EXPECT_NEAR(ArgOf(*b, n).d, ArgOf(*a, n).d, 5.0000001e-7);
                break;
            }
            case F::text:
            case F::name:
                ASSERT_NE(b->text, nullptr);
                EXPECT_STREQ(b->text, a->text) << std::hex << a->kind;
                break;
            }
        }
    }
}

S RandomScript(std::mt19937& rng, std::size_t ops) {
    S script;
    const std::vector<KindFields>& kinds = AllKinds();
    for (std::size_t i = 0; i < ops; ++i) {
        // Every kind at least once, then at random.
        const KindFields& k = i < kinds.size() ? kinds[i] : kinds[rng() % kinds.size()];
        FillRandomly(script, *script.AddOp(), k, rng);
    }
    return script;
}

TEST(ScriptRoundTrip, RandomScriptsOfEveryKind) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 50; ++round) {
        S original = RandomScript(rng, 38 + rng() % 200);
        S loaded = Loaded(Saved(original));
        ExpectSameOps(original, loaded);
        if (HasFatalFailure()) return;
    }
}

// Saving what was loaded gives the same file again.
TEST(ScriptRoundTrip, SavedFileIsAFixedPoint) {
    std::mt19937 rng(99);
    S original = RandomScript(rng, 500);
    std::string first = Saved(original);
    S loaded = Loaded(first);
    EXPECT_EQ(Saved(loaded), first);
}

class TempFile {
  public:
    TempFile() {
        dir_ = tarvix_test::MakeTempFolder("tarvix_script_");
        path_ = dir_ + "/script";
        std::ofstream(path_, std::ios::binary).flush();
    }
    ~TempFile() { tarvix_test::RemoveFolder(dir_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

  private:
    std::string dir_, path_;
};

TEST(ScriptFile, RoundTripThroughARealFile) {
    std::mt19937 rng(7);
    S original = RandomScript(rng, 2000);
    TempFile file;
    void* out = dyn_fopen(file.path(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(original.Save(out));
    ASSERT_EQ(dyn_fclose(out), 0);

    void* in = dyn_fopen(file.path(), "rb");
    ASSERT_NE(in, nullptr);
    S loaded;
    EXPECT_TRUE(loaded.Load(in, nullptr));
    dyn_fclose(in);
    ExpectSameOps(original, loaded);
}

std::string FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a file stream is opened and what it holds before Save writes to it.
struct FileSaveCase {
    const char* name;
    const char* mode;
    std::string before;     // the file's bytes before it is opened
    std::size_t read_first; // bytes read (into the stream's window) before saving
    bool unbuffered;
};

std::ostream& operator<<(std::ostream& os, const FileSaveCase& c) {
    return os << c.name;
}

class SaveToAFile : public ::testing::TestWithParam<std::tuple<FileSaveCase, int>> {};

// A file stream gets exactly the bytes that a callback stream receives, whichever way its lines
// reach it. The first line ends `edge` bytes past the end of the stream's 64 KiB buffer (which
// the title starts): short of it, so that an empty line or nothing fits after it, exactly at it,
// or across it; lines too long for the line buffer and empty lines follow among many others.
TEST_P(SaveToAFile, HoldsWhatACallbackStreamReceives) {
    const FileSaveCase& c = std::get<0>(GetParam());
    const int edge = std::get<1>(GetParam());
    const std::size_t first_line = 65536 - kHeader.size() + edge; // with its line end
    std::string text(first_line - std::strlen("op_message=\"\"\r\n"), 'm');
    S script;
    script.SetOpMsg(Add(script, S::op_message), &text[0]);
    Add(script, 0x12345u); // an empty line
    Add(script, S::op_wait)->arg1.i = 7;
    std::mt19937 rng(2718);
    S random = RandomScript(rng, 6000);
    for (const S::op* o = random.first; o != nullptr; o = o->next) {
        S::op* copy = Add(script, o->kind);
        *copy = *o;
        copy->text = nullptr;
        copy->next = nullptr;
        if (o->text != nullptr) script.SetOpMsg(copy, o->text);
    }
    for (std::size_t length : {8191u, 8192u, 70000u}) {
        std::string raw(length, 'x');
        script.SetOpMsg(Add(script, S::op_raw_cmd), &raw[0]);
    }
    Add(script, S::op_message);
    for (int i = 0; i < 3000; ++i) Add(script, S::op_h_angle)->arg1.d = i * 0.125;

    TempFile file;
    std::ofstream(file.path(), std::ios::binary) << c.before;
    void* out = dyn_fopen(file.path(), c.mode);
    ASSERT_NE(out, nullptr);
    if (c.unbuffered) {
        ASSERT_EQ(dyn_setvbuf(out, nullptr, 4, 0), 0);
    }
    std::string window(c.read_first, '\0');
    ASSERT_EQ(dyn_fread(&window[0], 1, c.read_first, out), c.read_first);
    EXPECT_TRUE(script.Save(out));
    std::int32_t end = dyn_ftell(out);
    ASSERT_EQ(dyn_fclose(out), 0);

    std::string saved = Saved(script);
    ASSERT_EQ(saved.find("\r\n", kHeader.size()) + 2, kHeader.size() + first_line);
    std::string expected = c.before.substr(0, c.read_first) + saved;
    if (c.before.size() > expected.size()) expected += c.before.substr(expected.size());
    if (c.mode[0] == 'a') expected = c.before + saved;
    std::string got = FileBytes(file.path());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                        got.begin();
    EXPECT_EQ(end, static_cast<std::int32_t>(c.mode[0] == 'a' ? expected.size()
                                                              : c.read_first + saved.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SaveToAFile,
    ::testing::Combine(::testing::Values(FileSaveCase{"new", "wb", "", 0, false},
                                         FileSaveCase{"unbuffered", "wb", "", 0, true},
                                         FileSaveCase{"append", "ab", "earlier\r\n", 0, false},
                                         FileSaveCase{"after_a_read", "r+b",
                                                      std::string(100000, 'o'), 5000, false},
                                         FileSaveCase{"over_a_longer_file", "r+b",
                                                      std::string(2000000, 'o'), 0, false}),
                       ::testing::Values(-3, -2, -1, 0, 1, 2)),
    [](const auto& info) {
        int edge = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + (edge < 0 ? "_short_by_" : "_past_by_") +
               std::to_string(edge < 0 ? -edge : edge);
    });

TEST(ScriptFile, LoadsAHandWrittenFile) {
    void* in = dyn_fopen(TARVIX_TEST_DATA "/script_handwritten.txt", "r");
    ASSERT_NE(in, nullptr);
    S::variable rows{{'r', 'o', 'w', 's'}, 5.0, nullptr};
    S::variable step{{'s', 't', 'e', 'p'}, 30.0, &rows};
    S script;
    EXPECT_TRUE(script.Load(in, &step));
    dyn_fclose(in);

    ASSERT_EQ(script.GetOpCnt(), 11u);
    EXPECT_EQ(script.GetOp(0)->kind, S::op_message);
    EXPECT_STREQ(script.GetOp(0)->text, "Hand-written pass");
    EXPECT_EQ(script.GetOp(1)->kind, S::op_v_angle);
    EXPECT_EQ(script.GetOp(1)->arg1.d, -15.0);
    EXPECT_EQ(script.GetOp(3)->arg1.i, -1);
    EXPECT_EQ(script.GetOp(4)->arg1.d, 30.0);
    EXPECT_EQ(script.GetOp(5)->arg1.d, 60.0);
    EXPECT_EQ(script.GetOp(6)->kind, S::op_shoot);
    EXPECT_STREQ(script.GetOp(7)->text, "h_speed");
    EXPECT_EQ(script.GetOp(7)->arg1.d, 0.5);
    EXPECT_EQ(script.GetOp(8)->kind, S::op_sync_twister);
    EXPECT_EQ(script.GetOp(8)->arg2.i, 0); // a name is no whole number
    EXPECT_EQ(script.GetOp(8)->arg4.d, 180.0);
    EXPECT_EQ(script.GetOp(9)->device, 3);
    EXPECT_STREQ(script.GetOp(9)->text, "G0 X10");
    EXPECT_EQ(script.GetOp(10)->kind, S::op_exit);
}

// Loading from the middle of a stream reads from there.
TEST(ScriptFile, LoadStartsAtTheCurrentPosition) {
    MemoryStream stream("op_wait=1\r\nop_wait=2\r\n");
    ASSERT_EQ(dyn_fseek(stream.handle(), 11, 0), 0);
    S script;
    EXPECT_TRUE(script.Load(stream.handle(), nullptr));
    EXPECT_EQ(Waits(script), std::vector<std::int32_t>{2});
}

} // namespace
