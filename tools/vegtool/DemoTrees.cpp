/*
 * Builds the demo forest in code: `MakeDemoTree` fills an `SrtTree` from a kind's height, with
 * trunk LODs from `Trunk`, crown LODs from `Crown` and billboard rectangles, and the texture
 * functions draw matching pictures pixel by pixel through `Put` and the `Noise` hash.
 * `DemoForestFiles` writes each tree with `WriteSrt`, then appends the PNGs from
 * `DemoForestTextures`. The texture file names are built twice, once as material layers and once
 * as file names, from the same three suffixes, so both places must change together. Nothing is
 * random: every picture comes out the same on each run.
 */
#include "vegtool/DemoTrees.h"

#include <algorithm>
#include <cmath>

#include "imagefixtures/ImageFixtures.h"

namespace vegtool {

namespace {

constexpr float kPi = 3.14159265f;
// Both the atlas drawing and the tree's `billboardImages` loop use this count, so the atlas and
// the rectangles stay in step.
constexpr int kBillboardImages = 8;
// The billboard atlas: 4 x 2 vertical images and, in a fifth column, the view from above.
constexpr int kAtlasCell = 64;

// Maps -1..1 to 0..255 with rounding: -1 gives 0, 0 gives 128, 1 gives 255; values outside are
// clamped.
uint8_t PackUnit(float v) { return uint8_t(std::clamp((v * 0.5f + 0.5f) * 255.0f + 0.5f, 0.0f, 255.0f)); }

// Normalises before packing; a zero vector packs as (128, 128, 128) instead of dividing by zero.
void PushNormal(std::vector<uint8_t>& out, float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    const float s = l > 0.0f ? 1.0f / l : 0.0f;
    out.push_back(PackUnit(x * s));
    out.push_back(PackUnit(y * s));
    out.push_back(PackUnit(z * s));
}

// A tapering trunk of `sides` sides and `rings` rings, its top bending most in the wind.
SrtTriangleLod Trunk(float height, int sides, int rings) {
    SrtTriangleLod l;
    // For an oak of height 40: base radius 2, top radius 1, trunk length 28.
    const float base = height * 0.05f, top = height * 0.025f, length = height * 0.7f;
    for (int r = 0; r <= rings; ++r) {
        const float t = float(r) / float(rings);
        const float radius = base + (top - base) * t;
        // `s` runs to `sides` inclusive, so the seam vertex is repeated and u reaches 1 without
        // wrapping; this is why `vertices` counts `sides + 1` per ring.
        for (int s = 0; s <= sides; ++s) {
            const float a = 2.0f * kPi * float(s) / float(sides);
            const float x = std::cos(a) * radius, z = std::sin(a) * radius, y = t * length;
            for (float v : {x, y, z}) {
                l.positions.push_back(v);
                l.secondaryPositions.push_back(v);
            }
            l.texCoords.push_back(float(s) / float(sides));
            // The bark repeats three times up the trunk.
            l.texCoords.push_back(t * 3.0f);
            PushNormal(l.normals, std::cos(a), 0.0f, std::sin(a));
            l.vertexBytes.push_back(255);
            // Sway grows with the square of the height fraction: t = 0.5 gives 63, the top gives
            // 255, the base 0.
            const uint8_t sway = uint8_t(t * t * 255.0f);
            for (uint8_t b : {sway, uint8_t(127), uint8_t(127), uint8_t(127), uint8_t(127), uint8_t(0)})
                l.windData.push_back(b);
        }
    }
    // Trunk(h, 8, 4) gives 5 x 9 = 45 vertices.
    l.vertices = (rings + 1) * (sides + 1);
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            // `a`, `b` lie on ring r and `c`, `d` on ring r + 1; each quad becomes two triangles,
            // so Trunk(h, 8, 4) has 64 triangles and 192 indices.
            const uint32_t a = uint32_t(r * (sides + 1) + s), b = a + 1, c = a + uint32_t(sides + 1), d = c + 1;
            for (uint32_t i : {a, c, b, b, c, d}) l.indices.push_back(i);
        }
    // The draw call's lowest vertex and vertex range: all of the LOD.
    l.drawCalls.push_back({0, 0, int32_t(l.indices.size()), 0, l.vertices});
    return l;
}

// `count` cards round the crown on a golden-angle spiral, each `size` across.
SrtLeafCardLod Crown(float height, int count, float size, float lodScale) {
    SrtLeafCardLod c;
    const float cy = height * 0.68f, rx = height * 0.26f, ry = height * 0.24f;
    for (int i = 0; i < count; ++i) {
        // `t` sits at cell centres, so `y` runs evenly from just under 1 to just over -1, and
        // `ring` puts each direction on the unit sphere; for count 48, i = 0 gives y ≈ 0.979.
        const float t = (float(i) + 0.5f) / float(count);
        const float y = 1.0f - 2.0f * t;
        const float ring = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float a = float(i) * 2.3999632f;
        const float nx = std::cos(a) * ring, nz = std::sin(a) * ring;
        // Centres sit at 0.8 of the crown's radii, so the cards stay inside its ellipsoid.
        for (float v : {nx * rx * 0.8f, cy + y * ry * 0.8f, nz * rx * 0.8f}) c.centers.push_back(v);
        for (float v : {size, size}) c.pairs[0].push_back(v);
        for (float v : {1.0f, lodScale}) c.pairs[1].push_back(v);
        for (float v : {0.0f, 0.0f}) c.pairs[2].push_back(v);
        // Corners top left, top right, bottom right, bottom left.
        for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f}) c.texCoords.push_back(v);
        // All four corners share the outward direction as their normal.
        for (int k = 0; k < 4; ++k) PushNormal(c.normals, nx, y, nz);
        c.cardBytes.push_back(255);
        for (uint8_t b : {uint8_t(200), uint8_t(127), uint8_t(127), uint8_t(127), uint8_t(200)}) c.windData.push_back(b);
        for (int k = 0; k < 4; ++k) c.extra.push_back(0.0f);
    }
    c.drawCalls.push_back({1, 0, count, 0, 0});
    return c;
}

