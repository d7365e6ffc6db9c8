// The project's own effects for the predefined effect files that the mesh render groups
// draw with: "object", "skinning1" to "skinning4", "FXobject", "fxskinning1" to
// "fxskinning4" and "Glow", the scene managers' blob shadows in "Misc", the ground in
// "terrain", the frame effects "postprocess" and "HDR", and the sky and lake effects
// "Skybox" and "LakeWater", each as "_v3_0"
// and "_v2_0". The engine binds effects only by
// technique, pass and parameter semantics, so these offer the techniques, the passes the
// groups begin and the semantics they set; what they draw is a textured, lit and fogged
// surface, skinned for the skinning files. The effect-mesh files also take the effect cells'
// named parameters and draw the texture tinted by them.
#include "platform/render/ProjectEffects.h"

#include <string>
#include <vector>

#include "platform/render/D3DXEffect.h"

namespace plat::d3dx {
namespace {

// Bones a skinned effect takes per draw.
constexpr int kPaletteSize = 56;
// The textures of the mesh effects, in sampler order.
const char* const kMeshTextures[][2] = {
    {"Diffuse", "DiffuseMap0"}, {"Skin", "SkinMap"},          {"Bump", "BumpMap"},
    {"MembraneTex", "Membrane"}, {"MembraneBumpTex", "MembraneBump"}, {"ShadowMap", "PSM"},
};

// The shadow map is a depth texture, which the device samples by comparing (Direct3D's
// hardware shadow maps): its sampler answers 1 where the point is nearer than the map.
std::string SamplerDeclaration(const std::string& name) {
    return std::string(name == "ShadowMap" ? "uniform sampler2DShadow " : "uniform sampler2D ") + name + ";\n";
}

struct Uniform {
    const char* type;  // description type
    const char* glsl;  // GLSL type
    const char* name;
    const char* semantic;
};

// The constants every mesh effect takes, vertex ones first.
const Uniform kVertexConstants[] = {
    {"float4x4", "mat4", "Wvp", "ModelViewProjection"}, {"float4x4", "mat4", "World", "WorldMatrix"},
    {"float4", "vec4", "Eye", "EyePosition"},           {"float4", "vec4", "Fog", "FogDistance"},
    {"float4x4", "mat4", "ShadowTransform", "PSMTransform"},
};
const Uniform kFragmentConstants[] = {
    {"float4", "vec4", "LightDir", "LightDirection"},      {"float4", "vec4", "FlatLightDir", "FlatLightDirection"},
    {"float4", "vec4", "LightColor", "LightDiffuse"},      {"float4", "vec4", "HeightAmbient", "LightHeightAmbient"},
    {"float4", "vec4", "Ambient", "GlobalAmbient"},        {"float4", "vec4", "FogCol", "FogColor"},
    {"float", "float", "Alpha", "GlobalAlpha"},            {"float4", "vec4", "MeshColor", "MeshRGBA"},
    {"float4", "vec4", "SkinColor", "SkinRGB"},            {"float4", "vec4", "HairColor", "HairRGB"},
    {"float4", "vec4", "Damage", "DamageValues"},          {"float4", "vec4", "PointLights", "PointLightCount"},
    {"int", "int", "UseBump", "EnableBump"},               {"int", "int", "BoneLod", "EnableBoneLOD"},
    {"int", "int", "RenderChar", "EnableRenderChar"},      {"float", "float", "Fresnel", "PresnelSpecular"},
    {"float", "float", "ShadowDark", "ShadowDarkness"},
};
// The switches of one shader model.
const Uniform kModel2Switches[] = {
    {"int", "int", "VsType", "VSRenderType"},
    {"int", "int", "PsType", "PSRenderType"},
};
const Uniform kModel3Switches[] = {
    {"int", "int", "MixMap", "EnableMixMap"},
    {"int", "int", "MapBlend", "EnableMapBlend"},
    {"int", "int", "SkinDivide", "EnableSkinDivide"},
    {"int", "int", "ShadowRecv", "EnableShadowRecv"},
};

// The named parameters the effect cells set on the effect-mesh effects.
const Uniform kFxNamed[] = {
    {"float4x4", "mat4", "matWVP", nullptr},     {"float4x4", "mat4", "matWorld", nullptr},
    {"float4", "vec4", "vTFactor", nullptr},     {"float4", "vec4", "vRenderParam", nullptr},
    {"float", "float", "fDisappearLerp", nullptr}, {"float4", "vec4", "vFogParam", nullptr},
    {"float4", "vec4", "vFogColor", nullptr},    {"float4", "vec4", "vSpecular", nullptr},
};

std::string Declare(const Uniform& u) { return std::string("uniform ") + u.glsl + " " + u.name + ";\n"; }
std::string Param(const Uniform& u) {
    return std::string("param ") + u.type + " " + u.name + (u.semantic ? std::string(" : ") + u.semantic : "") + "\n";
}

// The effect meshes: the position (skinned through the palette) by "matWVP", the diffuse
// texture at the coordinates offset by vRenderParam.zw, tinted by "vTFactor" and fogged by
// "vFogParam" and "vFogColor"; the blending is the device's.
std::string FxVertexProgram(int links) {
    std::string s = "in vec4 POSITION0;\nin vec3 NORMAL0;\nin vec2 TEXCOORD0;\n";
    if (links > 0) s += "in vec4 BLENDWEIGHT0;\nin vec4 BLENDINDICES0;\n";
    s += "uniform mat4 matWVP;\nuniform vec4 vRenderParam;\nuniform vec4 vFogParam;\n";
    if (links > 0) s += "uniform mat4 Palette[" + std::to_string(kPaletteSize) + "];\n";
    s += "void main() {\n    vec4 p = vec4(POSITION0.xyz, 1.0);\n";
    if (links > 0) {
        static const char* const kParts[] = {"x", "y", "z", "w"};
        s += "    mat4 m = mat4(0.0);\n";
        for (int i = 0; i < links; ++i)
            s += std::string("    m += Palette[int(BLENDINDICES0.") + kParts[i] + ")] * BLENDWEIGHT0." + kParts[i] + ";\n";
        s += "    p = p * m;\n";
    }
    s += "    gl_Position = p * matWVP;\n"
         "    qel_TexCoord[0] = vec4(TEXCOORD0 + vRenderParam.zw, 0.0, 1.0);\n"
         "    qel_Fog = vFogParam.y == 0.0 ? 1.0 : clamp(vFogParam.x + gl_Position.w * vFogParam.y, 0.0, 1.0);\n"
         "}\n";
    return s;
}

// Every parameter of the effect has its uniform in a program; the lighting ones go unused.
std::string FxFragmentProgram(bool model3) {
    std::string s;
    for (const auto& t : kMeshTextures) s += SamplerDeclaration(t[0]);
    for (const Uniform& u : kVertexConstants) s += Declare(u);
    for (const Uniform& u : kFragmentConstants) s += Declare(u);
    if (model3)
        for (const Uniform& u : kModel3Switches) s += Declare(u);
    else
        for (const Uniform& u : kModel2Switches) s += Declare(u);
    for (const Uniform& u : kFxNamed) s += Declare(u);
    s += "void main() {\n"
         "    vec4 colour = texture(Diffuse, qel_TexCoord[0].xy) * vTFactor;\n"
         "    qel_FragData[0] = vec4(mix(vFogColor.rgb, colour.rgb, qel_Fog), colour.a);\n"
         "}\n";
    return s;
}

std::string MeshVertexProgram(int links) {
    std::string s = "in vec4 POSITION0;\nin vec3 NORMAL0;\nin vec2 TEXCOORD0;\n";
    if (links > 0) s += "in vec4 BLENDWEIGHT0;\nin vec4 BLENDINDICES0;\n";
    for (const Uniform& u : kVertexConstants) s += Declare(u);
    if (links > 0) s += "uniform mat4 Palette[" + std::to_string(kPaletteSize) + "];\n";
    s += "void main() {\n    vec4 p = vec4(POSITION0.xyz, 1.0);\n    vec4 n = vec4(NORMAL0, 0.0);\n";
    if (links > 0) {
        static const char* const kParts[] = {"x", "y", "z", "w"};
        s += "    mat4 m = mat4(0.0);\n";
        for (int i = 0; i < links; ++i)
            s += std::string("    m += Palette[int(BLENDINDICES0.") + kParts[i] + ")] * BLENDWEIGHT0." + kParts[i] + ";\n";
        s += "    p = p * m;\n    n = n * m;\n";
    }
    s += "    gl_Position = p * Wvp;\n"
         "    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);\n"
         "    qel_TexCoord[1] = vec4((n * World).xyz, 0.0);\n"
         "    qel_TexCoord[2] = Eye;\n"
         // The point in the shadow map: "PSMTransform" is the entity's world x the map's matrix.
         "    qel_TexCoord[3] = p * ShadowTransform;\n"
         // Linear fog by view depth: (end - depth) / (end - start); no fog while unset.
         "    qel_Fog = Fog.y == 0.0 ? 1.0 : clamp(Fog.x + gl_Position.w * Fog.y, 0.0, 1.0);\n"
         "}\n";
    return s;
}

std::string MeshFragmentProgram(bool model3) {
    std::string s;
    for (const auto& t : kMeshTextures) s += SamplerDeclaration(t[0]);
    for (const Uniform& u : kFragmentConstants) s += Declare(u);
    if (model3)
        for (const Uniform& u : kModel3Switches) s += Declare(u);
    else
        for (const Uniform& u : kModel2Switches) s += Declare(u);
    // The shadow term where the receive switch asks (model 3) or bit 0 of the pixel render
    // type is set (model 2).
    // The skin map where the skin-divide switch asks (model 3) or bit 1 of the pixel render
    // type is set (model 2): its red channel marks the texels that take the customize colour,
    // the hair colour on an entity that takes it (HairRGB's fourth value), else the skin colour.
    s += std::string("void main() {\n    bool receives = ") + (model3 ? "ShadowRecv != 0" : "(PsType & 1) != 0") +
         ";\n    bool divide = " + (model3 ? "SkinDivide != 0" : "(PsType & 2) != 0") +
         ";\n"
         "    vec4 tex = texture(Diffuse, qel_TexCoord[0].xy);\n"
         "    if (divide) {\n"
         "        vec3 tint = HairColor.w > 0.5 ? HairColor.rgb : SkinColor.rgb;\n"
         "        tex.rgb = mix(tex.rgb, tex.rgb * tint, texture(Skin, qel_TexCoord[0].xy).r);\n"
         "    }\n"
         "    vec3 n = normalize(qel_TexCoord[1].xyz);\n"
         "    float len = length(LightDir.xyz);\n"
         "    float lit = len > 0.0 ? max(dot(n, LightDir.xyz / len), 0.0) : 0.0;\n"
         "    vec3 colour = tex.rgb * (Ambient.rgb + LightColor.rgb * lit);\n"
         // No bias of the lookup's own, as for the ground: the caster pass's depth bias.
         "    if (receives) {\n"
         "        vec4 s = qel_TexCoord[3];\n"
         "        vec3 m = s.w > 0.0 ? s.xyz / s.w : vec3(-1.0);\n"
         "        if (m.x >= 0.0 && m.x <= 1.0 && m.y >= 0.0 && m.y <= 1.0)\n"
         "            colour *= mix(1.0 - ShadowDark, 1.0, texture(ShadowMap, m));\n"
         "    }\n"
         "    colour = mix(FogCol.rgb, colour, qel_Fog);\n"
         "    qel_FragData[0] = vec4(colour, tex.a * Alpha);\n"
         "}\n";
    return s;
}

ProjectEffect MeshEffect(const std::string& stem, int links, bool model3, uint32_t passes, bool fx = false) {
    ProjectEffect e;
    e.stem = stem;
    std::string& d = e.description;
    d = "effect 1\nfile " + stem + "\n";
    for (const Uniform& u : kVertexConstants) d += Param(u);
    if (links > 0) d += "param float4x4 Palette[" + std::to_string(kPaletteSize) + "] : JointPalette\n";
    for (const auto& t : kMeshTextures) d += std::string("param texture ") + t[0] + " : " + t[1] + "\n";
    for (const Uniform& u : kFragmentConstants) d += Param(u);
    if (model3)
        for (const Uniform& u : kModel3Switches) d += Param(u);
    else
        for (const Uniform& u : kModel2Switches) d += Param(u);
    if (fx)
        for (const Uniform& u : kFxNamed) d += Param(u);
    d += "technique Tech0\n";
    const std::string vertex = fx ? FxVertexProgram(links) : MeshVertexProgram(links);
    const std::string fragment = fx ? FxFragmentProgram(model3) : MeshFragmentProgram(model3);
    for (uint32_t p = 0; p < passes; ++p) {
        d += "pass P" + std::to_string(p) + "\n";
        for (size_t unit = 0; unit < std::size(kMeshTextures); ++unit)
            d += std::string("sampler ") + kMeshTextures[unit][0] + " " + std::to_string(unit) +
                 " MINFILTER 2 MAGFILTER 2 MIPFILTER 2\n";
        e.programs.push_back({"Tech0", p, vertex, fragment});
    }
    return e;
}

ProjectEffect GlowEffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    e.description = "effect 1\nfile " + stem +
                    "\n"
                    "param float4x4 Wvp : ModelViewProjection\n"
                    "param float4x4 WorldView : WorldViewMatrix\n"
                    "param float4x4 CamRotate : WorldViewCamRotate\n"
                    "param float4 Eye : EyePosition\n"
                    "param float4 Scale : EllipsoidScale\n"
                    "param float4 Uv : UVCoord\n"
                    "param float Blend : OneDBlend\n"
                    "param float4 GlowCol : GlowColor\n"
                    "param texture UvTex : EllipsoidUVAniTex\n"
                    "param texture GlowCube : GlowCubeMap\n"
                    "technique ObjectGlow\n";
    const std::string vertex =
        "in vec4 POSITION0;\nin vec3 NORMAL0;\nin vec2 TEXCOORD0;\n"
        "uniform mat4 Wvp;\nuniform mat4 WorldView;\nuniform mat4 CamRotate;\nuniform vec4 Eye;\nuniform vec4 Scale;\n"
        "uniform vec4 Uv;\n"
        "void main() {\n"
        "    vec4 p = vec4(POSITION0.xyz, 1.0);\n"
        "    gl_Position = p * Wvp;\n"
        "    qel_TexCoord[0] = vec4(TEXCOORD0 + Uv.xy, 0.0, 1.0);\n"
        "    qel_TexCoord[1] = vec4(NORMAL0, 0.0) * CamRotate;\n"
        "    qel_TexCoord[2] = (p * WorldView) * Scale;\n"
        "}\n";
    const std::string fragment =
        "uniform sampler2D UvTex;\nuniform samplerCube GlowCube;\nuniform vec4 GlowCol;\nuniform float Blend;\n"
        "void main() {\n"
        "    vec4 uv = texture(UvTex, qel_TexCoord[0].xy);\n"
        "    vec4 cube = texture(GlowCube, qel_TexCoord[1].xyz);\n"
        "    qel_FragData[0] = GlowCol * mix(cube, uv, Blend);\n"
        "}\n";
    for (uint32_t p = 0; p < 3; ++p) {
        e.description += "pass P" + std::to_string(p) + "\nsampler UvTex 0 MINFILTER 2 MAGFILTER 2\n" +
                         "sampler GlowCube 1 MINFILTER 2 MAGFILTER 2\n";
        e.programs.push_back({"ObjectGlow", p, vertex, fragment});
    }
    return e;
}

// The blob shadows of the scene managers: "TechShadow" pass 0 draws the shadow texture on
// the ground quads with the texture's alpha, through "matWVP".
ProjectEffect MiscEffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    e.description = "effect 1\nfile " + stem +
                    "\n"
                    "param float4x4 matWVP\n"
                    "param texture srcTex\n"
                    "technique TechShadow\n"
                    "pass P0\n"
                    "sampler srcTex 0 MINFILTER 2 MAGFILTER 2\n";
    const std::string vertex =
        "in vec4 POSITION0;\nin vec2 TEXCOORD0;\nuniform mat4 matWVP;\n"
        "void main() {\n"
        "    gl_Position = vec4(POSITION0.xyz, 1.0) * matWVP;\n"
        "    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);\n"
        "}\n";
    const std::string fragment =
        "uniform sampler2D srcTex;\n"
        "void main() {\n"
        "    qel_FragData[0] = texture(srcTex, qel_TexCoord[0].xy);\n"
        "}\n";
    e.programs.push_back({"TechShadow", 0, vertex, fragment});
    return e;
}


