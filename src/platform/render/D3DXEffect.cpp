/*
 * Builds effects and drives their passes on a device. An effect comes either from a compiled
 * effect file (EffectBuilder::FromFile, which creates bytecode shaders and maps parameters to
 * registers) or from a text description starting "effect 1", whose passes get GLSL programs from a
 * process-wide registry of project effects looked up by case-insensitive stem. Handles are
 * addresses of entries in params_ and techniques_, which in this file grow only while the effect
 * is built. The calls run SetTechnique, Begin, then BeginPass, CommitChanges and EndPass per pass,
 * then End; setters only store values, which reach the device at BeginPass or CommitChanges, and
 * Begin with flags 0 saves the states End restores.
 */
#include "platform/render/D3DXEffect.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <sstream>
#include <strings.h>

#include "platform/fs/File.h"
#include "platform/process/Process.h"
#include "platform/render/EffectFile.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/ProjectEffects.h"
#include "platform/text/Unicode.h"

namespace plat::d3dx {

using namespace plat::d3d;

namespace {
// The first bytes of a text effect description; anything else that is not a compiled file is
// refused.
constexpr std::string_view kHeader = "effect 1";
// The largest effect file read. A description's parameters, whose values it does not hold,
// may take no more than that either: a line of a few bytes declares up to 64 KiB.
constexpr size_t kMaxEffectBytes = size_t(16) << 20;

// Case-insensitive equality over exactly the two views' lengths, so strings of different length
// never match.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Guarded by its mutex for both registration and lookup.
struct Registry {
    std::mutex mutex;
    std::vector<ProjectEffect> effects;
};

// The predefined project effects are there from the registry's first use, so a test or a
// tool that registers one of the same stem replaces it for good.
Registry& Effects() {
    // Allocated on first use and never freed, then seeded with the predefined effects.
    static Registry* registry = [] {
        auto* r = new Registry;
        r->effects = PredefinedProjectEffects();
        return r;
    }();
    return *registry;
}

std::vector<std::string> Words(const std::string& glsl) {
    std::vector<std::string> words;
    std::string word;
    // The appended space flushes the last word; e.g. "uniform mat4 M[2];" gives uniform, mat4, M
    // and 2.
    for (char c : glsl + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// A vertex program's inputs are named by their usage and index, as semantics are
// ("POSITION0", "TEXCOORD1", "COLOR0").
std::vector<ProgramSource::Input> DeclaredInputs(const std::string& glsl) {
    static const std::pair<const char*, uint8_t> kUsages[] = {
        {"POSITIONT", DECLUSAGE_POSITIONT}, {"POSITION", DECLUSAGE_POSITION}, {"BLENDWEIGHT", DECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", DECLUSAGE_BLENDINDICES}, {"NORMAL", DECLUSAGE_NORMAL}, {"PSIZE", DECLUSAGE_PSIZE},
        {"TEXCOORD", DECLUSAGE_TEXCOORD}, {"TANGENT", DECLUSAGE_TANGENT}, {"BINORMAL", DECLUSAGE_BINORMAL},
        {"COLOR", DECLUSAGE_COLOR}, {"FOG", DECLUSAGE_FOG},
    };
    const std::vector<std::string> words = Words(glsl);
    std::vector<ProgramSource::Input> inputs;
    // Matches "in TYPE NAME", so the name is two words after "in".
    for (size_t i = 0; i + 2 < words.size(); ++i) {
        if (words[i] != "in") continue;
        const std::string& name = words[i + 2];
        for (const auto& [prefix, usage] : kUsages) {
            const size_t n = std::strlen(prefix);
            // The name must have the prefix plus at least one digit and only digits after it, so
            // "TEXCOORD" alone is not an input and "TEXCOORD1" is usage TEXCOORD, index 1.
            if (name.size() > n && name.compare(0, n, prefix) == 0 &&
                std::all_of(name.begin() + long(n), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                inputs.push_back({name, usage, uint8_t(std::atoi(name.c_str() + n))});
                break;
            }
        }
    }
    return inputs;
}

// The names a program declares as uniforms ("uniform vec4 Tint;", "uniform mat4 M[2];").
std::vector<std::string> DeclaredUniforms(const std::string& glsl) {
    const std::vector<std::string> words = Words(glsl);
    std::vector<std::string> names;
    // Takes the word two after "uniform", which skips the type and drops any array bracket.
    for (size_t i = 0; i + 2 < words.size(); ++i)
        if (words[i] == "uniform") names.push_back(words[i + 2]);
    return names;
}

// Searches the slots by their names, ignoring case; ~0u means no slot has the name.
uint32_t StateByName(const std::string& name, uint32_t slots, std::string (*nameOf)(uint32_t)) {
    for (uint32_t i = 0; i < slots; ++i)
        if (SameText(nameOf(i), name)) return i;
    return ~0u;
}

ProgramSource::UniformType UniformTypeOf(ParameterType type, uint32_t rows, uint32_t columns) {
    using U = ProgramSource::UniformType;
    if (type == PT_INT) return U::kInt;
    if (type == PT_BOOL) return U::kBool;
    // Float parameters are chosen by element count: float2 gives vec2, float4 gives vec4, float4x4
    // gives mat4, and a scalar (1) falls to float.
    switch (rows * columns) {
        case 2: return U::kVec2;
        case 3: return U::kVec3;
        case 4: return U::kVec4;
        case 16: return U::kMat4;
        default: return U::kFloat;
    }
}

}  // namespace

void RegisterProjectEffect(ProjectEffect effect) {
    Registry& r = Effects();
    std::lock_guard<std::mutex> g(r.mutex);
    // A registered stem that matches an existing one (ignoring case) replaces it in place, so each
    // stem appears once.
    for (ProjectEffect& e : r.effects)
        if (SameText(e.stem, effect.stem)) {
            e = std::move(effect);
            return;
        }
    r.effects.push_back(std::move(effect));
}

const ProjectEffect* FindProjectEffect(std::string_view stem) {
    Registry& r = Effects();
    std::lock_guard<std::mutex> g(r.mutex);
    for (const ProjectEffect& e : r.effects)
        if (SameText(e.stem, stem)) return &e;
    return nullptr;
}

const ProjectPassPrograms* FindPassPrograms(std::string_view stem, std::string_view technique, uint32_t pass) {
    const ProjectEffect* e = FindProjectEffect(stem);
    if (!e) return nullptr;
    // Technique names are compared exactly and the pass by its index in the technique.
    for (const ProjectPassPrograms& p : e->programs)
        if (p.technique == technique && p.pass == pass) return &p;
    return nullptr;
}

// The effect holds a device reference for its whole life, dropped in the destructor.
Effect::Effect(Device* device, std::string tag) : device_(device), tag_(std::move(tag)) { device_->AddRef(); }

Effect::~Effect() {
    if (saved_.active) RestoreStates();
    for (Param& p : params_)
        if (p.texture) p.texture->Release();
    for (Technique& t : techniques_)
        for (Pass& p : t.passes) {
            SafeRelease(p.vertex);
            SafeRelease(p.pixel);
        }
    device_->Release();
}

// Every program of the file's passes, with the parameters each declares.
std::string Effect::BindPrograms(std::string_view stem) {
    // Only a backend that needs programs turns a pass without one into an error; others skip such
    // passes.
    const bool needed = device_->Backend()->NeedsPrograms();
    std::vector<bool> declared(params_.size(), false);
    bool any = false;
    for (Technique& t : techniques_)
        for (uint32_t i = 0; i < t.passes.size(); ++i) {
            Pass& pass = t.passes[i];
            const std::string where = "pass " + pass.name + " of technique " + t.name + " of " + std::string(stem);
            // An empty stem means the description named no file, so no pass can have programs.
            const ProjectPassPrograms* programs = stem.empty() ? nullptr : FindPassPrograms(stem, t.name, i);
            if (!programs) {
                if (needed) return where + " has no program";
                continue;
            }
            any = true;
            ProgramSource sources[2];
            sources[0].glsl = programs->vertex;
            // Only the vertex program reads attributes; the fragment program gets no inputs.
            sources[0].inputs = DeclaredInputs(programs->vertex);
            sources[1].glsl = programs->fragment;
            for (ProgramSource& src : sources) {
                const std::vector<std::string> names = DeclaredUniforms(src.glsl);
                // Each parameter named as a uniform in this program is marked declared; textures
                // are not uniforms and are bound as samplers below.
                for (size_t k = 0; k < params_.size(); ++k) {
                    const Param& p = params_[k];
                    if (std::find(names.begin(), names.end(), p.name) == names.end()) continue;
                    declared[k] = true;
                    if (!IsTextureParameter(p.type))
                        src.uniforms.push_back({p.name, UniformTypeOf(p.type, p.rows, p.columns), std::max(1u, p.elements)});
                }
                // A sampler is added only to the programs whose uniforms name its texture
                // parameter.
                for (const Pass::SamplerBinding& b : pass.samplers)
                    if (std::find(names.begin(), names.end(), params_[b.param].name) != names.end())
                        src.samplers.push_back({params_[b.param].name, b.unit});
            }
            // Every sampler of the pass must reach at least one of the two programs, or the effect
            // is refused.
            for (const Pass::SamplerBinding& b : pass.samplers) {
                const std::string& name = params_[b.param].name;
                if (std::find_if(sources[1].samplers.begin(), sources[1].samplers.end(),
                                 [&](const ProgramSource::Sampler& s) { return s.name == name; }) == sources[1].samplers.end() &&
                    std::find_if(sources[0].samplers.begin(), sources[0].samplers.end(),
                                 [&](const ProgramSource::Sampler& s) { return s.name == name; }) == sources[0].samplers.end())
                    return where + ": texture " + name + " has no sampler in its programs";
            }
            // The vertex program is created first; if the fragment one then fails, the effect's
            // release later frees the vertex program.
            if (Failed(device_->CreateVertexProgram(sources[0], &pass.vertex)))
                return where + ": the vertex program did not compile (the log has the compiler's message)";
            if (Failed(device_->CreatePixelProgram(sources[1], &pass.pixel)))
                return where + ": the fragment program did not compile (the log has the compiler's message)";
        }
    // Once any pass has programs, every parameter, textures included, must be a uniform in some
    // program.
    if (any)
        for (size_t k = 0; k < params_.size(); ++k)
            if (!declared[k]) return "parameter " + params_[k].name + " has no uniform in the programs of " + std::string(stem);
    return {};
}

// The registers a parameter fills in a bytecode shader: four floats per row (per column for
// a matrix kept by columns), integers and booleans as floats.
std::vector<float> Effect::Registers(const Param& p, const Pass::Constant& c) const {
    // Registers not covered by a value stay zero.
    std::vector<float> regs(size_t(c.registerCount) * 4, 0.0f);
    const size_t values = p.value.size() / 4;
    auto value = [&](size_t i) {
        if (i >= values) return 0.0f;
        if (p.type == PT_FLOAT) {
            float f;
            std::memcpy(&f, p.value.data() + i * 4, 4);
            return f;
        }
        int32_t n;
        std::memcpy(&n, p.value.data() + i * 4, 4);
        return float(n);
    };
    const uint32_t rows = std::max(1u, p.rows), columns = std::max(1u, p.columns);
    // A matrix kept by columns uses one register per column per element, otherwise one per row.
    const uint32_t perElement = c.columns ? columns : rows;
    for (uint32_t e = 0; e < std::max(1u, p.elements); ++e)
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t k = 0; k < columns; ++k) {
                // Writes past the shader's register count are dropped, e.g. a float4x4 bound to 3
                // registers loses its last row or column.
                const size_t reg = size_t(e) * perElement + (c.columns ? k : r);
                if (reg >= c.registerCount) continue;
                // Reads the packed value at (element, row, column) and places it transposed when
                // kept by columns.
                regs[reg * 4 + (c.columns ? r : k)] = value((size_t(e) * rows + r) * columns + k);
            }
    return regs;
}

void Effect::ApplyParameters(const Pass& pass) {
    for (const Param& p : params_) {
        if (IsTextureParameter(p.type) || p.value.empty()) continue;
        // GLSL programs take raw bytes per uniform name; bytecode shaders get registers through
        // pass.constants instead.
        if (pass.vertex && !pass.vertex->IsBytecode()) pass.vertex->SetUniform(p.name, p.value.data(), uint32_t(p.value.size()));
        if (pass.pixel && !pass.pixel->IsBytecode()) pass.pixel->SetUniform(p.name, p.value.data(), uint32_t(p.value.size()));
    }
    // Stage 0 is the vertex shader's constants and stage 1 the pixel shader's, as EffectBuilder
    // fills them.
    for (int stage = 0; stage < 2; ++stage)
        for (const Pass::Constant& c : pass.constants[stage]) {
            const std::vector<float> regs = Registers(params_[c.param], c);
            if (stage == 0)
                device_->SetVertexShaderConstantF(c.registerIndex, regs.data(), c.registerCount);
            else
                device_->SetPixelShaderConstantF(c.registerIndex, regs.data(), c.registerCount);
        }
    // Binds each texture parameter's current texture and its sampler states on the pass's unit.
    for (const Pass::SamplerBinding& b : pass.samplers) {
        device_->SetTexture(b.unit, params_[b.param].texture);
        for (const auto& [state, value] : b.states) device_->SetSamplerState(b.unit, SamplerStateType(state), value);
    }
}

void Effect::SaveStates(const Technique& t) {
    // Clears any earlier save so only this technique's states are kept.
    saved_ = Saved{};
    saved_.active = true;
    auto have = [](const auto& list, auto pred) { return std::find_if(list.begin(), list.end(), pred) != list.end(); };
    // Only the first value seen per render state, texture unit and sampler state is stored, so a
    // state several passes change is saved once.
    for (const Pass& pass : t.passes) {
        for (const auto& entry : pass.renderStates) {
            const auto state = entry.first;
            if (!have(saved_.renderStates, [&](const auto& e) { return e.first == state; })) {
                uint32_t v = 0;
                device_->GetRenderState(RenderStateType(state), &v);
                saved_.renderStates.push_back({state, v});
            }
        }
        for (const Pass::SamplerBinding& b : pass.samplers) {
            if (!have(saved_.textures, [&](const auto& e) { return e.first == b.unit; })) {
                BaseTexture* tex = nullptr;
                device_->GetTexture(b.unit, &tex);
                saved_.textures.push_back({b.unit, tex});
            }
            for (const auto& entry : b.states) {
                const auto state = entry.first;
                if (!have(saved_.samplerStates,
                          [&](const auto& e) { return std::get<0>(e) == b.unit && std::get<1>(e) == state; })) {
                    uint32_t v = 0;
                    device_->GetSamplerState(b.unit, SamplerStateType(state), &v);
                    saved_.samplerStates.push_back({b.unit, state, v});
                }
            }
        }
    }
    // Shaders are saved only if some pass sets one, matching BeginPass, which touches shaders only
    // then.
    for (const Pass& pass : t.passes) saved_.shaders = saved_.shaders || pass.vertex || pass.pixel;
    if (saved_.shaders) {
        device_->GetVertexShader(&saved_.vertex);
        device_->GetPixelShader(&saved_.pixel);
    }
}

void Effect::RestoreStates() {
    // Render states, sampler states, textures, then shaders are put back; each saved texture's
    // reference is dropped after it is set again.
    for (const auto& [state, value] : saved_.renderStates) device_->SetRenderState(RenderStateType(state), value);
    for (const auto& [unit, state, value] : saved_.samplerStates)
        device_->SetSamplerState(unit, SamplerStateType(state), value);
    for (auto& [unit, tex] : saved_.textures) {
        device_->SetTexture(unit, tex);
        SafeRelease(tex);
    }
    if (saved_.shaders) {
        device_->SetVertexShader(saved_.vertex);
        device_->SetPixelShader(saved_.pixel);
    }
    // Released whether or not they were set back, so references taken by SaveStates do not leak.
    SafeRelease(saved_.vertex);
    SafeRelease(saved_.pixel);
    // Resetting clears `active`, so a second restore, e.g. End followed by the destructor, does
    // nothing.
    saved_ = Saved{};
}

void Effect::Record(const std::string& call) {
    if (device_->Recording()) device_->Record(tag_ + "." + call);
}

// Compares addresses, so a handle from another effect or a stale pointer finds nothing.
Effect::Param* Effect::FindParam(Handle h) {
    for (Param& p : params_)
        if (reinterpret_cast<Handle>(&p) == h) return &p;
    return nullptr;
}

const Effect::Technique* Effect::FindTechnique(Handle h) const {
    for (const Technique& t : techniques_)
        if (reinterpret_cast<Handle>(&t) == h) return &t;
    return nullptr;
}

Result Effect::GetDesc(EffectDesc* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = EffectDesc{uint32_t(params_.size()), uint32_t(techniques_.size())};
    return OK;
}

// Only top-level parameters: a non-null parent yields null.
Handle Effect::GetParameter(Handle parent, uint32_t index) {
    if (parent || index >= params_.size()) return nullptr;
    return reinterpret_cast<Handle>(&params_[index]);
}

Handle Effect::GetParameterByName(Handle parent, const char* name) {
    if (parent || !name) return nullptr;
    for (Param& p : params_)
        if (p.name == name) return reinterpret_cast<Handle>(&p);
    return nullptr;
}

Handle Effect::GetParameterBySemantic(Handle parent, const char* semantic) {
    if (parent || !semantic) return nullptr;
    // Semantics compare ignoring case, and parameters without one never match.
    for (Param& p : params_)
        if (!p.semantic.empty() && strcasecmp(p.semantic.c_str(), semantic) == 0) return reinterpret_cast<Handle>(&p);
    return nullptr;
}

Result Effect::GetParameterDesc(Handle parameter, ParameterDesc* out) {
    Param* p = FindParam(parameter);
    if (!p || !out) return ERR_INVALIDCALL;
    *out = ParameterDesc{p->name.c_str(), p->semantic.empty() ? nullptr : p->semantic.c_str(), p->cls, p->type,
                         p->rows, p->columns, p->elements, uint32_t(p->value.size())};
    return OK;
}

Handle Effect::GetTechnique(uint32_t index) {
    return index < techniques_.size() ? reinterpret_cast<Handle>(&techniques_[index]) : nullptr;
}

Result Effect::GetTechniqueDesc(Handle technique, TechniqueDesc* out) {
    const Technique* t = FindTechnique(technique);
    if (!t || !out) return ERR_INVALIDCALL;
    *out = TechniqueDesc{t->name.c_str(), uint32_t(t->passes.size())};
    return OK;
}

Handle Effect::GetTechniqueByName(const char* name) {
    if (!name) return nullptr;
    for (Technique& t : techniques_)
        if (t.name == name) return reinterpret_cast<Handle>(&t);
    return nullptr;
}

Result Effect::SetTechnique(Handle technique) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    const Technique* t = FindTechnique(technique);
    Record("SetTechnique(" + (t ? t->name : std::string("?")) + ")" + (t ? "" : " -> INVALIDCALL"));
    // Refused between Begin and End so the open technique cannot change under its passes; the
    // attempt is still recorded.
    if (!t || begun_) return ERR_INVALIDCALL;
    current_ = technique;
    return OK;
}

Result Effect::SetTechnique(const char* name) {
    // A name with no technique is recorded here, since the handle overload would only see null.
    Handle h = GetTechniqueByName(name);
    if (!h) {
        Record(std::string("SetTechnique(") + (name ? name : "null") + ") -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    return SetTechnique(h);
}

Result Effect::Begin(uint32_t* passes, uint32_t flags) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    const Technique* t = FindTechnique(current_);
    if (!t || begun_) {
        Record("Begin() -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    begun_ = true;
    // -1 marks that no pass is open.
    pass_ = -1;
    if (passes) *passes = uint32_t(t->passes.size());
    Record("Begin()");
    // Flags 0 keep the states the passes change, for End to put back.
    if (flags == 0) SaveStates(*t);
    return OK;
}

Result Effect::BeginPass(uint32_t pass) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    const Technique* t = FindTechnique(current_);
    // Refused without Begin, while another pass is open, or for a pass past the technique's count.
    if (!begun_ || pass_ >= 0 || !t || pass >= t->passes.size()) {
        Record("BeginPass(" + std::to_string(pass) + ") -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    pass_ = int32_t(pass);
    Record("BeginPass(" + std::to_string(pass) + ")");
    const Pass& p = t->passes[pass];
    for (const auto& [state, value] : p.renderStates) device_->SetRenderState(RenderStateType(state), value);
    // A pass that sets only one shader also sets the other to null.
    if (p.vertex || p.pixel) {
        device_->SetVertexShader(p.vertex);
        device_->SetPixelShader(p.pixel);
    }
    // Parameters come after the shaders, since GLSL uniforms are set on the pass's programs.
    ApplyParameters(p);
    return OK;
}

Result Effect::CommitChanges() {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    if (pass_ < 0) {
        Record("CommitChanges() -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    Record("CommitChanges()");
    // Reapplies every parameter of the open pass, so setters called after BeginPass reach the
    // device.
    if (const Technique* t = FindTechnique(current_)) ApplyParameters(t->passes[size_t(pass_)]);
    return OK;
}

Result Effect::EndPass() {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    if (pass_ < 0) {
        Record("EndPass() -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    // States stay as the pass left them; only End restores saved states.
    pass_ = -1;
    Record("EndPass()");
    return OK;
}

Result Effect::End() {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    if (!begun_) {
        Record("End() -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    begun_ = false;
    pass_ = -1;
    Record("End()");
    if (saved_.active) RestoreStates();
    return OK;
}

Result Effect::Set(Handle parameter, const char* what, const void* data, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    Param* p = FindParam(parameter);
    // Writes shorter than the value fill its front, e.g. SetFloat on a float4 sets only its first
    // component; longer writes are refused.
    if (!p || !data || IsTextureParameter(p->type) || bytes > p->value.size()) {
        Record(std::string(what) + "(" + (p ? p->name : std::string("?")) + ") -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    // Only the stored value changes; the device sees it at the next BeginPass or CommitChanges.
    std::memcpy(p->value.data(), data, bytes);
    Record(std::string(what) + "(" + p->name + ")");
    return OK;
}

Result Effect::SetValue(Handle parameter, const void* data, uint32_t bytes) { return Set(parameter, "SetValue", data, bytes); }

Result Effect::SetMatrix(Handle parameter, const Matrix* matrix) {
    return Set(parameter, "SetMatrix", matrix, sizeof(Matrix));
}

Result Effect::SetMatrixArray(Handle parameter, const Matrix* matrices, uint32_t count) {
    // The byte count is capped at 0xFFFFFFFF instead of wrapping, so a huge count is refused as
    // too long rather than becoming a small write.
    return Set(parameter, "SetMatrixArray", matrices, uint32_t(sizeof(Matrix) * uint64_t(count) > 0xFFFFFFFF ? 0xFFFFFFFF : sizeof(Matrix) * count));
}

Result Effect::SetVector(Handle parameter, const Vector4* vector) {
    return Set(parameter, "SetVector", vector, sizeof(Vector4));
}

Result Effect::SetVectorArray(Handle parameter, const Vector4* vectors, uint32_t count) {
    return Set(parameter, "SetVectorArray", vectors, uint32_t(sizeof(Vector4) * uint64_t(count) > 0xFFFFFFFF ? 0xFFFFFFFF : sizeof(Vector4) * count));
}

Result Effect::SetFloat(Handle parameter, float value) { return Set(parameter, "SetFloat", &value, 4); }
Result Effect::SetInt(Handle parameter, int32_t value) { return Set(parameter, "SetInt", &value, 4); }
Result Effect::SetBool(Handle parameter, bool value) {
    // Booleans are stored as 32-bit integers 1 or 0.
    const int32_t v = value ? 1 : 0;
    return Set(parameter, "SetBool", &v, 4);
}

Result Effect::SetTexture(Handle parameter, BaseTexture* texture) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    Param* p = FindParam(parameter);
    if (!p || !IsTextureParameter(p->type)) {
        Record("SetTexture(?) -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    // The new texture is referenced before the old one is released, so setting the same texture
    // again keeps it alive.
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    Record("SetTexture(" + p->name + ", " + (texture ? texture->Tag() : std::string("null")) + ")");
    return OK;
}

Result Effect::GetValue(Handle parameter, void* data, uint32_t bytes) {
    Param* p = FindParam(parameter);
    if (!p || !data || bytes > p->value.size()) return ERR_INVALIDCALL;
    std::memcpy(data, p->value.data(), bytes);
    return OK;
}

Result Effect::GetTexture(Handle parameter, BaseTexture** out) {
    Param* p = FindParam(parameter);
    if (!p || !out || !IsTextureParameter(p->type)) return ERR_INVALIDCALL;
    *out = p->texture;
    // The caller receives its own reference.
    if (*out) (*out)->AddRef();
    return OK;
}

// These calls only record; the effect keeps nothing here to rebuild on a lost or reset device.
Result Effect::OnLostDevice() {
    Record("OnLostDevice()");
    return OK;
}

Result Effect::OnResetDevice() {
    Record("OnResetDevice()");
    return OK;
}

Result Effect::GetDevice(Device** out) {
    if (!out) return ERR_INVALIDCALL;
    // The caller receives its own reference to the device.
    device_->AddRef();
    *out = device_;
    return OK;
}

// An effect from a compiled file: its parameters, and its passes with their states, the
// device's shaders from the file's bytecode and the registers each parameter fills.
struct EffectBuilder {
    // The parameters are pushed in file order, so a file parameter's index is also its index in
    // params_, which the constant mapping below relies on.
    static Result FromFile(Device* device, const EffectFile& file, Effect** out, std::string* errors) {
        auto* effect = new Effect(device, device->NewTag("effect"));
        for (const EffectFileParam& fp : file.params) {
            Effect::Param p;
            p.name = fp.name;
            p.semantic = fp.semantic;
            p.cls = ParameterClass(fp.cls);
            p.type = ParameterType(fp.type);
            p.rows = fp.rows;
            p.columns = fp.columns;
            p.elements = fp.elements;
            // Classes below PC_OBJECT carry numeric values; objects such as textures keep an empty
            // value.
            if (fp.cls < PC_OBJECT) {
                // The parser keeps four floats a row; the effect keeps the rows packed.
                const uint32_t rowsTotal = fp.rows * std::max(1u, fp.elements);
                // E.g. a float3 array of 2: rowsTotal 2 and 24 bytes, each row copied as 12 bytes
                // from offset r * 16 of the parser's value.
                p.value.assign(size_t(rowsTotal) * fp.columns * 4, 0);
                // A row the file's value does not fully cover stays zero.
                for (uint32_t r = 0; r < rowsTotal; ++r)
                    if ((size_t(r) * 4 + fp.columns) * 4 <= fp.value.size())
                        std::memcpy(p.value.data() + size_t(r) * fp.columns * 4, fp.value.data() + size_t(r) * 16,
                                    size_t(fp.columns) * 4);
            }
            effect->params_.push_back(std::move(p));
        }
        // Releasing the effect also frees every shader reference its passes already hold.
        auto fail = [&](const std::string& message) {
            effect->Release();
            if (errors) *errors = message;
            return ERR_INVALIDDATA;
        };
        // Holds the creation reference of each shader; passes add their own, and these are dropped
        // at the end.
        std::vector<ShaderObject*> shaders(file.shaders.size(), nullptr);
        auto releaseShaders = [&] {
            for (ShaderObject*& s : shaders)
                if (s) s->Release();
        };
        for (size_t i = 0; i < file.shaders.size(); ++i) {
            const EffectFileShader& fs = file.shaders[i];
            const uint32_t bytes = uint32_t(fs.tokens.size() * 4);
            Result r;
            if (fs.stage == ShaderStage::kVertex) {
                VertexShader* v = nullptr;
                r = device->CreateVertexShader(fs.tokens.data(), bytes, &v);
                shaders[i] = v;
            } else {
                PixelShader* p = nullptr;
                r = device->CreatePixelShader(fs.tokens.data(), bytes, &p);
                shaders[i] = p;
            }
            // Only the shaders created so far are released; no pass exists yet.
            if (Failed(r)) {
                shaders[i] = nullptr;
                releaseShaders();
                return fail("the device refused shader " + std::to_string(i) + " of the file");
            }
        }
        // Finds a constant's parameter by exact name; -1 means the constant matches no parameter
        // and is ignored.
        auto paramNamed = [&](const std::string& name) -> int64_t {
            for (size_t k = 0; k < file.params.size(); ++k)
                if (file.params[k].name == name) return int64_t(k);
            return -1;
        };
        for (const EffectFileTechnique& ft : file.techniques) {
            Effect::Technique t;
            t.name = ft.name;
            for (const EffectFilePass& fp : ft.passes) {
                Effect::Pass pass;
                pass.name = fp.name;
                pass.renderStates = fp.renderStates;
                // A negative shader index means the pass has no shader of that stage.
                for (int stage = 0; stage < 2; ++stage) {
                    const int32_t index = stage == 0 ? fp.vertexShader : fp.pixelShader;
                    if (index < 0) continue;
                    ShaderObject* shader = shaders[size_t(index)];
                    // Each pass holding the shader takes its own reference.
                    shader->AddRef();
                    if (stage == 0)
                        pass.vertex = static_cast<VertexShader*>(shader);
                    else
                        pass.pixel = static_cast<PixelShader*>(shader);
                    for (const EffectFileShader::Constant& c : file.shaders[size_t(index)].constants) {
                        const int64_t param = paramNamed(c.name);
                        if (param < 0) continue;
                        // Register set 2 is the float4 set and 3 the sampler set, as in
                        // RegisterSet; others are not mapped.
                        if (c.registerSet == 2) {
                            pass.constants[stage].push_back({size_t(param), c.registerIndex, c.registerCount,
                                                             c.cls == PC_MATRIX_COLUMNS});
                        } else if (c.registerSet == 3 && file.params[size_t(param)].texture >= 0) {
                            Effect::Pass::SamplerBinding b{};
                            b.param = size_t(file.params[size_t(param)].texture);
                            // A vertex sampler takes unit 257 plus its register and a pixel
                            // sampler its register.
                            b.unit = stage == 0 ? 257 + c.registerIndex : c.registerIndex;
                            // The file's sampler states run from 5 (ADDRESSU); the device's from 1.
                            for (const auto& [type, value] : file.params[size_t(param)].samplerStates)
                                if (type >= 5 && type <= 17) b.states.push_back({type - 4, value});
                            pass.samplers.push_back(std::move(b));
                        }
                    }
                }
                t.passes.push_back(std::move(pass));
            }
            effect->techniques_.push_back(std::move(t));
        }
        // Drops the creation references; the shaders now live as long as the passes that use them.
        releaseShaders();
        device->Record("CreateEffect() = " + effect->Tag());
        *out = effect;
        return OK;
    }
};

Result CreateEffect(Device* device, const void* data, uint32_t size, const void* defines, void* include,
                    uint32_t flags, void* pool, Effect** out, std::string* errors) {
    // Macros, includes and effect pools are not supported and must be null.
    if (!device || !data || !out || defines || include || pool) return ERR_INVALIDCALL;
    *out = nullptr;
    const std::string_view text(static_cast<const char*>(data), size);
    auto fail = [&](const std::string& message) {
        if (errors) *errors = message;
        return ERR_INVALIDDATA;
    };
    // A compiled file is tried first; anything else must be a text description.
    if (IsEffectFile(data, size)) {
        EffectFile file;
        std::string why;
        if (!ReadEffectFile(data, size, &file, &why)) return fail(why);
        return EffectBuilder::FromFile(device, file, out, errors);
    }
    if (text.substr(0, kHeader.size()) != kHeader)
        return fail("neither a compiled effect file nor an effect description");
    auto* effect = new Effect(device, device->NewTag("effect"));
    std::string stem;
    size_t valueBytes = 0;
    std::istringstream lines{std::string(text.substr(kHeader.size()))};
    std::string line;
    // The first line read is what follows the header on its own line.
    uint32_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind;
        // Blank lines and lines whose first word starts with '#' are skipped.
        if (!(words >> kind) || kind[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (kind == "technique") {
            Effect::Technique t;
            if (!(words >> t.name)) {
                effect->Release();
                return fail(where + "technique without a name");
            }
            effect->techniques_.push_back(t);
        } else if (kind == "pass") {
            std::string name;
            if (effect->techniques_.empty() || !(words >> name)) {
                effect->Release();
                return fail(where + "pass outside a technique");
            }
            // The pass's name initialises its first member; a pass always joins the latest
            // technique.
            effect->techniques_.back().passes.push_back(Effect::Pass{name});
        } else if (kind == "file") {
            if (!(words >> stem)) {
                effect->Release();
                return fail(where + "file without a stem");
            }
        } else if (kind == "state" || kind == "sampler") {
            if (effect->techniques_.empty() || effect->techniques_.back().passes.empty()) {
                effect->Release();
                return fail(where + kind + " outside a pass");
            }
            Effect::Pass& pass = effect->techniques_.back().passes.back();
            std::string name;
            if (kind == "state") {
                uint32_t value = 0;
                // Both a name and a value must read, and the name must be a known render state, or
                // the line fails.
                const uint32_t state = (words >> name >> value) ? StateByName(name, kRenderStateSlots, RenderStateName) : ~0u;
                if (state == ~0u) {
                    effect->Release();
                    return fail(where + "expected a render state name and value");
                }
                pass.renderStates.push_back({state, value});
            } else {
                Effect::Pass::SamplerBinding b{};
                size_t param = effect->params_.size();
                // The texture parameter must be declared on an earlier line; if several share the
                // name, the last texture parameter wins.
                if (words >> name >> b.unit)
                    for (size_t k = 0; k < effect->params_.size(); ++k)
                        if (effect->params_[k].name == name && effect->params_[k].type == PT_TEXTURE) param = k;
                // The unit must be below the pixel sampler count.
                if (param == effect->params_.size() || b.unit >= kPixelSamplers) {
                    effect->Release();
                    return fail(where + "expected a texture parameter and a sampler");
                }
                b.param = param;
                std::string stateName;
                uint32_t value = 0;
                // Reads name and value pairs until one fails; a trailing name without a value ends
                // the loop without an error.
                while (words >> stateName >> value) {
                    const uint32_t state = StateByName(stateName, kSamplerStateSlots, SamplerStateName);
                    if (state == ~0u) {
                        effect->Release();
                        return fail(where + "unknown sampler state " + stateName);
                    }
                    b.states.push_back({state, value});
                }
                pass.samplers.push_back(std::move(b));
            }
        } else if (kind == "param") {
            std::string type, name, colon, semantic;
            if (!(words >> type >> name)) {
                effect->Release();
                return fail(where + "parameter without a type and name");
            }
            // A third word must be ':' followed by a semantic.
            if (words >> colon) {
                if (colon != ":" || !(words >> semantic)) {
                    effect->Release();
                    return fail(where + "expected ': semantic'");
                }
            }
            Effect::Param p;
            p.elements = 0;
            const size_t bracket = name.find('[');
            if (bracket != std::string::npos) {
                // Takes the text between '[' and the final character, e.g. "M[2]" gives "2" and
                // the name "M".
                const std::string count = name.substr(bracket + 1, name.size() - bracket - 2);
                p.elements = uint32_t(std::strtoul(count.c_str(), nullptr, 10));
                name.resize(bracket);
                // An array needs 1 to 1024 elements; a name without brackets keeps 0, counted as
                // one element below.
                if (p.elements == 0 || p.elements > 1024) {
                    effect->Release();
                    return fail(where + "bad array size");
                }
            }
            p.name = name;
            p.semantic = semantic;
            struct TypeInfo { const char* name; ParameterClass cls; ParameterType type; uint32_t rows, columns; };
            static const TypeInfo kTypes[] = {
                {"bool", PC_SCALAR, PT_BOOL, 1, 1},       {"int", PC_SCALAR, PT_INT, 1, 1},
                {"float", PC_SCALAR, PT_FLOAT, 1, 1},     {"float2", PC_VECTOR, PT_FLOAT, 1, 2},
                {"float3", PC_VECTOR, PT_FLOAT, 1, 3},    {"float4", PC_VECTOR, PT_FLOAT, 1, 4},
                {"float4x4", PC_MATRIX_ROWS, PT_FLOAT, 4, 4}, {"texture", PC_OBJECT, PT_TEXTURE, 0, 0},
            };
            const TypeInfo* info = nullptr;
            // Matches the type name exactly; an unknown type fails the line.
            for (const TypeInfo& t : kTypes)
                if (type == t.name) info = &t;
            if (!info) {
                effect->Release();
                return fail(where + "unknown type " + type);
            }
            p.cls = info->cls;
            p.type = info->type;
            p.rows = info->rows;
            p.columns = info->columns;
            // Vectors and scalars occupy whole registers, so a float4 array takes vectors
            // and a scalar takes one float.
            const uint32_t bytes = info->type == PT_TEXTURE ? 0 : info->rows * info->columns * 4;
            // Counts the total across all parameters, e.g. a float4x4 array of 1024 adds 64 KiB.
            valueBytes += size_t(bytes) * std::max(1u, p.elements);
            if (valueBytes > kMaxEffectBytes) {
                effect->Release();
                return fail(where + "the parameters take more than " + std::to_string(kMaxEffectBytes) + " bytes");
            }
            p.value.assign(size_t(bytes) * std::max(1u, p.elements), 0);
            effect->params_.push_back(std::move(p));
        } else {
            effect->Release();
            return fail(where + "unknown declaration " + kind);
        }
    }
    (void)flags;
    // Programs are bound only after the whole description is read, so every parameter and sampler
    // is known.
    const std::string problem = effect->BindPrograms(stem);
    if (!problem.empty()) {
        // The problem goes to the debug output as well as to `errors`.
        OutputDebugStringA("[D3DXCreateEffect] " + problem + "\n");
        effect->Release();
        return fail(problem);
    }
    device->Record("CreateEffect() = " + effect->Tag());
    *out = effect;
    return OK;
}

Result CreateEffectFromFile(Device* device, std::u16string_view path, const void* defines, void* include,
                            uint32_t flags, void* pool, Effect** out, std::string* errors) {
    // Flags 0 mark the source form, which is served from a project effect; any other flags read
    // the file as data.
    if (flags == 0) {
        // The source form: no compiler here, so the project effect of the file's stem
        // stands in for it.
        std::u16string_view name = path.substr(path.find_last_of(u"\\/") == std::u16string_view::npos
                                                   ? 0
                                                   : path.find_last_of(u"\\/") + 1);
        // Drops the directory and the text from the last dot on, e.g. "fx\\Water.fx" gives stem
        // "Water"; a name without a dot is kept whole.
        name = name.substr(0, name.rfind(u'.'));
        const std::string stem = Utf16ToUtf8Lossy(name);
        const ProjectEffect* effect = FindProjectEffect(stem);
        if (!effect) {
            if (errors) *errors = "no project effect stands for the effect source " + stem;
            return ERR_NOTFOUND;
        }
        // The description is copied before CreateEffect is called, so that call reads its own
        // string.
        const std::string description = effect->description;
        return CreateEffect(device, description.data(), uint32_t(description.size()), defines, include, flags, pool,
                            out, errors);
    }
    File file;
    if (!file.Open(path, "rb")) {
        if (errors) *errors = "cannot open the effect file";
        return ERR_NOTFOUND;
    }
    const int64_t size = file.Size();
    // An empty file or one over 16 MiB is refused without a message in `errors`.
    if (size <= 0 || uint64_t(size) > kMaxEffectBytes) return ERR_INVALIDDATA;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), 1, bytes.size()) != bytes.size()) return ERR_INVALIDDATA;
    return CreateEffect(device, bytes.data(), uint32_t(bytes.size()), defines, include, flags, pool, out, errors);
}

}  // namespace plat::d3dx
