// Reading and writing files on POSIX systems.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#define TARVIX_HAS_XATTR 1
#endif

#include "tools/files.h"
#include "tools/files_internal.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

using namespace files_detail;

namespace {

constexpr int kMostLinkHops = 40; // links followed, as the system's own path resolution allows

// A file descriptor owned by one object.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the system took it (a late write error shows here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// 0, or the errno of the write that failed.
int WriteAllTo(int fd, const char* at, std::size_t left) {
    while (left > 0) {
        const ssize_t done = ::write(fd, at, left);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += done;
        left -= static_cast<std::size_t>(done);
    }
    return 0;
}

int WriteAllTo(int fd, const std::string& data) {
    return WriteAllTo(fd, data.data(), data.size());
}

// 0, or the error that stopped the data's pieces from being written.
int WritePiecesTo(int fd, OutputData& data) {
    int error = 0;
    data.Pieces([&](const char* at, std::size_t size) {
        error = WriteAllTo(fd, at, size);
        return error == 0;
    });
    return error;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsDescriptorOf(int fd, const struct stat& info) {
    struct stat open {};
    return ::fstat(fd, &open) == 0 && SameFile(info, open);
}

std::string IdentityOf(const struct stat& info) {
    return FileIdentity(static_cast<unsigned long long>(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino));
}

// ------------------------------------------------------------------------------------------
// Signals

// The temporary files that exist at this moment, in a table that a signal handler may read:
// each entry (the folder's descriptor and the name in it) is filled before it is marked used,
// and changed only while the ending signals are held back.
struct TemporarySlot {
    volatile sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};
constexpr int kMostTemporaries = 16;
TemporarySlot temporaries[kMostTemporaries];

// The signals that someone or something sends to end a program, whose default action ends it:
// each removes the temporary files first. SIGXFSZ is ignored instead, so that a write beyond
// the file size limit fails with EFBIG and is reported like any failure. The signals of the
// program's own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their
// default action.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,
    SIGUSR1,   SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// kEndingSignals and the real-time signals, which end a program too.
const sigset_t& EndingSignals() {
    static const sigset_t set = [] {
        sigset_t made;
        sigemptyset(&made);
        for (const int signal_number : kEndingSignals) sigaddset(&made, signal_number);
#if defined(SIGRTMIN)
        for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
            sigaddset(&made, signal_number);
#endif
        return made;
    }();
    return set;
}

// Set by DeferStopSignals: the first ending signal but SIGPIPE is kept in `stop_signal`.
volatile sig_atomic_t stops_deferred = 0;
volatile sig_atomic_t stop_signal = 0;
struct sigaction ending_action {};

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
    if (stops_deferred && stop_signal == 0 && signal_number != SIGPIPE) {
        stop_signal = signal_number;
        ::sigaction(signal_number, &ending_action, nullptr); // the next one ends the tool
        return;
    }
    for (TemporarySlot& slot : temporaries)
        if (slot.used) ::unlinkat(slot.folder, slot.name, 0);
    // The handler was reset to the default on entry: the signal, raised again, ends the
    // program once the handler returns, and its parent sees that signal.
    ::raise(signal_number);
}

void HandleSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction& action = ending_action;
    action.sa_handler = RemoveTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = EndingSignals();
    const sigset_t& ending = EndingSignals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending, signal_number) != 1) continue;
        struct sigaction before {};
        // A signal that the program was started with ignored (nohup) stays ignored, and one
        // that the program handles itself stays its own.
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
            ::sigaction(signal_number, &action, nullptr);
    }
}

int signals_held = 0;
sigset_t mask_before_holding;

} // namespace

namespace files_detail {

EndingSignalsHeld::EndingSignalsHeld() {
    if (signals_held++ == 0) ::sigprocmask(SIG_BLOCK, &EndingSignals(), &mask_before_holding);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    if (--signals_held == 0) ::sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr);
}

} // namespace files_detail

