// The line reader that every file reader shares, on a real file and on a callback stream alike:
// the longest line and the first one too long, line-end pairs and lone line ends where the
// file stream's 64 KiB buffer ends, a missing last line end. A file stream read through its
// window, the same file read with the seven documented calls alone (as with a stream library
// that has no window) and a callback stream must give the same lines, stop at the same byte and
// leave the rest of the data readable from there.
#include <Filvora.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/line_reader.h"
#include "memory_stream.h"
#include "temp_folder.h"

namespace {

using tarvix::LineReader;
using tarvix_test::MemoryStream;
using Lines = std::vector<std::string>;

constexpr std::size_t kEdge = 64 * 1024; // where the file stream's first buffer ends
constexpr std::size_t kLongest = LineReader::kLineBufferSize - 1;

struct Case {
    std::string name;
    std::string content;
    Lines lines;
    bool overlong = false;
    // Where the reading leaves the stream; the whole content unless a line was too long.
    std::size_t stop = std::string::npos;
};

// Filler lines ended by CR LF that bring the content to `offset` bytes.
Case FilledTo(std::size_t offset) {
    Case c;
    while (c.content.size() < offset) {
        std::size_t room = offset - c.content.size();
        std::string line(room > 1003 ? 1000 : room - 2,
                         static_cast<char>('f' + c.lines.size() % 8));
        c.content += line + "\r\n";
        c.lines.push_back(line);
    }
    return c;
}

// `tail` placed at byte `offset`, read as the filler lines and then `more`.
Case At(std::string name, std::size_t offset, const std::string& tail, const Lines& more,
        bool overlong = false, std::size_t stop = std::string::npos) {
    Case c = FilledTo(offset);
    c.name = std::move(name);
    c.content += tail;
    c.lines.insert(c.lines.end(), more.begin(), more.end());
    c.overlong = overlong;
    c.stop = stop;
    return c;
}

Case Small(std::string name, std::string content, Lines lines, bool overlong = false,
           std::size_t stop = std::string::npos) {
    return {std::move(name), std::move(content), std::move(lines), overlong, stop};
}

std::vector<Case> Cases() {
    const std::string longest(kLongest, 'L');
    const std::string too_long(kLongest + 1, 'T');
    return {
        Small("empty", "", {}),
        Small("line_end_alone", "\r\n", {""}),
        Small("missing_last_line_end", "a\r\nb", {"a", "b"}),
        Small("every_pair_ends_one_line", "a\r\n\r\nb\n\nc\r\rd\n\re\rf\ng", // CR-CR, LF-LF too
              {"a", "", "b", "c", "d", "e", "f", "g"}),
        Small("third_line_end_starts_an_empty_line", "a\r\r\rb", {"a", "", "b"}),
        Small("nul_and_high_bytes_are_kept", std::string("a\0b\xff\x80\r\n", 7),
              {std::string("a\0b\xff\x80", 5)}),
        Small("longest_line", longest + "\r\nnext\r\n", {longest, "next"}),
        Small("longest_line_by_lone_cr", longest + "\rnext", {longest, "next"}),
        Small("longest_line_without_line_end", longest, {longest}),
        Small("too_long_line", "first\r\n" + too_long + "\r\nnext\r\n", {"first"}, true,
              7 + too_long.size()),
        Small("too_long_line_without_line_end", too_long, {}, true, too_long.size()),
        Small("too_long_line_far_longer", "a\n" + std::string(5000, 'x'), {"a"}, true,
              2 + too_long.size()),
        At("cr_lf_split_by_the_edge", kEdge - 4, "abc\r\nxyz\r\n", {"abc", "xyz"}),
        At("lf_cr_split_by_the_edge", kEdge - 4, "abc\n\rxyz", {"abc", "xyz"}),
        At("cr_cr_split_by_the_edge", kEdge - 4, "abc\r\rxyz\r\n", {"abc", "xyz"}),
        At("lone_cr_before_the_edge", kEdge - 4, "abc\rxyz\r\n", {"abc", "xyz"}),
        At("lone_lf_before_the_edge", kEdge - 1, "\nabc", {"", "abc"}),
        At("lone_cr_after_the_edge", kEdge, "\rabc", {"", "abc"}),
        At("cr_last_byte_of_the_file_at_the_edge", kEdge - 4, "abc\r", {"abc"}),
        At("file_ends_at_the_edge_without_line_end", kEdge - 3, "abc", {"abc"}),
        // The file stream's second read brings one byte alone: no window after it.
        At("last_byte_alone_past_the_edge", kEdge - 3, "abcd", {"abcd"}),
        At("longest_line_ends_one_byte_past_the_edge", kEdge + 1 - kLongest, longest, {longest}),
        At("line_across_the_edge", kEdge - 100, std::string(300, 's') + "\r\n",
           {std::string(300, 's')}),
        At("longest_line_across_the_edge", kEdge - 1000, longest + "\r\nend", {longest, "end"}),
        At("longest_line_then_cr_lf_at_the_edge", kEdge - kLongest - 1, longest + "\r\nend",
           {longest, "end"}),
        At("longest_line_then_lone_cr_at_the_edge", kEdge - kLongest - 1, longest + "\rend",
           {longest, "end"}),
        At("longest_line_ends_the_file_at_the_edge", kEdge - kLongest, longest, {longest}),
        At("too_long_line_across_the_edge", kEdge - 1000, too_long + "\r\nend", {}, true,
           kEdge - 1000 + too_long.size()),
        At("too_long_line_ends_at_the_edge", kEdge - too_long.size(), too_long + "\r\n", {}, true,
           kEdge),
        At("longest_line_ends_at_the_edge", kEdge - kLongest, longest + "\r\n", {longest}),
    };
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

enum class Source { file, file_by_calls, callbacks };

class LineReaderTest : public ::testing::TestWithParam<std::tuple<Source, Case>> {
  protected:
    void SetUp() override {
        dir_ = tarvix_test::MakeTempFolder("line_reader_test_");
        path_ = dir_ + "/lines.txt";
    }
    void TearDown() override {
        if (stream_ != nullptr) dyn_fclose(stream_);
        memory_.reset();
        tarvix_test::RemoveFolder(dir_);
    }

    void* Open(const std::string& content) {
        if (std::get<0>(GetParam()) == Source::callbacks) {
            memory_ = std::make_unique<MemoryStream>(content);
            return memory_->handle();
        }
        std::ofstream(path_, std::ios::binary) << content;
        stream_ = dyn_fopen(path_.c_str(), "rb");
        return stream_;
    }

    // What a stream holds from its position on, read in blocks.
    static std::string Rest(void* stream) {
        std::string rest;
        char block[4096];
        for (std::uint64_t got; (got = dyn_fread(block, 1, sizeof block, stream)) > 0;)
            rest.append(block, static_cast<std::size_t>(got));
        return rest;
    }

    std::string dir_, path_;
    void* stream_ = nullptr;
    std::unique_ptr<MemoryStream> memory_;
};

TEST_P(LineReaderTest, ReadsTheLinesAndStopsWhereThePerByteReadingStops) {
    const Case& c = std::get<1>(GetParam());
    void* stream = Open(c.content);
    ASSERT_NE(stream, nullptr);
    LineReader reader = std::get<0>(GetParam()) == Source::file_by_calls
                            ? LineReader(stream, tarvix::StreamAccelerator{})
                            : LineReader(stream);
    Lines lines;
    while (reader.Next()) {
        ASSERT_EQ(reader.line()[reader.length()], '\0');
        lines.emplace_back(reader.line(), reader.length());
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(reader.overlong(), c.overlong);
    EXPECT_FALSE(reader.Next()) << "a reading that is over stays over";

    std::size_t stop = c.stop == std::string::npos ? c.content.size() : c.stop;
    EXPECT_EQ(dyn_ftell(stream), static_cast<std::int32_t>(stop));
    EXPECT_TRUE(Rest(stream) == c.content.substr(stop)) << "the data after the stop";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Source, Case>>& info) {
    static const char* const kPrefixes[] = {"file_", "file_by_calls_", "callbacks_"};
    return kPrefixes[static_cast<int>(std::get<0>(info.param))] + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Edges, LineReaderTest,
                         ::testing::Combine(::testing::Values(Source::file, Source::file_by_calls,
                                                              Source::callbacks),
                                            ::testing::ValuesIn(Cases())),
                         CaseName);

// A callback stream keeps no buffer, so the reader's calls reach the host one by one: before
// every line the position, a seek to the end, the position there, a seek back and the position
// again; one read per byte; after a line end one more read, and a step back of one byte when
// that read found no second line end.
TEST(LineReaderCalls, ACallbackStreamSeesEachCallOfTheReading) {
    struct Expected {
        const char* name;
        std::string content;
        std::uint64_t reads, end_checks, step_backs;
    };
    const Expected cases[] = {
        {"empty", "", 0, 1, 0},
        // 4 + 4 reads for the first two lines, "x" and the read that finds the data ended.
        {"every_line_end", "ab\r\ncd\rx", 10, 4, 1},
        {"lone_lf_and_pair", "a\nb\n\r", 6, 3, 1},
        {"longest_line", std::string(kLongest, 'a') + "\r\n", kLongest + 2, 2, 0},
        {"too_long_line", std::string(kLongest + 1, 'a') + "\r\nb", kLongest + 1, 1, 0},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        MemoryStream stream(e.content);
        LineReader reader(stream.handle());
        while (reader.Next()) {
        }
        EXPECT_EQ(stream.calls(MemoryStream::kRead), e.reads);
        EXPECT_EQ(stream.calls(MemoryStream::kSeekEnd), e.end_checks);
        EXPECT_EQ(stream.calls(MemoryStream::kSeekStart), e.end_checks);
        EXPECT_EQ(stream.calls(MemoryStream::kTell), 3 * e.end_checks);
        EXPECT_EQ(stream.calls(MemoryStream::kSeekCurrent), e.step_backs);
        EXPECT_EQ(stream.calls(MemoryStream::kWrite), 0u);
    }
}

} // namespace
