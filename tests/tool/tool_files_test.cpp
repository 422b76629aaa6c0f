// What the tarvix program does to the files at the paths it is given: it never replaces a
// device, a FIFO or a link with a file of its own, never loses the old file when a write fails,
// reads only what a configuration can sensibly be, and never opens the log file that a file or
// a setting names. Devices and FIFOs are made in the test's own folder.
#if !defined(_WIN32)
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <random>
#include <system_error>
#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kPrecious[] = "precious data\n";

#if !defined(_WIN32)
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

#endif

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
#if defined(_WIN32)
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = e.path().filename().string();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
#else
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name.rfind(".stdout", 0) != 0 &&
                name.rfind(".stderr", 0) != 0)
                names.push_back(name);
        }
        ::closedir(d);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

class ToolFiles : public Tool {
  protected:
    void SetUp() override {
        Tool::SetUp();
        const Result r = Run({"config", "defaults", "-o", Path("c.cfg")});
        ASSERT_EQ(r.status, 0) << r.err;
        original_ = ReadAll(Path("c.cfg"));
    }

    // A character device node in the test's folder: 1,7 takes no byte, 1,3 takes every one,
    // 1,5 reads zeros without end. Only root may make one.
    bool MakeDevice(const std::string& name, unsigned minor) {
#if defined(_WIN32)
        (void)name, (void)minor;
        return false; // Windows has device names (NUL, CON), but no nodes in a folder
#else
        return ::mknod(Path(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0 &&
               ::chmod(Path(name).c_str(), 0666) == 0; // whatever the umask
#endif
    }

#if !defined(_WIN32)
    // A program to start, and what its environment has beside the test's own.
    struct Program {
        std::string path = TARVIX_TOOL;
        std::vector<std::string> environment;
    };

    // The program started in a child of the test's own, with standard output and standard
    // error in .stdout<name> and .stderr<name>; `in_child` runs between the fork and the exec,
    // where only the system's own calls are safe (setrlimit, setuid, dup2, close, ...).
    pid_t Start(const std::vector<std::string>& args, const std::function<void()>& in_child = {},
                const std::string& name = "") const {
        return Start(args, in_child, name, Program());
    }
    pid_t Start(const std::vector<std::string>& args, const std::function<void()>& in_child,
                const std::string& name, const Program& program) const {
        std::vector<std::string> words = {program.path};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = program.environment;
        for (char** e = environ; *e != nullptr; ++e) variables.push_back(*e);
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::vector<int> ending = EndingSignals();
        const std::string out = Path(".stdout" + name), err = Path(".stderr" + name);
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        Redirect(::open("/dev/null", O_RDONLY), 0);
        Redirect(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        Redirect(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        for (const int signal_number : ending) ::signal(signal_number, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0}; // SIGQUIT and its kin would leave one
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (in_child) in_child();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    // The signals that someone sends to end a program and whose default action ends it.
    static std::vector<int> EndingSignals() {
        std::vector<int> signals = {
            SIGHUP,
            SIGINT,
            SIGQUIT,
            SIGPIPE,
            SIGALRM,
            SIGTERM,
            SIGUSR1,
            SIGUSR2,
            SIGVTALRM,
            SIGPROF,
            SIGXCPU,
#if defined(SIGPOLL)
            SIGPOLL,
#endif
#if defined(SIGPWR)
            SIGPWR,
#endif
            SIGRTMIN,
            SIGRTMIN + 1,
            SIGRTMAX
        };
        return signals;
    }

    // Makes `fd` the descriptor `to` of the program, and no other.
    static void Redirect(int fd, int to) {
        if (fd == to) return;
        ::dup2(fd, to);
        ::close(fd);
    }

    static int WaitFor(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    static bool ExitedWith(int status, int code) {
        return WIFEXITED(status) && WEXITSTATUS(status) == code;
    }

    // In a child running as root, the user nobody; the child ends where it cannot be.
    static void BecomeNobody() {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(126);
        ::chdir("/"); // the test's own folder may be closed to nobody
    }
    static constexpr uid_t kNobody = 65534;

    // Why the other user (nobody) cannot run here, or "": it takes root to become them, and a
    // path to the test's folder that every user may pass.
    std::string WhyNoOtherUser() const {
        if (::geteuid() != 0) return "needs root, to run the other user (nobody) beside it";
        if (std::getenv("TARVIX_MEMCHECK") != nullptr)
            return "valgrind, run as the other user, cannot write its log beside root's";
        for (std::string folder = dir_; folder.size() > 1;) {
            folder = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
            struct stat info {};
            if (::stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH))
                return "the temporary folder '" + folder + "' is closed to other users";
        }
        return {};
    }

    // The program as the other user can run it, wherever the build lies: a copy, with the
    // library it loads, in a folder of the test's own that every user may enter.
    Program OtherUsersProgram() const {
        EXPECT_EQ(::chmod(dir_.c_str(), 0755), 0);
        const std::string bin = Path("bin");
        ::mkdir(bin.c_str(), 0755);
        std::error_code error;
        for (const std::string& file : {std::string(TARVIX_TOOL), std::string(TARVIX_FILVORA)})
            std::filesystem::copy_file(file,
                                       bin + "/" + std::filesystem::path(file).filename().string(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << error.message();
        return {bin + "/" + std::filesystem::path(TARVIX_TOOL).filename().string(),
                { "LD_LIBRARY_PATH=" + bin }};
    }
#endif

    std::string original_; // c.cfg as the defaults wrote it
};

#if !defined(_WIN32)
// The program with the system call that `variable` names made to fail by a preloaded library.
RunOptions Failing(const std::string& variable) {
    return {"/dev/null",
            {std::string("LD_PRELOAD=") + TARVIX_FAILING_CALLS, variable,
             "ASAN_OPTIONS=verify_asan_link_order=0"}};
}

// Polls for what another process is to bring about, for at most a few seconds.
bool Eventually(const std::function<bool()>& condition) {
    for (int wait = 0; wait < 1000; ++wait) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Whether the program waits in opening a FIFO for its reader, as the system says where it can;
// where it cannot, a moment after the temporary file beside the first output appeared.
bool WaitsForAReader(pid_t pid, const std::string& dir);

// What a FIFO's writer sends, opened without waiting for one: a writer that is gone leaves an
// end of file at once.
std::string ReadAllWithoutWaiting(const std::string& fifo) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0) return {};
    ::fcntl(reader, F_SETFL, 0);
    std::string data;
    char chunk[4096];
    for (ssize_t got; (got = ::read(reader, chunk, sizeof chunk)) > 0;)
        data.append(chunk, static_cast<std::size_t>(got));
    ::close(reader);
    return data;
}

bool HasTemporaryFile(const std::string& dir) {
    for (const std::string& name : FolderEntries(dir))
        if (name.find(".tarvix-") != std::string::npos) return true;
    return false;
}

bool WaitsForAReader(pid_t pid, const std::string& dir) {
    if (!Eventually([&] { return HasTemporaryFile(dir); })) return false;
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    for (int wait = 0; wait < 200; ++wait) {
        if (ReadAll(wchan) == "wait_for_partner") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true; // a system that does not say: a second is long enough to get there
}
#endif

// --- writing --------------------------------------------------------------------------------

#if defined(_WIN32)
TEST_F(ToolFiles, ReplacingAFileKeepsItsPermissionsAndLeavesNoTemporaryFile) {
    GTEST_SKIP() << "POSIX permission bits; Windows keeps access lists";
}
#else
TEST_F(ToolFiles, ReplacingAFileKeepsItsPermissionsAndLeavesNoTemporaryFile) {
    for (const mode_t mode : {0600, 0640, 0644, 0664}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(Path("c.cfg").c_str(), mode), 0);
        const Result r = Run({"config", "set", Path("c.cfg"), "h-angle=180"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ModeOf(Path("c.cfg")) & 07777, mode);
        EXPECT_THAT(ReadAll(Path("c.cfg")), HasSubstr("h-angle=180 "));
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg"));
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ANewFileGetsTheUsualPermissionsLessTheUmask) {
    GTEST_SKIP() << "Windows has no umask";
}
#else
TEST_F(ToolFiles, ANewFileGetsTheUsualPermissionsLessTheUmask) {
    const mode_t old_mask = ::umask(027);
    const Result r = Run({"plan", "-o", Path("plan.script")});
    ::umask(old_mask);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ModeOf(Path("plan.script")) & 07777, 0640u);
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AReadOnlyFileIsNeverMadeWritable) {
    GTEST_SKIP() << "POSIX permission bits; Windows keeps access lists";
}
#else
TEST_F(ToolFiles, AReadOnlyFileIsNeverMadeWritable) {
    ASSERT_EQ(::chmod(Path("c.cfg").c_str(), 0444), 0);
    const Result r = Run({"config", "set", Path("c.cfg"), "h-angle=180"});
    EXPECT_EQ(ModeOf(Path("c.cfg")) & 07777, 0444u);
    if (::geteuid() != 0) {
        // Root may write any file, as a shell redirection would; others are refused.
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("cannot write configuration '" + Path("c.cfg") +
                                     "': Permission denied"));
        EXPECT_EQ(ReadAll(Path("c.cfg")), original_);
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AFolderThatMayNotBeWrittenIsReportedAndTheFileKept) {
    GTEST_SKIP() << "POSIX folder permissions; Windows keeps access lists";
}
#else
// One's own file in a folder one may not write: the new file cannot be made beside it, and the
// message says so rather than that the file may not be written.
TEST_F(ToolFiles, AFolderThatMayNotBeWrittenIsReportedAndTheFileKept) {
    Program program;
    std::function<void()> as_user;
    if (::geteuid() == 0) {
        const std::string no_other_user = WhyNoOtherUser();
        if (!no_other_user.empty()) {
            GTEST_SKIP() << no_other_user << " (root writes into any folder)";
        }
        program = OtherUsersProgram();
        as_user = [] { BecomeNobody(); };
    }
    const std::string folder = Path("ro");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/c.cfg";
    WriteAll(file, original_);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    for (const std::string& target : {file, folder + "/new.script"}) {
        SCOPED_TRACE(target);
        const bool edit = target == file;
        const pid_t pid =
            Start(edit ? std::vector<std::string>{"config", "set", file, "h-angle=180"}
                       : std::vector<std::string>{"plan", "-o", target},
                  as_user, "", program);
        EXPECT_TRUE(ExitedWith(WaitFor(pid), 2));
        EXPECT_EQ(ReadAll(Path(".stderr")),
                  "tarvix: cannot write " + std::string(edit ? "configuration" : "script") + " '" +
                      target + "': the folder '" + folder +
                      "' cannot take the new file written beside it (Permission denied)\n");
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadAll(file), original_);
    EXPECT_THAT(FolderEntries(folder), ::testing::ElementsAre("c.cfg"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ALinkStaysALinkAndItsFinalTargetIsReplaced) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
}
#else
TEST_F(ToolFiles, ALinkStaysALinkAndItsFinalTargetIsReplaced) {
    ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
    ASSERT_EQ(::rename(Path("c.cfg").c_str(), Path("real/c.cfg").c_str()), 0);
    ASSERT_EQ(::symlink("real/c.cfg", Path("middle.cfg").c_str()), 0);
    ASSERT_EQ(::symlink("middle.cfg", Path("link.cfg").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.script", Path("dangling.script").c_str()), 0);

    Result r = Run({"config", "set", Path("link.cfg"), "h-angle=180"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("link.cfg"))));
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("middle.cfg"))));
    EXPECT_THAT(ReadAll(Path("real/c.cfg")), HasSubstr("h-angle=180 "));

    r = Run({"plan", "-o", Path("dangling.script")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("dangling.script"))));
    EXPECT_THAT(ReadAll(Path("real/new.script")), HasSubstr("--Tarvix Operation Script--"));
}
#endif

// The temporary file has a name nobody can guess, and is created only where nothing stands.
#if defined(_WIN32)
TEST_F(ToolFiles, ALinkPlantedBesideTheTargetIsNotFollowed) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
}
#else
TEST_F(ToolFiles, ALinkPlantedBesideTheTargetIsNotFollowed) {
    WriteAll(Path("victim"), kPrecious);
    for (const char* planted : {"c.cfg.tarvix-new", ".c.cfg.tarvix-new", "c.cfg.tmp", "c.cfg~"})
        ASSERT_EQ(::symlink(Path("victim").c_str(), Path(planted).c_str()), 0);
    const Result r = Run({"config", "set", Path("c.cfg"), "h-angle=180"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("victim")), kPrecious);
    EXPECT_THAT(ReadAll(Path("c.cfg")), HasSubstr("h-angle=180 "));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ADeviceIsWrittenInPlaceAndAFailedWriteIsReported) {
    GTEST_SKIP() << "Windows has no device nodes in a folder";
}
#else
TEST_F(ToolFiles, ADeviceIsWrittenInPlaceAndAFailedWriteIsReported) {
    if (!MakeDevice("full", 7) || !MakeDevice("null", 3))
        GTEST_SKIP() << "cannot make device nodes here (needs root)";
    Result r = Run({"plan", "-o", Path("full")});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err,
                HasSubstr("cannot write script '" + Path("full") + "': No space left on device"));
    EXPECT_TRUE(S_ISCHR(ModeOf(Path("full"))));

    r = Run({"plan", "-o", Path("null"), "--positions", Path("null")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISCHR(ModeOf(Path("null"))));
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", "full", "null"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AFifoIsWrittenInPlaceForItsReader) {
    GTEST_SKIP() << "Windows has no FIFO in a folder";
}
#else
TEST_F(ToolFiles, AFifoIsWrittenInPlaceForItsReader) {
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadAll(Path("pipe")); });
    const Result r = Run({"plan", "-o", Path("pipe")});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(received, StartsWith("\r\n--Tarvix Operation Script--\r\n"));
    EXPECT_TRUE(S_ISFIFO(ModeOf(Path("pipe"))));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ALinkToStandardOutputWritesToStandardOutput) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and there is no /dev/stdout";
}
#else
TEST_F(ToolFiles, ALinkToStandardOutputWritesToStandardOutput) {
    ASSERT_EQ(::symlink("/dev/stdout", Path("out").c_str()), 0);
    const Result r = Run({"config", "defaults", "-o", Path("out")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, original_);
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("out"))));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, TwoOutputsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
    GTEST_SKIP()
        << "its cases name one file through a symbolic link, which needs a privilege on Windows";
}
#else
TEST_F(ToolFiles, TwoOutputsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(::symlink("x.csv", Path("link.csv").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"plan", "--positions", Path("x.csv"), "--svg", Path("x.csv")},
        {"plan", "-o", Path("x.csv"), "--positions", dir_ + "/./x.csv"},
        {"plan", "-o", Path("x.csv"), "--svg", Path("link.csv")},
        {"plan", "--positions", "-"},
        {"plan", "--summary", "--svg", "-"},
        {"plan", "-o", Path("c.cfg"), "--svg", Path("c.cfg")},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("would both go to"));
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", "link.csv"));
        EXPECT_EQ(ReadAll(Path("c.cfg")), original_);
    }
}
#endif