// The post-process: technique "PostProcess". The passes draw full-target quads whose
// texture coordinates run 0 to 1, so the vertex program places the corners by them.
// Pass 0: the bright parts of "BrightMap_Src" (luminance by vPostProcess.xyz over the
// threshold vPostProcess.w, kept as colour x brightness) blurred horizontally over five
// texels of 1/512 with the weights 1, 4, 6, 4, 1 (/16). Pass 1: the vertical blur of
// "XBlurMap_Src" with the same weights. Pass 2: unused (the numbering holds). Pass 3:
// "UnderWater_Src" with its lookup moved in u by sin(v * 40 + g_fWave) * g_fDistortion * 8
// (the distortion runs up to 0.00325: some 2.6 % of the width at its largest, a ripple a
// player sees), then tinted as the world looks through water: colour x (0.45, 0.75, 0.85) +
// (0.02, 0.08, 0.12), alpha 1.
ProjectEffect PostProcessEffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    e.description = "effect 1\nfile " + stem +
                    "\n"
                    "param float4 vPostProcess\n"
                    "param texture BrightMap_Src\n"
                    "param texture XBlurMap_Src\n"
                    "param texture UnderWater_Src\n"
                    "param float g_fWave\n"
                    "param float g_fDistortion\n"
                    "technique PostProcess\n"
                    "pass P0\n"
                    "sampler BrightMap_Src 0 MINFILTER 2 MAGFILTER 2 ADDRESSU 3 ADDRESSV 3\n"
                    "pass P1\n"
                    "sampler XBlurMap_Src 0 MINFILTER 2 MAGFILTER 2 ADDRESSU 3 ADDRESSV 3\n"
                    "pass P2\n"
                    "pass P3\n"
                    "sampler UnderWater_Src 0 MINFILTER 2 MAGFILTER 2 ADDRESSU 3 ADDRESSV 3\n";
    const std::string vertex =
        "in vec4 POSITION0;\nin vec2 TEXCOORD0;\n"
        "void main() {\n"
        "    gl_Position = vec4(TEXCOORD0.x * 2.0 - 1.0, 1.0 - TEXCOORD0.y * 2.0, 0.0, 1.0);\n"
        "    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);\n"
        "}\n";
    const std::string weights = "const float W[5] = float[5](0.0625, 0.25, 0.375, 0.25, 0.0625);\n";
    const std::string bright = "uniform sampler2D BrightMap_Src;\nuniform vec4 vPostProcess;\n" + weights +
                               "vec3 Bright(vec2 uv) {\n"
                               "    vec3 c = texture(BrightMap_Src, uv).rgb;\n"
                               "    float l = dot(c, vPostProcess.xyz);\n"
                               "    return l > vPostProcess.w ? c * l : vec3(0.0);\n"
                               "}\n"
                               "void main() {\n"
                               "    vec3 sum = vec3(0.0);\n"
                               "    for (int i = 0; i < 5; ++i)\n"
                               "        sum += W[i] * Bright(qel_TexCoord[0].xy + vec2(float(i - 2) / 512.0, 0.0));\n"
                               "    qel_FragData[0] = vec4(sum, 1.0);\n"
                               "}\n";
    const std::string blur = "uniform sampler2D XBlurMap_Src;\n" + weights +
                             "void main() {\n"
                             "    vec3 sum = vec3(0.0);\n"
                             "    for (int i = 0; i < 5; ++i)\n"
                             "        sum += W[i] * texture(XBlurMap_Src, qel_TexCoord[0].xy + vec2(0.0, float(i - 2) / 512.0)).rgb;\n"
                             "    qel_FragData[0] = vec4(sum, 1.0);\n"
                             "}\n";
    const std::string unused = "void main() {\n    qel_FragData[0] = vec4(0.0);\n}\n";
    const std::string underWater = "uniform sampler2D UnderWater_Src;\nuniform float g_fWave;\nuniform float g_fDistortion;\n"
                                   "void main() {\n"
                                   "    vec2 uv = qel_TexCoord[0].xy;\n"
                                   "    uv.x += sin(uv.y * 40.0 + g_fWave) * g_fDistortion * 8.0;\n"
                                   "    vec3 c = texture(UnderWater_Src, uv).rgb;\n"
                                   "    qel_FragData[0] = vec4(c * vec3(0.45, 0.75, 0.85) + vec3(0.02, 0.08, 0.12), 1.0);\n"
                                   "}\n";
    e.programs.push_back({"PostProcess", 0, vertex, bright});
    e.programs.push_back({"PostProcess", 1, vertex, blur});
    e.programs.push_back({"PostProcess", 2, vertex, unused});
    e.programs.push_back({"PostProcess", 3, vertex, underWater});
    return e;
}

