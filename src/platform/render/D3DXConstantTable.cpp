/*
 * Reads a shader's constant table from its token stream and writes named constants into the
 * device's shader constants. GetShaderConstantTable checks the stream, finds the table's comment,
 * then builds one ConstantDesc per symbol from libmojoshader's parse; ReadDefaults fills default
 * values straight from the raw table bytes. A ConstantHandle is a 1-based index into constants_,
 * so each setter resolves it with GetConstantDesc and funnels into WriteRegisters. WriteRegisters
 * records the call when the device is recording and writes to the vertex or pixel constants
 * according to the stage taken from the version token.
 */
#include "platform/render/D3DXConstantTable.h"

#include <mojoshader.h>

#include <cstring>
#include <memory>

#include "platform/render/ShaderBytecode.h"

namespace plat::d3dx {

namespace {

using d3d::Result;

// Lets a unique_ptr own a parse result so every early return frees it through libmojoshader's own
// release call.
struct ParseDataDeleter {
    void operator()(const MOJOSHADER_parseData* d) const { MOJOSHADER_freeParseData(d); }
};

// The word that opens a constant-table comment, compared as one little-endian token.
constexpr uint32_t kCtab = 0x42415443u;

// Reads four bytes at any alignment; the table is a byte vector, so a direct uint32_t load could
// be misaligned.
uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The "CTAB" comment among the comments that follow the version token: its bytes after the
// "CTAB" word, or empty. The stream has passed CheckShaderBytecode, so every comment lies
// inside it.
std::vector<uint8_t> FindConstantTable(const uint32_t* tokens, uint32_t count) {
    // Token 0 is the version token, so the search starts at 1 and stops at the first token that is
    // not a comment.
    uint32_t at = 1;
    while (at < count && (tokens[at] & 0xFFFFu) == 0xFFFEu) {
        // The comment's length in tokens, not counting its own header token.
        const uint32_t length = (tokens[at] >> 16) & 0x7FFFu;
        // A length of 0 has no room for the tag word, and a comment running past `count` is
        // skipped rather than read.
        if (length >= 1 && at + 1 + length <= count && tokens[at + 1] == kCtab) {
            const auto* first = reinterpret_cast<const uint8_t*>(tokens + at + 2);
            return std::vector<uint8_t>(first, first + size_t(length - 1) * 4);
        }
        // Steps over the header and its payload to the next token, e.g. a 3-token comment at 1
        // moves `at` to 5.
        at += 1 + length;
    }
    return {};
}

// The default values of the table's constants by name, read with the table's own bounds.
void ReadDefaults(const std::vector<uint8_t>& t, std::vector<ConstantDesc>* constants) {
    // 28 bytes is the least that holds the header words read below, up to the one at offset 16.
    if (t.size() < 28) return;
    // Offset 12 holds the number of constant records and offset 16 the offset of the first; each
    // record is 20 bytes.
    const uint64_t count = Word(&t[12]), first = Word(&t[16]);
    // Ensures every record fits: with 100 bytes and records at 28, at most (100 - 28) / 20 = 3
    // records are accepted.
    if (first > t.size() || count > (t.size() - first) / 20) return;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t info = size_t(first + i * 20);
        const uint32_t nameAt = Word(&t[info]), defaults = Word(&t[info + 16]);
        uint16_t registers;
        std::memcpy(&registers, &t[info + 8], 2);
        // A record with no default value, or a name offset outside the table, is skipped, not
        // treated as an error.
        if (defaults == 0 || nameAt >= t.size()) continue;
        // The name must end with a zero inside the table before it is copied as a C string.
        const void* end = std::memchr(&t[nameAt], 0, t.size() - nameAt);
        if (!end) continue;
        const std::string name(reinterpret_cast<const char*>(&t[nameAt]));
        // Each register holds 16 bytes (four floats), e.g. 4 registers take 64 bytes.
        const uint64_t bytes = uint64_t(registers) * 16;
        if (defaults > t.size() || bytes > t.size() - defaults) continue;
        // Every described constant with this name gets the defaults, so duplicate names all
        // receive them.
        for (ConstantDesc& c : *constants)
            if (c.name == name) {
                c.defaults.resize(size_t(registers) * 4);
                std::memcpy(c.defaults.data(), &t[defaults], size_t(bytes));
            }
    }
}

const char* StageName(d3d::ShaderStage stage) { return stage == d3d::ShaderStage::kVertex ? "vs" : "ps"; }

}  // namespace

