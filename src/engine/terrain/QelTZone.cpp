/*
 * Reads a zone's terrain data and its in-game environment block from bytes. Load gets the file
 * through the zone resource manager. LoadTZone reads the leading version, hands the rest to the
 * fixed-layout version 1 reader or the tagged-chunk version 2 reader, and then FinishRead checks
 * the grid and derives the sky range and refresh distance before it sets the grid-ready flag. In
 * version 2, light chunks build up a LightRecord that chunk 0x2507 hands to the light manager, and
 * chunk 0x2065 keeps water-box fields until chunk 0x2066 adds the box with its height. The in-game
 * block is read and written as chunks of one 4-byte value each, and can be pushed to the terrain
 * scene manager.
 */
#include "engine/terrain/QelTZone.h"

#include <algorithm>
#include <cmath>

#include "common/file/MoFileStream.h"
#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/light/QelLight.h"
#include "engine/light/QelLightMgr.h"
#include "engine/light/QelSunLight.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/terrain/QelTerrainRead.h"
#include "engine/terrain/QelTerrainSceneMgr.h"

using qelterrain::ReadField;
using qelterrain::ReadName;

namespace {

// The zone's magic and grid chunks (0x1001, 0x1002, 0x2003 to 0x2009), which the whole read
// and the header read share; false for a wrong magic, with its line.
bool ReadGridChunk(uint32_t tag, ByteReader& c, QelTZone& z, uint32_t& cellsPerPatch, float& cellSize) {
    uint32_t u = 0;
    switch (tag) {
        case 0x1001:
            ReadField(c, u);
            if (u != QelTZone::kZoneMagic) {
                QelLogPrintf(u"[QelTZone::LoadTZone] INVALID MAGIC NUMBER");
                return false;
            }
            break;
        // The version chunk is read and dropped.
        case 0x1002: ReadField(c, u); break;
        // The zone name in the chunk is read but not stored.
        case 0x2003: ReadName(c); break;
        case 0x2004:
            ReadField(c, z.m_nCellsX);
            // There is one more vertex than cells per side, so 64 cells give 65 vertices.
            z.m_nVertsX = z.m_nCellsX + 1;
            break;
        case 0x2005:
            ReadField(c, z.m_nCellsZ);
            z.m_nVertsZ = z.m_nCellsZ + 1;
            break;
        case 0x2006:
            ReadField(c, cellsPerPatch);
            z.m_nVertsPerPatch = cellsPerPatch + 1;
            break;
        case 0x2007: ReadField(c, z.m_nPatchCols); break;
        case 0x2008: ReadField(c, z.m_nPatchRows); break;
        case 0x2009: ReadField(c, cellSize); break;
        // Callers route only the grid tags here, so this case does nothing.
        default: break;
    }
    return true;
}


// Sixteen colours, each with 0x40 in its top byte; the constructor repeats them across the 255
// mask and spare entries.
constexpr uint32_t kMaskPalette[16] = {0x40ff0000, 0x4000ff00, 0x400000ff, 0x40ffff00, 0x4000ffff, 0x40ff00ff,
                                       0x40ff8000, 0x40808000, 0x40008080, 0x40800080, 0x40800000, 0x40008000,
                                       0x4080ff00, 0x400080ff, 0x408000ff, 0x40ffff40};

// The integer part of a float as a 32-bit integer, saturated (NaN gives 0).
int32_t TruncToInt(float v) {
    // NaN is the only value that compares unequal to itself.
    if (!(v == v)) return 0;
    // 2147483647.0f rounds to 2^31 as a float, so any value at or above it saturates before the
    // cast, which would be out of range.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// The light being read: the chunks of one light fill it and its end applies it. It is not
// cleared between lights, so a light that omits a chunk keeps the value of the one before.
struct LightRecord {
    plat::d3dx::Vector3 position{0.0f, 0.0f, 0.0f};
    plat::d3dx::Vector3 direction{0.0f, 0.0f, 0.0f};
    float colour[4] = {};
    float secondColour[4] = {};
    float range = 0.0f;
    uint32_t type = 0;
    uint16_t kind = 0;
    uint16_t channel = 0;
    MoString name;
    uint8_t sunFixed = 0;
    // The last of a name or a sun-fixed chunk was the sun-fixed one: the kind is 2 bytes.
    bool newStyle = false;
};

// Type 3 sets the manager's sun-fixed flag and, when that flag is set, the sun's direction and its
// current and base colour. Any other type adds a range light with the record's position, name,
// range, colours and channel mode.
void ApplyLight(const LightRecord& light) {
    QelLightMgr* lights = QelLightMgr::GetInstance();
    // Without a light manager the record is dropped.
    if (!lights) return;
    if (light.type == 3) {
        lights->m_bSunFixed = light.sunFixed;
        if (light.sunFixed) {
            QelLight& sun = lights->GetSunLight();
            QelSunLight::SetDirection(&sun, light.direction);
            std::copy(light.colour, light.colour + 4, sun.colour);
            std::copy(light.colour, light.colour + 4, sun.baseColour);
        }
        return;
    }
    // Only kinds 1 and 2 pass through; for example, a kind of 5 adds a light of kind 0.
    const int32_t kind = light.kind == 1 || light.kind == 2 ? light.kind : 0;
    QelLight* made = lights->AddRangeLight(light.position, kind, light.name);
    // When the manager makes no light, the record's range, colours and channel are not applied.
    if (!made) return;
    made->range = light.range;
    made->baseRange = light.range;
    std::copy(light.colour, light.colour + 4, made->colour);
    std::copy(light.colour, light.colour + 4, made->baseColour);
    // The light's second colour, current and base, are its first two further colour blocks.
    std::copy(light.secondColour, light.secondColour + 4, made->colourBlocks[0]);
    std::copy(light.secondColour, light.secondColour + 4, made->colourBlocks[1]);
    made->SetChannelMode(light.channel);
}

// Bytes 4 to 129 of a water-box chunk, in the box's file order.
struct WaterBoxFields {
    float min[3] = {};
    float max[3] = {};
    float extra = 0.0f;
    float corners[24] = {};
    uint8_t flags[2] = {};
};

// Reads 132 bytes in all: a discarded 4-byte value, 31 floats, two flag bytes and 2 bytes of
// padding. Only min, max and the first flag are used when the box is made.
void ReadWaterBox(ByteReader& r, WaterBoxFields& box) {
    uint32_t ignored = 0;
    ReadField(r, ignored);
    for (float& v : box.min) ReadField(r, v);
    for (float& v : box.max) ReadField(r, v);
    ReadField(r, box.extra);
    for (float& v : box.corners) ReadField(r, v);
    ReadField(r, box.flags[0]);
    ReadField(r, box.flags[1]);
    uint16_t padding = 0;
    ReadField(r, padding);
}

}  // namespace

bool QelWaterBox::Contains(float x, float z) const {
    const auto& n = box.GetMin();
    const auto& m = box.GetMax();
    // Only x and z are tested and the bounds are strict, so a point on an edge is outside.
    return n.x < x && x < m.x && n.z < z && z < m.z;
}

// A point exactly at the surface height is not under water.
bool QelWaterBox::IsUnderWater(float x, float y, float z) const { return Contains(x, z) && y < height; }

// Entries 0 to 254 of both tables repeat the 16-colour palette; entry 255 keeps its zero from
// value initialisation, and GetMaskColour's 0xff mask makes index 255 return 0.
QelTZone::QelTZone() {
    // 255 entries repeat the palette; the last stays 0.
    for (size_t i = 0; i < 255; ++i) m_SpareColours[i] = m_MaskColours[i] = kMaskPalette[i % 16];
    // Only the mask table's first three entries are overridden; the spare table keeps the palette
    // order.
    m_MaskColours[0] = 0x40808000;
    m_MaskColours[1] = 0x400000ff;
    m_MaskColours[2] = 0x40ff0000;
}

float QelTZone::SkyRangeForScaleSeven(float patchSize) {
    // 7 / 0 would give infinity and a range of NaN; a zone without patches has no range.
    if (patchSize == 0.0f) return 0.0f;
    // This gives the smallest multiple of the patch size above 7. A size of 10 gives 0.7, which
    // truncates to 0, plus 1, for 10; a size of 3 gives 3; a size of 7 gives 14.
    return patchSize * (std::trunc(7.0f / patchSize) + 1.0f);
}

// ApplySkyScale calls this after it sets the scale, so the range follows the current patch size
// rather than FinishRead's formula.
void QelTZone::UpdateSkyRangeForScaleSeven() { skyRange_ = SkyRangeForScaleSeven(GetPatchSize()); }

bool QelTZone::Load(const MoString& name) {
    // A zone that is already loaded is never read again, so its water boxes and values stay.
    if (IsLoaded()) return false;
    // Water boxes are only added while reading, so they are cleared before a new read.
    m_WaterBoxes.clear();
    SetName(name);
    QelTZoneMgr* zones = QelTZoneMgr::GetInstance();
    MoMappedFile reader;
    if (!zones || !zones->LoadFileData(reader, name)) return false;
    const bool usable = LoadTZone(reader);
    // The mapped file is closed whether or not the read succeeded.
    reader.Close();
    if (!usable) return false;
    SetLoaded(true);
    return true;
}

bool QelTZone::LoadTZone(MoMappedFile& reader) {
    // Clamping keeps a position past the end inside the data: with size 100 and position 120 the
    // reader starts at 100 with length 0.
    const uint32_t at = std::min(reader.GetPosition(), reader.GetSize());
    return LoadTZone(ByteReader(reader.GetData() + at, reader.GetSize() - at));
}

bool QelTZone::LoadTZone(ByteReader bytes) {
    // Cleared first, so every refused read leaves the flag at 0.
    m_bGridReady = 0;
    uint32_t version = 0;
    // With fewer than four bytes the version is 0, which is refused below.
    if (bytes.BytesUpToKeep(&version, sizeof version) < sizeof version) version = 0;
    bool read = false;
    if (version == 1) {
        read = ReadVersion1(bytes);
    } else if (version == 2) {
        read = ReadVersion2(bytes);
    } else {
        QelLogPrintf(u"[QelTZone::LoadTZone] version %u is not read", version);
    }
    // FinishRead runs only after a reader succeeds, so a failed read never sets the grid-ready
    // flag.
    return read && FinishRead();
}

// No grid checks run here: a version 1 header always answers kRead, and FinishRead is not called,
// so the grid values are stored unchecked.
QelTZone::HeaderRead QelTZone::ReadHeader(ByteReader bytes) {
    uint32_t version = 0;
    if (bytes.BytesUpToKeep(&version, sizeof version) < sizeof version) return HeaderRead::kNotRead;
    if (version == 1) {
        ReadVersion1(bytes);
        return HeaderRead::kRead;
    }
    // Versions other than 1 and 2, and data too short for a version, both give kNotRead.
    if (version != 2) return HeaderRead::kNotRead;
    ChunkReader walk(bytes);
    walk.SetZeroSizeSkipsNothing(true);
    ByteReader& c = walk.Content();
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        switch (h.tag) {
            case 0x1001:
            case 0x1002:
            case 0x2003:
            case 0x2004:
            case 0x2005:
            case 0x2006:
            case 0x2007:
            case 0x2008:
            case 0x2009:
                if (!ReadGridChunk(h.tag, c, *this, cellsPerPatch_, cellSize_)) return HeaderRead::kBadMagic;
                break;
            default:
                // Any skip result other than done ends the walk with kRead and keeps what was
                // read, whereas ReadVersion2 fails on a bad size.
                if (qelterrain::SkipChunk(walk, h) != qelterrain::Skip::kDone) return HeaderRead::kRead;
                break;
        }
    }
    return HeaderRead::kRead;
}

