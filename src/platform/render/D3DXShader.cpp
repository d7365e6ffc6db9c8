#include "platform/render/D3DXShader.h"

#include <mojoshader.h>

#include <cstring>

#include "platform/render/Backend.h"

namespace plat::d3dx {

Buffer* Buffer::Create(const void* data, size_t size) {
    auto* b = new Buffer;
    b->bytes_.resize(size);
    if (size) std::memcpy(b->bytes_.data(), data, size);
    return b;
}

namespace {

d3d::Result Assemble(const char* source, uint32_t length, const std::vector<ShaderSymbol>& symbols, uint32_t flags,
                     Buffer** shader, Buffer** errors) {
    const std::string text(source, length);
    if (auto system = d3d::CurrentRenderSystem())
        system->RecordHelperCall("D3DXAssembleShader(" + std::to_string(flags) + ", \"" + text + "\")");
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
    if (!parsed) return d3d::E_OUTOFMEMORY;
    d3d::Result result = d3d::OK;
    if (parsed->error_count > 0 || parsed->output_len <= 0) {
        std::string message;
        for (int i = 0; i < parsed->error_count; ++i) {
            message += "line " + std::to_string(parsed->errors[i].error_position) + ": ";
            message += parsed->errors[i].error ? parsed->errors[i].error : "error";
            message += "\n";
        }
        if (errors) *errors = Buffer::Create(message.c_str(), message.size() + 1);
        result = d3d::ERR_INVALIDCALL;
    } else {
        *shader = Buffer::Create(parsed->output, size_t(parsed->output_len));
    }
    MOJOSHADER_freeParseData(parsed);
    return result;
}

}  // namespace

d3d::Result AssembleShader(const char* source, uint32_t length, const void* defines, void* include, uint32_t flags,
                           Buffer** shader, Buffer** errors) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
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