// Writes off the image are dropped, so the shapes below may overrun edges; `shade` scales the
// colour, clamped to 255.
void Put(plat::d3d::RgbaImage& image, int x, int y, const uint8_t rgb[3], uint8_t alpha, float shade = 1.0f) {
    if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) return;
    uint8_t* p = image.Row(uint32_t(y)) + x * 4;
    for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::clamp(float(rgb[i]) * shade, 0.0f, 255.0f));
    p[3] = alpha;
}

// A cheap hash of a position, for speckles that come out the same every time.
float Noise(int x, int y, int seed) {
    // Unsigned arithmetic wraps by design; the result lies in 0..1.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

plat::d3d::RgbaImage Bark(const DemoTreeKind& kind) {
    plat::d3d::RgbaImage image;
    image.Resize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The shade runs from about 0.5 to 1.15; `Put` clamps the bright end.
            const float stripe = 0.75f + 0.25f * std::sin(float(x) * 0.8f) + 0.15f * Noise(x, y, 1);
            Put(image, x, y, kind.bark, 255, stripe);
        }
    return image;
}

// Leaf clusters: overlapping discs with the space between them clear.
plat::d3d::RgbaImage Leaves(const DemoTreeKind& kind) {
    plat::d3d::RgbaImage image;
    image.Resize(128, 128);
    for (int i = 0; i < 14; ++i) {
        // Centres fall in 20..108 and radii in 14..24, so a disc can reach 132 and is clipped by
        // `Put`.
        const float cx = 20.0f + 88.0f * Noise(i, 0, 7), cy = 20.0f + 88.0f * Noise(i, 1, 7);
        const float r = 14.0f + 10.0f * Noise(i, 2, 7);
        for (int y = int(cy - r); y <= int(cy + r); ++y)
            for (int x = int(cx - r); x <= int(cx + r); ++x) {
                const float dx = float(x) - cx, dy = float(y) - cy;
                if (dx * dx + dy * dy > r * r) continue;
                // `dy` grows downwards, so each disc darkens towards its bottom.
                Put(image, x, y, kind.leaves, 255, 0.7f + 0.5f * Noise(x, y, i) - 0.2f * dy / r);
            }
    }
    return image;
}