namespace {

// ------------------------------------------------------------------------------------------
// Reading

std::string KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool IsReadableKind(mode_t mode) {
    return S_ISREG(mode) || S_ISFIFO(mode);
}

void CheckReadableKind(const struct stat& info, const std::string& what, const std::string& path) {
    if (!IsReadableKind(info.st_mode))
        CannotRead(what, path,
                   "it is " + KindName(info.st_mode) +
                       " (tarvix reads regular files, pipes and - for standard input)");
}

std::string ReadAll(int fd, const std::string& what, const std::string& path) {
    std::string data;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            CannotRead(what, path, SystemReason(errno));
        }
        if (got == 0) return data;
        if (static_cast<std::size_t>(got) > kLargestInput - data.size())
            CannotRead(what, path, LargerThanAnyInput());
        data.append(chunk, static_cast<std::size_t>(got));
    }
}

void RecordIfRegular(int fd, const std::string& path, const std::string& what) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) RecordInput(IdentityOf(info), path, what);
}

// ------------------------------------------------------------------------------------------
// Resolving a path to write to

// A descriptor that `path` names by itself: /dev/stdout and its kin, /dev/fd/N and
// /proc/self/fd/N; -1 for any other path.
int DescriptorByName(const std::string& path) {
    if (path == "/dev/stdin") return STDIN_FILENO;
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& folder :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
        if (path.compare(0, folder.size(), folder) != 0) continue;
        const std::string number = path.substr(folder.size());
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::atoi(number.c_str());
    }
    return -1;
}

// The descriptor of the program that a write to `path` should go through, or -1. The tool's
// own descriptors are all close-on-exec; one without that flag came with the program.
int GivenDescriptor(const std::string& path, const std::string& what) {
    const int named = DescriptorByName(path);
    if (named >= 0) {
        const int flags = ::fcntl(named, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC)) CannotWrite(what, path, SystemReason(EBADF));
        return named;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (IsDescriptorOf(fd, info)) return fd;
    return -1;
}

std::string ReadLink(const std::string& link, off_t size_hint) {
    std::size_t size = size_hint > 0 ? static_cast<std::size_t>(size_hint) + 1 : 256;
    for (; size <= 64 * 1024; size *= 2) {
        std::string buffer(size, '\0');
        const ssize_t got = ::readlink(link.c_str(), &buffer[0], size);
        if (got < 0) return {};
        if (static_cast<std::size_t>(got) < size)
            return buffer.substr(0, static_cast<std::size_t>(got));
    }
    return {};
}

std::string FolderOrHere(const std::string& path) {
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
}

// The rule the system applies when it follows a link (protected_symlinks), applied whether or
// not the system has it on: a link in a sticky world-writable folder is followed only when it
// belongs to the user or to the folder's owner. Anyone may plant a link in such a folder.
void CheckFollowable(const std::string& link, const struct stat& info, const std::string& what,
                     const std::string& path) {
    struct stat folder {};
    if (::stat(FolderOrHere(link).c_str(), &folder) != 0)
        CannotWrite(what, path, SystemReason(errno));
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (shared && info.st_uid != ::geteuid() && info.st_uid != folder.st_uid)
        CannotWrite(what, path,
                    "the symbolic link '" + link +
                        "' in a sticky world-writable folder belongs to neither you nor the "
                        "folder's owner, and is not followed (" +
                        SystemReason(EACCES) + ")");
}

// What the chain of symbolic links at `path` ends in, looked up once.
struct Resolved {
    std::string path; // no symbolic link, when it was looked at
    bool exists = false;
    struct stat info {};
};

Resolved ResolveTarget(const std::string& what, const std::string& path) {
    Resolved resolved;
    resolved.path = path;
    for (int followed = 0;; ++followed) {
        if (::lstat(resolved.path.c_str(), &resolved.info) != 0) {
            if (errno != ENOENT) CannotWrite(what, path, SystemReason(errno));
            return resolved;
        }
        if (!S_ISLNK(resolved.info.st_mode)) {
            resolved.exists = true;
            return resolved;
        }
        if (followed == kMostLinkHops) CannotWrite(what, path, SystemReason(ELOOP));
        CheckFollowable(resolved.path, resolved.info, what, path);
        const std::string target = ReadLink(resolved.path, resolved.info.st_size);
        if (target.empty()) CannotWrite(what, path, "its symbolic link cannot be read");
        resolved.path = target.front() == '/' ? target : FolderOf(resolved.path) + target;
    }
}

// ------------------------------------------------------------------------------------------
// The kinds of output

// Standard output, or another descriptor the program was given: written as it stands, so
// that an appending redirection keeps what it holds.
class ThroughDescriptor : public PreparedOutput {
  public:
    ThroughDescriptor(int fd, const std::string& path, const std::string& data,
                      const std::string& what)
        : fd_(fd), path_(path), data_(data), what_(what) {}

