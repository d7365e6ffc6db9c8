#include "platform/render/ShaderTranslator.h"

#include <mojoshader/mojoshader.h>

#include <cctype>
#include <memory>

namespace plat::d3d {
namespace {

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct ParseDataDeleter {
    void operator()(const MOJOSHADER_parseData* d) const { MOJOSHADER_freeParseData(d); }
};

}  // namespace

void ReplaceIdentifier(std::string* text, const std::string& from, const std::string& to) {
    std::string& s = *text;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        const bool startOk = at == 0 || !IdentifierChar(s[at - 1]);
        const size_t end = at + from.size();
        const bool endOk = end >= s.size() || !IdentifierChar(s[end]);
        if (startOk && endOk) {
            s.replace(at, from.size(), to);
            at += to.size();
        } else {
            at = end;
        }
    }
}

bool TranslateBytecode(const ShaderObject& shader, TranslatedShader* out, std::string* error) {
    const std::vector<uint32_t>& tokens = shader.Tokens();
    std::unique_ptr<const MOJOSHADER_parseData, ParseDataDeleter> parsed(MOJOSHADER_parse(
        MOJOSHADER_PROFILE_GLSL, "main", reinterpret_cast<const unsigned char*>(tokens.data()),
        unsigned(tokens.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr));
    const MOJOSHADER_parseData* d = parsed.get();
    if (d->error_count > 0 || !d->output) {
        *error = "translation failed";
        for (int i = 0; i < d->error_count; ++i) {
            *error += i == 0 ? ": " : "; ";
            *error += d->errors[i].error ? d->errors[i].error : "?";
        }
        return false;
    }
    const bool vertex = shader.Stage() == ShaderStage::kVertex;
    std::string glsl(d->output, size_t(d->output_len));
    // The version line is the backend's to write.
    if (glsl.rfind("#version", 0) == 0) glsl.erase(0, glsl.find('\n') + 1);
    if (vertex) ReplaceIdentifier(&glsl, "attribute", "in");
    static const char* const kNames[][2] = {
        {"gl_TexCoord", "qel_TexCoord"},   {"gl_FrontColor", "qel_Color0"},      {"gl_FrontSecondaryColor", "qel_Color1"},
        {"gl_Color", "qel_Color0"},        {"gl_SecondaryColor", "qel_Color1"},  {"gl_FogFragCoord", "qel_Fog"},
        {"gl_FragData", "qel_FragData"},   {"texture2DProj", "textureProj"},     {"texture2DLod", "textureLod"},
        {"texture2D", "texture"},          {"textureCubeLod", "textureLod"},     {"textureCube", "texture"},
        {"texture3DProj", "textureProj"},  {"texture3D", "texture"},             {"texture2DGrad", "textureGrad"},
    };
    for (const auto& n : kNames) ReplaceIdentifier(&glsl, n[0], n[1]);
    ReplaceIdentifier(&glsl, "gl_FragColor", "qel_FragData[0]");
    out->program.glsl = std::move(glsl);

    const std::string prefix = vertex ? "vs_" : "ps_";
    out->constantArray = prefix + "uniforms_vec4";
    uint32_t slot = 0;
    for (int i = 0; i < d->uniform_count; ++i) {
        const MOJOSHADER_uniform& u = d->uniforms[i];
        if (u.type != MOJOSHADER_UNIFORM_FLOAT) continue;
        const uint32_t count = u.array_count > 0 ? uint32_t(u.array_count) : 1u;
        if (!u.constant) out->constantRuns.push_back({slot, uint32_t(u.index), count});
        slot += count;
    }
    out->constantSlots = slot;
    for (int i = 0; i < d->sampler_count; ++i) {
        const MOJOSHADER_sampler& s = d->samplers[i];
        // Vertex samplers are the device's samplers 257 to 260.
        const uint32_t unit = vertex ? 257u + uint32_t(s.index) : uint32_t(s.index);
        out->program.samplers.push_back({s.name, unit});
    }
    if (vertex)
        for (int i = 0; i < d->attribute_count; ++i) {
            const MOJOSHADER_attribute& a = d->attributes[i];
            out->program.inputs.push_back({a.name, uint8_t(a.usage), uint8_t(a.index)});
        }
    return true;
}

}  // namespace plat::d3d