// The tree seen from eight sides (the crown's light side turning with the view) and from
// above, in the tree's own colours.
plat::d3d::RgbaImage BillboardAtlas(const DemoTreeKind& kind) {
    plat::d3d::RgbaImage image;
    // 320 x 128: four columns of 64 for the side views, a fifth for the view from above.
    image.Resize(kAtlasCell * 5, kAtlasCell * 2);
    const float n = float(kAtlasCell);
    for (int i = 0; i < kBillboardImages; ++i) {
        // Image 5 lands at (64, 64), the second cell of the lower row.
        const int ox = (i % 4) * kAtlasCell, oy = (i / 4) * kAtlasCell;
        // Image 0 has light 1 and image 4 has -1, so the lit side flips across the circle.
        const float light = std::cos(2.0f * kPi * float(i) / float(kBillboardImages));
        for (int y = 0; y < kAtlasCell; ++y)
            for (int x = 0; x < kAtlasCell; ++x) {
                const float u = (float(x) + 0.5f) / n, v = (float(y) + 0.5f) / n;
                // Crown: an ellipse over the upper part; trunk: a bar below it.
                const float dx = (u - 0.5f) / 0.45f, dy = (v - 0.36f) / 0.34f;
                // About 12 percent of crown pixels stay clear as gaps; the `else` keeps the trunk
                // bar out of the crown.
                if (dx * dx + dy * dy <= 1.0f && Noise(x, y, i + 20) > 0.12f) {
                    Put(image, ox + x, oy + y, kind.leaves, 255, 0.8f + 0.25f * light * dx - 0.2f * dy);
                } else if (std::fabs(u - 0.5f) < 0.05f && v > 0.55f) {
                    Put(image, ox + x, oy + y, kind.bark, 255, 0.9f);
                }
            }
    }
    // Only the upper cell of the fifth column is drawn: a disc of radius √0.2 ≈ 0.447 of the cell.
    // The lower cell stays clear.
    for (int y = 0; y < kAtlasCell; ++y)
        for (int x = 0; x < kAtlasCell; ++x) {
            const float dx = (float(x) + 0.5f) / n - 0.5f, dy = (float(y) + 0.5f) / n - 0.5f;
            if (dx * dx + dy * dy <= 0.2f && Noise(x, y, 40) > 0.12f)
                Put(image, kAtlasCell * 4 + x, y, kind.leaves, 255, 0.9f + 0.3f * Noise(x, y, 41));
        }
    return image;
}

// Eight kinds of blade tufts in a 4 x 2 atlas, thin tapering blades on a clear ground.
plat::d3d::RgbaImage GrassAtlas() {
    plat::d3d::RgbaImage image;
    // Eight 64-pixel cells, 4 x 2.
    image.Resize(256, 128);
    const uint8_t green[3] = {70, 140, 50};
    for (int cell = 0; cell < 8; ++cell) {
        const int ox = (cell % 4) * 64, oy = (cell / 4) * 64;
        for (int b = 0; b < 7; ++b) {
            // Seven blades per cell, rooted at x 8..56, leaning up to 10 pixels either way, 30 to
            // 60 tall.
            const float root = 8.0f + 48.0f * Noise(b, cell, 3), lean = (Noise(b, cell, 4) - 0.5f) * 20.0f;
            const float tall = 30.0f + 30.0f * Noise(b, cell, 5);
            for (int y = 0; y < int(tall); ++y) {
                const float t = float(y) / tall;
                // Half-width narrows from 3 at the root to 0.5 at the tip, and the lean grows with
                // the square of the height.
                const float cx = root + lean * t * t, half = 2.5f * (1.0f - t) + 0.5f;
                // Rows are written from `oy + 63` upwards, so blades stand on the cell's bottom
                // edge.
                for (int x = int(cx - half); x <= int(cx + half); ++x)
                    Put(image, ox + x, oy + 63 - y, green, 255, 0.7f + 0.5f * t + 0.1f * float(cell % 3));
            }
        }
    }
    return image;
}

}  // namespace

const std::vector<DemoTreeKind>& DemoTreeKinds() {
    // This order fixes the order of the files in the archive.
    static const std::vector<DemoTreeKind> kinds = {
        {"oak", 40.0f, {96, 64, 40}, {46, 112, 38}},
        {"pine", 52.0f, {80, 56, 40}, {28, 84, 52}},
        {"birch", 34.0f, {200, 196, 180}, {110, 160, 60}},
    };
    return kinds;
}

