/*
 * Turns a zone's game-data row into a QelZonePlan of derived names and flags, and works out the
 * arrival facing from the warp table. Make checks that a proto belongs to the zone group, looks up
 * its row and hands it to FromRow, which fills every field. FromRow derives the tree, mask and
 * cube names from the row's two text fields through TreeSetName, MaskBaseName and CubeTextureName.
 * Facing scans every warp row of the zone, and FacingAt in the header passes it a world z built
 * from Extent.
 */
#include "game/zone/QelZonePlan.h"

#include <cmath>

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/terrain/QelTZone.h"
#include "platform/text/Format.h"

namespace {

// Manager and folder pairs that QelZoneFolders returns as they stand; one manager appears with
// several folders and one folder under several managers, so neither column is a key.
constexpr QelZoneFolder kFolders[] = {
    {u"QelAniDataMgr", u"vdisk root\\zoneanimation\\"},
    {u"QelBipDataMgr", u"vdisk root\\zoneskeleton\\"},
    {u"QelMeshMgr", u"vdisk root\\zoneobject\\"},
    {u"QelMeshTxtrMgr", u"vdisk root\\zoneobjecttexture\\"},
    {u"QelTZoneMgr", u"vdisk root\\zoneterrain\\"},
    {u"QelTerrainTxtrMgr", u"vdisk root\\zoneterraintexture\\texture\\"},
    {u"QelTerrainTxtrMgr", u"vdisk root\\zoneterraintexture\\combinealpha\\"},
    {u"QelTerrainTxtrMgr", u"vdisk root\\zoneterraintexture\\totalmap\\"},
    {u"QelTerrainTxtrMgr", u"vdisk root\\zoneterraintexture\\totalnormalspec\\"},
    {u"QelFxRscMgr", u"vdisk root\\fxcfx\\"},
    {u"QelMeshMgr", u"vdisk root\\fxmmf\\"},
    {u"QelAniDataMgr", u"vdisk root\\fxanimation\\"},
    {u"QelBipDataMgr", u"vdisk root\\fxbone\\"},
    {u"QelFxTxtrMgr", u"vdisk root\\fxtexture\\"},
    {u"QelMeshTxtrMgr", u"vdisk root\\fxtexture\\"},
    {u"FrkTxtrMgr", u"vdisk root\\fxtexture\\"},
    {u"QelBipDataMgr", u"vdisk root\\fxbone\\"},
};

// With no warp point nearer than this the default facing holds.
constexpr float kNoWarpDistance = 100000000.0f;

// Holds the row's code page 949 bytes in a std::string so that c_str() gives a terminated buffer
// for the wide conversion.
MoString TextField(const SfBDRow& row, uint32_t offset, uint32_t size) {
    const std::string narrow(row.TextField(offset, size));
    return Cp949ToWide(narrow.c_str());
}

// Both components are 1/sqrt(2), about 0.7071, so the default already has unit length, like the
// normalised results of Facing.
plat::d3dx::Vector2 DefaultFacing() {
    const float n = 1.0f / std::sqrt(2.0f);
    return {n, n};
}

}  // namespace

std::span<const QelZoneFolder> QelZoneFolders() { return kFolders; }

MoString QelZonePlan::TreeSetName(const MoString& dataFolder) { return Dendra::CDendraRenderer::TreeSetName(dataFolder); }

// For example "Field.ezo" becomes "field"; FromRow appends the four mask endings to this base.
MoString QelZonePlan::MaskBaseName(const MoString& terrainName) {
    MoString name = terrainName;
    TrimChars(name, u".ezo", false);
    return ToLowerString(name);
}

// Worked case: "Zone01.mvd" lowers to "zone01.mvd", loses ".mvd", gains "_cube.dds", and then
// index 5 becomes '0', giving "zone00_cube.dds".
MoString QelZonePlan::CubeTextureName(const MoString& dataFolder) {
    MoString name = ToLowerString(dataFolder);
    if (const size_t at = name.find(u".mvd"); at != MoString::npos) {
        name.erase(at, 4);
        name += u"_cube.dds";
    }
    // Names of five characters or fewer have no sixth one to replace.
    if (name.find(u"zone") != MoString::npos && name.size() >= 6) name[5] = u'0';
    return name;
}

// The top byte of the proto must equal kZoneTable shifted down a byte (0x03). For example
// 0x03000011 goes on to the lookup and 0x04000011 is refused before it; plan is touched only once
// a row is found.
bool QelZonePlan::Make(uint32_t proto, QelZonePlan* plan) {
    // A zone proto names its row by the group (0x03) and the key, whichever zone table
    // holds it.
    if ((proto >> 24) != (kZoneTable >> 8)) return false;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) return false;
    plan->proto = proto;
    return FromRow(*row, plan);
}