// The fixed layout is the name, the vertex counts on x and z, cells per patch side, patch columns
// and rows, 16 ignored bytes, then the cell size.
bool QelTZone::ReadVersion1(ByteReader& r) {
    ReadName(r);
    ReadField(r, m_nVertsX);
    ReadField(r, m_nVertsZ);
    ReadField(r, cellsPerPatch_);
    ReadField(r, m_nPatchCols);
    ReadField(r, m_nPatchRows);
    uint32_t ignored[4] = {};
    ReadField(r, ignored);
    ReadField(r, cellSize_);
    // A vertex count of 0 wraps to 4294967295 cells, which FinishRead refuses as above the
    // per-side cap.
    m_nCellsX = m_nVertsX - 1;
    m_nCellsZ = m_nVertsZ - 1;
    m_nVertsPerPatch = cellsPerPatch_ + 1;
    return true;
}

// Chunks may come in any order, except that a light's chunks must precede its 0x2507 and a box's
// 0x2065 must precede its 0x2066.
bool QelTZone::ReadVersion2(ByteReader& r) {
    ChunkReader walk(r);
    walk.SetZeroSizeSkipsNothing(true);
    ByteReader& c = walk.Content();
    // The light record and box fields live across the whole walk, so each light and box starts
    // from the values of the one before.
    LightRecord light;
    WaterBoxFields box;
    MoChunkHeader h;
    while (walk.NextHeader(h)) {
        uint32_t u = 0;
        switch (h.tag) {
            case 0x1001:
            case 0x1002:
            case 0x2003:
            case 0x2004:
            case 0x2005:
            case 0x2006:
            case 0x2007:
            case 0x2008:
            case 0x2009:
                // A wrong magic fails the whole read.
                if (!ReadGridChunk(h.tag, c, *this, cellsPerPatch_, cellSize_)) return false;
                break;
            case 0x2010: m_strSkyTexture1 = ReadName(c); break;
            case 0x201a: m_strSkyTexture3 = ReadName(c); break;
            case 0x201b: m_strSkyTexture2 = ReadName(c); break;
            case 0x2038: m_strZoneImage = ReadName(c); break;
            case 0x2014: ReadField(c, m_GlobalAmbient); break;
            case 0x2015: ReadField(c, m_SunAmbient); break;
            case 0x2016: ReadField(c, m_SunDiffuse); break;
            case 0x2017: ReadField(c, m_MaterialAmbient); break;
            case 0x2018: ReadField(c, m_MaterialDiffuse); break;
            case 0x2019: ReadField(c, m_FogColour); break;
            case 0x2059: ReadField(c, m_MaterialEmissive); break;
            case 0x2020: ReadField(c, m_fFogStart); break;
            case 0x2021: ReadField(c, m_fFogEnd); break;
            case 0x2022: ReadField(c, m_fEnvValue3); break;
            case 0x2023: ReadField(c, m_fEnvValue4); break;
            case 0x2024: ReadField(c, m_fEnvValue5); break;
            case 0x2025: ReadField(c, m_fEnvValue6); break;
            case 0x2026: ReadField(c, skyScale_); break;
            case 0x2027: ReadField(c, m_fEnvValue7); break;
            case 0x2028: ReadField(c, m_fEnvValue8); break;
            case 0x2029: ReadField(c, m_fEnvValue9); break;
            case 0x2030:
            case 0x2031:
            case 0x2032:
            case 0x2033:
            case 0x2034:
            case 0x2035:
            case 0x2036:
            // Tags 0x2030 to 0x2037 map to indices 0 to 7.
            case 0x2037: ReadField(c, m_Values2030[h.tag - 0x2030]); break;
            // Any sky range read here is replaced when FinishRead recomputes it from the sky
            // scale.
            case 0x2061: ReadField(c, skyRange_); break;
            case 0x2062: ReadField(c, m_fValue2062); break;
            // Only the fields are kept here. The box itself is made when 0x2066 brings its height,
            // so a 0x2066 with no 0x2065 before it gets zero bounds or the previous box's bounds.
            case 0x2065: ReadWaterBox(c, box); break;
            case 0x2066: {
                QelWaterBox water;
                water.box.Set({box.min[0], box.min[1], box.min[2]}, {box.max[0], box.max[1], box.max[2]});
                // The first flag byte decides the box's empty flag; the second is not used.
                water.box.SetEmptyFlag(box.flags[0] != 0);
                ReadField(c, water.height);
                m_WaterBoxes.push_back(water);
                break;
            }
            case 0x2069: ReadField(c, m_WaterColour); break;
            case 0x206a:
            case 0x206b:
            case 0x206c:
            case 0x206d:
            case 0x206e:
            // Tags 0x206a to 0x206f map to indices 0 to 5.
            case 0x206f: ReadField(c, m_WaterValues[h.tag - 0x206a]); break;
            case 0x2070:
                // Chunk 0x2070 carries two values, indices 6 and 7.
                ReadField(c, m_WaterValues[6]);
                ReadField(c, m_WaterValues[7]);
                break;
            case 0x2071:
            case 0x2072:
            // Tags 0x2071 to 0x2073 map to indices 8 to 10.
            case 0x2073: ReadField(c, m_WaterValues[h.tag - 0x2071 + 8]); break;
            case 0x2074:
                ReadField(c, m_fWaterHeightOverride);
                // The override is switched on whenever the chunk is present, whatever its value.
                m_bWaterHeightOverride = 1;
                break;
            case 0x2078: ReadField(c, m_fWaterValue11); break;
            case 0x2075: m_strGrassTexture = ReadName(c); break;
            case 0x2043:
            case 0x2058: break;  // groups: their chunks follow as chunks of the same list
            case 0x2044:
                ReadField(c, u);
                // Only a value of 0 clears the sun-fixed flag; any other value leaves it as it
                // was.
                if (u == 0)
                    if (QelLightMgr* lights = QelLightMgr::GetInstance()) lights->m_bSunFixed = 0;
                break;
            case 0x2046:
                light.name = ReadName(c);
                // A name chunk switches 0x2052 back to its 4-byte form.
                light.newStyle = false;
                break;
            case 0x2047: ReadField(c, light.position); break;
            case 0x2048: ReadField(c, light.direction); break;
            case 0x2049:
            case 0x2051: {
                // Each of these chunks holds four floats, which are read and dropped.
                float dropped[4] = {};
                ReadField(c, dropped);
                break;
            }
            case 0x2050: ReadField(c, light.colour); break;
            case 0x2052:
                // In the new style the kind is 2 bytes. In the old style 4 bytes are read and
                // dropped, so the kind keeps its previous value.
                if (light.newStyle)
                    ReadField(c, light.kind);
                else
                    ReadField(c, u);
                break;
            case 0x2053: ReadField(c, light.range); break;
            case 0x2054: ReadField(c, light.type); break;
            case 0x2055: ReadField(c, light.secondColour); break;
            case 0x2056:
                ReadField(c, light.sunFixed);
                light.newStyle = true;
                break;
            case 0x2076: ReadField(c, light.channel); break;
            case 0x2505:
            case 0x2506: ReadField(c, u); break;
            // The light is applied with whatever the record holds at this point; the record is not
            // cleared afterwards.
            case 0x2507: ApplyLight(light); break;
            default:
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize:
                        // A bad chunk size refuses the zone outright.
                        QelLogPrintf(u"[QelTZone::LoadTZone] chunk 0x%x has size %u", h.tag, h.size);
                        return false;
                    // Data that runs past the end stops the walk with success, so the chunks read
                    // so far still go through FinishRead.
                    case qelterrain::Skip::kPastEnd: return true;
                }
        }
    }
    return true;
}

