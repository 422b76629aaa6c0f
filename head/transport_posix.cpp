// The byte lines of POSIX systems: a serial device (or a pseudo-terminal's slave) through
// termios, and TCP through BSD sockets. Both are non-blocking descriptors waited on with poll().
#include "head/transport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tarvix_head {

namespace {

using Milliseconds = std::chrono::milliseconds;

// How long a write may wait for room on the line before the line counts as stuck.
constexpr Milliseconds kWriteTimeout{2000};
// Applies to each address tried, not to the whole attempt: a host with two addresses that never
// respond takes about 10 s to fail.
constexpr Milliseconds kConnectTimeout{5000};
constexpr std::size_t kReadChunk = 256;

Milliseconds SteadyNow() {
    return std::chrono::duration_cast<Milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Waits until `fd` is ready for `events` or `deadline` (steady time) passes, through signals.
// Returns the poll() events seen, 0 on the time-out.
short WaitFor(int fd, short events, Milliseconds deadline, const std::string& name) {
    for (;;) {
        // Worked out anew on each pass, so signals cannot stretch the wait. A deadline already
        // passed gives poll() a 0, one look without waiting; a negative number would make it wait
        // forever.
        const Milliseconds left = deadline - SteadyNow();
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return entry.revents;
        if (ready == 0) return 0;
        if (errno != EINTR)
            throw HeadFailure("waiting on " + name + " failed: " + ErrorText(errno));
    }
}

// Owns its descriptor from construction on and closes it on destruction, so a failure while a line
// is still being set up closes it too. Copying is ruled out because two owners would close the
// same descriptor. The time-outs hold only if the descriptor is non-blocking.
class DescriptorLine : public Transport {
  public:
    DescriptorLine(int fd, std::string name, bool socket)
        : fd_(fd), name_(std::move(name)), socket_(socket) {}
    ~DescriptorLine() override { ::close(fd_); }
    DescriptorLine(const DescriptorLine&) = delete;
    DescriptorLine& operator=(const DescriptorLine&) = delete;

    void Write(std::string_view bytes) override {
        // One deadline covers the whole write, however many pieces the line takes it in.
        const Milliseconds deadline = SteadyNow() + kWriteTimeout;
        while (!bytes.empty()) {
            const ssize_t written = WriteSome(bytes);
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                throw HeadFailure("writing to " + name_ + " failed: " + ErrorText(errno));
            const short events = WaitFor(fd_, POLLOUT, deadline, name_);
            if (events == 0) throw HeadFailure("the line " + name_ + " takes no more bytes");
            // poll() reports a hang-up or an error even when not asked for it, so waking without
            // POLLOUT means the line is gone.
            if ((events & POLLOUT) == 0) throw HeadFailure("the line " + name_ + " closed");
        }
    }

    bool Read(std::string& into, Milliseconds timeout) override {
        const Milliseconds deadline = SteadyNow() + timeout;
        for (;;) {
            // Which events came is not checked before reading: after a hang-up, bytes still
            // buffered are delivered first, and a later read meets the end.
            const short events = WaitFor(fd_, POLLIN, deadline, name_);
            if (events == 0) return false;
            char chunk[kReadChunk];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                into.append(chunk, static_cast<std::size_t>(got));
                return true;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // End of file, or EIO on a pseudo-terminal whose other end closed.
            if (got == 0 || (events & (POLLHUP | POLLERR)) != 0 || errno == EIO)
                throw HeadFailure("the line " + name_ + " closed");
            throw HeadFailure("reading from " + name_ + " failed: " + ErrorText(errno));
        }
    }

  private:
    ssize_t WriteSome(std::string_view bytes) {
#ifdef MSG_NOSIGNAL
        // Sending to a peer that has gone would raise SIGPIPE, which ends the process by default;
        // with this flag it comes back as an error that Write turns into a HeadFailure.
        if (socket_) return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
        return ::write(fd_, bytes.data(), bytes.size());
    }

    int fd_;
    std::string name_;
    bool socket_;
};

// 9600 baud, 8 data bits, no parity, one stop bit, no flow control, no processing of bytes.
void MakeRaw(int fd, const std::string& device) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        throw HeadFailure(device + " is not a serial line: " + ErrorText(errno));
    // ICRNL left on would turn the '\r' that ends an answer into '\n'.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Canonical mode would hold input back until a line end such as '\n', and echo would send the
    // head its own answers.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at 0, read() never waits for bytes, and one that finds none may return 0, just as
    // at end of file. Read therefore calls it only after poll() has reported the descriptor ready.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B9600) != 0 || ::cfsetospeed(&settings, B9600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0)
        throw HeadFailure("the serial line " + device +
                          " cannot be set to 9600 8N1: " + ErrorText(errno));
    ::tcflush(fd, TCIOFLUSH);
}

} // namespace

std::unique_ptr<Transport> OpenSerialTransport(const std::string& device) {
    // Non-blocking from the start: without CLOCAL yet, a plain open waits for the carrier.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw HeadFailure("the serial line " + device + " cannot be opened: " + ErrorText(errno));
    // Takes over the descriptor before MakeRaw, which throws when the device cannot be set up.
    auto line = std::make_unique<DescriptorLine>(fd, device, false);
    MakeRaw(fd, device);
    return line;
}

std::unique_ptr<Transport> OpenTcpTransport(const std::string& host, const std::string& port) {
    const std::string name = "tcp:" + host + ":" + port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked_up = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (looked_up != 0)
        throw HeadFailure("the address " + name + " cannot be found: " + ::gai_strerror(looked_up));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    std::string why = "no address";
    // Tries the addresses in the order found and returns the first that connects; `why` keeps the
    // latest failure for the final message.
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (fd < 0) {
            why = ErrorText(errno);
            continue;
        }
        // Owning the socket here means every `continue` below closes it before the next address is
        // tried.
        auto line = std::make_unique<DescriptorLine>(fd, name, true);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // A non-blocking connect normally returns at once with EINPROGRESS; the socket turns ready
        // for writing when the attempt ends.
        if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
            why = ErrorText(errno);
            continue;
        }
        if (WaitFor(fd, POLLOUT, SteadyNow() + kConnectTimeout, name) == 0) {
            why = "no connection within " + std::to_string(kConnectTimeout.count() / 1000) + " s";
            continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // Readiness alone does not mean success, since a refused connection wakes poll() too.
        // SO_ERROR holds the outcome, 0 when connected; errno counts only if getsockopt itself
        // failed.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            why = ErrorText(error != 0 ? error : errno);
            continue;
        }
        // Commands are a few bytes long; without TCP_NODELAY the system may hold one back until
        // earlier data is acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return line;
    }
    throw HeadFailure("no connection to " + name + ": " + why);
}

} // namespace tarvix_head
