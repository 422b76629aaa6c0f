// Reading and writing files on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/files_internal.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

using namespace files_detail;

namespace {

// The paths arrive as the program's arguments do, in the ANSI code page.
std::wstring Wide(const std::string& path) {
    const int n =
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], n);
    return wide;
}

// The C runtime's wording where an error has an errno of the same meaning, so that messages
// read as on other systems; the system's own text otherwise.
std::string WindowsReason(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return SystemReason(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return SystemReason(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return SystemReason(ENOSPC);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return SystemReason(EEXIST);
    default:
        break;
    }
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n > 0 ? std::string(text, n) : Printf("system error %lu", error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

std::string LastReason() {
    return WindowsReason(GetLastError());
}

// A handle owned by one object.
class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    bool Close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return CloseHandle(h) != 0;
    }
    void Reset(HANDLE h) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }
    void Release() { h_ = INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD flags = 0) {
    return CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// 0, or the error of the write that failed.
DWORD WriteAllTo(HANDLE h, const char* at, std::size_t left) {
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(h, at, chunk, &done, nullptr)) return GetLastError();
        if (done == 0) return ERROR_WRITE_FAULT;
        at += done;
        left -= done;
    }
    return 0;
}

DWORD WriteAllTo(HANDLE h, const std::string& data) {
    return WriteAllTo(h, data.data(), data.size());
}

// What a handle is: a file on a disk, a folder, a character device (NUL, CON) or a pipe.
enum class Kind { file, folder, device, pipe, unknown };

struct Identified {
    Kind kind = Kind::unknown;
    DWORD volume = 0;
    ULONGLONG index = 0;
    DWORD attributes = 0;
};

Identified Identify(HANDLE h) {
    Identified id;
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
        id.kind = Kind::device;
        return id;
    case FILE_TYPE_PIPE:
        id.kind = Kind::pipe;
        return id;
    case FILE_TYPE_DISK:
        break;
    default:
        return id;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return id;
    id.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::folder : Kind::file;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.attributes = info.dwFileAttributes;
    return id;
}

bool SameFile(const Identified& a, const Identified& b) {
    return a.kind == Kind::file && b.kind == Kind::file && a.volume == b.volume &&
           a.index == b.index;
}

bool IsStandardOutput(const Identified& id) {
    return SameFile(id, Identify(GetStdHandle(STD_OUTPUT_HANDLE)));
}

// ------------------------------------------------------------------------------------------
// Reading

std::string KindName(Kind kind) {
    if (kind == Kind::folder) return "a directory";
    if (kind == Kind::device) return "a character device";
    return "not a regular file";
}

std::string ReadAll(HANDLE h, const std::string& what, const std::string& path) {
    std::string data;
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
            // The writer of a pipe closing is its end of file.
            if (GetLastError() == ERROR_BROKEN_PIPE) return data;
            CannotRead(what, path, LastReason());
        }
        if (got == 0) return data;
        if (got > kLargestInput - data.size()) CannotRead(what, path, LargerThanAnyInput());
        data.append(chunk, got);
    }
}

std::string IdentityOf(const Identified& id) {
    return FileIdentity(id.volume, id.index);
}

// ------------------------------------------------------------------------------------------
// Console control events

// The temporary files that exist at this moment. The system runs a console control handler in
// a thread of its own, so the list is shared under a lock; the files are created with delete
// sharing, so that the handler may remove them while they are open.
std::mutex temporaries_lock;
std::vector<std::wstring>& Temporaries() {
    static std::vector<std::wstring> temporaries;
    return temporaries;
}

// Held while the files of a command change, so that an event ends the program before or after
// them, never in between.
std::recursive_mutex commit_lock;

// Set by DeferStopSignals: the first Ctrl-C or Ctrl-Break is kept in `stop_signal`.
std::atomic<bool> stops_deferred{false};
std::atomic<int> stop_signal{0};

BOOL WINAPI RemoveTemporaries(DWORD event) {
    if (stops_deferred && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
        int none = 0;
        if (stop_signal.compare_exchange_strong(none, event == CTRL_C_EVENT ? SIGINT : SIGTERM))
            return TRUE;
    }
    const std::lock_guard<std::recursive_mutex> commit(commit_lock);
    const std::lock_guard<std::mutex> hold(temporaries_lock);
    for (const std::wstring& name : Temporaries()) DeleteFileW(name.c_str());
    Temporaries().clear();
    return FALSE; // the next handler, in the end the system's, ends the program
}

void HandleConsoleEvents() {
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(RemoveTemporaries, TRUE) != 0;
}

void Forget(const std::wstring& name) {
    const std::lock_guard<std::mutex> hold(temporaries_lock);
    std::vector<std::wstring>& names = Temporaries();
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

} // namespace

namespace files_detail {

EndingSignalsHeld::EndingSignalsHeld() {
    commit_lock.lock();
}

EndingSignalsHeld::~EndingSignalsHeld() {
    commit_lock.unlock();
}

} // namespace files_detail