bool QelTZone::FinishRead() {
    const float patchSize = GetPatchSize();
    const char16_t* refusal = nullptr;
    // The checks run in order, and only the first failing one is named. A zone with 0 cells per
    // patch side is refused here.
    if (cellsPerPatch_ < 1 || cellsPerPatch_ > QelZoneCaps::kMaxCellsPerPatch)
        refusal = u"cells per patch side";
    else if (!(patchSize >= 1.0f) || !(patchSize < 2147483648.0f))
        refusal = u"patch size";
    else if (m_nPatchRows > QelZoneCaps::kMaxPatchRows || m_nPatchCols > QelZoneCaps::kMaxPatchCols)
        refusal = u"patch count";
    else if (m_nCellsX > QelZoneCaps::kMaxCellsPerSide || m_nCellsZ > QelZoneCaps::kMaxCellsPerSide)
        refusal = u"cell count";
    if (refusal) {
        QelLogPrintf(u"[QelTZone::LoadTZone] the zone's %s cannot be used", refusal);
        return false;
    }
    const int64_t whole = TruncToInt(patchSize);
    // The integer sky scale is divided by the integer patch size, plus 1, times the float patch
    // size. Scale 1000 with patch 64 gives 15 + 1 = 16, for 1024; patch 10.5 gives 101 × 10.5 =
    // 1060.5.
    skyRange_ = float(int64_t(TruncToInt(skyScale_)) / whole + 1) * patchSize;
    // The refresh distance is half a patch.
    m_fRefreshDistance = patchSize * 0.5f;
    m_bGridReady = 1;
    return true;
}

