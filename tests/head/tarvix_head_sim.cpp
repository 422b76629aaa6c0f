// Serves a simulated Merlin/Orion head on a new pseudo-terminal or on a TCP port of 127.0.0.1,
// for the tests of the driver and of runs. The first line of standard output names the line
// (the pseudo-terminal's slave path, or the port); it serves until killed or until its
// standard input closes.
//
//   tarvix_head_sim [--tcp] [--echo] [--answer-commands K] [--silent-at-shot K]
//                   [--refuse COMMAND=CODE[xTIMES]]... [--speed D] [--pan-speed D]
//                   [--tilt-speed D] [--time-scale S] [--counts-per-turn N] [--record FILE]
//
// --record FILE writes a line per shutter event, flushed at once:
//   <head time ms> press|release <pan deg> <tilt deg> <pan counts> <tilt counts> <pan moving>
//   <tilt moving>
// after a first line that starts with '#' and names the columns.
#include "head/simulated_head.h"
#include "head/steady_clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

using tarvix_head::SimulatedHead;
using tarvix_head::SimulatedHeadOptions;

struct Settings {
    SimulatedHeadOptions head;
    bool tcp = false;
    std::string record;
};

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "tarvix_head_sim: %s\n", why.c_str());
    std::exit(2);
}

double NumberOf(const std::string& flag, const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0') Fail(flag + " wants a number, not '" + text + "'");
    return value;
}

std::size_t CountOf(const std::string& flag, const char* text) {
    const double value = NumberOf(flag, text);
    if (!(value >= 0 && value <= 1e9)) Fail(flag + " wants a count");
    return static_cast<std::size_t>(value);
}

// COMMAND=CODE or COMMAND=CODExTIMES.
tarvix_head::SimulatedRefusal RefusalOf(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 >= text.size())
        Fail("--refuse wants COMMAND=CODE[xTIMES], not '" + text + "'");
    tarvix_head::SimulatedRefusal refusal;
    refusal.command = text.substr(0, equals);
    refusal.code = text[equals + 1] - '0';
    if (refusal.code < 0 || refusal.code > 9) Fail("--refuse wants a digit as its code");
    const std::size_t times = text.find('x', equals);
    if (times != std::string::npos) refusal.times = CountOf("--refuse", text.c_str() + times + 1);
    return refusal;
}

Settings SettingsOf(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) Fail(flag + " wants a value");
            return argv[++i];
        };
        if (flag == "--tcp") {
            settings.tcp = true;
        } else if (flag == "--echo") {
            settings.head.echo = true;
        } else if (flag == "--answer-commands") {
            settings.head.answer_commands = CountOf(flag, value());
        } else if (flag == "--silent-at-shot") {
            settings.head.silent_at_shot = CountOf(flag, value());
        } else if (flag == "--refuse") {
            settings.head.refusals.push_back(RefusalOf(value()));
        } else if (flag == "--speed") {
            settings.head.pan_degrees_per_second = settings.head.tilt_degrees_per_second =
                NumberOf(flag, value());
        } else if (flag == "--pan-speed") {
            settings.head.pan_degrees_per_second = NumberOf(flag, value());
        } else if (flag == "--tilt-speed") {
            settings.head.tilt_degrees_per_second = NumberOf(flag, value());
        } else if (flag == "--time-scale") {
            settings.head.time_scale = NumberOf(flag, value());
        } else if (flag == "--counts-per-turn") {
            const std::size_t counts = CountOf(flag, value());
            if (counts == 0 || counts > 0xFFFFFF) Fail("--counts-per-turn wants 1 to 16777215");
            settings.head.counts_per_turn = static_cast<std::uint32_t>(counts);
        } else if (flag == "--record") {
            settings.record = value();
        } else {
            Fail("unknown option '" + flag + "'");
        }
    }
    return settings;
}

// The shutter events not yet written go to the record, each line flushed so that a killed
// simulator leaves whole lines behind.
class Record {
  public:
    explicit Record(const std::string& path) {
        if (path.empty()) return;
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) Fail("cannot write " + path + ": " + std::strerror(errno));
        std::fputs("# time_ms event pan_degrees tilt_degrees pan_counts tilt_counts pan_moving "
                   "tilt_moving\n",
                   file_);
        std::fflush(file_);
    }
    ~Record() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    void CatchUp(const SimulatedHead& head) {
        const auto& events = head.ShutterEvents();
        for (; written_ < events.size(); ++written_) {
            if (file_ == nullptr) continue;
            const tarvix_head::ShutterEvent& e = events[written_];
            std::fprintf(file_, "%lld %s %.6f %.6f %u %u %d %d\n",
                         static_cast<long long>(e.time.count()), e.pressed ? "press" : "release",
                         e.pan_degrees, e.tilt_degrees, e.pan_position, e.tilt_position,
                         e.pan_moving ? 1 : 0, e.tilt_moving ? 1 : 0);
            std::fflush(file_);
        }
    }

  private:
    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
};

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else {
            return; // the other end went away; what it missed is lost, as on a wire
        }
    }
}

void MakeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) Fail(std::string("tcgetattr: ") + std::strerror(errno));
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        Fail(std::string("tcsetattr: ") + std::strerror(errno));
}

// A new pseudo-terminal in raw mode. The simulator keeps its slave open too, so that the
// master never reads the end of the line while no client holds the slave.
int OpenPseudoTerminal(std::string& slave_path, int& slave_fd) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        Fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const char* name = ::ptsname(master);
    if (name == nullptr) Fail("the pseudo-terminal has no name");
    slave_path = name;
    slave_fd = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_fd < 0) Fail("cannot open " + slave_path + ": " + std::strerror(errno));
    MakeRaw(slave_fd);
    return master;
}

int ListenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        Fail(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    port = ntohs(address.sin_port);
    return fd;
}

// Passes what arrives on `line` to the head and its answers back. Returns false when the line
// reached its end.
bool Serve(int line, SimulatedHead& head, Record& record) {
    char chunk[256];
    const ssize_t got = ::read(line, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    WriteAll(line, head.Receive(std::string_view(chunk, static_cast<std::size_t>(got))));
    record.CatchUp(head);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const Settings settings = SettingsOf(argc, argv);
    tarvix_head::SteadyClock clock;
    SimulatedHead head(clock, settings.head);
    Record record(settings.record);

    int line = -1;     // the pseudo-terminal's master, or the connected client
    int listener = -1; // TCP only
    int slave = -1;
    if (settings.tcp) {
        int port = 0;
        listener = ListenOnLoopback(port);
        std::printf("%d\n", port);
    } else {
        std::string path;
        line = OpenPseudoTerminal(path, slave);
        std::printf("%s\n", path.c_str());
    }
    std::fflush(stdout);

    for (;;) {
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {line, POLLIN, 0}, {listener, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            Fail(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents != 0) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
        }
        if (line >= 0 && fds[1].revents != 0 && !Serve(line, head, record)) {
            if (!settings.tcp) break;
            ::close(line);
            line = -1;
        }
        if (listener >= 0 && (fds[2].revents & POLLIN) != 0) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0) {
                if (line >= 0) ::close(line); // one client at a time: the newest
                line = client;
            }
        }
    }
    if (slave >= 0) ::close(slave);
    return 0;
}