// The high-dynamic-range chain. Every pass draws one pre-transformed quad over its whole
// target (the debug view narrows the viewport to its rectangle), so the vertex program
// places the corners by the vertex order of the strip and passes the coordinates on. The
// corners are the target's own edges: the half-pixel move that every program gets after its
// main (for Direct3D's pixel centres) is taken back first, since a quad moved by it samples
// every source half a texel off and leaves a 1 by 1 target's only pixel on its edge, undrawn.
// The scene texture holds display values, as the frame without the chain shows them as they
// are; the chain measures and exposes them in linear light, Linear(c) = c x c (the display's
// curve near enough, and cheap to take back with a square root at the end).
// Luminance is dot(Linear(rgb), (0.2125, 0.7154, 0.0721)).
// - DownScale4x4, DownScale2x2: the mean of the 16 or 4 samples at "g_avSampleOffsets".
// - SampleAvgLum: the mean of log(0.0001 + luminance) over those of its 9 samples that are
//   drawn; ResampleAvgLum the mean of the drawn ones among 16 samples of that;
//   ResampleAvgLumExp exp of their mean (the average luminance). A sample of exactly black
//   is a part of the frame nothing was drawn on (the clear colour, a sky not drawn): counted,
//   each would weigh log(0.0001), so a frame half left black measured its drawn half some 100
//   times too dark and exposed it white. A texel with no drawn sample holds kUndrawn and
//   counts for nothing further on; a frame with nothing drawn measures 0.0001.
// - CalculateAdaptedLum: last + (measured - last) x k with k = 1 - exp(-"g_fElapsedTime" x
//   (2 + 8 x "g_fLuminanceLerp")), the lerp clamped to 0..1: it speeds the adaptation up, and
//   a zone whose lerp is 0 still adapts (in half a second to 63%). A last value of 0 is the
//   black the targets start with (a measured average never is 0): the first frame after the
//   targets are made takes the measurement as it is, instead of exposing the scene for a
//   black one, 180 times over, while it adapts.
// - The exposure: the key is "g_fMiddleGray", or 0.25 (the middle of the display scale,
//   0.5, in linear light) for a zone that sets none. A frame whose adapted luminance lies
//   between the key and four times it is lit as it was drawn (exposure 1): a normally lit
//   scene keeps its brightness. A darker frame is raised to the key, at most four times (so
//   a night stays dark); a brighter one is brought down to four times the key.
// - BrightPassFilter: what the exposed colour has above twice the display's white, b, as
//   b / (1 + b): only light brighter than anything the display shows blooms.
// - GaussBlur5x5, Bloom, Star: the sum of the 13, 15 or 8 samples, each times its
//   "g_avSampleWeights" (alpha 1).
// - MergeTextures_N: the sum of "g_tHDRTex0" .. N-1 each times its weight.
// - FinalScenePass: when "g_bEnableToneMap", the exposed colour through a shoulder that
//   leaves it as it is up to 0.6 (0.77 on the display) and bends what lies above towards 1
//   (slope 1 at the joint), back to display values; the scene as it is otherwise. Plus bloom
//   x "g_fBloomScale" + star x "g_fStarScale", times "g_vApplyHDRColor".rgb, alpha 1.
// - ConfirmTex: the texture; ConfirmTexR32: its red as grey.
ProjectEffect HDREffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    std::string d = "effect 1\nfile " + stem +
                    "\n"
                    "param float2 g_avSampleOffsets[16]\n"
                    "param float4 g_avSampleWeights[16]\n";
    for (int i = 0; i < 8; ++i) d += "param texture g_tHDRTex" + std::to_string(i) + "\n";
    d += "param float g_fMiddleGray\n"
         "param float g_fLuminanceLerp\n"
         "param float g_fBloomScale\n"
         "param float g_fStarScale\n"
         "param float4 g_vApplyHDRColor\n"
         "param bool g_bEnableToneMap\n"
         "param float g_fElapsedTime\n";
    // With `adapted`, the vertex program also reads the adapted luminance (the one texel of
    // that texture) for the fragments, which would each read the same texel again.
    auto quad = [](int adapted) {
        const std::string source = adapted < 0 ? "" : "g_tHDRTex" + std::to_string(adapted);
        return "in vec4 POSITION0;\nin vec2 TEXCOORD0;\n" +
               (source.empty() ? std::string() : "uniform sampler2D " + source + ";\nflat out float vAdapted;\n") +
               "void main() {\n"
               "    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
               "    gl_Position = vec4(corner.x * 2.0 - 1.0 - qel_PosFix.x, 1.0 - corner.y * 2.0 - qel_PosFix.y * qel_PosFix.z,\n"
               "                       0.5, 1.0);\n"
               "    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);\n" +
               (source.empty() ? std::string() : "    vAdapted = texture(" + source + ", vec2(0.5)).r;\n") + "}\n";
    };
    auto samplers = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "uniform sampler2D g_tHDRTex" + std::to_string(i) + ";\n";
        return s;
    };
    const std::string offsets = "uniform vec2 g_avSampleOffsets[16];\n";
    const std::string weights = "uniform vec4 g_avSampleWeights[16];\n";
    const std::string lum = "const vec3 LUM = vec3(0.2125, 0.7154, 0.0721);\n";
    const std::string linear = "vec3 Linear(vec3 c) {\n    c = max(c, vec3(0.0));\n    return c * c;\n}\n";
    const std::string exposure = linear +
                                 "uniform float g_fMiddleGray;\n"
                                 "float Exposure(float adapted) {\n"
                                 "    float key = g_fMiddleGray > 0.0 ? g_fMiddleGray : 0.25;\n"
                                 "    float a = max(adapted, 0.0001);\n"
                                 "    return min(4.0 * key / a, max(1.0, min(key / a, 4.0)));\n"
                                 "}\n";
    // Far below any log(0.0001 + luminance) (at least -9.3) and exact in 16-bit floats.
    const std::string undrawn = "const float kUndrawn = -1024.0;\n";
    // The mean of the 16 samples at "g_avSampleOffsets" that are not kUndrawn; kUndrawn when
    // none is.
    const std::string drawnMean =
        "float DrawnMean() {\n"
        "    float sum = 0.0, drawn = 0.0;\n"
        "    for (int i = 0; i < 16; ++i) {\n"
        "        float v = texture(g_tHDRTex0, qel_TexCoord[0].xy + g_avSampleOffsets[i]).r;\n"
        "        if (v > kUndrawn * 0.5) {\n"
        "            sum += v;\n"
        "            drawn += 1.0;\n"
        "        }\n"
        "    }\n"
        "    return drawn > 0.0 ? sum / drawn : kUndrawn;\n"
        "}\n";
    auto mean = [&](int n) {
        return samplers(1) + offsets +
               "void main() {\n"
               "    vec4 sum = vec4(0.0);\n"
               "    for (int i = 0; i < " + std::to_string(n) + "; ++i)\n"
               "        sum += texture(g_tHDRTex0, qel_TexCoord[0].xy + g_avSampleOffsets[i]);\n"
               "    qel_FragData[0] = sum / " + std::to_string(n) + ".0;\n"
               "}\n";
    };
    auto weighted = [&](int n) {
        return samplers(1) + offsets + weights +
               "void main() {\n"
               "    vec3 sum = vec3(0.0);\n"
               "    for (int i = 0; i < " + std::to_string(n) + "; ++i)\n"
               "        sum += g_avSampleWeights[i].rgb * texture(g_tHDRTex0, qel_TexCoord[0].xy + g_avSampleOffsets[i]).rgb;\n"
               "    qel_FragData[0] = vec4(sum, 1.0);\n"
               "}\n";
    };
    struct Technique {
        std::string name;
        int textures;
        std::string fragment;
        // The texture of the adapted luminance, read by the vertex program; -1 for none.
        int adapted = -1;
    };
    std::vector<Technique> techniques = {
        {"DownScale4x4", 1, mean(16)},
        {"SampleAvgLum", 1,
         samplers(1) + offsets + lum + linear + undrawn +
             "void main() {\n"
             "    float sum = 0.0, drawn = 0.0;\n"
             "    for (int i = 0; i < 9; ++i) {\n"
             "        float l = dot(Linear(texture(g_tHDRTex0, qel_TexCoord[0].xy + g_avSampleOffsets[i]).rgb), LUM);\n"
             "        if (l > 0.0) {\n"
             "            sum += log(0.0001 + l);\n"
             "            drawn += 1.0;\n"
             "        }\n"
             "    }\n"
             "    float m = drawn > 0.0 ? sum / drawn : kUndrawn;\n"
             "    qel_FragData[0] = vec4(m, m, m, 1.0);\n"
             "}\n"},
        {"ResampleAvgLum", 1,
         samplers(1) + offsets + undrawn + drawnMean +
             "void main() {\n"
             "    float m = DrawnMean();\n"
             "    qel_FragData[0] = vec4(m, m, m, 1.0);\n"
             "}\n"},
        {"ResampleAvgLumExp", 1,
         samplers(1) + offsets + undrawn + drawnMean +
             "void main() {\n"
             "    float m = DrawnMean();\n"
             "    float l = m > kUndrawn * 0.5 ? exp(m) : 0.0001;\n"
             "    qel_FragData[0] = vec4(l, l, l, 1.0);\n"
             "}\n"},
        {"CalculateAdaptedLum", 2,
         samplers(2) +
             "uniform float g_fLuminanceLerp;\nuniform float g_fElapsedTime;\n"
             "void main() {\n"
             "    float last = texture(g_tHDRTex0, vec2(0.5)).r;\n"
             "    float measured = texture(g_tHDRTex1, vec2(0.5)).r;\n"
             "    float k = 1.0 - exp(-g_fElapsedTime * (2.0 + 8.0 * clamp(g_fLuminanceLerp, 0.0, 1.0)));\n"
             "    float l = last > 0.0 ? last + (measured - last) * k : measured;\n"
             "    qel_FragData[0] = vec4(l, l, l, 1.0);\n"
             "}\n"},
        {"BrightPassFilter", 2,
         samplers(2) + exposure + "flat in float vAdapted;\n" +
             "void main() {\n"
             "    vec3 c = Linear(texture(g_tHDRTex0, qel_TexCoord[0].xy).rgb) * Exposure(vAdapted);\n"
             "    c = max(c - 2.0, vec3(0.0));\n"
             "    qel_FragData[0] = vec4(c / (1.0 + c), 1.0);\n"
             "}\n",
         1},
        {"GaussBlur5x5", 1, weighted(13)},
        {"DownScale2x2", 1, mean(4)},
        {"Bloom", 1, weighted(15)},
        {"Star", 1, weighted(8)},
    };
    for (int n : {2, 4, 6, 8}) {
        std::string f = samplers(n) + weights + "void main() {\n    vec3 sum = vec3(0.0);\n";
        for (int i = 0; i < n; ++i)
            f += "    sum += g_avSampleWeights[" + std::to_string(i) + "].rgb * texture(g_tHDRTex" + std::to_string(i) +
                 ", qel_TexCoord[0].xy).rgb;\n";
        f += "    qel_FragData[0] = vec4(sum, 1.0);\n}\n";
        techniques.push_back({"MergeTextures_" + std::to_string(n), n, f});
    }
    techniques.push_back(
        {"FinalScenePass", 4,
         samplers(4) + exposure +
             "uniform float g_fBloomScale;\nuniform float g_fStarScale;\nuniform vec4 g_vApplyHDRColor;\n"
             "uniform bool g_bEnableToneMap;\nflat in float vAdapted;\n"
             "void main() {\n"
             "    vec2 uv = qel_TexCoord[0].xy;\n"
             "    vec3 s = texture(g_tHDRTex0, uv).rgb;\n"
             "    if (g_bEnableToneMap) {\n"
             "        s = Linear(s) * Exposure(vAdapted);\n"
             "        vec3 over = max(s - 0.6, vec3(0.0));\n"
             "        s = sqrt(min(s, vec3(0.6)) + over / (1.0 + over / 0.4));\n"
             "    }\n"
             "    s += texture(g_tHDRTex1, uv).rgb * g_fBloomScale + texture(g_tHDRTex2, uv).rgb * g_fStarScale;\n"
             "    qel_FragData[0] = vec4(s * g_vApplyHDRColor.rgb, 1.0);\n"
             "}\n",
         3});
    techniques.push_back({"ConfirmTex", 1,
                          samplers(1) + "void main() {\n    qel_FragData[0] = vec4(texture(g_tHDRTex0, "
                                        "qel_TexCoord[0].xy).rgb, 1.0);\n}\n"});
    techniques.push_back({"ConfirmTexR32", 1,
                          samplers(1) + "void main() {\n    float r = texture(g_tHDRTex0, qel_TexCoord[0].xy).r;\n"
                                        "    qel_FragData[0] = vec4(r, r, r, 1.0);\n}\n"});
    for (const Technique& t : techniques) {
        d += "technique " + t.name + "\npass P0\n";
        for (int i = 0; i < t.textures; ++i) d += "sampler g_tHDRTex" + std::to_string(i) + " " + std::to_string(i) + "\n";
        e.programs.push_back({t.name, 0, quad(t.adapted), t.fragment});
    }
    e.description = d;
    return e;
}

