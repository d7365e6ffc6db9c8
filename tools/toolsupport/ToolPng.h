#pragma once
// The one PNG writer of the tools' pictures: a render target of a render device read back,
// the back buffer written as an opaque PNG (it has no alpha of its own), a texture target
// with its alpha.
#include <string>
#include <vector>

#include "imagefixtures/ImageFixtures.h"
#include "platform/fs/File.h"
#include "platform/render/Device.h"
#include "platform/render/PixelFormat.h"
#include "platform/text/Unicode.h"

namespace toolpng {

// False when the surface cannot be read or the file cannot be written.
inline bool WriteSurfacePng(plat::d3d::Device* device, plat::d3d::Surface* surface, const std::string& path,
                            bool opaque) {
    using namespace plat::d3d;
    if (!device || !surface) return false;
    SurfaceDesc desc{};
    surface->GetDesc(&desc);
    Surface* copy = nullptr;
    RgbaImage frame;
    bool read = false;
    if (Succeeded(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, POOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        Succeeded(device->GetRenderTargetData(surface, copy)))
        read = ReadRegion(desc.Format, copy->Bits(), copy->Pitch(), desc.Width, desc.Height,
                          Rect{0, 0, int32_t(desc.Width), int32_t(desc.Height)}, &frame);
    if (copy) copy->Release();
    if (!read) return false;
    if (opaque)
        for (size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 0xFF;
    const std::vector<uint8_t> png = fixtures::MakePng(frame);
    if (png.empty()) return false;
    plat::File file;
    if (!file.Open(plat::Utf8ToUtf16(path).value_or(u""), "wb")) return false;
    const bool written = file.Write(png.data(), 1, png.size()) == png.size();
    return file.Close() && written;
}

// False when the back buffer cannot be read or the file cannot be written.
inline bool WriteBackBufferPng(plat::d3d::Device* device, const std::string& path) {
    using namespace plat::d3d;
    if (!device) return false;
    Surface* back = nullptr;
    if (Failed(device->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back))) return false;
    const bool written = WriteSurfacePng(device, back, path, true);
    back->Release();
    return written;
}

}  // namespace toolpng
