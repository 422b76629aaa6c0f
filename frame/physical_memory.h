// The machine's physical memory, the one platform query of the plan's size budget.
#ifndef TARVIX_FRAME_PHYSICAL_MEMORY_H
#define TARVIX_FRAME_PHYSICAL_MEMORY_H

#include <cstdint>

namespace tarvix {

// Bytes of physical memory, or 0 when the platform does not tell.
std::uint64_t PhysicalMemoryBytes();

} // namespace tarvix

#endif
