/*
 * Each stage's ProgramSource becomes a GL shader by wrapping its text: the program's main is
 * renamed qel_main and a generated main calls it, then applies the position fix (vertex stages) or
 * the alpha test (translated pixel shaders). Compile keeps the shader, or the failure, in the
 * GlStage itself, while Link caches each (vertex id, fragment id) pair in links_. Before linking
 * it binds attribute locations by usage, and afterwards it sets sampler units and records uniform
 * locations. Forget and Clear drop cached links and delete GL objects only when asked to.
 */
#include "platform/render/GlPrograms.h"

#include <epoxy/gl.h>

namespace plat::d3d {
namespace {

// Declared before every vertex program, so it writes these outputs by name and the fragment
// interface below reads them under the same names; qel_PosFix carries the position fix's terms.
const char* kVertexInterface =
    "#version 330 core\n"
    "out vec4 qel_TexCoord[8];\n"
    "out vec4 qel_Color0;\n"
    "out vec4 qel_Color1;\n"
    "out float qel_Fog;\n"
    "out float gl_ClipDistance[6];\n"
    "uniform vec4 qel_PosFix;\n";

const char* kFragmentInterface =
    "#version 330 core\n"
    "in vec4 qel_TexCoord[8];\n"
    "in vec4 qel_Color0;\n"
    "in vec4 qel_Color1;\n"
    "in float qel_Fog;\n"
    "out vec4 qel_FragData[4];\n";

// Direct3D's conventions become OpenGL's once, after the program's own main: clip planes
// of programs apply in clip space, then the position moves half a pixel (x by +1/width,
// y by the turn's sign), and without clip control depth 0..1 becomes -1..1.
const char* kPositionFix =
    "void main() {\n"
    "    qel_main();\n"
    "    vec4 p = gl_Position;\n"
    "%CLIP%"
    "    p.y *= qel_PosFix.z;\n"
    "    p.xy += qel_PosFix.xy * p.w;\n"
    "    p.z = p.z * qel_PosFix.w + p.w * (1.0 - qel_PosFix.w);\n"
    "    gl_Position = p;\n"
    "}\n";

// The alpha test after a translated pixel shader's main, on the 8-bit alpha Direct3D compares
// with the reference; the function is Direct3D's comparison (1 never to 8 always), 0 off.
const char* kAlphaTest =
    "uniform vec2 qel_AlphaTest;\n"
    "void main() {\n"
    "    qel_main();\n"
    "    int f = int(qel_AlphaTest.x);\n"
    "    if (f != 0) {\n"
    "        float a = floor(clamp(qel_FragData[0].a, 0.0, 1.0) * 255.0 + 0.5), r = qel_AlphaTest.y;\n"
    "        bool pass = f == 1 ? false : f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r :\n"
    "                    f == 5 ? a > r : f == 6 ? a != r : f == 7 ? a >= r : true;\n"
    "        if (!pass) discard;\n"
    "    }\n"
    "}\n";

// Attribute locations by usage, so that one vertex layout binds the same way for every
// program; what the table does not place takes a free location.
int PreferredLocation(uint8_t usage, uint8_t index) {
    // Locations run from 0 to 15. Position and pretransformed position share 0, colour index 1
    // takes 6 and texture coordinate index 3 takes 10; a higher index or any other usage gives -1.
    switch (usage) {
        case DECLUSAGE_POSITION:
        case DECLUSAGE_POSITIONT: return index == 0 ? 0 : -1;
        case DECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : -1;
        case DECLUSAGE_BLENDINDICES: return index == 0 ? 2 : -1;
        case DECLUSAGE_NORMAL: return index == 0 ? 3 : -1;
        case DECLUSAGE_PSIZE: return index == 0 ? 4 : -1;
        case DECLUSAGE_COLOR: return index < 2 ? 5 + index : -1;
        case DECLUSAGE_TEXCOORD: return index < 8 ? 7 + index : -1;
        case DECLUSAGE_TANGENT: return index == 0 ? 15 : -1;
        default: return -1;
    }
}

}  // namespace

// Pixel samplers keep their number as the unit and the displacement map samplers follow them, so
// DMAPSAMPLER + 1 becomes unit kPixelSamplers + 1. Anything else is -1, which Link skips.
int GlPrograms::UnitOf(uint32_t sampler) {
    if (sampler < kPixelSamplers) return int(sampler);
    if (sampler >= DMAPSAMPLER && sampler <= DMAPSAMPLER + 4) return int(kPixelSamplers + sampler - DMAPSAMPLER);
    return -1;
}

GlPrograms::~GlPrograms() = default;

bool GlPrograms::Compile(GlStage* s) {
    // A compiled shader or a recorded failure ends the call, so a stage is compiled at most once
    // until Forget clears its shader.
    if (s->shader) return true;
    if (s->failed) return false;
    std::string source;
    if (s->stage == ShaderStage::kVertex) {
        std::string body = s->program.glsl;
        // With main renamed, the generated main below can call the program's own code before it
        // adjusts gl_Position.
        ReplaceIdentifier(&body, "main", "qel_main");
        // A depth scale of 2 in qel_PosFix.w makes the depth line give 2z - w, so z = 0.5w becomes
        // 0 and 0..1 maps to -1..1; a scale of 1 leaves z as written. The xy offset is scaled by w
        // so it survives the perspective divide.
        std::string fix = kPositionFix;
        // Fixed-function programs write gl_ClipDistance themselves. Every other vertex program
        // gets each distance as the dot of the clip-space position with qel_ClipPlane, before the
        // y turn and the shift.
        const std::string clip = s->fixedFunction
                                     ? ""
                                     : "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(p, qel_ClipPlane[i]);\n";
        fix.replace(fix.find("%CLIP%"), 6, clip);
        source = std::string(kVertexInterface) + (s->fixedFunction ? "" : "uniform vec4 qel_ClipPlane[6];\n") +
                 "#line 1\n" + body + "\n" + fix;
    } else {
        // Appended, not added: g++ 12 takes the sum of a temporary and more text for a copy
        // out of bounds when the standard headers come precompiled.
        source = kFragmentInterface;
        // Only stages flagged for the alpha test get the wrapper; the rest compile as given after
        // the interface. The wrapper rounds alpha to 8 bits, so 0.5 becomes floor(127.5 + 0.5) =
        // 128, before comparing it with qel_AlphaTest.y.
        if (s->alphaTest) {
            std::string body = s->program.glsl;
            ReplaceIdentifier(&body, "main", "qel_main");
            source.append("#line 1\n").append(body).append("\n").append(kAlphaTest);
        } else {
            source.append("#line 1\n").append(s->program.glsl);
        }
    }
    const GLuint shader = glCreateShader(s->stage == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (!ok) {
        // The buffer is at least one byte, so it is valid when the driver reports no log. Trailing
        // NULs and newlines are trimmed, and an empty result gets a fallback message.
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
        s->log = log.empty() ? "the program did not compile" : log;
        // Failure is sticky: later calls return false at once without compiling again.
        s->failed = true;
        glDeleteShader(shader);
        return false;
    }
    s->shader = shader;
    return true;
}

GlLinked* GlPrograms::Link(GlStage* vs, GlStage* fs, std::string* log) {
    auto key = std::make_pair(vs->id, fs->id);
    auto it = links_.find(key);
    // A cached entry whose program is 0 is a pair that failed to link, and it keeps returning
    // null. Map nodes do not move, so the returned pointer stays valid until Forget or Clear
    // erases the entry.
    if (it != links_.end()) return it->second.program ? &it->second : nullptr;
    // A compile failure is not stored as a link; a later call returns false quickly because of the
    // stage's failed flag.
    if (!Compile(vs)) {
        *log = vs->log;
        return nullptr;
    }
    if (!Compile(fs)) {
        *log = fs->log;
        return nullptr;
    }
    GlLinked linked;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs->shader);
    glAttachShader(program, fs->shader);
    // First pass: each input whose usage has a preferred location takes it if that location is
    // still free. Duplicates and usages the table does not place wait for the second pass.
    bool used[32] = {};
    std::vector<const ProgramSource::Input*> later;
    for (const ProgramSource::Input& in : vs->program.inputs) {
        const int loc = PreferredLocation(in.usage, in.index);
        if (loc >= 0 && !used[loc]) {
            used[loc] = true;
            linked.inputs.push_back({in.usage, in.index, uint32_t(loc)});
            glBindAttribLocation(program, GLuint(loc), in.name.c_str());
        } else {
            later.push_back(&in);
        }
    }
    GLint maxAttribs = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
    // Second pass: each waiting input takes the lowest free location below both the driver's limit
    // and 32. Once none is left, the remaining inputs stay unbound and are missing from
    // linked.inputs.
    for (const ProgramSource::Input* in : later) {
        int loc = 0;
        while (loc < std::min(maxAttribs, 32) && used[loc]) ++loc;
        if (loc >= std::min(maxAttribs, 32)) break;
        used[loc] = true;
        linked.inputs.push_back({in->usage, in->index, uint32_t(loc)});
        glBindAttribLocation(program, GLuint(loc), in->name.c_str());
    }
    // The output array is bound from draw buffer 0 onward; the binding takes effect only when it
    // comes before glLinkProgram.
    glBindFragDataLocation(program, 0, "qel_FragData");
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, text.data());
        while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
        *log = text.empty() ? "the programs did not link" : text;
        glDeleteProgram(program);
        // An empty entry records the failure so the pair is not linked again.
        links_[key] = GlLinked{};
        return nullptr;
    }
    linked.program = program;
    // glUniform1i below sets the sampler units on the program in use, so the new program must be
    // made current first.
    glUseProgram(program);
    // One location per ProgramSource uniform, in the same order; a uniform the linker removed gets
    // -1.
    for (const ProgramSource::Uniform& u : vs->program.uniforms)
        linked.vertexUniforms.push_back(glGetUniformLocation(program, u.name.c_str()));
    for (const ProgramSource::Uniform& u : fs->program.uniforms)
        linked.fragmentUniforms.push_back(glGetUniformLocation(program, u.name.c_str()));
    for (const GlStage* s : {vs, fs})
        for (const ProgramSource::Sampler& sm : s->program.samplers) {
            const GLint loc = glGetUniformLocation(program, sm.name.c_str());
            const int unit = UnitOf(sm.unit);
            if (loc >= 0 && unit >= 0) glUniform1i(loc, unit);
        }
    // Each lookup gives -1 when the program has no such uniform. Fixed-function vertex programs
    // declare no qel_ClipPlane, and qel_AlphaTest exists only in wrapped pixel shaders.
    linked.posFix = glGetUniformLocation(program, "qel_PosFix");
    linked.clipPlanes = glGetUniformLocation(program, "qel_ClipPlane");
    linked.alphaTest = glGetUniformLocation(program, "qel_AlphaTest");
    if (!vs->constantArray.empty()) linked.vertexConstants = glGetUniformLocation(program, vs->constantArray.c_str());
    if (!fs->constantArray.empty()) linked.pixelConstants = glGetUniformLocation(program, fs->constantArray.c_str());
    return &(links_[key] = std::move(linked));
}

// Both halves of each key are checked, since a stage's id can sit on either side. Without
// deleteObjects the GL handles are only dropped, and the stage's failed flag is not touched.
void GlPrograms::Forget(GlStage* stage, bool deleteObjects) {
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->first.first == stage->id || it->first.second == stage->id) {
            if (deleteObjects && it->second.program) glDeleteProgram(it->second.program);
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
    // Zeroing the shader makes the next Compile build it again.
    if (deleteObjects && stage->shader) glDeleteShader(stage->shader);
    stage->shader = 0;
}

// Only links are touched; each stage's shader stays with its GlStage.
void GlPrograms::Clear(bool deleteObjects) {
    if (deleteObjects)
        for (auto& [key, l] : links_)
            if (l.program) glDeleteProgram(l.program);
    links_.clear();
}

}  // namespace plat::d3d
