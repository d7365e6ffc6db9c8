#pragma once
// The Fx water materials: binders of animated water parameters for effect meshes whose
// material kind asks for them (kinds 4, 5 and 6, classes 8, 9 and 10 of the shader manager's
// table; the class is also the effect pass such meshes draw with). The effect cells call a
// binder's steps around the mesh's draw: set render states, bind parameters, unbind textures.
// Each texture is loaded once by name through the shader manager and then kept.
//
// Their base is the water-tile effect's slot order: slots 0 and 1 do nothing, slot 2 (empty
// in the three materials), then set render states, unbind textures and bind parameters. The
// base is named QelFxBinder: QelFxMaterial is the effect meshes' render-settings record.
//
// Main (render) thread only.
#include <cstdint>

#include "common/string/MoString.h"
#include "engine/render/QelWaterTileEffect.h"
#include "engine/resource/QelRscHandle.h"

namespace plat::d3d {
class BaseTexture;
}
namespace plat::d3dx {
class Effect;
}
class QelShaderTxtr;

class QelFxBinder : public QelWaterTileEffect {
public:
    static constexpr const char16_t* kWaterTile = u"WaterTile.bmp";
    static constexpr const char16_t* kOceanBump = u"oceanBump.tga";

    // The effect the creator assigns.
    void SetEffect(plat::d3dx::Effect* effect) { m_pEffect = effect; }
    plat::d3dx::Effect* GetEffect() const { return m_pEffect; }

    void Hook2() override {}
    void Hook3() override { SetRenderStates(); }
    void Hook4() override { UnbindTextures(); }
    void Hook5() override { BindParameters(); }
    virtual void SetRenderStates() {}
    virtual void UnbindTextures() = 0;
    virtual void BindParameters() = 0;

protected:
    // The texture of the name, loaded on first use and kept in the handle.
    plat::d3d::BaseTexture* Texture(QelRscHandle<QelShaderTxtr>& handle, const char16_t* name);
    void SetFloat(const char* name, float value);
    void SetVector(const char* name, float x, float y, float z, float w);
    void SetTexture(const char* name, plat::d3d::BaseTexture* texture);
    // Alpha blending, source alpha over inverse source alpha.
    static void AlphaBlend();

    plat::d3dx::Effect* m_pEffect = nullptr;
};

// Class 8: the fog as the lake's, the clock in seconds, the water tile and the ocean bump.
class QelFxOceanMaterial : public QelFxBinder {
public:
    void UnbindTextures() override;
    void BindParameters() override;

private:
    QelRscHandle<QelShaderTxtr> m_Tile, m_Bump;
};

// Class 9: the clock in seconds, the water tile once over the mesh, alpha blended.
class QelFxWaterMaterial : public QelFxBinder {
public:
    void SetRenderStates() override { AlphaBlend(); }
    void UnbindTextures() override;
    void BindParameters() override;

protected:
    // The clock's unit per tick and the tile's repeat.
    virtual float ClockScale() const { return 0.001f; }
    virtual float Repeat() const { return 1.0f; }

private:
    QelRscHandle<QelShaderTxtr> m_Tile;
};

// Class 10: as class 9 with the clock at one unit per 3 s and the tile four times over.
class QelFxTiledWaterMaterial : public QelFxWaterMaterial {
protected:
    float ClockScale() const override { return 0.00033333333f; }
    float Repeat() const override { return 4.0f; }
};