// The terrain: "TerrainSplatting" lays layers 1 to 3 over layer 0 by the alpha map's red,
// green and blue (the layers repeat by "RenderParameter", the alpha map spans the patch at
// the second coordinate set), multiplies by the light map (its alpha, the colour map's shade,
// in passes 0 to 3; its colour in the edit passes 4 to 7), lights by the sun and the point
// lights and fogs linearly by view depth ("vFogParam".x + depth x .y). "TerrainOneTexture"
// draws the colour map times its alpha, lit and fogged alike; "TerrainLakePos" the ground
// below "fLakeHeight"; "TerrainMark" the decals (pass 0) and foot marks (pass 1), faded by
// "fForceAlpha" and by height ("vFogParam".z + y x .w). The shadow-map passes of
// "TerrainSplatting" (2, 3, 6 and 7) scale the lit colour by (1 - "ShadowDarkness") where the
// map's depth at the point's place in "PSM" (by "PSMTransform") is nearer than its own.
ProjectEffect TerrainEffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    std::string& d = e.description;
    d = "effect 1\nfile " + stem + "\n";
    static const char* const kParams[] = {
        "float4x4 matWVP",
        "float4x4 matWV",
        "float4 vFogColor",
        "float4 vFogParam",
        "float fLakeHeight",
        "float fLakeAlphaSlope",
        "texture texSrc0",
        "float fForceAlpha",
        "float4 Eye : EyePosition",
        "float4 LightDir : LightDirection",
        "float4 LightColor : LightDiffuse",
        "float4 Ambient : GlobalAmbient",
        "float4 Specular : LightSpecular",
        "texture Layer0 : DiffuseMap0",
        "texture Layer1 : DiffuseMap1",
        "texture Layer2 : DiffuseMap2",
        "texture Layer3 : DiffuseMap3",
        "texture LayerNs0 : NormSpecMap0",
        "texture LayerNs1 : NormSpecMap1",
        "texture LayerNs2 : NormSpecMap2",
        "texture LayerNs3 : NormSpecMap3",
        "texture Blend : AlphaMap",
        "texture Light : LightMap",
        "float4 Repeat : RenderParameter",
        "float4 PLCount : PointLightCount",
        "float4 PLPos[8] : PointLightPos",
        "float4 PLDiffuse[8] : PointLightDiffuse",
        "float4 PLAmbient[8] : PointLightAmbient",
        "float4 PLAtten[8] : PointLightAtten",
        "float4 PLFrame[8] : PointLightEnableFrame",
        "texture PLFrameMap : PLFrameTex",
        "float4x4 ShadowTransform : PSMTransform",
        "texture ShadowMap : PSM",
        "float ShadowDark : ShadowDarkness",
    };
    for (const char* p : kParams) d += std::string("param ") + p + "\n";

    const std::string vertex =
        "in vec4 POSITION0;\nin vec3 NORMAL0;\nin vec2 TEXCOORD0;\nin vec2 TEXCOORD1;\n"
        "uniform mat4 matWVP;\nuniform mat4 matWV;\nuniform vec4 vFogParam;\n"
        "void main() {\n"
        "    vec4 p = vec4(POSITION0.xyz, 1.0);\n"
        "    gl_Position = p * matWVP;\n"
        "    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);\n"
        "    qel_TexCoord[1] = vec4(TEXCOORD1, 0.0, 1.0);\n"
        "    qel_TexCoord[2] = vec4(NORMAL0, 0.0);\n"
        "    qel_TexCoord[3] = p;\n"
        "    qel_Fog = clamp(vFogParam.x + gl_Position.w * vFogParam.y, 0.0, 1.0);\n"
        "}\n";
    // The sun (ambient plus diffuse by the normal) and the point lights, fading linearly to
    // their range.
    const std::string lighting =
        "uniform vec4 LightDir;\nuniform vec4 LightColor;\nuniform vec4 Ambient;\nuniform vec4 vFogColor;\n"
        "uniform vec4 PLCount;\nuniform vec4 PLPos[8];\nuniform vec4 PLDiffuse[8];\n"
        "vec3 qel_Lit(vec3 colour) {\n"
        "    vec3 n = normalize(qel_TexCoord[2].xyz);\n"
        "    float len = length(LightDir.xyz);\n"
        "    float sun = len > 0.0 ? max(dot(n, LightDir.xyz / len), 0.0) : 0.0;\n"
        "    vec3 light = Ambient.rgb + LightColor.rgb * sun;\n"
        "    int count = int(max(PLCount.x, PLCount.y));\n"
        "    for (int i = 0; i < 8; ++i) {\n"
        "        if (i >= count) break;\n"
        "        vec3 to = PLPos[i].xyz - qel_TexCoord[3].xyz;\n"
        "        float d = length(to);\n"
        "        float reach = PLPos[i].w > 0.0 ? clamp(1.0 - d / PLPos[i].w, 0.0, 1.0) : 0.0;\n"
        "        float facing = d > 0.0 ? max(dot(n, to / d), 0.0) : 1.0;\n"
        "        light += PLDiffuse[i].rgb * reach * facing;\n"
        "    }\n"
        "    return mix(vFogColor.rgb, colour * light, qel_Fog);\n"
        "}\n";
    // What the shadow-map passes and the normal maps will read; declared so that the drawers
    // can set them.
    const std::string reserved =
        "uniform vec4 Eye;\nuniform vec4 Specular;\nuniform sampler2D LayerNs0;\nuniform sampler2D LayerNs1;\n"
        "uniform sampler2D LayerNs2;\nuniform sampler2D LayerNs3;\nuniform vec4 PLAmbient[8];\n"
        "uniform vec4 PLAtten[8];\nuniform vec4 PLFrame[8];\nuniform sampler2D PLFrameMap;\n"
        "uniform mat4 ShadowTransform;\nuniform sampler2DShadow ShadowMap;\nuniform float ShadowDark;\n";
    const std::string splatSamplers = reserved +
        "uniform sampler2D Layer0;\nuniform sampler2D Layer1;\nuniform sampler2D Layer2;\nuniform sampler2D Layer3;\n"
        "uniform sampler2D Blend;\nuniform sampler2D Light;\nuniform vec4 Repeat;\n";
    // The shadow passes: the ground point in the map by "PSMTransform"; where the map's
    // depth is nearer than the point's, the lit colour loses "ShadowDarkness" of itself. The
    // comparison takes no bias of its own: the map spans the whole view in depth, so a metre
    // along the light is a few ten-thousandths of it, and any fixed bias large enough to
    // matter would light every shadow near its caster; the caster pass's own depth bias
    // keeps a receiver that also casts from shadowing itself.
    const std::string shadowTerm =
        "float qel_Shadow() {\n"
        "    vec4 s = qel_TexCoord[3] * ShadowTransform;\n"
        "    if (s.w <= 0.0) return 1.0;\n"
        "    vec3 m = s.xyz / s.w;\n"
        "    if (m.x < 0.0 || m.x > 1.0 || m.y < 0.0 || m.y > 1.0) return 1.0;\n"
        "    return mix(1.0 - ShadowDark, 1.0, texture(ShadowMap, m));\n"
        "}\n";
    auto splatFragment = [&](bool edit, bool shadow) {
        return splatSamplers + lighting + (shadow ? shadowTerm : std::string()) +
               "void main() {\n"
               "    vec2 uv = qel_TexCoord[0].xy;\n"
               "    vec4 w = texture(Blend, qel_TexCoord[1].xy);\n"
               "    vec3 c = texture(Layer0, uv * Repeat.x).rgb;\n"
               "    c = mix(c, texture(Layer1, uv * Repeat.y).rgb, w.r);\n"
               "    c = mix(c, texture(Layer2, uv * Repeat.z).rgb, w.g);\n"
               "    c = mix(c, texture(Layer3, uv * Repeat.w).rgb, w.b);\n"
               "    vec4 l = texture(Light, qel_TexCoord[1].xy);\n" +
               std::string(edit ? "    c *= l.rgb;\n" : "    c *= l.a;\n") +
               std::string(shadow ? "    qel_FragData[0] = vec4(qel_Lit(c) * qel_Shadow(), 1.0);\n"
                                  : "    qel_FragData[0] = vec4(qel_Lit(c), 1.0);\n") +
               "}\n";
    };
    const std::string oneFragment = "uniform sampler2D Layer0;\n" + lighting +
                                    "void main() {\n"
                                    "    vec4 t = texture(Layer0, qel_TexCoord[0].xy);\n"
                                    "    qel_FragData[0] = vec4(qel_Lit(t.rgb * t.a), 1.0);\n"
                                    "}\n";
    const std::string lakeFragment =
        "uniform sampler2D Layer0;\nuniform float fLakeHeight;\nuniform float fLakeAlphaSlope;\n"
        "void main() {\n"
        "    float below = fLakeHeight - qel_TexCoord[3].y;\n"
        "    if (below < 0.0) discard;\n"
        "    vec4 t = texture(Layer0, qel_TexCoord[0].xy);\n"
        "    qel_FragData[0] = vec4(t.rgb, clamp(below * fLakeAlphaSlope, 0.0, 1.0));\n"
        "}\n";
    const std::string markVertex =
        "in vec4 POSITION0;\nin vec2 TEXCOORD0;\nuniform mat4 matWVP;\nuniform vec4 vFogParam;\n"
        "void main() {\n"
        "    vec4 p = vec4(POSITION0.xyz, 1.0);\n"
        "    gl_Position = p * matWVP;\n"
        "    qel_TexCoord[0] = vec4(TEXCOORD0, 0.0, 1.0);\n"
        "    qel_TexCoord[1] = vec4(clamp(vFogParam.z + p.y * vFogParam.w, 0.0, 1.0));\n"
        "    qel_Fog = clamp(vFogParam.x + gl_Position.w * vFogParam.y, 0.0, 1.0);\n"
        "}\n";
    const std::string markFragment =
        "uniform sampler2D texSrc0;\nuniform float fForceAlpha;\nuniform vec4 vFogColor;\n"
        "void main() {\n"
        "    vec4 t = texture(texSrc0, qel_TexCoord[0].xy);\n"
        "    qel_FragData[0] = vec4(mix(vFogColor.rgb, t.rgb, qel_Fog), t.a * fForceAlpha * qel_TexCoord[1].x);\n"
        "}\n";

    const std::string wrap = " MINFILTER 2 MAGFILTER 2 MIPFILTER 2 ADDRESSU 1 ADDRESSV 1\n";
    const std::string clamp = " MINFILTER 2 MAGFILTER 2 MIPFILTER 2 ADDRESSU 3 ADDRESSV 3\n";
    d += "technique TerrainSplatting\n";
    for (uint32_t p = 0; p < 8; ++p) {
        d += "pass P" + std::to_string(p) + "\n";
        for (int layer = 0; layer < 4; ++layer)
            d += "sampler Layer" + std::to_string(layer) + " " + std::to_string(layer) + wrap;
        d += "sampler Blend 4" + clamp + "sampler Light 5" + clamp;
        const bool shadow = p == 2 || p == 3 || p == 6 || p == 7;
        if (shadow) d += "sampler ShadowMap 6 MINFILTER 1 MAGFILTER 1 ADDRESSU 3 ADDRESSV 3\n";
        e.programs.push_back({"TerrainSplatting", p, vertex, splatFragment(p >= 4, shadow)});
    }
    d += "technique TerrainOneTexture\n";
    for (uint32_t p = 0; p < 4; ++p) {
        d += "pass P" + std::to_string(p) + "\nsampler Layer0 0" + clamp;
        e.programs.push_back({"TerrainOneTexture", p, vertex, oneFragment});
    }
    d += "technique TerrainLakePos\npass P0\nsampler Layer0 0" + clamp;
    e.programs.push_back({"TerrainLakePos", 0, vertex, lakeFragment});
    d += "technique TerrainMark\n";
    for (uint32_t p = 0; p < 2; ++p) {
        d += "pass P" + std::to_string(p) + "\nsampler texSrc0 0" + clamp;
        e.programs.push_back({"TerrainMark", p, markVertex, markFragment});
    }
    return e;
}

