/*
 * Serializes an SrtTree into the bytes of the tree file in either byte order, and records where
 * each named count lies so tests can overwrite it. WriteSrt writes a fixed header, then collision,
 * material and per-LOD headers. It then gathers every LOD's arrays into five typed blocks (floats,
 * 20-byte draw calls, bytes, shorts and ints) and writes their sizes, their contents and last the
 * user strings. Out appends each value through ByteWriter in the chosen order and logs count
 * offsets into the image's field list. Blocks collects the arrays and each draw call's count
 * position, and those positions are rebased once the draw-call block's start is known.
 */
#include "vegtool/SrtWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/io/ByteWriter.h"

namespace vegtool {

namespace {

class Out {
public:
    Out(bool bigEndian, std::vector<SrtField>& fields) : big_(bigEndian), fields_(fields) {}

    void U32(uint32_t v) { big_ ? w_.U32BE(v) : w_.U32(v); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    // Keeps the float's bit pattern, byte-swapped like any other 32-bit word.
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void U16(uint16_t v) { big_ ? w_.U16BE(v) : w_.U16(v); }
    // A bool takes a full 4-byte word.
    void Bool(bool v) { U32(v ? 1u : 0u); }
    void Floats(const float* p, size_t n) {
        for (size_t i = 0; i < n; ++i) F32(p[i]);
    }
    void Raw(const void* p, size_t n) { w_.Raw(p, n); }
    void Text(const std::string& s, size_t width) { w_.FixedString(s, width); }
    // Ignores the chosen byte order.
    void LittleU32(uint32_t v) { w_.U32(v); }
    // A count or size: recorded by name so a test can overwrite it.
    void Count(const std::string& name, int64_t v) {
        // The offset is taken before writing, so it points at the count's first byte.
        fields_.push_back({name, w_.Size()});
        I32(int32_t(v));
    }
    size_t Size() const { return w_.Size(); }
    std::vector<uint8_t> Take() { return w_.Take(); }

private:
    bool big_;
    ByteWriter w_;
    std::vector<SrtField>& fields_;
};

// Indexed like the tree's lods array; each name prefixes field names such as
// "frond-lod0-vertices".
const char* const kTriangleKinds[3] = {"branch", "frond", "leaf-mesh"};

// The five data blocks, filled in the order the arrays are consumed.
struct Blocks {
    std::vector<float> floats;
    std::vector<SrtDrawCall> drawCalls;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> shorts;
    std::vector<uint32_t> ints;
    // Where each draw call's count word lies, named, relative to the draw-call block.
    std::vector<std::pair<std::string, size_t>> countWords;

