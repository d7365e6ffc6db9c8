#pragma once
// What the render device knows of its adapter: the Direct3D object, adapter 0, the adapter's
// identifier and desktop mode, and the list of usable display modes, built on first request.
//
// The list keeps the modes of R5G6B5 and then of X8R8G8B8, in the adapter's order, of at
// least 800 by 600 and at most 245 Hz; of the modes of one size and format only the one
// whose refresh rate lies closest to the desktop's stays (an earlier one wins a tie).
#include <cstdint>
#include <vector>

#include "platform/render/Device.h"

struct QelDisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    plat::d3d::Format format;
    uint32_t bitsPerPixel;  // 32 for X8R8G8B8 and A8R8G8B8, else 16
};

class QelDisplayModeInfo {
public:
    static constexpr uint32_t kMinWidth = 800;
    static constexpr uint32_t kMinHeight = 600;
    static constexpr uint32_t kMaxRefreshRate = 245;
    // The desktop's refresh rate when the display settings cannot be read.
    static constexpr uint32_t kDefaultRefreshRate = 60;

    // Reads the identifier (flags 0) and the desktop mode of the adapter. The Direct3D
    // object is the render device's; it must outlive this.
    QelDisplayModeInfo(plat::d3d::Direct3D* d3d, uint32_t adapter);

    plat::d3d::Direct3D* GetD3D() const { return d3d_; }
    uint32_t GetAdapter() const { return adapter_; }
    const plat::d3d::AdapterIdentifier& GetIdentifier() const { return identifier_; }
    const plat::d3d::DisplayMode& GetDesktopMode() const { return desktop_; }

    const std::vector<QelDisplayMode>& GetDisplayModes();
    // A mode of that size, with that refresh rate or, for 0, any.
    bool HasDisplayMode(uint32_t refreshRate, uint32_t width, uint32_t height);
    // The first mode of that size, or null.
    const QelDisplayMode* FindMode(uint32_t width, uint32_t height);

private:
    void BuildModes();

    plat::d3d::Direct3D* d3d_;
    uint32_t adapter_;
    plat::d3d::AdapterIdentifier identifier_{};
    plat::d3d::DisplayMode desktop_{};
    std::vector<QelDisplayMode> modes_;
    bool modesBuilt_ = false;
};
