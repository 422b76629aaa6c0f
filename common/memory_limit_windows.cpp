// The memory left on Windows, as the system reports it.
#include <windows.h>

#include "memory_limit.h"

namespace tarvix {

MemoryLeft QueryMemoryLeft() {
    MemoryLeft left;
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        left.physical = status.ullAvailPhys;
        left.address_space = status.ullAvailVirtual;
    }
    return left;
}

} // namespace tarvix
