#include "zonetool/ZoneMake.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mvdtool/MvdWriter.h"

namespace zonew {
namespace {

namespace fs = std::filesystem;

// The object types, in the order objects take them.
constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::u16string Digits(uint32_t v) {
    std::u16string s;
    const std::string n = std::to_string(v);
    for (char c : n) s += char16_t(c);
    return s;
}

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
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 1) {}
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    }
};

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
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

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

}  // namespace

float SurfaceHeight(const MakeOptions& o, float x, float z) {
    if (o.height) return o.height(x, z);
    const float phase = float(o.seed % 17) * 0.37f;
    switch (o.terrain) {
        case Terrain::kFlat: return 50.0f;
        case Terrain::kPlane: return 0.05f * x - 0.03f * z + 20.0f + float(o.seed % 5);
        case Terrain::kWaves:
        default: return 20.0f * std::sin(x / 37.0f + phase) + 15.0f * std::cos(z / 23.0f + phase) + 40.0f;
    }
}

std::u16string PatchFileName(const std::u16string& name, uint32_t row, uint32_t column) {
    return name + u"_" + Digits(row) + u"_" + Digits(column) + u".epa";
}

std::u16string DataArchiveName(const MakeOptions& o) { return o.dataArchive.empty() ? o.name + u".mvd" : o.dataArchive; }

std::u16string InfoFileName(const std::u16string& dataArchive) {
    std::u16string title = dataArchive;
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
    z.grassTexture = u"grass_" + o.name + u".dds";
    z.env[1] = 1500.0f;
    z.waterHeightOverride = 12.0f;
    const float width = cell * float(z.cellsX);
    const float depth = cell * float(z.cellsZ);
    z.waterBoxes.push_back({{0.0f, 0.0f, 0.0f}, {width * 0.25f, 30.0f, depth * 0.25f}, 0.0f, {0, 1}, 10.0f});
    z.waterBoxes.push_back({{width * 0.5f, 0.0f, depth * 0.5f}, {width * 0.75f, 30.0f, depth * 0.75f}, 0.0f, {0, 1}, 20.0f});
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
            p.fileValue = pr * 1000 + pc;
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
                    const float n[3] = {-dx * 0.5f, 1.0f, -dz * 0.5f};
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (int i = 0; i < 3; ++i) v.normal[i] = n[i] / length;
                    const uint32_t shade = 128 + (r * 127) / s;
                    v.colour = 0xff000000u | (shade << 16) | ((255 - shade) << 8) | (c * 255 / s);
                    v.tex0[0] = float(c) / float(s);
                    v.tex0[1] = float(r) / float(s);
                    v.tex1[0] = float(c);
                    v.tex1[1] = float(r);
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
                    const uint8_t mask = (globalRow + globalColumn) % 7 == 0 ? 2 : 1;
                    layers.push_back({uint16_t(int32_t(h + 32767.0f)), mask});
                    if (r == s / 2) layers.push_back({uint16_t(int32_t(h + 30.0f + 32767.0f)), uint8_t(3)});
                    p.cells.push_back(layers);
                }
            }
            RiverMesh river;
            const float x0 = cell * float(pc * s);
            const float z0 = depth - cell * float(pr * s);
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
            river.indices = {0, 1, 2, 2, 1, 3};
            p.river1 = river;
            if ((pr + pc) % 2 == 1) {
                RiverMesh lava;
                lava.vertices.assign(river.vertices.begin(), river.vertices.begin() + 3);
                lava.indices = {0, 1, 2};
                p.river2 = lava;
            }
            PatchRenderer renderer;
            renderer.layerCount = 2;
            renderer.layers = {u"ground_grass.dds", u"ground_rock.dds", u"", u""};
            renderer.repeats = {8, 4, 1, 1};
            const std::u16string stem = o.name + u"_" + Digits(pr) + u"_" + Digits(pc);
            renderer.nameA = stem + u"_light.dds";
            renderer.nameB = stem + u"_color.dds";
            renderer.nameC = stem + u"_alpha.dds";
            p.renderer = renderer;
            p.grassParams[0] = 0.5f;
            p.grassParams[1] = 1.5f;
            p.grassParams[2] = 0.25f;
            p.grassParams[3] = 0.75f;
            p.grassCounts[1] = uint16_t(pr + pc);
        }
    }
    const uint32_t patchCount = o.rows * o.cols;
    for (uint32_t i = 0; i < o.objects && patchCount > 0; ++i) {
        const uint32_t index = i % patchCount;
        const uint32_t pr = index / o.cols;
        const uint32_t pc = index % o.cols;
        PatchObject object;
        object.type = kTypes[i % 16];
        object.name = o.name + u"_obj_" + Digits(i);
        object.file = ObjectFileFor(object.type, i);
        object.position[0] = cell * (float(pc * s) + random.Next() * float(s));
        object.position[2] = depth - cell * (float(pr * s) + random.Next() * float(s));
        object.position[1] = SurfaceHeight(o, object.position[0], object.position[2]);
        object.yaw = random.Next() * 6.2831853f;
        object.scale = 0.5f + random.Next();
        object.userValue = i;
        object.colourFactor = 0.75f;
        object.farDistance = object.type == 5 ? -1.0f : 500.0f;
        set.patches[{pr, pc}].objects.push_back(object);
        PatchObject zoneObject = object;
        zoneObject.name = o.name + u"_zoneobj_" + Digits(i);
        set.objects.objects.push_back(zoneObject);
    }
    set.info = {0x09090808, 0.3f, 0.6f, 1.5f, 0.9f, 5, 0xffeeddcc};
    set.lobbyInfo = {0x09090808, 0.2f, 0.4f, 1.2f, 0.7f, 3, 0xffffffff};
    return set;
}

bool WriteZoneFolder(const MakeOptions& o, const std::string& folder, std::string& error) {
    return WriteZoneFolder(std::vector<MakeOptions>{o}, folder, error);
}

bool WriteZoneFolder(const std::vector<MakeOptions>& zones, const std::string& folder, std::string& error) {
    const fs::path root(folder);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        error = "cannot make " + root.string() + ": " + ec.message();
        return false;
    }
    std::vector<mvd::PackEntry> ezo;
    std::vector<mvd::PackEntry> info;
    bool lobbyWritten = false;
    for (const MakeOptions& o : zones) {
        const ZoneSet set = MakeZoneSet(o);
        const std::vector<uint8_t> zoneBytes = ZoneBytes(set.zone);
        ezo.push_back({u"day\\" + o.name + u".ezo", zoneBytes});
        if (o.night) ezo.push_back({u"night\\" + o.name + u".ezo", zoneBytes});

        std::vector<mvd::PackEntry> data;
        for (const auto& [place, patch] : set.patches)
            data.push_back({u"zoneterrain\\" + PatchFileName(o.name, place.first, place.second), PatchBytes(patch)});
        data.push_back({u"zoneterrain\\" + o.name + u".dgp", ObjectFileBytes(set.objects)});
        if (!WriteArchive(root / Narrow(DataArchiveName(o)), data, error)) return false;

        const std::u16string infoName = InfoFileName(DataArchiveName(o));
        info.push_back({u"ingame\\" + infoName, InfoBytes(set.info)});
        if (infoName == u"lobby.ize") lobbyWritten = true;
        if (!lobbyWritten && &o == &zones.back()) info.push_back({u"ingame\\lobby.ize", InfoBytes(set.lobbyInfo)});
    }
    if (!WriteArchive(root / "Ezo.mvd", ezo, error)) return false;
    return WriteArchive(root / "ZoneEnv.mvd", info, error);
}

}  // namespace zonew