void QelTZone::LoadInGameEnv(MoMappedFile& reader, bool apply) {
    // As in LoadTZone, a position past the end gives an empty reader.
    const uint32_t at = std::min(reader.GetPosition(), reader.GetSize());
    LoadInGameEnv(ByteReader(reader.GetData() + at, reader.GetSize() - at), apply);
}

void QelTZone::LoadInGameEnv(ByteReader bytes, bool apply) {
    ChunkReader walk(bytes);
    walk.SetZeroSizeSkipsNothing(true);
    ByteReader& c = walk.Content();
    MoChunkHeader h;
    // Running past the end stops the walk but still applies the values; a bad magic or a bad size
    // returns before applying.
    bool readOn = true;
    while (readOn && walk.NextHeader(h)) {
        switch (h.tag) {
            case kInGameMagicId: {
                uint32_t magic = 0;
                ReadField(c, magic);
                if (magic != kInGameMagic) {
                    QelLogPrintf(u"[QelTZone::LoadInGameEnv] INVALID MAGIC NUMBER");
                    return;
                }
                break;
            }
            case kMiddleGrayId:
                ReadField(c, m_fMiddleGray);
                // Middle gray and luminance blend are kept within 0 to 1.
                m_fMiddleGray = std::clamp(m_fMiddleGray, 0.0f, 1.0f);
                break;
            case kLuminanceBlendId:
                ReadField(c, m_fLuminanceBlend);
                m_fLuminanceBlend = std::clamp(m_fLuminanceBlend, 0.0f, 1.0f);
                break;
            case kBloomScaleId:
                ReadField(c, m_fBloomScale);
                // The bloom and star scales are only floored at 0 and have no upper bound.
                if (m_fBloomScale < 0.0f) m_fBloomScale = 0.0f;
                break;
            case kStarScaleId:
                ReadField(c, m_fStarScale);
                if (m_fStarScale < 0.0f) m_fStarScale = 0.0f;
                break;
            case kGlareTypeId:
                ReadField(c, m_nGlareType);
                // The glare type is kept within 0 to 11; for example, 15 becomes 11.
                m_nGlareType = std::clamp(m_nGlareType, 0, 11);
                break;
            case kHDRColourId: ReadField(c, m_dwHDRColour); break;
            default:
                switch (qelterrain::SkipChunk(walk, h)) {
                    case qelterrain::Skip::kDone: break;
                    case qelterrain::Skip::kBadSize:
                        QelLogPrintf(u"[QelTZone::LoadInGameEnv] chunk 0x%x has size %u", h.tag, h.size);
                        return;
                    case qelterrain::Skip::kPastEnd: readOn = false; break;
                }
        }
    }
    if (!apply) return;
    // With apply but no terrain scene manager, the values stay only in the zone.
    QelTerrainSceneMgr* terrain = QelTerrainSceneMgr::FromRenderDevice();
    if (!terrain) return;
    terrain->SetMiddleGray(m_fMiddleGray);
    terrain->SetLuminanceBlend(m_fLuminanceBlend);
    terrain->SetBloomScale(m_fBloomScale);
    terrain->SetStarScale(m_fStarScale);
    terrain->SetGlareType(m_nGlareType);
    terrain->SetHDRColour(m_dwHDRColour);
}

