/*
 * Builds shader bytecode for four fixed lit shaders and packs them into one compiled effect image,
 * together with the parameters, samplers, techniques and passes read from a line-based text
 * description. Assembler collects 32-bit tokens in order: a version word, a constant-table
 * comment, declarations and instructions, then an end token. WriteEffect parses the description
 * one line at a time. It appends strings, type records and values to a Layout data block and keeps
 * their byte offsets. Only after the last line does it build the tail of tables that refer to
 * those offsets, then write a header word, the block size, the block and the tail.
 */
#include "fsotool/FsoWriter.h"

#include <array>
#include <cstring>
#include <map>
#include <sstream>

namespace fsotool {
namespace {

// ---- Shader bytecode ----

enum RegType : uint32_t {
    kTemp = 0, kInput = 1, kConst = 2, kTexture = 3, kRastOut = 4, kOutput = 6, kColorOut = 8, kSampler = 10
};
enum Op : uint32_t {
    kMov = 1, kMad = 4, kMul = 5, kDp3 = 8, kDp4 = 9, kMax = 11, kNrm = 36, kDcl = 31, kTex = 66, kDef = 81,
    kEnd = 0xFFFF
};
constexpr uint32_t kXYZW = 0xE4, kXXXX = 0x00, kWWWW = 0xFF;

// Builds a register token: bit 31 set, the low three bits of the type at bits 28 to 30, the
// remaining type bits from bit 11, and the register number in the low bits. For example, kSampler
// (10) puts 2 at bit 28 and 1 at bit 11.
uint32_t Reg(uint32_t type, uint32_t n) { return 0x80000000u | ((type & 7) << 28) | ((type >> 3) << 11) | n; }
// The write mask sits at bits 16 to 19. The default 0xF writes all four components, while 1u << i
// writes only component i.
uint32_t Dst(uint32_t type, uint32_t n, uint32_t mask = 0xF) { return Reg(type, n) | (mask << 16); }
// The swizzle sits from bit 16 up. The register number has to stay below bit 11, which Reg uses
// for the high type bits.
uint32_t Src(uint32_t type, uint32_t n, uint32_t swizzle = kXYZW) { return Reg(type, n) | (swizzle << 16); }

class Assembler {
public:
    // The first token is the version word passed in. Every later call appends after it, and Finish
    // adds the end token.
    explicit Assembler(uint32_t version) { tokens_.push_back(version); }
    void Ins(uint32_t op, std::initializer_list<uint32_t> args) {
        // The instruction token holds the opcode in its low bits and the number of argument tokens
        // that follow from bit 24 up, so Def's five arguments give 5 << 24.
        tokens_.push_back(op | (uint32_t(args.size()) << 24));
        tokens_.insert(tokens_.end(), args);
    }
    // A declaration: usage and index (or the sampler's texture type), then the register.
    void Dcl(uint32_t usageToken, uint32_t dst) { Ins(kDcl, {0x80000000u | usageToken, dst}); }
    // Defines constant register c[reg] inside the shader itself. The four floats are stored as
    // their raw bit patterns, copied with memcpy rather than converted to integers.
    void Def(uint32_t reg, float x, float y, float z, float w) {
        uint32_t f[4];
        const float v[4] = {x, y, z, w};
        std::memcpy(f, v, 16);
        Ins(kDef, {Dst(kConst, reg), f[0], f[1], f[2], f[3]});
    }
    struct Constant {
        const char* name;
        uint16_t set, reg, count;
        uint16_t cls, type, rows, columns;
    };
    // The constant table comment that names the registers.
    void ConstantTable(const std::vector<Constant>& constants, const char* target) {
        // The 28-byte header, one 20-byte record per constant and one 16-byte type record per
        // constant are sized up front. Strings appended by addString therefore land after all the
        // records, and the record offsets stay fixed. With two constants, the strings start at
        // byte 100.
        std::vector<uint8_t> t(28 + constants.size() * 20 + constants.size() * 16, 0);
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&t[at], &v, 4); };
        auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&t[at], &v, 2); };
        // Appends a zero-terminated string and returns its byte offset from the start of the
        // table.
        auto addString = [&](const char* s) {
            const uint32_t at = uint32_t(t.size());
            t.insert(t.end(), s, s + std::strlen(s) + 1);
            return at;
        };
        // Header fields in order: the header's own size, the creator string offset, the shader's
        // version token, the constant count, the offset of the first record (right after the
        // header), a zero word and the target string offset.
        put32(0, 28);
        put32(4, addString("fsotool"));
        put32(8, tokens_[0]);
        put32(12, uint32_t(constants.size()));
        put32(16, 28);
        put32(20, 0);
        put32(24, addString(target));
        for (size_t i = 0; i < constants.size(); ++i) {
            const Constant& c = constants[i];
            // Byte offsets of this constant's 20-byte record and its 16-byte type record. Bytes 10
            // and 11 of the record and bytes 10 to 15 of the type record stay zero.
            const size_t info = 28 + i * 20;
            const size_t type = 28 + constants.size() * 20 + i * 16;
            put32(info, addString(c.name));
            put16(info + 4, c.set);
            put16(info + 6, c.reg);
            put16(info + 8, c.count);
            put32(info + 12, uint32_t(type));
            put32(info + 16, 0);
            put16(type, c.cls);
            put16(type + 2, c.type);
            put16(type + 4, c.rows);
            put16(type + 6, c.columns);
            // The element count of every type is 1.
            put16(type + 8, 1);
        }
        while (t.size() % 4) t.push_back(0);
        // Once padded to whole words, the table goes out as a comment token. Its upper 16 bits
        // count the words that follow: the table's words plus the tag word pushed next.
        tokens_.push_back(0xFFFEu | (uint32_t(t.size() / 4 + 1) << 16));
        tokens_.push_back(0x42415443u);  // "CTAB"
        for (size_t i = 0; i < t.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, &t[i], 4);
            tokens_.push_back(w);
        }
    }
    // Returns a copy of the tokens. The assembler keeps its own, so a second call would append a
    // second end token.
    std::vector<uint32_t> Finish() {
        tokens_.push_back(kEnd);
        return tokens_;
    }

