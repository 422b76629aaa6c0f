// The byte lines of Windows: COM ports through the communications API, and TCP through
// Winsock.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include "head/transport.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace tarvix_head {

namespace {

using Milliseconds = std::chrono::milliseconds;

constexpr DWORD kWriteTimeoutMs = 2000;
constexpr Milliseconds kConnectTimeout{5000};
constexpr int kReadChunk = 256;
constexpr Milliseconds kReadSlice{10};

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        size != 0 && text != nullptr ? std::string(text, size) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

// "COM3" names the device "\\.\COM3", the form every port number needs (COM10 and above have
// no other); a name already in that form, or any other path, is used as it is.
std::wstring DevicePath(const std::string& device) {
    if (device.size() > 3 && (device[0] == 'C' || device[0] == 'c') &&
        (device[1] == 'O' || device[1] == 'o') && (device[2] == 'M' || device[2] == 'm') &&
        device.find_first_not_of("0123456789", 3) == std::string::npos)
        return L"\\\\.\\" + Wide(device);
    return Wide(device);
}

class ComPort : public Transport {
  public:
    ComPort(HANDLE handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    ~ComPort() override { CloseHandle(handle_); }
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    void Write(std::string_view bytes) override {
        SetTimeouts(0);
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 4096));
            if (!WriteFile(handle_, bytes.data(), size, &written, nullptr))
                throw HeadFailure("writing to " + name_ +
                                  " failed: " + SystemMessage(GetLastError()));
            if (written == 0) throw HeadFailure("the line " + name_ + " takes no more bytes");
            bytes.remove_prefix(written);
        }
    }

    // With the interval and the multiplier at MAXDWORD, ReadFile returns as soon as a byte is
    // there, or empty after the constant. Wine's serial ports wait out the whole constant
    // even when bytes came, so the wait goes in short slices: a byte waits one slice at most.
    bool Read(std::string& into, Milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<Milliseconds>(
                deadline - std::chrono::steady_clock::now());
            SetTimeouts(static_cast<DWORD>(
                std::max<long long>(0, std::min<long long>(left.count(), kReadSlice.count()))));
            char chunk[kReadChunk];
            DWORD got = 0;
            if (!ReadFile(handle_, chunk, sizeof chunk, &got, nullptr))
                throw HeadFailure("reading from " + name_ +
                                  " failed: " + SystemMessage(GetLastError()));
            if (got > 0) {
                into.append(chunk, got);
                return true;
            }
            if (left <= kReadSlice) return false;
        }
    }

  private:
    void SetTimeouts(DWORD read_ms) {
        COMMTIMEOUTS timeouts{};
        if (read_ms == 0) {
            timeouts.ReadIntervalTimeout = MAXDWORD; // what is there, at once
        } else {
            timeouts.ReadIntervalTimeout = MAXDWORD;
            timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
            timeouts.ReadTotalTimeoutConstant = read_ms;
        }
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!SetCommTimeouts(handle_, &timeouts))
            throw HeadFailure("the line " + name_ +
                              " takes no time-outs: " + SystemMessage(GetLastError()));
    }

    HANDLE handle_;
    std::string name_;
};

// Winsock for the life of the process, started by the first connection.
void StartWinsock() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw HeadFailure("the network cannot be used: " + SystemMessage(started));
}

std::string SocketMessage() {
    return SystemMessage(static_cast<DWORD>(WSAGetLastError()));
}

class TcpLine : public Transport {
  public:
    TcpLine(SOCKET socket, std::string name) : socket_(socket), name_(std::move(name)) {}
    ~TcpLine() override { closesocket(socket_); }
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    void Write(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (!WaitFor(true, Milliseconds(kWriteTimeoutMs)))
                throw HeadFailure("the line " + name_ + " takes no more bytes");
            const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 4096));
            const int sent = send(socket_, bytes.data(), size, 0);
            if (sent == SOCKET_ERROR) {
                if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
                throw HeadFailure("writing to " + name_ + " failed: " + SocketMessage());
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    bool Read(std::string& into, Milliseconds timeout) override {
        if (!WaitFor(false, timeout)) return false;
        char chunk[kReadChunk];
        const int got = recv(socket_, chunk, sizeof chunk, 0);
        if (got == 0) throw HeadFailure("the line " + name_ + " closed");
        if (got == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) return false;
            throw HeadFailure("reading from " + name_ + " failed: " + SocketMessage());
        }
        into.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    // Whether the socket became ready to read (`for_writing` false) or to write within
    // `timeout`; a failed connection counts as ready, as select() reports it. select() rather
    // than WSAPoll, which misses failed connections on older Windows.
    bool WaitFor(bool for_writing, Milliseconds timeout) {
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket_, &ready);
        FD_SET(socket_, &failed);
        const long long ms =
            std::max<long long>(0, std::min<long long>(timeout.count(), 1LL << 30));
        timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
        const int count = select(0, for_writing ? nullptr : &ready, for_writing ? &ready : nullptr,
                                 &failed, &wait);
        if (count == SOCKET_ERROR)
            throw HeadFailure("waiting on " + name_ + " failed: " + SocketMessage());
        return count > 0;
    }

  private:
    SOCKET socket_;
    std::string name_;
};

} // namespace

std::unique_ptr<Transport> OpenSerialTransport(const std::string& device) {
    HANDLE handle = CreateFileW(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw HeadFailure("the serial line " + device +
                          " cannot be opened: " + SystemMessage(GetLastError()));
    auto line = std::make_unique<ComPort>(handle, device);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(handle, &settings))
        throw HeadFailure(device + " is not a serial line: " + SystemMessage(GetLastError()));
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    if (!SetCommState(handle, &settings))
        throw HeadFailure("the serial line " + device +
                          " cannot be set to 9600 8N1: " + SystemMessage(GetLastError()));
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return line;
}

std::unique_ptr<Transport> OpenTcpTransport(const std::string& host, const std::string& port) {
    StartWinsock();
    const std::string name = "tcp:" + host + ":" + port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int looked_up = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (looked_up != 0)
        throw HeadFailure("the address " + name +
                          " cannot be found: " + SystemMessage(static_cast<DWORD>(looked_up)));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, freeaddrinfo);
    std::string why = "no address";
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const SOCKET fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (fd == INVALID_SOCKET) {
            why = SocketMessage();
            continue;
        }
        auto line = std::make_unique<TcpLine>(fd, name);
        u_long non_blocking = 1;
        ioctlsocket(fd, FIONBIO, &non_blocking);
        if (connect(fd, at->ai_addr, static_cast<int>(at->ai_addrlen)) == SOCKET_ERROR &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            why = SocketMessage();
            continue;
        }
        if (!line->WaitFor(true, kConnectTimeout)) {
            why = "no connection within " + std::to_string(kConnectTimeout.count() / 1000) + " s";
            continue;
        }
        int error = 0;
        int size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 ||
            error != 0) {
            why = SystemMessage(static_cast<DWORD>(error != 0 ? error : WSAGetLastError()));
            continue;
        }
        const BOOL on = TRUE;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        return line;
    }
    throw HeadFailure("no connection to " + name + ": " + why);
}

} // namespace tarvix_head
