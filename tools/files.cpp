#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <TARVIXsettings.h>

#include "messages.h"

namespace tarvix_tool {

namespace {

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

std::string ReadFile(const std::string& path, const std::string& what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw ToolError("cannot read " + what + " " + Quoted(path) + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw ToolError("cannot read " + what + " " + Quoted(path) + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError("cannot read " + what + " " + Quoted(path) + ": " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw ToolError("cannot read " + what + " " + Quoted(path) + ": read error");
    return content.str();
}

void WriteOutput(const std::string& path, const std::string& data, const std::string& what) {
    if (path == "-") {
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() ||
            std::fflush(stdout) != 0)
            throw ToolError("cannot write " + what +
                            " to standard output: " + std::strerror(errno));
        return;
    }
    const std::string temporary = path + ".tarvix-new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr)
        throw ToolError("cannot write " + what + " " + Quoted(path) + ": " + std::strerror(errno));
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    const int saved_errno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int reason = !written ? saved_errno : errno;
        std::remove(temporary.c_str());
        throw ToolError("cannot write " + what + " " + Quoted(path) + ": " + std::strerror(reason));
    }
}

struct MemorySourceCallbacks {
    static std::uint64_t Read(void* user, void* buffer, std::uint64_t size) {
        auto* source = static_cast<MemorySource*>(user);
        const auto length = static_cast<long long>(source->data_.size());
        if (source->position_ >= length) return 0;
        const auto left = static_cast<std::uint64_t>(length - source->position_);
        const std::uint64_t count = size < left ? size : left;
        std::memcpy(buffer, source->data_.data() + source->position_, count);
        source->position_ += static_cast<long long>(count);
        return count;
    }
    static std::int64_t Seek(void* user, std::int64_t offset, int origin) {
        auto* source = static_cast<MemorySource*>(user);
        const long long base = origin == 0   ? 0
                               : origin == 1 ? source->position_
                                             : static_cast<long long>(source->data_.size());
        if ((offset < 0 && base < -offset)) return -1;
        source->position_ = base + offset;
        return source->position_;
    }
};

MemorySource::MemorySource(const std::string& data) : data_(data) {
    const dyn_callbacks callbacks{&MemorySourceCallbacks::Read, nullptr,
                                  &MemorySourceCallbacks::Seek, nullptr};
    handle_ = dyn_fopen_callbacks(&callbacks, this);
    if (handle_ == nullptr) throw std::bad_alloc();
}

MemorySource::~MemorySource() {
    dyn_fclose(handle_);
}

namespace {

std::uint64_t AppendToString(void* user, const void* data, std::uint64_t size) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return size;
}

} // namespace

std::string CollectSaved(const std::function<void(void*)>& save) {
    std::string bytes;
    const dyn_callbacks callbacks{nullptr, &AppendToString, nullptr, nullptr};
    void* sink = dyn_fopen_callbacks(&callbacks, &bytes);
    if (sink == nullptr) throw std::bad_alloc();
    try {
        save(sink);
    } catch (...) {
        dyn_fclose(sink);
        throw;
    }
    dyn_fclose(sink);
    return bytes;
}

std::string BesideFile(const std::string& base_file, const std::string& name) {
    if (name.empty() || name.front() == '/') return name;
    const std::size_t slash = base_file.rfind('/');
    if (slash == std::string::npos) return name;
    return base_file.substr(0, slash + 1) + name;
}

} // namespace tarvix_tool
