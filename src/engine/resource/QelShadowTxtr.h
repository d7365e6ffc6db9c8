#pragma once
// One shadow render target: 256 x 256, one level, A8R8G8B8 in the default pool, with its
// level-0 surface.
#include <cstdint>

#include "platform/render/Device.h"

class QelShadowTxtr {
public:
    static constexpr uint32_t kSize = 256;

    QelShadowTxtr() = default;
    ~QelShadowTxtr();
    QelShadowTxtr(const QelShadowTxtr&) = delete;
    QelShadowTxtr& operator=(const QelShadowTxtr&) = delete;

    // Creates the texture and takes its surface; a failure of either is logged with the key.
    void Create(uint32_t key);
    // Releases both.
    void Release();

    plat::d3d::Texture* GetTexture() const { return texture_; }
    plat::d3d::Surface* GetSurface() const { return surface_; }

private:
    plat::d3d::Texture* texture_ = nullptr;
    plat::d3d::Surface* surface_ = nullptr;
};
