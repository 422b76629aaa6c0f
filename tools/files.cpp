// The parts of the file handling that every platform shares; files_posix.cpp and
// files_windows.cpp hold the rest.
#include "tools/files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <TARVIXsettings.h>

#include "tools/files_internal.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace files_detail {

std::string Shown(const std::string& path) {
    return path == "-" ? "standard input" : "'" + path + "'";
}

void CannotRead(const std::string& what, const std::string& path, const std::string& reason) {
    throw Refusal("cannot read " + what + " " + Shown(path) + ": " + reason);
}

void CannotWrite(const std::string& what, const std::string& path, const std::string& reason) {
    const std::string where = path == "-" ? "to standard output" : "'" + path + "'";
    throw Refusal("cannot write " + what + " " + where + ": " + reason);
}

TargetChanged::TargetChanged(const std::string& path)
    : Refusal("'" + path + "' changed while it was written") {}

void ChangedWhileWritten(const std::string& path) {
    throw TargetChanged(path);
}

std::string SystemReason(int error) {
    return std::strerror(error);
}

std::string LargerThanAnyInput() {
    return Printf("it is larger than %zu MiB, far more than any such file holds",
                  kLargestInput / (1024 * 1024));
}

std::string FolderOf(const std::string& path) {
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    return path.substr(FolderOf(path).size());
}

