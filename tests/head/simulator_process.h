// The simulated head's serving program as a child process: started with its options, it
// names its line (a pseudo-terminal's path or a TCP port) on its first line of output; it ends
// when its standard input closes, or at once when killed.
#ifndef TARVIX_TESTS_HEAD_SIMULATOR_PROCESS_H
#define TARVIX_TESTS_HEAD_SIMULATOR_PROCESS_H

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvix_head_test {

class SimulatorProcess {
  public:
    // Starts `program` with `arguments` and waits (up to 10 s) for the line it names.
    SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + program);
        }
        line_ = ReadLine();
        if (line_.empty()) throw std::runtime_error(program + " named no line");
    }
    ~SimulatorProcess() {
        Kill();
        ::close(output_);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The pseudo-terminal's path, or the TCP port.
    const std::string& Line() const { return line_; }

    // Closes the program's standard input, which ends it, and returns its exit status.
    int Finish() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        return Wait();
    }
    // Ends the program at once, as a head whose power is cut.
    void Kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        Wait();
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

  private:
    std::string ReadLine() {
        std::string text;
        char c = 0;
        while (text.size() < 4096) {
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, 10000) <= 0) break;
            const ssize_t got = ::read(output_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n') break;
            text += c;
        }
        return text;
    }
    int Wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = -1;
    std::string line_;
};

} // namespace tarvix_head_test

#endif
