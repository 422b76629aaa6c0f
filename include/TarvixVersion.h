// The library's version, callable without any class.
#ifndef TARVIX_VERSION_H
#define TARVIX_VERSION_H

#include <stdint.h>

#include "TarvixExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the library's version through `major`, `minor` and `revision`, skipping each null
   pointer. */
TARVIXSETTINGS_API void TARVIXsettings_version(int32_t* major, int32_t* minor, int32_t* revision);

#ifdef __cplusplus
}
#endif

#endif
