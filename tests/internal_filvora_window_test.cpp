// The file stream's buffer offered in place. Writing: bytes formed in the write buffer and
// committed, while a twin stream on a copy of the same file gets the same bytes through
// dyn_fwrite; afterwards both files, positions and whatever is read back must agree. Streams
// that do not buffer their writes offer no space. Reading: the bytes a read-only stream's window
// holds, taken in place, leave the stream where as many one-byte reads would; other streams
// offer none, and the window ends where positions stop being tellable.
#include <Filvora.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "common/stream_accelerator.h"
#include "internal/filvora_internal.h"
#include "memory_stream.h"
#include "temp_folder.h"

namespace {

using tarvix_test::MemoryStream;

constexpr std::size_t kBufferSize = 64 * 1024;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of the test's own, removed with everything in it when the test ends.
struct Folder {
    const std::string path = tarvix_test::MakeTempFolder("tarvix_write_space_");
    Folder() = default;
    ~Folder() { tarvix_test::RemoveFolder(path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// What happens to the twins before and after the bytes under test.
struct TwinCase {
    const char* name;
    const char* mode;
    std::string before;     // the file's bytes before it is opened
    std::size_t read_first; // bytes read before the write, leaving a read window
    std::string written;    // through dyn_fwrite on both twins, ahead of the bytes under test
    std::string in_place;   // formed in place on one twin, through dyn_fwrite on the other
    std::int32_t then_seek; // where both seek to afterwards, to read back 64 bytes
};

std::ostream& operator<<(std::ostream& os, const TwinCase& c) {
    return os << c.name;
}

class InPlaceWrite : public ::testing::TestWithParam<TwinCase> {
  protected:
    struct Outcome {
        std::int32_t position_after_write;
        std::string read_back;
        std::string file;
    };

    Outcome Run(const TwinCase& c, bool in_place, const std::string& name) {
        const std::string path = folder_.path + "/" + name;
        WriteFile(path, c.before);
        void* s = dyn_fopen(path.c_str(), c.mode);
        EXPECT_NE(s, nullptr);
        Outcome out{};
        if (s == nullptr) return out;
        std::string window(c.read_first, '\0');
        EXPECT_EQ(dyn_fread(&window[0], 1, c.read_first, s), c.read_first);
        if (!c.written.empty()) {
            EXPECT_EQ(dyn_fwrite(c.written.data(), c.written.size(), 1, s), 1u);
        }
        if (in_place) {
            std::size_t room = 0;
            char* space = dyn_internal_write_space(s, &room);
            EXPECT_NE(space, nullptr);
            EXPECT_GE(room, c.in_place.size());
            if (space != nullptr && room >= c.in_place.size()) {
                std::memcpy(space, c.in_place.data(), c.in_place.size());
                dyn_internal_write_commit(s, c.in_place.size());
            }
        } else if (!c.in_place.empty()) {
            EXPECT_EQ(dyn_fwrite(c.in_place.data(), c.in_place.size(), 1, s), 1u);
        }
        out.position_after_write = dyn_ftell(s);
        if (c.then_seek >= 0) {
            EXPECT_EQ(dyn_fseek(s, c.then_seek, 0), 0);
            char back[64];
            out.read_back.assign(back, dyn_fread(back, 1, sizeof back, s));
        }
        EXPECT_EQ(dyn_fclose(s), 0);
        out.file = FileBytes(path);
        return out;
    }

    Folder folder_;
};

TEST_P(InPlaceWrite, LeavesWhatDynFwriteLeaves) {
    const TwinCase& c = GetParam();
    Outcome through_fwrite = Run(c, false, "fwrite");
    Outcome formed = Run(c, true, "in_place");
    EXPECT_EQ(formed.position_after_write, through_fwrite.position_after_write);
    EXPECT_EQ(formed.read_back, through_fwrite.read_back);
    EXPECT_TRUE(formed.file == through_fwrite.file)
        << formed.file.size() << " bytes against " << through_fwrite.file.size();
}

const std::string kOld(200, 'o');

INSTANTIATE_TEST_SUITE_P(
    Streams, InPlaceWrite,
    ::testing::Values(
        TwinCase{"new_file_first_bytes", "wb", "", 0, "", "hello\r\n", -1},
        TwinCase{"after_pending_bytes", "wb", "", 0, "title\r\n", "line\r\n", -1},
        TwinCase{"fills_the_buffer", "wb", "", 0, std::string(1000, 't'),
                 std::string(kBufferSize - 1000, 'f'), -1},
        // The read window ends past the write: what is read back must be the new bytes.
        TwinCase{"over_a_read_window", "r+b", kOld, 10, "", "XYZ", 0},
        TwinCase{"after_a_read_then_more", "r+b", kOld, 10, "ab", "XYZ", 5},
        TwinCase{"update_mode", "w+b", "", 0, "abc", "def", 0},
        TwinCase{"append", "ab", kOld, 0, "", "tail\r\n", -1},
        TwinCase{"append_update_after_a_read", "a+b", kOld, 20, "", "tail", 190}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InPlaceWriteSpace, AFullBufferOffersNoRoomUntilAWriteMakesIt) {
    Folder folder;
    const std::string path = folder.path + "/full";
    void* s = dyn_fopen(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    std::size_t room = 1;
    EXPECT_NE(dyn_internal_write_space(s, &room), nullptr);
    EXPECT_EQ(room, kBufferSize);
    std::string block(kBufferSize, 'b');
    ASSERT_EQ(dyn_fwrite(block.data(), block.size(), 1, s), 1u);
    EXPECT_NE(dyn_internal_write_space(s, &room), nullptr);
    EXPECT_EQ(room, 0u);
    dyn_internal_write_commit(s, 1); // more than the room: ignored
    ASSERT_EQ(dyn_fwrite("c", 1, 1, s), 1u);
    EXPECT_NE(dyn_internal_write_space(s, &room), nullptr);
    EXPECT_EQ(room, kBufferSize - 1);
    EXPECT_EQ(dyn_ftell(s), static_cast<std::int32_t>(kBufferSize + 1));
    EXPECT_EQ(dyn_fclose(s), 0);
    EXPECT_EQ(FileBytes(path), block + "c");
}

// Bytes formed in the space but never committed are scratch: the file, and what is read from it
// afterwards, stay as they were, although the read window shared the buffer.
TEST(InPlaceWriteSpace, UncommittedBytesAreNeitherWrittenNorReadBack) {
    Folder folder;
    const std::string path = folder.path + "/file";
    WriteFile(path, kOld);
    void* s = dyn_fopen(path.c_str(), "r+b");
    ASSERT_NE(s, nullptr);
    char head[10];
    ASSERT_EQ(dyn_fread(head, 1, sizeof head, s), sizeof head);
    std::size_t room = 0;
    char* space = dyn_internal_write_space(s, &room);
    ASSERT_NE(space, nullptr);
    std::memset(space, 'Z', room);
    ASSERT_EQ(dyn_fseek(s, 0, 0), 0);
    char back[64];
    ASSERT_EQ(dyn_fread(back, 1, sizeof back, s), sizeof back);
    EXPECT_EQ(std::string(back, sizeof back), kOld.substr(0, sizeof back));
    EXPECT_EQ(dyn_fclose(s), 0);
    EXPECT_EQ(FileBytes(path), kOld);
}

// Streams whose writes must each be seen as they come, and streams that cannot write.
// A stream that offers no space stores no room, and a commit on it does nothing.
void ExpectNoSpace(void* stream) {
    std::size_t room = 1;
    EXPECT_EQ(dyn_internal_write_space(stream, &room), nullptr);
    EXPECT_EQ(room, 0u);
    dyn_internal_write_commit(stream, 1);
}

TEST(InPlaceWriteSpace, IsNotOfferedWhereWritesAreNotBuffered) {
    ExpectNoSpace(nullptr);

    MemoryStream memory;
    ExpectNoSpace(memory.handle());
    EXPECT_EQ(memory.total_calls(), 0u);

    Folder folder;
    const std::string path = folder.path + "/file";
    WriteFile(path, kOld);
    void* reading = dyn_fopen(path.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    ExpectNoSpace(reading);
    EXPECT_EQ(dyn_ftell(reading), 0);
    EXPECT_EQ(dyn_fclose(reading), 0);

    void* unbuffered = dyn_fopen(path.c_str(), "wb");
    ASSERT_NE(unbuffered, nullptr);
    ASSERT_EQ(dyn_setvbuf(unbuffered, nullptr, 4, 0), 0);
    ExpectNoSpace(unbuffered);
    EXPECT_EQ(dyn_ftell(unbuffered), 0);
    EXPECT_EQ(dyn_fclose(unbuffered), 0);
    EXPECT_EQ(FileBytes(path), "");
}

// A window taken in place, part by part, against a twin that reads the same file byte by byte.
TEST(InPlaceReadWindow, ConsumingIsReadingByteByByte) {
    Folder folder;
    const std::string path = folder.path + "/file";
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < kBufferSize + 5000; ++i)
        bytes += std::to_string(i) + "\r\n";
    WriteFile(path, bytes);
    void* window = dyn_fopen(path.c_str(), "rb");
    void* twin = dyn_fopen(path.c_str(), "rb");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(twin, nullptr);

    std::size_t available = 1;
    EXPECT_EQ(dyn_internal_read_window(window, &available), nullptr) << "nothing read yet";
    EXPECT_EQ(available, 0u);
    char c;
    ASSERT_EQ(dyn_fread(&c, 1, 1, window), 1u);
    ASSERT_EQ(dyn_fread(&c, 1, 1, twin), 1u);
    std::size_t offset = 1;
    for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{700}, std::size_t{9000}}) {
        const char* at = dyn_internal_read_window(window, &available);
        ASSERT_NE(at, nullptr);
        ASSERT_EQ(available, kBufferSize - offset) << "the rest of the first window";
        EXPECT_EQ(std::string(at, 16), bytes.substr(offset, 16));
        dyn_internal_read_consume(window, step);
        for (std::size_t i = 0; i < step; ++i) ASSERT_EQ(dyn_fread(&c, 1, 1, twin), 1u);
        offset += step;
        EXPECT_EQ(dyn_ftell(window), dyn_ftell(twin));
    }
    dyn_internal_read_window(window, &available);
    dyn_internal_read_consume(window, available + 1); // more than offered: ignored
    EXPECT_EQ(dyn_ftell(window), static_cast<std::int32_t>(offset));
    dyn_internal_read_consume(window, available);
    EXPECT_EQ(dyn_ftell(window), static_cast<std::int32_t>(kBufferSize));
    EXPECT_EQ(dyn_internal_read_window(window, &available), nullptr) << "the window is used up";

    // Reading on from there refills, and the step back that follows a lone line end stays in it.
    ASSERT_EQ(dyn_fread(&c, 1, 1, window), 1u);
    EXPECT_EQ(c, bytes[kBufferSize]);
    ASSERT_EQ(dyn_fseek(window, -1, 1), 0);
    ASSERT_NE(dyn_internal_read_window(window, &available), nullptr);
    EXPECT_EQ(available, bytes.size() - kBufferSize);
    EXPECT_EQ(dyn_fclose(window), 0);
    EXPECT_EQ(dyn_fclose(twin), 0);
}

// A window is offered only where taking it in place cannot differ from the calls: never for a
// callback stream (whose reads its host must see), nor a stream that may write.
TEST(InPlaceReadWindow, IsOfferedOnlyByReadOnlyFileStreams) {
    std::size_t available = 1;
    EXPECT_EQ(dyn_internal_read_window(nullptr, &available), nullptr);
    EXPECT_EQ(available, 0u);
    dyn_internal_read_consume(nullptr, 1);

    MemoryStream memory("abc\r\n");
    available = 1;
    EXPECT_EQ(dyn_internal_read_window(memory.handle(), &available), nullptr);
    EXPECT_EQ(available, 0u);
    dyn_internal_read_consume(memory.handle(), 1);
    EXPECT_EQ(memory.total_calls(), 0u);

    Folder folder;
    const std::string path = folder.path + "/file";
    for (const char* mode : {"r+b", "a+b", "w+b"}) {
        SCOPED_TRACE(mode);
        WriteFile(path, kOld);
        void* s = dyn_fopen(path.c_str(), mode);
        ASSERT_NE(s, nullptr);
        char head[4];
        ASSERT_EQ(dyn_fseek(s, 0, 0), 0);
        dyn_fread(head, 1, sizeof head, s);
        available = 1;
        EXPECT_EQ(dyn_internal_read_window(s, &available), nullptr);
        EXPECT_EQ(available, 0u);
        std::int32_t before = dyn_ftell(s);
        dyn_internal_read_consume(s, 1);
        EXPECT_EQ(dyn_ftell(s), before);
        EXPECT_EQ(dyn_fclose(s), 0);
    }
}

// Past offset 2^31 dyn_ftell cannot tell a position, which readers take for the end of the data:
// the window stops short of it, so that a reader never takes a line in place from there.
TEST(InPlaceReadWindow, EndsWherePositionsStopBeingTellable) {
    Folder folder;
    const std::string path = folder.path + "/sparse";
    constexpr std::int64_t kTellLimit = std::int64_t{1} << 31;
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(kTellLimit + 100);
        out.put('x');
        if (!out) GTEST_SKIP() << "the temporary folder holds no file of 2 GiB";
    }
    void* s = dyn_fopen(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dyn_fseek(s, static_cast<std::int32_t>(kTellLimit - 5), 0), 0);
    char c;
    ASSERT_EQ(dyn_fread(&c, 1, 1, s), 1u);
    std::size_t available = 0;
    EXPECT_NE(dyn_internal_read_window(s, &available), nullptr);
    EXPECT_EQ(available, 4u);
    dyn_internal_read_consume(s, 4);
    EXPECT_EQ(dyn_internal_read_window(s, &available), nullptr);
    EXPECT_EQ(dyn_ftell(s), -1);
    EXPECT_EQ(dyn_fclose(s), 0);
}

// The settings library finds the entries at run time, where a missing one would silently cost it
// its speed: with this project's stream library loaded, it must find all four.
TEST(InPlaceEntries, AreFoundInThisProjectsStreamLibrary) {
    tarvix::StreamAccelerator entries = tarvix::FindStreamAccelerator();
    EXPECT_TRUE(entries.reads());
    EXPECT_TRUE(entries.writes());
}

} // namespace
