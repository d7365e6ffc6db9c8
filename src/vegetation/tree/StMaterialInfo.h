#pragma once
// One material of a tree model, also the lighting material of the render settings.
#include <cstdint>

#include "vegetation/core/CStrBuf.h"

namespace Dendra {

struct StMaterialInfo {
    enum { NUM_TEXTURE_LAYERS = 5 };

    float m_afAmbient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_afDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_afSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_afTransmission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_fShininess = 30.0f;
    float m_fLightScalar = 1.0f;
    float m_fAlphaScalar = 1.7f;
    float m_fAmbientContrast = 0.0f;
    float m_fTransmissionParam1 = 0.0f;
    float m_fTransmissionParam2 = 0.0f;
    // 0 culls nothing; 1 and 2 select the winding order to cull.
    uint32_t m_uiFaceCulling = 0;
    CStrBuf256 m_astrTextureLayers[NUM_TEXTURE_LAYERS];
    float m_afExtra[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    CStrBuf256 m_strName;
};

}  // namespace Dendra