private:
    std::vector<uint32_t> tokens_;
};

// Symbol classes and types of the constant table.
constexpr uint16_t kScalar = 0, kVector = 1, kMatrixColumns = 3, kObject = 4;
constexpr uint16_t kFloat = 3, kSampler2D = 12;
constexpr uint16_t kSetFloat4 = 2, kSetSampler = 3;

// Position by Wvp (c0-c3), texture coordinates, and the normal by World (c4-c6).
std::vector<uint32_t> LitVertex(bool model3) {
    Assembler a(model3 ? 0xFFFE0300u : 0xFFFE0200u);
    a.ConstantTable({{"Wvp", kSetFloat4, 0, 4, kMatrixColumns, kFloat, 4, 4},
                     {"World", kSetFloat4, 4, 4, kMatrixColumns, kFloat, 4, 4}},
                    model3 ? "vs_3_0" : "vs_2_0");
    a.Dcl(0, Dst(kInput, 0));  // position
    a.Dcl(3, Dst(kInput, 1));  // normal
    a.Dcl(5, Dst(kInput, 2));  // texture coordinate
    // Model 3 writes the position to output register 0, which is declared with usage 0. Model 2
    // writes rasterizer position register 0.
    const uint32_t pos = model3 ? kOutput : kRastOut;
    const uint32_t posN = 0;
    const uint32_t tex = kOutput;  // model 2 writes its oT registers, of the same type
    // Under model 3, output 0 holds the position, so the texture coordinate and the transformed
    // normal move to outputs 1 and 2. Model 2 uses its texture outputs 0 and 1.
    const uint32_t tex0 = model3 ? 1 : 0, tex1 = model3 ? 2 : 1;
    if (model3) {
        a.Dcl(0, Dst(kOutput, 0));
        a.Dcl(5, Dst(kOutput, 1));
        // Usage index 1 goes in bit 16 and up of the usage token, which tells this second
        // texture-coordinate output apart from output 1.
        a.Dcl(5 | (1u << 16), Dst(kOutput, 2));
    }
    // Each dp4 writes one component of the position: component i is the input position dotted with
    // c[i], the i-th register of Wvp.
    for (uint32_t i = 0; i < 4; ++i) a.Ins(kDp4, {Dst(pos, posN, 1u << i), Src(kInput, 0), Src(kConst, i)});
    a.Ins(kMov, {Dst(tex, tex0), Src(kInput, 2)});
    // Same per-component pattern, using dp3 against c4 to c6, the first three registers of World.
    // This puts the normal's xyz in the second texture-coordinate output and leaves its w
    // unwritten.
    for (uint32_t i = 0; i < 3; ++i) a.Ins(kDp3, {Dst(tex, tex1, 1u << i), Src(kInput, 1), Src(kConst, 4 + i)});
    return a.Finish();
}