bool QelZonePlan::FromRow(const SfBDRow& row, QelZonePlan* plan) {
    QelZonePlan p;
    // A proto that Make has already set is kept; a plan whose proto is zero gets the row's own
    // ProtoId.
    p.proto = plan->proto ? plan->proto : row.ProtoId();
    p.number = row.Key();
    p.nameKey = std::string(row.TextField(SfZoneRow::kNameKey, SfZoneRow::kNameKeyBytes));
    p.indoor = IsIndoor(p.number);
    p.raid = (row.U32(SfZoneRow::kFlags) & SfZoneRow::kRaidFlag) != 0;
    // The kind test needs the record interface, so a row that is not an SfBDRecord gets wideView
    // false, which leaves special true only for zones 14 and 114, and gets no marks.
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    p.wideView = record && record->KindTest(kSfZoneTest1) != 0;
    p.special = p.wideView || p.number == 14 || p.number == 114;
    p.terrainName = TextField(row, SfZoneRow::kTerrainName, SfZoneRow::kTextBytes);
    p.archive = TextField(row, SfZoneRow::kDataFolder, SfZoneRow::kTextBytes);
    p.treeSet = TreeSetName(p.archive);
    p.treeArchive = u"Tree_" + p.treeSet + u".mvd";
    p.treeFolder = u"vdisk root\\" + p.treeSet + u"\\TreeModels";
    p.cubeTexture = CubeTextureName(p.archive);
    const MoString maskBase = MaskBaseName(p.terrainName);
    static const char16_t* const kMaskEndings[4] = {u".msk", u".esd", u".tmk", u".gmk"};
    // masks[i] pairs with kMaskEndings[i], so readers index the masks in the order .msk, .esd,
    // .tmk, .gmk.
    for (int i = 0; i < 4; ++i) p.masks[i] = maskBase + kMaskEndings[i];
    // Four digits, zero-padded: zone 7 gives "Zone0007\\" and zone 114 gives "Zone0114\\".
    p.zoneFolder = plat::FormatW(u"Zone%04d\\", int32_t(p.number));
    if (record) {
        if (const SfBDLinkList* marks = record->ListMember(SfZoneRow::kMarkLinks)) {
            for (const SfBDLinkList::Entry& entry : marks->Entries()) {
                // Link entries without a row are dropped, so marks can hold fewer items than the
                // list, and each mark carries the row's own index field rather than its list
                // position.
                if (!entry.row) continue;
                QelZoneMark mark;
                mark.index = entry.row->U8(SfMarkRow::kIndex);
                mark.rowName = std::string(entry.row->TextField(SfMarkRow::kName, SfMarkRow::kNameBytes));
                mark.name = Cp949ToWide(mark.rowName.c_str());
                mark.flags = entry.row->U32(SfMarkRow::kFlags);
                mark.value = entry.row->U32(SfMarkRow::kValue);
                p.marks.push_back(std::move(mark));
            }
        }
    }
    *plan = std::move(p);
    return true;
}

plat::d3dx::Vector2 QelZonePlan::Facing(uint16_t zoneNumber, float x, float z) {
    const SfBDHandle* warps = SfBaseCtrl::TablePointer(SfWarpRow::kTable);
    float nearest = kNoWarpDistance;
    float dx = 0.0f, dz = 0.0f;
    bool found = false;
    if (warps) {
        SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
        uint16_t key = 0;
        SfBDRow* row = nullptr;
        while (warps->Next(pos, key, row)) {
            // Rows of other zones and empty slots are skipped; warp coordinates are 16-bit, so
            // only positions from 0 to 65535 take part.
            if (!row || row->U16(SfWarpRow::kZone) != zoneNumber) continue;
            const float wx = float(row->U16(SfWarpRow::kX));
            const float wz = float(row->U16(SfWarpRow::kZ));
            const float distance = std::sqrt((x - wx) * (x - wx) + (z - wz) * (z - wz));
            // The strict comparison keeps the first of equally near warps in table order, and a
            // warp no nearer than kNoWarpDistance is never taken.
            if (distance >= nearest) continue;
            nearest = distance;
            // The offset points from the warp to the arrival point, so the result faces away from
            // the warp: arrival (10, 0) with a warp at (7, -4) gives (3, 4), length 5, facing
            // (0.6, 0.8).
            dx = x - wx;
            dz = z - wz;
            found = true;
        }
    }
    const float length = std::sqrt(dx * dx + dz * dz);
    // A warp point on the arrival point has no direction to give.
    if (!found || !(length > 0.0f)) return DefaultFacing();
    return {dx / length, dz / length};
}

// Row count times patch size; FacingAt subtracts the map y from this to get world z. For example
// 64 rows of 16 give 1024, so map y 24 becomes z 1000.
float QelZonePlan::Extent(const QelTZone& zone) { return float(zone.m_nPatchRows) * zone.GetPatchSize(); }
