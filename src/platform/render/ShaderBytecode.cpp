/*
 * Checks a shader token stream in one forward pass before anything interprets it. After the
 * version token is matched against the stage, an index walks the tokens: comments are skipped by
 * the length in their token, and a comment that starts with the constant-table id is handed to
 * ConstantTable::Check. Model 2 and 3 instructions take their length from the token, and model 1
 * instructions take it from Model1Parameters. Declarations and constant definitions also have
 * their register checked against RegisterLimit. The pass succeeds only on reaching the end token,
 * which is when `info` is filled in; otherwise `error` gets an "At" message.
 */
#include "platform/render/ShaderBytecode.h"

#include <cstdio>
#include <cstring>

namespace plat::d3d {
namespace {

// Matched against the low 16 bits of an instruction token. The exception is kOpEnd, which the walk
// compares with the whole token.
constexpr uint32_t kOpDcl = 31, kOpDefB = 47, kOpDefI = 48, kOpTexCoord = 64, kOpTex = 66, kOpDef = 81,
                   kOpPhase = 0xFFFD, kOpComment = 0xFFFE, kOpEnd = 0xFFFF;

// Register types of parameter tokens.
constexpr uint32_t kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegTexture = 3, kRegOutput = 6,
                   kRegConstInt = 7, kRegSampler = 10, kRegConstBool = 14, kRegMisc = 17;

// The type is split across the token, with its low three bits at 28 to 30 and its high two bits at
// 11 and 12. Example: a sampler token has 2 at bit 28 and 1 at bit 12, so (2) | (0x1000 >> 8 &
// 0x18 = 0x10)... read as 2 | 8 = 10, which is kRegSampler.
uint32_t RegisterType(uint32_t token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }
// Up to 2047 can be named here; RegisterLimit narrows this per type and version.
uint32_t RegisterNumber(uint32_t token) { return token & 0x7FF; }

// Parameter tokens of the shader model 1 instructions, which carry no length; -1 for an
// opcode that model 1 does not have.
int Model1Parameters(uint32_t op, bool pixel, uint32_t minor) {
    // `minor` separates pixel shader 1.4 from 1.1 to 1.3. For example, kOpTex takes 2 parameters
    // in ps_1_4, 1 in ps_1_1, and is refused (-1) in a vertex shader. The caller refuses -1 before
    // it reads any parameter.
    switch (op) {
        case 0: return 0;
        case 1: case 6: case 7: case 14: case 15: case 16: case 19: case 78: case 79: return 2;
        case 2: case 3: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 17:
        case 20: case 21: case 22: case 23: case 24: return 3;
        case 4: case 18: case 80: case 88: return 4;
        case kOpDcl: return pixel ? -1 : 2;
        case kOpDef: return 5;
        case kOpTexCoord:
        case kOpTex: return pixel ? (minor >= 4 ? 2 : 1) : -1;
        case 65: case 87: return pixel ? 1 : -1;
        case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 74: case 77: case 82: case 83:
        case 84: case 85: case 86: return pixel && minor < 4 ? 2 : -1;
        case 76: return pixel && minor < 4 ? 3 : -1;
        case 89: return pixel && minor >= 4 ? 3 : -1;
        case kOpPhase: return pixel && minor >= 4 ? 0 : -1;
        default: return -1;
    }
}

// Model 2 and 3 tokens carry their own length, so only the opcode has to be recognised.
bool KnownModel2Opcode(uint32_t op) {
    return op <= 48 || (op >= 64 && op <= 96 && op != 75);
}

// The highest register number + 1 that a declaration or definition may name.
uint32_t RegisterLimit(uint32_t type, bool pixel, uint32_t major) {
    // A limit of 0 refuses every register of that type, such as a pixel shader's output registers
    // or a vs_2_0 sampler. Example: for ps_2_0 constants the limit is 32, so c31 passes and c32 is
    // refused; ps_1_x allows c0 to c7.
    switch (type) {
        case kRegTemp: return 32;
        case kRegInput: return pixel ? (major >= 3 ? 10 : 2) : 16;
        case kRegConst: return pixel ? (major >= 3 ? 224 : major == 2 ? 32 : 8) : 256;
        case kRegTexture: return pixel ? 8 : 1;  // the address register of vertex shaders
        case kRegOutput: return pixel ? 0 : (major >= 3 ? 12 : 8);
        case kRegConstInt:
        case kRegConstBool: return 16;
        case kRegSampler: return pixel ? 16 : (major >= 3 ? 4 : 0);
        case kRegMisc: return pixel && major >= 3 ? 2 : 0;
        default: return 0;
    }
}

// The index counts the version token as token 0. snprintf cuts a message that does not fit in 128
// bytes.
std::string At(uint32_t index, const char* what) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "token %u: %s", index, what);
    return buf;
}