// The sky: technique "Skybox". The vertex's elevation e is the y of its direction from
// the dome's centre (1 at the zenith, 0 at the horizon). Pass 0, the dome: "srcTex0" lit by
// min("g_vLightAmbient" + "g_vLightDiffuse", 1) and faded towards "vFogColor" below the
// horizon band: colour = mix(fog, lit, clamp(e / 0.25, 0, 1)), alpha 1. Pass 1, a cloud
// layer: "srcTex0" at its coordinates moved along u by "fFlowCloud", lit and faded the same
// way, its alpha times the alpha of "srcTex1" at the unmoved coordinates; the device blends.
ProjectEffect SkyboxEffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    e.description = "effect 1\nfile " + stem +
                    "\n"
                    "param float4x4 matWVP\n"
                    "param float4 matScale\n"
                    "param texture srcTex0\n"
                    "param texture srcTex1\n"
                    "param float fFlowCloud\n"
                    "param float4 vFogParam\n"
                    "param float4 vFogColor\n"
                    "param float4 g_vLightAmbient\n"
                    "param float4 g_vLightDiffuse\n"
                    "technique Skybox\n"
                    "pass P0\n"
                    "sampler srcTex0 0 MINFILTER 2 MAGFILTER 2 MIPFILTER 2 ADDRESSU 1 ADDRESSV 1\n"
                    "pass P1\n"
                    "sampler srcTex0 0 MINFILTER 2 MAGFILTER 2 MIPFILTER 2 ADDRESSU 1 ADDRESSV 1\n"
                    "sampler srcTex1 1 MINFILTER 2 MAGFILTER 2 MIPFILTER 2 ADDRESSU 1 ADDRESSV 1\n";
    const std::string vertex =
        "in vec4 POSITION0;\nin vec3 NORMAL0;\nin vec2 TEXCOORD0;\n"
        "uniform mat4 matWVP;\nuniform vec4 matScale;\nuniform float fFlowCloud;\n"
        "void main() {\n"
        "    vec4 p = vec4(POSITION0.xyz, 1.0);\n"
        "    gl_Position = p * matWVP;\n"
        "    float len = length(POSITION0.xyz);\n"
        "    float e = len > 0.0 ? POSITION0.y / len : 1.0;\n"
        "    qel_TexCoord[0] = vec4(TEXCOORD0, TEXCOORD0.x + fFlowCloud, TEXCOORD0.y);\n"
        "    qel_TexCoord[1] = vec4(e, 0.0, 0.0, 1.0);\n"
        "}\n";
    const std::string common =
        "uniform sampler2D srcTex0;\nuniform vec4 vFogParam;\nuniform vec4 vFogColor;\n"
        "uniform vec4 g_vLightAmbient;\nuniform vec4 g_vLightDiffuse;\n"
        "vec3 qel_Sky(vec3 tex) {\n"
        "    vec3 lit = tex * min(g_vLightAmbient.rgb + g_vLightDiffuse.rgb, vec3(1.0));\n"
        "    return mix(vFogColor.rgb, lit, clamp(qel_TexCoord[1].x / 0.25, 0.0, 1.0));\n"
        "}\n";
    const std::string dome = common +
                             "void main() {\n"
                             "    vec4 t = texture(srcTex0, qel_TexCoord[0].xy);\n"
                             "    qel_FragData[0] = vec4(qel_Sky(t.rgb), 1.0);\n"
                             "}\n";
    const std::string cloud = common +
                              "uniform sampler2D srcTex1;\n"
                              "void main() {\n"
                              "    vec4 t = texture(srcTex0, qel_TexCoord[0].zw);\n"
                              "    float a = t.a * texture(srcTex1, qel_TexCoord[0].xy).a;\n"
                              "    qel_FragData[0] = vec4(qel_Sky(t.rgb), a);\n"
                              "}\n";
    e.programs.push_back({"Skybox", 0, vertex, dome});
    e.programs.push_back({"Skybox", 1, vertex, cloud});
    return e;
}