Result GetShaderConstantTable(const uint32_t* function, uint32_t bytes, ConstantTable** out) {
    if (!out) return d3d::ERR_INVALIDCALL;
    *out = nullptr;
    if (!function || bytes < 4) return d3d::ERR_INVALIDCALL;
    // A version token whose high half is 0xFFFE is taken as a vertex shader; any other is treated
    // as a pixel shader.
    const d3d::ShaderStage stage =
        (function[0] & 0xFFFF0000u) == 0xFFFE0000u ? d3d::ShaderStage::kVertex : d3d::ShaderStage::kPixel;
    d3d::ShaderBytecodeInfo info;
    std::string error;
    // `info.tokens` from this check bounds both the comment search and the parse below.
    if (!d3d::CheckShaderBytecode(function, bytes, stage, &info, &error)) return d3d::ERR_INVALIDCALL;
    // A shader with no constant table is refused before any parse.
    const std::vector<uint8_t> raw = FindConstantTable(function, info.tokens);
    if (raw.empty()) return d3d::ERR_INVALIDCALL;

    // Parsed through libmojoshader's bytecode profile with no swizzles, samplers or allocator
    // hooks; only its symbols are used.
    std::unique_ptr<const MOJOSHADER_parseData, ParseDataDeleter> parsed(
        MOJOSHADER_parse(MOJOSHADER_PROFILE_BYTECODE, "main", reinterpret_cast<const unsigned char*>(function),
                         info.tokens * 4, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr));
    // A null result is reported as out of memory; a result carrying errors is reported as an
    // invalid call.
    if (!parsed) return d3d::E_OUTOFMEMORY;
    if (parsed->error_count > 0) return d3d::ERR_INVALIDCALL;

    auto* table = new ConstantTable;
    table->stage_ = stage;
    table->version_ = info.version;
    for (int i = 0; i < parsed->symbol_count; ++i) {
        const MOJOSHADER_symbol& s = parsed->symbols[i];
        ConstantDesc c;
        c.name = s.name ? s.name : "";
        c.registerSet = RegisterSet(s.register_set);
        c.registerIndex = s.register_index;
        c.registerCount = s.register_count;
        c.parameterClass = ParameterClass(s.info.parameter_class);
        c.parameterType = uint32_t(s.info.parameter_type);
        c.rows = s.info.rows;
        c.columns = s.info.columns;
        c.elements = s.info.elements;
        table->constants_.push_back(std::move(c));
    }
    // Defaults are applied after the symbols exist, since ReadDefaults only fills constants
    // already listed.
    ReadDefaults(raw, &table->constants_);
    *out = table;
    return d3d::OK;
}

ConstantHandle ConstantTable::GetConstantByName(ConstantHandle parent, const char* name) const {
    // Nested constants have no handles, so any nonzero parent yields 0.
    if (parent != 0 || !name) return 0;
    for (size_t i = 0; i < constants_.size(); ++i)
        if (constants_[i].name == name) return ConstantHandle(i + 1);
    return 0;
}

const ConstantDesc* ConstantTable::GetConstantDesc(ConstantHandle handle) const {
    // Handle n maps to constants_[n - 1]; 0 and anything past the end give null.
    return handle >= 1 && handle <= constants_.size() ? &constants_[handle - 1] : nullptr;
}

uint32_t ConstantTable::GetSamplerIndex(ConstantHandle handle) const {
    const ConstantDesc* c = GetConstantDesc(handle);
    return c && c->registerSet == RS_SAMPLER ? c->registerIndex : 0;
}

Result ConstantTable::WriteRegisters(d3d::Device* device, const ConstantDesc& c, const char* setter,
                                     const float* data, uint32_t registers) {
    if (!device || c.registerSet != RS_FLOAT4) return d3d::ERR_INVALIDCALL;
    // Clamps to the constant's size, e.g. a matrix with 3 registers takes only the first 3 of
    // SetMatrix's 4.
    if (registers > c.registerCount) registers = c.registerCount;
    if (registers == 0) return d3d::OK;
    if (device->Recording())
        device->Record(std::string("ConstantTable::") + setter + "(" + StageName(stage_) + ", " + c.name + ", c" +
                       std::to_string(c.registerIndex) + ", " + std::to_string(registers) + ")");
    // The register index comes from the table; the stage decides which constant bank is written.
    return stage_ == d3d::ShaderStage::kVertex ? device->SetVertexShaderConstantF(c.registerIndex, data, registers)
                                               : device->SetPixelShaderConstantF(c.registerIndex, data, registers);
}

Result ConstantTable::SetFloat(d3d::Device* device, ConstantHandle handle, float value) {
    const ConstantDesc* c = GetConstantDesc(handle);
    if (!c) return d3d::ERR_INVALIDCALL;
    // The scalar fills the first component of one register and the rest are zeroed.
    const float v[4] = {value, 0.0f, 0.0f, 0.0f};
    return WriteRegisters(device, *c, "SetFloat", v, 1);
}

Result ConstantTable::SetVector(d3d::Device* device, ConstantHandle handle, const Vector4* value) {
    const ConstantDesc* c = GetConstantDesc(handle);
    if (!c || !value) return d3d::ERR_INVALIDCALL;
    return WriteRegisters(device, *c, "SetVector", &value->x, 1);
}

Result ConstantTable::SetVectorArray(d3d::Device* device, ConstantHandle handle, const Vector4* values,
                                     uint32_t count) {
    const ConstantDesc* c = GetConstantDesc(handle);
    if (!c || (!values && count)) return d3d::ERR_INVALIDCALL;
    // `count` is a number of registers; a null array with count 0 reaches WriteRegisters and
    // returns OK without writing.
    return WriteRegisters(device, *c, "SetVectorArray", values ? &values->x : nullptr, count);
}

Result ConstantTable::SetMatrix(d3d::Device* device, ConstantHandle handle, const Matrix* value) {
    const ConstantDesc* c = GetConstantDesc(handle);
    if (!c || !value) return d3d::ERR_INVALIDCALL;
    float m[16];
    std::memcpy(m, &value->_11, sizeof m);
    // For column class, register r gets column r of the row-major matrix, e.g. m[1] becomes _21.
    if (c->parameterClass == PC_MATRIX_COLUMNS) {
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) m[r * 4 + k] = (&value->_11)[k * 4 + r];
    }
    // Four registers are always requested, then WriteRegisters cuts them to the constant's count.
    return WriteRegisters(device, *c, "SetMatrix", m, 4);
}

Result ConstantTable::SetDefaults(d3d::Device* device) {
    Result last = d3d::OK;
    for (const ConstantDesc& c : constants_)
        if (!c.defaults.empty() && c.registerSet == RS_FLOAT4) {
            const Result r = WriteRegisters(device, c, "SetDefaults", c.defaults.data(), uint32_t(c.defaults.size() / 4));
            // Keeps going after a failed write and returns the last failure, or OK if none failed.
            if (d3d::Failed(r)) last = r;
        }
    return last;
}

}  // namespace plat::d3dx