// Texture x (Ambient c2 + LightColor c1 x max(N . LightDir c0, 0)), alpha x Alpha c3.
std::vector<uint32_t> LitPixel(bool model3) {
    Assembler a(model3 ? 0xFFFF0300u : 0xFFFF0200u);
    a.ConstantTable({{"LightDir", kSetFloat4, 0, 1, kVector, kFloat, 1, 4},
                     {"LightColor", kSetFloat4, 1, 1, kVector, kFloat, 1, 4},
                     {"Ambient", kSetFloat4, 2, 1, kVector, kFloat, 1, 4},
                     {"Alpha", kSetFloat4, 3, 1, kScalar, kFloat, 1, 1},
                     {"DiffuseSampler", kSetSampler, 0, 1, kObject, kSampler2D, 1, 1}},
                    model3 ? "ps_3_0" : "ps_2_0");
    // c4 is defined as zero here rather than in the table, and it serves as the lower bound of the
    // max below.
    a.Def(4, 0, 0, 0, 0);
    // Model 3 reads interpolated inputs declared as texture coordinates 0 and 1. Model 2 reads
    // texture registers 0 and 1 with a zero usage token.
    const uint32_t in = model3 ? kInput : kTexture;
    // Mask 0x3 declares only xy of the coordinate; mask 0x7 declares only xyz of the normal.
    a.Dcl(model3 ? 5 : 0, Dst(in, 0, 0x3));
    a.Dcl(model3 ? (5 | (1u << 16)) : 0, Dst(in, 1, 0x7));
    a.Dcl(0x10000000u, Dst(kSampler, 0));  // 2D
    // r0 is the sample from sampler 0 at the coordinate, and r1.xyz is the normalized interpolated
    // normal.
    a.Ins(kTex, {Dst(kTemp, 0), Src(in, 0), Src(kSampler, 0)});
    a.Ins(kNrm, {Dst(kTemp, 1, 0x7), Src(in, 1)});
    // r2.x = max(N . c0, 0), the clamped diffuse factor.
    a.Ins(kDp3, {Dst(kTemp, 2, 0x1), Src(kTemp, 1), Src(kConst, 0)});
    a.Ins(kMax, {Dst(kTemp, 2, 0x1), Src(kTemp, 2, kXXXX), Src(kConst, 4, kXXXX)});
    // r3.xyz = c1 * r2.x + c2, and r0.xyz is then multiplied by it. The texture's alpha in r0.w is
    // left alone for the next step.
    a.Ins(kMad, {Dst(kTemp, 3, 0x7), Src(kConst, 1), Src(kTemp, 2, kXXXX), Src(kConst, 2)});
    a.Ins(kMul, {Dst(kTemp, 0, 0x7), Src(kTemp, 0), Src(kTemp, 3)});
    // r0.w becomes the texture alpha times c3.x, and r0 then goes to color output 0.
    a.Ins(kMul, {Dst(kTemp, 0, 0x8), Src(kTemp, 0, kWWWW), Src(kConst, 3, kXXXX)});
    a.Ins(kMov, {Dst(kColorOut, 0), Src(kTemp, 0)});
    return a.Finish();
}

// ---- The effect file ----

// Symbol classes and types of effect values.
constexpr uint32_t kClassScalar = 0, kClassVector = 1, kClassMatrixColumns = 3, kClassObject = 4;
constexpr uint32_t kTypeBool = 1, kTypeInt = 2, kTypeFloat = 3, kTypeTexture = 5, kTypeSampler2D = 12,
                   kTypePixelShader = 15, kTypeVertexShader = 16;

