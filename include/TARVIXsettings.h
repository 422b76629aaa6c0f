// The whole interface of the settings library: the four classes, the version function and the
// stream library through which every file passes.
#ifndef TARVIXSETTINGS_H
#define TARVIXSETTINGS_H

#include "Filvora.h"
#include "TarvixAssembly.h"
#include "TarvixConfig.h"
#include "TarvixLens.h"
#include "TarvixScript.h"
#include "TarvixVersion.h"

#endif
