/*
 * Generates a synthetic zone and its data archives from MakeOptions. MakeZoneSet builds the zone
 * header, lights, water boxes and, per patch, the vertices, cell layers, river meshes, renderer
 * names and objects. Every height comes from SurfaceHeight, and object placement from a generator
 * seeded by the options, so equal options give equal output. ZoneTextures, the mask builders and
 * ZoneSounds produce the matching textures, masks and sound records. WriteZoneFolder writes each
 * zone's data archive as it goes and gathers zone, mask, sound and info entries into shared
 * archives written after all zones.
 */
#include "zonetool/ZoneMake.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "imagefixtures/ImageFixtures.h"
#include "mvdtool/MvdWriter.h"

namespace zonew {
namespace {

namespace fs = std::filesystem;

// The object types, in the order objects take them.
constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Widens the ASCII decimal digits to UTF-16, so 42 gives u"42".
std::u16string Digits(uint32_t v) {
    std::u16string s;
    const std::string n = std::to_string(v);
    for (char c : n) s += char16_t(c);
    return s;
}

// Types 5 and 11 share the spark effect, and types 0, 1 and 6 have their own files. Any other type
// gets a house model.
std::u16string ObjectFileFor(int32_t type, uint32_t index) {
    switch (type) {
        case 0: return u"vegetation\\grass_" + Digits(index) + u".srt";
        case 1: return u"vegetation\\tree_" + Digits(index) + u".srt";
        case 5:
        case 11: return u"fx\\spark_" + Digits(index) + u".cfx";
        case 6: return u"sound\\wind_" + Digits(index) + u".wav";
        default: return u"model\\house_" + Digits(index) + u".mmf";
    }
}

// A small deterministic generator (the seed makes the zone).
struct Random {
    uint32_t state;
    // The seed is multiplied before use so nearby seeds start far apart; seed 0 gives state 1.
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 1) {}
    float Next() {
        // This is a linear congruential step. The top 24 bits divided by 2^24 give a value in [0,
        // 1) that a float holds exactly; for example, 8388608 gives 0.5.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    }
};

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the check makes a failed flush count as a write failure.
    out.close();
    if (!out) {
        // When errno is zero, EIO is used so the message still carries a reason.
        error = "cannot write " + path.string() + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool WriteArchive(const fs::path& path, const std::vector<mvd::PackEntry>& entries, std::string& error) {
    std::vector<uint8_t> image;
    std::string why;
    if (!mvd::BuildArchive(entries, image, why)) {
        error = "cannot build " + path.string() + ": " + why;
        return false;
    }
    return WriteFile(path, image, error);
}

// Every non-ASCII unit becomes '?'. The result names the archive on disk.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

}  // namespace

const char16_t* const kLayerTextures[4] = {u"ground_grass.dds", u"ground_rock.dds", u"ground_sand.dds",
                                           u"ground_snow.dds"};
const uint32_t kLayerRepeats[4] = {8, 4, 8, 16};

// Masking with 3 wraps any index into the table, so layer 5 gets layer 1's colour.
uint32_t LayerColour(uint32_t layer) {
    static const uint32_t kColours[4] = {0x3c8c32, 0x7a6e64, 0xc8a050, 0x3c64c8};
    return kColours[layer & 3];
}

uint32_t LayerAt(const MakeOptions& o, float u, float v) {
    // The quadrants of (u, v) pick the layer: both below 0.5 give 1, only v at 0.5 or above gives
    // 3, only u at 0.5 or above gives 2, and both give 0. A layer at or past o.layers falls back
    // to 0, so with two layers (0.2, 0.8) gives 0.
    const uint32_t k = u < 0.5f ? (v < 0.5f ? 1 : 3) : (v < 0.5f ? 2 : 0);
    return k < o.layers ? k : 0;
}

namespace {

using plat::d3d::FMT_A8R8G8B8;

std::vector<uint8_t> Dds(uint32_t side, const std::function<uint32_t(uint32_t level, uint32_t x, uint32_t y)>& argb) {
    uint32_t levels = 1;
    while ((side >> levels) > 0) ++levels;
    const std::vector<uint8_t> payload =
        fixtures::MakeLevels(FMT_A8R8G8B8, side, side, levels, [&](uint32_t l, uint32_t x, uint32_t y, uint8_t* rgba) {
            // The callback returns ARGB, which is split here into the R, G, B, A byte order the
            // fill callback writes.
            const uint32_t c = argb(l, x, y);
            rgba[0] = uint8_t(c >> 16);
            rgba[1] = uint8_t(c >> 8);
            rgba[2] = uint8_t(c);
            rgba[3] = uint8_t(c >> 24);
        });
    return fixtures::MakeDds(FMT_A8R8G8B8, side, side, levels, payload);
}

// Each colour channel is scaled and clamped to 0..255. Alpha is dropped, and callers OR it back
// in. For example, 0xc8 times 1.08 gives 216 (0xd8).
uint32_t Scale(uint32_t rgb, float f) {
    auto channel = [&](int shift) {
        const float v = float((rgb >> shift) & 0xff) * f;
        return uint32_t(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

}  // namespace

std::vector<std::pair<std::u16string, std::vector<uint8_t>>> ZoneTextures(const MakeOptions& o) {
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> out;
    const std::u16string root = u"zoneterraintexture\\";
    for (uint32_t k = 0; k < o.layers && k < 4; ++k) {
        const uint32_t colour = LayerColour(k);
        // A light checker pattern of 8-texel squares.
        out.emplace_back(root + u"texture\\" + kLayerTextures[k],
                         Dds(kLayerTextureSide, [&](uint32_t l, uint32_t x, uint32_t y) {
                             // The squares shrink with the level (8, 4, 2, 1 texels), so every mip
                             // shows the same checker. From level 3 on no square is light, and the
                             // whole level gets the 0.92 shade.
                             const uint32_t square = 8 >> std::min(l, 3u);
                             const bool light = l < 3 && ((x / std::max(square, 1u) + y / std::max(square, 1u)) & 1);
                             return 0xff000000u | Scale(colour, light ? 1.08f : 0.92f);
                         }));
        std::u16string ns = kLayerTextures[k];
        // The normal-spec name comes from the base name: "ground_grass.dds" gives
        // "ground_grass_ns.dds". Its content is a constant 0x808080ff.
        ns = ns.substr(0, ns.rfind(u'.')) + u"_ns.dds";
        out.emplace_back(root + u"texture\\" + ns,
                         Dds(kLayerTextureSide, [](uint32_t, uint32_t, uint32_t) { return 0x808080ffu; }));
    }
    const uint32_t s = o.cells;
    const float cell = o.cellSize;
    // World z runs from `depth` at patch row 0 down toward 0 at the last row, matching the
    // vertices MakeZoneSet builds.
    const float depth = cell * float(o.rows * s);
    for (uint32_t pr = 0; pr < o.rows; ++pr)
        for (uint32_t pc = 0; pc < o.cols; ++pc) {
            const std::u16string stem = o.name + u"_" + Digits(pr) + u"_" + Digits(pc);
            const float side = float(kPatchTextureSide);
            out.emplace_back(root + u"combinealpha\\" + stem + u"_alpha.dds",
                             Dds(kPatchTextureSide, [&](uint32_t l, uint32_t x, uint32_t y) {
                                 // A texel at level l covers 2^l base texels, so u and v are
                                 // measured in base-level units in [0, 1).
                                 const float scale = float(1u << l);
                                 const uint32_t k = LayerAt(o, (float(x) + 0.5f) * scale / side,
                                                            (float(y) + 0.5f) * scale / side);
                                 // The alpha map stores layer 1 in red, 2 in green and 3 in blue;
                                 // layer 0 leaves all three at zero.
                                 return 0xff000000u | (k == 1 ? 0xff0000u : k == 2 ? 0xff00u : k == 3 ? 0xffu : 0u);
                             }));
            out.emplace_back(root + u"totalmap\\" + stem + u"_color.dds",
                             Dds(kPatchTextureSide, [&](uint32_t l, uint32_t x, uint32_t y) {
                                 const float scale = float(1u << l);
                                 const float u = (float(x) + 0.5f) * scale / side;
                                 const float v = (float(y) + 0.5f) * scale / side;
                                 // The world position of the texel. For example, cell 2, s 16, pc
                                 // 1 and u 0.5 give wx = 2 * (16 + 8) = 48.
                                 const float wx = cell * (float(pc * s) + u * float(s));
                                 const float wz = depth - cell * (float(pr * s) + v * float(s));
                                 const float dx = SurfaceHeight(o, wx + 1.0f, wz) - SurfaceHeight(o, wx - 1.0f, wz);
                                 const float dz = SurfaceHeight(o, wx, wz + 1.0f) - SurfaceHeight(o, wx, wz - 1.0f);
                                 // The shade: the ground's normal against straight up.
                                 const float ny = 1.0f / std::sqrt(1.0f + 0.25f * (dx * dx + dz * dz));
                                 // The shade goes in the alpha byte: flat ground gives 255, and a
                                 // steeper slope gives less.
                                 const uint32_t shade = uint32_t(std::lround(255.0f * ny));
                                 return (shade << 24) | LayerColour(LayerAt(o, u, v));
                             }));
            out.emplace_back(root + u"totalnormalspec\\" + stem + u"_nsmap.dds",
                             Dds(kPatchTextureSide, [](uint32_t, uint32_t, uint32_t) { return 0x808080ffu; }));
        }
    return out;
}

float SurfaceHeight(const MakeOptions& o, float x, float z) {
    // A height callback overrides the terrain kind and the seed.
    if (o.height) return o.height(x, z);
    const float phase = float(o.seed % 17) * 0.37f;
    switch (o.terrain) {
        case Terrain::kFlat: return 50.0f;
        case Terrain::kPlane: return 0.05f * x - 0.03f * z + 20.0f + float(o.seed % 5);
        case Terrain::kWaves:
        // The waves stay between 5 and 75, which is 40 plus or minus the 20 and 15 amplitudes.
        default: return 20.0f * std::sin(x / 37.0f + phase) + 15.0f * std::cos(z / 23.0f + phase) + 40.0f;
    }
}

std::u16string PatchFileName(const std::u16string& name, uint32_t row, uint32_t column) {
    return name + u"_" + Digits(row) + u"_" + Digits(column) + u".epa";
}

std::u16string DataArchiveName(const MakeOptions& o) { return o.dataArchive.empty() ? o.name + u".mvd" : o.dataArchive; }

std::u16string InfoFileName(const std::u16string& dataArchive) {
    std::u16string title = dataArchive;
    // Only an exact lower-case ".mvd" is stripped: "zone.mvd" gives "zone.ize", but "zone.MVD"
    // gives "zone.MVD.ize".
    if (title.size() >= 4 && title.compare(title.size() - 4, 4, u".mvd") == 0) title.resize(title.size() - 4);
    return title + u".ize";
}

ZoneSet MakeZoneSet(const MakeOptions& o) {
    ZoneSet set;
    const uint32_t s = o.cells;
    const float cell = o.cellSize;
    ZoneFile& z = set.zone;
    z.name = o.name;
    z.cellsX = o.cols * s;
    z.cellsZ = o.rows * s;
    z.cellsPerPatch = s;
    z.patchCols = o.cols;
    z.patchRows = o.rows;
    z.cellSize = cell;
    z.sky1 = u"fieldsky_03.dds";
    z.sky2 = u"skydome_layer02.dds";
    z.sky3 = u"skydome_layer03.dds";
    z.grassTexture = o.grassTexture.empty() ? u"grass_" + o.name + u".dds" : o.grassTexture;
    z.env[0] = o.fogStart;
    z.env[1] = o.fogEnd;
    // The 0xRRGGBB fog colour becomes floats in 0..1; 0x808080 gives about 0.502 each.
    z.fogColour = {float((o.fogColour >> 16) & 0xff) / 255.0f, float((o.fogColour >> 8) & 0xff) / 255.0f,
                   float(o.fogColour & 0xff) / 255.0f, 1.0f};
    z.waterHeightOverride = 12.0f;
    const float width = cell * float(z.cellsX);
    const float depth = cell * float(z.cellsZ);
    if (!o.skyTextures[0].empty()) z.sky1 = o.skyTextures[0];
    if (!o.skyTextures[1].empty()) z.sky2 = o.skyTextures[1];
    if (!o.skyTextures[2].empty()) z.sky3 = o.skyTextures[2];
    if (o.water.empty()) {
        // Without given water, two boxes are added: the near quarter of the zone with water at 10,
        // and the span from half to three-quarters with water at 20. The override of 12 stays only
        // in this case.
        z.waterBoxes.push_back({{0.0f, 0.0f, 0.0f}, {width * 0.25f, 30.0f, depth * 0.25f}, 0.0f, {0, 1}, 10.0f});
        z.waterBoxes.push_back(
            {{width * 0.5f, 0.0f, depth * 0.5f}, {width * 0.75f, 30.0f, depth * 0.75f}, 0.0f, {0, 1}, 20.0f});
    }
    for (const auto& w : o.water) {
        // y spans the ground under the box (and the water's surface), sampled every cell.
        float low = w[4], high = w[4];
        for (float x = w[0]; x <= w[2]; x += cell)
            for (float zz = w[1]; zz <= w[3]; zz += cell) {
                const float h = SurfaceHeight(o, x, zz);
                low = std::min(low, h);
                high = std::max(high, h);
            }
        z.waterBoxes.push_back({{w[0], low, w[1]}, {w[2], high, w[3]}, 0.0f, {0, 1}, w[4]});
    }
    // Given boxes keep their own heights.
    if (!o.water.empty()) z.waterHeightOverride.reset();
    ZoneLight sun;
    sun.name = u"sun";
    sun.type = 3;
    sun.sunFixed = 1;
    sun.direction[0] = 1.0f;
    sun.direction[1] = -2.0f;
    sun.direction[2] = 0.5f;
    sun.colour = {1.0f, 0.9f, 0.8f, 1.0f};
    z.lights.push_back(sun);
    ZoneLight torch;
    torch.name = u"torch";
    torch.position[0] = width * 0.5f;
    torch.position[2] = depth * 0.5f;
    torch.kind = 1;
    torch.range = 120.0f;
    torch.colour = {1.0f, 0.6f, 0.2f, 1.0f};
    torch.second = {0.5f, 0.3f, 0.1f, 1.0f};
    torch.channel = 5;
    z.lights.push_back(torch);
    ZoneLight lamp = torch;
    lamp.name = u"lamp";
    lamp.position[0] = width * 0.25f;
    lamp.kind = 2;
    lamp.range = 80.0f;
    lamp.newStyle = false;
    z.lights.push_back(lamp);

    Random random(o.seed);
    for (uint32_t pr = 0; pr < o.rows; ++pr) {
        for (uint32_t pc = 0; pc < o.cols; ++pc) {
            PatchFile& p = set.patches[{pr, pc}];
            // The patch value encodes the place: row 2, column 3 gives 2003.
            p.fileValue = pr * 1000 + pc;
            // Neighbouring patches share edge vertices, so a patch of s cells has s + 1 vertices a
            // side.
            p.vertsX = p.vertsZ = s + 1;
            p.names = {u"first", u"second", u"third", u"fourth"};
            for (uint32_t r = 0; r <= s; ++r) {
                for (uint32_t c = 0; c <= s; ++c) {
                    PatchVertex v;
                    const float x = cell * float(pc * s + c);
                    const float zz = depth - cell * float(pr * s + r);
                    v.position[0] = x;
                    v.position[1] = SurfaceHeight(o, x, zz);
                    v.position[2] = zz;
                    const float dx = SurfaceHeight(o, x + 1.0f, zz) - SurfaceHeight(o, x - 1.0f, zz);
                    const float dz = SurfaceHeight(o, x, zz + 1.0f) - SurfaceHeight(o, x, zz - 1.0f);
                    // dx and dz are differences over 2 units, so halving them gives the slope, and
                    // (-dx/2, 1, -dz/2) is then normalized.
                    const float n[3] = {-dx * 0.5f, 1.0f, -dz * 0.5f};
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (int i = 0; i < 3; ++i) v.normal[i] = n[i] / length;
                    // Red runs from 128 at the first row to 255 at the last, green falls as red
                    // rises, and blue grows with the column.
                    const uint32_t shade = 128 + (r * 127) / s;
                    v.colour = 0xff000000u | (shade << 16) | ((255 - shade) << 8) | (c * 255 / s);
                    v.tex0[0] = float(c) / float(s);
                    v.tex0[1] = float(r) / float(s);
                    // The alpha map spans the patch as the first set does.
                    v.tex1[0] = v.tex0[0];
                    v.tex1[1] = v.tex0[1];
                    // Unlike tex0 and tex1, the third set spans the whole zone.
                    v.tex2[0] = x / width;
                    v.tex2[1] = zz / depth;
                    v.tex3[0] = 0.5f;
                    v.tex3[1] = 0.25f;
                    v.tex4[0] = 1.0f;
                    v.tex4[2] = 0.5f;
                    p.vertices.push_back(v);
                }
            }
            // One layer per cell at its centre; cells of the bridge row get a second one 30
            // units above the ground.
            for (uint32_t r = 0; r < s; ++r) {
                for (uint32_t c = 0; c < s; ++c) {
                    const float x = cell * (float(pc * s + c) + 0.5f);
                    const float zz = depth - cell * (float(pr * s + r) + 0.5f);
                    const float h = SurfaceHeight(o, x, zz);
                    std::vector<PatchLayer> layers;
                    const uint32_t globalRow = pr * s + r;
                    const uint32_t globalColumn = pc * s + c;
                    // Every cell whose row plus column is a multiple of 7 gets mask 2, for example
                    // (0, 0) and (3, 4).
                    const uint8_t mask = (globalRow + globalColumn) % 7 == 0 ? 2 : 1;
                    // Heights are stored biased by 32767 and truncated: 40.7 gives 32807.
                    layers.push_back({uint16_t(int32_t(h + 32767.0f)), mask});
                    // The middle row of each patch, r == s / 2, is the row MovementMaskBytes marks
                    // kMaskBridge, since the global row modulo s equals r.
                    if (r == s / 2) layers.push_back({uint16_t(int32_t(h + 30.0f + 32767.0f)), uint8_t(3)});
                    p.cells.push_back(layers);
                }
            }
            RiverMesh river;
            const float x0 = cell * float(pc * s);
            const float z0 = depth - cell * float(pr * s);
            // A quad of 2 x 2 cells at the patch's far corner, at height 5. Bit 0 of i picks the x
            // side and bit 1 the z side.
            for (int i = 0; i < 4; ++i) {
                RiverVertex v;
                v.position[0] = x0 + (i % 2) * cell * 2.0f;
                v.position[1] = 5.0f;
                v.position[2] = z0 - (i / 2) * cell * 2.0f;
                v.tex1[0] = float(i % 2);
                v.tex1[1] = float(i / 2);
                v.tex2[0] = 0.5f * float(i);
                river.vertices.push_back(v);
            }
            // Two triangles share the edge from vertex 1 to vertex 2.
            river.indices = {0, 1, 2, 2, 1, 3};
            p.river1 = river;
            // Patches where row plus column is odd get a one-triangle lava mesh built from the
            // quad's first three vertices.
            if ((pr + pc) % 2 == 1) {
                RiverMesh lava;
                lava.vertices.assign(river.vertices.begin(), river.vertices.begin() + 3);
                lava.indices = {0, 1, 2};
                p.river2 = lava;
            }
            PatchRenderer renderer;
            renderer.layerCount = std::min(o.layers, 4u);
            for (uint32_t k = 0; k < renderer.layerCount; ++k) {
                renderer.layers[k] = kLayerTextures[k];
                renderer.repeats[k] = kLayerRepeats[k];
            }
            const std::u16string stem = o.name + u"_" + Digits(pr) + u"_" + Digits(pc);
            renderer.nameA = stem + u"_light.dds";
            renderer.nameB = stem + u"_color.dds";
            renderer.nameC = stem + u"_alpha.dds";
            p.renderer = renderer;
            for (int k = 0; k < 4; ++k) p.grassParams[k] = o.grassParams[k];
            // The second count is set to the row plus column, unless a blade count is given, which
            // overwrites every count.
            p.grassCounts[1] = uint16_t(pr + pc);
            if (o.grassBlades > 0)
                for (uint16_t& count : p.grassCounts) count = o.grassBlades;
        }
    }
    const uint32_t patchCount = o.rows * o.cols;
    // Objects go round-robin over the patches in row-major order: 0 goes to (0, 0), 1 to (0, 1),
    // and so on. With no patches, none are made.
    for (uint32_t i = 0; i < o.objects && patchCount > 0; ++i) {
        const uint32_t index = i % patchCount;
        const uint32_t pr = index / o.cols;
        const uint32_t pc = index % o.cols;
        PatchObject object;
        object.type = kTypes[i % 16];
        object.name = o.name + u"_obj_" + Digits(i);
        object.file = ObjectFileFor(object.type, i);
        // The draws come in a fixed order (x, z, yaw, scale). Adding or moving a draw shifts every
        // later object.
        object.position[0] = cell * (float(pc * s) + random.Next() * float(s));
        object.position[2] = depth - cell * (float(pr * s) + random.Next() * float(s));
        object.position[1] = SurfaceHeight(o, object.position[0], object.position[2]);
        object.yaw = random.Next() * 6.2831853f;
        object.scale = 0.5f + random.Next();
        object.userValue = i;
        object.colourFactor = 0.75f;
        // Type 5 gets a far distance of -1; every other type gets 500.
        object.farDistance = object.type == 5 ? -1.0f : 500.0f;
        set.patches[{pr, pc}].objects.push_back(object);
        // Each object is also copied into the zone-wide object list under its own name.
        PatchObject zoneObject = object;
        zoneObject.name = o.name + u"_zoneobj_" + Digits(i);
        set.objects.objects.push_back(zoneObject);
    }
    const float patchSide = cell * float(s);
    for (size_t i = 0; i < o.trees.size(); ++i) {
        const MakeOptions::Tree& t = o.trees[i];
        // The patch is found from the world position, with rows counted from the far edge. For
        // example, patch side 32, depth 64 and z 10 give row floor(54 / 32) = 1. Trees outside the
        // zone are skipped.
        const int64_t pc = int64_t(std::floor(t.x / patchSide)), pr = int64_t(std::floor((depth - t.z) / patchSide));
        if (pc < 0 || pr < 0 || pc >= int64_t(o.cols) || pr >= int64_t(o.rows)) continue;
        PatchObject object;
        object.type = t.type;
        object.name = o.name + u"_tree_" + Digits(uint32_t(i));
        object.file = t.file;
        object.position[0] = t.x;
        object.position[2] = t.z;
        object.position[1] = SurfaceHeight(o, t.x, t.z);
        object.yaw = t.yaw;
        object.scale = t.scale;
        object.colourFactor = 1.0f;
        object.farDistance = 2000.0f;
        set.patches[{uint32_t(pr), uint32_t(pc)}].objects.push_back(object);
    }
    set.info = {0x09090808, 0.3f, 0.6f, 1.5f, 0.9f, 5, 0xffeeddcc};
    set.lobbyInfo = {0x09090808, 0.2f, 0.4f, 1.2f, 0.7f, 3, 0xffffffff};
    return set;
}

std::u16string ZoneDataFileName(const std::u16string& name, const char16_t* extension) {
    std::u16string out = name + extension;
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

namespace {

// The u32 header, then `perCell` bytes for every cell from `value`.
std::vector<uint8_t> MaskBytes(const MakeOptions& o, uint32_t perCell,
                               const std::function<void(uint32_t, uint32_t, uint8_t*)>& value) {
    // The header word is 1 in little-endian order. Cells follow row by row, cell (r, c) at byte 4
    // + (r * width + c) * perCell.
    const uint32_t width = o.cols * o.cells;
    const uint32_t depth = o.rows * o.cells;
    std::vector<uint8_t> out(4 + size_t(width) * depth * perCell, 0);
    out[0] = 1;
    for (uint32_t r = 0; r < depth; ++r)
        for (uint32_t c = 0; c < width; ++c) value(r, c, &out[4 + (size_t(r) * width + c) * perCell]);
    return out;
}

}  // namespace

std::vector<uint8_t> MovementMaskBytes(const MakeOptions& o) {
    const uint32_t width = o.cols * o.cells;
    const uint32_t depth = o.rows * o.cells;
    return MaskBytes(o, 1, [&](uint32_t r, uint32_t c, uint8_t* cell) {
        *cell = kMaskGround;
        // The middle row of each patch is a bridge. The centre column is a wall over the middle
        // half of the rows and overrides the bridge, with a door at depth / 2. For example, depth
        // 64 gives a wall on rows 16 to 47 and a door on row 32.
        if (r % o.cells == o.cells / 2) *cell = kMaskBridge;
        if (c == width / 2 && r >= depth / 4 && r < depth - depth / 4) *cell = r == depth / 2 ? kMaskDoor : kMaskWall;
    });
}

std::vector<uint8_t> TownMaskBytes(const MakeOptions& o) {
    const uint32_t width = o.cols * o.cells;
    const uint32_t depth = o.rows * o.cells;
    // The cells with r below half the depth and c below half the width are 1; every other cell is
    // 0.
    return MaskBytes(o, 1, [&](uint32_t r, uint32_t c, uint8_t* cell) { *cell = r < depth / 2 && c < width / 2 ? 1 : 0; });
}

std::vector<uint8_t> GrassMaskBytes(const MakeOptions& o) {
    return MaskBytes(o, 8, [&](uint32_t r, uint32_t c, uint8_t* cell) {
        // On every third diagonal, one of the cell's 8 bytes is set, chosen by its 4 x 4 block.
        if ((r + c) % 3 == 0) cell[(r / 4 + c / 4) % 8] = 1;
    });
}

std::vector<std::vector<EnvSoundRecord>> ZoneSounds(const MakeOptions& o) {
    std::vector<std::vector<EnvSoundRecord>> patches;
    const float side = o.cellSize * float(o.cells);
    const float depth = side * float(o.rows);
    for (uint32_t pr = 0; pr < o.rows; ++pr) {
        for (uint32_t pc = 0; pc < o.cols; ++pc) {
            std::vector<EnvSoundRecord> sounds;
            // Two sounds per patch, a quarter and three-quarters across it, centred in depth and 2
            // units above the ground. Patches are listed row-major.
            for (uint32_t k = 0; k < 2; ++k) {
                EnvSoundRecord e;
                const std::string tag = std::to_string(pr) + "_" + std::to_string(pc) + "_" + std::to_string(k);
                e.name = u"snd_" + std::u16string(tag.begin(), tag.end());
                e.text1 = u"ambient";
                e.text2 = u"";
                e.file = k == 0 ? u"wind.wav" : u"birds.wav";
                e.text3 = u"";
                e.value1 = 1;
                e.value2 = k;
                const float x = side * (float(pc) + 0.25f + 0.5f * float(k));
                const float z = depth - side * (float(pr) + 0.5f);
                e.position[0] = x;
                e.position[1] = SurfaceHeight(o, x, z) + 2.0f;
                e.position[2] = z;
                e.value3 = 100;
                e.distances[0] = 50.0f;
                e.distances[1] = 400.0f;
                e.value4 = 0;
                e.value5 = 1;
                e.value6 = 0;
                sounds.push_back(std::move(e));
            }
            patches.push_back(std::move(sounds));
        }
    }
    return patches;
}

bool WriteZoneFolder(const MakeOptions& o, const std::string& folder, std::string& error) {
    return WriteZoneFolder(std::vector<MakeOptions>{o}, folder, error);
}

bool WriteZoneFolder(const std::vector<MakeOptions>& zones, const std::string& folder, std::string& error) {
    const fs::path root(folder);
    std::error_code ec;
    // create_directories succeeds when the folder already exists.
    fs::create_directories(root, ec);
    if (ec) {
        error = "cannot make " + root.string() + ": " + ec.message();
        return false;
    }
    std::vector<mvd::PackEntry> ezo;
    std::vector<mvd::PackEntry> info;
    std::vector<mvd::PackEntry> masks, townMasks, grassMasks, sounds;
    bool lobbyWritten = false;
    for (const MakeOptions& o : zones) {
        const ZoneSet set = MakeZoneSet(o);
        const std::vector<uint8_t> zoneBytes = ZoneBytes(set.zone);
        ezo.push_back({u"day\\" + o.name + u".ezo", zoneBytes});
        // The night entry reuses the day bytes of the zone file.
        if (o.night) ezo.push_back({u"night\\" + o.name + u".ezo", zoneBytes});
        auto both = [&](std::vector<mvd::PackEntry>& archive, const char16_t* extension, std::vector<uint8_t> bytes) {
            const std::u16string file = ZoneDataFileName(o.name, extension);
            // The night entry copies the bytes before the day entry moves them; reversing the two
            // lines would leave the night entry empty.
            if (o.night) archive.push_back({u"night\\" + file, bytes});
            archive.push_back({u"day\\" + file, std::move(bytes)});
        };
        if (o.masks) {
            both(masks, u".msk", MovementMaskBytes(o));
            both(townMasks, u".tmk", TownMaskBytes(o));
            both(grassMasks, u".gmk", GrassMaskBytes(o));
        }
        if (o.sounds) both(sounds, u".esd", EnvSoundBytes(ZoneSounds(o)));

        std::vector<mvd::PackEntry> data;
        for (const auto& [place, patch] : set.patches)
            data.push_back({u"zoneterrain\\" + PatchFileName(o.name, place.first, place.second), PatchBytes(patch)});
        data.push_back({u"zoneterrain\\" + o.name + u".dgp", ObjectFileBytes(set.objects)});
        for (auto& [entry, bytes] : ZoneTextures(o)) data.push_back({entry, std::move(bytes)});
        // Each zone's data archive is written inside the loop, so a later failure leaves the
        // archives of earlier zones on disk.
        if (!WriteArchive(root / Narrow(DataArchiveName(o)), data, error)) return false;

        const std::u16string infoName = InfoFileName(DataArchiveName(o));
        info.push_back({u"ingame\\" + infoName, InfoBytes(set.info)});
        if (infoName == u"lobby.ize") lobbyWritten = true;
        // After the last zone, a default lobby.ize is added only if no zone's info file took that
        // name. With no zones, ZoneEnv.mvd is written with no entries.
        if (!lobbyWritten && &o == &zones.back()) info.push_back({u"ingame\\lobby.ize", InfoBytes(set.lobbyInfo)});
    }
    if (!WriteArchive(root / "Ezo.mvd", ezo, error)) return false;
    for (const auto& [archive, entries] : {std::pair{"Mask.mvd", &masks}, std::pair{"TownMask.mvd", &townMasks},
                                           std::pair{"GrassMask.mvd", &grassMasks}, std::pair{"EnvSound.mvd", &sounds}})
        if (!entries->empty() && !WriteArchive(root / archive, *entries, error)) return false;
    return WriteArchive(root / "ZoneEnv.mvd", info, error);
}

}  // namespace zonew