    bool Deliver() override {
        if (fd_ == STDOUT_FILENO) {
            if (std::fwrite(data_.data(), 1, data_.size(), stdout) != data_.size() ||
                std::fflush(stdout) != 0)
                CannotWrite(what_, path_, SystemReason(errno));
            return true;
        }
        if (fd_ == STDERR_FILENO) std::fflush(stderr);
        if (const int error = WriteAllTo(fd_, data_))
            CannotWrite(what_, path_, SystemReason(error));
        return true;
    }

  private:
    int fd_;
    const std::string path_;
    const std::string& data_;
    const std::string what_;
};

// A device or a FIFO, opened only when the files are ready: a FIFO's open waits for its
// reader. Replacing one with a file would lose it.
class DeviceOrPipe : public PreparedOutput {
  public:
    DeviceOrPipe(const Resolved& target, const std::string& path, const std::string& data,
                 const std::string& what)
        : target_(target), path_(path), data_(data), what_(what) {}

    bool Deliver() override {
        Descriptor out(
            OpenRetrying(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.valid()) {
            if (errno == ELOOP) ChangedWhileWritten(path_);
            CannotWrite(what_, path_, SystemReason(errno));
        }
        struct stat info {};
        if (::fstat(out.get(), &info) != 0 || !SameFile(info, target_.info))
            ChangedWhileWritten(path_);
        if (const int error = WriteAllTo(out.get(), data_))
            CannotWrite(what_, path_, SystemReason(error));
        if (!out.Close()) CannotWrite(what_, path_, SystemReason(errno));
        return true;
    }

  private:
    const Resolved target_;
    const std::string path_;
    const std::string& data_;
    const std::string what_;
};

// Allocates nothing: it runs after the rename, when the write has succeeded.
void SyncFolder(const char* folder) noexcept {
    Descriptor dir(OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot sync a folder; the file itself is synced already.
    if (dir.valid()) (void)::fsync(dir.get());
}

// A folder opened to make, look at and rename files in by their names alone, so that a path
// as long as the system takes has room for its temporary file's. Only the right to pass
// through the folder is needed.
int OpenFolder(const std::string& folder) {
#if defined(O_PATH)
    return OpenRetrying(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
    return OpenRetrying(folder.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#else
    return OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// Six characters nobody can guess, different at each call.
std::string UniqueSuffix() {
    static std::random_device seed;
    static std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^
                                  static_cast<std::uint64_t>(::getpid()));
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix = ".tarvix-";
    for (int i = 0; i < 6; ++i) suffix += kDigits[random() % (sizeof kDigits - 1)];
    return suffix;
}

// A temporary file beside the target, made in the target's folder by descriptor, in the table
// of temporaries until it is renamed into place or removed. A new file is made with 0666, so
// that the system applies the umask or the folder's default access list as it does for any
// program; one that is to replace a file starts with 0600, so that nobody opens it before it
// takes the old file's mode.
class TemporaryFile {
  public:
    TemporaryFile(const std::string& target, bool replaces)
        : folder_(OpenFolder(FolderOrHere(target))), name_(NameOf(target)) {
        if (!folder_.valid()) {
            error_ = errno;
            return;
        }
        HandleSignals();
        const EndingSignalsHeld held;
        for (slot_ = 0; slot_ < kMostTemporaries && temporaries[slot_].used; ++slot_) {
        }
        if (slot_ == kMostTemporaries) {
            error_ = EMFILE;
            return;
        }
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            const std::string name = TemporaryName(name_, UniqueSuffix(), NAME_MAX);
            int fd;
            do {
                fd = ::openat(folder_.get(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC,
                              replaces ? 0600 : 0666);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) {
                error_ = errno;
                if (error_ == EEXIST) continue;
                break;
            }
            fd_.Reset(fd);
            temporaries[slot_].folder = folder_.get();
            std::memcpy(temporaries[slot_].name, name.c_str(), name.size() + 1);
            temporaries[slot_].used = 1;
        }
        if (!fd_.valid()) slot_ = kMostTemporaries;
    }
    ~TemporaryFile() {
        if (slot_ == kMostTemporaries) return;
        const EndingSignalsHeld held;
        if (temporaries[slot_].used) ::unlinkat(folder_.get(), temporaries[slot_].name, 0);
        temporaries[slot_].used = 0;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool valid() const { return slot_ < kMostTemporaries; }
    int error() const { return error_; }
    int fd() const { return fd_.get(); }
    int folder() const { return folder_.get(); }
    const std::string& target_name() const { return name_; }
    bool Close() { return fd_.Close(); }
    // 0, or the errno of the rename; `fresh` targets must not exist, and nothing that
    // appeared there meanwhile is overwritten.
    int MoveIntoPlace(bool fresh) {
        const EndingSignalsHeld held;
        const char* name = temporaries[slot_].name;
        const int error = fresh ? MoveToFresh(name) : Rename(name);
        if (error == 0) temporaries[slot_].used = 0;
        return error;
    }

  private:
    int Rename(const char* name) const {
        return ::renameat(folder(), name, folder(), name_.c_str()) == 0 ? 0 : errno;
    }
    int MoveToFresh(const char* name) const {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
        if (::renameat2(folder(), name, folder(), name_.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
        // A file system without that rename: a second name for the file, which fails where
        // something stands.
        if (::linkat(folder(), name, folder(), name_.c_str(), 0) == 0) {
            ::unlinkat(folder(), name, 0);
            return 0;
        }
        if (errno == EEXIST) return EEXIST;
        return Rename(name);
    }

    Descriptor folder_;
    const std::string name_; // of the target in the folder
    int slot_ = kMostTemporaries;
    Descriptor fd_;
    int error_ = 0;
};

// The extended attributes of `from` (access lists included) given to `to`; "" or why they
// could not be.
#if defined(TARVIX_HAS_XATTR)
std::string ListAttributes(int fd, std::vector<char>& names) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? std::string() : SystemReason(errno);
        names.resize(static_cast<std::size_t>(size));
        if (size == 0) return {};
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return {};
        }
        if (errno != ERANGE) return SystemReason(errno);
    }
    return SystemReason(ERANGE);
}

bool ReadAttribute(int fd, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

std::string CopyAttributes(int from, int to) {
    std::vector<char> names;
    std::string failure = ListAttributes(from, names);
    if (!failure.empty()) return "its extended attributes cannot be listed (" + failure + ")";
    std::vector<char> value, present;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        if (!ReadAttribute(from, name, value))
            return std::string("its extended attribute '") + name + "' cannot be read (" +
                   SystemReason(errno) + ")";
        if (::fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
        const int error = errno;
        // One the system gives every new file (a security label) may already be right.
        if (ReadAttribute(to, name, present) && present == value) continue;
        return std::string("its extended attribute '") + name +
               "' cannot be copied to the new file (" + SystemReason(error) + ")";
    }
    return {};
}
#else
std::string CopyAttributes(int, int) {
    return {};
}
#endif

// A regular file or a new path: the data go to a temporary file that takes over the old file's
// owner, mode and extended attributes, all read from the one file that is replaced. A file
// whose owner the tool may not give to a new file is written in place instead.
class Replacement : public PreparedOutput {
  public:
    Replacement(const Resolved& target, const std::string& path, OutputData& data,
                const std::string& what)
        : target_(target), folder_(FolderOrHere(target.path)), path_(path), data_(data),
          what_(what), temporary_(target.path, target.exists) {
        if (temporary_.folder() < 0) CannotWrite(what_, path_, SystemReason(temporary_.error()));
        if (target_.exists) OpenOldFile();
        if (!temporary_.valid()) CannotWrite(what_, path_, CannotMakeTemporary());
        if (!GiveOwner()) {
            in_place_ = true;
            data_.Whole(); // kept for the commit
            return;
        }
        std::string failure = CopyAttributesOfOldFile();
        if (!failure.empty()) CannotWrite(what_, path_, failure + "; nothing was replaced");
        // A new file keeps the mode the system gave it.
        int error = 0;
        if (target_.exists && ::fchmod(temporary_.fd(), old_.st_mode & 07777) != 0) error = errno;
        if (error == 0) error = WritePiecesTo(temporary_.fd(), data_);
        if (error == 0 && ::fsync(temporary_.fd()) != 0) error = errno;
        if (error == 0 && !temporary_.Close()) error = errno;
        if (error != 0) CannotWrite(what_, path_, SystemReason(error));
    }

    bool HoldsData() const override { return in_place_; }

    void CheckUnchanged() const override {
        struct stat now {};
        const bool exists = ::fstatat(temporary_.folder(), temporary_.target_name().c_str(), &now,
                                      AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) CannotWrite(what_, path_, SystemReason(errno));
        if (exists != target_.exists || (exists && !SameFile(now, old_)))
            ChangedWhileWritten(path_);
    }

    bool WriteInPlace() override {
        if (!in_place_) return false;
        const int fd = old_file_.get();
        const std::string& data = data_.Whole();
        const off_t size = static_cast<off_t>(data.size());
#if defined(__linux__)
        // Room for the whole is taken first, so that a full disk fails before a byte changes.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno == ENOSPC)
            CannotWrite(what_, path_, SystemReason(ENOSPC));
#endif
        int error = ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
        if (error == 0) error = WriteAllTo(fd, data);
        if (error == 0 && ::ftruncate(fd, size) != 0) error = errno;
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (error != 0)
            CannotWrite(what_, path_,
                        SystemReason(error) +
                            " (the file, which belongs to another user, was being written in "
                            "place)");
        return true;
    }

    bool MoveIntoPlace() override {
        if (in_place_) return false;
        CheckUnchanged();
        const int error = temporary_.MoveIntoPlace(!target_.exists);
        if (error == EEXIST && !target_.exists) ChangedWhileWritten(path_);
        if (error != 0) CannotWrite(what_, path_, SystemReason(error));
        return true;
    }

    void Finish() noexcept override {
        if (!in_place_) SyncFolder(folder_.c_str());
    }

  private:
    // The file to be replaced, opened for writing without following a link: the open fails
    // where the user may not write it, and what it gives is the file whose owner and mode the
    // replacement takes, whatever is done to the path meanwhile.
    void OpenOldFile() {
        int fd;
        do {
            fd = ::openat(temporary_.folder(), temporary_.target_name().c_str(),
                          O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        old_file_.Reset(fd);
        if (!old_file_.valid()) {
            if (errno == ELOOP) ChangedWhileWritten(path_);
            CannotWrite(what_, path_, SystemReason(errno));
        }
        if (::fstat(old_file_.get(), &old_) != 0) CannotWrite(what_, path_, SystemReason(errno));
        if (!S_ISREG(old_.st_mode) || !SameFile(old_, target_.info)) ChangedWhileWritten(path_);
        if (old_.st_nlink > 1)
            PrintWarning(Printf("'%s' has %llu names (hard links); only this one gets the new "
                                "%s, the others keep the old content",
                                path_.c_str(), static_cast<unsigned long long>(old_.st_nlink),
                                what_.c_str()));
    }

    // False when the old file's owner or group cannot be given to the new file.
    bool GiveOwner() {
        if (!target_.exists || (old_.st_uid == ::geteuid() && old_.st_gid == ::getegid()))
            return true;
        return ::fchown(temporary_.fd(), old_.st_uid, old_.st_gid) == 0;
    }

    // Why the new file could not be made beside the target.
    std::string CannotMakeTemporary() const {
        const int error = temporary_.error();
        if (error != EACCES && error != EPERM && error != EROFS) return SystemReason(error);
        std::string folder = folder_;
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return "the folder '" + folder + "' cannot take the new file written beside it (" +
               SystemReason(error) + ")";
    }

    std::string CopyAttributesOfOldFile() {
        return target_.exists ? CopyAttributes(old_file_.get(), temporary_.fd()) : std::string();
    }

    const Resolved target_;
    const std::string folder_; // made beforehand: nothing may fail once the file is in place
    const std::string path_;
    OutputData& data_;
    const std::string what_;
    Descriptor old_file_;
    struct stat old_ {};
    TemporaryFile temporary_;
    bool in_place_ = false;
};

} // namespace

namespace files_detail {

std::string Identity(const std::string& path) {
    if (path == "-") return kStandardOutputIdentity;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (IsDescriptorOf(STDOUT_FILENO, info)) return kStandardOutputIdentity;
        if (S_ISCHR(info.st_mode)) return {};
        return IdentityOf(info);
    }
    const std::string final_target = ResolveTarget("output", path).path;
    const std::string folder = FolderOf(final_target);
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    std::string identity = real != nullptr ? std::string(real) + "/" : folder;
    std::free(real);
    return "new " + identity + NameOf(final_target);
}

std::unique_ptr<PreparedOutput> PrepareOutput(const std::string& path, OutputData& data,
                                              const std::string& what) {
    HandleSignals();
    if (path == "-")
        return std::make_unique<ThroughDescriptor>(STDOUT_FILENO, "-", data.Whole(), what);
    const int given = GivenDescriptor(path, what);
    if (given >= 0) return std::make_unique<ThroughDescriptor>(given, path, data.Whole(), what);
    const Resolved target = ResolveTarget(what, path);
    if (target.exists && S_ISDIR(target.info.st_mode)) CannotWrite(what, path, "it is a directory");
    if (target.exists && !S_ISREG(target.info.st_mode))
        return std::make_unique<DeviceOrPipe>(target, path, data.Whole(), what);
    return std::make_unique<Replacement>(target, path, data, what);
}

void CheckOpensToAppend(const std::string& path) {
    // A FIFO is not opened to try: closing that descriptor would end the data for a reader
    // already waiting on it.
    struct stat fifo;
    if (::stat(path.c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode)) {
        if (::access(path.c_str(), W_OK) == 0) return;
        throw Refusal("cannot open log file '" + path + "': " + SystemReason(errno));
    }
    Descriptor log(
        OpenRetrying(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // A FIFO without a reader yet will have one when the library opens it.
    if (log.valid() || errno == ENXIO) return;
    if (errno == ENOENT) {
        log.Reset(
            OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (log.valid()) {
            ::unlink(path.c_str());
            return;
        }
    }
    throw Refusal("cannot open log file '" + path + "': " + SystemReason(errno));
}

} // namespace files_detail

bool OpenMissingStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor, which is this one, since those below it are open.
        const int opened = OpenRetrying("/dev/null", O_RDWR | O_NOCTTY);
        if (opened != fd) return false;
    }
    return true;
}

void DeferStopSignals() {
    HandleSignals();
    stops_deferred = 1;
}

int StopSignal() {
    return stop_signal;
}

std::string ReadFile(const std::string& path, const std::string& what) {
    if (path == "-") {
        RecordIfRegular(STDIN_FILENO, path, what);
        return ReadAll(STDIN_FILENO, what, path);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) CannotRead(what, path, SystemReason(errno));
    CheckReadableKind(info, what, path);
    Descriptor in(OpenRetrying(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) CannotRead(what, path, SystemReason(errno));
    if (::fstat(in.get(), &info) != 0) CannotRead(what, path, SystemReason(errno));
    CheckReadableKind(info, what, path); // it may have been replaced since it was looked at
    if (S_ISREG(info.st_mode)) RecordInput(IdentityOf(info), path, what);
    return ReadAll(in.get(), what, path);
}

bool NothingAt(const std::string& path) {
    struct stat info {};
    return path != "-" && ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

EditLock::EditLock(const std::string& path) : held_(-1) {
    Take(path);
}

EditLock::~EditLock() {
    if (held_ >= 0) ::close(static_cast<int>(held_)); // the lock goes with the descriptor
}

namespace {

bool LockExclusively(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

// A file replaced by another command while this one waited for the lock is locked again: the
// lock belongs to the file that the path names when this command reads it.
void EditLock::Take(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        Descriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        struct stat locked {
        }, now{};
        if (file.valid()) {
            if (::fstat(file.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return;
            if (!LockExclusively(file.get())) return; // a file system without locks
            if (::stat(path.c_str(), &now) == 0 && SameFile(now, locked)) {
                held_ = file.Release();
                return;
            }
            continue;
        }
        if (errno != ENOENT) return; // the read that follows tells why
        // A new file: those who would make it take turns on its folder.
        const std::string folder_path = FolderOrHere(path);
        Descriptor folder(OpenRetrying(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid() && errno == EACCES)
            throw Refusal("cannot lock the new file '" + path + "' against other edits: its " +
                          "folder '" + folder_path + "' may not be read (" + SystemReason(EACCES) +
                          "), and of two edits at once one could be " +
                          "lost; nothing was written");
        if (!folder.valid() || !LockExclusively(folder.get())) return;
        if (::stat(path.c_str(), &now) != 0 && errno == ENOENT) {
            held_ = folder.Release();
            return;
        }
    }
    throw Refusal("'" + path + "' keeps being replaced by others; it was not changed");
}

} // namespace tarvix_tool
