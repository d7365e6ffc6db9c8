/*
 * Builds each terrain format as a tree of WChunk and writes it out. Each *Chunks builder lays out
 * its chunks in file order from its table, and WriteChunks turns a list into little-endian words,
 * giving each chunk's size from its payload and children unless the size is overridden. The *Bytes
 * functions put one leading u32 word (version, object word or sound header) before the chunks; the
 * information file has no leading word. AllChunks and FindChunk return pointers into a built list,
 * so a caller can change it before writing. Version-1 zone files skip chunks and use a fixed
 * layout.
 */
#include "zonetool/ZoneWriter.h"

#include <algorithm>
#include <cstring>

namespace zonew {
namespace {

// Appends the raw bytes of `p`, so floats keep the host's byte order.
void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Writes the lowest byte first, so 0x2044 is written as 44 20 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Gives the true size: 8 header bytes, the payload, and every child's true size, counted
// recursively. A child's overridden size is ignored here. Example: a 4-byte payload with one empty
// child gives 8 + 4 + 8 = 20.
size_t ChunkSize(const WChunk& c) {
    size_t size = 8 + c.payload.size();
    for (const WChunk& child : c.children) size += ChunkSize(child);
    return size;
}

void WriteChunk(std::vector<uint8_t>& out, const WChunk& c) {
    PutU32(out, c.id);
    // An overridden size is written as given and does not change the bytes that follow, so the
    // size word can disagree with the data after it.
    PutU32(out, c.size ? *c.size : uint32_t(ChunkSize(c)));
    out.insert(out.end(), c.payload.begin(), c.payload.end());
    for (const WChunk& child : c.children) WriteChunk(out, child);
}

// Walks depth-first in file order: a chunk comes before its children, then its next sibling
// follows. The pointers point into the vectors and stay valid only until one of those vectors
// grows or is reordered.
void Collect(std::vector<WChunk>& chunks, std::vector<WChunk*>& out) {
    for (WChunk& c : chunks) {
        out.push_back(&c);
        Collect(c.children, out);
    }
}

// `n` counts floats, not bytes; four floats give 16 bytes.
std::vector<uint8_t> Floats(const float* v, size_t n) {
    std::vector<uint8_t> out;
    Put(out, v, n * sizeof(float));
    return out;
}

std::vector<uint8_t> ColourBytes(const Colour& c) { return Floats(c.data(), 4); }

bool Omitted(const PatchObject& o, uint32_t id) { return std::find(o.omit.begin(), o.omit.end(), id) != o.omit.end(); }

}  // namespace

WChunk Chunk(uint32_t id, std::vector<uint8_t> payload) {
    WChunk c;
    c.id = id;
    c.payload = std::move(payload);
    return c;
}

std::vector<uint8_t> WriteChunks(const std::vector<WChunk>& chunks) {
    std::vector<uint8_t> out;
    for (const WChunk& c : chunks) WriteChunk(out, c);
    return out;
}

std::vector<WChunk*> AllChunks(std::vector<WChunk>& chunks) {
    std::vector<WChunk*> out;
    Collect(chunks, out);
    return out;
}

// Searches in AllChunks order, so a parent with the id is found before a matching child, and an
// earlier top-level chunk before a later one.
WChunk* FindChunk(std::vector<WChunk>& chunks, uint32_t id) {
    for (WChunk* c : AllChunks(chunks))
        if (c->id == id) return c;
    return nullptr;
}

std::vector<uint8_t> U8(uint8_t v) { return {v}; }
std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> out;
    PutU32(out, v);
    return out;
}
// Keeps the two's-complement bit pattern, so -1 is written as ff ff ff ff.
std::vector<uint8_t> I32(int32_t v) { return U32(uint32_t(v)); }
std::vector<uint8_t> F32(std::initializer_list<float> values) { return Floats(values.begin(), values.size()); }

// Writes each unit low byte first. A string of n units gives 2n bytes plus 2 for the terminator,
// so u"ab" takes 6 bytes.
std::vector<uint8_t> Str(std::u16string_view text, bool terminate) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

// ---- Zone ------------------------------------------------------------------------------------------

