// What the platform halves of files.cpp share: the wording of failures, path pieces, the names
// of temporary files, the record of the files a command read, and the steps in which one
// output is written so that a set of them changes all together or not at all.
#ifndef TARVIX_TOOL_FILES_INTERNAL_H
#define TARVIX_TOOL_FILES_INTERNAL_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tools/files.h"
#include "tools/messages.h"

namespace tarvix_tool {
namespace files_detail {

// "standard input" for "-", else the path in quotes.
std::string Shown(const std::string& path);

[[noreturn]] void CannotRead(const std::string& what, const std::string& path,
                             const std::string& reason);
[[noreturn]] void CannotWrite(const std::string& what, const std::string& path,
                              const std::string& reason);
// A target that was swapped for another file between its preparation and its rename. The
// set of outputs that meets it says what it has changed so far.
class TargetChanged : public Refusal {
  public:
    explicit TargetChanged(const std::string& path);
};
[[noreturn]] void ChangedWhileWritten(const std::string& path);

std::string SystemReason(int error);
std::string LargerThanAnyInput();

// "dir/" for "dir/name", "" for "name". Windows takes '\\' as a separator too, and a drive's
// "C:" as a folder.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The name of the temporary file for a file called `name`: "." + name + `suffix`, where
// `suffix` ends in the characters that make it unique. A name too long for the file system's
// `longest` name is cut on a character boundary, and a hash of the whole name keeps the
// temporaries of names that share the beginning apart.
std::string TemporaryName(const std::string& name, const std::string& suffix, std::size_t longest);

// Names one file for comparing outputs with each other and with the inputs.
std::string FileIdentity(unsigned long long volume, unsigned long long index);
constexpr char kStandardOutputIdentity[] = "standard output";

// Each regular file (or standard input) that ReadFile reads is recorded with its identity, so
// that no output of the command can replace it.
void RecordInput(const std::string& identity, const std::string& path, const std::string& what);
// Drops the record of the input at `path`, once an edit has replaced it.
void ForgetInput(const std::string& path);

// The data of an output: a whole text, or a writer that hands them over in pieces while the
// output is prepared (and not after).
class OutputData {
  public:
    explicit OutputData(std::string text) : text_(std::move(text)) {}
    explicit OutputData(const OutputWriter& writer) : writer_(&writer) {}
    // The whole text; a writer's pieces are collected the first time.
    const std::string& Whole();
    // Hands the data to `take` in order, in pieces of at most a mebibyte, until `take` returns
    // false; returns whether it took them all. A writer's pieces are not kept.
    bool Pieces(const std::function<bool(const char* data, std::size_t size)>& take);
    // Lets the text go, and the writer, once the prepared output needs neither.
    void Release();

  private:
    std::string text_;
    const OutputWriter* writer_ = nullptr; // until the text is collected
};

// --- one platform's half ----------------------------------------------------------------------

// The identity of what writing to `path` would reach: a file, standard output, a new path; empty
// for a character device, which takes any number of writes (a second output to /dev/null loses
// nothing).
std::string Identity(const std::string& path);

// One output on its way, made from data that live as long as it does. PrepareOutput does everything
// that can fail without touching the target (a replacement is written and synced in full); then
// every output of the set is checked, delivered where it is a device, a pipe or a stream, checked
// again, written in place where it is a file of another user, and renamed into place, in that
// order, each step for every output before the next. The destructor removes what was not used.
class PreparedOutput {
  public:
    virtual ~PreparedOutput() = default;
    // Whether the data it was prepared from are written only at the commit, and must live
    // until then; a replacement written in full already lets them go.
    virtual bool HoldsData() const { return true; }
    // Throws when the target is no longer the file that was prepared for.
    virtual void CheckUnchanged() const {}
    // Each returns whether it wrote to the target.
    virtual bool Deliver() { return false; }
    virtual bool WriteInPlace() { return false; }
    virtual bool MoveIntoPlace() { return false; }
    // Runs after every output is in place; nothing may fail here.
    virtual void Finish() noexcept {}
};

// While one lives, the signals that end the program (console control events on Windows) wait:
// one that arrives meanwhile ends it, removing the temporary files, when the last is gone.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// Throws Refusal "cannot open log file 'path': reason" unless the file can be opened to
// append to (a new one is made and removed again).
void CheckOpensToAppend(const std::string& path);

// The output keeps `data`, which must live as long as it does.
std::unique_ptr<PreparedOutput> PrepareOutput(const std::string& path, OutputData& data,
                                              const std::string& what);

} // namespace files_detail
} // namespace tarvix_tool

#endif
