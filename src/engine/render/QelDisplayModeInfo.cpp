/*
 * Reads the adapter's identifier and desktop mode once, at construction, and builds the filtered
 * list of display modes lazily on the first GetDisplayModes call. HasDisplayMode and FindMode both
 * go through that call, so either may start the build.
 */
#include "engine/render/QelDisplayModeInfo.h"

#include "platform/window/WindowSystem.h"

using namespace plat::d3d;

QelDisplayModeInfo::QelDisplayModeInfo(Direct3D* d3d, uint32_t adapter) : d3d_(d3d), adapter_(adapter) {
    if (!d3d_) return;
    d3d_->GetAdapterIdentifier(adapter_, 0, &identifier_);
    d3d_->GetAdapterDisplayMode(adapter_, &desktop_);
}

const std::vector<QelDisplayMode>& QelDisplayModeInfo::GetDisplayModes() {
    if (!modesBuilt_) BuildModes();
    return modes_;
}

void QelDisplayModeInfo::BuildModes() {
    // Set before anything else, so a missing Direct3D object or an empty enumeration still counts
    // as built, and the list then stays empty for the object's life.
    modesBuilt_ = true;
    uint32_t desktopRate = kDefaultRefreshRate;
    plat::DEVMODEW current{};
    if (plat::EnumDisplaySettingsW(nullptr, plat::ENUM_CURRENT_SETTINGS, &current))
        desktopRate = current.dmDisplayFrequency;
    if (!d3d_) return;
    // Absolute difference that never goes negative on unsigned values. With a 60 Hz desktop, 75
    // gives 15 and 50 gives 10, so a 50 Hz mode would replace a 75 Hz one.
    auto distance = [desktopRate](uint32_t rate) { return rate > desktopRate ? rate - desktopRate : desktopRate - rate; };
    for (Format format : {FMT_R5G6B5, FMT_X8R8G8B8}) {
        const uint32_t count = d3d_->GetAdapterModeCount(adapter_, format);
        for (uint32_t i = 0; i < count; ++i) {
            DisplayMode mode{};
            // A mode the adapter fails to report is skipped without ending the loop.
            if (Failed(d3d_->EnumAdapterModes(adapter_, format, i, &mode))) continue;
            if (mode.Width < kMinWidth || mode.Height < kMinHeight || mode.RefreshRate > kMaxRefreshRate) continue;
            const uint32_t bits = mode.Format == FMT_X8R8G8B8 || mode.Format == FMT_A8R8G8B8 ? 32 : 16;
            const QelDisplayMode entry{mode.Width, mode.Height, mode.RefreshRate, mode.Format, bits};
            bool stored = false;
            for (QelDisplayMode& m : modes_) {
                if (m.width != entry.width || m.height != entry.height || m.format != entry.format) continue;
                // The closer rate overwrites the entry in place, so the list keeps the position of
                // the first mode seen for that size and format.
                if (distance(entry.refreshRate) < distance(m.refreshRate)) m = entry;
                stored = true;
                break;
            }
            if (!stored) modes_.push_back(entry);
        }
    }
}

bool QelDisplayModeInfo::HasDisplayMode(uint32_t refreshRate, uint32_t width, uint32_t height) {
    for (const QelDisplayMode& m : GetDisplayModes())
        if (m.width == width && m.height == height && (refreshRate == 0 || m.refreshRate == refreshRate)) return true;
    return false;
}

const QelDisplayMode* QelDisplayModeInfo::FindMode(uint32_t width, uint32_t height) {
    // Points into the list, which is filled only by the single build, so it stays valid for the
    // life of this object.
    for (const QelDisplayMode& m : GetDisplayModes())
        if (m.width == width && m.height == height) return &m;
    return nullptr;
}
