#pragma once
// A mesh texture: one per file name, shared by every sub-mesh that uses it. It loads its
// image from the archives, is made again after a device reset when it lives in the default
// pool, can keep a second, dynamic copy in system memory, and can stand for a texture made
// in memory (the mesh merger's atlases).
#include <array>
#include <cstdint>
#include <vector>

#include "engine/resource/QelBaseTxtr.h"

class QelMeshTxtr : public QelBaseTxtr {
public:
    ~QelMeshTxtr() override;

    bool Load(const MoString& name) override;
    // False when loaded; otherwise counts a use, takes the name and the flag and restores.
    bool Load(const MoString& name, bool makeDynamic);
    void Unload() override;
    void Destroy() override;
    // Loads or reloads the texture from its file (a loaded one only when a reset empties its
    // pool; one made in memory never).
    bool Restore();
    // The dynamic system-memory copy, made once (only for default-pool textures).
    bool ConvertToDynamicTex();
    // Stands for a texture made in memory; takes over the caller's reference.
    void SetFromTexture(const MoString& name, plat::d3d::Texture* texture, uint16_t width, uint16_t height,
                        uint16_t mipLevels);
    void AddRegion(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

    plat::d3d::Texture* GetDynamicTexture() const { return dynamic_; }
    const std::vector<std::array<uint16_t, 4>>& GetRegions() const { return regions_; }
    static QelTxtrParams CreationParams();

private:
    // Drops the dynamic copy; `who` names the caller in the line about references left.
    void ReleaseDynamic(const char16_t* who);

    bool makeDynamic_ = false;
    plat::d3d::Texture* dynamic_ = nullptr;
    std::vector<std::array<uint16_t, 4>> regions_;
};