// The lake: technique "LakeWater", pass 0 with the reflection, pass 1 without it. Per pixel:
// - the bump normal n = "texLakeBump" x 2 - 1 at the world (x, z) x "g_fWaveLength" x 0.01,
//   moved along the wind direction (the x axis through "g_mWindDirection") by
//   "g_fElapsedTime" x "g_fWindForce" (the lake clock's unit: 0.001 per second of frames);
// - both targets' coordinates (the reflection's through "g_mWorldReflectionViewProjection",
//   the refraction's through "g_mWorldViewProjection", as 0.5 + 0.5 x xy / w with y down)
//   moved by n.xy x "g_fWaveHeight" x 0.01;
// - the fresnel term F = (1 - max(v.y, 0))^2 of the unit vector v from the point to
//   "g_vCameraPos" (0 in pass 1): with the zones' alpha range (0.1 to 0.8) and dull blend
//   (0.589) a lake seen from a few units over its shore mirrors the sky plainly;
// - colour = mix(refraction, reflection, F), then mixed towards "g_cDullColor" by
//   "g_fdullBlendFactor" x (1 - F), plus "g_cSpecularColor" x "g_fSpecAdd" x
//   max(dot(m, h), 0)^"g_fSpecPower", with m = normalize(n.x x "g_fSpecPerturb", 1,
//   n.y x "g_fSpecPerturb") and h the half vector of v and "g_vLightPos";
// - fog: mix("g_vFogColor", colour, clamp("g_vFogParam".x + depth x .y, 0, 1));
// - alpha: mix("g_vAlphaMinMax".x, .y, F); the device blends.
ProjectEffect LakeWaterEffect(const std::string& stem) {
    ProjectEffect e;
    e.stem = stem;
    std::string& d = e.description;
    d = "effect 1\nfile " + stem + "\n";
    static const char* const kParams[] = {
        "float4 g_vFogParam",
        "float4 g_vFogColor",
        "texture texLakeBump",
        "texture texReflection",
        "texture texRefraction",
        "float4x4 g_mWorldViewProjection",
        "float4x4 g_mWorldReflectionViewProjection",
        "float4x4 g_mWindDirection",
        "float g_fWindForce",
        "float g_fWaveLength",
        "float g_fWaveHeight",
        "float g_fElapsedTime",
        "int g_ifresnelMode",
        "float g_fDrawMode",
        "float g_fdullBlendFactor",
        "float g_fSpecPerturb",
        "float g_fSpecPower",
        "float g_fSpecAdd",
        "float2 g_vAlphaMinMax",
        "float4 g_vCameraPos",
        "float4 g_vLightPos",
        "float4 g_cDullColor",
        "float4 g_cAmbientColor",
        "float4 g_cDiffuseColor",
        "float4 g_cSpecularColor",
    };
    for (const char* p : kParams) d += std::string("param ") + p + "\n";
    const std::string clamp = " MINFILTER 2 MAGFILTER 2 ADDRESSU 3 ADDRESSV 3\n";
    d += "technique LakeWater\n";
    for (int p = 0; p < 2; ++p)
        d += "pass P" + std::to_string(p) + "\nsampler texLakeBump 0 MINFILTER 2 MAGFILTER 2 ADDRESSU 1 ADDRESSV 1\n" +
             "sampler texReflection 1" + clamp + "sampler texRefraction 2" + clamp;
    const std::string vertex =
        "in vec4 POSITION0;\nin vec2 TEXCOORD0;\n"
        "uniform mat4 g_mWorldViewProjection;\nuniform mat4 g_mWorldReflectionViewProjection;\n"
        "uniform vec4 g_vFogParam;\n"
        "void main() {\n"
        "    vec4 p = vec4(POSITION0.xyz, 1.0);\n"
        "    gl_Position = p * g_mWorldViewProjection;\n"
        "    qel_TexCoord[0] = p;\n"
        "    qel_TexCoord[1] = p * g_mWorldReflectionViewProjection;\n"
        "    qel_TexCoord[2] = gl_Position;\n"
        "    qel_Fog = clamp(g_vFogParam.x + gl_Position.w * g_vFogParam.y, 0.0, 1.0);\n"
        "}\n";
    auto fragment = [](bool reflection) {
        return std::string(
                   "uniform sampler2D texLakeBump;\nuniform sampler2D texReflection;\nuniform sampler2D texRefraction;\n"
                   "uniform mat4 g_mWindDirection;\nuniform float g_fWindForce;\nuniform float g_fWaveLength;\n"
                   "uniform float g_fWaveHeight;\nuniform float g_fElapsedTime;\nuniform int g_ifresnelMode;\n"
                   "uniform float g_fDrawMode;\nuniform float g_fdullBlendFactor;\nuniform float g_fSpecPerturb;\n"
                   "uniform float g_fSpecPower;\nuniform float g_fSpecAdd;\nuniform vec2 g_vAlphaMinMax;\n"
                   "uniform vec4 g_vCameraPos;\nuniform vec4 g_vLightPos;\nuniform vec4 g_cDullColor;\n"
                   "uniform vec4 g_cAmbientColor;\nuniform vec4 g_cDiffuseColor;\nuniform vec4 g_cSpecularColor;\n"
                   "uniform vec4 g_vFogColor;\n"
                   "vec2 qel_Screen(vec4 c) {\n"
                   "    return c.w != 0.0 ? vec2(0.5 + 0.5 * c.x / c.w, 0.5 - 0.5 * c.y / c.w) : vec2(0.5);\n"
                   "}\n"
                   "void main() {\n"
                   "    vec3 world = qel_TexCoord[0].xyz;\n"
                   "    vec2 wind = (vec4(1.0, 0.0, 0.0, 0.0) * g_mWindDirection).xy;\n"
                   "    vec2 uv = world.xz * g_fWaveLength * 0.01 + wind * g_fElapsedTime * g_fWindForce;\n"
                   "    vec3 n = texture(texLakeBump, uv).rgb * 2.0 - 1.0;\n"
                   "    vec2 shift = n.xy * g_fWaveHeight * 0.01;\n"
                   "    vec3 to = g_vCameraPos.xyz - world;\n"
                   "    vec3 v = length(to) > 0.0 ? normalize(to) : vec3(0.0, 1.0, 0.0);\n") +
               (reflection ? "    float f = pow(1.0 - max(v.y, 0.0), 2.0);\n"
                             "    vec3 reflected = texture(texReflection, qel_Screen(qel_TexCoord[1]) + shift).rgb;\n"
                           : "    float f = 0.0;\n    vec3 reflected = vec3(0.0);\n") +
               "    vec3 refracted = texture(texRefraction, qel_Screen(qel_TexCoord[2]) + shift).rgb;\n"
               "    vec3 colour = mix(refracted, reflected, f);\n"
               "    colour = mix(colour, g_cDullColor.rgb, g_fdullBlendFactor * (1.0 - f));\n"
               "    vec3 m = normalize(vec3(n.x * g_fSpecPerturb, 1.0, n.y * g_fSpecPerturb));\n"
               "    float ll = length(g_vLightPos.xyz);\n"
               "    vec3 l = ll > 0.0 ? g_vLightPos.xyz / ll : vec3(0.0, 1.0, 0.0);\n"
               "    vec3 h = normalize(l + v);\n"
               "    colour += g_cSpecularColor.rgb * g_fSpecAdd * pow(max(dot(m, h), 0.0), g_fSpecPower);\n"
               "    colour = mix(g_vFogColor.rgb, colour, qel_Fog);\n"
               "    qel_FragData[0] = vec4(colour, mix(g_vAlphaMinMax.x, g_vAlphaMinMax.y, f));\n"
               "}\n";
    };
    e.programs.push_back({"LakeWater", 0, vertex, fragment(true)});
    e.programs.push_back({"LakeWater", 1, vertex, fragment(false)});
    return e;
}

}  // namespace