// The constant table a compiler leaves in a comment ("CTAB", then the table). Whatever reads
// it follows its offsets without bounds of its own: every offset, count and name must lie
// inside the comment. Offsets count from the table's first byte, after the "CTAB" word.
class ConstantTable {
public:
    // Compared with the whole token that follows the comment token.
    static constexpr uint32_t kId = 0x42415443u;  // "CTAB"

    // Keeps only a view of the caller's tokens, and reads nothing until Check.
    ConstantTable(const uint32_t* table, size_t bytes) : bytes_(reinterpret_cast<const uint8_t*>(table)), size_(bytes) {}

    // Empty when the table holds together, else what is wrong.
    std::string Check(uint32_t version) const {
        // The header is seven 32-bit fields read at offsets 0 to 24; each constant record is 20
        // bytes.
        constexpr uint32_t kHeaderBytes = 28, kConstantBytes = 20;
        if (size_ < kHeaderBytes) return "its header runs past the comment";
        if (U32(0) != kHeaderBytes) return "its header size is not 28";
        if (!Name(U32(4))) return "its creator name lies outside the comment";
        if (U32(8) != version) return "its version is not the shader's";
        const uint64_t constants = U32(12), first = U32(16);
        // Dividing instead of multiplying keeps a huge count from overflowing. Example: with size
        // 100 and first 28, (100 - 28) / 20 = 3, so at most 3 constants fit.
        if (first > size_ || constants > (size_ - first) / kConstantBytes) return "its constants run past the comment";
        if (!Name(U32(24))) return "its target name lies outside the comment";
        for (uint64_t i = 0; i < constants; ++i) {
            const size_t at = size_t(first + i * kConstantBytes);
            if (!Name(U32(at))) return "a constant's name lies outside the comment";
            // The register set is the 16-bit field at offset 4 of the record; only 0 to 3 pass.
            if (U16(at + 4) > 3) return "a constant's register set is unknown";
            const uint32_t defaults = U32(at + 16);
            // A zero offset means no default value, so only non-zero offsets are bounded.
            if (defaults != 0 && defaults >= size_) return "a constant's default value lies outside the comment";
            if (!Type(U32(at + 12), 0)) return "a constant's type lies outside the comment";
        }
        return {};
    }

private:
    // Reads in native byte order with memcpy, so no alignment is needed. Check orders its tests so
    // that every `at` read here lies inside the table.
    uint32_t U32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes_ + at, 4);
        return v;
    }
    uint16_t U16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, bytes_ + at, 2);
        return v;
    }
    // A zero-terminated name at `offset`, ending inside the table.
    bool Name(uint32_t offset) const {
        // memchr searches only up to the table's end, so a name that runs out of the comment
        // fails.
        return offset < size_ && std::memchr(bytes_ + offset, 0, size_ - offset) != nullptr;
    }
    // A type record (16 bytes) and, for a structure, its members (8 bytes each: a name and a
    // type), as deep as a structure nests in practice.
    bool Type(uint32_t offset, int depth) const {
        constexpr uint32_t kTypeBytes = 16, kMemberBytes = 8;
        // The depth cap stops recursion through nested or looping member offsets by refusing past
        // nine levels.
        if (depth > 8 || offset > size_ || size_ - offset < kTypeBytes) return false;
        // The member count is the 16-bit field at offset 10, and the members' first offset is at
        // 12.
        const uint64_t members = U16(offset + 10), first = U32(offset + 12);
        if (members == 0) return true;
        if (first > size_ || members > (size_ - first) / kMemberBytes) return false;
        for (uint64_t i = 0; i < members; ++i) {
            const size_t at = size_t(first + i * kMemberBytes);
            if (!Name(U32(at)) || !Type(U32(at + 4), depth + 1)) return false;
        }
        return true;
    }

    const uint8_t* bytes_;
    size_t size_;
};

}  // namespace

// A top half of 0xFFFE names a vertex shader; any other value is printed as "ps". 16 bytes hold
// "vs_3_0" and its terminator.
std::string ShaderVersionName(uint32_t version) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s_%u_%u", (version >> 16) == 0xFFFE ? "vs" : "ps", SHADER_VERSION_MAJOR(version),
                  SHADER_VERSION_MINOR(version));
    return buf;
}