std::vector<WChunk> LightChunks(const ZoneLight& l) {
    // Every light is a flat run of sibling chunks closed by an empty 0x2507. 0x2049 and 0x2051
    // always hold four zero floats, and 0x2505 and 0x2506 always hold a zero word.
    std::vector<WChunk> out;
    out.push_back(Chunk(0x2046, Str(l.name)));
    out.push_back(Chunk(0x2047, Floats(l.position, 3)));
    out.push_back(Chunk(0x2048, Floats(l.direction, 3)));
    out.push_back(Chunk(0x2049, F32({0.0f, 0.0f, 0.0f, 0.0f})));
    out.push_back(Chunk(0x2050, ColourBytes(l.colour)));
    out.push_back(Chunk(0x2051, F32({0.0f, 0.0f, 0.0f, 0.0f})));
    // New style places 0x2056 ahead of the kind and writes the kind in 2 bytes. Old style has no
    // 0x2056 and writes a 4-byte kind.
    if (l.newStyle) out.push_back(Chunk(0x2056, U8(l.sunFixed)));
    out.push_back(Chunk(0x2052, l.newStyle ? U16(l.kind) : U32(l.kind)));
    out.push_back(Chunk(0x2053, F32({l.range})));
    out.push_back(Chunk(0x2054, U32(l.type)));
    out.push_back(Chunk(0x2055, ColourBytes(l.second)));
    out.push_back(Chunk(0x2076, U16(l.channel)));
    out.push_back(Chunk(0x2505, U32(0)));
    out.push_back(Chunk(0x2506, U32(0)));
    out.push_back(Chunk(0x2507));
    return out;
}

