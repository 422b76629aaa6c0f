// The byte lines to a head: serial ports (a pseudo-terminal's slave is one too), TCP, and a
// line in memory to a simulated head. Each platform's ports live in a file of its own.
#ifndef TARVIX_HEAD_TRANSPORT_H
#define TARVIX_HEAD_TRANSPORT_H

#include "head/head.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tarvix_head {

class SimulatedHead;

// Where "tcp:HOST:PORT" points; `valid` is false for a name of another form. A host in
// brackets ("tcp:[::1]:4000") loses them.
struct TcpAddress {
    bool valid = false;
    std::string host;
    std::string port;
};
TcpAddress ParseTcpAddress(std::string_view name);

// "tcp:HOST:PORT" connects to it; anything else is a serial device (a path, or a COM port on
// Windows: "COM3"). A serial line runs at 9600 baud, 8N1, raw, without flow control. Throws
// HeadFailure naming the line and why it could not be opened.
std::unique_ptr<Transport> OpenTransport(const std::string& name);
std::unique_ptr<Transport> OpenSerialTransport(const std::string& device);
std::unique_ptr<Transport> OpenTcpTransport(const std::string& host, const std::string& port);

// A line straight into a simulated head: what is written reaches the head at once and its
// answers wait to be read. Reading when nothing waits sleeps the time-out on `clock`, as a
// silent line would.
class SimulatedLink : public Transport {
  public:
    SimulatedLink(SimulatedHead& head, Clock& clock) : head_(head), clock_(clock) {}
    void Write(std::string_view bytes) override;
    bool Read(std::string& into, std::chrono::milliseconds timeout) override;

  private:
    SimulatedHead& head_;
    Clock& clock_;
    std::string waiting_;
};

} // namespace tarvix_head

#endif