// One row per parameter type a description may name. Rows and columns size the zero value block;
// an object type gets a single object-id word instead.
struct TypeInfo {
    const char* name;
    uint32_t cls, type, rows, columns;
};
const TypeInfo kTypes[] = {
    {"bool", kClassScalar, kTypeBool, 1, 1},         {"int", kClassScalar, kTypeInt, 1, 1},
    {"float", kClassScalar, kTypeFloat, 1, 1},       {"float2", kClassVector, kTypeFloat, 1, 2},
    {"float3", kClassVector, kTypeFloat, 1, 3},      {"float4", kClassVector, kTypeFloat, 1, 4},
    {"float4x4", kClassMatrixColumns, kTypeFloat, 4, 4}, {"texture", kClassObject, kTypeTexture, 0, 0},
};

// The library's render-state and sampler-state ids of the names a description may use.
const std::map<std::string, uint32_t> kRenderStates = {
    {"ZENABLE", 0},   {"ZWRITEENABLE", 3}, {"ALPHATESTENABLE", 4}, {"SRCBLEND", 6},   {"DESTBLEND", 7},
    {"CULLMODE", 8},  {"ALPHAREF", 10},    {"ALPHABLENDENABLE", 13}, {"FOGENABLE", 14}, {"LIGHTING", 48},
};
const std::map<std::string, uint32_t> kSamplerStates = {
    {"ADDRESSU", 5}, {"ADDRESSV", 6}, {"MAGFILTER", 9}, {"MINFILTER", 10}, {"MIPFILTER", 11},
};
constexpr uint32_t kStateVertexShader = 146, kStatePixelShader = 147, kSamplerTexture = 4;

class Layout {
public:
    // The data block: strings, type records and values, addressed from its start.
    uint32_t Block(const std::vector<uint32_t>& words) {
        const uint32_t at = uint32_t(block_.size());
        for (uint32_t w : words) Put(block_, w);
        return at;
    }
    // A string is a length word that counts the terminating zero, then the bytes, padded to a word
    // boundary. "Tech0" takes 4 + 6 + 2 padding = 12 bytes. An empty string is only a zero length
    // word.
    uint32_t String(const std::string& s) {
        if (s.empty()) return Block({0});
        const uint32_t at = Block({uint32_t(s.size() + 1)});
        block_.insert(block_.end(), s.begin(), s.end());
        block_.push_back(0);
        while (block_.size() % 4) block_.push_back(0);
        return at;
    }
    uint32_t Type(uint32_t type, uint32_t cls, const std::string& name, const std::string& semantic, uint32_t rows,
                  uint32_t columns) {
        const uint32_t nameAt = String(name), semanticAt = String(semantic);
        // Object types get five words. Other types add columns, then rows, in that order.
        if (cls == kClassObject) return Block({type, cls, nameAt, semanticAt, 0});
        return Block({type, cls, nameAt, semanticAt, 0, columns, rows});
    }
    // Writes w least significant byte first, whatever the host's byte order.
    static void Put(std::vector<uint8_t>& out, uint32_t w) {
        const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        out.insert(out.end(), b, b + 4);
    }
    std::vector<uint8_t> block_;
};

struct DescribedParam {
    uint32_t typeAt, valueAt;
};
struct DescribedPass {
    std::string name;
    std::vector<std::array<uint32_t, 4>> states;  // id, 0, type, value
    std::vector<std::pair<size_t, std::vector<uint32_t>>> shaders;  // state index, tokens
};
struct DescribedTechnique {
    std::string name;
    std::vector<DescribedPass> passes;
};

}  // namespace

// A function-local static, built on the first call and returned by reference. Its names are the
// ones BuiltinShaderTokens accepts.
const std::vector<BuiltinShader>& BuiltinShaders() {
    static const std::vector<BuiltinShader> shaders = {
        {"lit_vs_3_0", "vs_3_0: position by Wvp, normal by World, texture coordinate 0"},
        {"lit_ps_3_0", "ps_3_0: DiffuseSampler x (Ambient + LightColor x max(N.LightDir, 0)), alpha x Alpha"},
        {"lit_vs_2_0", "vs_2_0: as lit_vs_3_0"},
        {"lit_ps_2_0", "ps_2_0: as lit_ps_3_0"},
    };
    return shaders;
}