std::vector<WChunk> ZoneChunks(const ZoneFile& z) {
    std::vector<WChunk> out;
    // When magic is unset the chunk is left out, and the list starts directly with 0x1002.
    if (z.magic) out.push_back(Chunk(0x1001, U32(*z.magic)));
    out.push_back(Chunk(0x1002, U32(z.version)));
    out.push_back(Chunk(0x2003, Str(z.name)));
    out.push_back(Chunk(0x2004, U32(z.cellsX)));
    out.push_back(Chunk(0x2005, U32(z.cellsZ)));
    out.push_back(Chunk(0x2006, U32(z.cellsPerPatch)));
    out.push_back(Chunk(0x2007, U32(z.patchCols)));
    out.push_back(Chunk(0x2008, U32(z.patchRows)));
    out.push_back(Chunk(0x2009, F32({z.cellSize})));
    out.push_back(Chunk(0x2010, Str(z.sky1)));
    out.push_back(Chunk(0x201a, Str(z.sky3)));
    out.push_back(Chunk(0x201b, Str(z.sky2)));
    out.push_back(Chunk(0x2038, Str(z.zoneImage)));
    const Colour* colours[] = {&z.globalAmbient, &z.sunAmbient, &z.sunDiffuse, &z.materialAmbient,
                               &z.materialDiffuse, &z.fogColour};
    // Fills 0x2014 to 0x2019 in the array's order, from global ambient first to fog colour last.
    for (uint32_t i = 0; i < 6; ++i) out.push_back(Chunk(0x2014 + i, ColourBytes(*colours[i])));
    out.push_back(Chunk(0x2059, ColourBytes(z.materialEmissive)));
    // env[0..5] fill 0x2020 to 0x2025, the sky scale takes 0x2026, and env[6..8] continue at
    // 0x2027 to 0x2029.
    for (uint32_t i = 0; i < 6; ++i) out.push_back(Chunk(0x2020 + i, F32({z.env[i]})));
    out.push_back(Chunk(0x2026, F32({z.skyScale})));
    for (uint32_t i = 0; i < 3; ++i) out.push_back(Chunk(0x2027 + i, F32({z.env[6 + i]})));
    for (uint32_t i = 0; i < 8; ++i) out.push_back(Chunk(0x2030 + i, U32(z.values2030[i])));
    out.push_back(Chunk(0x2061, F32({z.skyRange})));
    out.push_back(Chunk(0x2062, F32({z.value2062})));
    // Each box payload holds a zero word, min, max, extra, 24 corner floats, the two flags and two
    // zero bytes: 4 + 12 + 12 + 4 + 96 + 4 = 132 bytes. Each box is followed by its own 0x2066
    // height chunk.
    for (const ZoneWaterBox& b : z.waterBoxes) {
        std::vector<uint8_t> box = U32(0);
        const auto floats = Floats(b.min, 3);
        box.insert(box.end(), floats.begin(), floats.end());
        const auto maxes = Floats(b.max, 3);
        box.insert(box.end(), maxes.begin(), maxes.end());
        const auto extra = F32({b.extra});
        box.insert(box.end(), extra.begin(), extra.end());
        // The eight corners in the box's corner order.
        const float* n = b.min;
        const float* x = b.max;
        // The first four corners lie at min z and the last four at max z.
        const float corners[8][3] = {{n[0], n[1], n[2]}, {n[0], x[1], n[2]}, {x[0], x[1], n[2]}, {x[0], n[1], n[2]},
                                     {x[0], x[1], x[2]}, {n[0], x[1], x[2]}, {n[0], n[1], x[2]}, {x[0], n[1], x[2]}};
        const auto c = Floats(&corners[0][0], 24);
        box.insert(box.end(), c.begin(), c.end());
        box.push_back(b.flags[0]);
        box.push_back(b.flags[1]);
        box.insert(box.end(), {0, 0});
        out.push_back(Chunk(0x2065, box));
        out.push_back(Chunk(0x2066, F32({b.height})));
    }
    out.push_back(Chunk(0x2069, ColourBytes(z.waterColour)));
    // waterValues is split over three runs: [0..5] one float each in 0x206a to 0x206f, [6] and [7]
    // together in 0x2070, and [8..10] in 0x2071 to 0x2073.
    for (uint32_t i = 0; i < 6; ++i) out.push_back(Chunk(0x206a + i, F32({z.waterValues[i]})));
    out.push_back(Chunk(0x2070, F32({z.waterValues[6], z.waterValues[7]})));
    for (uint32_t i = 0; i < 3; ++i) out.push_back(Chunk(0x2071 + i, F32({z.waterValues[8 + i]})));
    // Chunk 0x2074 is written only when an override is given.
    if (z.waterHeightOverride) out.push_back(Chunk(0x2074, F32({*z.waterHeightOverride})));
    // 0x2078 is written ahead of 0x2075 in the file.
    out.push_back(Chunk(0x2078, F32({z.waterValue11})));
    out.push_back(Chunk(0x2075, Str(z.grassTexture)));
    // One 0x2043 container holds the optional switch and then every light's chunks as direct
    // children, with no sub-container per light.
    WChunk lights = Chunk(0x2043);
    if (z.lightSwitch) lights.children.push_back(Chunk(0x2044, U32(*z.lightSwitch)));
    for (const ZoneLight& l : z.lights)
        for (WChunk& c : LightChunks(l)) lights.children.push_back(std::move(c));
    out.push_back(std::move(lights));
    // An empty 0x2058 closes the zone's chunk list.
    out.push_back(Chunk(0x2058));
    return out;
}

