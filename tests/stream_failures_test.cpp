// File streams where the system fails them: no memory for a new stream, and a device that
// takes no byte. The stream library must say so, and lose no file descriptor; the settings
// library, which does not look at write results, must still finish.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "failing_allocation.h"

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

TEST(StreamOutOfMemory, OpenFailsCleanlyAtEveryAllocation) {
    std::string name = ::testing::TempDir() + "stream_failures_open";
    int descriptors = OpenDescriptors();
    int failures = 0;
    for (std::uint64_t n = 1;; ++n) {
        void* s;
        bool allocation_failed;
        {
            tarvix_test::FailingAllocation failing(n);
            s = dyn_fopen(name.c_str(), "w+");
            allocation_failed = failing.happened();
        }
        if (!allocation_failed) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(dyn_fclose(s), 0);
            break;
        }
        EXPECT_EQ(s, nullptr) << "a stream that lacked memory is not handed out";
        if (s != nullptr) dyn_fclose(s);
        EXPECT_EQ(OpenDescriptors(), descriptors) << "allocation " << n << " failing";
        ++failures;
    }
    EXPECT_GE(failures, 1) << "opening a file stream allocates";
    EXPECT_EQ(OpenDescriptors(), descriptors);
    unlink(name.c_str());
}

class FullDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    }
    static void* Open() { return dyn_fopen("/dev/full", "w"); }
};

TEST_F(FullDevice, BufferedWriteFailsAtClose) {
    void* s = Open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dyn_fwrite("abc", 1, 3, s), 3u) << "the bytes wait in the buffer";
    EXPECT_NE(dyn_fclose(s), 0) << "and cannot reach the device";
}

TEST_F(FullDevice, UnbufferedWriteFailsAtOnce) {
    void* s = Open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dyn_setvbuf(s, nullptr, 4, 0), 0);
    EXPECT_EQ(dyn_fwrite("abc", 1, 3, s), 0u);
    EXPECT_EQ(dyn_fclose(s), 0) << "nothing is left to write";
}

TEST_F(FullDevice, SavesFinishAndReportSuccess) {
    CTarvixConfig config;
    CTarvixScript script;
    script.AddOp()->kind = CTarvixScript::op_shoot;
    ASSERT_TRUE(config.ComputeOps(config.script));
    for (int unbuffered = 0; unbuffered < 2; ++unbuffered) {
        void* s = Open();
        ASSERT_NE(s, nullptr);
        if (unbuffered) dyn_setvbuf(s, nullptr, 4, 0);
        EXPECT_TRUE(config.Save(s)) << "write results are not looked at";
        EXPECT_TRUE(config.script.Save(s));
        EXPECT_TRUE(script.Save(s));
        dyn_fclose(s);
    }
}

} // namespace
