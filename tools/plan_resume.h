// A plan that picks up an interrupted run: the head is first brought to where the full plan
// stands at a shot, then the full plan goes on from that shot's tile with its numbering.
#ifndef TARVIX_TOOL_PLAN_RESUME_H
#define TARVIX_TOOL_PLAN_RESUME_H

#include <cstdint>

#include <TARVIXsettings.h>

namespace tarvix_tool {

// Fills `resumed` (emptied first) from `full`; throws ToolError when `full` has no shot
// numbered `shot`.
void ResumeAtShot(const CTarvixScript& full, std::uint32_t shot, CTarvixScript& resumed);

} // namespace tarvix_tool

#endif