// There is no outer container: the word is followed directly by the top-level chunks. The patch
// and object writers reuse this layout.
std::vector<uint8_t> ZoneBytes(uint32_t version, const std::vector<WChunk>& chunks) {
    std::vector<uint8_t> out = U32(version);
    const std::vector<uint8_t> body = WriteChunks(chunks);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> ZoneBytes(const ZoneFile& z) {
    // Any version other than 1, such as 0 or 3, is written as chunks behind that version word.
    if (z.version != 1) return ZoneBytes(z.version, ZoneChunks(z));
    std::vector<uint8_t> out = U32(1);
    const auto name = Str(z.name);
    out.insert(out.end(), name.begin(), name.end());
    // Version 1 stores one more than each cell count, so 128 cells become 129, followed by the
    // three patch values and four zero words. With the default name u"zone" the file is 4 + 10 +
    // 36 + 4 = 54 bytes.
    for (uint32_t v : {z.cellsX + 1, z.cellsZ + 1, z.cellsPerPatch, z.patchCols, z.patchRows, 0u, 0u, 0u, 0u})
        PutU32(out, v);
    Put(out, &z.cellSize, 4);
    return out;
}

// ---- Patch -------------------------------------------------------------------------------------------

std::vector<WChunk> ObjectChunks(const PatchObject& o) {
    // The group is opened by 0x3019 and closed by 0x3031. Both are pushed directly, so they are
    // written even when their ids appear in omit.
    std::vector<WChunk> out;
    out.push_back(Chunk(0x3019));
    auto add = [&](uint32_t id, std::vector<uint8_t> payload) {
        // Only field chunks pass through here, so only they can be left out.
        if (!Omitted(o, id)) out.push_back(Chunk(id, std::move(payload)));
    };
    add(0x3020, Str(o.name));
    add(0x3021, Str(o.file));
    add(0x3022, Str(o.boneName));
    add(0x3023, Str(o.aniFile));
    add(0x3064, Str(o.fifthName));
    add(0x3024, I32(o.type));
    add(0x3025, I32(o.valueA));
    add(0x3026, Floats(o.position, 3));
    // Yaw is the first of four floats, and the other three are always zero.
    add(0x3027, F32({o.yaw, 0.0f, 0.0f, 0.0f}));
    add(0x3028, F32({o.scale}));
    add(0x3029, Floats(o.valuePair, 2));
    add(0x302a, Floats(o.rotation, 4));
    add(0x3030, U32(o.userValue));
    add(0x3040, F32({o.colourFactor}));
    add(0x3063, F32({o.farDistance}));
    out.push_back(Chunk(0x3031));
    return out;
}

std::vector<WChunk> RiverChunks(const RiverMesh& r, bool second) {
    // The first mesh uses 0x3040 ... 0x3041 and carries the two settings. The second mesh uses
    // 0x3050 ... 0x3051 without them.
    WChunk block = Chunk(second ? 0x3050 : 0x3040);
    if (!second) {
        block.children.push_back(Chunk(0x3048, U32(r.setting1)));
        block.children.push_back(Chunk(0x3049, U32(r.setting2)));
    }
    // The vertex count is the 0x3042 payload and the per-vertex chunks are its children; vertices
    // have no open or close chunks.
    WChunk vertices = Chunk(0x3042, U32(uint32_t(r.vertices.size())));
    for (const RiverVertex& v : r.vertices) {
        vertices.children.push_back(Chunk(0x3043, Floats(v.position, 3)));
        vertices.children.push_back(Chunk(0x3044, Floats(v.tex1, 2)));
        vertices.children.push_back(Chunk(0x3045, Floats(v.tex2, 2)));
    }
    block.children.push_back(std::move(vertices));
    // The index count is a separate sibling chunk holding the number of u16 indices. 0x3047 packs
    // all indices into one payload, 2 bytes each.
    block.children.push_back(Chunk(0x3046, U32(uint32_t(r.indices.size()))));
    std::vector<uint8_t> indices;
    for (uint16_t i : r.indices) {
        const auto b = U16(i);
        indices.insert(indices.end(), b.begin(), b.end());
    }
    block.children.push_back(Chunk(0x3047, indices));
    block.children.push_back(Chunk(second ? 0x3051 : 0x3041));
    return {block};
}

std::vector<WChunk> PatchChunks(const PatchFile& p) {
    std::vector<WChunk> out;
    // PatchBytes(p) also writes p.version as the leading word, so the file carries the version
    // twice.
    out.push_back(Chunk(0x1002, U32(p.version)));
    out.push_back(Chunk(0x3001, U32(p.fileValue)));
    // vertsX and vertsZ are written as given and are never compared with the number of vertices.
    out.push_back(Chunk(0x3002, U32(p.vertsX)));
    out.push_back(Chunk(0x3003, U32(p.vertsZ)));
    for (uint32_t i = 0; i < 4; ++i) out.push_back(Chunk(0x3004 + i, Str(p.names[i])));
    WChunk vertices = Chunk(0x3008);
    // Each vertex is bracketed by empty 0x3009 and 0x3017 chunks inside the 0x3008 container; no
    // vertex count is stored.
    for (const PatchVertex& v : p.vertices) {
        vertices.children.push_back(Chunk(0x3009));
        vertices.children.push_back(Chunk(0x3010, Floats(v.position, 3)));
        vertices.children.push_back(Chunk(0x3011, Floats(v.normal, 3)));
        vertices.children.push_back(Chunk(0x3012, U32(v.colour)));
        vertices.children.push_back(Chunk(0x3013, Floats(v.tex0, 2)));
        vertices.children.push_back(Chunk(0x3014, Floats(v.tex1, 2)));
        vertices.children.push_back(Chunk(0x3015, Floats(v.tex2, 2)));
        vertices.children.push_back(Chunk(0x3016, Floats(v.tex3, 2)));
        vertices.children.push_back(Chunk(0x3062, Floats(v.tex4, 3)));
        vertices.children.push_back(Chunk(0x3017));
    }
    out.push_back(std::move(vertices));
    // When writeObjects is false the whole 0x3018 block, count included, is absent. When it is
    // true, an empty list still writes a count of 0.
    if (p.writeObjects) {
        WChunk objects = Chunk(0x3018, U32(uint32_t(p.objects.size())));
        for (const PatchObject& o : p.objects)
            for (WChunk& c : ObjectChunks(o)) objects.children.push_back(std::move(c));
        out.push_back(std::move(objects));
    }
    if (!p.cells.empty()) {
        WChunk grid = Chunk(0x3032);
        // Each cell writes a one-byte layer count, then each layer bracketed by 0x3034 and 0x3038
        // with its optional height and mask, then 0x3039. All cells are siblings under 0x3032.
        for (const std::vector<PatchLayer>& cell : p.cells) {
            grid.children.push_back(Chunk(0x3033, U8(uint8_t(cell.size()))));
            for (const PatchLayer& layer : cell) {
                grid.children.push_back(Chunk(0x3034));
                if (layer.height) grid.children.push_back(Chunk(0x3036, U16(*layer.height)));
                if (layer.mask) grid.children.push_back(Chunk(0x3037, U8(*layer.mask)));
                grid.children.push_back(Chunk(0x3038));
            }
            grid.children.push_back(Chunk(0x3039));
        }
        out.push_back(std::move(grid));
    }
    if (p.river1)
        for (WChunk& c : RiverChunks(*p.river1, false)) out.push_back(std::move(c));
    if (p.river2)
        for (WChunk& c : RiverChunks(*p.river2, true)) out.push_back(std::move(c));
    if (p.renderer) {
        const PatchRenderer& r = *p.renderer;
        WChunk block = Chunk(0x3052);
        std::vector<uint8_t> first = U32(r.value3053);
        const auto text = Str(r.text3053);
        first.insert(first.end(), text.begin(), text.end());
        block.children.push_back(Chunk(0x3053, first));
        // layerCount is written as given, and all four layers are written whatever its value.
        block.children.push_back(Chunk(0x3055, U32(r.layerCount)));
        // For each slot, the name chunk and the repeat chunk alternate, each starting with the
        // slot index: 0x3054 0, 0x3057 0, 0x3054 1, and so on.
        for (uint32_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> layer = U32(i);
            const auto name = Str(r.layers[i]);
            layer.insert(layer.end(), name.begin(), name.end());
            block.children.push_back(Chunk(0x3054, layer));
            std::vector<uint8_t> repeat = U32(i);
            const auto value = U32(r.repeats[i]);
            repeat.insert(repeat.end(), value.begin(), value.end());
            block.children.push_back(Chunk(0x3057, repeat));
        }
        // The names are written in the order C, A, B.
        block.children.push_back(Chunk(0x3058, Str(r.nameC)));
        block.children.push_back(Chunk(0x3059, Str(r.nameA)));
        block.children.push_back(Chunk(0x3061, Str(r.nameB)));
        block.children.push_back(Chunk(0x3056));
        out.push_back(std::move(block));
    }
    // The grass chunks and the draw byte are written every time, after the optional blocks.
    out.push_back(Chunk(0x3065, U16(p.grassTotal)));
    for (uint32_t i = 0; i < 4; ++i) out.push_back(Chunk(0x3066 + i, F32({p.grassParams[i]})));
    out.push_back(Chunk(0x3070, U8(p.draw)));
    // All eight counts go into one 16-byte payload.
    std::vector<uint8_t> counts;
    for (uint16_t c : p.grassCounts) {
        const auto b = U16(c);
        counts.insert(counts.end(), b.begin(), b.end());
    }
    out.push_back(Chunk(0x3071, counts));
    return out;
}

std::vector<uint8_t> PatchBytes(uint32_t version, const std::vector<WChunk>& chunks) {
    return ZoneBytes(version, chunks);
}

std::vector<uint8_t> PatchBytes(const PatchFile& p) { return PatchBytes(p.version, PatchChunks(p)); }

// ---- Objects and information ---------------------------------------------------------------------

std::vector<WChunk> ObjectFileChunks(const ObjectFile& f) {
    // The object file is one 0x3018 list: the count is its payload and its children are the same
    // object groups a patch uses.
    WChunk list = Chunk(0x3018, U32(uint32_t(f.objects.size())));
    for (const PatchObject& o : f.objects)
        for (WChunk& c : ObjectChunks(o)) list.children.push_back(std::move(c));
    return {list};
}

std::vector<uint8_t> ObjectFileBytes(uint32_t word, const std::vector<WChunk>& chunks) {
    return ZoneBytes(word, chunks);
}

std::vector<uint8_t> ObjectFileBytes(const ObjectFile& f) { return ObjectFileBytes(f.word, ObjectFileChunks(f)); }

std::vector<WChunk> InfoChunks(const InfoFile& i) {
    // The information file has no leading word; its first chunk, 0x5000, carries the magic value
    // instead.
    return {Chunk(0x5000, U32(i.magic)),          Chunk(0x5010, F32({i.middleGray})),
            Chunk(0x5011, F32({i.luminanceBlend})), Chunk(0x50012, F32({i.bloomScale})),
            Chunk(0x50013, F32({i.starScale})),   Chunk(0x50014, I32(i.glareType)),
            Chunk(0x50015, U32(i.hdrColour))};
}

std::vector<uint8_t> InfoBytes(const InfoFile& i) { return WriteChunks(InfoChunks(i)); }

// ---- Environment sounds ---------------------------------------------------------------------

std::vector<WChunk> EnvSoundChunks(const EnvSoundRecord& e) {
    // Uses the object group's ids and brackets, but 0x3028, 0x3040 and 0x3063 carry u32 words
    // where an object writes floats. 0x3027 carries all four dropped floats where an object writes
    // yaw and three zeros. No field can be omitted here.
    return {Chunk(0x3019),
            Chunk(0x3020, Str(e.name)),
            Chunk(0x3021, Str(e.text1)),
            Chunk(0x3022, Str(e.text2)),
            Chunk(0x3023, Str(e.file)),
            Chunk(0x3064, Str(e.text3)),
            Chunk(0x3024, U32(e.value1)),
            Chunk(0x3025, U32(e.value2)),
            Chunk(0x3026, Floats(e.position, 3)),
            Chunk(0x3027, Floats(e.dropped, 4)),
            Chunk(0x3028, U32(e.value3)),
            Chunk(0x3029, Floats(e.distances, 2)),
            Chunk(0x3030, U32(e.value4)),
            Chunk(0x3040, U32(e.value5)),
            Chunk(0x3063, U32(e.value6)),
            Chunk(0x3031)};
}

std::vector<WChunk> EnvSoundSection(const std::vector<EnvSoundRecord>& sounds) {
    std::vector<WChunk> section;
    // When there are sounds, one 0x3018 list holds the count and the sounds. When there are none,
    // no list is written, only the end chunk, so an empty section is 8 bytes.
    if (!sounds.empty()) {
        WChunk list = Chunk(0x3018, U32(uint32_t(sounds.size())));
        for (const EnvSoundRecord& sound : sounds)
            for (WChunk& c : EnvSoundChunks(sound)) list.children.push_back(std::move(c));
        section.push_back(std::move(list));
    }
    section.push_back(Chunk(0x4011));
    return section;
}

// The patch count is not written; sections simply follow one another, each ending with 0x4011. Two
// patches without sounds give 4 + 8 + 8 = 20 bytes.
std::vector<uint8_t> EnvSoundBytes(const std::vector<std::vector<EnvSoundRecord>>& patches, uint32_t header) {
    std::vector<uint8_t> out;
    PutU32(out, header);
    for (const auto& sounds : patches) {
        const std::vector<uint8_t> section = WriteChunks(EnvSoundSection(sounds));
        out.insert(out.end(), section.begin(), section.end());
    }
    return out;
}

}  // namespace zonew

