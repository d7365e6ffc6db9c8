#pragma once
// The SDL2 window backend: real windows on a desktop or under Xvfb.
#include <memory>

namespace plat::detail {
class WindowBackend;
std::unique_ptr<WindowBackend> MakeSdlBackend();
}  // namespace plat::detail
