/*
 * Turns a line's name into an open byte line, TCP or serial, and carries bytes to and from a
 * simulated head in memory. The name's prefix alone picks the kind of line, so a malformed TCP
 * address is refused rather than tried as a serial device.
 */
#include "head/transport.h"

#include "head/simulated_head.h"

namespace tarvix_head {

TcpAddress ParseTcpAddress(std::string_view name) {
    constexpr std::string_view kScheme = "tcp:";
    TcpAddress address;
    if (name.substr(0, kScheme.size()) != kScheme) return address;
    const std::string_view rest = name.substr(kScheme.size());
    // The last colon parts host from port, so colons inside the host survive: "tcp:[::1]:4000"
    // gives "::1" and "4000".
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return address;
    std::string_view host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string_view port = rest.substr(colon + 1);
    for (char c : port)
        if (c < '0' || c > '9') return address;
    if (host.empty() || port.size() > 5) return address;
    address.valid = true;
    address.host = std::string(host);
    address.port = std::string(port);
    return address;
}

std::unique_ptr<Transport> OpenTransport(const std::string& name) {
    if (name.rfind("tcp:", 0) == 0) {
        const TcpAddress address = ParseTcpAddress(name);
        if (!address.valid)
            throw HeadFailure("'" + name + "' is not a TCP address of the form tcp:HOST:PORT");
        return OpenTcpTransport(address.host, address.port);
    }
    return OpenSerialTransport(name);
}

void SimulatedLink::Write(std::string_view bytes) {
    waiting_ += head_.Receive(bytes);
}

bool SimulatedLink::Read(std::string& into, std::chrono::milliseconds timeout) {
    if (waiting_.empty()) {
        clock_.SleepUntil(clock_.Now() + timeout);
        return false;
    }
    // Hands over everything waiting at once, so one read may hold several answers.
    into += waiting_;
    waiting_.clear();
    return true;
}

} // namespace tarvix_head
