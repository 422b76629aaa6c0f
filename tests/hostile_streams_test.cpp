// The four file readers on streams that fail: every call in turn, and every call of one kind.
// Whatever fails, a reader ends, returns true (false only for a null stream) and leaves a
// record that can be walked, copied and destroyed (the sanitizer build sees any leak).
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "memory_stream.h"
#include "record_image.h"
#include "script_compare.h"

namespace {

using tarvix_test::MemoryStream;

// One reader: a small file with every kind of line end (CR LF, LF, CR, LF CR, none at the
// end), and a function that loads it into a new record and describes what was read.
struct Reader {
    const char* name;
    std::string file;
    // Loads from `stream` into a new record; stores the result and the record's description.
    std::function<bool(void* stream, std::string& image)> load;
};

std::string Lines(const char* a, const char* b, const char* c, const char* d, const char* e) {
    return std::string(a) + "\r\n" + b + "\n" + c + "\r" + d + "\n\r" + e;
}

std::string ScriptImage(const CTarvixScript& s) {
    std::string out;
    for (const std::string& op : tarvix_test::DescribeAll(s, tarvix_test::Reals::exact))
        out += op + "\n";
    return out;
}

std::string ConfigImage(CTarvixConfig& c) {
    MemoryStream out;
    c.Save(out.handle());
    return out.data() + (c.untouched ? "untouched\n" : "touched\n") +
           (c.logstream != nullptr ? "log open\n" : "");
}

const Reader kReaders[] = {
    {"script",
     "\r\n--Tarvix Operation Script--\r\n" + Lines("op_h-angle=90", "op_wait=500",
                                                   "op_message=\"hi\"", "op_drive-angle=3,45.5",
                                                   "op_shoot"),
     [](void* stream, std::string& image) {
         CTarvixScript s;
         bool result = s.Load(stream, nullptr);
         EXPECT_EQ(s.modified, !result) << "a reading clears it, a refused one leaves it";
         image = ScriptImage(s);
         return result;
     }},
    {"configuration",
     "TARVIXcompact Configuration File\r\n\r\n" +
         Lines("port=5", "h-angle=180", "hostname=\"host\"", "bracketing=3", "speed=0.5"),
     [](void* stream, std::string& image) {
         CTarvixConfig c;
         bool result = c.Load(stream);
         EXPECT_EQ(c.speed, 1.0) << "the finish step runs after any reading";
         image = ConfigImage(c);
         return result;
     }},
    {"assembly",
     Lines("description=\"head\"", "horizontal_drive=1", "vertical_drive=2",
           "drive_calibration=1,100,200", "iris_value=10,5.6"),
     [](void* stream, std::string& image) {
         CTarvixAssembly a;
         bool result = a.Load(stream);
         image = tarvix_test::Image(a);
         return result;
     }},
    {"lens",
     Lines("name=\"zoom\"", "notes=wide", "zoom_marker=24,0", "zoom_marker=70,180",
           "zoom_marker=35,90"),
     [](void* stream, std::string& image) {
         CTarvixLens lens;
         bool result = lens.Load(static_cast<FILE*>(stream));
         image = tarvix_test::Image(lens);
         return result;
     }},
};

void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.name;
}

class HostileStreamTest : public ::testing::TestWithParam<Reader> {
  protected:
    // Reads the file once on a sound stream: the record every later reading is measured by.
    void SetUp() override {
        MemoryStream sound(GetParam().file);
        ASSERT_TRUE(GetParam().load(sound.handle(), full_));
        calls_ = sound.total_calls();
        ASSERT_GT(calls_, GetParam().file.size()) << "one read per byte, and the end checks";
    }

    // Loads from a stream prepared by `prepare` and checks the documented result; returns the
    // record's description.
    std::string LoadFailing(const std::function<void(MemoryStream&)>& prepare) {
        MemoryStream stream(GetParam().file);
        prepare(stream);
        std::string image;
        EXPECT_TRUE(GetParam().load(stream.handle(), image));
        // A reader that kept going after a failure would make more calls than the whole file.
        EXPECT_LE(stream.total_calls(), calls_ + 32);
        return image;
    }

    std::string full_;
    std::uint64_t calls_ = 0;
};

TEST_P(HostileStreamTest, EndsWhicheverSingleCallFails) {
    for (std::uint64_t n = 1; n <= calls_; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls_));
        LoadFailing([n](MemoryStream& s) { s.FailNth(n); });
    }
    EXPECT_EQ(LoadFailing([this](MemoryStream& s) { s.FailNth(calls_ + 1); }), full_)
        << "a failure after the last call changes nothing";
}

TEST_P(HostileStreamTest, EndsWhenEveryCallOfOneKindFails) {
    const MemoryStream::Call kinds[] = {MemoryStream::kRead, MemoryStream::kTell,
                                        MemoryStream::kSeekStart, MemoryStream::kSeekCurrent,
                                        MemoryStream::kSeekEnd};
    for (MemoryStream::Call kind : kinds) {
        SCOPED_TRACE("call kind " + std::to_string(kind));
        LoadFailing([kind](MemoryStream& s) { s.FailAlways(kind); });
    }
}

TEST_P(HostileStreamTest, WithoutTheEndPositionStopsAtTheEndOfTheData) {
    EXPECT_EQ(LoadFailing([](MemoryStream& s) { s.FailAlways(MemoryStream::kSeekEnd); }), full_);
}

TEST_P(HostileStreamTest, WithoutThePositionReadsNothing) {
    std::string empty;
    MemoryStream nothing("");
    ASSERT_TRUE(GetParam().load(nothing.handle(), empty));
    EXPECT_EQ(LoadFailing([](MemoryStream& s) { s.FailAlways(MemoryStream::kTell); }), empty);
}

TEST_P(HostileStreamTest, WithoutReadsReadsNothing) {
    std::string empty;
    MemoryStream nothing("");
    ASSERT_TRUE(GetParam().load(nothing.handle(), empty));
    EXPECT_EQ(LoadFailing([](MemoryStream& s) { s.FailAlways(MemoryStream::kRead); }), empty);
}

TEST_P(HostileStreamTest, NullStreamIsRefused) {
    std::string image;
    EXPECT_FALSE(GetParam().load(nullptr, image));
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileStreamTest, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