std::vector<uint8_t> QelTZone::InGameEnvBytes() const {
    ByteWriter out;
    ChunkWriter w(out);
    // Each chunk copies exactly 4 bytes from the address it is given, so every value passed must
    // be a 4-byte float, int32 or uint32.
    auto value = [&](uint32_t id, const void* v) {
        w.Begin(id);
        out.Raw(v, 4);
        w.End();
    };
    // The magic chunk goes first, so LoadInGameEnv checks it before any value chunk.
    value(kInGameMagicId, &kInGameMagic);
    value(kMiddleGrayId, &m_fMiddleGray);
    value(kLuminanceBlendId, &m_fLuminanceBlend);
    value(kBloomScaleId, &m_fBloomScale);
    value(kStarScaleId, &m_fStarScale);
    value(kGlareTypeId, &m_nGlareType);
    value(kHDRColourId, &m_dwHDRColour);
    return out.Take();
}

bool QelTZone::SaveInGameEnv(const MoString& path, bool takeCurrent) {
    if (takeCurrent) {
        // Without a terrain scene manager, the zone's own values are written unchanged.
        if (QelTerrainSceneMgr* terrain = QelTerrainSceneMgr::FromRenderDevice()) {
            m_fMiddleGray = terrain->GetMiddleGray();
            m_fLuminanceBlend = terrain->GetLuminanceBlend();
            m_fBloomScale = terrain->GetBloomScale();
            m_fStarScale = terrain->GetStarScale();
            m_nGlareType = terrain->GetGlareType();
            m_dwHDRColour = terrain->GetHDRColour();
        }
    }
    MoFileStream file;
    // The file is opened for binary writing, which replaces any existing content.
    if (!file.Open(path, u"wb")) return false;
    const std::vector<uint8_t> bytes = InGameEnvBytes();
    // The save succeeds only when every byte was written, and the file is closed either way.
    const bool written = file.Write(bytes.data(), 1, bytes.size()) == bytes.size();
    file.Close();
    return written;
}

MoString QelTZone::GetPatchFileName(int32_t row, int32_t column) const {
    // For row 2 and column 3 this is the title of the zone's name followed by "_2_3.epa".
    return GetFileTitle(GetName()) + FormatString(u"_%d_%d.epa", row, column);
}
