/*
 * Writes test shader files for each forest entry point, suffix and shader model. Every file
 * declares the same constant registers, so the forest's lookups resolve to fixed slots.
 */
#pragma once
// Precompiled test shaders for every entry the forest loads, each declaring the forest's
// constants at fixed registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vegetation/shaders/ShaderFixtures.h"

namespace vegtest {

// Every entry the forest loads, each declaring the forest's constants at fixed registers.
inline void WriteForestShaders(ShaderFolder& folder, const std::vector<std::string>& suffixes = {""}) {
    // Each symbol is a name and a start register, with an optional register count. The two
    // matrices take 4 registers and the two arrays take 3, so registers 0 to 37 are filled without
    // gaps.
    const std::vector<plat::d3dx::ShaderSymbol> vertex = {
        Float4("g_mModelViewProj", 0, 4),  Float4("g_mCameraFacingMatrix", 4, 4), Float4("g_vTreePosAndScale", 8),
        Float4("g_vTreeRotation", 9),      Float4("g_vLodProfile", 10),          Float4("g_vMaterialTransmission", 11),
        Float4("g_vMaterialExtras", 12),   Float4("g_vLightDir", 13),            Float4("g_vFogParams", 14),
        Float4("g_vFogColor", 15),         Float4("g_vCameraAngles", 16),        Float4("g_vCameraPosition", 17),
        Float4("g_vCameraDirection", 18),  Float4("g_vWindDir", 19),             Float4("g_vWindTimes", 20),
        Float4("g_vWindDistances", 21),    Float4("g_vWindLeaves", 22),          Float4("g_vWindGust", 23),
        Float4("g_vWindGustHints", 24),    Float4("g_vWindFrondRipple", 25),     Float4("g_fNum360Images", 26),
        Float4("g_vCameraAzimuthTrig", 27), Float4("g_av360TexCoords", 28, 3),   Float4("g_vVertBillboardDimensions", 31),
        Float4("g_avBillboardTangents", 32, 3), Float4("g_fHorzBillboardFade", 35), Float4("g_vHorzBillboardTexCoords", 36),
        Float4("g_vHorzBillboardDimensions", 37)};
    // Some names, such as g_vLightDir, sit at different registers here than in the vertex set.
    const std::vector<plat::d3dx::ShaderSymbol> pixel = {
        Float4("g_vMaterialAmbient", 0),  Float4("g_vMaterialDiffuse", 1),      Float4("g_vMaterialSpecular", 2),
        Float4("g_vMaterialEmissive", 3), Float4("g_vMaterialTransmission", 4), Float4("g_vMaterialExtras", 5),
        Float4("g_vLightDir", 6),         Float4("g_vCameraDirection", 7),      Float4("g_vPickColorValue", 8),
        Float4("g_fGlobalAlpha", 9),      Sampler("samDiffuse", 0),             Sampler("samOverlay", 1)};
    // Each suffix writes 6 entries x 2 models x 2 stages = 24 files, named like
    // "BranchVertex_v2.fso".
    for (const char* entry : {"Branch", "Frond", "LeafCard", "LeafMesh", "Billboard", "Overlay"})
        for (const std::string& suffix : suffixes)
            for (bool model3 : {false, true}) {
                const std::string v = model3 ? "_v3.fso" : "_v2.fso";
                folder.Write(std::string(entry) + "Vertex" + suffix + v, TestVertexShader(model3, vertex));
                folder.Write(std::string(entry) + "Pixel" + suffix + v, TestPixelShader(model3, pixel));
            }
}

}  // namespace vegtest
