#include "platform/render/D3DXEffect.h"

#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/fs/File.h"
#include "platform/render/ImageCodec.h"

namespace plat::d3dx {

using namespace plat::d3d;

namespace {
constexpr std::string_view kHeader = "effect 1";
}

Effect::Effect(Device* device, std::string tag) : device_(device), tag_(std::move(tag)) { device_->AddRef(); }

Effect::~Effect() {
    for (Param& p : params_)
        if (p.texture) p.texture->Release();
    device_->Release();
}

void Effect::Record(const std::string& call) {
    if (device_->Recording()) device_->Record(tag_ + "." + call);
}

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
    if (!t || begun_) return ERR_INVALIDCALL;
    current_ = technique;
    return OK;
}

Result Effect::SetTechnique(const char* name) {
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
    pass_ = -1;
    if (passes) *passes = uint32_t(t->passes.size());
    Record("Begin()");
    return OK;
}

Result Effect::BeginPass(uint32_t pass) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    const Technique* t = FindTechnique(current_);
    if (!begun_ || pass_ >= 0 || !t || pass >= t->passes.size()) {
        Record("BeginPass(" + std::to_string(pass) + ") -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    pass_ = int32_t(pass);
    Record("BeginPass(" + std::to_string(pass) + ")");
    return OK;
}

Result Effect::CommitChanges() {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    if (pass_ < 0) {
        Record("CommitChanges() -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    Record("CommitChanges()");
    return OK;
}

Result Effect::EndPass() {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    if (pass_ < 0) {
        Record("EndPass() -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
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
    return OK;
}

Result Effect::Set(Handle parameter, const char* what, const void* data, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    Param* p = FindParam(parameter);
    if (!p || !data || p->type == PT_TEXTURE || bytes > p->value.size()) {
        Record(std::string(what) + "(" + (p ? p->name : std::string("?")) + ") -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
    std::memcpy(p->value.data(), data, bytes);
    Record(std::string(what) + "(" + p->name + ")");
    return OK;
}

Result Effect::SetValue(Handle parameter, const void* data, uint32_t bytes) { return Set(parameter, "SetValue", data, bytes); }

Result Effect::SetMatrix(Handle parameter, const Matrix* matrix) {
    return Set(parameter, "SetMatrix", matrix, sizeof(Matrix));
}

Result Effect::SetMatrixArray(Handle parameter, const Matrix* matrices, uint32_t count) {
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
    const int32_t v = value ? 1 : 0;
    return Set(parameter, "SetBool", &v, 4);
}

Result Effect::SetTexture(Handle parameter, BaseTexture* texture) {
    std::lock_guard<std::recursive_mutex> g(device_->Lock());
    Param* p = FindParam(parameter);
    if (!p || p->type != PT_TEXTURE) {
        Record("SetTexture(?) -> INVALIDCALL");
        return ERR_INVALIDCALL;
    }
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
    if (!p || !out || p->type != PT_TEXTURE) return ERR_INVALIDCALL;
    *out = p->texture;
    if (*out) (*out)->AddRef();
    return OK;
}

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
    device_->AddRef();
    *out = device_;
    return OK;
}

Result CreateEffect(Device* device, const void* data, uint32_t size, const void* defines, void* include,
                    uint32_t flags, void* pool, Effect** out, std::string* errors) {
    if (!device || !data || !out || defines || include || pool) return ERR_INVALIDCALL;
    *out = nullptr;
    const std::string_view text(static_cast<const char*>(data), size);
    auto fail = [&](const std::string& message) {
        if (errors) *errors = message;
        return ERR_INVALIDDATA;
    };
    if (text.substr(0, kHeader.size()) != kHeader)
        return fail("compiled effect files are not supported; expected an effect description");
    auto* effect = new Effect(device, device->NewTag("effect"));
    std::istringstream lines{std::string(text.substr(kHeader.size()))};
    std::string line;
    uint32_t number = 1;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind;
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
            effect->techniques_.back().passes.push_back(name);
        } else if (kind == "param") {
            std::string type, name, colon, semantic;
            if (!(words >> type >> name)) {
                effect->Release();
                return fail(where + "parameter without a type and name");
            }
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
                const std::string count = name.substr(bracket + 1, name.size() - bracket - 2);
                p.elements = uint32_t(std::strtoul(count.c_str(), nullptr, 10));
                name.resize(bracket);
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
            p.value.assign(size_t(bytes) * std::max(1u, p.elements), 0);
            effect->params_.push_back(std::move(p));
        } else {
            effect->Release();
            return fail(where + "unknown declaration " + kind);
        }
    }
    (void)flags;
    device->Record("CreateEffect() = " + effect->Tag());
    *out = effect;
    return OK;
}

Result CreateEffectFromFile(Device* device, std::u16string_view path, const void* defines, void* include,
                            uint32_t flags, void* pool, Effect** out, std::string* errors) {
    File file;
    if (!file.Open(path, "rb")) {
        if (errors) *errors = "cannot open the effect file";
        return ERR_NOTFOUND;
    }
    const int64_t size = file.Size();
    if (size <= 0 || size > (16 << 20)) return ERR_INVALIDDATA;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), 1, bytes.size()) != bytes.size()) return ERR_INVALIDDATA;
    return CreateEffect(device, bytes.data(), uint32_t(bytes.size()), defines, include, flags, pool, out, errors);
}

}  // namespace plat::d3dx
