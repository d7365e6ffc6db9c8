/*
 * Checks a compiled Direct3D effect file and converts it, through the mojoshader effect parser,
 * into an EffectFile of parameters, shaders and techniques. CheckEffectFile runs a Walker over the
 * layout the library reads, bounding offsets, counts, strings and value sizes against the data
 * block and checking each embedded shader against the parameters it binds, so the library is
 * handed only files that pass these checks. ReadEffectFile runs that check first, then compiles
 * the effect with a shader context whose callbacks only parse and keep tokens. It then copies out
 * parameter values, sampler states linked to their textures, each shader object once, and each
 * pass's shaders and render states. Inside the Walker, objectTypes_ records which kind of value
 * last referred to each object, and the small- and large-object blocks consult it.
 */
#include "platform/render/EffectFile.h"

// The library's effect interface is compiled in only with this define.
#define MOJOSHADER_EFFECT_SUPPORT 1
#include <mojoshader/mojoshader.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/render/ShaderBytecode.h"

namespace plat::d3dx {

using d3d::ShaderStage;

namespace {

// Bounds on what a file may state; each lies far above what an effect of the game holds.
constexpr uint32_t kMaxCount = 4096;
// Caps a value's array length; zero elements is read as a single value.
constexpr uint32_t kMaxElements = 1024;
// Caps the header's object count, which sizes objectTypes_.
constexpr uint32_t kMaxObjects = 65536;

// Symbol classes and types as the file writes them.
constexpr uint32_t kClassObject = 4;
constexpr uint32_t kClassStruct = 5;
constexpr uint32_t kTypeString = 4, kTypeTexture = 5, kTypeTextureCube = 9, kTypeSampler = 10,
                   kTypeSamplerCube = 14, kTypePixelShader = 15, kTypeVertexShader = 16;
// The sampler state whose value names the texture object the sampler reads.
constexpr uint32_t kSamplerStateTexture = 4;
// Pass state numbers whose values must name a vertex or a pixel shader object.
constexpr uint32_t kStateVertexShader = 146, kStatePixelShader = 147;

// These kinds are contiguous ranges: every type from 10 to 14 counts as a sampler and every type
// from 5 to 9 as a texture.
bool IsSamplerType(uint32_t t) { return t >= kTypeSampler && t <= kTypeSamplerCube; }
bool IsTextureType(uint32_t t) { return t >= kTypeTexture && t <= kTypeTextureCube; }
bool IsShaderType(uint32_t t) { return t == kTypePixelShader || t == kTypeVertexShader; }

// The bounds walk. Offsets of records and strings are relative to the data block after the
// 8-byte header, as the library takes them.
class Walker {
public:
    // Keeps only the pointer, so the bytes must outlive Run.
    Walker(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Walks the whole file once, stopping at the first failure; error is written only when false
    // is returned.
    bool Run(std::string* error);

private:
    // What the walk keeps of one parameter, annotation or state value: enough for large objects to
    // find their target object and for shaders to find parameters by name.
    struct Value {
        uint32_t cls = 0, type = 0, elements = 0;
        std::string name;
        std::vector<uint32_t> objects;  // object classes: the object indices
        struct SamplerState {
            uint32_t type;
            Value* value;
        };
        // Owns the values of a sampler's states; states points into these, so the two vectors grow
        // together and nested must not be cleared while states is used.
        std::vector<std::unique_ptr<Value>> nested;
        std::vector<SamplerState> states;
    };
    // Per pass, the state values in file order with their state numbers at the same index; the
    // large-object block addresses them by that index.
    struct Pass {
        std::vector<std::unique_ptr<Value>> states;
        std::vector<uint32_t> stateTypes;
    };

    // Keeps the first reason only; inner calls fail before their callers, so the most specific
    // message survives. Returning false lets every check be written as return Fail(...).
    bool Fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    // A u32 at `at` of the data block.
    bool BlockU32(uint64_t at, uint32_t* out) {
        // The sum is 64-bit, so a 32-bit offset near its maximum cannot wrap past the check; with
        // 100 bytes in the block, 96 passes and 97 fails.
        if (at + 4 > blockSize_) return Fail("an offset lies past the end of the file");
        std::memcpy(out, block_ + at, 4);
        return true;
    }
    // A u32 at the cursor, which runs through the data block after the strings.
    bool Next(uint32_t* out) {
        // The cursor moves only after a successful read, so a failure leaves it where it was.
        if (!BlockU32(cursor_, out)) return false;
        cursor_ += 4;
        return true;
    }
    bool Skip(uint64_t bytes) {
        if (cursor_ + bytes > blockSize_) return Fail("a record runs past the end of the file");
        cursor_ += bytes;
        return true;
    }
    bool Count(uint32_t n, uint64_t recordBytes, const char* what) {
        // Checks that n records of recordBytes could all fit from the cursor before any is read,
        // so a huge count fails at once; 300 parameters need 300 × 16 = 4800 bytes ahead of the
        // cursor.
        if (n > kMaxCount || cursor_ + uint64_t(n) * recordBytes > blockSize_)
            return Fail(std::string("the count of ") + what + " does not fit in the file");
        return true;
    }
    bool String(uint32_t offset, std::string* out) {
        uint32_t length = 0;
        if (!BlockU32(offset, &length)) return false;
        // A zero length stands for an empty string and leaves out untouched.
        if (length == 0) return true;
        if (uint64_t(offset) + 4 + length > blockSize_) return Fail("a string runs past the end of the file");
        // The stated length includes the terminator, which must be the last byte counted.
        if (block_[offset + 4 + length - 1] != 0) return Fail("a string is not terminated");
        // assign stops at the first zero byte, so a zero inside the stated length cuts the string
        // short. A null out only validates.
        if (out) out->assign(reinterpret_cast<const char*>(block_ + offset + 4));
        return true;
    }
    // Counts the bytes a value takes in the file. A file gives every value bytes of its own,
    // so values that take more than the file holds share them: each would still be copied
    // in full, and a small file could ask for any amount of memory.
    bool Spend(uint64_t bytes) {
        // The total runs over the whole walk and is never reset, so values pointing at the same
        // bytes each count: twenty 64-byte values at one offset in a 1000-byte block reach 1280
        // and fail.
        valueBytes_ += bytes;
        if (valueBytes_ > blockSize_) return Fail("the values take more bytes than the file holds");
        return true;
    }
    bool ReadValue(uint32_t typeOffset, uint32_t valueOffset, int depth, Value* v);
    bool Annotations(uint32_t n);
    bool LargeObject(uint32_t technique, uint32_t index, uint32_t state, uint32_t type, uint32_t length);

    // The whole file, header included; block_ and blockSize_ are set from it in Run.
    const uint8_t* data_;
    size_t size_;
    const uint8_t* block_ = nullptr;
    uint64_t blockSize_ = 0;
    uint64_t cursor_ = 0;
    uint64_t valueBytes_ = 0;
    // Set from the header in Run before any value is read, as ReadValue checks object indices
    // against it.
    uint32_t objectCount_ = 0;
    // Per object index, the type of the value that last referred to it; 0 means no value named the
    // object.
    std::vector<uint32_t> objectTypes_;
    // Objects already given a body by the large-object block.
    std::set<uint32_t> filled_;
    // Parameters in file order; large objects find samplers by this index and shader constants
    // find them by name.
    std::vector<std::unique_ptr<Value>> params_;
    // Passes per technique in file order, indexed by the large-object block.
    std::vector<std::vector<Pass>> techniques_;
    std::string error_;
};

// Reads the type record at typeOffset and checks the value at valueOffset against it. The type
// record holds type, class, name offset, semantic offset and element count in consecutive u32s,
// then columns and rows for numeric classes. depth is 0 for parameters, annotations and pass
// states and 1 for a sampler's state values.
bool Walker::ReadValue(uint32_t typeOffset, uint32_t valueOffset, int depth, Value* v) {
    uint32_t nameOffset = 0, semanticOffset = 0;
    if (!BlockU32(typeOffset, &v->type) || !BlockU32(uint64_t(typeOffset) + 4, &v->cls) ||
        !BlockU32(uint64_t(typeOffset) + 8, &nameOffset) || !BlockU32(uint64_t(typeOffset) + 12, &semanticOffset) ||
        !BlockU32(uint64_t(typeOffset) + 16, &v->elements))
        return false;
    std::string semantic;
    if (!String(nameOffset, &v->name) || !String(semanticOffset, &semantic)) return false;
    // The library keeps the names of a sampler state's value but never frees them.
    if (depth > 0 && (!v->name.empty() || !semantic.empty())) return Fail("a sampler state's value has a name");
    if (v->elements > kMaxElements) return Fail("an array is too long");
    const uint32_t count = v->elements ? v->elements : 1;
    // Classes below the object class are numeric: scalars, vectors and matrices of types 1 to 3.
    if (v->cls < kClassObject) {
        if (v->type < 1 || v->type > 3) return Fail("a numeric value of an unknown type");
        uint32_t columns = 0, rows = 0;
        if (!BlockU32(uint64_t(typeOffset) + 20, &columns) || !BlockU32(uint64_t(typeOffset) + 24, &rows)) return false;
        // The library copies each row into four floats.
        if (columns < 1 || columns > 4 || rows < 1 || rows > 4) return Fail("a value of an unsupported size");
        // Rows × elements × columns × 4 bytes: a 4-by-4 matrix array of 2 needs 4 × 2 × 4 × 4 =
        // 128 bytes.
        const uint64_t bytes = uint64_t(rows) * count * columns * 4;
        if (uint64_t(valueOffset) + bytes > blockSize_) return Fail("a value runs past the end of the file");
        return Spend(bytes);
    }
    if (v->cls == kClassStruct) return Fail("structure parameters are not read");
    if (v->cls != kClassObject) return Fail("a value of an unknown class");
    if (v->type < kTypeString || v->type > kTypeVertexShader) return Fail("an object of an unknown type");
    // A sampler's value is a count of at most 64 states, then 16 bytes per state: the state number
    // at +0, a type-record offset at +8 and a value offset at +12.
    if (IsSamplerType(v->type)) {
        if (depth > 0) return Fail("a sampler inside a sampler");
        uint32_t states = 0;
        if (!BlockU32(valueOffset, &states)) return false;
        if (states > 64 || uint64_t(valueOffset) + 4 + uint64_t(states) * 16 > blockSize_)
            return Fail("a sampler's states do not fit in the file");
        // The whole sampler block is spent here; each state's own value is spent again by the
        // nested read.
        if (!Spend(4 + uint64_t(states) * 16)) return false;
        for (uint32_t i = 0; i < states; ++i) {
            const uint64_t at = uint64_t(valueOffset) + 4 + uint64_t(i) * 16;
            uint32_t type = 0, stateType = 0, stateValue = 0;
            BlockU32(at, &type);
            BlockU32(at + 8, &stateType);
            BlockU32(at + 12, &stateValue);
            type &= ~0xA0u;
            if (type > 17) return Fail("an unknown sampler state");
            auto nested = std::make_unique<Value>();
            // Each state value is read as a full value of its own, one level down, which rules out
            // samplers and names inside it.
            if (!ReadValue(stateType, stateValue, depth + 1, nested.get())) return false;
            if (type == kSamplerStateTexture) {
                if (nested->cls != kClassObject || nested->objects.empty())
                    return Fail("a sampler's texture is not an object");
                // Overrides the texture type the nested read just recorded, so the texture object
                // is treated as the sampler's from here on; the later blocks accept both kinds.
                objectTypes_[nested->objects[0]] = v->type;
            }
            v->states.push_back({type, nested.get()});
            v->nested.push_back(std::move(nested));
        }
        return true;
    }
    // Any other object class holds one u32 object index per element.
    if (uint64_t(valueOffset) + uint64_t(count) * 4 > blockSize_) return Fail("a value runs past the end of the file");
    if (!Spend(uint64_t(count) * 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        BlockU32(uint64_t(valueOffset) + uint64_t(i) * 4, &index);
        if (index >= objectCount_) return Fail("an object index past the object count");
        // Later references overwrite earlier ones, so the last value to name an object decides its
        // kind.
        objectTypes_[index] = v->type;
        v->objects.push_back(index);
    }
    return true;
}

// Reads n annotation records of a type offset and a value offset from the cursor. They are checked
// and then dropped, but they still spend bytes and mark objectTypes_.
bool Walker::Annotations(uint32_t n) {
    if (!Count(n, 8, "annotations")) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t typeOffset = 0, valueOffset = 0;
        if (!Next(&typeOffset) || !Next(&valueOffset)) return false;
        Value v;
        if (!ReadValue(typeOffset, valueOffset, 0, &v)) return false;
    }
    return true;
}

// Checks one large-object record, whose body lies at the cursor. technique 0xFFFFFFFF addresses
// state of parameter index, which must be a sampler; any other value addresses state of pass index
// in that technique. The state's value must name an object, and its first object is the one
// filled.
bool Walker::LargeObject(uint32_t technique, uint32_t index, uint32_t state, uint32_t type, uint32_t length) {
    const Value* value = nullptr;
    if (technique == 0xFFFFFFFFu) {
        if (index >= params_.size() || !IsSamplerType(params_[index]->type) || state >= params_[index]->states.size())
            return Fail("an object names no sampler state");
        value = params_[index]->states[state].value;
    } else {
        if (technique >= techniques_.size() || index >= techniques_[technique].size() ||
            state >= techniques_[technique][index].states.size())
            return Fail("an object names no pass state");
        value = techniques_[technique][index].states[state].get();
    }
    // Every object named this way carries at least one index, so objects[0] below exists.
    if (value->cls != kClassObject || value->objects.empty()) return Fail("an object's state holds no object");
    // A second body for one object would replace the first, which the library then loses.
    if (!filled_.insert(value->objects[0]).second) return Fail("two objects fill the same object");
    // A filled object still of type 0 was never named by a value and falls to the unknown-kind
    // failure.
    const uint32_t objectType = objectTypes_[value->objects[0]];
    if (IsShaderType(objectType)) {
        if (type == 2) return Fail("standalone preshaders are not read");
        // The library compiles the shader from these bytes and binds its constants and
        // samplers to parameters by name.
        if (length == 0) return Fail("a shader without tokens");
        if (length % 4 != 0) return Fail("a shader's length is not a whole number of tokens");
        // The stage comes from the kind recorded for the object, not from the record's type field.
        const ShaderStage stage = objectType == kTypeVertexShader ? ShaderStage::kVertex : ShaderStage::kPixel;
        // Copies into u32 storage so the tokens are aligned for the checker and the parser; Run
        // has already bounds-checked length from the cursor.
        std::vector<uint32_t> tokens(length / 4);
        std::memcpy(tokens.data(), block_ + cursor_, length);
        d3d::ShaderBytecodeInfo info;
        std::string why;
        if (!d3d::CheckShaderBytecode(tokens.data(), length, stage, &info, &why)) return Fail("a shader: " + why);
        const MOJOSHADER_parseData* pd =
            MOJOSHADER_parse(MOJOSHADER_PROFILE_BYTECODE, "main", reinterpret_cast<const unsigned char*>(tokens.data()),
                             length, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
        std::string problem;
        // Linear search by name over params_. The first parameter with the name decides; a sampler
        // constant also needs that parameter to be a sampler.
        auto hasParam = [&](const char* name, bool sampler) {
            if (!name) return false;
            for (const auto& p : params_)
                if (p->name == name) return !sampler || IsSamplerType(p->type);
            return false;
        };
        // Once problem is set, the following checks are skipped, so only the first problem is
        // reported and the parse data is still freed below.
        if (pd->error_count > 0) problem = "a shader the library cannot parse";
        // The library binds each sampler of the shader through the constant of its register.
        int samplerConstants = 0;
        // Each constant of the shader, sampler or not, must name a parameter.
        for (int i = 0; problem.empty() && i < pd->symbol_count; ++i) {
            const bool sampler = pd->symbols[i].register_set == MOJOSHADER_SYMREGSET_SAMPLER;
            samplerConstants += sampler;
            if (!hasParam(pd->symbols[i].name, sampler))
                problem = std::string("a shader constant without its parameter: ") +
                          (pd->symbols[i].name ? pd->symbols[i].name : "?");
        }
        // Counts the sampler-register constants and compares them with the samplers the parse
        // lists.
        if (problem.empty() && samplerConstants != pd->sampler_count)
            problem = "a shader whose samplers and sampler constants differ";
        if (problem.empty() && pd->preshader)
            for (unsigned i = 0; problem.empty() && i < pd->preshader->symbol_count; ++i)
                if (!hasParam(pd->preshader->symbols[i].name, false)) problem = "a preshader input without its parameter";
        // Freed before any failure return, so every path after the parse releases it.
        MOJOSHADER_freeParseData(pd);
        if (!problem.empty()) return Fail(problem);
    } else if (!IsTextureType(objectType) && !IsSamplerType(objectType) && objectType != kTypeString) {
        // Strings, textures and samplers need no further check here.
        return Fail("an object of an unknown kind");
    }
    return true;
}

// Reads in file order: header, counts, parameters each followed by its annotations, techniques
// with their passes and states, then the small-object and large-object blocks. Each step depends
// on the cursor left by the one before.
bool Walker::Run(std::string* error) {
    // Every exit goes through here, so the caller gets error_, or a generic message when no reason
    // was recorded.
    auto finish = [&](bool ok) {
        if (!ok && error) *error = error_.empty() ? "not a compiled effect file" : error_;
        return ok;
    };
    if (size_ < 8) return finish(Fail("shorter than an effect header"));
    uint32_t magic = 0, offset = 0;
    std::memcpy(&magic, data_, 4);
    std::memcpy(&offset, data_ + 4, 4);
    // kEffectFileMagic comes from the header and is the value IsEffectFile also tests.
    if (magic != kEffectFileMagic) return finish(Fail("not a compiled effect file"));
    block_ = data_ + 8;
    blockSize_ = size_ - 8;
    // The header's offset is relative to the data block, as are all later offsets.
    if (offset > blockSize_) return finish(Fail("the header's offset lies past the end of the file"));
    cursor_ = offset;
    uint32_t paramCount = 0, techniqueCount = 0, unknown = 0;
    if (!Next(&paramCount) || !Next(&techniqueCount) || !Next(&unknown) || !Next(&objectCount_)) return finish(false);
    // The object count is also bounded by the file size, which caps objectTypes_ for small files.
    if (objectCount_ > kMaxObjects || objectCount_ > size_) return finish(Fail("too many objects"));
    // Sized before any value is read, because ReadValue writes into it by index.
    objectTypes_.assign(objectCount_, 0);
    if (!Count(paramCount, 16, "parameters")) return finish(false);
    for (uint32_t i = 0; i < paramCount; ++i) {
        uint32_t typeOffset = 0, valueOffset = 0, flags = 0, annotations = 0;
        if (!Next(&typeOffset) || !Next(&valueOffset) || !Next(&flags) || !Next(&annotations)) return finish(false);
        // A parameter's annotations follow its 16-byte record directly, so they are read before
        // moving on.
        if (!Annotations(annotations)) return finish(false);
        auto v = std::make_unique<Value>();
        if (!ReadValue(typeOffset, valueOffset, 0, v.get())) return finish(false);
        // The library finds parameters by name for every shader constant.
        if (v->name.empty()) return finish(Fail("a parameter without a name"));
        params_.push_back(std::move(v));
    }
    if (!Count(techniqueCount, 12, "techniques")) return finish(false);
    for (uint32_t t = 0; t < techniqueCount; ++t) {
        uint32_t nameOffset = 0, annotations = 0, passCount = 0;
        if (!Next(&nameOffset) || !Next(&annotations) || !Next(&passCount)) return finish(false);
        if (!String(nameOffset, nullptr) || !Annotations(annotations)) return finish(false);
        if (!Count(passCount, 12, "passes")) return finish(false);
        std::vector<Pass> passes(passCount);
        for (Pass& pass : passes) {
            uint32_t passName = 0, passAnnotations = 0, stateCount = 0;
            if (!Next(&passName) || !Next(&passAnnotations) || !Next(&stateCount)) return finish(false);
            if (!String(passName, nullptr) || !Annotations(passAnnotations)) return finish(false);
            if (!Count(stateCount, 16, "pass states")) return finish(false);
            for (uint32_t s = 0; s < stateCount; ++s) {
                uint32_t type = 0, unknownState = 0, typeOffset = 0, valueOffset = 0;
                if (!Next(&type) || !Next(&unknownState) || !Next(&typeOffset) || !Next(&valueOffset)) return finish(false);
                auto v = std::make_unique<Value>();
                if (!ReadValue(typeOffset, valueOffset, 0, v.get())) return finish(false);
                // A shader state must hold a shader object, which also makes shaderFor find an
                // index later.
                if ((type == kStateVertexShader || type == kStatePixelShader) &&
                    (v->cls != kClassObject || !IsShaderType(v->type) || v->objects.empty()))
                    return finish(Fail("a shader state without a shader"));
                pass.stateTypes.push_back(type);
                pass.states.push_back(std::move(v));
            }
        }
        techniques_.push_back(std::move(passes));
    }
    uint32_t smallCount = 0, largeCount = 0;
    if (!Next(&smallCount) || !Next(&largeCount)) return finish(false);
    if (!Count(smallCount, 8, "small objects")) return finish(false);
    for (uint32_t i = 0; i < smallCount; ++i) {
        uint32_t index = 0, length = 0;
        if (!Next(&index) || !Next(&length)) return finish(false);
        // Small objects are checked for kind only; their bodies are skipped.
        if (index >= objectCount_) return finish(Fail("a small object past the object count"));
        const uint32_t type = objectTypes_[index];
        // Only strings, textures and samplers may appear here; an object no value named still has
        // type 0 and fails too.
        if (type != kTypeString && !IsTextureType(type) && !IsSamplerType(type))
            return finish(Fail("shaders in the small-object block are not read"));
        // Bodies are padded to whole u32s: a length of 5 skips 8 bytes.
        if (!Skip((uint64_t(length) + 3) & ~uint64_t(3))) return finish(false);
    }
    if (!Count(largeCount, 24, "large objects")) return finish(false);
    for (uint32_t i = 0; i < largeCount; ++i) {
        uint32_t technique = 0, index = 0, unknownObject = 0, state = 0, type = 0, length = 0;
        if (!Next(&technique) || !Next(&index) || !Next(&unknownObject) || !Next(&state) || !Next(&type) ||
            !Next(&length))
            return finish(false);
        // Bounds-checked before LargeObject, which copies shader tokens from the cursor.
        if (cursor_ + ((uint64_t(length) + 3) & ~uint64_t(3)) > blockSize_)
            return finish(Fail("an object runs past the end of the file"));
        if (!LargeObject(technique, index, state, type, length)) return finish(false);
        // The cursor moves past the padded body only after the object passes.
        cursor_ += (uint64_t(length) + 3) & ~uint64_t(3);
    }
    return finish(true);
}

// ---- The library's shader context ----

// What the context's compile step keeps of a shader: its tokens and its parse.
struct ContextShader {
    // A copy of the whole tokens; the parse is kept even when it reports errors.
    std::vector<uint32_t> tokens;
    const MOJOSHADER_parseData* parse = nullptr;
    // Starts at 1 for the library's first reference; DeleteShader frees at zero.
    int refs = 1;
};

// The context's compile step: it only copies and parses the tokens, and nothing is compiled for a
// device.
void* MOJOSHADERCALL CompileShader(const char* mainfn, const unsigned char* tokenbuf, const unsigned int bufsize,
                                   const MOJOSHADER_swizzle* swiz, const unsigned int swizcount,
                                   const MOJOSHADER_samplerMap* smap, const unsigned int smapcount) {
    auto* s = new ContextShader;
    // Whole tokens only: trailing bytes past a multiple of 4 are dropped from the copy but still
    // passed to the parser.
    s->tokens.resize(bufsize / 4);
    if (!s->tokens.empty()) std::memcpy(s->tokens.data(), tokenbuf, s->tokens.size() * 4);
    s->parse = MOJOSHADER_parse(MOJOSHADER_PROFILE_BYTECODE, mainfn, tokenbuf, bufsize, swiz, swizcount, smap,
                                smapcount, nullptr, nullptr, nullptr);
    return s;
}
// A shader object whose code the file never gave has no shader: the library still asks.
void MOJOSHADERCALL AddRefShader(void* shader) {
    if (shader) ++static_cast<ContextShader*>(shader)->refs;
}
void MOJOSHADERCALL DeleteShader(void* shader) {
    auto* s = static_cast<ContextShader*>(shader);
    // Null is ignored; a shader is freed only when its last reference goes.
    if (!s || --s->refs > 0) return;
    MOJOSHADER_freeParseData(s->parse);
    delete s;
}
// Gives the library the parse kept at compile time, or null for an object with no shader.
MOJOSHADER_parseData* MOJOSHADERCALL GetParseData(void* shader) {
    if (!shader) return nullptr;
    return const_cast<MOJOSHADER_parseData*>(static_cast<ContextShader*>(shader)->parse);
}
// The effect is only read here: binding and uniform buffers are the device's business.
void MOJOSHADERCALL BindShaders(void*, void*) {}
// Reports that no shaders are bound, matching the no-op bind.
void MOJOSHADERCALL GetBoundShaders(void** v, void** p) {
    if (v) *v = nullptr;
    if (p) *p = nullptr;
}
// Points all six buffers at small static scratch arrays shared by both stages, so uniform writes
// land there and are dropped.
void MOJOSHADERCALL MapUniforms(float** vsf, int** vsi, unsigned char** vsb, float** psf, int** psi,
                                unsigned char** psb) {
    static float floats[4];
    static int ints[4];
    static unsigned char bools[4];
    *vsf = *psf = floats;
    *vsi = *psi = ints;
    *vsb = *psb = bools;
}
void MOJOSHADERCALL UnmapUniforms() {}
const char* MOJOSHADERCALL GetError() { return ""; }
// Requests of zero or fewer bytes ask for one byte, so they do not get the null that malloc(0) may
// return.
void* MOJOSHADERCALL Allocate(int bytes, void*) { return std::malloc(size_t(bytes > 0 ? bytes : 1)); }
void MOJOSHADERCALL Free(void* p, void*) { std::free(p); }

// Lets a unique_ptr hold the compiled effect and delete it through the library on every return
// path.
struct EffectDeleter {
    void operator()(const MOJOSHADER_effect* e) const { MOJOSHADER_deleteEffect(e); }
};

// Direct3D's render-state numbers of the library's state ids.
uint32_t RenderStateOf(uint32_t id) {
    static const std::map<uint32_t, uint32_t> kStates = {
        {MOJOSHADER_RS_ZENABLE, 7},           {MOJOSHADER_RS_FILLMODE, 8},
        {MOJOSHADER_RS_SHADEMODE, 9},         {MOJOSHADER_RS_ZWRITEENABLE, 14},
        {MOJOSHADER_RS_ALPHATESTENABLE, 15},  {MOJOSHADER_RS_LASTPIXEL, 16},
        {MOJOSHADER_RS_SRCBLEND, 19},         {MOJOSHADER_RS_DESTBLEND, 20},
        {MOJOSHADER_RS_CULLMODE, 22},         {MOJOSHADER_RS_ZFUNC, 23},
        {MOJOSHADER_RS_ALPHAREF, 24},         {MOJOSHADER_RS_ALPHAFUNC, 25},
        {MOJOSHADER_RS_DITHERENABLE, 26},     {MOJOSHADER_RS_ALPHABLENDENABLE, 27},
        {MOJOSHADER_RS_FOGENABLE, 28},        {MOJOSHADER_RS_SPECULARENABLE, 29},
        {MOJOSHADER_RS_FOGCOLOR, 34},         {MOJOSHADER_RS_FOGTABLEMODE, 35},
        {MOJOSHADER_RS_FOGSTART, 36},         {MOJOSHADER_RS_FOGEND, 37},
        {MOJOSHADER_RS_FOGDENSITY, 38},       {MOJOSHADER_RS_RANGEFOGENABLE, 48},
        {MOJOSHADER_RS_STENCILENABLE, 52},    {MOJOSHADER_RS_STENCILFAIL, 53},
        {MOJOSHADER_RS_STENCILZFAIL, 54},     {MOJOSHADER_RS_STENCILPASS, 55},
        {MOJOSHADER_RS_STENCILFUNC, 56},      {MOJOSHADER_RS_STENCILREF, 57},
        {MOJOSHADER_RS_STENCILMASK, 58},      {MOJOSHADER_RS_STENCILWRITEMASK, 59},
        {MOJOSHADER_RS_TEXTUREFACTOR, 60},    {MOJOSHADER_RS_CLIPPING, 136},
        {MOJOSHADER_RS_LIGHTING, 137},        {MOJOSHADER_RS_AMBIENT, 139},
        {MOJOSHADER_RS_FOGVERTEXMODE, 140},   {MOJOSHADER_RS_COLORVERTEX, 141},
        {MOJOSHADER_RS_LOCALVIEWER, 142},     {MOJOSHADER_RS_NORMALIZENORMALS, 143},
        {MOJOSHADER_RS_DIFFUSEMATERIALSOURCE, 145}, {MOJOSHADER_RS_SPECULARMATERIALSOURCE, 146},
        {MOJOSHADER_RS_AMBIENTMATERIALSOURCE, 147}, {MOJOSHADER_RS_EMISSIVEMATERIALSOURCE, 148},
        {MOJOSHADER_RS_VERTEXBLEND, 151},     {MOJOSHADER_RS_CLIPPLANEENABLE, 152},
        {MOJOSHADER_RS_POINTSIZE, 154},       {MOJOSHADER_RS_POINTSIZE_MIN, 155},
        {MOJOSHADER_RS_POINTSPRITEENABLE, 156}, {MOJOSHADER_RS_POINTSCALEENABLE, 157},
        {MOJOSHADER_RS_POINTSCALE_A, 158},    {MOJOSHADER_RS_POINTSCALE_B, 159},
        {MOJOSHADER_RS_POINTSCALE_C, 160},    {MOJOSHADER_RS_MULTISAMPLEANTIALIAS, 161},
        {MOJOSHADER_RS_MULTISAMPLEMASK, 162}, {MOJOSHADER_RS_PATCHEDGESTYLE, 163},
        {MOJOSHADER_RS_DEBUGMONITORTOKEN, 165}, {MOJOSHADER_RS_POINTSIZE_MAX, 166},
        {MOJOSHADER_RS_INDEXEDVERTEXBLENDENABLE, 167}, {MOJOSHADER_RS_COLORWRITEENABLE, 168},
        {MOJOSHADER_RS_TWEENFACTOR, 170},     {MOJOSHADER_RS_BLENDOP, 171},
        {MOJOSHADER_RS_POSITIONDEGREE, 172},  {MOJOSHADER_RS_NORMALDEGREE, 173},
        {MOJOSHADER_RS_SCISSORTESTENABLE, 174}, {MOJOSHADER_RS_SLOPESCALEDEPTHBIAS, 175},
        {MOJOSHADER_RS_ANTIALIASEDLINEENABLE, 176}, {MOJOSHADER_RS_MINTESSELLATIONLEVEL, 178},
        {MOJOSHADER_RS_MAXTESSELLATIONLEVEL, 179}, {MOJOSHADER_RS_ADAPTIVETESS_X, 180},
        {MOJOSHADER_RS_ADAPTIVETESS_Y, 181},  {MOJOSHADER_RS_ADAPTIVETESS_Z, 182},
        {MOJOSHADER_RS_ADAPTIVETESS_W, 183},  {MOJOSHADER_RS_ENABLEADAPTIVETESSELLATION, 184},
        {MOJOSHADER_RS_TWOSIDEDSTENCILMODE, 185}, {MOJOSHADER_RS_CCW_STENCILFAIL, 186},
        {MOJOSHADER_RS_CCW_STENCILZFAIL, 187}, {MOJOSHADER_RS_CCW_STENCILPASS, 188},
        {MOJOSHADER_RS_CCW_STENCILFUNC, 189}, {MOJOSHADER_RS_COLORWRITEENABLE1, 190},
        {MOJOSHADER_RS_COLORWRITEENABLE2, 191}, {MOJOSHADER_RS_COLORWRITEENABLE3, 192},
        {MOJOSHADER_RS_BLENDFACTOR, 193},     {MOJOSHADER_RS_SRGBWRITEENABLE, 194},
        {MOJOSHADER_RS_DEPTHBIAS, 195},       {MOJOSHADER_RS_SEPARATEALPHABLENDENABLE, 206},
        {MOJOSHADER_RS_SRCBLENDALPHA, 207},   {MOJOSHADER_RS_DESTBLENDALPHA, 208},
        {MOJOSHADER_RS_BLENDOPALPHA, 209},
    };
    // Wrap states do not lie in one run of Direct3D numbers: WRAP3 maps to 128 + 3 = 131 and
    // WRAP10 to 198 + (10 − 8) = 200.
    if (id >= MOJOSHADER_RS_WRAP0 && id <= MOJOSHADER_RS_WRAP15) {
        const uint32_t n = id - MOJOSHADER_RS_WRAP0;
        return n < 8 ? 128 + n : 198 + (n - 8);
    }
    const auto it = kStates.find(id);
    // ~0u marks an id with no render-state number; ReadEffectFile drops such states.
    return it == kStates.end() ? ~0u : it->second;
}

// A scalar state value as a render-state word: floats keep their bits.
uint32_t StateWord(const MOJOSHADER_effectValue& v) {
    // An empty value gives 0 rather than reading past its storage.
    if (v.value_count == 0 || !v.values) return 0;
    uint32_t word = 0;
    // Only the first 4 bytes are taken, so a float is passed on as its bit pattern and later
    // components are ignored.
    std::memcpy(&word, v.values, 4);
    return word;
}

}  // namespace

// Tests only the leading magic; a file that passes may still fail CheckEffectFile.
bool IsEffectFile(const void* data, size_t size) {
    uint32_t magic = 0;
    if (!data || size < 4) return false;
    std::memcpy(&magic, data, 4);
    return magic == kEffectFileMagic;
}

// Runs the bounds walk alone; nothing is allocated through the library.
bool CheckEffectFile(const void* data, size_t size, std::string* error) {
    Walker walker(static_cast<const uint8_t*>(data), size);
    return walker.Run(error);
}

bool ReadEffectFile(const void* data, size_t size, EffectFile* out, std::string* error) {
    // The walk must pass before the library sees the bytes.
    if (!CheckEffectFile(data, size, error)) return false;
    // Value-initialised so any callback not set below stays null.
    MOJOSHADER_effectShaderContext ctx{};
    ctx.compileShader = CompileShader;
    ctx.shaderAddRef = AddRefShader;
    ctx.deleteShader = DeleteShader;
    ctx.getParseData = GetParseData;
    ctx.bindShaders = BindShaders;
    ctx.getBoundShaders = GetBoundShaders;
    ctx.mapUniformBufferMemory = MapUniforms;
    ctx.unmapUniformBufferMemory = UnmapUniforms;
    ctx.getError = GetError;
    ctx.m = Allocate;
    ctx.f = Free;
    // The library takes the whole file, header included, with no swizzles or sampler maps.
    std::unique_ptr<MOJOSHADER_effect, EffectDeleter> effect(MOJOSHADER_compileEffect(
        static_cast<const unsigned char*>(data), unsigned(size), nullptr, 0, nullptr, 0, &ctx));
    if (!effect) {
        if (error) *error = "the effect parser ran out of memory";
        return false;
    }
    // Only the first of the library's errors is reported.
    if (effect->error_count > 0) {
        if (error) *error = std::string("the effect parser refused the file: ") +
                            (effect->errors && effect->errors[0].error ? effect->errors[0].error : "?");
        return false;
    }
    EffectFile file;
    // Parameters: a texture and the samplers of it share one object.
    std::map<int, int32_t> textureOfObject;
    // Parameters keep their file order, so param indices in the output match the library's.
    for (int i = 0; i < effect->param_count; ++i) {
        const MOJOSHADER_effectValue& v = effect->params[i].value;
        EffectFileParam p;
        p.name = v.name ? v.name : "";
        p.semantic = v.semantic ? v.semantic : "";
        p.cls = uint32_t(v.type.parameter_class);
        p.type = uint32_t(v.type.parameter_type);
        p.rows = v.type.rows;
        p.columns = v.type.columns;
        p.elements = v.type.elements;
        // Numeric values are copied as value_count 4-byte words.
        if (p.cls < kClassObject && v.values) {
            p.value.assign(static_cast<const uint8_t*>(v.values), static_cast<const uint8_t*>(v.values) + v.value_count * 4);
        } else if (IsTextureType(p.type) && v.value_count > 0) {
            // A texture parameter is keyed by its first object index, which the samplers' texture
            // states also name; a later texture with the same object replaces the earlier one.
            textureOfObject[v.valuesI[0]] = int32_t(i);
        }
        file.params.push_back(std::move(p));
    }
    // Runs after all textures are known, since a sampler may come before its texture in the file.
    for (int i = 0; i < effect->param_count; ++i) {
        const MOJOSHADER_effectValue& v = effect->params[i].value;
        if (!IsSamplerType(uint32_t(v.type.parameter_type))) continue;
        for (unsigned s = 0; s < v.value_count; ++s) {
            const MOJOSHADER_effectSamplerState& st = v.valuesSS[s];
            uint32_t type = 0;
            std::memcpy(&type, &st.type, sizeof type);
            if (type == kSamplerStateTexture) {
                if (st.value.value_count > 0) {
                    // A texture state whose object no texture parameter holds leaves texture as it
                    // was.
                    const auto it = textureOfObject.find(st.value.valuesI[0]);
                    if (it != textureOfObject.end()) file.params[size_t(i)].texture = it->second;
                }
            } else if (st.value.type.parameter_class != MOJOSHADER_SYMCLASS_OBJECT) {
                // Non-object states become pairs of state number and value word; other
                // object-valued states are dropped.
                file.params[size_t(i)].samplerStates.push_back({type, StateWord(st.value)});
            }
        }
    }
    // Shaders by object, each once.
    std::map<int, int32_t> shaderOfObject;
    // Returns the index in file.shaders of the shader in this object, adding it on first use, or
    // -1 when the index is out of range, the object is not a shader, holds a preshader or has no
    // shader code.
    auto shaderFor = [&](int object) -> int32_t {
        if (object < 0 || object >= effect->object_count) return -1;
        const MOJOSHADER_effectObject& o = effect->objects[object];
        if (!IsShaderType(uint32_t(o.type)) || o.shader.is_preshader || !o.shader.shader) return -1;
        const auto it = shaderOfObject.find(object);
        // Objects are cached, so passes sharing one shader object share one entry.
        if (it != shaderOfObject.end()) return it->second;
        const auto* cs = static_cast<const ContextShader*>(o.shader.shader);
        EffectFileShader shader;
        shader.stage = o.type == MOJOSHADER_SYMTYPE_VERTEXSHADER ? ShaderStage::kVertex : ShaderStage::kPixel;
        // The tokens kept by CompileShader, not the library's copy.
        shader.tokens = cs->tokens;
        for (int k = 0; cs->parse && k < cs->parse->symbol_count; ++k) {
            const MOJOSHADER_symbol& sym = cs->parse->symbols[k];
            shader.constants.push_back({sym.name ? sym.name : "", uint32_t(sym.register_set), sym.register_index,
                                        sym.register_count, uint32_t(sym.info.parameter_class)});
        }
        file.shaders.push_back(std::move(shader));
        shaderOfObject[object] = int32_t(file.shaders.size() - 1);
        return shaderOfObject[object];
    };
    // Techniques and passes keep their file order.
    for (int t = 0; t < effect->technique_count; ++t) {
        const MOJOSHADER_effectTechnique& tech = effect->techniques[t];
        EffectFileTechnique technique;
        technique.name = tech.name ? tech.name : "";
        for (unsigned p = 0; p < tech.pass_count; ++p) {
            const MOJOSHADER_effectPass& ps = tech.passes[p];
            EffectFilePass pass;
            pass.name = ps.name ? ps.name : "";
            for (unsigned s = 0; s < ps.state_count; ++s) {
                const MOJOSHADER_effectState& st = ps.states[s];
                // The file's number as it is: ids the library's list does not name are kept too.
                uint32_t id = 0;
                std::memcpy(&id, &st.type, sizeof id);
                if (id == kStateVertexShader || id == kStatePixelShader) {
                    const int32_t shader = st.value.value_count > 0 ? shaderFor(st.value.valuesI[0]) : -1;
                    const ShaderStage stage = id == kStateVertexShader ? ShaderStage::kVertex : ShaderStage::kPixel;
                    // A shader object placed in the other stage's state fails the whole read.
                    if (shader >= 0 && file.shaders[size_t(shader)].stage != stage) {
                        if (error) *error = "a pass binds a shader of the other stage";
                        return false;
                    }
                    (id == kStateVertexShader ? pass.vertexShader : pass.pixelShader) = shader;
                } else if (const uint32_t rs = RenderStateOf(id);
                           rs != ~0u && st.value.type.parameter_class != MOJOSHADER_SYMCLASS_OBJECT) {
                    // Only non-object states with a render-state number are kept, in file order.
                    pass.renderStates.push_back({rs, StateWord(st.value)});
                }
            }
            technique.passes.push_back(std::move(pass));
        }
        file.techniques.push_back(std::move(technique));
    }
    *out = std::move(file);
    // out is written only on success, after every check has passed.
    return true;
}

}  // namespace plat::d3dx