// A write that fails half way (here past the file size limit) leaves the old file as it was.
#if defined(_WIN32)
TEST_F(ToolFiles, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    GTEST_SKIP() << "Windows has no file size limit (RLIMIT_FSIZE) to make a write fail";
}
#else
// A whole text, and the script and the picture, which are written as they are made.
TEST_F(ToolFiles, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    WriteAll(Path("X"), kPrecious);
    struct Case {
        std::vector<std::string> args;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {{"config", "set", Path("c.cfg"), "h-angle=180"},
         "cannot write configuration '" + Path("c.cfg") + "': File too large"},
        {{"plan", Path("c.cfg"), "-o", Path("X")},
         "cannot write script '" + Path("X") + "': File too large"},
        {{"plan", Path("c.cfg"), "--summary", "--svg", Path("X")},
         "cannot write picture '" + Path("X") + "': File too large"},
    };
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1024;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN); // the child keeps it ignored
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Result r = Run(c.args);
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.failure));
        EXPECT_EQ(ReadAll(Path("c.cfg")), original_);
        EXPECT_EQ(ReadAll(Path("X")), kPrecious);
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("X", "c.cfg"));
    }
    std::signal(SIGXFSZ, old_handler);
}
#endif

// Every allocation of a run may fail; none may end with exit 0 and a file other than the one
// asked for, nor change the file and fail.
#if defined(_WIN32)
TEST_F(ToolFiles, AnAllocationFailureNeverSavesATruncatedFile) {
    GTEST_SKIP() << "Windows has no LD_PRELOAD to replace the program's operator new";
}
#else
TEST_F(ToolFiles, AnAllocationFailureNeverSavesATruncatedFile) {
    if (TARVIX_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind's allocator takes the place of the preloaded one";
    const std::vector<std::string> args = {"config", "set", Path("c.cfg"), "h-angle=180",
                                           "hostname=cam"};
    const std::string preload = std::string("LD_PRELOAD=") + TARVIX_FAILING_NEW;
    const std::string count_file = Path("allocations");
    Result r = Run(args, {"/dev/null", {preload, "TARVIX_TEST_ALLOCATION_COUNT=" + count_file}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = ReadAll(Path("c.cfg"));
    const unsigned long long total = std::stoull("0" + ReadAll(count_file));
    ASSERT_GT(total, 0u) << "the allocation functions were not replaced";
    std::remove(count_file.c_str());

    for (unsigned long long n = 1; n <= total; ++n) {
        WriteAll(Path("c.cfg"), original_);
        r = Run(args, {"/dev/null", {preload, "TARVIX_TEST_FAIL_ALLOCATION=" + std::to_string(n)}});
        const std::string now = ReadAll(Path("c.cfg"));
        SCOPED_TRACE(n);
        if (r.status == 0)
            ASSERT_EQ(now, expected);
        else
            ASSERT_EQ(now, original_) << r.err;
        ASSERT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg"));
    }
}
#endif

// --- writing beside other processes, signals and limits -----------------------------------

// However an output names a file that the command reads (itself, through a link, with "./"),
// nothing is written.
TEST_F(ToolFiles, AnOutputOverAnInputOfTheCommandIsRefusedBeforeAnythingIsWritten) {
    WriteAll(Path("head.asm"), "horizontal_drive=0\nvertical_drive=1\n");
    WriteAll(Path("z.lens"), "name = \"Zoom\"\n");
    WriteAll(Path("q.cfg"), "edition=\"head.asm\"\nlens=\"z.lens\"\n");
    WriteAll(Path("s.script"), "op_wait=1\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string input = "/dev/null";
    };
    std::vector<Case> cases = {
        {{"plan", Path("q.cfg"), "-o", Path("q.cfg")},
         "the script would replace the configuration '" + Path("q.cfg") +
             "' that this command reads"},
        {{"plan", Path("q.cfg"), "-o", dir_ + "/./q.cfg"}, "the configuration '"},
        {{"plan", Path("q.cfg"), "--assembly", Path("head.asm"), "--svg", Path("head.asm")},
         "the picture would replace the assembly file '" + Path("head.asm") + "'"},
        {{"plan", Path("q.cfg"), "--summary", "--positions", Path("head.asm")},
         "the positions would replace the assembly file '" + Path("head.asm") + "'"},
        {{"plan", Path("q.cfg"), "-o", Path("z.lens")},
         "the script would replace the lens file '" + Path("z.lens") + "'"},
        {{"plan", Path("q.cfg"), "--summary", "--log", Path("q.cfg")},
         "the log would write into the configuration '" + Path("q.cfg") + "'"},
        {{"script", "eval", Path("s.script"), "-o", Path("s.script")},
         "the script would replace the script file '" + Path("s.script") + "'"},
        {{"plan", "-", "-o", Path("c.cfg")},
         "the script would replace the configuration read from standard input",
         Path("c.cfg")},
    };
#if !defined(_WIN32)
    ASSERT_EQ(::symlink("q.cfg", Path("link.cfg").c_str()), 0);
    cases.push_back({{"plan", Path("q.cfg"), "-o", Path("link.cfg")}, "the configuration '"});
#endif
    const std::vector<std::string> files = FolderEntries(dir_);
    const std::string config = ReadAll(Path("q.cfg")), head = ReadAll(Path("head.asm")),
                      lens = ReadAll(Path("z.lens")), script = ReadAll(Path("s.script"));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args, {c.input, {}});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(HasSubstr(c.message), HasSubstr("; nothing was written")));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FolderEntries(dir_), files);
        EXPECT_EQ(ReadAll(Path("q.cfg")), config);
        EXPECT_EQ(ReadAll(Path("head.asm")), head);
        EXPECT_EQ(ReadAll(Path("z.lens")), lens);
        EXPECT_EQ(ReadAll(Path("s.script")), script);
        EXPECT_EQ(ReadAll(Path("c.cfg")), original_);
    }
    // The file that an edit reads is the one it writes back.
    const Result r = Run({"config", "set", Path("q.cfg"), "h-angle=180"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The script and the picture go to a file in pieces as they are made, and to standard output
// whole: both ways give the same bytes, for outputs of more than the mebibyte of a piece.
TEST_F(ToolFiles, AnOutputWrittenInPiecesIsTheOnePrintedWhole) {
    const std::vector<std::string> plan = {"plan", "--set", "h-stopover-cnt=100", "--set",
                                           "v-stopover-cnt=70"};
    const auto with = [&plan](const std::vector<std::string>& more) {
        std::vector<std::string> args = plan;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Result files = Run(with({"-o", Path("s.script"), "--svg", Path("p.svg")}));
    ASSERT_EQ(files.status, 0) << files.err;
    const Result script = Run(plan);
    const Result picture = Run(with({"--svg", "-", "-o", Path("t.script")}));
    const std::string written = ReadAll(Path("s.script"));
    EXPECT_GT(written.size(), 1u << 20);
    EXPECT_GT(ReadAll(Path("p.svg")).size(), 1u << 20);
    EXPECT_TRUE(written == script.out) << "the script differs";
    EXPECT_TRUE(ReadAll(Path("p.svg")) == picture.out) << "the picture differs";
    EXPECT_TRUE(written == ReadAll(Path("t.script")));
}

// An output that cannot be written, wherever it stands among the outputs, leaves every output
// as it was: no file replaced, none made, no temporary file left.
TEST_F(ToolFiles, OneOutputThatFailsLeavesEveryOutputAsItWas) {
    WriteAll(Path("X"), kPrecious);
    WriteAll(Path("Y.svg"), kPrecious);
#if defined(_WIN32)
    ASSERT_TRUE(std::filesystem::create_directory(Path("folder")));
#else
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
#endif
    struct Case {
        std::vector<std::string> args;
        std::string said = "cannot ";
    };
    std::vector<Case> cases = {
        {{"plan", "-o", Path("nodir/X"), "--svg", Path("X")}},
        {{"plan", "-o", Path("X"), "--svg", Path("nodir/Y.svg")}},
        {{"plan", "-o", Path("X"), "--svg", Path("Y.svg"), "--positions", Path("folder")}},
        {{"plan", "-o", Path("new.script"), "--svg", Path("nodir/Y.svg")}},
        {{"plan", "-o", Path("X"), "--svg", Path("Y.svg"), "--log", Path("nodir/run.log")}},
        // The script is made before the coverage, which refuses a field too fine to check.
        {{"plan", "-o", Path("X"), "--svg", Path("Y.svg"), "--set", "v-stopover-cnt=6", "--set",
          "v-l-angle=-90", "--set", "v-h-angle=90", "--focal", "5000", "--sensor", "36x24"},
         "too small for the field they cover to be checked"},
    };
    if (MakeDevice("full", 7)) // a device is written before any file is renamed into place
        cases.push_back(
            {{"plan", "-o", Path("X"), "--svg", Path("Y.svg"), "--positions", Path("full")}});
    const std::vector<std::string> files = FolderEntries(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.said));
        EXPECT_EQ(ReadAll(Path("X")), kPrecious);
        EXPECT_EQ(ReadAll(Path("Y.svg")), kPrecious);
        EXPECT_EQ(FolderEntries(dir_), files);
    }
}

#if defined(_WIN32)
TEST_F(ToolFiles, ALinkInASharedFolderNeverHandsAnotherFileAway) {
    GTEST_SKIP() << "POSIX owners, sticky folders and a second user";
}
#else
// Root writes to a name in a sticky world-writable folder while another user swaps it between
// a file of their own and a link to root's private file: that file never changes, and no
// owner or mode of one file is given to another.
TEST_F(ToolFiles, ALinkInASharedFolderNeverHandsAnotherFileAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the other user (nobody) beside it";
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string shared = Path("shared"), victim = Path("vict/B");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(Path("vict").c_str(), 0700), 0);
    WriteAll(victim, kPrecious);
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string out = shared + "/out", mine = shared + "/mine", link = shared + "/link";

    // The other user's link is not followed, as the system's protection of such folders
    // would refuse it.
    ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
    ASSERT_EQ(::lchown(out.c_str(), kNobody, kNobody), 0);
    const Result refused = Run({"plan", "-o", out});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("is not followed"));
    EXPECT_TRUE(S_ISLNK(ModeOf(out)));
    ASSERT_EQ(::unlink(out.c_str()), 0);

    const pid_t racer = ::fork();
    if (racer == 0) {
        BecomeNobody();
        ::umask(0);
        for (;;) {
            const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd >= 0) ::close(fd);
            ::rename(mine.c_str(), out.c_str());
            ::symlink(victim.c_str(), link.c_str());
            ::rename(link.c_str(), out.c_str());
        }
    }
    ASSERT_GT(racer, 0);
    for (int round = 0; round < 200; ++round) {
        const Result r = Run({"plan", "-o", out});
        EXPECT_TRUE(r.status == 0 || r.status == 2) << r.err;
    }
    ::kill(racer, SIGKILL);
    WaitFor(racer);

    struct stat info {};
    ASSERT_EQ(::lstat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadAll(victim), kPrecious);
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ATargetSwappedForAnotherFileWhileItIsWrittenIsNotReplaced) {
    GTEST_SKIP() << "POSIX FIFOs";
}
#else
// The FIFO output holds the program between its preparing the script's replacement and the
// rename, while the name is given to another file: that file stays.
TEST_F(ToolFiles, ATargetSwappedForAnotherFileWhileItIsWrittenIsNotReplaced) {
    WriteAll(Path("out"), kPrecious);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    const pid_t pid = Start({"plan", "-o", Path("out"), "--positions", Path("pipe")});
    if (!Eventually([&] { return HasTemporaryFile(dir_); })) {
        ::kill(pid, SIGKILL);
        WaitFor(pid);
        FAIL() << "no temporary file beside the script while the FIFO waited";
    }
    WriteAll(Path("other"), "another file\n");
    ASSERT_EQ(::rename(Path("other").c_str(), Path("out").c_str()), 0);
    const int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    const int status = WaitFor(pid);
    ::close(reader);
    EXPECT_TRUE(ExitedWith(status, 2)) << status;
    EXPECT_THAT(ReadAll(Path(".stderr")), HasSubstr("'" + Path("out") +
                                                    "' changed while it was written; nothing was "
                                                    "replaced"));
    EXPECT_EQ(ReadAll(Path("out")), "another file\n");
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", "out", "pipe"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, TwoEditsOfOneFileAtOnceBothSurvive) {
    GTEST_SKIP() << "the test starts its programs with fork";
}
#else
TEST_F(ToolFiles, TwoEditsOfOneFileAtOnceBothSurvive) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        WriteAll(Path("c.cfg"), original_);
        const pid_t first = Start({"config", "set", Path("c.cfg"), "h-angle=180"}, {}, "1");
        const pid_t second = Start({"config", "set", Path("c.cfg"), "bracketing=5"}, {}, "2");
        ASSERT_TRUE(ExitedWith(WaitFor(first), 0)) << ReadAll(Path(".stderr1"));
        ASSERT_TRUE(ExitedWith(WaitFor(second), 0)) << ReadAll(Path(".stderr2"));
        ASSERT_THAT(ReadAll(Path("c.cfg")),
                    AllOf(HasSubstr("\nh-angle=180 "), HasSubstr("\nbracketing=5 ")));
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ASignalDuringAWriteRemovesTheTemporaryFiles) {
    GTEST_SKIP() << "POSIX signals and FIFOs";
}
#else
// The script's replacement is made before the FIFO output is opened, which waits for a reader
// that never comes: every signal that ends a program by default finds a temporary file to
// remove, and ends the program itself, as the shell shows with 128 and its number.
TEST_F(ToolFiles, ASignalDuringAWriteRemovesTheTemporaryFiles) {
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind reports what a program ended by a signal still holds as lost";
    WriteAll(Path("X"), kPrecious);
    for (const int signal_number : EndingSignals()) {
        SCOPED_TRACE(strsignal(signal_number));
        ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
        const pid_t pid = Start({"plan", "-o", Path("X"), "--positions", Path("pipe")});
        const bool prepared = Eventually([&] { return HasTemporaryFile(dir_); });
        ::kill(pid, prepared ? signal_number : SIGKILL);
        const int status = WaitFor(pid);
        EXPECT_TRUE(prepared) << "no temporary file beside the script while the FIFO waited";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(ReadAll(Path("X")), kPrecious);
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("X", "c.cfg", "pipe"));
        ::unlink(Path("pipe").c_str());
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, TheFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile) {
    GTEST_SKIP() << "Windows has no file size limit (RLIMIT_FSIZE)";
}
#else
// As `prlimit --fsize=4096` starts it, with SIGXFSZ as the system's default would end it.
TEST_F(ToolFiles, TheFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile) {
    WriteAll(Path("p.svg"), kPrecious);
    const pid_t pid = Start({"plan", "--summary", "--svg", Path("p.svg")}, [] {
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    const int status = WaitFor(pid);
    EXPECT_TRUE(ExitedWith(status, 2)) << status;
    EXPECT_THAT(ReadAll(Path(".stderr")),
                HasSubstr("cannot write picture '" + Path("p.svg") + "': File too large"));
    EXPECT_EQ(ReadAll(Path("p.svg")), kPrecious);
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", "p.svg"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, APathNamingADescriptorOfTheProgramIsWrittenThroughIt) {
    GTEST_SKIP() << "no /dev/fd or /proc/self/fd";
}
#else
// `-o /dev/stderr 2>>err.txt` appends to err.txt as the redirection does; it never replaces it.
TEST_F(ToolFiles, APathNamingADescriptorOfTheProgramIsWrittenThroughIt) {
    const std::string log = Path("err.txt");
    struct Case {
        std::string path;
        int fd;
    };
    for (const Case& c : {Case{"/dev/stderr", 2}, Case{"/proc/self/fd/2", 2}, Case{"/dev/fd/2", 2},
                          Case{"/dev/fd/5", 5}, Case{"/proc/self/fd/5", 5}}) {
        SCOPED_TRACE(c.path);
        WriteAll(log, "earlier line\n");
        struct stat before {
        }, after{};
        ASSERT_EQ(::stat(log.c_str(), &before), 0);
        const int fd = c.fd;
        const pid_t pid = Start({"config", "defaults", "-o", c.path}, [&log, fd] {
            Redirect(::open(log.c_str(), O_WRONLY | O_APPEND), fd);
        });
        EXPECT_TRUE(ExitedWith(WaitFor(pid), 0)) << ReadAll(Path(".stderr"));
        EXPECT_EQ(ReadAll(log), "earlier line\n" + original_);
        ASSERT_EQ(::stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", "err.txt"));
    }
}
#endif

// A name near the longest a file system takes still has room for its temporary file's.
#if defined(_WIN32)
TEST_F(ToolFiles, ANameOfUpTo255BytesIsWritten) {
    GTEST_SKIP() << "Windows limits a whole path to 260 characters, and takes names in the ANSI "
                    "code page";
}
#else
TEST_F(ToolFiles, ANameOfUpTo255BytesIsWritten) {
    std::string accented;
    for (int i = 0; i < 125; ++i) accented += "\xc3\xa9";
    for (const std::string& name :
         {std::string(237, 'n') + ".cfg", std::string(251, 'n') + ".cfg", accented + "x.cfg"}) {
        SCOPED_TRACE(name.size());
        Result r = Run({"config", "defaults", "-o", Path(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        r = Run({"config", "set", Path(name), "h-angle=180"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(ReadAll(Path(name)), HasSubstr("h-angle=180 "));
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", name));
        std::remove(Path(name).c_str());
    }
}
#endif

#if !defined(__linux__)
TEST_F(ToolFiles, ExtendedAttributesAndTheAccessListGoWithTheReplacement) {
    GTEST_SKIP() << "Linux's extended attributes";
}
#else
std::string AttributeOf(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

// An access list as the system stores it: owner rw, nobody r, group r, mask r, others none.
std::string AccessList() {
    std::string acl;
    const auto add = [&acl](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    add(2, 4); // version
    const unsigned entries[][3] = {{0x01, 6, 0xFFFFFFFFu},
                                   {0x02, 4, 65534},
                                   {0x04, 4, 0xFFFFFFFFu},
                                   {0x10, 4, 0xFFFFFFFFu},
                                   {0x20, 0, 0xFFFFFFFFu}};
    for (const auto& entry : entries) {
        add(entry[0], 2);
        add(entry[1], 2);
        add(entry[2], 4);
    }
    return acl;
}

TEST_F(ToolFiles, ExtendedAttributesAndTheAccessListGoWithTheReplacement) {
    const std::string file = Path("c.cfg");
    if (::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes: "
                     << std::strerror(errno);
    const std::string acl = AccessList();
    const bool with_acl =
        ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const mode_t mode = ModeOf(file) & 07777;
    const Result r = Run({"config", "set", file, "h-angle=180"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(ReadAll(file), HasSubstr("h-angle=180 "));
    EXPECT_EQ(AttributeOf(file, "user.note"), "kept");
    if (with_acl) {
        EXPECT_EQ(AttributeOf(file, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(ModeOf(file) & 07777, mode);

    // An attribute that cannot be copied keeps the old file.
    if (std::getenv("TARVIX_MEMCHECK") == nullptr) {
        const std::string before = ReadAll(file);
        const Result failed =
            Run({"config", "set", file, "h-angle=90"}, Failing("TARVIX_TEST_FAIL_XATTR=1"));
        EXPECT_EQ(failed.status, 2);
        EXPECT_THAT(failed.err,
                    AllOf(HasSubstr("cannot write configuration '" + file +
                                    "': its "
                                    "extended attribute '"),
                          HasSubstr("Operation not permitted"), HasSubstr("nothing was replaced")));
        EXPECT_EQ(ReadAll(file), before);
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg"));
    }
    if (!with_acl) GTEST_SKIP() << "the file system keeps no access lists; user.note was kept";
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AFileWithOtherNamesIsReplacedUnderOneWithAWarning) {
    GTEST_SKIP() << "hard links are made with POSIX calls here";
}
#else
TEST_F(ToolFiles, AFileWithOtherNamesIsReplacedUnderOneWithAWarning) {
    ASSERT_EQ(::link(Path("c.cfg").c_str(), Path("d.cfg").c_str()), 0);
    const Result r = Run({"config", "set", Path("c.cfg"), "h-angle=180"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("'" + Path("c.cfg") + "' has 2 names (hard links)"));
    EXPECT_THAT(ReadAll(Path("c.cfg")), HasSubstr("h-angle=180 "));
    EXPECT_EQ(ReadAll(Path("d.cfg")), original_);
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AnotherUsersFileThatTheUserMayWriteKeepsItsOwner) {
    GTEST_SKIP() << "POSIX owners and a second user";
}
#else
// The user may write the file but not give a new one to its owner: it is written in place.
TEST_F(ToolFiles, AnotherUsersFileThatTheUserMayWriteKeepsItsOwner) {
    const std::string no_other_user = WhyNoOtherUser();
    if (!no_other_user.empty()) GTEST_SKIP() << no_other_user;
    const Program nobody = OtherUsersProgram();
    ASSERT_EQ(::mkdir(Path("open").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path("open").c_str(), 0777), 0);
    const std::string file = Path("open/f.cfg");
    WriteAll(file, original_);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const pid_t pid = Start(
        {"config", "set", file, "h-angle=180"}, [] { BecomeNobody(); }, "", nobody);
    EXPECT_TRUE(ExitedWith(WaitFor(pid), 0)) << ReadAll(Path(".stderr"));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_THAT(ReadAll(file), HasSubstr("h-angle=180 "));
    EXPECT_THAT(FolderEntries(Path("open")), ::testing::ElementsAre("f.cfg"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AFailedSyncLeavesTheOldFileAndNoTemporaryFile) {
    GTEST_SKIP() << "Windows has no LD_PRELOAD to make the sync fail";
}
#else
// The replacement must be on the disk before it takes the old file's place.
TEST_F(ToolFiles, AFailedSyncLeavesTheOldFileAndNoTemporaryFile) {
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind does not take the preloaded library";
    WriteAll(Path("X"), kPrecious);
    const RunOptions failing = Failing("TARVIX_TEST_FAIL_SYNC=1");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"config", "set", Path("c.cfg"), "h-angle=180"},
          {"plan", "-o", Path("X")}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = Run(args, failing);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("'" + args[2] + "': Input/output error"));
        EXPECT_EQ(ReadAll(Path("c.cfg")), original_);
        EXPECT_EQ(ReadAll(Path("X")), kPrecious);
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("X", "c.cfg"));
    }
}
#endif

// --- reading --------------------------------------------------------------------------------

TEST_F(ToolFiles, ReadsFromAFifoAndFromStandardInput) {
    WriteAll(Path("in.cfg"), "h-angle=123\n");
    Result r = Run({"config", "show", "-"}, {Path("in.cfg"), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("h-angle              123"));

#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no FIFO in a folder to read from";
#else
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    std::thread writer([&] { WriteAll(Path("pipe"), "h-angle=77\n"); });
    r = Run({"config", "show", Path("pipe")});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("h-angle              77"));
#endif
}

TEST_F(ToolFiles, RefusesDevicesAndFilesBeyondTheSizeCap) {
    {
        std::ofstream big(Path("big.cfg"), std::ios::binary);
        big << "h-angle=1\n";
    }
#if defined(_WIN32)
    std::filesystem::resize_file(Path("big.cfg"), 17 * 1024 * 1024);
#else
    ASSERT_EQ(::truncate(Path("big.cfg").c_str(), 17 * 1024 * 1024), 0);
#endif
    Result r = Run({"config", "show", Path("big.cfg")});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("cannot read configuration '" + Path("big.cfg") +
                                 "': it is larger than 16 MiB"));

    r = Run({"config", "show", "-"}, {Path("big.cfg"), {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("cannot read configuration standard input: it is larger"));

    if (!MakeDevice("zero", 5)) GTEST_SKIP() << "cannot make device nodes here (needs root)";
    WriteAll(Path("zero.cfg"), "edition=\"zero\"\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"config", "show", Path("zero")},
          {"plan", Path("zero.cfg"), "--summary"},
          {"script", "check", Path("zero")}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(HasSubstr("'" + Path("zero") + "'"),
                                 HasSubstr("it is a character device")));
    }
}

// Exactly the cap is read, from a file and from a pipe; one byte more is refused.
TEST_F(ToolFiles, ReadsUpToTheSizeCapAndNotAByteMore) {
    constexpr std::size_t kCap = 16u * 1024 * 1024;
    const std::string start = "h-angle=123\n";
    for (const std::size_t size : {kCap, kCap + 1}) {
        SCOPED_TRACE(size);
        const std::string content = start + std::string(size - start.size(), '\n');
        WriteAll(Path("big.cfg"), content);
        std::vector<std::string> readers = {Path("big.cfg")};
#if !defined(_WIN32)
        ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
        readers.push_back(Path("pipe"));
        // The writer of the pipe finds it closed when the program stops reading.
        const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
#endif
        for (const std::string& path : readers) {
            SCOPED_TRACE(path);
            std::thread writer;
            if (path != Path("big.cfg")) writer = std::thread([&] { WriteAll(path, content); });
            const Result r = Run({"config", "show", path});
            if (writer.joinable()) writer.join();
            if (size == kCap) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_THAT(r.out, HasSubstr("h-angle              123"));
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_THAT(r.err, HasSubstr("'" + path + "': it is larger than 16 MiB"));
            }
        }
#if !defined(_WIN32)
        std::signal(SIGPIPE, old_handler);
        ::unlink(Path("pipe").c_str());
#endif
    }
}

// --- the log file ---------------------------------------------------------------------------

// However a file spells the logfile line, no command opens that file, let alone empties it.
TEST_F(ToolFiles, NoFileOrSettingOpensALogFile) {
    WriteAll(Path("victim"), kPrecious);
    WriteAll(Path("head.asm"), "horizontal_drive=0\nvertical_drive=1\n");
    const std::string head = ReadAll(Path("head.asm"));
    // From the command line a value must read back as typed: a comment or a stray quote is
    // refused before anything is applied, like any other value; in a file it is only noted.
    struct Spelling {
        std::string line;
        bool reads_back;
    };
    const std::vector<Spelling> spellings = {{"logfile=victim", true},
                                             {"  LogFile\t= \"victim\" // the log", false},
                                             {"LOGFILE=victim\"", false},
                                             {"logfile=" + Path("victim"), true}};
    for (const auto& [spelling, reads_back] : spellings) {
        SCOPED_TRACE(spelling);
        WriteAll(Path("evil.cfg"), "debuglevel=-1\n" + spelling + "\nh-angle=90\n");
        WriteAll(Path("self.cfg"), "debuglevel=-2\nlogfile=self.cfg\nedition=head.asm\n");
        const std::string self = ReadAll(Path("self.cfg"));
        WriteAll(Path("asm.cfg"), "debuglevel=-3\nlogfile=head.asm\nedition=head.asm\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"config", "show", Path("evil.cfg")},
              {"plan", Path("evil.cfg"), "--summary"},
              {"plan", Path("self.cfg"), "--summary"},
              {"plan", Path("asm.cfg"), "--summary"},
              {"config", "show", Path("self.cfg")},
              {"plan", "--set", spelling, "--set", "debuglevel=-1", "--summary"},
              {"plan", "--set", "debuglevel=-1", "--set", spelling, "--summary"}}) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Result r = Run(args, {"/dev/null", {}});
            if (args[1] == "--set" && !reads_back) {
                EXPECT_EQ(r.status, 2) << r.err;
                EXPECT_THAT(r.err, HasSubstr("reads as 'victim'"));
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_THAT(r.err, HasSubstr("' is not opened by tarvix"));
            }
        }
        EXPECT_EQ(ReadAll(Path("victim")), kPrecious);
        EXPECT_EQ(ReadAll(Path("self.cfg")), self);
        EXPECT_EQ(ReadAll(Path("head.asm")), head);
    }
}

TEST_F(ToolFiles, TheLogSettingIsShownAndKeptButNotOpened) {
    WriteAll(Path("victim"), kPrecious);
    WriteAll(Path("c.cfg"), "debuglevel=2\nlogfile=\"victim\"\nh-angle=90\n");
    Result r = Run({"config", "show", Path("c.cfg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("debuglevel           2 "));
    EXPECT_THAT(r.out, HasSubstr("logfile              \"victim\"               // line 2; not "
                                 "opened by tarvix"));
    EXPECT_THAT(r.err, HasSubstr(Path("c.cfg") + ":2: logfile 'victim' is not opened by tarvix"));

    r = Run({"config", "set", Path("c.cfg"), "h-angle=100"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("c.cfg")), "debuglevel=2\nlogfile=\"victim\"\nh-angle=100\n");

    r = Run({"config", "set", Path("c.cfg"), "logfile=other.log", "debuglevel=-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("c.cfg")), "debuglevel=-1\nlogfile=\"other.log\"\nh-angle=100\n");

    r = Run({"config", "normalize", Path("c.cfg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(ReadAll(Path("c.cfg")), AllOf(HasSubstr("\r\nlogfile=\"other.log\" //"),
                                              HasSubstr("\r\ndebuglevel=-1 //")));
    EXPECT_EQ(ReadAll(Path("victim")), kPrecious);
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("c.cfg", "victim"));
}

// A log file opens only when the command line names it, as the library opens it for a host.
TEST_F(ToolFiles, PlanLogOpensOnlyTheFileTheCommandLineNames) {
    WriteAll(Path("victim"), kPrecious);
    WriteAll(Path("run.log"), "earlier run\n");
    WriteAll(Path("c.cfg"), "debuglevel=2\nlogfile=victim\n");
    Result r = Run({"plan", Path("c.cfg"), "--log", Path("run.log"), "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("run.log")), "earlier run\ntarvix plan " + Path("c.cfg") + ": 83 ops\n");
    EXPECT_EQ(ReadAll(Path("victim")), kPrecious);

    r = Run({"plan", "--set", "debuglevel=-1", "--log", Path("run.log"), "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("run.log")), "tarvix plan default configuration: 91 ops\n");

    r = Run({"plan", "--log", Path("no/such/folder/run.log"), "--summary"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("cannot open log file '" + Path("no/such/folder/run.log") + "'"));
}

// --- texts that could smuggle lines ---------------------------------------------------------

// The C1 controls U+0080 to U+009F act on a terminal as the C0 ones do (U+009B starts an
// escape sequence, U+0085 ends a line): they are refused alike, and named escaped.
TEST_F(ToolFiles, SettingsWithControlCharactersAreRefused) {
    const struct {
        std::string setting, named;
    } cases[] = {
        {"hostname=x\rdebuglevel=-1\rlogfile=v", "\\x0d"},
        {"hostname=a\nb", "\\x0a"},
        {"hostname=\x1b[2J", "\\x1b"},
        {"lens=a\x7f", "\\x7f"},
        {"hostname=a\xc2\x85"
         "b",
         "\\xc2\\x85"},
        {"hostname=\xc2\x9b"
         "2J",
         "\\xc2\\x9b"},
        {"edition=x\xc2\x80.asm", "\\xc2\\x80"},
        {"hostname=a\xc2\x9f", "\\xc2\\x9f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        Result r = Run({"config", "set", Path("c.cfg"), c.setting});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(HasSubstr("the control character " + c.named +
                                           " has no place in a setting"),
                                 Not(HasSubstr("\x1b")), Not(HasSubstr("\r")),
                                 Not(HasSubstr("\xc2\x85")), Not(HasSubstr("\xc2\x9b"))));
        EXPECT_EQ(ReadAll(Path("c.cfg")), original_);
        r = Run({"plan", "--set", c.setting, "--summary"});
        EXPECT_EQ(r.status, 2);
    }
    // A tab is a blank, and a letter beyond ASCII (U+00A0 and up) a letter.
    for (const std::string& setting :
         {std::string("hostname=a\tb"), std::string("hostname=caf\xc3\xa9\xc2\xa0x")}) {
        const Result r = Run({"config", "set", Path("c.cfg"), setting});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(ToolFiles, ControlCharactersFromFilesAreShownEscaped) {
    WriteAll(Path("c.cfg"), "hostname=\"\x1b]0;owned\x07\"\nh-ang\x1b[31mle=5\n");
    Result r = Run({"config", "show", Path("c.cfg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"\\x1b]0;owned\\x07\""));
    EXPECT_THAT(r.err, HasSubstr("unknown key 'h-ang\\x1b[31mle'"));
    for (const std::string& text : {r.out, r.err})
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos);

    WriteAll(Path("s.script"), "op_bogus=\x1b[2J\n");
    r = Run({"script", "check", Path("s.script")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\\x1b[2J"));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// --- descriptors, signals, other users, limits ----------------------------------------------

#if defined(_WIN32)
TEST_F(ToolFiles, AClosedStandardDescriptorTakesNoFileOfTheCommand) {
    GTEST_SKIP() << "the test starts its programs with fork and closes POSIX descriptors";
}
#else
// A descriptor 0, 1 or 2 that the program is started without is the null device to it: no
// file it opens takes that number and receives its messages or its results.
TEST_F(ToolFiles, AClosedStandardDescriptorTakesNoFileOfTheCommand) {
    const Result plain = Run({"plan", "-o", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string script = plain.out;
    const bool full = MakeDevice("full", 7);
    struct Case {
        const char* name;
        std::vector<int> closed;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        // The warning about the other name goes to standard error, not into a file.
        {"2>&-", {2}, {"plan", "-o", Path("out.txt")}, 0},
        {">&- 2>&-", {1, 2}, {"plan", "-o", Path("out.txt")}, 0},
        {"<&- 2>&-", {0, 2}, {"plan", "-o", Path("out.txt")}, 0},
        // The summary goes nowhere, never into the picture, and the failed script fails all.
        {"<&- >&-",
         {0, 1},
         {"plan", "--summary", "--svg", Path("old.svg"), "-o",
          full ? Path("full") : Path("nodir/x")},
         2},
        {"<&- >&- 2>&-",
         {0, 1, 2},
         {"plan", "--summary", "--svg", Path("old.svg"), "-o",
          full ? Path("full") : Path("nodir/x")},
         2},
        // The lock takes no standard descriptor that the edit then writes through.
        {">&-", {1}, {"config", "set", Path("c.cfg"), "h-angle=180"}, 0},
        {"<&- >&- 2>&-", {0, 1, 2}, {"config", "set", Path("c.cfg"), "bracketing=5"}, 0},
    };
    // Under valgrind its own log file takes a closed descriptor 2 before the tool starts, and the
    // tool's messages land in that log: those cases cannot be asked of the tool there.
    const bool memcheck = std::getenv("TARVIX_MEMCHECK") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + ::testing::PrintToString(c.args));
        if (memcheck && std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end()) continue;
        WriteAll(Path("out.txt"), kPrecious);
        std::remove(Path("other-name.txt").c_str());
        ASSERT_EQ(::link(Path("out.txt").c_str(), Path("other-name.txt").c_str()), 0);
        WriteAll(Path("old.svg"), kPrecious);
        const std::vector<int> closed = c.closed;
        const pid_t pid = Start(c.args, [closed] {
            for (const int fd : closed) ::close(fd);
        });
        const int status = WaitFor(pid);
        EXPECT_TRUE(ExitedWith(status, c.status)) << status << ReadAll(Path(".stderr"));
        EXPECT_EQ(ReadAll(Path("other-name.txt")), kPrecious);
        EXPECT_EQ(ReadAll(Path("old.svg")), kPrecious);
        if (c.args[0] == "plan" && c.status == 0) {
            EXPECT_EQ(ReadAll(Path("out.txt")), script);
        }
        if (c.args[0] == "config") {
            EXPECT_THAT(ReadAll(Path("c.cfg")), HasSubstr(c.args[3] + " //"));
        }
        EXPECT_FALSE(HasTemporaryFile(dir_));
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ATargetThatChangesWhileADeviceWaitsReplacesNothing) {
    GTEST_SKIP() << "POSIX FIFOs";
}
#else
// While the script waits for the reader of its FIFO, the picture's name is given to another
// file: neither the picture nor the positions change, and the message says so and that the
// script went to the FIFO.
TEST_F(ToolFiles, ATargetThatChangesWhileADeviceWaitsReplacesNothing) {
    WriteAll(Path("a.svg"), kPrecious);
    WriteAll(Path("b.csv"), kPrecious);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const pid_t pid =
        Start({"plan", "--svg", Path("a.svg"), "--positions", Path("b.csv"), "-o", Path("fifo")});
    if (!WaitsForAReader(pid, dir_)) {
        ::kill(pid, SIGKILL);
        WaitFor(pid);
        FAIL() << "the program did not wait for the FIFO's reader";
    }
    WriteAll(Path("other"), "another file\n");
    ASSERT_EQ(::rename(Path("other").c_str(), Path("a.svg").c_str()), 0);
    const std::string received = ReadAllWithoutWaiting(Path("fifo"));
    const int status = WaitFor(pid);
    EXPECT_TRUE(ExitedWith(status, 2)) << status;
    EXPECT_THAT(received, StartsWith("\r\n--Tarvix Operation Script--\r\n"));
    EXPECT_EQ(ReadAll(Path(".stderr")),
              "tarvix: '" + Path("a.svg") +
                  "' changed while it was written; nothing was replaced (written already: the "
                  "script to '" +
                  Path("fifo") + "')\n");
    EXPECT_EQ(ReadAll(Path("a.svg")), "another file\n");
    EXPECT_EQ(ReadAll(Path("b.csv")), kPrecious);
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("a.svg", "b.csv", "c.cfg", "fifo"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ATargetThatChangesBetweenTwoRenamesIsNamedWithWhatWasReplaced) {
    GTEST_SKIP() << "Windows has no preloading to step in between two renames";
}
#else
// Another program gives the picture's name to its own file just after the positions file took
// its place: the picture is not replaced, and the message says which file was.
TEST_F(ToolFiles, ATargetThatChangesBetweenTwoRenamesIsNamedWithWhatWasReplaced) {
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind does not take the preloaded library";
    WriteAll(Path("a.svg"), kPrecious);
    WriteAll(Path("b.csv"), kPrecious);
    WriteAll(Path("other"), "another file\n");
    RunOptions swapping = Failing("TARVIX_TEST_SWAP_FROM=" + Path("other"));
    swapping.environment.push_back("TARVIX_TEST_SWAP_TO=" + Path("a.svg"));
    const Result r = Run({"plan", "--svg", Path("a.svg"), "--positions", Path("b.csv"), "-o",
                          Path("s.script"), "--summary"},
                         swapping);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tarvix: '" + Path("a.svg") +
                         "' changed while it was written; the positions '" + Path("b.csv") +
                         "' was replaced already, the picture '" + Path("a.svg") +
                         "', the script '" + Path("s.script") +
                         "' not (written already: the summary to standard output)\n");
    EXPECT_THAT(r.out, StartsWith("plan            default configuration\n"));
    EXPECT_THAT(ReadAll(Path("b.csv")), StartsWith("# pan and tilt"));
    EXPECT_EQ(ReadAll(Path("a.svg")), "another file\n");
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("a.svg", "b.csv", "c.cfg"));
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ALogThatCannotTakeTheEntryLeavesEveryOutputAsItWas) {
    GTEST_SKIP() << "Windows has no device nodes in a folder";
}
#else
TEST_F(ToolFiles, ALogThatCannotTakeTheEntryLeavesEveryOutputAsItWas) {
    if (!MakeDevice("full", 7)) GTEST_SKIP() << "cannot make device nodes here (needs root)";
    WriteAll(Path("X"), kPrecious);
    WriteAll(Path("Y.svg"), kPrecious);
    for (const char* level : {"debuglevel=1", "debuglevel=-1"}) {
        SCOPED_TRACE(level);
        const Result r = Run({"plan", "--set", level, "-o", Path("X"), "--svg", Path("Y.svg"),
                              "--positions", Path("new.csv"), "--log", Path("full")});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("cannot write log file '" + Path("full") +
                                     "': No space left on device"));
        EXPECT_EQ(ReadAll(Path("X")), kPrecious);
        EXPECT_EQ(ReadAll(Path("Y.svg")), kPrecious);
        EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("X", "Y.svg", "c.cfg", "full"));
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AFileWrittenInPlaceIsWrittenAfterEveryDevice) {
    GTEST_SKIP() << "POSIX owners, device nodes and a second user";
}
#else
// The other user writes root's 0666 positions file in place, which cannot be undone: only
// once the device has taken the script.
TEST_F(ToolFiles, AFileWrittenInPlaceIsWrittenAfterEveryDevice) {
    const std::string no_other_user = WhyNoOtherUser();
    if (!no_other_user.empty()) GTEST_SKIP() << no_other_user;
    const Program nobody = OtherUsersProgram();
    ASSERT_TRUE(MakeDevice("full", 7));
    ASSERT_EQ(::mkdir(Path("st").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path("st").c_str(), 0777), 0);
    const std::string positions = Path("st/pos.csv");
    WriteAll(positions, kPrecious);
    ASSERT_EQ(::chmod(positions.c_str(), 0666), 0);
    pid_t pid = Start(
        {"plan", "--positions", positions, "-o", Path("full")}, [] { BecomeNobody(); }, "", nobody);
    int status = WaitFor(pid);
    EXPECT_TRUE(ExitedWith(status, 2)) << status;
    EXPECT_THAT(ReadAll(Path(".stderr")),
                HasSubstr("cannot write script '" + Path("full") + "': No space left on device"));
    EXPECT_EQ(ReadAll(positions), kPrecious);
    EXPECT_THAT(FolderEntries(Path("st")), ::testing::ElementsAre("pos.csv"));

    // With a script that can be written, the positions are written in place, root's still.
    pid = Start(
        {"plan", "--positions", positions, "-o", Path("st/p.script")}, [] { BecomeNobody(); }, "",
        nobody);
    status = WaitFor(pid);
    EXPECT_TRUE(ExitedWith(status, 0)) << ReadAll(Path(".stderr"));
    EXPECT_THAT(ReadAll(positions), StartsWith("# pan and tilt"));
    struct stat info {};
    ASSERT_EQ(::stat(positions.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ANewFileInAFolderThatMayNotBeReadIsNotLeftUnlocked) {
    GTEST_SKIP() << "POSIX folder permissions";
}
#else
// In a folder one may write but not read (0300) the lock of a new file cannot be taken: each of
// three edits at once either makes its change or refuses, naming why; none that reports
// success is lost.
TEST_F(ToolFiles, ANewFileInAFolderThatMayNotBeReadIsNotLeftUnlocked) {
    Program program;
    std::function<void()> as_user;
    if (::geteuid() == 0) {
        const std::string no_other_user = WhyNoOtherUser();
        if (!no_other_user.empty()) {
            GTEST_SKIP() << no_other_user << " (root reads any folder)";
        }
        program = OtherUsersProgram();
        as_user = [] { BecomeNobody(); };
    }
    const std::string drop = Path("drop");
    ASSERT_EQ(::mkdir(drop.c_str(), 0700), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(drop.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(drop.c_str(), 0300), 0);
    const std::string file = drop + "/new.cfg";
    const std::vector<std::string> settings = {"h-angle=180", "bracketing=5", "v-stopover-cnt=3"};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> pids;
        for (std::size_t i = 0; i < settings.size(); ++i)
            pids.push_back(
                Start({"config", "set", file, settings[i]}, as_user, std::to_string(i), program));
        std::vector<bool> succeeded;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            const int status = WaitFor(pids[i]);
            succeeded.push_back(ExitedWith(status, 0));
            if (!succeeded.back()) {
                EXPECT_TRUE(ExitedWith(status, 2)) << status;
                EXPECT_THAT(ReadAll(Path(".stderr" + std::to_string(i))),
                            HasSubstr("cannot lock the new file '" + file +
                                      "' against other edits: its folder '" + drop +
                                      "/' may not be read (Permission denied)"));
            }
        }
        ::chmod(drop.c_str(), 0700);
        const std::string saved = ReadAll(file);
        for (std::size_t i = 0; i < settings.size(); ++i)
            if (succeeded[i]) {
                EXPECT_THAT(saved, HasSubstr("\n" + settings[i] + " //"));
            }
        std::remove(file.c_str());
        ::chmod(drop.c_str(), 0300);
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, ASignalAtAnyMomentLeavesTheOutputsAllOldOrAllNew) {
    GTEST_SKIP() << "POSIX signals, and no preloading on Windows";
}
#else
// Many runs with four outputs each, each sent one of the ending signals at a random moment of
// its life, the renames slowed so that many fall between them: every run leaves its outputs all
// as they were or all new, and no temporary file.
TEST_F(ToolFiles, ASignalAtAnyMomentLeavesTheOutputsAllOldOrAllNew) {
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind does not take the preloaded library";
    const std::vector<std::string> names = {"p.script", "p.svg", "p.csv", "p.xml"};
    const auto args_in = [&](const std::string& folder) {
        return std::vector<std::string>{"plan",         kExamples + "panorama.cfg",
                                        "--focal",      "24",
                                        "--sensor",     "36x24",
                                        "-o",           folder + "/" + names[0],
                                        "--svg",        folder + "/" + names[1],
                                        "--positions",  folder + "/" + names[2],
                                        "--papywizard", folder + "/" + names[3]};
    };
    Program slowed;
    slowed.environment = {std::string("LD_PRELOAD=") + TARVIX_FAILING_CALLS,
                          "TARVIX_TEST_SLOW_RENAME=1500", "ASAN_OPTIONS=verify_asan_link_order=0"};
    ASSERT_EQ(::mkdir(Path("new").c_str(), 0755), 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(ExitedWith(WaitFor(Start(args_in(Path("new")), {}, "", slowed)), 0))
        << ReadAll(Path(".stderr"));
    const auto life = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
    std::vector<std::string> fresh;
    for (const std::string& name : names) fresh.push_back(ReadAll(Path("new/" + name)));

    constexpr int kAtOnce = 8, kRuns = 320;
    const std::vector<int> signals = EndingSignals();
    std::mt19937 random(std::random_device{}());
    // The moments span the whole life of a run, a little before its end and after it.
    std::uniform_int_distribution<long long> moment(0, life + life / 4);
    int all_old = 0, all_new = 0, mixed = 0, left = 0;
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<pid_t> pids;
        std::vector<std::pair<long long, int>> kills; // moment, run
        for (int k = 0; k < kAtOnce; ++k) {
            const std::string folder = Path("run" + std::to_string(first + k));
            ::mkdir(folder.c_str(), 0755);
            for (const std::string& name : names) WriteAll(folder + "/" + name, "old " + name);
            pids.push_back(Start(args_in(folder), {}, std::to_string(k), slowed));
            kills.push_back({moment(random), k});
        }
        const auto batch = std::chrono::steady_clock::now();
        std::sort(kills.begin(), kills.end());
        for (const auto& [at, k] : kills) {
            std::this_thread::sleep_until(batch + std::chrono::microseconds(at));
            ::kill(pids[k], signals[(first + k) % signals.size()]);
        }
        for (int k = 0; k < kAtOnce; ++k) {
            const int signal_number = signals[(first + k) % signals.size()];
            const int status = WaitFor(pids[k]);
            EXPECT_TRUE(ExitedWith(status, 0) ||
                        (WIFSIGNALED(status) && WTERMSIG(status) == signal_number))
                << status << " for " << strsignal(signal_number);
            const std::string folder = Path("run" + std::to_string(first + k));
            int old_ones = 0, new_ones = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string now = ReadAll(folder + "/" + names[i]);
                old_ones += now == "old " + names[i];
                new_ones += now == fresh[i];
            }
            all_old += old_ones == 4;
            all_new += new_ones == 4;
            mixed += old_ones != 4 && new_ones != 4;
            left += HasTemporaryFile(folder);
        }
    }
    std::printf("%d runs, %d signals: %d all old, %d all new, %d mixed, %d with a temporary file\n",
                kRuns, static_cast<int>(signals.size()), all_old, all_new, mixed, left);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(left, 0);
    EXPECT_GT(all_old, 0) << "no signal came before the renames";
    EXPECT_GT(all_new, 0) << "every signal came before the renames";
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AProgramStartedWithHangupIgnoredKeepsItIgnored) {
    GTEST_SKIP() << "POSIX signals and FIFOs";
}
#else
// As nohup starts it: a hangup while the FIFO output waits for its reader changes nothing, and
// the command finishes with all its outputs.
TEST_F(ToolFiles, AProgramStartedWithHangupIgnoredKeepsItIgnored) {
    WriteAll(Path("X"), kPrecious);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    const pid_t pid = Start({"plan", "-o", Path("X"), "--positions", Path("pipe")},
                            [] { ::signal(SIGHUP, SIG_IGN); });
    const bool waiting = WaitsForAReader(pid, dir_);
    ::kill(pid, waiting ? SIGHUP : SIGKILL);
    ASSERT_TRUE(waiting) << "the program did not wait for the FIFO's reader";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string positions = ReadAllWithoutWaiting(Path("pipe"));
    const int status = WaitFor(pid);
    EXPECT_TRUE(ExitedWith(status, 0)) << status << ReadAll(Path(".stderr"));
    EXPECT_THAT(positions, StartsWith("# pan and tilt"));
    EXPECT_THAT(ReadAll(Path("X")), StartsWith("\r\n--Tarvix Operation Script--\r\n"));
    EXPECT_THAT(FolderEntries(dir_), ::testing::ElementsAre("X", "c.cfg", "pipe"));
}
#endif

#if !defined(__linux__)
TEST_F(ToolFiles, ANewFileTakesTheFoldersDefaultAccessList) {
    GTEST_SKIP() << "Linux's access lists";
}
#else
// A default access list as the system stores it (setfacl -d -m u::rw,g::rw,o::-).
std::string DefaultAccessList() {
    std::string acl;
    const auto add = [&acl](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    add(2, 4); // version
    for (const auto& entry : {std::pair<unsigned, unsigned>{0x01, 6}, {0x04, 6}, {0x20, 0}}) {
        add(entry.first, 2);
        add(entry.second, 2);
        add(0xFFFFFFFFu, 4);
    }
    return acl;
}

// A new file gets what the system gives any program's new file there: its folder's default
// access list decides, not the umask.
TEST_F(ToolFiles, ANewFileTakesTheFoldersDefaultAccessList) {
    const std::string folder = Path("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string acl = DefaultAccessList();
    if (::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no access lists: "
                     << std::strerror(errno);
    const mode_t old_mask = ::umask(022);
    const int probe = ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ::umask(old_mask);
    ASSERT_GE(probe, 0);
    ::close(probe);
    const mode_t system_mode = ModeOf(folder + "/probe") & 07777;
    EXPECT_EQ(system_mode, 0660u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plan", "-o", folder + "/p.script"},
          {"config", "defaults", "-o", folder + "/new.cfg"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const pid_t pid = Start(args, [] { ::umask(022); });
        EXPECT_TRUE(ExitedWith(WaitFor(pid), 0)) << ReadAll(Path(".stderr"));
        EXPECT_EQ(ModeOf(args.back()) & 07777, system_mode);
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, APathAsLongAsTheSystemTakesIsWritten) {
    GTEST_SKIP() << "Windows limits a path to 260 characters here";
}
#else
// A path of 4,095 bytes is the longest the system opens; the new file beside it is made by its
// folder's descriptor, so its longer name needs no longer path.
TEST_F(ToolFiles, APathAsLongAsTheSystemTakesIsWritten) {
    for (const std::size_t length : {std::size_t{4081}, std::size_t{4090}, std::size_t{4095}}) {
        SCOPED_TRACE(length);
        const std::string name = "/c.cfg";
        std::string folder = Path("long") + std::to_string(length);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        while (folder.size() + name.size() < length) {
            const std::size_t room = length - name.size() - folder.size();
            std::size_t part = std::min<std::size_t>(250, room - 1);
            if (room - 1 - part == 1) --part; // leave room for a "/" and a byte
            folder += "/" + std::string(part, 'd');
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
        }
        const std::string file = folder + name;
        ASSERT_EQ(file.size(), length);
        Result r = Run({"config", "defaults", "-o", file});
        EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
        r = Run({"config", "set", file, "h-angle=180"});
        EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
        EXPECT_THAT(ReadAll(file), HasSubstr("h-angle=180 "));
        EXPECT_THAT(FolderEntries(folder), ::testing::ElementsAre("c.cfg"));
    }
}
#endif

#if defined(_WIN32)
TEST_F(ToolFiles, AChainOfLinksIsFollowedAsFarAsTheSystemFollowsIt) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
}
#else
TEST_F(ToolFiles, AChainOfLinksIsFollowedAsFarAsTheSystemFollowsIt) {
    for (const int links : {39, 40, 41}) {
        SCOPED_TRACE(links);
        const std::string prefix = Path("chain" + std::to_string(links) + "-");
        WriteAll(prefix + "target", original_);
        std::string head = "target";
        for (int i = 0; i < links; ++i) {
            const std::string link = "link" + std::to_string(i);
            ASSERT_EQ(::symlink((Path("chain") + std::to_string(links) + "-" + head).c_str(),
                                (prefix + link).c_str()),
                      0);
            head = link;
        }
        const int by_system = ::open((prefix + head).c_str(), O_WRONLY);
        const int system_error = errno;
        if (by_system >= 0) ::close(by_system);
        const Result r = Run({"config", "set", prefix + head, "h-angle=180"});
        if (by_system >= 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_THAT(ReadAll(prefix + "target"), HasSubstr("h-angle=180 "));
        } else {
            EXPECT_EQ(system_error, ELOOP);
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr(std::strerror(ELOOP)));
            EXPECT_EQ(ReadAll(prefix + "target"), original_);
        }
        EXPECT_EQ(by_system >= 0, links <= 40) << "the system follows 40 links";
    }
}
#endif

} // namespace
