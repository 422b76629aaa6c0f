// Pieces of the assembly record that its reader shares.
#ifndef TARVIX_ASSEMBLY_INTERNAL_H
#define TARVIX_ASSEMBLY_INTERNAL_H

#include "TarvixAssembly.h"

namespace tarvix {

// Puts every field but the description back to its default and releases both kinds of list.
void ResetAssembly(CTarvixAssembly& a);

} // namespace tarvix

#endif