SrtTree MakeDemoTree(const DemoTreeKind& kind) {
    SrtTree t;
    t.coordSys = 3;
    t.textureConvention = true;
    t.hasTangents = false;
    // The box is 0.6 h wide in x and z and h tall.
    const float h = kind.height, r = h * 0.3f;
    t.boxMin[0] = t.boxMin[2] = -r;
    t.boxMax[0] = t.boxMax[2] = r;
    t.boxMin[1] = 0.0f;
    t.boxMax[1] = h;
    t.lodNear = 150.0f;
    t.lodFar = 600.0f;
    t.billboardStart = 800.0f;
    t.billboardEnd = 1500.0f;
    // The trunk stands in the ground's collision: one capsule up the trunk.
    SrtCollisionObject trunk;
    trunk.center2[1] = h * 0.6f;
    trunk.radius = h * 0.05f;
    trunk.name = "trunk";
    t.collisions.push_back(trunk);
    for (float& w : t.wind) w = 0.5f;
    // Materials come out in the order bark 0, leaves 1, billboards 2; `billboardMaterial = 2`
    // relies on it.
    for (const char* layer : {"_bark.png", "_leaves.png", "_bb.png"}) {
        SrtMaterial m;
        m.layers[0] = kind.name + layer;
        m.name = kind.name + layer;
        t.materials.push_back(m);
    }
    // LOD 0 has 8 sides and 4 rings (45 vertices), LOD 1 has 5 sides and 2 rings (18).
    t.lods[SRT_BRANCHES].push_back(Trunk(h, 8, 4));
    t.lods[SRT_BRANCHES].push_back(Trunk(h, 5, 2));
    // The second crown LOD trades cards for size: 20 cards at 0.48 h instead of 48 at 0.3 h.
    t.leafCards.push_back(Crown(h, 48, h * 0.3f, 1.6f));
    t.leafCards.push_back(Crown(h, 20, h * 0.48f, 1.0f));
    t.billboardMaterial = 2;
    // For h = 40 the width is about 26.67.
    t.billboardWidth = h * 0.6f / 0.9f;
    t.billboardTop = h;
    t.billboardBottom = 0.0f;
    // Each image gets u, v, width and height in atlas units: cells are 0.2 wide (one of five
    // columns) and 0.5 tall, so image 5 is (0.2, 0.5, 0.2, 0.5).
    for (int i = 0; i < kBillboardImages; ++i)
        for (float v : {float(i % 4) * 0.2f, float(i / 4) * 0.5f, 0.2f, 0.5f}) t.billboardImages.push_back(v);
    t.horzPresent = 1;
    const float top = h * 0.8f, R = h * 0.3f;
    // These are the atlas's fifth-column upper cell, where the view from above is drawn.
    const float corners[4][2] = {{0.8f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.5f}, {0.8f, 0.5f}};
    // A square 0.6 h across at 80 percent of the height.
    const float positions[4][3] = {{-R, top, -R}, {R, top, -R}, {R, top, R}, {-R, top, R}};
    for (int k = 0; k < 4; ++k) {
        t.horzTexCoords[k * 2] = corners[k][0];
        t.horzTexCoords[k * 2 + 1] = corners[k][1];
        for (int j = 0; j < 3; ++j) t.horzPositions[k * 3 + j] = positions[k][j];
    }
    t.userStrings[0] = "demo " + kind.name;
    return t;
}

// Three PNGs per kind, then the grass: 10 files.
std::vector<DemoFile> DemoForestTextures() {
    std::vector<DemoFile> out;
    for (const DemoTreeKind& kind : DemoTreeKinds()) {
        out.push_back({kind.name + "_bark.png", fixtures::MakePng(Bark(kind))});
        out.push_back({kind.name + "_leaves.png", fixtures::MakePng(Leaves(kind))});
        out.push_back({kind.name + "_bb.png", fixtures::MakePng(BillboardAtlas(kind))});
    }
    out.push_back({"grass.png", fixtures::MakePng(GrassAtlas())});
    return out;
}

std::vector<DemoFile> DemoForestFiles() {
    std::vector<DemoFile> out;
    // Tree files come first, then the textures: 13 entries in all.
    for (const DemoTreeKind& kind : DemoTreeKinds()) out.push_back({kind.name + ".srt", WriteSrt(MakeDemoTree(kind)).bytes});
    for (DemoFile& f : DemoForestTextures()) out.push_back(std::move(f));
    return out;
}

}  // namespace vegtool
