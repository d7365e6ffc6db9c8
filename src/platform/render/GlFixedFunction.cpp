/*
 * Turns the recorded fixed-function device state into GLSL programs and the uniform values that
 * feed them. MakeFixedVertexKey and MakeFixedFragmentKey reduce the state to small keys whose Id
 * strings can name a cached program. FixedVertexProgram and FixedFragmentProgram write GLSL from
 * those keys and list the inputs, uniforms and samplers that the generated text declares.
 * ComputeFixedFunctionValues fills the matching uniform values from the same state. It must pick
 * lights, stages and texture matrices in the same order as the key builders, because uniform slots
 * are matched by position.
 */
#include "platform/render/GlFixedFunction.h"

#include <cmath>
#include <cstring>

#include "platform/render/D3DXMath.h"
#include "platform/render/D3DXVertex.h"

namespace plat::d3d {
namespace {

// Starts from a value-initialised matrix so every off-diagonal entry is zero, then sets the four
// diagonal entries to one.
MatrixValue Identity() {
    MatrixValue m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A transform that was never set reads as identity, so the generated programs never multiply by an
// all-zero matrix.
MatrixValue TransformOf(const DeviceState& s, uint32_t which) {
    auto it = s.transforms.find(which);
    return it == s.transforms.end() ? Identity() : it->second;
}

// Copies the 16 floats in their stored row order; the shaders multiply row vectors on the left, so
// no transpose is needed.
void Store(const MatrixValue& m, float out[16]) { std::memcpy(out, m.m, 64); }

void Color(const ColorValue& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Render states that hold floats keep the raw bit pattern in a uint32_t; memcpy reinterprets it
// without breaking aliasing rules, so bits 0x3F800000 read back as 1.0f.
float FloatBits(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

std::string Num(int v) { return std::to_string(v); }

// Texture stages run up to the first whose colour operation is off.
uint8_t ActiveStages(const DeviceState& s) {
    // Caps at 8, and a disabled stage 0 gives zero stages.
    uint8_t n = 0;
    while (n < 8 && s.stageStates[n][TSS_COLOROP] != TOP_DISABLE) ++n;
    return n;
}


}  // namespace

// Reads a packed ARGB value into RGBA floats in 0..1; for example 0x80FF0000 gives (1, 0, 0,
// 128/255).
void UnpackColor(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Fills out with one VertexInput per vertex element and returns whether a layout was found; out is
// cleared first, so a false return leaves it empty.
bool DrawLayout(const DeviceState& state, std::vector<VertexInput>* out) {
    out->clear();
    // A vertex declaration takes precedence over the FVF code when both are set.
    if (state.declaration) {
        for (const VertexElement& e : state.declaration->Elements())
            out->push_back(VertexInput{e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
        return true;
    }
    // With neither a declaration nor an FVF there is nothing to draw from.
    if (state.fvf == 0) return false;
    // One slot beyond the maximum leaves room for the terminating DECL_END element that the loop
    // below stops on.
    VertexElement elements[MAXDECLLENGTH + 1];
    if (Failed(d3dx::DeclaratorFromFVF(state.fvf, elements))) return false;
    for (const VertexElement* e = elements; !(*e == DECL_END); ++e)
        out->push_back(VertexInput{e->Stream, e->Offset, e->Type, e->Usage, e->UsageIndex});
    return true;
}

// Writes each field as a decimal followed by a comma after a "v" prefix, giving the key a string
// form. Per-stage fields are written only for the first stages entries, so keys that differ only
// in unused stage slots share an Id.
std::string FixedVertexKey::Id() const {
    std::string s = "v";
    auto add = [&s](uint32_t v) { s += std::to_string(v) + ","; };
    add(pretransformed);
    add(normal);
    add(color0);
    add(color1);
    add(psize);
    add(texSets);
    for (uint8_t v : texSize) add(v);
    add(lighting);
    for (uint8_t v : lights) add(v);
    add(normalize);
    add(localViewer);
    add(specular);
    add(colorVertex);
    add(diffuseSource);
    add(ambientSource);
    add(specularSource);
    add(emissiveSource);
    add(stages);
    for (int i = 0; i < stages; ++i) {
        add(texIndex[i]);
        add(texTransform[i]);
    }
    add(pointScale);
    return s;
}

// Uses the same comma format with an "f" prefix, so fragment Ids never collide with vertex Ids.
// Only the active stages are written.
std::string FixedFragmentKey::Id() const {
    std::string s = "f";
    auto add = [&s](uint32_t v) { s += std::to_string(v) + ","; };
    add(stages);
    for (int i = 0; i < stages; ++i) {
        const Stage& t = stage[i];
        for (uint32_t v : {uint32_t(t.colorOp), uint32_t(t.colorArg1), uint32_t(t.colorArg2), uint32_t(t.alphaOp),
                           uint32_t(t.alphaArg1), uint32_t(t.alphaArg2), uint32_t(t.resultArg), uint32_t(t.sampler),
                           uint32_t(t.texTransform)})
            add(v);
    }
    add(specular);
    add(fogMode);
    add(alphaFunc);
    add(pointSprite);
    return s;
}

// Records which vertex attributes the layout provides, which lights and material sources apply,
// and each active stage's texture set and transform flags.
FixedVertexKey MakeFixedVertexKey(const DeviceState& s, const std::vector<VertexInput>& layout) {
    FixedVertexKey k;
    for (const VertexInput& in : layout) {
        switch (in.usage) {
            case DECLUSAGE_POSITIONT: k.pretransformed = true; break;
            // Only normal index 0 turns the flag on, and once it is on a later element cannot turn
            // it off.
            case DECLUSAGE_NORMAL: k.normal = in.index == 0 || k.normal; break;
            case DECLUSAGE_PSIZE: k.psize = true; break;
            case DECLUSAGE_COLOR:
                if (in.index == 0) k.color0 = true;
                if (in.index == 1) k.color1 = true;
                break;
            case DECLUSAGE_TEXCOORD:
                if (in.index < 8) {
                    // texSets becomes one past the highest texture coordinate index seen, so a
                    // layout with only index 2 gives 3 sets, and sets 0 and 1 keep texSize 0.
                    k.texSets = uint8_t(std::max<uint32_t>(k.texSets, in.index + 1u));
                    // Types up to DECLTYPE_FLOAT4 give type + 1 components, and every other type
                    // counts as four.
                    k.texSize[in.index] = in.type <= DECLTYPE_FLOAT4 ? uint8_t(in.type + 1) : 4;
                }
                break;
            default: break;
        }
    }
    const uint32_t* rs = s.renderStates;
    // Pre-transformed positions skip lighting even when the lighting render state is on.
    k.lighting = rs[RS_LIGHTING] != 0 && !k.pretransformed;
    if (k.lighting) {
        int n = 0;
        // Takes up to 8 enabled lights that have stored parameters, in lightEnabled's iteration
        // order. ComputeFixedFunctionValues walks the same way, so slot n here names the same
        // light as uniform slot n.
        for (const auto& [index, on] : s.lightEnabled) {
            if (!on || n >= 8) continue;
            auto it = s.lights.find(index);
            if (it != s.lights.end()) k.lights[n++] = uint8_t(it->second.Type);
        }
        k.normalize = rs[RS_NORMALIZENORMALS] != 0;
        k.localViewer = rs[RS_LOCALVIEWER] != 0;
        k.colorVertex = rs[RS_COLORVERTEX] != 0;
        k.diffuseSource = uint8_t(rs[RS_DIFFUSEMATERIALSOURCE]);
        k.ambientSource = uint8_t(rs[RS_AMBIENTMATERIALSOURCE]);
        k.specularSource = uint8_t(rs[RS_SPECULARMATERIALSOURCE]);
        k.emissiveSource = uint8_t(rs[RS_EMISSIVEMATERIALSOURCE]);
    }
    k.specular = rs[RS_SPECULARENABLE] != 0;
    k.stages = ActiveStages(s);
    for (int i = 0; i < k.stages; ++i) {
        k.texIndex[i] = uint8_t(s.stageStates[i][TSS_TEXCOORDINDEX] & 7);
        // The mask keeps the low three bits, which the programs read as a component count, plus
        // one higher flag bit. Pre-transformed vertices never get a texture transform.
        k.texTransform[i] = k.pretransformed ? 0 : uint16_t(s.stageStates[i][TSS_TEXTURETRANSFORMFLAGS] & 0x107);
    }
    k.pointScale = rs[RS_POINTSCALEENABLE] != 0;
    return k;
}

// samplers is indexed by stage and says what kind of texture each stage has bound.
// vertexHasSpecular decides whether vertex fog can be used.
FixedFragmentKey MakeFixedFragmentKey(const DeviceState& s, const std::array<SamplerKind, 8>& samplers,
                                      bool vertexHasSpecular) {
    FixedFragmentKey k;
    const uint32_t* rs = s.renderStates;
    k.stages = ActiveStages(s);
    for (int i = 0; i < k.stages; ++i) {
        const uint32_t* t = s.stageStates[i];
        k.stage[i] = FixedFragmentKey::Stage{uint8_t(t[TSS_COLOROP]), uint8_t(t[TSS_COLORARG1]), uint8_t(t[TSS_COLORARG2]),
                                             uint8_t(t[TSS_ALPHAOP]), uint8_t(t[TSS_ALPHAARG1]), uint8_t(t[TSS_ALPHAARG2]),
                                             uint8_t(t[TSS_RESULTARG]), samplers[i],
                                             uint16_t(t[TSS_TEXTURETRANSFORMFLAGS] & 0x107)};
    }
    k.specular = rs[RS_SPECULARENABLE] != 0;
    // Table fog takes priority. Without it, fog mode 4 is chosen only when the vertex supplies a
    // specular colour, and the fragment program then reads its fog factor from that colour's
    // alpha.
    if (rs[RS_FOGENABLE]) {
        if (rs[RS_FOGTABLEMODE] != FOG_NONE) k.fogMode = uint8_t(rs[RS_FOGTABLEMODE]);
        else if (vertexHasSpecular) k.fogMode = 4;
    }
    // alphaFunc stays 0 while the test is off, and the fragment program treats 0 as no test.
    if (rs[RS_ALPHATESTENABLE]) k.alphaFunc = uint8_t(rs[RS_ALPHAFUNC]);
    k.pointSprite = rs[RS_POINTSPRITEENABLE] != 0;
    return k;
}

// ---- Vertex program -----------------------------------------------------------------------

ProgramSource FixedVertexProgram(const FixedVertexKey& k) {
    using U = ProgramSource::UniformType;
    ProgramSource p;
    std::string g;
    // Each input both adds a GLSL declaration and records its usage and index, so the caller can
    // bind vertex streams by usage.
    auto input = [&](const char* name, const char* type, uint8_t usage, uint8_t index) {
        g += std::string("in ") + type + " " + name + ";\n";
        p.inputs.push_back({name, usage, index});
    };
    auto uniform = [&](const char* name, U type, uint32_t elements, const char* glslType) {
        // Only arrays of more than one element get a size suffix, so a single mat4 is declared
        // plainly.
        g += std::string("uniform ") + glslType + " " + name + (elements > 1 ? "[" + Num(int(elements)) + "]" : "") + ";\n";
        p.uniforms.push_back({name, type, elements});
    };
    input("qel_inPosition", "vec4", k.pretransformed ? DECLUSAGE_POSITIONT : DECLUSAGE_POSITION, 0);
    if (k.normal) input("qel_inNormal", "vec3", DECLUSAGE_NORMAL, 0);
    if (k.psize) input("qel_inPSize", "float", DECLUSAGE_PSIZE, 0);
    if (k.color0) input("qel_inColor0", "vec4", DECLUSAGE_COLOR, 0);
    if (k.color1) input("qel_inColor1", "vec4", DECLUSAGE_COLOR, 1);
    // Sets the layout lacks (texSize 0) get no input. Every declared set is a vec4, whatever its
    // real size.
    for (int i = 0; i < k.texSets; ++i)
        if (k.texSize[i]) input(("qel_inTex" + Num(i)).c_str(), "vec4", DECLUSAGE_TEXCOORD, uint8_t(i));
    uniform("qel_WorldView", U::kMat4, 1, "mat4");
    uniform("qel_Projection", U::kMat4, 1, "mat4");
    uniform("qel_World", U::kMat4, 1, "mat4");
    uniform("qel_ViewportRect", U::kVec4, 1, "vec4");
    uniform("qel_Point", U::kVec4, 1, "vec4");
    uniform("qel_PointScale", U::kVec4, 1, "vec4");
    uniform("qel_ClipPlane", U::kVec4, 6, "vec4");
    if (k.stages) uniform("qel_TexMatrix", U::kMat4, 8, "mat4");
    int lights = 0;
    while (lights < 8 && k.lights[lights]) ++lights;
    if (k.lighting) {
        uniform("qel_NormalMatrix", U::kMat4, 1, "mat4");
        uniform("qel_MatDiffuse", U::kVec4, 1, "vec4");
        uniform("qel_MatAmbient", U::kVec4, 1, "vec4");
        uniform("qel_MatSpecular", U::kVec4, 1, "vec4");
        uniform("qel_MatEmissive", U::kVec4, 1, "vec4");
        uniform("qel_MatPower", U::kFloat, 1, "float");
        uniform("qel_GlobalAmbient", U::kVec4, 1, "vec4");
        if (lights) {
            uniform("qel_LightDiffuse", U::kVec4, 8, "vec4");
            uniform("qel_LightSpecular", U::kVec4, 8, "vec4");
            uniform("qel_LightAmbient", U::kVec4, 8, "vec4");
            uniform("qel_LightPosition", U::kVec4, 8, "vec4");
            uniform("qel_LightDirection", U::kVec4, 8, "vec4");
            uniform("qel_LightAttenuation", U::kVec4, 8, "vec4");
            uniform("qel_LightSpot", U::kVec4, 8, "vec4");
        }
    }
    g += "void main() {\n";
    // A missing colour 0 reads white and a missing colour 1 reads black, so unlit geometry without
    // colours stays opaque white.
    g += "    vec4 c0 = " + std::string(k.color0 ? "qel_inColor0" : "vec4(1.0)") + ";\n";
    g += "    vec4 c1 = " + std::string(k.color1 ? "qel_inColor1" : "vec4(0.0)") + ";\n";
    if (k.pretransformed) {
        // Pixels of the render target, through the viewport to clip space; 1/rhw restores
        // the perspective of the interpolation.
        g += "    vec4 p = qel_inPosition;\n"
             "    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
             "    vec2 ndc = vec2((p.x - qel_ViewportRect.x) / qel_ViewportRect.z * 2.0 - 1.0,\n"
             "                    1.0 - (p.y - qel_ViewportRect.y) / qel_ViewportRect.w * 2.0);\n"
             "    gl_Position = vec4(ndc, p.z, 1.0) * w;\n"
             "    qel_Fog = w;\n"
             "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = 0.0;\n";
    } else {
        // Positions are multiplied as row vectors (p * M), matching matrices stored in D3D order.
        // Eye-space z becomes the fog coordinate, and user clip planes are tested in world space.
        g += "    vec4 p = vec4(qel_inPosition.xyz, 1.0);\n"
             "    vec4 eye = p * qel_WorldView;\n"
             "    gl_Position = eye * qel_Projection;\n"
             "    qel_Fog = eye.z;\n"
             "    vec4 worldPos = p * qel_World;\n"
             "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(worldPos, qel_ClipPlane[i]);\n";
    }
    if (k.lighting) {
        // A vertex colour replaces the material only when colour-vertex mode is on, the source
        // selects that colour and the layout has it; otherwise the material uniform is used.
        auto source = [&](uint8_t src, const char* material) {
            if (k.colorVertex && src == MCS_COLOR1 && k.color0) return std::string("c0");
            if (k.colorVertex && src == MCS_COLOR2 && k.color1) return std::string("c1");
            return std::string(material);
        };
        g += "    vec4 md = " + source(k.diffuseSource, "qel_MatDiffuse") + ";\n";
        g += "    vec4 ma = " + source(k.ambientSource, "qel_MatAmbient") + ";\n";
        g += "    vec4 ms = " + source(k.specularSource, "qel_MatSpecular") + ";\n";
        g += "    vec4 me = " + source(k.emissiveSource, "qel_MatEmissive") + ";\n";
        if (k.normal) {
            // The normal matrix is the inverse transpose of world-view. Normals are passed with w
            // = 0 so translation does not affect them.
            g += "    vec3 n = (vec4(qel_inNormal, 0.0) * qel_NormalMatrix).xyz;\n";
            // Zero-length normals are left as they are instead of being normalised, which would
            // divide by zero.
            if (k.normalize) g += "    n = length(n) > 0.0 ? normalize(n) : n;\n";
        } else {
            g += "    vec3 n = vec3(0.0);\n";
        }
        g += "    vec3 ambient = qel_GlobalAmbient.rgb;\n"
             "    vec3 diffuse = vec3(0.0);\n"
             "    vec3 specular = vec3(0.0);\n";
        // toEye is emitted only when the specular block below will read it. Without a local viewer
        // the eye is taken to look straight down -z.
        if (lights && k.specular)
            g += std::string("    vec3 toEye = ") + (k.localViewer ? "normalize(-eye.xyz)" : "vec3(0.0, 0.0, -1.0)") +
                 ";\n";
        for (int i = 0; i < lights; ++i) {
            const std::string I = "[" + Num(i) + "]";
            g += "    {\n";
            if (k.lights[i] == LIGHT_DIRECTIONAL) {
                // Directional lights shine along their direction, so the light vector is its
                // negation, and they do not fade.
                g += "        vec3 L = -normalize(qel_LightDirection" + I + ".xyz);\n"
                     "        float att = 1.0;\n";
            } else {
                // Beyond the range stored in a.w the light contributes nothing. The clamp keeps
                // the attenuation denominator above zero when all three factors are 0.
                g += "        vec3 toLight = qel_LightPosition" + I + ".xyz - eye.xyz;\n"
                     "        float d = length(toLight);\n"
                     "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0);\n"
                     "        vec4 a = qel_LightAttenuation" + I + ";\n"
                     "        float att = d > a.w ? 0.0 : 1.0 / max(a.x + a.y * d + a.z * d * d, 1e-20);\n";
                // sp.x and sp.y hold the cosines of the inner and outer half-angles, and sp.z
                // holds the falloff. With sp.x 0.9, sp.y 0.7, falloff 1 and rho 0.8, spot is 0.5.
                if (k.lights[i] == LIGHT_SPOT)
                    g += "        vec4 sp = qel_LightSpot" + I + ";\n"
                         "        float rho = dot(normalize(qel_LightDirection" + I + ".xyz), -L);\n"
                         "        float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 :\n"
                         "            pow(max((rho - sp.y) / max(sp.x - sp.y, 1e-20), 0.0), sp.z));\n"
                         "        att *= spot;\n";
            }
            g += "        float nl = max(dot(n, L), 0.0);\n"
                 "        ambient += att * qel_LightAmbient" + I + ".rgb;\n"
                 "        diffuse += att * nl * qel_LightDiffuse" + I + ".rgb;\n";
            // Highlights are added only on the lit side, using a Blinn half vector.
            if (k.specular)
                g += "        if (nl > 0.0) {\n"
                     "            vec3 h = normalize(toEye + L);\n"
                     "            specular += att * pow(max(dot(n, h), 0.0), qel_MatPower) * qel_LightSpecular" + I +
                     ".rgb;\n"
                     "        }\n";
            g += "    }\n";
        }
        // Lit colour 0 takes its alpha from the diffuse source and colour 1 from the specular
        // source. Both are clamped to 0..1.
        g += "    qel_Color0 = clamp(vec4(me.rgb + ma.rgb * ambient + md.rgb * diffuse, md.a), 0.0, 1.0);\n"
             "    qel_Color1 = clamp(vec4(ms.rgb * specular, ms.a), 0.0, 1.0);\n";
    } else {
        g += "    qel_Color0 = c0;\n    qel_Color1 = c1;\n";
    }
    for (int i = 0; i < k.stages; ++i) {
        const int set = k.texIndex[i];
        const std::string S = "[" + Num(i) + "]";
        // A stage whose texture set is out of range or absent gets the constant coordinate (0, 0,
        // 0, 1).
        if (set >= k.texSets || !k.texSize[set]) {
            g += "    qel_TexCoord" + S + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            continue;
        }
        // Missing components read 1 for the first and 0 after, so that a two-component set
        // meets the texture matrix's third row as its translation.
        const std::string in = "qel_inTex" + Num(set);
        std::string t;
        // For example, a two-component set (u, v) becomes (u, v, 1, 0).
        switch (k.texSize[set]) {
            case 1: t = "vec4(" + in + ".x, 1.0, 0.0, 0.0)"; break;
            case 2: t = "vec4(" + in + ".xy, 1.0, 0.0)"; break;
            case 3: t = "vec4(" + in + ".xyz, 1.0)"; break;
            default: t = in; break;
        }
        // Only a nonzero count in the low three bits applies the stage's texture matrix.
        if (k.texTransform[i] & 7) t = "(" + t + " * qel_TexMatrix" + S + ")";
        g += "    qel_TexCoord" + S + " = " + t + ";\n";
    }
    g += std::string("    float size = ") + (k.psize ? "qel_inPSize" : "qel_Point.x") + ";\n";
    // Distance scaling needs eye space, so pre-transformed points keep their base size.
    // qel_Point.w carries the viewport height, which scales the size along with the attenuation.
    if (k.pointScale && !k.pretransformed)
        g += "    float de = length(eye.xyz);\n"
             "    size = qel_Point.w * size * sqrt(1.0 / max(qel_PointScale.x + qel_PointScale.y * de + "
             "qel_PointScale.z * de * de, 1e-20));\n";
    // The final size is clamped to the min and max point sizes from qel_Point.y and z.
    g += "    gl_PointSize = clamp(size, qel_Point.y, qel_Point.z);\n";
    g += "}\n";
    p.glsl = std::move(g);
    return p;
}

// ---- Fragment program ---------------------------------------------------------------------

namespace {

// The low four bits pick the source. At stage 0, current means diffuse, and unknown sources also
// read diffuse. The complement is applied before the alpha replication, and the channel swizzle
// comes last.
std::string Arg(uint32_t arg, int stage, bool alpha) {
    std::string base;
    switch (arg & 0x0F) {
        case TA_DIFFUSE: base = "diffuse"; break;
        case TA_CURRENT: base = stage == 0 ? "diffuse" : "current"; break;
        case TA_TEXTURE: base = "tex" + Num(stage); break;
        case TA_TFACTOR: base = "qel_TextureFactor"; break;
        case TA_SPECULAR: base = "specular"; break;
        case TA_TEMP: base = "temp"; break;
        default: base = "diffuse"; break;
    }
    if (arg & TA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    if (arg & TA_ALPHAREPLICATE) base = base + ".aaaa";
    return base + (alpha ? ".a" : ".rgb");
}

// Unknown operations pass the current value through unchanged, which at stage 0 is the diffuse
// colour.
std::string Op(uint32_t op, const std::string& a1, const std::string& a2, int stage, bool alpha) {
    const std::string sw = alpha ? ".a" : ".rgb";
    const std::string cur = stage == 0 ? "diffuse" : "current";
    switch (op) {
        case TOP_SELECTARG1: return a1;
        case TOP_SELECTARG2: return a2;
        case TOP_MODULATE: return a1 + " * " + a2;
        case TOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
        case TOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
        case TOP_ADD: return a1 + " + " + a2;
        case TOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case TOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
        case TOP_SUBTRACT: return a1 + " - " + a2;
        case TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        // mix(a2, a1, f) weights a1 by f, so a diffuse alpha of 1 gives a1 and 0 gives a2.
        case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex" + Num(stage) + ".a)";
        case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", qel_TextureFactor.a)";
        case TOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - tex" + Num(stage) + ".a)";
        case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", " + cur + ".a)";
        default: return cur + sw;
    }
}

}  // namespace

// The stages run in order over current and temp, starting from the interpolated diffuse colour.
// After them come specular add, fog and the alpha test, and the result is written to output 0.
ProgramSource FixedFragmentProgram(const FixedFragmentKey& k) {
    using U = ProgramSource::UniformType;
    ProgramSource p;
    std::string g;
    auto uniform = [&](const char* name, U type, const char* glslType) {
        g += std::string("uniform ") + glslType + " " + name + ";\n";
        p.uniforms.push_back({name, type, 1});
    };
    uniform("qel_TextureFactor", U::kVec4, "vec4");
    uniform("qel_FogColor", U::kVec4, "vec4");
    uniform("qel_FogParams", U::kVec4, "vec4");
    uniform("qel_AlphaRef", U::kFloat, "float");
    // Only stages with a sampler kind declare a sampler. Each records its stage number as its
    // binding unit.
    for (int i = 0; i < k.stages; ++i) {
        const SamplerKind kind = k.stage[i].sampler;
        if (kind == SamplerKind::kNone) continue;
        const char* type = kind == SamplerKind::kCube ? "samplerCube" : kind == SamplerKind::kShadow ? "sampler2DShadow" : "sampler2D";
        const std::string name = "qel_Sampler" + Num(i);
        g += std::string("uniform ") + type + " " + name + ";\n";
        p.samplers.push_back({name, uint32_t(i)});
    }
    g += "void main() {\n"
         "    vec4 diffuse = qel_Color0;\n"
         "    vec4 specular = qel_Color1;\n"
         "    vec4 current = diffuse;\n"
         "    vec4 temp = vec4(0.0);\n";
    for (int i = 0; i < k.stages; ++i) {
        const FixedFragmentKey::Stage& st = k.stage[i];
        const std::string S = Num(i);
        const bool usesTexture = ((st.colorArg1 & 0xF) == TA_TEXTURE || (st.colorArg2 & 0xF) == TA_TEXTURE ||
                                  (st.alphaArg1 & 0xF) == TA_TEXTURE || (st.alphaArg2 & 0xF) == TA_TEXTURE ||
                                  st.colorOp == TOP_BLENDTEXTUREALPHA || st.colorOp == TOP_BLENDTEXTUREALPHAPM ||
                                  st.alphaOp == TOP_BLENDTEXTUREALPHA || st.alphaOp == TOP_BLENDTEXTUREALPHAPM);
        // A stage without a texture reads white, so the default stage passes the diffuse
        // colour through.
        std::string tex = "vec4(1.0)";
        // A texture is sampled only when the stage reads it and a sampler is bound. Point sprites
        // take their coordinates from gl_PointCoord instead of the interpolated set.
        if (usesTexture && st.sampler != SamplerKind::kNone) {
            std::string tc = k.pointSprite ? "vec4(gl_PointCoord, 0.0, 1.0)" : "qel_TexCoord[" + S + "]";
            const uint32_t count = st.texTransform & 7;
            const bool projected = (st.texTransform & TTFF_PROJECTED) != 0;
            // A projected lookup divides by the last counted component, so a count of 3 divides by
            // .z.
            if (projected && count >= 2) {
                const char* last = count == 2 ? ".y" : count == 3 ? ".z" : ".w";
                tc = "(" + tc + " / " + tc + last + ")";
            }
            const std::string sampler = "qel_Sampler" + S;
            if (st.sampler == SamplerKind::kCube) tex = "texture(" + sampler + ", " + tc + ".xyz)";
            else if (st.sampler == SamplerKind::kShadow) tex = "vec4(texture(" + sampler + ", " + tc + ".xyz))";
            else tex = "texture(" + sampler + ", " + tc + ".xy)";
        }
        g += "    vec4 tex" + S + " = " + tex + ";\n";
        g += "    {\n";
        std::string color;
        // Dot3 remaps both arguments from 0..1 to -1..1, scales the dot product by 4, and writes
        // the result to every channel, alpha included.
        if (st.colorOp == TOP_DOTPRODUCT3) {
            color = "vec3(4.0 * dot(" + Arg(st.colorArg1, i, false) + " - 0.5, " + Arg(st.colorArg2, i, false) + " - 0.5))";
        } else {
            color = Op(st.colorOp, Arg(st.colorArg1, i, false), Arg(st.colorArg2, i, false), i, false);
        }
        // With alpha disabled, the stage keeps the incoming alpha, which at stage 0 is diffuse
        // alpha.
        std::string alpha = st.alphaOp == TOP_DISABLE
                                ? std::string(i == 0 ? "diffuse.a" : "current.a")
                                : Op(st.alphaOp, Arg(st.alphaArg1, i, true), Arg(st.alphaArg2, i, true), i, true);
        if (st.colorOp == TOP_DOTPRODUCT3) alpha = color + ".r";
        g += "        vec4 r = clamp(vec4(" + color + ", " + alpha + "), 0.0, 1.0);\n";
        // Each stage writes its clamped result to temp or current; every other result target goes
        // to current.
        g += std::string("        ") + ((st.resultArg & 0xF) == TA_TEMP ? "temp" : "current") + " = r;\n";
        g += "    }\n";
    }
    if (k.specular) g += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    switch (k.fogMode) {
        case FOG_LINEAR:
            // qel_FogParams holds start, end and density. With start 10, end 110 and fog
            // coordinate 60, the factor is 0.5, and a factor of 1 leaves the colour unfogged.
            g += "    float fog = clamp((qel_FogParams.y - qel_Fog) / (qel_FogParams.y - qel_FogParams.x), 0.0, 1.0);\n";
            break;
        case FOG_EXP: g += "    float fog = clamp(exp(-qel_FogParams.z * qel_Fog), 0.0, 1.0);\n"; break;
        case FOG_EXP2:
            g += "    float fog = clamp(exp(-(qel_FogParams.z * qel_Fog) * (qel_FogParams.z * qel_Fog)), 0.0, 1.0);\n";
            break;
        case 4: g += "    float fog = specular.a;\n"; break;
        default: break;
    }
    if (k.fogMode) g += "    current.rgb = mix(qel_FogColor.rgb, current.rgb, fog);\n";
    // An alpha function of 0 (test off) or CMP_ALWAYS emits no test.
    if (k.alphaFunc && k.alphaFunc != CMP_ALWAYS) {
        // The test compares the 8-bit alpha the target would hold with the reference.
        static const char* kCompare[] = {"", "false", "a < ref", "a == ref", "a <= ref", "a > ref", "a != ref", "a >= ref", "true"};
        // The table index is the compare function. Index 1 never passes, 8 always passes, and
        // values above 8 pass everything.
        const char* cmp = k.alphaFunc <= 8 ? kCompare[k.alphaFunc] : "true";
        // Rounds alpha to the 0..255 scale of the reference; for example, 0.5 becomes floor(128.0)
        // = 128.
        g += "    float a = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n"
             "    float ref = qel_AlphaRef;\n"
             "    if (!(" + std::string(cmp) + ")) discard;\n";
    }
    g += "    qel_FragData[0] = current;\n}\n";
    p.glsl = std::move(g);
    return p;
}

// ---- Values -------------------------------------------------------------------------------

void ComputeFixedFunctionValues(const DeviceState& s, const FixedVertexKey& key, FixedFunctionValues* v) {
    // worldView = world * view in row-vector order. Its inverse transpose becomes the normal
    // matrix, and a singular world-view falls back to identity.
    const MatrixValue world = TransformOf(s, TS_WORLD), view = TransformOf(s, TS_VIEW),
                      projection = TransformOf(s, TS_PROJECTION);
    MatrixValue worldView;
    d3dx::MatrixMultiply(&worldView, &world, &view);
    Store(worldView, v->worldView);
    Store(projection, v->projection);
    Store(world, v->world);
    MatrixValue inverse, normal;
    float det = 0;
    if (!d3dx::MatrixInverse(&inverse, &det, &worldView)) inverse = Identity();
    d3dx::MatrixTranspose(&normal, &inverse);
    Store(normal, v->normalMatrix);
    // All 8 texture matrices are filled regardless of how many stages are active, matching the
    // 8-element uniform array.
    for (uint32_t i = 0; i < 8; ++i) Store(TransformOf(s, TS_TEXTURE0 + i), v->texMatrix[i]);

    // Unused light slots stay zero, so the 8-element light arrays never carry values from an
    // earlier call.
    std::memset(v->lightDiffuse, 0, sizeof v->lightDiffuse);
    std::memset(v->lightSpecular, 0, sizeof v->lightSpecular);
    std::memset(v->lightAmbient, 0, sizeof v->lightAmbient);
    std::memset(v->lightPosition, 0, sizeof v->lightPosition);
    std::memset(v->lightDirection, 0, sizeof v->lightDirection);
    std::memset(v->lightAttenuation, 0, sizeof v->lightAttenuation);
    std::memset(v->lightSpot, 0, sizeof v->lightSpot);
    int n = 0;
    // Must select lights exactly as MakeFixedVertexKey does, or the light types in the key and
    // these values would refer to different lights.
    for (const auto& [index, on] : s.lightEnabled) {
        if (!on || n >= 8) continue;
        auto it = s.lights.find(index);
        if (it == s.lights.end()) continue;
        const Light& l = it->second;
        Color(l.Diffuse, v->lightDiffuse[n]);
        Color(l.Specular, v->lightSpecular[n]);
        Color(l.Ambient, v->lightAmbient[n]);
        d3dx::Vector4 pos{}, dir{};
        // w = 1 lets the view transform move positions, while w = 0 keeps directions free of
        // translation. Both end up in eye space, where the shader lights.
        const d3dx::Vector4 p{l.Position.x, l.Position.y, l.Position.z, 1.0f};
        const d3dx::Vector4 d{l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
        d3dx::Vec4Transform(&pos, &p, &view);
        d3dx::Vec4Transform(&dir, &d, &view);
        std::memcpy(v->lightPosition[n], &pos, 16);
        std::memcpy(v->lightDirection[n], &dir, 16);
        v->lightAttenuation[n][0] = l.Attenuation0;
        v->lightAttenuation[n][1] = l.Attenuation1;
        v->lightAttenuation[n][2] = l.Attenuation2;
        v->lightAttenuation[n][3] = l.Range;
        // Stores the cosines of the half-angles, which the spot test compares with the cosine of
        // the angle to the light.
        v->lightSpot[n][0] = std::cos(l.Theta / 2.0f);
        v->lightSpot[n][1] = std::cos(l.Phi / 2.0f);
        v->lightSpot[n][2] = l.Falloff;
        ++n;
    }
    Color(s.material.Diffuse, v->matDiffuse);
    Color(s.material.Ambient, v->matAmbient);
    Color(s.material.Specular, v->matSpecular);
    Color(s.material.Emissive, v->matEmissive);
    v->matPower = s.material.Power;
    const uint32_t* rs = s.renderStates;
    UnpackColor(rs[RS_AMBIENT], v->globalAmbient);
    v->viewport[0] = float(s.viewport.X);
    v->viewport[1] = float(s.viewport.Y);
    v->viewport[2] = float(s.viewport.Width);
    v->viewport[3] = float(s.viewport.Height);
    v->point[0] = FloatBits(rs[RS_POINTSIZE]);
    v->point[1] = FloatBits(rs[RS_POINTSIZE_MIN]);
    v->point[2] = FloatBits(rs[RS_POINTSIZE_MAX]);
    // The point size scale uses the viewport height, matching qel_Point.w in the vertex program.
    v->point[3] = float(s.viewport.Height);
    v->pointScale[0] = FloatBits(rs[RS_POINTSCALE_A]);
    v->pointScale[1] = FloatBits(rs[RS_POINTSCALE_B]);
    v->pointScale[2] = FloatBits(rs[RS_POINTSCALE_C]);
    v->pointScale[3] = 0;
    UnpackColor(rs[RS_TEXTUREFACTOR], v->textureFactor);
    UnpackColor(rs[RS_FOGCOLOR], v->fogColor);
    v->fog[0] = FloatBits(rs[RS_FOGSTART]);
    v->fog[1] = FloatBits(rs[RS_FOGEND]);
    v->fog[2] = FloatBits(rs[RS_FOGDENSITY]);
    v->fog[3] = 0;
    // Only the low 8 bits are used, matching the 0..255 scale the fragment program rounds alpha
    // to.
    v->alphaRef = float(rs[RS_ALPHAREF] & 0xFF);
    (void)key;
}

}  // namespace plat::d3d