bool CheckShaderBytecode(const uint32_t* tokens, size_t bytes, ShaderStage stage, ShaderBytecodeInfo* info,
                         std::string* error) {
    // Bytes past the last multiple of 4 are ignored.
    const size_t count = bytes / 4;
    if (!tokens || count == 0) {
        *error = "no bytecode";
        return false;
    }
    const uint32_t version = tokens[0];
    const bool pixel = stage == ShaderStage::kPixel;
    const uint32_t major = SHADER_VERSION_MAJOR(version), minor = SHADER_VERSION_MINOR(version);
    const uint32_t kind = version >> 16;
    // The top 16 bits must match the stage before the major and minor numbers are looked at.
    bool versionOk = kind == (pixel ? 0xFFFFu : 0xFFFEu);
    if (versionOk) {
        // Accepted pixel versions are 1.1 to 1.4, 2.0, 2.1 and 3.0. Vertex shaders accept 1.1,
        // 2.0, 2.1 and 3.0.
        if (pixel) versionOk = (major == 1 && minor >= 1 && minor <= 4) || (major == 2 && minor <= 1) || (major == 3 && minor == 0);
        else versionOk = (major == 1 && minor == 1) || (major == 2 && minor <= 1) || (major == 3 && minor == 0);
    }
    if (!versionOk) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "version token 0x%08X is not a %s shader 1.1 to 3.0", version,
                      pixel ? "pixel" : "vertex");
        *error = buf;
        return false;
    }
    // `i` always sits on an instruction or comment token. Each step adds 1 + a length already
    // checked against count - i - 1, so `i` can reach `count` but never pass it.
    size_t i = 1;
    while (i < count) {
        const uint32_t token = tokens[i];
        const uint32_t op = token & 0xFFFF;
        // `tokens` counts from the version token through the end token. Example: a version token,
        // one instruction with 2 parameters, then the end token gives 5.
        if (token == kOpEnd) {
            info->version = version;
            info->tokens = uint32_t(i + 1);
            return true;
        }
        if (op == kOpComment) {
            // Example: a comment token with length 5 is followed by 5 tokens, so the walk moves on
            // by 6.
            const size_t length = (token >> 16) & 0x7FFF;
            if (length > count - i - 1) {
                *error = At(uint32_t(i), "comment runs past the end of the bytecode");
                return false;
            }
            // The table starts after the id token, so it gets the comment's remaining length - 1
            // tokens as bytes.
            if (length >= 1 && tokens[i + 1] == ConstantTable::kId) {
                const std::string wrong = ConstantTable(tokens + i + 2, (length - 1) * 4).Check(version);
                if (!wrong.empty()) {
                    *error = At(uint32_t(i), ("constant table: " + wrong).c_str());
                    return false;
                }
            }
            i += 1 + length;
            continue;
        }
        size_t length;
        if (major >= 2) {
            if (!KnownModel2Opcode(op)) {
                *error = At(uint32_t(i), "unknown instruction");
                return false;
            }
            // For model 2 and above, the parameter count is in bits 24 to 27.
            length = (token >> 24) & 0xF;
        } else {
            const int params = Model1Parameters(op, pixel, minor);
            if (params < 0) {
                *error = At(uint32_t(i), "unknown instruction");
                return false;
            }
            length = size_t(params);
        }
        // Example: with count 10 and i 8, only one parameter token is left, so a length of 2 is
        // refused.
        if (length > count - i - 1) {
            *error = At(uint32_t(i), "instruction runs past the end of the bytecode");
            return false;
        }
        // The register a declaration or constant definition names.
        const uint32_t* params = tokens + i + 1;
        int dest = -1;
        // dcl's first parameter is its usage token and the register is the second; def, defi and
        // defb name their register first.
        if (op == kOpDcl && length >= 2) dest = 1;
        if ((op == kOpDef || op == kOpDefI || op == kOpDefB) && length >= 1) dest = 0;
        if ((op == kOpDcl || op == kOpDef || op == kOpDefI || op == kOpDefB) && dest < 0) {
            *error = At(uint32_t(i), "declaration without its register");
            return false;
        }
        if (dest >= 0) {
            const uint32_t reg = params[dest];
            const uint32_t type = RegisterType(reg);
            const uint32_t limit = RegisterLimit(type, pixel, major);
            // Each definition must name its own constant kind: float, integer or boolean.
            const bool defType = op == kOpDef ? type == kRegConst
                                 : op == kOpDefI ? type == kRegConstInt
                                 : op == kOpDefB ? type == kRegConstBool
                                                 : true;
            // The top bit marks a parameter token, and one without it is refused.
            if (!(reg & 0x80000000u) || !defType || RegisterNumber(reg) >= limit) {
                *error = At(uint32_t(i), "declared register out of range");
                return false;
            }
        }
        i += 1 + length;
    }
    *error = "the instruction stream does not end inside the given size";
    return false;
}

}  // namespace plat::d3d