    void Add(const std::vector<float>& v) { floats.insert(floats.end(), v.begin(), v.end()); }
    void Add(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    void Calls(const std::string& prefix, const std::vector<SrtDrawCall>& calls) {
        for (size_t i = 0; i < calls.size(); ++i) {
            // A draw call is five int32 words, 20 bytes, and its count is the third word, at byte
            // 8; the second call in the block has its count at 1*20+8 = 28.
            countWords.push_back({prefix + "-dc" + std::to_string(i) + "-count", (drawCalls.size()) * 20 + 8});
            drawCalls.push_back(calls[i]);
        }
    }
};

}  // namespace

size_t SrtImage::Offset(const std::string& name) const {
    // Linear search; the first field with the name wins.
    for (const SrtField& f : fields)
        if (f.name == name) return f.offset;
    return SIZE_MAX;
}

void SrtImage::PatchAt(size_t offset, uint32_t value) {
    // An offset whose four bytes would run past the end changes nothing.
    if (offset + 4 > bytes.size()) return;
    // Swapped so the value lands in the image's byte order, as Out::U32 writes it.
    if (bigEndian) value = __builtin_bswap32(value);
    std::memcpy(bytes.data() + offset, &value, 4);
}

bool SrtImage::Patch(const std::string& name, uint32_t value) {
    const size_t at = Offset(name);
    // False only when no field has that name.
    if (at == SIZE_MAX) return false;
    PatchAt(at, value);
    return true;
}

SrtImage WriteSrt(const SrtTree& t, const SrtWriteOptions& options) {
    SrtImage image;
    image.bigEndian = options.bigEndian;
    Out out(options.bigEndian, image.fields);

    // Fixed prefix. The swap flag is always little-endian.
    out.Text(t.version, 16);
    // 1 marks a big-endian image.
    out.LittleU32(options.bigEndian ? 1u : 0u);
    out.U32(t.coordSys);
    out.Bool(t.textureConvention);
    out.Bool(t.hasWind);
    out.Bool(t.hasTangents);
    out.Floats(t.boxMin, 3);
    out.Floats(t.boxMax, 3);
    out.Bool(t.lodEnabled);
    out.F32(t.lodNear);
    out.F32(t.lodFar);
    out.F32(t.billboardStart);
    out.F32(t.billboardEnd);
    out.Count("collision-count", int64_t(t.collisions.size()));

    for (const SrtCollisionObject& c : t.collisions) {
        out.Floats(c.center1, 3);
        out.Floats(c.center2, 3);
        out.F32(c.radius);
        out.Text(c.name, 256);
    }

    // The 38 wind floats are present only when the tree has wind.
    if (t.hasWind) out.Floats(t.wind, 38);

    out.Count("material-count", int64_t(t.materials.size()));
    for (const SrtMaterial& m : t.materials) {
        for (const std::string& layer : m.layers) out.Text(layer, 256);
        out.Raw(m.extra, 16);  // stored as it is, in the writer's own byte order
        out.Floats(m.ambient, 4);
        out.Floats(m.diffuse, 4);
        out.Floats(m.specular, 4);
        out.Floats(m.transmission, 4);
        out.F32(m.shininess);
        out.F32(m.lightScalar);
        out.F32(m.alphaScalar);
        out.F32(m.ambientContrast);
        out.F32(m.transmission1);
        out.F32(m.transmission2);
        out.U32(m.culling);
        out.U32(m.unread);
        out.Text(m.name, 256);
    }

    // A LOD with zero vertices writes only its vertex count; the payload loop below likewise adds
    // no draw calls or indices for it.
    for (int kind = 0; kind < 3; ++kind) {
        const std::string name = kTriangleKinds[kind];
        out.Count(name + "-lod-count", int64_t(t.lods[kind].size()));
        for (size_t i = 0; i < t.lods[kind].size(); ++i) {
            const SrtTriangleLod& l = t.lods[kind][i];
            const std::string lod = name + "-lod" + std::to_string(i);
            out.Count(lod + "-vertices", l.vertices);
            if (l.vertices > 0) {
                out.Bool(l.hasTexCoords2);
                out.F32(l.windValue);
                out.Count(lod + "-draw-calls", int64_t(l.drawCalls.size()));
            }
        }
    }
    out.Count("leaf-card-lod-count", int64_t(t.leafCards.size()));
    for (size_t i = 0; i < t.leafCards.size(); ++i) {
        out.Count("leaf-card-lod" + std::to_string(i) + "-draw-calls", int64_t(t.leafCards[i].drawCalls.size()));
        out.F32(t.leafCards[i].windValue);
    }

    out.I32(t.billboardMaterial);
    out.F32(t.billboardWidth);
    out.F32(t.billboardTop);
    out.F32(t.billboardBottom);
    // Stored as the float count divided by four.
    out.Count("billboard-image-count", int64_t(t.billboardImages.size() / 4));
    out.U32(t.horzPresent);
    out.U32(t.horzValue);
    out.Floats(t.horzTexCoords, 8);
    out.Floats(t.horzPositions, 12);

    Blocks b;
    for (int kind = 0; kind < 3; ++kind)
        for (size_t i = 0; i < t.lods[kind].size(); ++i) {
            const SrtTriangleLod& l = t.lods[kind][i];
            b.Add(l.positions);
            b.Add(l.secondaryPositions);
            b.Add(l.texCoords);
            if (l.hasTexCoords2) b.Add(l.texCoords2);
            // Frond values only for fronds with wind, matching what the generator fills.
            if (kind == SRT_FRONDS && t.hasWind) b.Add(l.frondValues);
            b.Add(l.normals);
            if (t.hasTangents) {
                b.Add(l.binormals);
                b.Add(l.tangents);
            }
            b.Add(l.vertexBytes);
            if (t.hasWind) b.Add(l.windData);
            if (l.vertices > 0) {
                b.Calls(std::string(kTriangleKinds[kind]) + "-lod" + std::to_string(i), l.drawCalls);
                for (uint32_t index : l.indices) {
                    // Index width is chosen per LOD: up to 65,535 vertices the indices go to the
                    // 16-bit block, above that to the 32-bit block.
                    if (l.vertices <= 65535)
                        b.shorts.push_back(uint16_t(index));
                    else
                        b.ints.push_back(index);
                }
            }
        }
    for (size_t i = 0; i < t.leafCards.size(); ++i) {
        const SrtLeafCardLod& c = t.leafCards[i];
        b.Calls("leaf-card-lod" + std::to_string(i), c.drawCalls);
        b.Add(c.centers);
        for (const auto& pair : c.pairs) b.Add(pair);
        b.Add(c.texCoords);
        b.Add(c.normals);
        if (t.hasTangents) {
            b.Add(c.binormals);
            b.Add(c.tangents);
        }
        b.Add(c.cardBytes);
        if (t.hasWind) b.Add(c.windData);
        b.Add(c.extra);
    }
    b.Add(t.billboardImages);
    // Options can append filler of 0xEE bytes or 0xEEEE shorts beyond what the data needs.
    b.bytes.resize(b.bytes.size() + options.extraBlockBytes, 0xEE);
    b.shorts.resize(b.shorts.size() + options.extraShorts, 0xEEEE);

    out.Count("block-floats", int64_t(b.floats.size()));
    // Five words per draw call.
    out.Count("block-words", int64_t(b.drawCalls.size() * 5));
    out.Count("block-bytes", int64_t(b.bytes.size()));
    out.Count("block-shorts", int64_t(b.shorts.size()));
    out.Count("block-ints", int64_t(b.ints.size()));
    out.Floats(b.floats.data(), b.floats.size());
    // The draw-call block starts right after the floats; countWords offsets are relative to this
    // point.
    const size_t wordsAt = out.Size();
    for (const SrtDrawCall& dc : b.drawCalls) {
        out.I32(dc.material);
        out.I32(dc.start);
        out.I32(dc.count);
        out.I32(dc.extra0);
        out.I32(dc.extra1);
    }
    out.Raw(b.bytes.data(), b.bytes.size());
    for (uint16_t s : b.shorts) out.U16(s);
    for (uint32_t x : b.ints) out.U32(x);

    // All five sizes come before any string content, and the strings are written raw with no
    // terminator.
    for (int k = 0; k < 5; ++k) out.Count("user-string" + std::to_string(k) + "-size", int64_t(t.userStrings[k].size()));
    for (const std::string& s : t.userStrings) out.Raw(s.data(), s.size());

    // Rebases each draw call's count position to an absolute offset in the image.
    for (const auto& [name, at] : b.countWords) image.fields.push_back({name, wordsAt + at});
    // The draw-call counts were appended last but lie mid-file, so sorting puts all fields in file
    // order; stable_sort keeps insertion order for equal offsets.
    std::stable_sort(image.fields.begin(), image.fields.end(),
                     [](const SrtField& x, const SrtField& y) { return x.offset < y.offset; });
    image.bytes = out.Take();
    return image;
}

}  // namespace vegtool
