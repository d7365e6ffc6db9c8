/*
 * Packs zone game data into GBD rows at fixed field offsets and appends them to the file's
 * per-table sections, with links that tie a row (table and key) to another row's key in a numbered
 * link slot. AddZoneGameData walks zones with their marks, then warps, characters with their
 * resource and sight records, and look rows, and hands NPCs to AddNpcRows last. Every row starts
 * from Row, which packs a blank row for the table's class with the key. Text fields go through
 * PutBytes, converted to code page 949 when the source is UTF-16. Sight rows and NPC resource rows
 * are matched by the key in a row's first two bytes, so a shared key yields one row.
 */
#include "demobuild/ZoneRows.h"

#include <algorithm>
#include <cstring>

#include "common/gamedata/SfBDFormat.h"
#include "common/gamedata/records/SfRowFields.h"
#include "platform/text/CodePage.h"

namespace demobuild {
namespace {

// Table ids used where no row-field constant names the table; the sight table also takes the NPC
// movement records.
constexpr uint16_t kMarkTable = 0x6800;
constexpr uint16_t kSightTable = 0x6f00;

// Linear search of the type table; a table id it lacks gives null, which Row turns into an empty
// row.
const SfBDClass* ClassOf(uint16_t tableId) {
    for (const SfBDTypeEntry& e : SfBDTypeTable())
        if (e.tableId == tableId) return e.cls;
    return nullptr;
}

// An unseen table gets a new empty section, so rows for any table id land somewhere; the returned
// reference points into file.sections and a later append to that vector can move it.
GbdSection& SectionOf(GbdFile& file, uint16_t tableId) {
    for (GbdSection& section : file.sections)
        if (section.tableId == tableId) return section;
    file.sections.push_back({tableId, {}, {}});
    return file.sections.back();
}

// Bytes into a field of `size`, the last one left zero.
void PutBytes(std::vector<uint8_t>& row, uint32_t offset, uint32_t size, const std::string& bytes) {
    // At most size - 1 bytes are copied so the field keeps a final byte for the terminator: a
    // 50-byte name into a 40-byte field copies 39 bytes, and a size of 0 copies nothing.
    const size_t n = std::min<size_t>(bytes.size(), size > 0 ? size - 1 : 0);
    // Growing the row zero-fills the new bytes, so a short packed row still gets the whole field.
    if (offset + size > row.size()) row.resize(offset + size);
    std::memcpy(row.data() + offset, bytes.data(), n);
}

std::string Cp949(const std::u16string& text) {
    // A text that fails to convert is written as an empty field instead of stopping the build.
    return plat::WideToMultiByte(plat::kCp949, text).value_or(std::string());
}

std::vector<uint8_t> Row(uint16_t tableId, uint16_t key) {
    const SfBDClass* cls = ClassOf(tableId);
    return cls ? GbdPackedRow(*cls, key) : std::vector<uint8_t>{};
}

}  // namespace

void AddZoneGameData(GbdFile& file, const ZoneGameData& data) {
    for (const ZoneRow& zone : data.zones) {
        // Time-attack zones go to table 0x0302 and the rest to 0x0301; this choice also sets the
        // table named in the zone's mark links.
        const uint16_t table = zone.timeAttack ? 0x0302 : 0x0301;
        std::vector<uint8_t> row = Row(table, zone.key);
        PutBytes(row, SfZoneRow::kNameKey, SfZoneRow::kNameKeyBytes, Cp949(zone.nameKey));
        GbdPut(row, SfZoneRow::kFlags, zone.flags);
        row[SfZoneRow::kFlagByte] = zone.loadingFlags;
        // The 16-bit kind is stored low byte first, at kKind and kKind + 1.
        row[SfZoneRow::kKind] = uint8_t(zone.kind);
        row[SfZoneRow::kKind + 1] = uint8_t(zone.kind >> 8);
        PutBytes(row, SfZoneRow::kTerrainName, SfZoneRow::kTextBytes, zone.terrainName);
        PutBytes(row, SfZoneRow::kDataFolder, SfZoneRow::kTextBytes, zone.dataFolder);
        SectionOf(file, table).rows.push_back({row, {}});
        for (const MarkRow& mark : zone.marks) {
            std::vector<uint8_t> m = Row(kMarkTable, mark.key);
            m[SfMarkRow::kIndex] = mark.index;
            PutBytes(m, SfMarkRow::kName, SfMarkRow::kNameBytes, mark.rawName ? *mark.rawName : Cp949(mark.name));
            GbdPut(m, SfMarkRow::kFlags, mark.flags);
            GbdPut(m, SfMarkRow::kValue, mark.value);
            SectionOf(file, kMarkTable).rows.push_back({m, {}});
            // Each mark gets a link from its zone's row in the mark-link slot; mark rows are not
            // checked for duplicates, so one mark key under two zones gives two mark rows.
            file.links.push_back({table, zone.key, mark.key, uint8_t(SfZoneRow::kMarkLinks)});
        }
    }
    for (const WarpRow& warp : data.warps) {
        std::vector<uint8_t> row = Row(SfWarpRow::kTable, warp.key);
        GbdPut(row, SfWarpRow::kX, warp.x);
        GbdPut(row, SfWarpRow::kY, warp.y);
        GbdPut(row, SfWarpRow::kZ, warp.z);
        GbdPut(row, SfWarpRow::kZone, warp.zone);
        SectionOf(file, SfWarpRow::kTable).rows.push_back({row, {}});
    }
    for (const CharRow& character : data.characters) {
        std::vector<uint8_t> row = Row(character.table, character.key);
        // The name goes at byte 2 of the row, 40 bytes wide with the last byte kept zero.
        PutBytes(row, 2, 40, Cp949(character.name));
        GbdPut(row, SfCharRow::kActionTime, character.actionTime);
        GbdPut(row, SfCharRow::kSight, character.sight);
        GbdPut(row, SfCharRow::kTypeValue, character.typeValue);
        GbdPut(row, SfCharRow::kGender, character.gender);
        GbdPut(row, SfCharRow::kClassKey, character.classKey);
        SectionOf(file, character.table).rows.push_back({row, {}});
        // A character with no skeleton gets neither a resource row nor a resource link.
        if (!character.skeleton.empty()) {
            std::vector<uint8_t> resource = Row(SfCharResRow::kTable, character.key);
            PutBytes(resource, SfCharResRow::kSkeleton, SfCharResRow::kSkeletonBytes, character.skeleton);
            SectionOf(file, SfCharResRow::kTable).rows.push_back({resource, {}});
            file.links.push_back({character.table, character.key, character.key, uint8_t(SfCharRow::kResourceLink)});
        }
        if (!character.sightKey) continue;
        std::vector<uint8_t> sight = Row(kSightTable, *character.sightKey);
        // The ten ranges sit two bytes apart from kRanges: range 3 lands at kRanges + 6.
        for (size_t i = 0; i < character.ranges.size(); ++i)
            GbdPut(sight, SfSightRow::kRanges + 2 * i, character.ranges[i]);
        GbdSection& sights = SectionOf(file, kSightTable);
        const bool known = std::any_of(sights.rows.begin(), sights.rows.end(), [&](const GbdRow& r) {
            // A row's key is read little-endian from its first two bytes; rows shorter than two
            // bytes never match.
            return r.data.size() >= 2 && uint16_t(r.data[0] | r.data[1] << 8) == *character.sightKey;
        });
        // Only the first character naming a sight key sets its ranges; later characters with the
        // same key add just their link, and their own ranges are dropped.
        if (!known) sights.rows.push_back({sight, {}});
        file.links.push_back({character.table, character.key, *character.sightKey, uint8_t(SfCharRow::kSightLink)});
    }
    for (const LookRow& face : data.faces) {
        std::vector<uint8_t> row = Row(SfFaceRow::kTable, face.key);
        PutBytes(row, SfFaceRow::kMeshName, SfFaceRow::kMeshNameBytes, face.mesh);
        SectionOf(file, SfFaceRow::kTable).rows.push_back({row, {}});
    }
    for (const LookRow& hair : data.hairs) {
        std::vector<uint8_t> row = Row(SfHairRow::kTable, hair.key);
        PutBytes(row, SfHairRow::kMeshName, SfHairRow::kMeshNameBytes, hair.mesh);
        PutBytes(row, SfHairRow::kHelmetMeshName, SfHairRow::kMeshNameBytes, hair.helmetMesh);
        SectionOf(file, SfHairRow::kTable).rows.push_back({row, {}});
    }
    for (const LookRow& part : data.defaultParts) {
        std::vector<uint8_t> row = Row(SfLookPartRow::kTable, part.key);
        PutBytes(row, SfLookPartRow::kMeshName, SfLookPartRow::kMeshNameBytes, part.mesh);
        SectionOf(file, SfLookPartRow::kTable).rows.push_back({row, {}});
    }
    // NPCs come last, after every other kind of row has been appended.
    AddNpcRows(file, data.npcs);
}

void AddNpcRows(GbdFile& file, const std::vector<NpcRow>& npcs) {
    for (const NpcRow& npc : npcs) {
        std::vector<uint8_t> row = Row(npc.table, npc.key);
        PutBytes(row, SfCharRow::kNameKey, SfCharRow::kNameKeyBytes, Cp949(npc.name));
        // The level and the action time share their place in the row: a row gives one of them.
        if (npc.actionTime)
            GbdPut(row, SfCharRow::kActionTime, npc.actionTime);
        else
            GbdPut(row, SfCharRow::kLevel, npc.level);
        // The move class also picks which distance and time slot of the movement record is filled
        // below.
        row[SfNpcRow::kMoveClass] = npc.moveClass;
        // Only the monster tables carry the appear fields; other NPC tables leave them blank.
        if (npc.table == 0x0502 || npc.table == 0x0503) {
            GbdPut(row, SfNpcRow::kAppearType, npc.appearType);
            PutBytes(row, SfNpcRow::kAppearEffect, SfNpcRow::kAppearEffectBytes, npc.appearEffect);
        }
        SectionOf(file, npc.table).rows.push_back({row, {}});
        // The resource link is added for every NPC, even when its resource row came from an
        // earlier NPC with the same key.
        file.links.push_back({npc.table, npc.key, npc.key, uint8_t(SfNpcRow::kResourceLink)});
        // Resource records and mesh entries are keyed as the NPC row: one per key.
        GbdSection& resources = SectionOf(file, SfNpcResRow::kTable);
        const bool known = std::any_of(resources.rows.begin(), resources.rows.end(), [&](const GbdRow& r) {
            return r.data.size() >= 2 && uint16_t(r.data[0] | r.data[1] << 8) == npc.key;
        });
        // Height, bone and mesh come from the first NPC of a key; later NPCs sharing the key keep
        // those values and their own are ignored.
        if (!known) {
            std::vector<uint8_t> resource = Row(SfNpcResRow::kTable, npc.key);
            resource[SfNpcResRow::kHeight] = npc.height;
            PutBytes(resource, SfNpcResRow::kBone, SfNpcResRow::kNameBytes, npc.bone);
            resources.rows.push_back({resource, {}});
            // An empty model means no mesh row and no mesh link, but the resource row is still
            // written.
            if (!npc.model.empty()) {
                std::vector<uint8_t> mesh = Row(SfNpcMeshRow::kTable, npc.key);
                PutBytes(mesh, SfNpcMeshRow::kModel, SfNpcMeshRow::kNameBytes, npc.model);
                PutBytes(mesh, SfNpcMeshRow::kOption, SfNpcMeshRow::kNameBytes, npc.option);
                SectionOf(file, SfNpcMeshRow::kTable).rows.push_back({mesh, {}});
                file.links.push_back({SfNpcResRow::kTable, npc.key, npc.key, uint8_t(SfNpcResRow::kMeshLink)});
            }
        }
        // A movement key of 0 means none. Unlike character sight records, movement rows are
        // appended without a key check, so two NPCs with one movement key give two rows.
        if (npc.movementKey) {
            std::vector<uint8_t> movement = Row(kSightTable, npc.movementKey);
            // Slots are two bytes apart per move class: move class 2 writes the distance at
            // kDistances + 4 and the time at kTimes + 4.
            GbdPut(movement, SfMoveRow::kDistances + 2u * npc.moveClass, npc.distance);
            GbdPut(movement, SfMoveRow::kTimes + 2u * npc.moveClass, npc.time);
            SectionOf(file, kSightTable).rows.push_back({movement, {}});
            file.links.push_back({npc.table, npc.key, npc.movementKey, uint8_t(SfCharRow::kSightLink)});
        }
        if (!npc.placementKey) continue;
        std::vector<uint8_t> placement = Row(SfWarpRow::kTable, *npc.placementKey);
        GbdPut(placement, SfWarpRow::kX, npc.x);
        GbdPut(placement, SfWarpRow::kY, npc.y);
        GbdPut(placement, SfWarpRow::kZ, npc.z);
        GbdPut(placement, SfWarpRow::kZone, npc.zone);
        GbdPut(placement, SfWarpRow::kFlags, npc.placementFlags);
        SectionOf(file, SfWarpRow::kTable).rows.push_back({placement, {}});
        // This link runs from the placement row to the NPC, the reverse direction of the NPC's
        // other links.
        file.links.push_back({SfWarpRow::kTable, *npc.placementKey, npc.key, uint8_t(SfWarpRow::kNpcLink)});
    }
}

GbdFile MakeZoneGameData(const ZoneGameData& data) {
    GbdFile file;
    // A section is made for every table in type-table order before any row is added, so tables
    // without rows still appear and sections keep that order; SectionOf appends only tables the
    // type table lacks.
    for (const SfBDTypeEntry& e : SfBDTypeTable()) file.sections.push_back({uint16_t(e.tableId), {}, {}});
    AddZoneGameData(file, data);
    return file;
}

}  // namespace demobuild
