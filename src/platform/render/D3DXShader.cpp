/*
 * Turns Direct3D shader assembly text into tokens with libmojoshader's assembler and returns them
 * in a Buffer. Assemble converts the caller's symbols into the library's table, records the call
 * with the installed render system, and on success copies the output into 32-bit tokens. Those
 * tokens go to SetPixelInputUsages, which rewrites pixel shader 3.0 input declarations from the
 * usages that PixelInputUsages reads back out of the text. The two public AssembleShader overloads
 * clear their outputs, check their arguments and then share Assemble.
 */
#include "platform/render/D3DXShader.h"

#include <mojoshader.h>

#include <cctype>
#include <cstring>
#include <map>
#include <utility>

#include "platform/render/Backend.h"

namespace plat::d3dx {

Buffer* Buffer::Create(const void* data, size_t size) {
    auto* b = new Buffer;
    b->bytes_.resize(size);
    // With size zero the data pointer is never read, so a null pointer gives an empty buffer.
    if (size) std::memcpy(b->bytes_.data(), data, size);
    return b;
}

namespace {

// The usage names a "dcl_" line may carry, by their usage code; longer names that start
// with a shorter one ("positiont") come first so that the longest name wins.
constexpr std::pair<const char*, uint32_t> kUsages[] = {
    {"positiont", 9}, {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
    {"texcoord", 5},  {"tangent", 6},  {"binormal", 7},     {"tessfactor", 8},  {"color", 10}, {"fog", 11},
    {"depth", 12},    {"sample", 13},
};

// The input registers a pixel shader 3.0 text declares with a usage: v register -> the
// usage token's usage and index bits ("dcl_texcoord1 v3" gives 3 -> texcoord, 1).
std::map<uint32_t, uint32_t> PixelInputUsages(const std::string& text) {
    std::map<uint32_t, uint32_t> usages;
    size_t at = 0;
    // A "dcl_" counts only at the text's start or after whitespace; the position moves past it
    // before that check, so a rejected match does not stall the search.
    while ((at = text.find("dcl_", at)) != std::string::npos) {
        const bool lineStart = at == 0 || text[at - 1] == '\n' || std::isspace(static_cast<unsigned char>(text[at - 1]));
        at += 4;
        if (!lineStart) continue;
        for (const auto& [name, code] : kUsages) {
            const size_t length = std::strlen(name);
            if (text.compare(at, length, name) != 0) continue;
            size_t p = at + length;
            uint32_t index = 0;
            // Digits stop being read once the index reaches 16, and such an index is dropped
            // below.
            while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && index < 16)
                index = index * 10 + uint32_t(text[p++] - '0');
            // After the name and its digits a space or tab must follow; anything else abandons
            // this "dcl_" without trying the shorter names further down.
            if (p >= text.size() || (text[p] != ' ' && text[p] != '\t')) break;
            while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
            if (p + 1 >= text.size() || text[p] != 'v' || !std::isdigit(static_cast<unsigned char>(text[p + 1]))) break;
            uint32_t reg = 0;
            for (++p; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && reg < 16; ++p)
                reg = reg * 10 + uint32_t(text[p] - '0');
            // Example: "dcl_texcoord1 v3" arrives here with index 1 and register 3 and stores
            // usages[3] = 5 | (1 << 16) = 0x10005.
            if (index < 16) usages[reg] = code | (index << 16);
            break;
        }
    }
    return usages;
}

// The assembler library drops the usage of a pixel shader 3.0 input declaration (every
// "dcl_texcoordN vM" comes out as position 0), so two declared inputs end up with the same
// semantic and the program cannot be linked: the usage tokens are written from the text.
void SetPixelInputUsages(const std::string& text, uint32_t* tokens, size_t count) {
    constexpr uint32_t kPs30 = 0xFFFF0300u;
    // Only a stream starting with the pixel shader 3.0 version token is rewritten; any other
    // stream, or text without a recognised declaration, is left as assembled.
    if (count == 0 || tokens[0] != kPs30) return;
    const std::map<uint32_t, uint32_t> usages = PixelInputUsages(text);
    if (usages.empty()) return;
    // Walks the tokens after the version token, stepping over each instruction by the length in
    // bits 24 to 27 of its first token, until the 0x0000FFFF token or the end of the stream.
    for (size_t i = 1; i < count;) {
        const uint32_t token = tokens[i];
        if (token == 0x0000FFFFu) break;
        if ((token & 0xFFFF) == 0xFFFE) {  // comment: its length in bits 16 to 30
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        const size_t length = (token >> 24) & 0xF;
        // An instruction with low bits 0x1F and exactly two following tokens qualifies when its
        // register token has type 1 and a register number (low 11 bits) that the text declared.
        // Its first following token is then replaced by the text's usage and index with the top
        // bit set. The check i + 2 < count keeps both reads inside the stream.
        if ((token & 0xFFFF) == 0x1F && length == 2 && i + 2 < count) {
            const uint32_t reg = tokens[i + 2];
            const uint32_t type = ((reg >> 28) & 7) | ((reg >> 8) & 0x18);
            const auto found = usages.find(reg & 0x7FF);
            if (type == 1 && found != usages.end()) tokens[i + 1] = 0x80000000u | found->second;
        }
        i += 1 + length;
    }
}

d3d::Result Assemble(const char* source, uint32_t length, const std::vector<ShaderSymbol>& symbols, uint32_t flags,
                     Buffer** shader, Buffer** errors) {
    const std::string text(source, length);
    // The call and its full text are recorded before assembling, so failed assemblies are recorded
    // too.
    if (auto system = d3d::CurrentRenderSystem())
        system->RecordHelperCall("D3DXAssembleShader(" + std::to_string(flags) + ", \"" + text + "\")");
    // Each entry points at the name string of the caller's symbol, which outlives the assemble
    // call; an empty list is passed to the library as null.
    std::vector<MOJOSHADER_symbol> table(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        const ShaderSymbol& s = symbols[i];
        MOJOSHADER_symbol& m = table[i];
        m = MOJOSHADER_symbol{};
        m.name = s.name.c_str();
        m.register_set = MOJOSHADER_symbolRegisterSet(s.registerSet);
        m.register_index = s.registerIndex;
        m.register_count = s.registerCount;
        m.info.parameter_class = MOJOSHADER_symbolClass(s.parameterClass);
        m.info.parameter_type = MOJOSHADER_symbolType(s.parameterType);
        m.info.rows = s.rows;
        m.info.columns = s.columns;
        m.info.elements = s.elements;
    }
    const MOJOSHADER_parseData* parsed =
        MOJOSHADER_assemble("shader", text.data(), unsigned(text.size()), nullptr, 0, table.empty() ? nullptr : table.data(),
                            unsigned(table.size()), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A null parse result is reported as the library running out of memory.
    if (!parsed) return d3d::E_OUTOFMEMORY;
    d3d::Result result = d3d::OK;
    // An assembly with no error but no output also fails; its message buffer then holds only the
    // ending zero byte.
    if (parsed->error_count > 0 || parsed->output_len <= 0) {
        std::string message;
        for (int i = 0; i < parsed->error_count; ++i) {
            message += "line " + std::to_string(parsed->errors[i].error_position) + ": ";
            message += parsed->errors[i].error ? parsed->errors[i].error : "error";
            message += "\n";
        }
        // The size includes the ending zero byte, so the buffer reads as a C string.
        if (errors) *errors = Buffer::Create(message.c_str(), message.size() + 1);
        result = d3d::ERR_INVALIDCALL;
    } else {
        // Output bytes past the last whole 32-bit token are dropped.
        std::vector<uint32_t> tokens(size_t(parsed->output_len) / 4);
        std::memcpy(tokens.data(), parsed->output, tokens.size() * 4);
        SetPixelInputUsages(text, tokens.data(), tokens.size());
        *shader = Buffer::Create(tokens.data(), tokens.size() * 4);
    }
    // The parse data is freed on both paths, after the tokens or messages have been copied out.
    MOJOSHADER_freeParseData(parsed);
    return result;
}

}  // namespace

d3d::Result AssembleShader(const char* source, uint32_t length, const void* defines, void* include, uint32_t flags,
                           Buffer** shader, Buffer** errors) {
    // Both outputs are cleared before any check, so the caller sees null on every failure.
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    // A non-null defines or include is refused rather than ignored.
    if (!source || !shader || defines || include) return d3d::ERR_INVALIDCALL;
    return Assemble(source, length, {}, flags, shader, errors);
}

d3d::Result AssembleShader(const char* source, uint32_t length, const std::vector<ShaderSymbol>& symbols,
                           uint32_t flags, Buffer** shader, Buffer** errors) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (!source || !shader) return d3d::ERR_INVALIDCALL;
    return Assemble(source, length, symbols, flags, shader, errors);
}

}  // namespace plat::d3dx
