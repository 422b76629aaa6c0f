// The stream library: file streams on real files and callback streams.
#include <Filvora.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

class FileStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/filvora_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/file.txt";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    void WriteFile(const std::string& content) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    std::string ReadFile() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Reads the whole stream the way the settings library's readers do.
    static std::string ReadLikeTheReaders(void* s) {
        std::string out;
        for (;;) {
            std::int32_t pos = dyn_ftell(s);
            EXPECT_EQ(dyn_fseek(s, 0, 2), 0);
            std::int32_t end = dyn_ftell(s);
            EXPECT_EQ(dyn_fseek(s, pos, 0), 0);
            if (dyn_ftell(s) == end) return out;
            char c;
            if (dyn_fread(&c, 1, 1, s) != 1) return out;
            out += c;
        }
    }

    std::string dir_, path_;
};

TEST_F(FileStreamTest, AcceptsExactlyTheStandardModes) {
    WriteFile("x");
    for (const char* mode : {"r", "rb", "r+", "r+b", "rb+", "w", "wb", "w+", "w+b", "wb+", "a",
                             "ab", "a+", "a+b", "ab+"}) {
        void* s = dyn_fopen(path_.c_str(), mode);
        EXPECT_NE(s, nullptr) << mode;
        EXPECT_EQ(dyn_fclose(s), 0) << mode;
    }
    for (const char* mode : {"", "x", "rw", "r++", "rbb", "br", "+r", "wx"})
        EXPECT_EQ(dyn_fopen(path_.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(dyn_fopen(path_.c_str(), nullptr), nullptr);
    EXPECT_EQ(dyn_fopen(nullptr, "r"), nullptr);
}

TEST_F(FileStreamTest, ReadingAMissingFileFails) {
    EXPECT_EQ(dyn_fopen((dir_ + "/missing").c_str(), "r"), nullptr);
    EXPECT_EQ(dyn_fopen((dir_ + "/no/such/dir").c_str(), "w"), nullptr);
}

TEST_F(FileStreamTest, WriteTruncatesAndReadGivesTheBytesBack) {
    WriteFile("old content that is longer");
    void* w = dyn_fopen(path_.c_str(), "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dyn_fwrite("line\r\n", 6, 1, w), 1u);
    EXPECT_EQ(dyn_fwrite("", 0, 1, w), 0u);
    EXPECT_EQ(dyn_ftell(w), 6);
    EXPECT_EQ(dyn_fclose(w), 0);
    EXPECT_EQ(ReadFile(), "line\r\n");

    void* r = dyn_fopen(path_.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    char buf[16] = {};
    EXPECT_EQ(dyn_fread(buf, 4, 3, r), 1u) << "one whole item of four, then two stray bytes";
    EXPECT_EQ(std::string(buf, 6), "line\r\n");
    EXPECT_EQ(dyn_fread(buf, 1, 1, r), 0u);
    EXPECT_EQ(dyn_fwrite("x", 1, 1, r), 0u) << "a read-only stream takes no writes";
    dyn_fclose(r);
}

TEST_F(FileStreamTest, TheReadersPatternSeesEveryByte) {
    std::string content;
    for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
    WriteFile(content);
    void* r = dyn_fopen(path_.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadLikeTheReaders(r), content);
    dyn_fclose(r);
}

TEST_F(FileStreamTest, SeeksAreCheckedAndRelativeToTheirOrigin) {
    WriteFile("0123456789");
    void* r = dyn_fopen(path_.c_str(), "r");
    ASSERT_NE(r, nullptr);
    char c;
    EXPECT_EQ(dyn_fseek(r, -2, 2), 0);
    EXPECT_EQ(dyn_fread(&c, 1, 1, r), 1u);
    EXPECT_EQ(c, '8');
    EXPECT_EQ(dyn_fseek(r, -3, 1), 0);
    EXPECT_EQ(dyn_fread(&c, 1, 1, r), 1u);
    EXPECT_EQ(c, '6');
    EXPECT_NE(dyn_fseek(r, -100, 1), 0);
    EXPECT_EQ(dyn_ftell(r), 7) << "a failed seek keeps the position";
    EXPECT_NE(dyn_fseek(r, 0, 3), 0);
    EXPECT_EQ(dyn_fseek(r, 20, 0), 0) << "seeking past the end is allowed";
    EXPECT_EQ(dyn_fread(&c, 1, 1, r), 0u);
    dyn_fclose(r);
}

TEST_F(FileStreamTest, PositionsBeyondThe32BitRangeAreNotTold) {
    WriteFile("");
    void* r = dyn_fopen(path_.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dyn_fseek(r, INT32_MAX, 0), 0);
    EXPECT_EQ(dyn_ftell(r), INT32_MAX);
    EXPECT_EQ(dyn_fseek(r, 1, 1), 0);
    EXPECT_EQ(dyn_ftell(r), -1);
    dyn_fclose(r);
}

TEST_F(FileStreamTest, AppendWritesAtTheEndWhateverThePosition) {
    WriteFile("abc");
    void* a = dyn_fopen(path_.c_str(), "a+");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dyn_fseek(a, 0, 0), 0);
    char c;
    EXPECT_EQ(dyn_fread(&c, 1, 1, a), 1u);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(dyn_fwrite("de", 2, 1, a), 1u);
    EXPECT_EQ(dyn_fseek(a, 1, 0), 0);
    EXPECT_EQ(dyn_fwrite("f", 1, 1, a), 1u);
    EXPECT_EQ(dyn_fseek(a, 0, 0), 0);
    char all[8] = {};
    EXPECT_EQ(dyn_fread(all, 1, 8, a), 6u);
    EXPECT_STREQ(all, "abcdef");
    dyn_fclose(a);
    EXPECT_EQ(ReadFile(), "abcdef");
}

TEST_F(FileStreamTest, ReadAndWriteMixInUpdateMode) {
    WriteFile("0123456789");
    void* s = dyn_fopen(path_.c_str(), "r+");
    ASSERT_NE(s, nullptr);
    char c;
    EXPECT_EQ(dyn_fread(&c, 1, 1, s), 1u);
    EXPECT_EQ(dyn_fwrite("XY", 1, 2, s), 2u);
    EXPECT_EQ(dyn_ftell(s), 3);
    EXPECT_EQ(dyn_fread(&c, 1, 1, s), 1u);
    EXPECT_EQ(c, '3');
    EXPECT_EQ(dyn_fseek(s, 0, 2), 0);
    EXPECT_EQ(dyn_ftell(s), 10);
    dyn_fclose(s);
    EXPECT_EQ(ReadFile(), "0XY3456789");
}

TEST_F(FileStreamTest, UnbufferedWritesReachTheFileAtOnce) {
    void* log = dyn_fopen(path_.c_str(), "a+");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(dyn_setvbuf(log, nullptr, 4, 0), 0);
    dyn_fwrite("first", 5, 1, log);
    EXPECT_EQ(ReadFile(), "first") << "another reader sees the bytes before the stream closes";
    dyn_fwrite(" second", 7, 1, log);
    EXPECT_EQ(ReadFile(), "first second");
    dyn_fclose(log);
}

TEST_F(FileStreamTest, AReadStreamSeesDataAppendedByAnotherWriter) {
    WriteFile("ab");
    void* r = dyn_fopen(path_.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadLikeTheReaders(r), "ab");
    std::ofstream(path_, std::ios::app) << "cd";
    EXPECT_EQ(ReadLikeTheReaders(r), "cd");
    dyn_fclose(r);
}

TEST(NullStream, EveryCallFailsAndDoesNothing) {
    char c = 'x';
    EXPECT_EQ(dyn_setvbuf(nullptr, nullptr, 4, 0) != 0, true);
    EXPECT_EQ(dyn_ftell(nullptr), -1);
    EXPECT_NE(dyn_fseek(nullptr, 0, 0), 0);
    EXPECT_EQ(dyn_fread(&c, 1, 1, nullptr), 0u);
    EXPECT_EQ(dyn_fwrite(&c, 1, 1, nullptr), 0u);
    EXPECT_NE(dyn_fclose(nullptr), 0);
    EXPECT_EQ(dyn_fopen_callbacks(nullptr, nullptr), nullptr);
}

// Records every callback call.
struct Recorder {
    std::string calls;
    std::int64_t seek_answer = 0;
    std::uint64_t io_answer = 0;
    std::uint64_t last_size = 0;
    int close_answer = 0;

    static std::uint64_t Read(void* u, void*, std::uint64_t size) {
        auto* r = static_cast<Recorder*>(u);
        r->calls += "r";
        r->last_size = size;
        return r->io_answer;
    }
    static std::uint64_t Write(void* u, const void*, std::uint64_t size) {
        auto* r = static_cast<Recorder*>(u);
        r->calls += "w";
        r->last_size = size;
        return r->io_answer;
    }
    static std::int64_t Seek(void* u, std::int64_t offset, int origin) {
        auto* r = static_cast<Recorder*>(u);
        r->calls += "s" + std::to_string(offset) + "," + std::to_string(origin) + ";";
        return r->seek_answer;
    }
    static int Close(void* u) {
        static_cast<Recorder*>(u)->calls += "c";
        return static_cast<Recorder*>(u)->close_answer;
    }
};

void* OpenRecorder(Recorder& rec) {
    // The table lives only for this call: the stream must have copied it.
    dyn_callbacks table{&Recorder::Read, &Recorder::Write, &Recorder::Seek, &Recorder::Close};
    return dyn_fopen_callbacks(&table, &rec);
}

TEST(CallbackStream, EachCallMakesExactlyOneCallback) {
    Recorder rec;
    void* s = OpenRecorder(rec);
    ASSERT_NE(s, nullptr);
    char buf[64];
    rec.io_answer = 12;
    EXPECT_EQ(dyn_fread(buf, 4, 5, s), 3u) << "whole items of what the callback read";
    EXPECT_EQ(rec.last_size, 20u);
    EXPECT_EQ(dyn_fwrite(buf, 2, 8, s), 6u);
    EXPECT_EQ(rec.last_size, 16u);
    rec.seek_answer = 42;
    EXPECT_EQ(dyn_fseek(s, -3, 2), 0);
    EXPECT_EQ(dyn_ftell(s), 42);
    rec.seek_answer = -1;
    EXPECT_EQ(dyn_fseek(s, 7, 0), -1);
    EXPECT_EQ(dyn_ftell(s), -1);
    rec.seek_answer = std::int64_t{1} << 31;
    EXPECT_EQ(dyn_ftell(s), -1) << "beyond the signed 32-bit range";
    EXPECT_EQ(dyn_setvbuf(s, nullptr, 4, 0), 0);
    EXPECT_EQ(dyn_fclose(s), 0);
    EXPECT_EQ(rec.calls, "rws-3,2;s0,1;s7,0;s0,1;s0,1;c");
}

TEST(CallbackStream, AnEmptyWriteStillReachesTheCallback) {
    Recorder rec;
    void* s = OpenRecorder(rec);
    EXPECT_EQ(dyn_fwrite("", 0, 1, s), 0u);
    EXPECT_EQ(rec.calls, "w");
    EXPECT_EQ(rec.last_size, 0u);
    dyn_fclose(s);
}

TEST(CallbackStream, CloseReportsTheCallbacksAnswer) {
    Recorder rec;
    rec.close_answer = 5;
    EXPECT_EQ(dyn_fclose(OpenRecorder(rec)), 5);
}

TEST(CallbackStream, MissingCallbacksMakeTheirOperationFail) {
    int user = 0;
    dyn_callbacks none{nullptr, nullptr, nullptr, nullptr};
    void* s = dyn_fopen_callbacks(&none, &user);
    ASSERT_NE(s, nullptr);
    char c;
    EXPECT_EQ(dyn_fread(&c, 1, 1, s), 0u);
    EXPECT_EQ(dyn_fwrite(&c, 1, 1, s), 0u);
    EXPECT_EQ(dyn_ftell(s), -1);
    EXPECT_EQ(dyn_fseek(s, 0, 0), -1);
    EXPECT_EQ(dyn_fclose(s), 0) << "closing without a close callback releases the handle";
}

TEST(CallbackStream, OversizedRequestsFailWithoutACallback) {
    Recorder rec;
    void* s = OpenRecorder(rec);
    char c;
    EXPECT_EQ(dyn_fread(&c, UINT64_MAX, 2, s), 0u);
    EXPECT_EQ(dyn_fwrite(&c, 2, UINT64_MAX, s), 0u);
    EXPECT_EQ(rec.calls, "");
    dyn_fclose(s);
}

} // namespace
