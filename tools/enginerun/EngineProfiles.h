#pragma once
// The adapters enginerun and the engine tests start the engine on: scripts of the recording
// render system.
//   sm3       the recording system's own adapter: vertex and pixel shader 3.0
//   sm2       vertex and pixel shader 2.0
//   ps14      vertex shader 1.1 and pixel shader 1.4 (below what the client needs)
//   nodevice  every device creation is refused
#include <string>
#include <vector>

#include "platform/render/RecordingBackend.h"

namespace enginerun {

const std::vector<std::string>& ProfileNames();
// False for a name that is not a profile.
bool ApplyProfile(const std::string& name, plat::d3d::RecordingSystem& system);

}  // namespace enginerun