namespace {

std::uint32_t HashOf(const std::string& text) {
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

bool ContinuesCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string TemporaryName(const std::string& name, const std::string& suffix, std::size_t longest) {
    const std::string whole = "." + name + suffix;
    if (whole.size() <= longest) return whole;
    const std::string hash = Printf("~%08x", static_cast<unsigned>(HashOf(name)));
    const std::size_t room = longest - 1 - hash.size() - suffix.size();
    std::size_t keep = room < name.size() ? room : name.size();
    while (keep > 0 && ContinuesCharacter(name[keep])) --keep;
    return "." + name.substr(0, keep) + hash + suffix;
}

const std::string& OutputData::Whole() {
    if (writer_ == nullptr) return text_;
    (*writer_)([this](const char* data, std::size_t size) { text_.append(data, size); });
    writer_ = nullptr;
    return text_;
}

bool OutputData::Pieces(const std::function<bool(const char* data, std::size_t size)>& take) {
    constexpr std::size_t kPiece = 1 << 20;
    if (writer_ == nullptr) {
        for (std::size_t at = 0; at < text_.size(); at += kPiece)
            if (!take(text_.data() + at, std::min(kPiece, text_.size() - at))) return false;
        return true;
    }
    // The writer's pieces may be small: they are gathered into pieces of the full size.
    std::string piece;
    piece.reserve(kPiece);
    bool taken = true;
    (*writer_)([&](const char* data, std::size_t size) {
        while (taken && size > 0) {
            const std::size_t part = std::min(size, kPiece - piece.size());
            piece.append(data, part);
            data += part;
            size -= part;
            if (piece.size() == kPiece) {
                taken = take(piece.data(), piece.size());
                piece.clear();
            }
        }
    });
    return taken && (piece.empty() || take(piece.data(), piece.size()));
}

void OutputData::Release() {
    std::string().swap(text_);
    writer_ = nullptr;
}

std::string FileIdentity(unsigned long long volume, unsigned long long index) {
    return Printf("file %llu:%llu", volume, index);
}

namespace {

struct Input {
    std::string identity, path, what;
};

std::vector<Input>& Inputs() {
    static std::vector<Input> inputs;
    return inputs;
}

} // namespace

void RecordInput(const std::string& identity, const std::string& path, const std::string& what) {
    Inputs().push_back({identity, path, what});
}

void ForgetInput(const std::string& path) {
    std::vector<Input>& inputs = Inputs();
    for (std::size_t i = inputs.size(); i-- > 0;)
        if (inputs[i].path == path) inputs.erase(inputs.begin() + static_cast<std::ptrdiff_t>(i));
}

} // namespace files_detail

using namespace files_detail;

namespace {

std::string Destination(const std::string& path) {
    return path == "-" ? std::string("standard output") : "'" + path + "'";
}

// The identities of `outputs`, refused when two share one.
std::vector<std::string> DistinctIdentities(const std::vector<Output>& outputs) {
    std::vector<std::string> identities;
    for (const Output& output : outputs)
        identities.push_back(output.path.empty() ? std::string() : Identity(output.path));
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (!identities[i].empty() && identities[i] == identities[j])
                throw Refusal("the " + outputs[i].what + " and the " + outputs[j].what +
                              " would both go to " + Destination(outputs[j].path) +
                              "; nothing was written");
    return identities;
}

void CheckNoInputIsReplaced(const Output& output, const std::string& identity, bool edit,
                            const char* verb = "replace") {
    if (identity.empty()) return;
    for (const Input& input : Inputs()) {
        if (input.identity != identity || (edit && input.path == output.path)) continue;
        const std::string read = input.path == "-" ? "read from standard input"
                                                   : "'" + input.path + "' that this command reads";
        throw Refusal("the " + output.what + " would " + verb + " the " + input.what + " " + read +
                      "; nothing was written");
    }
}

} // namespace

void CheckDistinctOutputs(const std::vector<Output>& outputs) {
    DistinctIdentities(outputs);
}

struct OutputSet::Entry {
    Output output;
    std::string identity;
    bool edit;
    Turn turn;
    OutputData data; // kept while `prepared` writes it at the commit
    std::unique_ptr<PreparedOutput> prepared;
};

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

void OutputSet::Add(const std::string& path, std::string data, const std::string& what, Turn turn) {
    Prepare(path, OutputData(std::move(data)), what, false, turn);
}

void OutputSet::Add(const std::string& path, const OutputWriter& writer, const std::string& what,
                    Turn turn) {
    Prepare(path, OutputData(writer), what, false, turn);
}

void OutputSet::AddEdit(const std::string& path, std::string data, const std::string& what) {
    Prepare(path, OutputData(std::move(data)), what, true, Turn::kInOrder);
}

void OutputSet::Prepare(const std::string& path, OutputData data, const std::string& what,
                        bool edit, Turn turn) {
    std::vector<Output> outputs;
    for (const auto& added : entries_) outputs.push_back(added->output);
    outputs.push_back({path, what});
    const std::string identity = DistinctIdentities(outputs).back();
    CheckNoInputIsReplaced(outputs.back(), identity, edit);
    // The entry is in place before its output is prepared, which keeps a reference to the data.
    entries_.reserve(entries_.size() + 1);
    entries_.push_back(std::make_unique<Entry>(
        Entry{outputs.back(), identity, edit, turn, std::move(data), nullptr}));
    Entry& added = *entries_.back();
    try {
        added.prepared = PrepareOutput(path, added.data, what);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    // A writer is not called once it is added.
    if (added.prepared->HoldsData())
        added.data.Whole();
    else
        added.data.Release();
}

namespace {

// "the picture 'a.svg', the positions 'b.csv'"; with `to`, "the script to standard output".
std::string Named(const std::vector<const Output*>& outputs, const char* to = " ") {
    std::string text;
    for (const Output* output : outputs)
        text += (text.empty() ? "the " : ", the ") + output->what + to + Destination(output->path);
    return text;
}

// What a set of outputs has changed by the time one of them fails, so that its message tells
// no more and no less than what is so.
struct Progress {
    std::vector<const Output*> delivered, replaced, waiting;

    std::string Told(const Refusal& failure, bool changed_target) {
        waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
        std::string text = failure.what();
        if (replaced.empty() && !changed_target && delivered.empty()) return text;
        if (replaced.empty())
            text += "; nothing was replaced";
        else
            text += "; " + Named(replaced) + (replaced.size() > 1 ? " were" : " was") +
                    " replaced already" + (waiting.empty() ? "" : ", " + Named(waiting) + " not");
        if (!delivered.empty()) text += " (written already: " + Named(delivered, " to ") + ")";
        return text;
    }
};

} // namespace

void OutputSet::Commit(const std::function<void()>& before_replacing) {
    std::vector<Entry*> order;
    for (const Turn turn : {Turn::kInOrder, Turn::kLast})
        for (const auto& entry : entries_)
            if (entry->turn == turn) order.push_back(entry.get());
    std::vector<Output> outputs;
    std::vector<PreparedOutput*> prepared;
    for (const Entry* entry : order) {
        outputs.push_back(entry->output);
        prepared.push_back(entry->prepared.get());
    }
    // Nothing allocates once a file has changed: a failure then would tell what is not so.
    Progress progress;
    for (const Output& output : outputs) progress.waiting.push_back(&output);
    progress.delivered.reserve(outputs.size());
    progress.replaced.reserve(outputs.size());
    const auto done = [&progress](std::size_t i, std::vector<const Output*>& into) {
        into.push_back(progress.waiting[i]);
        progress.waiting[i] = nullptr;
    };
    try {
        for (const PreparedOutput* output : prepared) output->CheckUnchanged();
        // A device or a pipe may wait for its reader as long as it likes, and is written
        // before any file changes; then every target is looked at once more.
        for (std::size_t i = 0; i < prepared.size(); ++i)
            if (prepared[i]->Deliver()) done(i, progress.delivered);
        if (before_replacing) before_replacing();
        for (const PreparedOutput* output : prepared) output->CheckUnchanged();
        // From here on the files change all together: no signal comes between them.
        const EndingSignalsHeld held;
        for (std::size_t i = 0; i < prepared.size(); ++i)
            if (prepared[i]->WriteInPlace()) done(i, progress.replaced);
        for (std::size_t i = 0; i < prepared.size(); ++i)
            if (prepared[i]->MoveIntoPlace()) done(i, progress.replaced);
        for (PreparedOutput* output : prepared) output->Finish();
    } catch (const TargetChanged& e) {
        throw Refusal(progress.Told(e, true));
    } catch (const Refusal& e) {
        if (progress.replaced.empty()) throw;
        throw Refusal(progress.Told(e, false));
    }
    // An edited file is a new file now: the old one's identity, which the system may give to
    // the next file made, no longer names an input.
    for (const auto& entry : entries_)
        if (entry->edit) ForgetInput(entry->output.path);
    entries_.clear();
}

void CheckLogOpens(const std::string& path) {
    CheckNoInputIsReplaced({path, "log"}, Identity(path), false, "write into");
    CheckOpensToAppend(path);
}

void WriteOutput(const std::string& path, const std::string& data, const std::string& what) {
    OutputSet outputs;
    outputs.Add(path, data, what);
    outputs.Commit();
}

namespace {

bool IsAbsolute(const std::string& path) {
#if defined(_WIN32)
    // "C:..." names a drive, and "\\..." or "/..." the current drive's root or a share.
    return (path.size() >= 2 && path[1] == ':') ||
           (!path.empty() && (path.front() == '/' || path.front() == '\\'));
#else
    return !path.empty() && path.front() == '/';
#endif
}

} // namespace

std::string BesideFile(const std::string& base_file, const std::string& name) {
    if (name.empty() || IsAbsolute(name) || base_file == "-") return name;
    return FolderOf(base_file) + name;
}

} // namespace tarvix_tool
