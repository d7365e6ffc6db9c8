/*
 * Turns a checked shader into GLSL and the tables the backend binds. A pixel shader 1.4 is first
 * rewritten token by token into an equivalent 2.0 stream, since the translation has no 1.4. The
 * stream then goes through MojoShader's GLSL profile. Its output loses the version line and has
 * built-in names and texture functions replaced word by word. Float uniforms are laid out in slots
 * of one array, and samplers (vertex ones moved to units 257 and up) and vertex attributes are
 * copied into `out`.
 */
#include "platform/render/ShaderTranslator.h"

#include <mojoshader/mojoshader.h>

#include <cctype>
#include <memory>

namespace plat::d3d {
namespace {

// isalnum is given an unsigned char, because a negative char value is undefined for it.
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Lets every return path of TranslateBytecode free the parse data.
struct ParseDataDeleter {
    void operator()(const MOJOSHADER_parseData* d) const { MOJOSHADER_freeParseData(d); }
};

constexpr uint32_t kEndToken = 0x0000FFFF;
constexpr uint32_t kPhaseToken = 0x0000FFFD;
constexpr uint32_t kParam = 0x80000000u;
constexpr uint32_t kFullMask = 0xFu << 16;
constexpr uint32_t kIdentitySwizzle = 0xE4u << 16;

// A register operand token of `type` (the type's low three bits at 28, its high two at 11).
uint32_t Register(uint32_t type, uint32_t number) {
    // Example: Register(10, 3) puts 2 at bit 28 and 8 << 8 at bit 11, sets the parameter bit, and
    // keeps 3 as the number.
    return kParam | ((type & 7) << 28) | ((type & 0x18) << 8) | (number & 0x7FF);
}

// The parameter tokens of the pixel-shader 1.4 instructions (which carry no length).
int Ps14ParameterCount(uint32_t opcode) {
    // -1 makes the rewrite refuse the shader.
    switch (opcode) {
        case 0x00: return 0;                                     // nop
        case 0x01: case 0x13: return 2;                           // mov, frc
        case 0x02: case 0x03: case 0x05: case 0x08: case 0x09: return 3;  // add, sub, mul, dp3, dp4
        case 0x0A: case 0x0B: return 3;                           // min, max
        case 0x04: case 0x12: case 0x50: case 0x58: return 4;     // mad, lrp, cnd, cmp
        case 0x51: return 5;                                      // def
        case 0x41: return 1;                                      // texkill
        case 0x42: return 2;                                      // texld rN, tM
        case 0x40: return 2;                                      // texcrd rN, tM
        default: return -1;
    }
}

}  // namespace

// Builds the body first while noting, as bitmasks, which texture coordinates and samplers it uses.
// Declarations for exactly those are then emitted ahead of it, because a 2.0 stream declares
// before its instructions. On failure `out` is left empty or partly filled and `error` is set.
bool RewritePs14AsPs20(const std::vector<uint32_t>& in, std::vector<uint32_t>* out, std::string* error) {
    out->clear();
    if (in.empty() || in[0] != PS_VERSION(1, 4)) {
        *error = "not a pixel shader 1.4";
        return false;
    }
    std::vector<uint32_t> body;
    uint32_t texcoordsUsed = 0, samplersUsed = 0;
    for (size_t i = 1; i < in.size();) {
        const uint32_t token = in[i];
        if (token == kEndToken) break;
        // A phase marker is dropped, and the phases become one sequence.
        if (token == kPhaseToken) {
            ++i;
            continue;
        }
        const uint32_t opcode = token & 0xFFFF;
        if (opcode == 0xFFFE) {  // comment: its length in bits 16 to 30
            // Comments are not copied. A length running past the end simply ends the loop.
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        const int params = Ps14ParameterCount(opcode);
        // Also refuses an instruction whose parameters run past the input.
        if (params < 0 || i + 1 + size_t(params) > in.size()) {
            *error = "pixel shader 1.4 instruction " + std::to_string(opcode) + " cannot be rewritten";
            return false;
        }
        const uint32_t* p = &in[i + 1];
        if (opcode == 0x42 || opcode == 0x40) {
            // texld rN, tM samples stage N at texture coordinates M; texcrd copies them.
            const uint32_t stage = p[0] & 0x7FF, coords = p[1] & 0x7FF;
            // These ranges match the 8 texture coordinate and 16 sampler declarations emitted
            // below.
            if (stage > 15 || coords > 7) {
                *error = "pixel shader 1.4 register out of range";
                return false;
            }
            texcoordsUsed |= 1u << coords;
            if (opcode == 0x42) {
                samplersUsed |= 1u << stage;
                // Example: texld r1, t0 sets bit 0 of texcoordsUsed and bit 1 of samplersUsed, and
                // becomes texld with 3 parameters (r1, t0, s1). It declares t0 and s1 further
                // down.
                body.insert(body.end(), {0x42u | (3u << 24), p[0], p[1], Register(10, stage) | kIdentitySwizzle});
            } else {
                // texcrd becomes a mov with 2 parameters.
                body.insert(body.end(), {0x01u | (2u << 24), p[0], p[1]});
            }
        } else {
            // Keeps the opcode and control bits and writes the parameter count into bits 24 to 27,
            // as model 2 tokens need. Example: mad becomes 0x04 | 4 << 24.
            body.push_back((token & 0x00FFFFFF & ~(1u << 30)) | (uint32_t(params) << 24));
            body.insert(body.end(), p, p + params);
        }
        i += 1 + size_t(params);
    }
    // The output order is version, declarations, body, final colour move, end.
    out->push_back(PS_VERSION(2, 0));
    for (uint32_t t = 0; t < 8; ++t)
        if (texcoordsUsed & (1u << t)) out->insert(out->end(), {0x1Fu | (2u << 24), kParam, Register(3, t) | kFullMask});
    for (uint32_t s = 0; s < 16; ++s)
        if (samplersUsed & (1u << s))
            out->insert(out->end(), {0x1Fu | (2u << 24), kParam | (2u << 27), Register(10, s) | kFullMask});
    out->insert(out->end(), body.begin(), body.end());
    // Version 1.x leaves its colour in r0; 2.0 writes it out.
    out->insert(out->end(), {0x01u | (2u << 24), Register(8, 0) | kFullMask, Register(0, 0) | kIdentitySwizzle});
    out->push_back(kEndToken);
    return true;
}

// Replaces whole identifiers only. "gl_Color" in "gl_Color.x" is replaced, but "texture2D" in
// "texture2DLod" is not.
void ReplaceIdentifier(std::string* text, const std::string& from, const std::string& to) {
    std::string& s = *text;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        const bool startOk = at == 0 || !IdentifierChar(s[at - 1]);
        const size_t end = at + from.size();
        const bool endOk = end >= s.size() || !IdentifierChar(s[end]);
        if (startOk && endOk) {
            s.replace(at, from.size(), to);
            // Jumps past the inserted text, so a replacement that contains `from` is not scanned
            // again.
            at += to.size();
        } else {
            at = end;
        }
    }
}

bool TranslateBytecode(const ShaderObject& shader, TranslatedShader* out, std::string* error) {
    // The translation has no pixel shader 1.4 (texld from texture registers, phases): such
    // programs go through as the 2.0 programs that do the same.
    std::vector<uint32_t> rewritten;
    // Only ps_1_4 is rewritten; when it fails, the rewrite has already set `error`.
    if (shader.Version() == PS_VERSION(1, 4) && !RewritePs14AsPs20(shader.Tokens(), &rewritten, error)) return false;
    const std::vector<uint32_t>& tokens = rewritten.empty() ? shader.Tokens() : rewritten;
    std::unique_ptr<const MOJOSHADER_parseData, ParseDataDeleter> parsed(MOJOSHADER_parse(
        MOJOSHADER_PROFILE_GLSL, "main", reinterpret_cast<const unsigned char*>(tokens.data()),
        unsigned(tokens.size() * 4), nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr));
    const MOJOSHADER_parseData* d = parsed.get();
    // The message lists every error the parser reports, separated by "; ".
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
    // Whole-word matching keeps the longer names (texture2DLod, texture3DProj) apart from the
    // shorter ones.
    for (const auto& n : kNames) ReplaceIdentifier(&glsl, n[0], n[1]);
    // Done outside the table, since the replacement is an array element.
    ReplaceIdentifier(&glsl, "gl_FragColor", "qel_FragData[0]");
    out->program.glsl = std::move(glsl);

    const std::string prefix = vertex ? "vs_" : "ps_";
    out->constantArray = prefix + "uniforms_vec4";
    // Each float uniform takes `count` slots in order. Only those not marked constant become runs.
    // Example: c0 then c4[3] give runs {0, 0, 1} and {1, 4, 3} with 4 slots.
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
            // Usage and index are cut to 8 bits.
            out->program.inputs.push_back({a.name, uint8_t(a.usage), uint8_t(a.index)});
        }
    return true;
}

}  // namespace plat::d3d
