/*
 * Builds synthetic trees whose every value comes from a seeded Mersenne Twister, so the same
 * options always give the same tree. GenerateTree draws the header, collision objects, wind
 * values, materials and billboard fields from one generator seeded with the options' seed. Each
 * LOD gets its own seed from a counter started at seed*7919, so its contents depend only on that
 * seed and its shape. MakeTriangleLod and MakeLeafCardLod size every per-vertex or per-card array
 * from the counts they are given, and lay draw calls end to end.
 */
#include "vegtool/SrtGenerate.h"

#include <random>

namespace vegtool {

namespace {

// Every call advances the one shared generator, so the order of calls fixes every value that
// follows.
struct Rng {
    explicit Rng(uint32_t seed) : gen(seed) {}
    float F(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    // Result lies in [0, n); n of zero returns 0 instead of taking a remainder by zero.
    uint32_t U(uint32_t n) { return n ? uint32_t(gen() % n) : 0; }
    std::vector<float> Floats(size_t n, float lo, float hi) {
        std::vector<float> v(n);
        for (float& f : v) f = F(lo, hi);
        return v;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> v(n);
        // Keeps the low eight bits of each 32-bit draw.
        for (uint8_t& b : v) b = uint8_t(gen());
        return v;
    }
    std::mt19937 gen;
};

}  // namespace

SrtTriangleLod MakeTriangleLod(uint32_t seed, int32_t vertices, const std::vector<int32_t>& indexCounts,
                               bool texCoords2, bool frond, bool wind, bool tangents, int materials) {
    Rng r(seed);
    SrtTriangleLod l;
    // A negative vertex count sizes the arrays as empty, while l.vertices keeps the value as
    // given.
    const size_t v = size_t(vertices > 0 ? vertices : 0);
    l.vertices = vertices;
    l.hasTexCoords2 = texCoords2;
    l.windValue = r.F(0.1f, 2.0f);
    l.positions = r.Floats(3 * v, -10.0f, 10.0f);
    l.secondaryPositions = r.Floats(3 * v, -10.0f, 10.0f);
    l.texCoords = r.Floats(2 * v, 0.0f, 1.0f);
    if (texCoords2) l.texCoords2 = r.Floats(2 * v, 0.0f, 1.0f);
    // Frond values exist only when both flags are set, the same condition under which the writer
    // emits them.
    if (frond && wind) l.frondValues = r.Floats(2 * v, -1.0f, 1.0f);
    l.normals = r.Bytes(3 * v);
    if (tangents) {
        l.binormals = r.Bytes(3 * v);
        l.tangents = r.Bytes(3 * v);
    }
    l.vertexBytes = r.Bytes(v);
    // Six bytes of wind data per vertex.
    if (wind) l.windData = r.Bytes(6 * v);
    // With no vertices no draw calls or indices are made; the writer also skips them for such a
    // LOD.
    if (v > 0) {
        int32_t start = 0;
        for (int32_t count : indexCounts) {
            SrtDrawCall dc;
            // A material count of zero or less is treated as one, so every call then uses material
            // 0.
            dc.material = int32_t(r.U(uint32_t(materials > 0 ? materials : 1)));
            dc.start = start;
            dc.count = count;
            dc.extra0 = int32_t(r.U(1000));
            dc.extra1 = int32_t(r.U(1000));
            l.drawCalls.push_back(dc);
            // Each index is in [0, v), so it always names an existing vertex.
            for (int32_t i = 0; i < count; ++i) l.indices.push_back(r.U(uint32_t(v)));
            // Running start: counts {30, 24} give starts 0 and 30, and 54 indices in all.
            start += count;
        }
    }
    return l;
}

SrtLeafCardLod MakeLeafCardLod(uint32_t seed, const std::vector<int32_t>& cardCounts, bool wind, bool tangents,
                               int materials) {
    Rng r(seed);
    SrtLeafCardLod c;
    c.windValue = r.F(0.1f, 2.0f);
    size_t cards = 0;
    int32_t start = 0;
    // A negative count adds no cards but still moves the next call's start.
    for (int32_t count : cardCounts) {
        SrtDrawCall dc;
        dc.material = int32_t(r.U(uint32_t(materials > 0 ? materials : 1)));
        dc.start = start;
        dc.count = count;
        c.drawCalls.push_back(dc);
        start += count;
        cards += size_t(count > 0 ? count : 0);
    }
    c.centers = r.Floats(3 * cards, -10.0f, 10.0f);
    // Each entry of pairs gets two floats per card.
    for (auto& pair : c.pairs) pair = r.Floats(2 * cards, -2.0f, 2.0f);
    c.texCoords = r.Floats(8 * cards, 0.0f, 1.0f);
    // Twelve bytes per card, as for the binormals and tangents.
    c.normals = r.Bytes(12 * cards);
    if (tangents) {
        c.binormals = r.Bytes(12 * cards);
        c.tangents = r.Bytes(12 * cards);
    }
    c.cardBytes = r.Bytes(cards);
    if (wind) c.windData = r.Bytes(5 * cards);
    c.extra = r.Floats(4 * cards, -1.0f, 1.0f);
    return c;
}

SrtTree GenerateTree(const SrtGenerateOptions& o) {
    Rng r(o.seed);
    SrtTree t;
    t.coordSys = o.coordSys;
    t.textureConvention = o.textureConvention;
    t.hasWind = o.wind;
    t.hasTangents = o.tangents;
    for (int i = 0; i < 3; ++i) {
        // Minimum in [-20, -1] and maximum in [1, 30], so each axis has min < max.
        t.boxMin[i] = r.F(-20.0f, -1.0f);
        t.boxMax[i] = r.F(1.0f, 30.0f);
    }
    t.lodNear = r.F(50.0f, 150.0f);
    // Each distance adds a positive step to the one before, so near < far < billboardStart <
    // billboardEnd.
    t.lodFar = t.lodNear + r.F(10.0f, 100.0f);
    t.billboardStart = t.lodFar + r.F(10.0f, 300.0f);
    t.billboardEnd = t.billboardStart + r.F(10.0f, 300.0f);
    for (int i = 0; i < 2; ++i) {
        SrtCollisionObject c;
        for (int k = 0; k < 3; ++k) {
            c.center1[k] = r.F(-5.0f, 5.0f);
            c.center2[k] = r.F(-5.0f, 5.0f);
        }
        c.radius = r.F(0.5f, 3.0f);
        c.name = "collision" + std::to_string(i);
        t.collisions.push_back(c);
    }
    for (float& w : t.wind) w = r.F(0.0f, 4.0f);
    for (int m = 0; m < o.materials; ++m) {
        SrtMaterial mat;
        for (int k = 0; k < 5; ++k) mat.layers[k] = "tex_" + std::to_string(m) + "_" + std::to_string(k) + ".dds";
        for (int k = 0; k < 4; ++k) {
            mat.extra[k] = r.F(0.0f, 1.0f);
            mat.ambient[k] = r.F(0.0f, 1.0f);
            mat.diffuse[k] = r.F(0.0f, 1.0f);
            mat.specular[k] = r.F(0.0f, 1.0f);
            mat.transmission[k] = r.F(0.0f, 1.0f);
        }
        mat.shininess = r.F(1.0f, 60.0f);
        mat.lightScalar = r.F(0.5f, 2.0f);
        mat.alphaScalar = r.F(0.5f, 2.0f);
        mat.ambientContrast = r.F(0.0f, 1.0f);
        mat.transmission1 = r.F(0.0f, 1.0f);
        mat.transmission2 = r.F(0.0f, 1.0f);
        mat.culling = r.U(3);
        mat.name = "material" + std::to_string(m);
        t.materials.push_back(mat);
    }

    struct Shape {
        int32_t vertices;
        std::vector<int32_t> counts;
    };
    // One list of LOD shapes per triangle kind; the last kind's second LOD has zero vertices and
    // no draw calls, which exercises the empty-LOD path.
    const std::vector<Shape> small[3] = {{{40, {30, 24}}, {20, {18}}},
                                         {{30, {21, 9}}, {12, {12}}},
                                         {{24, {24, 12}}, {0, {}}}};
    // The first branch LOD has 80,000 vertices, above 65,535, so the writer stores its indices as
    // 32-bit ints.
    const std::vector<Shape> large[3] = {{{80000, {110000, 60000}}, {20000, {30000, 12000}}, {8000, {12000}}, {2000, {3000}}},
                                         {{30000, {45000}}, {15000, {20000}}, {6000, {9000}}, {2000, {3000}}},
                                         {{20000, {30000}}, {10000, {15000}}, {5000, {7500}}, {1000, {1500}}}};
    // Wraps on overflow; the pre-increment below gives the first LOD seed*7919+1.
    uint32_t seed = o.seed * 7919u;
    for (int kind = 0; kind < 3; ++kind)
        for (const Shape& s : (o.large ? large : small)[kind])
            t.lods[kind].push_back(MakeTriangleLod(++seed, s.vertices, s.counts, kind != SRT_FRONDS,
                                                   kind == SRT_FRONDS, o.wind, o.tangents, o.materials));
    const std::vector<std::vector<int32_t>> cards =
        o.large ? std::vector<std::vector<int32_t>>{{18000, 12000}, {12000}, {6000}, {2000}}
                : std::vector<std::vector<int32_t>>{{10, 6}, {8}};
    // Leaf-card LODs continue the same counter, so their seeds follow those of the triangle LODs.
    for (const auto& c : cards) t.leafCards.push_back(MakeLeafCardLod(++seed, c, o.wind, o.tangents, o.materials));

    // The last material, or 0 when there are none.
    t.billboardMaterial = o.materials > 0 ? o.materials - 1 : 0;
    t.billboardWidth = r.F(5.0f, 20.0f);
    t.billboardTop = r.F(10.0f, 30.0f);
    t.billboardBottom = r.F(-1.0f, 0.0f);
    // 32 floats, which the writer counts as 8 images of 4 floats.
    t.billboardImages = r.Floats(4 * 8, 0.0f, 1.0f);
    t.horzPresent = 1;
    t.horzValue = r.U(100);
    for (float& f : t.horzTexCoords) f = r.F(0.0f, 1.0f);
    for (float& f : t.horzPositions) f = r.F(-10.0f, 10.0f);
    t.userStrings[0] = "generated tree " + std::to_string(o.seed);
    // An empty string gives a zero size field and no bytes.
    t.userStrings[1] = "";
    t.userStrings[2] = "wind=" + std::to_string(o.wind);
    // Forty copies of one letter picked by seed % 26; seed 1 gives 'b'.
    t.userStrings[3] = std::string(40, char('a' + o.seed % 26));
    t.userStrings[4] = "end";
    return t;
}

}  // namespace vegtool
