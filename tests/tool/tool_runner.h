// Runs the tarvix program as a user runs it, in a folder of the test's own: arguments (and,
// where a test gives them, standard input and extra environment) in; standard output, standard
// error and the exit status out.
#ifndef TARVIX_TESTS_TOOL_RUNNER_H
#define TARVIX_TESTS_TOOL_RUNNER_H

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <random>
#include <system_error>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
extern char** environ;
#endif

namespace tarvix_tool_test {

#if defined(_WIN32)
// GoogleTest's own regular expressions on Windows know no groups, alternatives or classes.
MATCHER_P(MatchesRegex, pattern, "matches regular expression \"" + std::string(pattern) + "\"") {
    return std::regex_match(std::string(arg), std::regex(pattern));
}
#else
using ::testing::MatchesRegex;
#endif

const std::string kExamples = std::string(TARVIX_SOURCE_DIR) + "/examples/";

struct Result {
    int status = -1; // exit status, or -1 when the program did not exit normally
    // Standard error; on Windows, where the program did not run or exit, a last line says why.
    std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

struct RunOptions {
    std::string input = "/dev/null";      // standard input is read from this file
    std::vector<std::string> environment; // NAME=VALUE added to the test's own
};

#if defined(_WIN32)
inline std::wstring Wide(const std::string& text) {
    const int n =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// One argument as the C runtime of the started program splits its command line back: in
// quotes, with the backslashes before a quote (and before the closing one) doubled.
inline void AppendQuoted(std::wstring& line, const std::wstring& word) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

inline std::string Hex(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// Starts the program, trying again where the start itself fails: wine under load now and then
// fails CreateProcessW with ERROR_INTERNAL_ERROR before the program runs at all, which says
// nothing about the program. `failure` tells why the last try failed.
inline bool StartProcess(std::wstring& line, std::wstring& environment, STARTUPINFOW& startup,
                         PROCESS_INFORMATION& process, std::string& failure) {
    constexpr int kTries = 5;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, &environment[0], nullptr,
                           &startup, &process)) {
            failure.clear();
            return true;
        }
        failure = "CreateProcessW failed " + std::to_string(attempt) + " times, last with error " +
                  std::to_string(GetLastError());
        if (attempt < kTries) Sleep(100 * attempt);
    }
    return false;
}

inline HANDLE OpenForChild(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The tests' name for "no input" is the POSIX one.
    const std::wstring name = path == "/dev/null" ? L"NUL" : Wide(path);
    return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

// Each test gets a folder of its own for the files it writes.
class Tool : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(_WIN32)
        static std::mt19937_64 random{std::random_device{}()};
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            std::filesystem::path folder =
                temp / ("tarvix-tool-test-" + std::to_string(random() % 1000000000));
            std::error_code error;
            if (std::filesystem::create_directory(folder, error)) dir_ = folder.generic_string();
        }
        ASSERT_FALSE(dir_.empty());
#else
        char pattern[] = "/tmp/tarvix-tool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
#endif
    }
    void TearDown() override {
#if defined(_WIN32)
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
#else
        // A test may leave a folder without write permission behind.
        std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
#endif
    }

    std::string Path(const std::string& name) const {
        return dir_ + "/" + name;
    }
    std::string OutPath() const {
        return Path(".stdout");
    }

    Result Run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
        const std::string out = OutPath(), err = Path(".stderr");
#if defined(_WIN32)
        std::wstring line;
        AppendQuoted(line, Wide(TARVIX_TOOL));
        for (const std::string& arg : args) {
            line += L' ';
            AppendQuoted(line, Wide(arg));
        }
        // The test's own environment with the extra variables, as a block of NAME=VALUE\0
        // strings ended by one more \0.
        std::wstring environment;
        for (const std::string& variable : options.environment) {
            environment += Wide(variable);
            environment += L'\0';
        }
        if (wchar_t* own = GetEnvironmentStringsW()) {
            for (const wchar_t* e = own; *e != L'\0'; e += std::wcslen(e) + 1) {
                environment += e;
                environment += L'\0';
            }
            FreeEnvironmentStringsW(own);
        }
        environment += L'\0';
        Result result;
        std::string failure; // why the program did not run or exit, for the message
        DWORD open_error = 0;
        auto open_handle = [&open_error](const std::string& path, bool write) {
            HANDLE h = OpenForChild(path, write);
            if (h == INVALID_HANDLE_VALUE && open_error == 0) open_error = GetLastError();
            return h;
        };
        HANDLE in = open_handle(options.input, false);
        HANDLE out_file = open_handle(out, true);
        HANDLE err_file = open_handle(err, true);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out_file;
        startup.hStdError = err_file;
        PROCESS_INFORMATION process{};
        if (in == INVALID_HANDLE_VALUE || out_file == INVALID_HANDLE_VALUE ||
            err_file == INVALID_HANDLE_VALUE) {
            failure = "a standard handle could not be opened: error " + std::to_string(open_error);
        } else if (StartProcess(line, environment, startup, process, failure)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            // An exception status (0xC0000005 and the like) is no exit of the program's own.
            if (!GetExitCodeProcess(process.hProcess, &code))
                failure = "no exit code: error " + std::to_string(GetLastError());
            else if (code >= 0xC0000000u)
                failure = "ended by exception " + Hex(code);
            else
                result.status = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        for (HANDLE h : {in, out_file, err_file})
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, options.input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> words = {TARVIX_TOOL};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = options.environment;
        for (char** e = environ; *e != nullptr; ++e) variables.push_back(*e);
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        Result result;
        if (posix_spawn(&pid, TARVIX_TOOL, &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
#endif
        result.out = ReadAll(out);
        result.err = ReadAll(err);
#if defined(_WIN32)
        if (!failure.empty()) result.err += "\n(tool_runner: " + failure + ")";
#endif
        return result;
    }

#if !defined(_WIN32)
    // Run with the address space limited to `limit` bytes (RLIMIT_AS, set in the child before
    // it starts the program), standard input empty.
    Result RunUnderAddressLimit(const std::vector<std::string>& args, rlim_t limit) const {
        std::vector<std::string> words = {TARVIX_TOOL};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string out = OutPath(), err = Path(".stderr");
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Between fork and exec only the system's own calls are safe.
            const int in_fd = open("/dev/null", O_RDONLY);
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const struct rlimit rl = {limit, limit};
            if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 ||
                dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || setrlimit(RLIMIT_AS, &rl) != 0)
                _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        Result result;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        result.out = ReadAll(out);
        result.err = ReadAll(err);
        return result;
    }
#endif

    std::string dir_;
};

} // namespace tarvix_tool_test

#endif