namespace {

// ------------------------------------------------------------------------------------------
// The kinds of output

class ToStandardOutput : public PreparedOutput {
  public:
    ToStandardOutput(const std::string& data, const std::string& what) : data_(data), what_(what) {}
    bool Deliver() override {
        if (std::fwrite(data_.data(), 1, data_.size(), stdout) != data_.size() ||
            std::fflush(stdout) != 0)
            CannotWrite(what_, "-", SystemReason(errno));
        return true;
    }

  private:
    const std::string& data_;
    const std::string what_;
};

// Devices and pipes are written as they stand: replacing one with a file would lose it.
class DeviceOrPipe : public PreparedOutput {
  public:
    DeviceOrPipe(const std::string& path, const std::string& data, const std::string& what)
        : path_(path), data_(data), what_(what) {}
    bool Deliver() override {
        Handle h(OpenExisting(path_, GENERIC_WRITE));
        if (!h.valid()) CannotWrite(what_, path_, LastReason());
        if (const DWORD error = WriteAllTo(h.get(), data_))
            CannotWrite(what_, path_, WindowsReason(error));
        if (!h.Close()) CannotWrite(what_, path_, LastReason());
        return true;
    }

  private:
    const std::string path_;
    const std::string& data_;
    const std::string what_;
};

// The longest name of a file that NTFS and FAT take, in characters.
constexpr std::size_t kLongestName = 255;

// A temporary file beside the target, created exclusively, that is removed unless it was
// moved into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& beside) : handle_(INVALID_HANDLE_VALUE) {
        HandleConsoleEvents();
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string suffix =
                Printf(".tarvix-%06u", static_cast<unsigned>(random() % 1000000));
            name_ = Wide(FolderOf(beside) + TemporaryName(NameOf(beside), suffix, kLongestName));
            {
                const std::lock_guard<std::mutex> hold(temporaries_lock);
                HANDLE h = CreateFileW(name_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h != INVALID_HANDLE_VALUE) {
                    handle_.Reset(h);
                    Temporaries().push_back(name_);
                    return;
                }
            }
            error_ = GetLastError();
            if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) break;
        }
        name_.clear();
    }
    ~TemporaryFile() {
        if (handle_.valid()) handle_.Close();
        if (name_.empty()) return;
        DeleteFileW(name_.c_str());
        Forget(name_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool valid() const { return handle_.valid(); }
    DWORD error() const { return error_; }
    HANDLE get() const { return handle_.get(); }
    bool Close() { return handle_.Close(); }
    // The old file, if any, is replaced in one step: a plain rename fails where it exists. A
    // new file may not take the place of one that appeared meanwhile.
    bool MoveOver(const std::string& path, bool fresh) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (fresh ? 0 : MOVEFILE_REPLACE_EXISTING);
        if (!MoveFileExW(name_.c_str(), Wide(path).c_str(), flags)) return false;
        Forget(name_);
        name_.clear();
        return true;
    }

  private:
    std::wstring name_;
    Handle handle_;
    DWORD error_ = 0;
};

// A file on a disk or a new path: the data go to a temporary file that is renamed over it once
// every output of the command is ready, unless the file was swapped for another meanwhile.
class Replacement : public PreparedOutput {
  public:
    Replacement(const std::string& path, const Identified* existing, OutputData& data,
                const std::string& what)
        : path_(path), exists_(existing != nullptr), what_(what), temporary_(path) {
        if (exists_) old_ = *existing;
        // A file the user may not write is refused, not quietly replaced by one that is
        // writable.
        if (exists_ && (old_.attributes & FILE_ATTRIBUTE_READONLY))
            CannotWrite(what, path, SystemReason(EACCES));
        if (!temporary_.valid()) CannotWrite(what, path, WindowsReason(temporary_.error()));
        DWORD error = 0;
        data.Pieces([&](const char* at, std::size_t size) {
            error = WriteAllTo(temporary_.get(), at, size);
            return error == 0;
        });
        if (error == 0 && !FlushFileBuffers(temporary_.get())) error = GetLastError();
        if (error == 0 && !temporary_.Close()) error = GetLastError();
        if (error != 0) CannotWrite(what, path, WindowsReason(error));
    }

    bool HoldsData() const override { return false; }

    void CheckUnchanged() const override {
        Handle now(OpenExisting(path_, 0, FILE_FLAG_BACKUP_SEMANTICS));
        if (!now.valid()) {
            if (exists_ || GetLastError() != ERROR_FILE_NOT_FOUND) ChangedWhileWritten(path_);
            return;
        }
        if (!exists_ || !SameFile(Identify(now.get()), old_)) ChangedWhileWritten(path_);
    }

    bool MoveIntoPlace() override {
        CheckUnchanged();
        if (temporary_.MoveOver(path_, !exists_)) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) ChangedWhileWritten(path_);
        CannotWrite(what_, path_, WindowsReason(error));
    }

  private:
    const std::string path_;
    const bool exists_;
    const std::string what_;
    Identified old_;
    TemporaryFile temporary_;
};

} // namespace

