// The stream library's optional entries for reading and writing in place (filvora_internal.h),
// as the settings library finds them at run time. Another build of the stream library need not
// have them: every entry missing is null, and the readers and writers then make the seven
// documented calls alone, with the same bytes, fields and ops as a result.
#ifndef TARVIX_COMMON_STREAM_ACCELERATOR_H
#define TARVIX_COMMON_STREAM_ACCELERATOR_H

#include <cstddef>

namespace tarvix {

struct StreamAccelerator {
    const char* (*read_window)(void* stream, std::size_t* available) = nullptr;
    void (*read_consume)(void* stream, std::size_t n) = nullptr;
    char* (*write_space)(void* stream, std::size_t* room) = nullptr;
    void (*write_commit)(void* stream, std::size_t n) = nullptr;

    bool reads() const { return read_window != nullptr && read_consume != nullptr; }
    bool writes() const { return write_space != nullptr && write_commit != nullptr; }
};

// The entries of the stream library that this process has loaded: on ELF platforms weak
// references that the dynamic linker leaves null where they are missing, on Windows the exports
// of the module that serves dyn_fread. Elsewhere none. Cheap enough to ask once a Load or Save.
StreamAccelerator FindStreamAccelerator();

} // namespace tarvix

#endif
