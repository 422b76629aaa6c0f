#include "stream_accelerator.h"

#include "../internal/filvora_internal.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#elif defined(__ELF__)
// Weak: the shared object then imports none of them, and a stream library without them leaves
// their addresses null instead of failing to load.
#pragma weak dyn_internal_read_window
#pragma weak dyn_internal_read_consume
#pragma weak dyn_internal_write_space
#pragma weak dyn_internal_write_commit
#endif

namespace tarvix {

#if defined(_WIN32)
namespace {

// The export `name` of `module` as a pointer of the entry's own type, or null. The detour
// through a function without parameters is the conversion that compilers accept without a
// warning about incompatible function types.
template <typename Entry> void Find(HMODULE module, const char* name, Entry& entry) {
    FARPROC found = GetProcAddress(module, name);
    entry =
        found != nullptr ? reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

} // namespace

StreamAccelerator FindStreamAccelerator() {
    StreamAccelerator entries;
    HMODULE module = nullptr;
    // The module whose dyn_fread this library calls, whatever its file is named; the reference
    // count stays as it is, since that module outlives every call into this one.
    auto address = reinterpret_cast<LPCWSTR>(reinterpret_cast<std::uintptr_t>(&dyn_fread));
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            address, &module))
        return entries;
    Find(module, "dyn_internal_read_window", entries.read_window);
    Find(module, "dyn_internal_read_consume", entries.read_consume);
    Find(module, "dyn_internal_write_space", entries.write_space);
    Find(module, "dyn_internal_write_commit", entries.write_commit);
    return entries;
}
#elif defined(__ELF__)
StreamAccelerator FindStreamAccelerator() {
    StreamAccelerator entries;
    entries.read_window = &dyn_internal_read_window;
    entries.read_consume = &dyn_internal_read_consume;
    entries.write_space = &dyn_internal_write_space;
    entries.write_commit = &dyn_internal_write_commit;
    return entries;
}
#else
StreamAccelerator FindStreamAccelerator() {
    return {};
}
#endif

} // namespace tarvix
