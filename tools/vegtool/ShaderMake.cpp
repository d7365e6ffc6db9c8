#include "vegtool/ShaderMake.h"

#include <cstring>
#include <map>

#include "platform/render/D3DXShader.h"

namespace vegtool {

namespace {

using plat::d3dx::ShaderSymbol;

// Where each constant lives, the same in every program that reads it. Vertex and pixel
// programs have register files of their own; a constant both read sits at the same index in
// both.
struct Slot {
    uint32_t set;    // 2 float4, 3 sampler
    uint32_t index;
    uint32_t count;
    uint32_t kind;   // 0 scalar, 1 vector, 2 matrix rows, 3 matrix columns, 4 object
};

const std::map<std::string, Slot>& Slots() {
    static const std::map<std::string, Slot> slots = {
        // Matrices as rows: the registers then hold the columns of the matrix the renderer
        // hands over, which is what a row vector times the matrix needs.
        {"g_mModelViewProj", {2, 0, 4, 2}},
        // As columns: the registers hold its rows, the images of the axes (c5 the view's up).
        {"g_mCameraFacingMatrix", {2, 4, 4, 3}},
        {"g_vTreePosAndScale", {2, 8, 1, 1}},
        {"g_vTreeRotation", {2, 9, 1, 1}},
        {"g_vLodProfile", {2, 10, 1, 1}},
        {"g_vFogParams", {2, 11, 1, 1}},
        {"g_vFogColor", {2, 12, 1, 1}},
        {"g_vCameraPosition", {2, 13, 1, 1}},
        {"g_vCameraDirection", {2, 14, 1, 1}},
        {"g_vLightDir", {2, 15, 1, 1}},
        {"g_vMaterialExtras", {2, 16, 1, 1}},
        {"g_vMaterialTransmission", {2, 17, 1, 1}},
        {"g_vWindDir", {2, 18, 1, 1}},
        {"g_vWindTimes", {2, 19, 1, 1}},
        {"g_vWindDistances", {2, 20, 1, 1}},
        {"g_vWindLeaves", {2, 21, 1, 1}},
        {"g_vWindGust", {2, 22, 1, 1}},
        {"g_vWindGustHints", {2, 23, 1, 1}},
        {"g_vCameraAngles", {2, 25, 1, 1}},
        {"g_fNum360Images", {2, 26, 1, 0}},
        {"g_vCameraAzimuthTrig", {2, 27, 1, 1}},
        {"g_vVertBillboardDimensions", {2, 28, 1, 1}},
        {"g_avBillboardTangents", {2, 29, 3, 1}},
        {"g_fHorzBillboardFade", {2, 32, 1, 0}},
        {"g_vHorzBillboardTexCoords", {2, 33, 1, 1}},
        {"g_vHorzBillboardDimensions", {2, 34, 1, 1}},
        {"g_av360TexCoords", {2, 35, 50, 1}},
        {"g_mGrassUnitBillboard", {2, 90, 4, 2}},
        {"g_vGrassInfo", {2, 94, 1, 1}},
        {"g_vMyPosition", {2, 95, 1, 1}},
        // Pixel-side only.
        {"g_vMaterialAmbient", {2, 0, 1, 1}},
        {"g_vMaterialDiffuse", {2, 1, 1, 1}},
        {"g_vMaterialEmissive", {2, 3, 1, 1}},
        {"g_vPickColorValue", {2, 4, 1, 1}},
        {"g_fGlobalAlpha", {2, 5, 1, 0}},
        {"samDiffuse", {3, 0, 1, 4}},
        {"samGrassBlades", {3, 0, 1, 4}},
        {"samOverlay", {3, 0, 1, 4}},
    };
    return slots;
}

std::vector<ShaderSymbol> Symbols(const std::vector<std::string>& names) {
    std::vector<ShaderSymbol> out;
    for (const std::string& name : names) {
        const Slot& s = Slots().at(name);
        ShaderSymbol symbol;
        symbol.name = name;
        symbol.registerSet = s.set;
        symbol.registerIndex = s.index;
        symbol.registerCount = s.count;
        symbol.parameterClass = s.kind;
        if (s.kind == 2 || s.kind == 3) symbol.rows = symbol.columns = 4;
        if (s.kind == 0) symbol.columns = 1;
        if (s.count > 1 && s.kind == 1) symbol.elements = s.count;
        if (s.set == 3) {
            symbol.parameterType = 12;
            symbol.columns = 1;
        }
        out.push_back(symbol);
    }
    return out;
}

// The numbers the programs use, kept above every named constant.
//   c240 (1/255, 2/255, -1, 0)   c241 (0.5, 2, 1, 0.01)   c242 (1/2pi, 2pi, 1/0.95, 1e-6)
//   c244..c251 the billboard corners, per code: (right side, top side, u, v)   c252 (4, 0, 0, 0)
const char kVertexNumbers[] =
    "def c240, 0.003921569, 0.007843138, -1.0, 0.0\n"
    "def c241, 0.5, 2.0, 1.0, 0.01\n"
    "def c242, 0.1591549, 6.2831853, 1.0526316, 0.000001\n"
    "def c244, 1.0, 1.0, 1.0, 0.0\n"
    "def c245, 0.0, 1.0, 0.0, 0.0\n"
    "def c246, 0.0, 0.0, 0.0, 1.0\n"
    "def c247, 1.0, 0.0, 1.0, 1.0\n"
    "def c248, 1.0, 1.0, 1.0, 0.0\n"
    "def c249, 0.0, 1.0, 0.0, 0.0\n"
    "def c250, 0.0, 0.0, 0.0, 1.0\n"
    "def c251, 1.0, 0.0, 1.0, 1.0\n"
    "def c252, 4.0, 0.0, 0.0, 0.0\n";

// Output names: the position and three texture-coordinate sets.
struct Outputs {
    std::string head;  // version and output declarations
    std::string pos, t0, t1, t2;
};

Outputs VertexOutputs(int model) {
    if (model == 3)
        return {"vs_3_0\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\n", "o0", "o1", "o2",
                "o3"};
    return {"vs_2_0\n", "oPos", "oT0", "oT1", "oT2"};
}

// With r4 the world position (w = 1): the clip position, and in `fog` the fog colour with
// the fog factor (1 near, 0 at the fog's end) from the depth along the view.
std::string ClipAndFog(const Outputs& o) {
    return "mov r4.w, c241.z\n"
           "dp4 " + o.pos + ".x, r4, c0\n"
           "dp4 " + o.pos + ".y, r4, c1\n"
           "dp4 " + o.pos + ".z, r4, c2\n"
           "dp4 " + o.pos + ".w, r4, c3\n"
           "add r7.xyz, r4, -c13\n"
           "dp3 r7.y, r7, c14\n"
           "add r7.z, c11.x, -r7.y\n"
           "rcp r7.w, c11.y\n"
           "mul r7.z, r7.z, r7.w\n"
           "max r7.z, r7.z, c240.w\n"
           "min r7.z, r7.z, c241.z\n"
           "mov " + o.t1 + ".xyz, c12\n"
           "mov " + o.t1 + ".w, r7.z\n";
}

// r0.xyz swayed along the wind: a triangle wave of the first wind time, its phase from the
// position, by the weight in `weight` and the wind's distance (with the gust).
std::string Sway(const std::string& weight) {
    return "add r3.x, r0.x, r0.z\n"
           "mad r3.x, r3.x, c241.w, c19.x\n"
           "frc r3.x, r3.x\n"
           "mad r3.x, r3.x, c241.y, c240.z\n"
           "abs r3.x, r3.x\n"
           "mad r3.x, r3.x, c241.y, c240.z\n"
           "mul r3.x, r3.x, " + weight + "\n"
           "mad r3.y, c22.x, c23.x, c20.x\n"
           "mul r3.x, r3.x, r3.y\n"
           "mad r0.xyz, c18, r3.x, r0\n";
}

// r4 = r0 turned about the up axis by the instance's rotation, scaled and moved to the
// instance; r5 = the normal r1 turned alike; r6.x = its light (wrapped: 0.5 + 0.5 n.l).
const char kPlace[] =
    "mul r4.x, r0.x, c9.y\n"
    "mad r4.x, r0.z, c9.x, r4.x\n"
    "mul r4.z, r0.z, c9.y\n"
    "mad r4.z, -r0.x, c9.x, r4.z\n"
    "mov r4.y, r0.y\n"
    "mad r4.xyz, r4, c8.w, c8\n"
    "mul r5.x, r1.x, c9.y\n"
    "mad r5.x, r1.z, c9.x, r5.x\n"
    "mul r5.z, r1.z, c9.y\n"
    "mad r5.z, -r1.x, c9.x, r5.z\n"
    "mov r5.y, r1.y\n"
    "dp3 r6.x, r5, r5\n"
    "add r6.x, r6.x, c242.w\n"
    "rsq r6.x, r6.x\n"
    "mul r5.xyz, r5, r6.x\n"
    "dp3 r6.x, r5, c15\n"
    "mad r6.x, r6.x, c241.x, c241.x\n";

// The tree's share of the LOD blend: whole above LOD 0, fading out as the billboard comes.
std::string TreeTexture(const Outputs& o, const std::string& uv) {
    return "add r8.x, c9.w, c241.z\n"
           "max r8.x, r8.x, c240.w\n"
           "min r8.x, r8.x, c241.z\n"
           "mov " + o.t0 + ".xy, " + uv + "\n"
           "mov " + o.t0 + ".z, r8.x\n"
           "mov " + o.t0 + ".w, r6.x\n";
}

const std::vector<std::string> kTreeVertexConstants = {
    "g_mModelViewProj", "g_vTreePosAndScale", "g_vTreeRotation", "g_vLodProfile", "g_vFogParams", "g_vFogColor",
    "g_vCameraPosition", "g_vCameraDirection", "g_vLightDir", "g_vWindDir", "g_vWindTimes",
    "g_vWindDistances", "g_vWindGust", "g_vWindGustHints"};

struct Program {
    std::string source;
    std::vector<std::string> constants;
};

// Branches and fronds: position; layer 1 the texture coordinates; layer 2 the packed normal;
// layer 4 the wind bytes (the first weighs the sway).
Program BranchVertex(int model) {
    const Outputs o = VertexOutputs(model);
    std::string s = o.head +
                    "dcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_texcoord2 v3\ndcl_texcoord4 v5\n" +
                    kVertexNumbers +
                    "mov r0, v0\n"
                    "mad r1.xyz, v3, c240.y, c240.z\n"
                    "mul r2.x, v5.x, c240.x\n" +
                    Sway("r2.x") + kPlace + ClipAndFog(o) + TreeTexture(o, "v2");
    return {s, kTreeVertexConstants};
}

// Leaf meshes: position with the wind scalar; layer 1 the packed normal; layer 4 the texture
// coordinates.
Program LeafMeshVertex(int model) {
    const Outputs o = VertexOutputs(model);
    std::string s = o.head +
                    "dcl_position v0\ndcl_texcoord1 v2\ndcl_texcoord4 v5\n" + kVertexNumbers +
                    "mov r0.xyz, v0\n"
                    "mov r0.w, c241.z\n"
                    "mad r1.xyz, v2, c240.y, c240.z\n"
                    "mul r2.x, v0.w, c241.w\n" +
                    Sway("r2.x") + kPlace + ClipAndFog(o) + TreeTexture(o, "v5");
    return {s, kTreeVertexConstants};
}

// Leaf cards: the card centre with the wind scalar; layer 0 the corner's packed normal;
// layer 3 the corner offset (across, up in this system), the LOD scale ratio; layer 4 the
// texture coordinates. The corner stands across the view about the up axis, grown by the
// instance's scale and shrunk towards the LOD scale ratio as the tree recedes; leaves lit
// from behind let through the transmission's share.
Program LeafCardVertex(int model) {
    const Outputs o = VertexOutputs(model);
    std::vector<std::string> constants = kTreeVertexConstants;
    constants.insert(constants.end(), {"g_mCameraFacingMatrix", "g_vWindLeaves", "g_vMaterialTransmission"});
    std::string s = o.head +
                    "dcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord3 v4\ndcl_texcoord4 v5\n" + kVertexNumbers +
                    "mov r0.xyz, v0\n"
                    "mov r0.w, c241.z\n"
                    "mad r1.xyz, v1, c240.y, c240.z\n"
                    "mul r2.x, v0.w, c21.x\n"
                    "mul r2.x, r2.x, c241.w\n" +
                    Sway("r2.x") + kPlace +
                    // Across the view: (dir.z, 0, -dir.x) normalised; up: the facing matrix's.
                    "mov r9.x, c14.z\n"
                    "mov r9.y, c240.w\n"
                    "mov r9.z, -c14.x\n"
                    "dp3 r9.w, r9, r9\n"
                    "add r9.w, r9.w, c242.w\n"
                    "rsq r9.w, r9.w\n"
                    "mul r9.xyz, r9, r9.w\n"
                    "max r10.x, c9.w, c240.w\n"
                    "min r10.x, r10.x, c241.z\n"
                    "add r10.y, c241.z, -v4.z\n"
                    "mad r10.x, r10.x, r10.y, v4.z\n"
                    "mul r10.x, r10.x, c8.w\n"
                    "mul r9.xyz, r9, v4.y\n"
                    "mad r9.xyz, c5, v4.x, r9\n"
                    "mad r4.xyz, r9, r10.x, r4\n"
                    // Light from behind: the transmission's share of the light.
                    "add r10.z, c241.z, -r6.x\n"
                    "mad r6.x, r10.z, c17.x, r6.x\n" +
                    ClipAndFog(o) + TreeTexture(o, "v5");
    return {s, constants};
}

// Billboards: position with the corner code (corner + rotation fraction x 0.95); layer 0 the
// instance's scale. Codes 0 to 3 stand on the billboard tangents with the 360-degree image of
// the view's azimuth round the tree; codes 4 to 7 lie flat at their height, turned with the
// view. Both fade in over the billboard range of the LOD profile.
Program BillboardVertex(int model) {
    const Outputs o = VertexOutputs(model);
    std::string s = o.head + "dcl_position v0\ndcl_texcoord0 v1\n" + kVertexNumbers +
                    "frc r0.x, v0.w\n"
                    "add r0.y, v0.w, -r0.x\n"
                    "mova a0.x, r0.y\n"
                    "mov r1, c244[a0.x]\n"
                    // The vertical quad: across and up the tangents.
                    "add r2.x, c28.x, -c28.y\n"
                    "mad r2.x, r1.x, r2.x, c28.y\n"
                    "add r2.y, c28.z, -c28.w\n"
                    "mad r2.y, r1.y, r2.y, c28.w\n"
                    "mul r3.xyz, c29, r2.x\n"
                    "mad r3.xyz, c30, r2.y, r3\n"
                    // The flat quad: corner x and depth, turned by the view's azimuth.
                    "add r2.z, c34.x, -c34.y\n"
                    "mad r2.z, r1.x, r2.z, c34.y\n"
                    "add r2.w, c34.z, -c34.w\n"
                    "mad r2.w, r1.y, r2.w, c34.w\n"
                    "mul r5.x, r2.z, c27.y\n"
                    "mad r5.x, r2.w, c27.z, r5.x\n"
                    "mov r5.y, c240.w\n"
                    "mul r5.z, r2.z, c27.x\n"
                    "mad r5.z, r2.w, c27.y, r5.z\n"
                    // Which quad: codes of 4 and above are flat.
                    "sge r6.x, r0.y, c252.x\n";
    s += "add r7.xyz, r5, -r3\n"
         "mad r3.xyz, r6.x, r7, r3\n"
         "mad r4.xyz, r3, v1.x, v0\n"
         // The image: the view's azimuth and the instance's turn (fraction / 0.95 of a circle).
         "mul r8.x, r0.x, c242.z\n"
         "mad r8.x, c25.x, c242.x, r8.x\n"
         "frc r8.x, r8.x\n"
         "mul r8.x, r8.x, c26.x\n"
         "frc r8.y, r8.x\n"
         "add r8.x, r8.x, -r8.y\n"
         "mova a0.x, r8.x\n"
         "mov r9, c35[a0.x]\n"
         "mad r10.xy, r1.zwzw, r9.zwzw, r9\n"
         // The flat quad's rectangle is kept from its far corner: (u, v) - (1 - t) (w, h).
         "add r12.xy, r1.zwzw, c240.z\n"
         "mad r11.xy, r12, c33.zwzw, c33\n"
         "add r11.xy, r11, -r10\n"
         "mad r10.xy, r6.x, r11, r10\n" +
         ClipAndFog(o) +
         // Fading in from the billboard start to its end; the flat quad also by its own fade.
         "add r7.xyz, r4, -c13\n"
         "dp3 r7.x, r7, r7\n"
         "rsq r7.x, r7.x\n"
         "rcp r7.x, r7.x\n"
         "add r7.x, r7.x, -c10.z\n"
         "add r7.y, c10.w, -c10.z\n"
         "rcp r7.y, r7.y\n"
         "mul r7.x, r7.x, r7.y\n"
         "max r7.x, r7.x, c240.w\n"
         "min r7.x, r7.x, c241.z\n"
         "add r7.y, c32.x, -c241.z\n"
         "mad r7.y, r6.x, r7.y, c241.z\n"
         "mul r7.x, r7.x, r7.y\n"
         "mov " + o.t0 + ".xy, r10\n"
         "mov " + o.t0 + ".z, r7.x\n"
         "mov " + o.t0 + ".w, c241.z\n";
    return {s,
            {"g_mModelViewProj", "g_vLodProfile", "g_vFogParams", "g_vFogColor", "g_vCameraPosition",
             "g_vCameraDirection", "g_vCameraAngles", "g_fNum360Images", "g_vCameraAzimuthTrig",
             "g_vVertBillboardDimensions", "g_avBillboardTangents", "g_fHorzBillboardFade",
             "g_vHorzBillboardTexCoords", "g_vHorzBillboardDimensions", "g_av360TexCoords"}};
}

struct PixelInputs {
    std::string head;
    std::string t0, t1;
};

PixelInputs PixelHead(int model) {
    if (model == 3) return {"ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s0\n", "v0", "v1"};
    return {"ps_2_0\ndcl t0\ndcl t1\ndcl_2d s0\n", "t0", "t1"};
}

// Every tree kind and the billboards: the layer-0 texture lit by the ambient and the
// diffuse share of the light (plus what the material emits), its alpha by the material's
// alpha scale, the LOD blend and the instance's global alpha, then fogged; on model 3 the
// pick colour is added.
Program TreePixel(int model, bool emissive) {
    const PixelInputs in = PixelHead(model);
    std::vector<std::string> constants = {"samDiffuse", "g_vMaterialAmbient", "g_vMaterialDiffuse",
                                          "g_vMaterialExtras", "g_fGlobalAlpha"};
    std::string s = in.head + "texld r0, " + in.t0 + ", s0\n" + "mad r1, c1, " + in.t0 + ".w, c0\n";
    if (emissive) {
        s += "add r1, r1, c3\n";
        constants.push_back("g_vMaterialEmissive");
    }
    s += "mul r0.xyz, r0, r1\n"
         "mul r0.w, r0.w, c16.y\n"
         "mul r0.w, r0.w, " + in.t0 + ".z\n"
         "mul r0.w, r0.w, c5.x\n"
         "lrp r0.xyz, " + in.t1 + ".w, r0, " + in.t1 + "\n";
    if (model == 3) {
        s += "add r0.xyz, r0, c4\n";
        constants.push_back("g_vPickColorValue");
    }
    s += "mov oC0, r0\n";
    return {s, constants};
}

// Grass: position with the corner index; the shade colour; layer 0 the texture coordinates
// and the blade's offset; layer 1 width, height and the corner value; layer 2 the ground
// normal. The corner comes from the unit billboard matrix, grown by the blade's size; the
// blade is lit by the ground's normal and fades out between the grass distances round the
// player.
Program GrassVertex(int model) {
    const Outputs o = VertexOutputs(model);
    std::string s = o.head +
                    "dcl_position v0\ndcl_color v1\ndcl_texcoord0 v2\ndcl_texcoord1 v3\ndcl_texcoord2 v4\n" +
                    kVertexNumbers +
                    "mova a0.x, v0.w\n"
                    "mov r1, c90[a0.x]\n"
                    "mul r1.xz, r1, v3.x\n"
                    "mul r1.y, r1.y, v3.y\n"
                    "add r4.xyz, v0, r1\n"
                    "add r4.xz, r4, v2.zzww\n"
                    "mov r4.w, c241.z\n"
                    "dp4 " + o.pos + ".x, r4, c0\n"
                    "dp4 " + o.pos + ".y, r4, c1\n"
                    "dp4 " + o.pos + ".z, r4, c2\n"
                    "dp4 " + o.pos + ".w, r4, c3\n"
                    // The fade: 1 inside the start distance, 0 past start + range.
                    "add r7.xyz, r4, -c95\n"
                    "dp3 r7.x, r7, r7\n"
                    "rsq r7.x, r7.x\n"
                    "rcp r7.x, r7.x\n"
                    "add r7.x, r7.x, -c94.x\n"
                    "rcp r7.y, c94.y\n"
                    "mul r7.x, r7.x, r7.y\n"
                    "max r7.x, r7.x, c240.w\n"
                    "min r7.x, r7.x, c241.z\n"
                    "add r7.x, c241.z, -r7.x\n"
                    // The light on the ground's normal, wrapped, scaled by the shading pair.
                    "dp3 r6.x, v4, c15\n"
                    "mad r6.x, r6.x, c241.x, c241.x\n"
                    "mul r6.x, r6.x, c94.w\n"
                    "mov " + o.t0 + ".xy, v2\n"
                    "mov " + o.t0 + ".z, r7.x\n"
                    "mov " + o.t0 + ".w, r6.x\n"
                    "mov " + o.t1 + ", v1\n";
    return {s, {"g_mModelViewProj", "g_mGrassUnitBillboard", "g_vGrassInfo", "g_vLightDir", "g_vMyPosition"}};
}

Program GrassPixel(int model) {
    const PixelInputs in = PixelHead(model);
    std::string s = in.head + "texld r0, " + in.t0 + ", s0\n" + "mad r1, c1, " + in.t0 + ".w, c0\n" +
                    "mul r1, r1, " + in.t1 + "\n"
                    "mul r0.xyz, r0, r1\n"
                    "mul r0.w, r0.w, " + in.t0 + ".z\n"
                    "mov oC0, r0\n";
    return {s, {"samGrassBlades", "g_vMaterialAmbient", "g_vMaterialDiffuse"}};
}

// The shadow-map overlay: a screen quad with its texture.
Program OverlayVertex(int model) {
    const Outputs o = VertexOutputs(model);
    std::string s = o.head + "dcl_position v0\ndcl_texcoord0 v1\n" + kVertexNumbers +
                    "mad " + o.pos + ".xy, v0, c241.y, c240.z\n"
                    "mov " + o.pos + ".z, c240.w\n"
                    "mov " + o.pos + ".w, c241.z\n"
                    "mov " + o.t0 + ", v1\n"
                    "mov " + o.t1 + ", c240.w\n";
    return {s, {}};
}

Program OverlayPixel(int model) {
    const PixelInputs in = PixelHead(model);
    return {in.head + "texld r0, " + in.t0 + ", s0\nmov oC0, r0\n", {"samOverlay"}};
}

// The assembler writes no constant table for a program without constants, and the loader
// reads every program's table: such a program gets an empty one (no constants), with its
// target, right after the version token.
void AddEmptyConstantTable(std::vector<uint8_t>* file) {
    if (file->size() < 4) return;
    uint32_t version = 0;
    std::memcpy(&version, file->data(), 4);
    const bool vertex = (version >> 16) == 0xFFFEu;
    const std::string target = std::string(vertex ? "vs_" : "ps_") + std::to_string((version >> 8) & 0xFF) + "_" +
                               std::to_string(version & 0xFF);
    // The table: size, creator, version, constant count, constant offset, flags, target;
    // the creator is the empty string at the end, the target before it.
    std::vector<uint32_t> table = {28, 0, version, 0, 0, 0, 28};
    std::vector<uint8_t> strings(target.begin(), target.end());
    strings.push_back(0);
    table[1] = uint32_t(28 + strings.size());
    strings.push_back(0);
    while (strings.size() % 4) strings.push_back(0);
    const uint32_t words = 1 + uint32_t(table.size()) + uint32_t(strings.size() / 4);
    std::vector<uint32_t> comment = {0xFFFEu | (words << 16), 0x42415443u};  // "CTAB"
    comment.insert(comment.end(), table.begin(), table.end());
    std::vector<uint8_t> block(comment.size() * 4);
    std::memcpy(block.data(), comment.data(), block.size());
    block.insert(block.end(), strings.begin(), strings.end());
    file->insert(file->begin() + 4, block.begin(), block.end());
}

Program ProgramOf(const std::string& entry, int model) {
    if (entry == "BranchVertex" || entry == "FrondVertex") return BranchVertex(model);
    if (entry == "LeafMeshVertex") return LeafMeshVertex(model);
    if (entry == "LeafCardVertex") return LeafCardVertex(model);
    if (entry == "BillboardVertex") return BillboardVertex(model);
    if (entry == "GrassVertex") return GrassVertex(model);
    if (entry == "GrassPixel") return GrassPixel(model);
    if (entry == "OverlayVertex") return OverlayVertex(model);
    if (entry == "OverlayPixel") return OverlayPixel(model);
    return TreePixel(model, entry == "FrondPixel");
}

}  // namespace

const std::vector<std::string>& VegetationShaderEntries() {
    static const std::vector<std::string> entries = {
        "BranchVertex",    "BranchPixel",    "FrondVertex",   "FrondPixel",   "LeafMeshVertex",
        "LeafMeshPixel",   "LeafCardVertex", "LeafCardPixel", "BillboardVertex", "BillboardPixel",
        "OverlayVertex",   "OverlayPixel",   "GrassVertex",   "GrassPixel"};
    return entries;
}

bool MakeVegetationShaders(int model, std::vector<ShaderFile>* out, std::string* error) {
    for (const std::string& entry : VegetationShaderEntries()) {
        const Program p = ProgramOf(entry, model);
        plat::d3dx::Buffer* code = nullptr;
        plat::d3dx::Buffer* errors = nullptr;
        const plat::d3d::Result r = plat::d3dx::AssembleShader(p.source.c_str(), uint32_t(p.source.size()),
                                                               Symbols(p.constants), 0, &code, &errors);
        if (plat::d3d::Failed(r) || !code) {
            *error = entry + "_v" + std::to_string(model) + ": " +
                     (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "did not assemble");
            if (errors) errors->Release();
            if (code) code->Release();
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        std::vector<uint8_t> file(bytes, bytes + code->GetBufferSize());
        if (p.constants.empty()) AddEmptyConstantTable(&file);
        out->push_back({entry + "_v" + std::to_string(model) + ".fso", std::move(file)});
        code->Release();
        if (errors) errors->Release();
    }
    return true;
}

}  // namespace vegtool
