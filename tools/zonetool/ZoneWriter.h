#pragma once
// Writers of the terrain's four chunked formats, from their tables: the zone terrain file
// (".ezo", version 1 or 2), the patch file (".epa", version 6, with its vertex, object,
// height-layer, river and renderer blocks), the zone object file (".dgp") and the zone
// information file (".ize"). Each format is first built as a list of chunks that a test may
// change (an id, a size or a count overridden, chunks removed, added or reordered) before
// the bytes are written; the bytes may then be cut anywhere.
//
// A chunk is [u32 id][u32 size counting its 8 header bytes][payload][the chunks inside it].
// Strings are UTF-16LE with one 0 unit after them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonew {

struct WChunk {
    uint32_t id = 0;
    std::vector<uint8_t> payload;
    // Written after the payload, inside the chunk's size.
    std::vector<WChunk> children;
    // Written in place of the true size.
    std::optional<uint32_t> size;
};

WChunk Chunk(uint32_t id, std::vector<uint8_t> payload = {});
std::vector<uint8_t> WriteChunks(const std::vector<WChunk>& chunks);
// The chunks of a list in file order with their children flattened in (for finding one).
std::vector<WChunk*> AllChunks(std::vector<WChunk>& chunks);
// The first chunk of that id (children included), or null.
WChunk* FindChunk(std::vector<WChunk>& chunks, uint32_t id);

// Payloads.
std::vector<uint8_t> U8(uint8_t v);
std::vector<uint8_t> U16(uint16_t v);
std::vector<uint8_t> U32(uint32_t v);
std::vector<uint8_t> I32(int32_t v);
std::vector<uint8_t> F32(std::initializer_list<float> values);
// The units and, unless `terminate` is false, one 0 unit.
std::vector<uint8_t> Str(std::u16string_view text, bool terminate = true);

// ---- Zone terrain file -------------------------------------------------------------------------

using Colour = std::array<float, 4>;

struct ZoneLight {
    std::u16string name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, -1.0f, 0.0f};
    Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
    Colour second{0.0f, 0.0f, 0.0f, 0.0f};
    float range = 100.0f;
    uint32_t type = 1;
    uint16_t kind = 0;
    uint16_t channel = 0;
    uint8_t sunFixed = 0;
    // A 0x2056 chunk (the sun-fixed flag) before the kind, which makes the kind 2 bytes.
    bool newStyle = true;
};

struct ZoneWaterBox {
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {0.0f, 0.0f, 0.0f};
    float extra = 0.0f;
    uint8_t flags[2] = {0, 1};
    float height = 0.0f;
};

struct ZoneFile {
    uint32_t version = 2;
    std::optional<uint32_t> magic = 0x00101010u;
    std::u16string name = u"zone";
    uint32_t cellsX = 128;
    uint32_t cellsZ = 128;
    uint32_t cellsPerPatch = 32;
    uint32_t patchCols = 4;
    uint32_t patchRows = 4;
    float cellSize = 10.0f;
    std::u16string sky1, sky3, sky2, zoneImage, grassTexture;
    float skyScale = 1000.0f;
    Colour globalAmbient{0.5f, 0.5f, 0.5f, 0.5f};
    Colour sunAmbient{1.0f, 1.0f, 1.0f, 1.0f};
    Colour sunDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Colour materialAmbient{0.5f, 0.5f, 0.5f, 0.5f};
    Colour materialDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Colour fogColour{0.5f, 0.5f, 0.5f, 1.0f};
    Colour materialEmissive{0.0f, 0.0f, 0.0f, 0.0f};
    // Fog start and end, environment values 3 to 9.
    float env[9] = {0.0f, 1200.0f, 0.0f, 1000.0f, 3000.0f, 3000.0f, 0.0f, 40.0f, -200.0f};
    float skyRange = 0.0f;
    float value2062 = 0.0f;
    uint32_t values2030[8] = {};
    Colour waterColour{0.118f, 0.236f, 0.197f, 1.0f};
    // Chunks 0x206a to 0x206f, 0x2070 (two), 0x2071 to 0x2073.
    float waterValues[11] = {0.589f, 0.1f, 5.0f, 45.0f, 80.0f, 0.07f, 0.1f, 0.8f, 1.0f, 70.0f, 0.8f};
    std::optional<float> waterHeightOverride;
    float waterValue11 = 0.0f;
    std::vector<ZoneWaterBox> waterBoxes;
    std::vector<ZoneLight> lights;
    // The light-list switch (0x2044), written before the lights when given.
    std::optional<uint32_t> lightSwitch;
};

// The chunks of a version-2 file (without the version word).
std::vector<WChunk> ZoneChunks(const ZoneFile& zone);
// The chunks of one light, ending with its 0x2507.
std::vector<WChunk> LightChunks(const ZoneLight& light);
// The version word and the chunks (version 2) or the fixed layout (version 1).
std::vector<uint8_t> ZoneBytes(const ZoneFile& zone);
std::vector<uint8_t> ZoneBytes(uint32_t version, const std::vector<WChunk>& chunks);

