// Files as the tool handles them: read whole with a clear reason when they cannot be, handed to
// the library through callback streams over memory, and written so that nothing that stood at
// a path is ever lost, replaced by something of another kind, or left half written.
#ifndef TARVIX_TOOL_FILES_H
#define TARVIX_TOOL_FILES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inputs/text_lines.h"

namespace tarvix_tool {

// Opens the null device on each of standard input, output and error that the program was
// started without (a closed descriptor 0, 1 or 2; on Windows a missing standard handle), before
// anything else is opened, so that no file the tool opens takes its place and receives its
// messages. False where that fails: the program should end at once.
bool OpenMissingStandardStreams();

// The whole content of `path`: a regular file, a FIFO, or standard input for "-". Anything
// else, a failed or short read and content beyond kLargestInput throw Refusal
// "cannot read <what> 'path': reason".
std::string ReadFile(const std::string& path, const std::string& what);

// True when nothing stands at `path` (a dangling link counts as nothing), so that writing there
// makes a new file.
bool NothingAt(const std::string& path);

// Writes `data` to `path`:
// - "-", and any path that names a descriptor the tool was started with (/dev/stdout,
//   /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a file that standard output or standard error
//   is open on), is written through that descriptor, as it appends or not;
// - a regular file or a new path is replaced whole: the data goes to a new file created beside
//   it (by the folder's descriptor, so that any path the system opens has room for its name)
//   with the old file's owner, permissions and extended attributes (a new file: 0666 as the
//   umask or the folder's default access list leave it), is synced and renamed over it, so
//   that a failure leaves the old file as it was.
//   An attribute that cannot be copied, or a name that was given to another file meanwhile,
//   keeps the old file. A file whose owner the tool may not give away is written in place;
// - a symbolic link has its final target replaced that way, and stays a link; a link in a
//   sticky world-writable folder that belongs to neither the user nor the folder's owner is
//   refused, as the system refuses to follow it;
// - a device or a FIFO is opened and written in place, never replaced.
// Throws Refusal "cannot write <what> 'path': reason" on any failure.
void WriteOutput(const std::string& path, const std::string& data, const std::string& what);

struct Output {
    std::string path;
    std::string what;
};

// Throws Refusal when two of `outputs` (empty paths are unused ones) name the same file, so
// that a command fails before it writes anything.
void CheckDistinctOutputs(const std::vector<Output>& outputs);

namespace files_detail {
class OutputData;
class PreparedOutput;
} // namespace files_detail

// Makes the data of an output in pieces, handing each to `write` in order.
using OutputWriter =
    std::function<void(const std::function<void(const char* data, std::size_t size)>& write)>;

// Where an output comes among the others of its set when they are delivered, renamed and named
// in messages: in the order in which they were added, or after all of those (one made early,
// while what it is made from is at hand, that still comes last).
enum class Turn { kInOrder, kLast };

// The outputs of one command, written all together or not at all. Each is checked and prepared
// as it is added: refused when it names the file of an output added before, or a file that the
// command read (unless it is the file an edit rewrites); a replacement is written beside its
// target and synced then, and its data let go, so that a command need not hold every output at
// once (what is written in place at the commit, a device, a pipe, standard output or a file of
// another user, keeps its data until then). Commit writes every device or pipe, runs
// `before_replacing` (which may refuse), looks at every target once more, and then, with the
// signals that end the program held back, writes the files of other users in place and renames
// the rest into place. A failure before that (or a set dropped uncommitted) leaves every file
// as it was and says what went to a device already; one after it names what was replaced and
// what was not. No temporary file is left, nor when a signal that ends the program arrives
// (console control events on Windows).
class OutputSet {
  public:
    OutputSet();
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    void Add(const std::string& path, std::string data, const std::string& what,
             Turn turn = Turn::kInOrder);
    // An output whose data `writer` makes piece by piece while it is added: a replacement
    // takes them as they come, and never holds them whole.
    void Add(const std::string& path, const OutputWriter& writer, const std::string& what,
             Turn turn = Turn::kInOrder);
    // The file at `path` that the command read and now writes back.
    void AddEdit(const std::string& path, std::string data, const std::string& what);
    void Commit(const std::function<void()>& before_replacing = {});

  private:
    struct Entry;
    void Prepare(const std::string& path, files_detail::OutputData data, const std::string& what,
                 bool edit, Turn turn);
    std::vector<std::unique_ptr<Entry>> entries_;
};

// Throws Refusal "cannot open log file 'path': reason" unless the file can be opened to
// append to (a new one is made and removed again), so that a command can find out before it
// writes its other outputs; and when it is a file that the command read.
void CheckLogOpens(const std::string& path);

// Held while a command reads a file, changes it and writes it back, so that two such commands
// on one file take turns instead of one losing the other's change. An advisory lock on the file
// (on its folder while it does not exist yet: a folder that may not be read cannot be locked,
// and the edit is refused); a file that is not a regular one is not locked.
class EditLock {
  public:
    explicit EditLock(const std::string& path);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

  private:
    void Take(const std::string& path);
    std::intptr_t held_; // a descriptor or a handle, or -1
};

// For a command that ends in its own way when the user stops it (a run stops its head and keeps
// where it stood): from the call on, the first SIGINT, SIGTERM or SIGHUP (on Windows a Ctrl-C
// or Ctrl-Break) ends nothing and is kept for StopSignal(); a second one ends the tool as
// before, temporary files removed.
void DeferStopSignals();
// 0, or the number of the signal DeferStopSignals() kept (SIGINT for Ctrl-C, SIGTERM for
// Ctrl-Break).
int StopSignal();

// `name` as seen from the folder of `base_file`, unless it is absolute.
std::string BesideFile(const std::string& base_file, const std::string& name);

} // namespace tarvix_tool

#endif