namespace files_detail {

std::string Identity(const std::string& path) {
    if (path == "-") return kStandardOutputIdentity;
    Handle h(OpenExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS));
    if (h.valid()) {
        const Identified id = Identify(h.get());
        if (IsStandardOutput(id)) return kStandardOutputIdentity;
        if (id.kind == Kind::device) return {};
        return IdentityOf(id);
    }
    // A new file: its full path, in one case, as the file system compares names.
    std::wstring wide = Wide(path);
    std::wstring full(32768, L'\0');
    const DWORD n =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    full.resize(n > 0 && n < full.size() ? n : 0);
    if (full.empty()) full = wide;
    CharLowerBuffW(&full[0], static_cast<DWORD>(full.size()));
    std::string identity = "new ";
    for (wchar_t c : full) identity += Printf("%04x", static_cast<unsigned>(c));
    return identity;
}

std::unique_ptr<PreparedOutput> PrepareOutput(const std::string& path, OutputData& data,
                                              const std::string& what) {
    if (path == "-") return std::make_unique<ToStandardOutput>(data.Whole(), what);
    Handle look(OpenExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS));
    if (!look.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return std::make_unique<Replacement>(path, nullptr, data, what);
        CannotWrite(what, path, WindowsReason(error));
    }
    const Identified id = Identify(look.get());
    if (IsStandardOutput(id)) return std::make_unique<ToStandardOutput>(data.Whole(), what);
    if (id.kind == Kind::folder) CannotWrite(what, path, "it is a directory");
    if (id.kind == Kind::file) return std::make_unique<Replacement>(path, &id, data, what);
    return std::make_unique<DeviceOrPipe>(path, data.Whole(), what);
}

void CheckOpensToAppend(const std::string& path) {
    Handle log(CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log.valid()) throw Refusal("cannot open log file '" + path + "': " + LastReason());
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    log.Close();
    if (made) DeleteFileW(Wide(path).c_str());
}

} // namespace files_detail

bool OpenMissingStandardStreams() {
    struct Stream {
        DWORD which;
        FILE* stream;
        const char* mode;
    };
    for (const Stream& s :
         {Stream{STD_INPUT_HANDLE, stdin, "rb"}, Stream{STD_OUTPUT_HANDLE, stdout, "wb"},
          Stream{STD_ERROR_HANDLE, stderr, "wb"}}) {
        const HANDLE h = GetStdHandle(s.which);
        const int fd = _fileno(s.stream);
        if (h != nullptr && h != INVALID_HANDLE_VALUE && fd >= 0 && _get_osfhandle(fd) != -1)
            continue;
        if (std::freopen("NUL", s.mode, s.stream) == nullptr) return false;
        const intptr_t opened = _get_osfhandle(_fileno(s.stream));
        if (opened == -1 || !SetStdHandle(s.which, reinterpret_cast<HANDLE>(opened))) return false;
    }
    return true;
}

void DeferStopSignals() {
    HandleConsoleEvents();
    stops_deferred = true;
}

int StopSignal() {
    return stop_signal;
}

std::string ReadFile(const std::string& path, const std::string& what) {
    if (path == "-") {
        const Identified id = Identify(GetStdHandle(STD_INPUT_HANDLE));
        if (id.kind == Kind::file) RecordInput(IdentityOf(id), path, what);
        return ReadAll(GetStdHandle(STD_INPUT_HANDLE), what, path);
    }
    Handle in(OpenExisting(path, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS));
    if (!in.valid()) CannotRead(what, path, LastReason());
    const Identified id = Identify(in.get());
    if (id.kind != Kind::file && id.kind != Kind::pipe)
        CannotRead(what, path,
                   "it is " + KindName(id.kind) +
                       " (tarvix reads regular files, pipes and - for standard input)");
    if (id.kind == Kind::file) RecordInput(IdentityOf(id), path, what);
    return ReadAll(in.get(), what, path);
}

bool NothingAt(const std::string& path) {
    if (path == "-") return false;
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

namespace {

// The name of the lock of the file at `path`: its identity where it exists, else its full path
// in one case, as the file system compares names.
std::wstring LockName(const std::string& path) {
    const std::string key = Identity(path);
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a: a lock's name may hold no '\\'
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return Wide(Printf("Local\\tarvix-edit-%016llx", static_cast<unsigned long long>(hash)));
}

} // namespace

EditLock::EditLock(const std::string& path) : held_(-1) {
    Take(path);
}

EditLock::~EditLock() {
    if (held_ == -1) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(held_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// A named mutex, not a lock on the file: Windows does not rename a file over one that is open.
// A file replaced by another command while this one waited is locked again under its new
// identity; the system releases the mutex of a program that ends.
void EditLock::Take(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = LockName(path);
        const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex == nullptr) return;
        const DWORD waited = WaitForSingleObject(mutex, INFINITE);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(mutex);
            return;
        }
        if (LockName(path) == name) {
            held_ = reinterpret_cast<std::intptr_t>(mutex);
            return;
        }
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    throw Refusal("'" + path + "' keeps being replaced by others; it was not changed");
}

} // namespace tarvix_tool