// ---- Patch file -----------------------------------------------------------------------------------

struct PatchVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    uint32_t colour = 0xffffffff;
    float tex0[2] = {0.0f, 0.0f};
    float tex1[2] = {0.0f, 0.0f};
    float tex2[2] = {0.0f, 0.0f};
    float tex3[2] = {0.0f, 0.0f};
    float tex4[3] = {0.0f, 0.0f, 0.0f};
};

// One entry of a cell: height in server units and mask; a field left out is not written.
struct PatchLayer {
    std::optional<uint16_t> height;
    std::optional<uint8_t> mask;
};

struct PatchObject {
    std::u16string name, file, boneName, aniFile, fifthName;
    int32_t type = 2;
    int32_t valueA = -1;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    float scale = 1.0f;
    float valuePair[2] = {0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t userValue = 0;
    float colourFactor = 1.0f;
    float farDistance = 0.0f;
    // Field chunks left out (by id), so that the object keeps the previous one's value.
    std::vector<uint32_t> omit;
};

struct RiverVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float tex1[2] = {0.0f, 0.0f};
    float tex2[2] = {0.0f, 0.0f};
};

struct RiverMesh {
    uint32_t setting1 = 1;
    uint32_t setting2 = 2;
    std::vector<RiverVertex> vertices;
    std::vector<uint16_t> indices;
};

struct PatchRenderer {
    uint32_t value3053 = 0;
    std::u16string text3053;
    uint32_t layerCount = 0;
    std::array<std::u16string, 4> layers;
    std::array<uint32_t, 4> repeats{1, 1, 1, 1};
    std::u16string nameA, nameB, nameC;
};

struct PatchFile {
    uint32_t version = 6;
    uint32_t fileValue = 0;
    uint32_t vertsX = 0;
    uint32_t vertsZ = 0;
    std::array<std::u16string, 4> names;
    std::vector<PatchVertex> vertices;
    std::vector<PatchObject> objects;
    bool writeObjects = true;
    // Cells in element order (column + row x cells per side); none: no height-layer block.
    std::vector<std::vector<PatchLayer>> cells;
    std::optional<RiverMesh> river1;
    std::optional<RiverMesh> river2;
    std::optional<PatchRenderer> renderer;
    uint16_t grassTotal = 0;
    float grassParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t draw = 1;
    uint16_t grassCounts[8] = {40, 0, 0, 0, 0, 0, 0, 0};
};

// The object group chunks (0x3019, the fields, 0x3031) the patch and object files share.
std::vector<WChunk> ObjectChunks(const PatchObject& object);
std::vector<WChunk> RiverChunks(const RiverMesh& river, bool second);
std::vector<WChunk> PatchChunks(const PatchFile& patch);
std::vector<uint8_t> PatchBytes(const PatchFile& patch);
std::vector<uint8_t> PatchBytes(uint32_t version, const std::vector<WChunk>& chunks);

// ---- Zone object file ----------------------------------------------------------------------

struct ObjectFile {
    uint32_t word = 1;
    std::vector<PatchObject> objects;
};
std::vector<WChunk> ObjectFileChunks(const ObjectFile& file);
std::vector<uint8_t> ObjectFileBytes(const ObjectFile& file);
std::vector<uint8_t> ObjectFileBytes(uint32_t word, const std::vector<WChunk>& chunks);

// ---- Zone information file (the in-game block) -----------------------------------------------

struct InfoFile {
    uint32_t magic = 0x09090808;
    float middleGray = 0.0f;
    float luminanceBlend = 0.5f;
    float bloomScale = 1.0f;
    float starScale = 0.8f;
    int32_t glareType = 4;
    uint32_t hdrColour = 0xffffffff;
};
// The seven chunks in the file's order.
std::vector<WChunk> InfoChunks(const InfoFile& info);
std::vector<uint8_t> InfoBytes(const InfoFile& info);

// ---- Environment-sound file -----------------------------------------------------------------

struct EnvSoundRecord {
    std::u16string name;
    std::u16string text1;
    std::u16string text2;
    std::u16string file;
    std::u16string text3;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float dropped[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t value3 = 0;
    float distances[2] = {0.0f, 0.0f};
    uint32_t value4 = 0;
    uint32_t value5 = 0;
    uint32_t value6 = 0;
};
// One sound's chunks: the start, every field, the end.
std::vector<WChunk> EnvSoundChunks(const EnvSoundRecord& sound);
// A patch section: the list (its count and sounds) and the section's end; a patch without
// sounds writes the end alone.
std::vector<WChunk> EnvSoundSection(const std::vector<EnvSoundRecord>& sounds);
// The u32 header, then one section per patch.
std::vector<uint8_t> EnvSoundBytes(const std::vector<std::vector<EnvSoundRecord>>& patches, uint32_t header = 1);

}  // namespace zonew
