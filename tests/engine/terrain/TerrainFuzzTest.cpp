// Damaged and hostile zone, in-game, patch and object files: every read ends with the file
// loaded or refused, never outside the data, in a loop without end or with an allocation
// sized by the file alone. Seeded and bounded.
#include <random>
#include <set>

#include "engine/render/QelRiverMesh.h"
#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;
using zonew::Chunk;
using zonew::WChunk;

namespace {

// A read passes by returning, whatever it decided, because results are ignored apart from
// ReadPatch's shape checks. ReadAll parses the same bytes both as a zone file and as an in-game
// info file.
struct Fuzz : PatchFixture {
    // Reads the bytes as every kind of file.
    void ReadAll(const std::vector<uint8_t>& bytes) {
        QelTZone zone;
        zone.LoadTZone(ByteReader(bytes.data(), bytes.size()));
        QelTZone info;
        info.LoadInGameEnv(ByteReader(bytes.data(), bytes.size()), false);
    }
    void ReadPatch(const std::vector<uint8_t>& bytes) {
        std::unique_ptr<QelPatch> patch = Read(bytes);
        if (patch->IsLoaded()) {
            // An accepted patch must still fit the zone's grid: (2 + 1)^2 = 9 vertices and 2 x 2 =
            // 4 cells.
            EXPECT_EQ(patch->m_pVertices.size(), size_t(kCells + 1) * (kCells + 1));
            EXPECT_EQ(patch->GetCellCount(), kCells * kCells);
        }
    }
    void ReadObjects(const std::vector<uint8_t>& bytes) {
        dir.MakeFile("fuzz.dgp", Text(bytes));
        // A manager without a world reads the object file written just before.
        QelTerrainSceneMgr objects(nullptr);
        objects.LoadZoneObjects(u"fuzz.dgp");
    }
};

// A small patch with every block: objects, cells of two layers, both rivers, the renderer.
zonew::PatchFile FullPatch() {
    // Flat(12) gives 3 x 3 vertices and one layer per cell. Here cell 1 gains a second layer, and
    // both river slots share one three-vertex mesh.
    zonew::PatchFile p = Flat(12.0f);
    zonew::PatchObject o;
    o.name = u"house";
    o.file = u"house.mmf";
    zonew::PatchObject t = o;
    t.name = u"tree";
    t.type = 1;
    t.file = u"oak.srt";
    p.objects = {o, t};
    p.cells[1].push_back({uint16_t(40000), uint8_t(3)});
    zonew::RiverMesh river;
    river.vertices.resize(3);
    river.indices = {0, 1, 2};
    p.river1 = river;
    p.river2 = river;
    zonew::PatchRenderer renderer;
    renderer.layerCount = 2;
    renderer.layers = {u"a.dds", u"b.dds", u"", u""};
    renderer.nameA = u"light.dds";
    p.renderer = renderer;
    return p;
}

// The light and the water box make those blocks present, so truncations and flips reach them too.
std::vector<uint8_t> SmallZoneBytes() {
    zonew::ZoneFile z = SmallZone(kPatches, kCells, kCellSize);
    zonew::ZoneLight light;
    light.name = u"lamp";
    z.lights = {light};
    z.waterBoxes = {{{0, 0, 0}, {5, 5, 5}, 0, {0, 1}, 3}};
    return zonew::ZoneBytes(z);
}

std::vector<uint8_t> ObjectBytes() {
    zonew::ObjectFile f;
    zonew::PatchObject o;
    o.name = u"a";
    o.file = u"a.mmf";
    f.objects = {o, o};
    f.objects[1].name = u"b";
    return zonew::ObjectFileBytes(f);
}


// Cuts each file at every length from empty to whole, except the patch, which is cut every 5 bytes
// and then read whole last.
TEST_F(Fuzz, EveryPrefixOfSmallFiles) {
    const std::vector<uint8_t> zone = SmallZoneBytes();
    const std::vector<uint8_t> info = zonew::InfoBytes({});
    const std::vector<uint8_t> patch = zonew::PatchBytes(FullPatch());
    const std::vector<uint8_t> objects = ObjectBytes();
    for (size_t n = 0; n <= zone.size(); ++n) ReadAll({zone.begin(), zone.begin() + n});
    for (size_t n = 0; n <= info.size(); ++n) ReadAll({info.begin(), info.begin() + n});
    for (size_t n = 0; n <= patch.size(); n += 5) ReadPatch({patch.begin(), patch.begin() + n});
    for (size_t n = 0; n <= objects.size(); ++n) ReadObjects({objects.begin(), objects.begin() + n});
    ReadPatch(patch);
}

TEST_F(Fuzz, BitFlippedCopies) {
    // The fixed seed repeats the same flips on every run.
    std::mt19937 random(75);
    const std::vector<uint8_t> sources[] = {SmallZoneBytes(), zonew::PatchBytes(FullPatch()), ObjectBytes(),
                                            zonew::InfoBytes({})};
    for (int round = 0; round < 1500; ++round) {
        // Rounds cycle through the four sources, and round % 4 picks both the bytes and the
        // reader, so zone and info copies go to ReadAll.
        const std::vector<uint8_t>& source = sources[round % 4];
        std::vector<uint8_t> bytes = source;
        // Each copy gets one to six single-bit flips. A flip may hit a bit already flipped and
        // cancel it.
        const int flips = 1 + int(random() % 6);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        switch (round % 4) {
            case 0:
            case 3: ReadAll(bytes); break;
            case 1: ReadPatch(bytes); break;
            case 2: ReadObjects(bytes); break;
        }
    }
}

TEST_F(Fuzz, HostileCountsSizesAndIds) {
    // The values cover small counts, the edges around the patch side (2, 3, 4), and the largest
    // signed and unsigned 32-bit values.
    const uint32_t values[] = {0, 1, 4, 7, 8, kCells, kCells + 1, kCells + 2, 0x7fffffff, 0xffffffff, 100000};
    const zonew::PatchFile base = FullPatch();
    std::vector<WChunk> chunks = zonew::PatchChunks(base);
    // The first chunk of each id (the vertex and cell chunks repeat).
    std::vector<size_t> firsts;
    std::set<uint32_t> seen;
    const std::vector<WChunk*> all = zonew::AllChunks(chunks);
    // These are indexes into the flattened list, because each mutation below reaches chunks
    // through AllChunks in the same order.
    for (size_t i = 0; i < all.size(); ++i)
        if (seen.insert(all[i]->id).second) firsts.push_back(i);
    for (const size_t i : firsts) {
        for (const uint32_t v : values) {
            // The chunk's size.
            std::vector<WChunk> sized = zonew::PatchChunks(base);
            zonew::AllChunks(sized)[i]->size = v;
            ReadPatch(zonew::PatchBytes(6, sized));
            // Its id.
            std::vector<WChunk> renamed = zonew::PatchChunks(base);
            zonew::AllChunks(renamed)[i]->id = v;
            ReadPatch(zonew::PatchBytes(6, renamed));
            // A count or value in its payload.
            std::vector<WChunk> counted = zonew::PatchChunks(base);
            WChunk* c = zonew::AllChunks(counted)[i];
            if (c->payload.size() >= 4) {
                // The value is written little-endian: 100000 = 0x000186A0 becomes the bytes A0 86
                // 01 00.
                c->payload[0] = uint8_t(v);
                c->payload[1] = uint8_t(v >> 8);
                c->payload[2] = uint8_t(v >> 16);
                c->payload[3] = uint8_t(v >> 24);
                ReadPatch(zonew::PatchBytes(6, counted));
            }
        }
    }
    // The same over the zone, object and in-game chunks.
    std::vector<WChunk> zoneChunks = zonew::ZoneChunks(SmallZone(kPatches, kCells, kCellSize));
    const size_t zoneCount = zonew::AllChunks(zoneChunks).size();
    // Unlike the patch, every zone chunk is mutated, repeated ids included, but only in its size
    // and its first four payload bytes.
    for (size_t i = 0; i < zoneCount; ++i)
        for (const uint32_t v : values) {
            std::vector<WChunk> sized = zonew::ZoneChunks(SmallZone(kPatches, kCells, kCellSize));
            zonew::AllChunks(sized)[i]->size = v;
            ReadAll(zonew::ZoneBytes(2, sized));
            std::vector<WChunk> counted = zonew::ZoneChunks(SmallZone(kPatches, kCells, kCellSize));
            WChunk* c = zonew::AllChunks(counted)[i];
            if (c->payload.size() >= 4) {
                for (int b = 0; b < 4; ++b) c->payload[b] = uint8_t(v >> (8 * b));
                ReadAll(zonew::ZoneBytes(2, counted));
            }
        }
    zonew::ObjectFile objects;
    objects.objects.resize(2);
    objects.objects[1].name = u"b";
    for (const uint32_t v : values) {
        std::vector<WChunk> list = zonew::ObjectFileChunks(objects);
        list[0].payload = zonew::U32(v);  // the object count
        ReadObjects(zonew::ObjectFileBytes(1, list));
        // Each chunk's size is set in turn while the hostile count is still in place, then
        // restored before the next chunk.
        for (WChunk* c : zonew::AllChunks(list)) {
            const std::optional<uint32_t> old = c->size;
            c->size = v;
            ReadObjects(zonew::ObjectFileBytes(1, list));
            c->size = old;
        }
    }
    for (const uint32_t v : values) {
        std::vector<WChunk> info = zonew::InfoChunks({});
        // All info chunks take the same size at once.
        for (WChunk& c : info) c.size = v;
        ReadAll(zonew::WriteChunks(info));
    }
}

// An unterminated 40-character string is read whole, and a terminated 300-character one is cut to
// 255 characters. Either way the patch and the zone still load.
TEST_F(Fuzz, StringsWithoutTerminatorOrTooLong) {
    for (const bool terminate : {false, true}) {
        const std::u16string text(terminate ? 300 : 40, u'x');
        std::vector<WChunk> chunks = zonew::PatchChunks(FullPatch());
        chunks.push_back(Chunk(0x3004, zonew::Str(text, terminate)));
        std::unique_ptr<QelPatch> patch = Read(zonew::PatchBytes(6, chunks));
        ASSERT_TRUE(patch->IsLoaded()) << terminate;
        EXPECT_EQ(patch->m_szNames[0].size(), terminate ? 255u : 40u);
        std::vector<WChunk> zone = zonew::ZoneChunks(SmallZone(kPatches, kCells, kCellSize));
        zone.push_back(Chunk(0x2038, zonew::Str(text, terminate)));
        QelTZone z;
        const std::vector<uint8_t> bytes = zonew::ZoneBytes(2, zone);
        EXPECT_TRUE(z.LoadTZone(ByteReader(bytes.data(), bytes.size())));
        EXPECT_EQ(z.m_strZoneImage.size(), terminate ? 255u : 40u);
    }
}

}  // namespace