std::vector<ProjectEffect> PredefinedProjectEffects() {
    std::vector<ProjectEffect> out;
    // The passes the groups begin: up to 7 for the mesh files, up to 12 for effect meshes.
    constexpr uint32_t kMeshPasses = 8;
    constexpr uint32_t kFxPasses = 13;
    for (const char* variant : {"_v3_0", "_v2_0"}) {
        const bool model3 = std::string(variant) == "_v3_0";
        out.push_back(MeshEffect(std::string("object") + variant, 0, model3, kMeshPasses));
        out.push_back(MeshEffect(std::string("FXobject") + variant, 0, model3, kFxPasses, true));
        for (int links = 1; links <= 4; ++links) {
            out.push_back(MeshEffect("skinning" + std::to_string(links) + variant, links, model3, kMeshPasses));
            out.push_back(MeshEffect("fxskinning" + std::to_string(links) + variant, links, model3, kFxPasses, true));
        }
        out.push_back(GlowEffect(std::string("Glow") + variant));
        out.push_back(MiscEffect(std::string("Misc") + variant));
        out.push_back(TerrainEffect(std::string("terrain") + variant));
        out.push_back(PostProcessEffect(std::string("postprocess") + variant));
        out.push_back(HDREffect(std::string("HDR") + variant));
        out.push_back(SkyboxEffect(std::string("Skybox") + variant));
        out.push_back(LakeWaterEffect(std::string("LakeWater") + variant));
    }
    return out;
}

}  // namespace plat::d3dx