// Each call assembles a fresh token vector.
std::vector<uint32_t> BuiltinShaderTokens(const std::string& name) {
    if (name == "lit_vs_3_0") return LitVertex(true);
    if (name == "lit_vs_2_0") return LitVertex(false);
    if (name == "lit_ps_3_0") return LitPixel(true);
    if (name == "lit_ps_2_0") return LitPixel(false);
    return {};
}

// Stops at the first bad line and leaves out untouched. The error text is written only when error
// is non-null. Declarations take effect in order: a sampler needs its texture parameter declared
// earlier, and pass contents go to the latest pass of the latest technique.
bool WriteEffect(const std::string& description, std::vector<uint8_t>* out, std::string* error) {
    Layout layout;
    std::vector<DescribedParam> params;
    std::map<std::string, uint32_t> textureObjects;  // texture parameter name -> object
    std::vector<DescribedTechnique> techniques;
    // Texture parameters and shader states draw ids from this one counter. The value written to
    // the tail is one past the last id given out.
    uint32_t objects = 1;  // object 0 stays unused, as the compiler leaves it
    std::istringstream lines(description);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind;
        // Skips blank lines and lines whose first word starts with '#'. A '#' later in a line is
        // read as an ordinary word.
        if (!(words >> kind) || kind[0] == '#') continue;
        if (kind == "param") {
            std::string type, name, colon, semantic;
            if (!(words >> type >> name)) return fail("expected a type and a name");
            // The third word is optional, but if present it must be ':' followed by a semantic.
            // Any words after the semantic are ignored.
            if (words >> colon && (colon != ":" || !(words >> semantic))) return fail("expected ': semantic'");
            const TypeInfo* info = nullptr;
            for (const TypeInfo& t : kTypes)
                if (type == t.name) info = &t;
            if (!info) return fail("unknown type " + type);
            const uint32_t typeAt = layout.Type(info->type, info->cls, name, semantic, info->rows, info->columns);
            uint32_t valueAt;
            // A texture parameter gets the next object id as its value and is recorded by name for
            // later sampler lines. Declaring the same name again makes later samplers use the
            // newer object.
            if (info->cls == kClassObject) {
                textureObjects[name] = objects;
                valueAt = layout.Block({objects++});
            } else {
                // Non-object values are rows × columns zero words, for example 16 for float4x4.
                valueAt = layout.Block(std::vector<uint32_t>(info->rows * info->columns, 0));
            }
            params.push_back({typeAt, valueAt});
        } else if (kind == "sampler") {
            std::string name, texture;
            if (!(words >> name >> texture)) return fail("expected a sampler and its texture");
            const auto tex = textureObjects.find(texture);
            if (tex == textureObjects.end()) return fail("no texture parameter " + texture);
            std::vector<uint32_t> states;
            // A sampler's value is its state count followed by 4-word states. The first state
            // binds the texture's object id through an unnamed texture type record; the rest are
            // integer states given as name and number pairs.
            const uint32_t texType = layout.Type(kTypeTexture, kClassObject, "", "", 0, 0);
            const uint32_t texValue = layout.Block({tex->second});
            states.insert(states.end(), {0xA0u | kSamplerTexture, 0, texType, texValue});
            std::string state;
            uint32_t value = 0;
            // Reading stops at the first pair of words that is not a name followed by a number.
            while (words >> state >> value) {
                const auto it = kSamplerStates.find(state);
                if (it == kSamplerStates.end()) return fail("unknown sampler state " + state);
                const uint32_t t = layout.Type(kTypeInt, kClassScalar, "", "", 1, 1);
                states.insert(states.end(), {0xA0u | it->second, 0, t, layout.Block({value})});
            }
            const uint32_t typeAt = layout.Type(kTypeSampler2D, kClassObject, name, "", 0, 0);
            // states holds four words per state, so size / 4 is the count that goes first.
            std::vector<uint32_t> value_ = {uint32_t(states.size() / 4)};
            value_.insert(value_.end(), states.begin(), states.end());
            params.push_back({typeAt, layout.Block(value_)});
        } else if (kind == "technique") {
            std::string name;
            if (!(words >> name)) return fail("technique without a name");
            techniques.push_back({name, {}});
        } else if (kind == "pass") {
            std::string name;
            // The same message also covers a pass line that has no name.
            if (techniques.empty() || !(words >> name)) return fail("pass outside a technique");
            techniques.back().passes.push_back({name, {}, {}});
        } else if (kind == "state" || kind == "vertexshader" || kind == "pixelshader") {
            if (techniques.empty() || techniques.back().passes.empty()) return fail(kind + " outside a pass");
            DescribedPass& pass = techniques.back().passes.back();
            std::string name;
            if (!(words >> name)) return fail("expected a name");
            if (kind == "state") {
                uint32_t value = 0;
                const auto it = kRenderStates.find(name);
                if (it == kRenderStates.end() || !(words >> value)) return fail("expected a render state and value");
                const uint32_t t = layout.Type(kTypeInt, kClassScalar, "", "", 1, 1);
                pass.states.push_back({it->second, 0, t, layout.Block({value})});
            } else {
                // A shader state's value is a new object id. Its bytecode is kept together with
                // the index of that state in the pass, so the tail can tie the two together.
                std::vector<uint32_t> tokens = BuiltinShaderTokens(name);
                if (tokens.empty()) return fail("no built-in shader " + name);
                const bool vertex = kind == "vertexshader";
                const uint32_t t = layout.Type(vertex ? kTypeVertexShader : kTypePixelShader, kClassObject, "", "", 0, 0);
                // The index is taken before push_back, so it is the position of the state about to
                // be added.
                pass.shaders.push_back({pass.states.size(), std::move(tokens)});
                pass.states.push_back({vertex ? kStateVertexShader : kStatePixelShader, 0, t, layout.Block({objects++})});
            }
        } else {
            return fail("unknown declaration " + kind);
        }
    }
    std::vector<uint8_t> tail;
    auto put = [&](uint32_t w) { Layout::Put(tail, w); };
    // Tail header: parameter count, technique count, a zero word and the object count.
    put(uint32_t(params.size()));
    put(uint32_t(techniques.size()));
    put(0);
    put(objects);
    // Each parameter: its type and value offsets into the block, then two zero words.
    for (const DescribedParam& p : params) {
        put(p.typeAt);
        put(p.valueAt);
        put(0);
        put(0);
    }
    uint32_t largeObjects = 0;
    for (const DescribedTechnique& t : techniques) {
        // Each technique is its name offset, a zero and its pass count. Each pass then follows as
        // its name offset, a zero, its state count and its 4-word states.
        put(layout.String(t.name));
        put(0);
        put(uint32_t(t.passes.size()));
        for (const DescribedPass& pass : t.passes) {
            put(layout.String(pass.name));
            put(0);
            put(uint32_t(pass.states.size()));
            for (const auto& s : pass.states)
                for (uint32_t w : s) put(w);
            // Each shader adds one to the count of large-object records written after the
            // techniques.
            largeObjects += uint32_t(pass.shaders.size());
        }
    }
    put(0);
    put(largeObjects);
    // Each shader record: technique index, pass index, zero, state index within the pass, zero,
    // bytecode size in bytes, then the tokens.
    for (size_t t = 0; t < techniques.size(); ++t)
        for (size_t p = 0; p < techniques[t].passes.size(); ++p)
            for (const auto& [state, tokens] : techniques[t].passes[p].shaders) {
                put(uint32_t(t));
                put(uint32_t(p));
                put(0);
                put(uint32_t(state));
                put(0);
                put(uint32_t(tokens.size() * 4));
                for (uint32_t w : tokens) put(w);
            }
    // The names of techniques and passes went into the block after the parameters, so the
    // block is complete only now.
    out->clear();
    // Header word, then the block size in bytes, which tells a reader where the tail begins.
    Layout::Put(*out, 0xFEFF0901u);
    Layout::Put(*out, uint32_t(layout.block_.size()));
    out->insert(out->end(), layout.block_.begin(), layout.block_.end());
    out->insert(out->end(), tail.begin(), tail.end());
    return true;
}

}  // namespace fsotool
