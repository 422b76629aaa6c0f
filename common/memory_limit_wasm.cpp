// The memory left in WebAssembly, which has no system files: the heap may grow to what the
// browser allows, and the program break is what the module holds of it.
#include <cstdint>

#include <emscripten/heap.h>
#include <unistd.h>

#include "memory_limit.h"

namespace tarvix {

MemoryLeft QueryMemoryLeft() {
    MemoryLeft left;
    left.physical = LeftUnder(emscripten_get_heap_max(), reinterpret_cast<std::uintptr_t>(sbrk(0)));
    return left;
}

} // namespace tarvix
