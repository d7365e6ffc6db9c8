/*
 * Turns an in-memory tree file into geometry and core settings, changing the buffer in place and
 * pointing the geometry into it. Parse runs the section readers in file order, header, settings,
 * extents, LOD profile, collision objects, wind, materials, LOD counts, billboards, data blocks
 * and user strings, and stops at the first failure. Each reader calls Need to bounds-check a
 * section before reading it. The settings section decides byte swapping, coordinate conversion and
 * texture flipping for everything read after it. The data blocks are walked twice by LayOut: a dry
 * pass checks that every LOD fits, and after the blocks are byte-swapped a second pass stores
 * pointers and converts values.
 */
#include "vegetation/tree/CStParser.h"

#include <bit>
#include <cstring>

#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/FormatBounded.h"
#include "vegetation/core/Memory.h"

namespace Dendra {

namespace {

const char kVersion[] = "SRT 05.1.0";
const char* const kKindNames[4] = {"branch", "frond", "leaf-mesh", "leaf-card"};

// Byte-reverses count 32-bit values in place, two at a time where it can.
void Swap4(uint8_t* p, uint64_t count) {
    uint64_t i = 0;
    for (; i + 2 <= count; i += 2, p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        v = __builtin_bswap64(v);
        v = (v >> 32) | (v << 32);
        std::memcpy(p, &v, 8);
    }
    if (i < count) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
    }
}

// Byte-reverses count 16-bit values in place. The masks swap the two bytes of each 16-bit lane,
// four values per 64-bit word, and any remainder below four is swapped one byte pair at a time.
void Swap2(uint8_t* p, uint64_t count) {
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4, p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        std::memcpy(p, &v, 8);
    }
    for (; i < count; ++i, p += 2) {
        const uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

}  // namespace

// Returns every parse field to its default so the parser can be reused. The wind and tangent flags
// default to present, and all LOD counts and records go back to zero or empty.
void CStParser::Reset() {
    m_cReader = ByteReader();
    m_pBuffer = nullptr;
    m_uiSize = 0;
    m_pGeometry = nullptr;
    m_pCore = nullptr;
    for (SDataBlock& b : m_asBlocks) b = SDataBlock();
    m_nFileCoordSys = 0;
    m_pFileCoordSys = nullptr;
    m_bSwapBytes = false;
    m_bFileTextureConvention = false;
    m_bFlipTexCoords = false;
    m_bHasWindData = true;
    m_bHasTangents = true;
    for (int32_t& n : m_anLodCounts) n = 0;
    for (auto& kind : m_asTriangleLods)
        for (STriangleLod& l : kind) l = STriangleLod();
    for (SLeafCardLod& l : m_asLeafCardLods) l = SLeafCardLod();
}

float CStParser::ReadF32() { return std::bit_cast<float>(ReadU32()); }

// Succeeds only while the reader is still good and at least bytes remain. Otherwise the message
// names the operation, the missing item, the offset and the bytes left, and is returned through
// Refuse. Each section calls this once for its fixed part before its unchecked reads.
bool CStParser::Need(uint64_t bytes, const char* op, const char* what) {
    if (m_cReader.Ok() && bytes <= m_cReader.Remaining()) return true;
    return Refuse("%s, %llu bytes of %s needed at offset %u but only %u remain", op, (unsigned long long)bytes, what,
                  uint32_t(m_cReader.Offset()), uint32_t(m_cReader.Remaining()));
}

// Every failure reports a message through Refuse and returns its result. The && chain keeps the
// section order, so a later reader never runs after an earlier one fails. Nothing already handed
// to the core or geometry is released here on failure.
bool CStParser::Parse(uint32_t size, CCore::SGeometry* pGeometry, uint8_t* pMemBlock, CCore* core) {
    if (!pMemBlock) return Refuse("CStParser::Parse, pMemBlock parameter was NULL");
    if (size == 0) return Refuse("CStParser::Parse, buffer passed in is too short (%d bytes)", size);
    if (!pGeometry) return Refuse("CStParser::Parse, pGeometry pointer was NULL");
    if (!core) return Refuse("CStParser::Parse, core pointer was NULL");

    m_pBuffer = pMemBlock;
    m_uiSize = size;
    m_pGeometry = pGeometry;
    m_pCore = core;
    m_cReader = ByteReader(pMemBlock, size);

    // The order matters: ParseCoordSys must come first among the readers because it sets the swap
    // flag, the conversion tables and the flip flag that every later section uses.
    return ParseHeader() && ParseCoordSys() && ParseExtents() && ParseLodProfile() && ParseCollisionObjects() &&
           ParseWind() && ParseMaterials() && ParseGeometryLods() && ParseBillboards() && ParseDataBlocks() &&
           ParseUserStrings() && SetupGeometry();
}

bool CStParser::ParseHeader() {
    if (!Need(16, "CStParser::ParseHeader", "the version text")) return false;
    CStrBuf256 found;
    // The 16-byte field may not be NUL-terminated; AssignField copies it with that bound before it
    // is compared with kVersion.
    found.AssignField(reinterpret_cast<const char*>(m_cReader.Span(16).data()), 16);
    if (found.View() != kVersion)
        return Refuse("CStParser::ParseHeader, expected header [%s] but got [%s]\n", kVersion, found.c_str());
    return true;
}

bool CStParser::ParseCoordSys() {
    // Five words follow: swap flag, coordinate system id, texture convention, wind flag and
    // tangent flag.
    if (!Need(20, "CStParser::ParseCoordSys", "the file settings")) return false;
    // The swap flag is read raw through the reader, not through ReadU32, because the swap setting
    // is not known until this word has been read.
    m_bSwapBytes = m_cReader.U32() != 0;
    const uint32_t id = ReadU32();
    m_nFileCoordSys = int32_t(id);
    const int runtime = CCoordSys::GetCoordSys();
    if (id != uint32_t(runtime)) {
        CCore::SetError("Warning: SRT & run-time coordinate systems do not match, will suffer an at-load conversion penalty");
        // A custom system, or any id of 4 or more, only warns. m_pFileCoordSys then stays null and
        // no conversion happens.
        if (id == CCoordSys::CUSTOM)
            CCore::SetError("Warning: SRT file uses a custom coordinate system, can't guarantee match to run-time");
        else if (id < 4)
            m_pFileCoordSys = CCoordSys::GetCoordSysObject(int(id));
    }
    if (m_pFileCoordSys) {
        // Both systems map components to components with a sign; compose them once.
        const CVec3 probe = CCoordSys::Current().FromStandard(m_pFileCoordSys->ToStandard(CVec3(1.0f, 2.0f, 3.0f)));
        for (int i = 0; i < 3; ++i) {
            const float v = probe[i];
            // For example, a probe of (1, -3, 2) gives sources 0, 2, 1 and signs +1, -1, +1.
            m_anConvertSource[i] = int(v < 0 ? -v : v) - 1;
            m_afConvertSign[i] = v < 0 ? -1.0f : 1.0f;
        }
        // A packed component only moves or changes sign, so each byte has one result per sign.
        for (int b = 0; b < 256; ++b)
            for (int negate = 0; negate < 2; ++negate) {
                // The byte is mapped to [-1, 1] with 0.003921569 as 1/255. It is negated for the
                // sign-1 table, then mapped back to a byte, truncated and clamped to 0..255. For
                // example, byte 0 unpacks to -1, and negated it becomes 1, so it packs to 255.
                const float unpacked = float(b) * 0.003921569f * 2.0f - 1.0f;
                const float c = negate ? -unpacked : unpacked;
                const int packed = int((c + 1.0f) * 0.5f * 255.0f);
                m_aaucPacked[negate][b] = uint8_t(packed < 0 ? 0 : (packed > 255 ? 255 : packed));
            }
    }
    m_bFileTextureConvention = ReadU32() != 0;
    // Texture coordinates are flipped only when the file's convention differs from the current
    // run-time setting.
    m_bFlipTexCoords = m_bFileTextureConvention != CCore::GetTextureConvention();
    m_bHasWindData = ReadU32() != 0;
    m_bHasTangents = ReadU32() != 0;
    return true;
}

bool CStParser::ParseExtents() {
    if (!Need(24, "CStParser::ParseExtents", "the bounding box")) return false;
    // Six floats are read as the minimum corner then the maximum corner, and both are converted as
    // two points.
    float* box = m_pCore->m_afBoundingBox;
    for (int i = 0; i < 6; ++i) box[i] = ReadF32();
    ConvertPoints(box, 2);
    // A conversion that negates an axis reverses that axis's bounds. For example, a minimum of 1
    // and a maximum of 5 become -1 and -5, and the swap restores -5 and -1.
    for (int i = 0; i < 3; ++i)
        if (box[i] > box[3 + i]) {
            const float t = box[i];
            box[i] = box[3 + i];
            box[3 + i] = t;
        }
    return true;
}

bool CStParser::ParseLodProfile() {
    if (!Need(20, "CStParser::ParseLodProfile", "the LOD profile")) return false;
    CCore::SLodProfile p;
    p.m_bEnabled = ReadU32() != 0;
    p.m_fNear = ReadF32();
    p.m_fFar = ReadF32();
    p.m_fBillboardStart = ReadF32();
    p.m_fBillboardEnd = ReadF32();
    // Unlike the four values before them, the two range values are fixed here and are not read
    // from the file.
    p.m_f3dRange = 50.0f;
    p.m_fBillboardRange = 300.0f;
    m_pCore->SetLodRange(p);  // a rejected profile leaves the previous one
    return true;
}

bool CStParser::ParseCollisionObjects() {
    const char* op = "CStParser::ParseCollisionObjects";
    if (!Need(4, op, "the collision object count")) return false;
    const uint32_t at = uint32_t(m_cReader.Offset());
    const int32_t n = ReadI32();
    if (n < 0) return Refuse("%s, negative collision object count %d at offset %u", op, n, at);
    if (n == 0) return true;
    // The whole array is bounds-checked at once, so the reads inside the loop need no checks of
    // their own.
    if (!Need(uint64_t(n) * COLLISION_OBJECT_BYTES, op, "the collision objects")) return false;
    CCore::SCollisionObject* objects = TrackedNewArray<CCore::SCollisionObject>(size_t(n));
    if (!objects) return Refuse("%s, no memory for %d collision objects", op, n);
    // The core takes the array before it is filled, so an allocated array stays with the core.
    m_pCore->m_pCollisionObjects = objects;
    m_pCore->m_nNumCollisionObjects = n;
    for (int32_t i = 0; i < n; ++i) {
        CCore::SCollisionObject& o = objects[i];
        for (float& f : o.m_afCenter1) f = ReadF32();
        for (float& f : o.m_afCenter2) f = ReadF32();
        o.m_fRadius = ReadF32();
        o.m_strName.AssignField(reinterpret_cast<const char*>(m_cReader.Span(256).data()), 256);
        // Centres are converted after reading because conversion needs all three components of a
        // point.
        ConvertPoints(o.m_afCenter1, 1);
        ConvertPoints(o.m_afCenter2, 1);
    }
    return true;
}

bool CStParser::ParseWind() {
    // When the settings section said there is no wind data, the file has no wind section and the
    // wind parameters are left untouched.
    if (!m_bHasWindData) return true;
    if (!Need(WIND_PARAMS_BYTES, "CStParser::ParseWind", "the wind parameters")) return false;
    uint32_t words[WIND_PARAMS_BYTES / 4];
    // Each word is read through ReadU32 so it gets the file's byte order, and only then is the set
    // copied into the parameter struct.
    for (uint32_t& w : words) w = ReadU32();
    CWind::SParams params;
    std::memcpy(&params, words, sizeof params);
    m_pCore->m_cWind.SetParams(params);
    return true;
}

bool CStParser::ParseMaterials() {
    const char* op = "CStParser::ParseMaterials";
    if (!Need(4, op, "the material count")) return false;
    const uint32_t at = uint32_t(m_cReader.Offset());
    const int32_t m = ReadI32();
    if (m < 0) return Refuse("%s, negative material count %d at offset %u", op, m, at);
    if (!Need(uint64_t(m) * MATERIAL_BYTES, op, "the materials")) return false;

    // Up to STAGED_MATERIALS records are staged in the parser's own array. Larger counts get a
    // heap array that is freed at the end on both success and failure.
    SMaterialSerial* staging = m_asStaging;
    if (m > STAGED_MATERIALS) {
        CCore::PrintToStdout("warning, avoidable heap allocation in CStParser::ParseMaterials\n");
        staging = TrackedNewArray<SMaterialSerial>(size_t(m));
        if (!staging) return Refuse("%s, no memory to stage %d materials", op, m);
    }
    // The records are copied raw first, so every number in them is still in the file's byte order
    // and is swapped by hand below.
    for (int32_t i = 0; i < m; ++i) m_cReader.Bytes(staging[i].m_aBytes, MATERIAL_BYTES);

    bool ok = true;
    if (m > 0) {
        StMaterialInfo* materials = TrackedNewArray<StMaterialInfo>(size_t(m));
        if (!materials) {
            ok = Refuse("%s, no memory for %d materials", op, m);
        } else {
            m_pGeometry->m_pMaterials = materials;
            m_pGeometry->m_nNumMaterials = m;
            for (int32_t i = 0; i < m; ++i) {
                const uint8_t* rec = staging[i].m_aBytes;
                StMaterialInfo& out = materials[i];
                ByteReader r(rec, MATERIAL_BYTES);
                // Reads a 32-bit float at a byte offset in the record, swapped when the file needs
                // it.
                auto f32 = [&](size_t off) {
                    const uint32_t w = r.At<uint32_t>(off);
                    return std::bit_cast<float>(m_bSwapBytes ? __builtin_bswap32(w) : w);
                };
                for (int layer = 0; layer < StMaterialInfo::NUM_TEXTURE_LAYERS; ++layer)
                    out.m_astrTextureLayers[layer].AssignField(reinterpret_cast<const char*>(rec + 256 * layer), 256);
                // These bytes are copied as stored, with no byte swap.
                std::memcpy(out.m_afExtra, rec + 1280, sizeof out.m_afExtra);
                for (int c = 0; c < 4; ++c) {
                    out.m_afAmbient[c] = f32(1296 + 4 * c);
                    out.m_afDiffuse[c] = f32(1312 + 4 * c);
                    out.m_afSpecular[c] = f32(1328 + 4 * c);
                    out.m_afTransmission[c] = f32(1344 + 4 * c);
                }
                out.m_fShininess = f32(1360);
                out.m_fLightScalar = f32(1364);
                out.m_fAlphaScalar = f32(1368);
                out.m_fAmbientContrast = f32(1372);
                out.m_fTransmissionParam1 = f32(1376);
                out.m_fTransmissionParam2 = f32(1380);
                const uint32_t culling = r.At<uint32_t>(1384);
                out.m_uiFaceCulling = m_bSwapBytes ? __builtin_bswap32(culling) : culling;
                out.m_strName.AssignField(reinterpret_cast<const char*>(rec + 1392), 256);
            }
        }
    }
    // The staging array is freed only when it came from the heap.
    if (staging != m_asStaging) TrackedDeleteArray(staging);
    return ok;
}

bool CStParser::ParseGeometryLods() {
    const char* op = "CStParser::ParseGeometryLods";
    // The four kinds are read in kKindNames order: branch, frond, leaf-mesh, leaf-card. Counts
    // above MAX_LODS are refused so the fixed-size LOD arrays cannot overflow.
    for (int kind = 0; kind < 4; ++kind) {
        if (!Need(4, op, "a LOD count")) return false;
        const uint32_t at = uint32_t(m_cReader.Offset());
        const int32_t count = ReadI32();
        if (count < 0) return Refuse("%s, negative %s LOD count %d at offset %u", op, kKindNames[kind], count, at);
        if (count > CCore::MAX_LODS)
            return Refuse("%s, %s LOD count %d above %d at offset %u", op, kKindNames[kind], count, int(CCore::MAX_LODS), at);
        // Only counts and flags are read here; the arrays of each LOD are found later in the data
        // blocks by LayOut.
        m_anLodCounts[kind] = count;
        for (int32_t i = 0; i < count; ++i) {
            if (kind < 3) {
                STriangleLod& l = m_asTriangleLods[kind][i];
                if (!Need(4, op, "a LOD entry")) return false;
                const uint32_t vAt = uint32_t(m_cReader.Offset());
                l.m_nNumVertices = ReadI32();
                if (l.m_nNumVertices < 0)
                    return Refuse("%s, negative vertex count %d in %s LOD %d at offset %u", op, l.m_nNumVertices,
                                  kKindNames[kind], i, vAt);
                // A LOD with no vertices stores nothing more in the file, so its
                // texture-coordinate flag, wind value and draw-call count keep their Reset values.
                if (l.m_nNumVertices > 0) {
                    if (!Need(12, op, "a LOD entry")) return false;
                    l.m_bHasTexCoords2 = ReadU32() != 0;
                    l.m_fWindValue = ReadF32();
                    const uint32_t dAt = uint32_t(m_cReader.Offset());
                    l.m_nNumDrawCalls = ReadI32();
                    if (l.m_nNumDrawCalls < 0)
                        return Refuse("%s, negative draw-call count %d in %s LOD %d at offset %u", op,
                                      l.m_nNumDrawCalls, kKindNames[kind], i, dAt);
                }
            } else {
                // A leaf-card entry holds its draw-call count and wind value. The card count is
                // found later as the sum of its draw calls' counts.
                SLeafCardLod& l = m_asLeafCardLods[i];
                if (!Need(8, op, "a LOD entry")) return false;
                const uint32_t dAt = uint32_t(m_cReader.Offset());
                l.m_nNumDrawCalls = ReadI32();
                l.m_fWindValue = ReadF32();
                if (l.m_nNumDrawCalls < 0)
                    return Refuse("%s, negative draw-call count %d in %s LOD %d at offset %u", op, l.m_nNumDrawCalls,
                                  kKindNames[kind], i, dAt);
            }
        }
    }
    return true;
}

bool CStParser::ParseBillboards() {
    const char* op = "CStParser::ParseBillboards";
    if (!Need(VERTICAL_BILLBOARD_BYTES, op, "the vertical billboards")) return false;
    CCore::SVerticalBillboards& v = m_pGeometry->m_sVertBillboards;
    v.m_nMaterialIndex = ReadI32();
    v.m_fWidth = ReadF32();
    v.m_fTop = ReadF32();
    v.m_fBottom = ReadF32();
    const uint32_t at = uint32_t(m_cReader.Offset());
    const int32_t images = ReadI32();
    if (images < 0) return Refuse("%s, negative billboard image count %d at offset %u", op, images, at);
    // The image data itself is taken from the float block at the end of LayOut.
    v.m_nNumImages = images;

    if (!Need(HORIZONTAL_BILLBOARD_BYTES, op, "the horizontal billboard")) return false;
    CCore::SHorizontalBillboard& h = m_pGeometry->m_sHorzBillboard;
    h.m_bPresent = ReadU32() != 0;
    h.m_uiStoredValue = ReadU32();
    for (float& f : h.m_afTexCoords) f = ReadF32();
    for (float& f : h.m_afPositions) f = ReadF32();
    // The rectangle below is built after the flip, so it matches the run-time convention.
    if (m_bFlipTexCoords) FlipV(h.m_afTexCoords, 4);
    const float* t = h.m_afTexCoords;
    // The rectangle is built from texture coordinates 2, 5, 0 and 3: the first two values are t[2]
    // and t[5], and the last two are t[2] - t[0] and t[5] - t[3].
    h.m_afRect[0] = t[2];
    h.m_afRect[1] = t[5];
    h.m_afRect[2] = t[2] - t[0];
    h.m_afRect[3] = t[5] - t[3];
    ConvertPoints(h.m_afPositions, 4);
    return true;
}

bool CStParser::ParseDataBlocks() {
    const char* op = "CStParser::ParseDataBlocks";
    if (!Need(BLOCK_COUNT_BYTES, op, "the data block counts")) return false;
    static const char* const kBlockNames[NUM_BLOCKS] = {"float", "draw-call", "byte", "16-bit index", "32-bit index"};
    static const uint32_t kElementBytes[NUM_BLOCKS] = {4, 4, 1, 2, 4};
    uint64_t total = 0;
    // Five counts follow, one per block, in elements. The byte sizes come from kElementBytes.
    for (int b = 0; b < NUM_BLOCKS; ++b) {
        const uint32_t at = uint32_t(m_cReader.Offset());
        const int32_t count = ReadI32();
        if (count < 0) return Refuse("%s, negative %s block count %d at offset %u", op, kBlockNames[b], count, at);
        m_asBlocks[b].m_nCount = count;
        total += uint64_t(count) * kElementBytes[b];
    }
    // For example, counts of 10 floats, 5 draw-call words, 3 bytes, 4 shorts and 0 ints need 40 +
    // 20 + 3 + 8 + 0 = 71 bytes.
    if (!Need(total, op, "the data blocks")) return false;
    // The blocks lie back to back in the fixed block order. In the example above the 16-bit block
    // starts 63 bytes in, so it can be misaligned, which AlignIndexBlock deals with later.
    uint64_t offset = m_cReader.Offset();
    for (int b = 0; b < NUM_BLOCKS; ++b) {
        m_asBlocks[b].m_pStart = m_pBuffer + offset;
        m_asBlocks[b].m_uiOffset = uint32_t(offset);
        m_asBlocks[b].m_uiCursor = 0;
        offset += uint64_t(m_asBlocks[b].m_nCount) * kElementBytes[b];
    }

    // Every LOD's arrays must lie inside their blocks before anything is rewritten.
    if (!LayOut(false)) return false;
    // The dry pass moved the cursors, and they must start at zero again for the second LayOut pass
    // in SetupGeometry.
    for (SDataBlock& b : m_asBlocks) b.m_uiCursor = 0;

    m_cReader.Skip(size_t(total));
    // Swapping happens only after the dry pass has checked the whole layout, and it rewrites the
    // caller's buffer in place. The byte block has nothing to swap.
    if (m_bSwapBytes) {
        Swap4(m_asBlocks[BLOCK_FLOATS].m_pStart, uint64_t(m_asBlocks[BLOCK_FLOATS].m_nCount));
        Swap4(m_asBlocks[BLOCK_WORDS].m_pStart, uint64_t(m_asBlocks[BLOCK_WORDS].m_nCount));
        Swap2(m_asBlocks[BLOCK_SHORTS].m_pStart, uint64_t(m_asBlocks[BLOCK_SHORTS].m_nCount));
        Swap4(m_asBlocks[BLOCK_INTS].m_pStart, uint64_t(m_asBlocks[BLOCK_INTS].m_nCount));
    }
    return true;
}

bool CStParser::ParseUserStrings() {
    const char* op = "CStParser::ParseUserStrings";
    // Five string sizes follow, and all five strings are then read into a single allocation.
    if (!Need(20, op, "the user string sizes")) return false;
    int32_t sizes[5];
    uint64_t total = 0;
    for (int k = 0; k < 5; ++k) {
        const uint32_t at = uint32_t(m_cReader.Offset());
        sizes[k] = ReadI32();
        if (sizes[k] < 0) return Refuse("%s, negative size %d of user string %d at offset %u", op, sizes[k], k, at);
        total += uint64_t(sizes[k]);
    }
    if (!Need(total, op, "the user strings")) return false;
    uint8_t* block = TrackedNewBytes(size_t(total));
    if (!block) return Refuse("%s, no memory for %llu bytes of user strings", op, (unsigned long long)total);
    m_cReader.Bytes(block, size_t(total));
    // The core owns the one block, and each user string pointer is a slice of it at the running
    // sum of the earlier sizes.
    m_pCore->m_pUserStringBlock = block;
    uint64_t start = 0;
    for (int k = 0; k < 5; ++k) {
        m_pCore->m_apUserStrings[k] = block + start;
        m_pCore->m_anUserStringSizes[k] = sizes[k];
        start += uint64_t(sizes[k]);
    }
    return true;
}

bool CStParser::AlignIndexBlock(int block) {
    SDataBlock& b = m_asBlocks[block];
    const size_t align = block == BLOCK_SHORTS ? alignof(uint16_t) : alignof(uint32_t);
    // The check uses the real address in memory, since a block's offset in the file says nothing
    // about how the caller's buffer is aligned.
    if (reinterpret_cast<uintptr_t>(b.m_pStart) % align == 0) return true;
    // A block that lies misaligned in the image moves into an aligned copy of its own.
    if (block == BLOCK_SHORTS) {
        uint16_t* copy = TrackedNewArray<uint16_t>(size_t(b.m_nCount));
        if (!copy) return Refuse("CStParser::SetupGeometry, no memory to align %d 16-bit indices", b.m_nCount);
        std::memcpy(copy, b.m_pStart, size_t(b.m_nCount) * 2);
        // The geometry keeps the copy, and the block now points at it, so LayOut hands out index
        // pointers into the copy. The copy is made after the swap, so it holds values in the
        // current byte order.
        m_pGeometry->m_pIndexCopy16 = copy;
        b.m_pStart = reinterpret_cast<uint8_t*>(copy);
    } else {
        uint32_t* copy = TrackedNewArray<uint32_t>(size_t(b.m_nCount));
        if (!copy) return Refuse("CStParser::SetupGeometry, no memory to align %d 32-bit indices", b.m_nCount);
        std::memcpy(copy, b.m_pStart, size_t(b.m_nCount) * 4);
        m_pGeometry->m_pIndexCopy32 = copy;
        b.m_pStart = reinterpret_cast<uint8_t*>(copy);
    }
    return true;
}

bool CStParser::SetupGeometry() {
    if (!AlignIndexBlock(BLOCK_SHORTS) || !AlignIndexBlock(BLOCK_INTS)) return false;
    CCore::SGeometry& g = *m_pGeometry;
    // All three triangle kinds share one record array. It is split into branches, then fronds,
    // then leaf meshes.
    const int32_t triangleLods = m_anLodCounts[0] + m_anLodCounts[1] + m_anLodCounts[2];
    if (triangleLods > 0) {
        g.m_pTriangles = TrackedNewArray<CCore::SIndexedTriangles>(size_t(triangleLods));
        if (!g.m_pTriangles) return Refuse("CStParser::SetupGeometry, no memory for %d LOD records", triangleLods);
    }
    if (m_anLodCounts[3] > 0) {
        g.m_pLeafCards = TrackedNewArray<CCore::SLeafCards>(size_t(m_anLodCounts[3]));
        if (!g.m_pLeafCards) return Refuse("CStParser::SetupGeometry, no memory for %d LOD records", m_anLodCounts[3]);
    }
    g.m_nNumBranchLods = m_anLodCounts[0];
    g.m_nNumFrondLods = m_anLodCounts[1];
    g.m_nNumLeafMeshLods = m_anLodCounts[2];
    g.m_nNumLeafCardLods = m_anLodCounts[3];
    // For example, counts of 3, 2 and 1 give branches at records 0 to 2, fronds starting at 3 and
    // leaf meshes at 5. A kind with no LODs gets a null pointer.
    g.m_pBranches = m_anLodCounts[0] > 0 ? g.m_pTriangles : nullptr;
    g.m_pFronds = m_anLodCounts[1] > 0 ? g.m_pTriangles + m_anLodCounts[0] : nullptr;
    g.m_pLeafMeshes = m_anLodCounts[2] > 0 ? g.m_pTriangles + m_anLodCounts[0] + m_anLodCounts[1] : nullptr;
    // This second pass must request exactly the same blocks in the same order as the dry pass,
    // which has already shown that they fit.
    return LayOut(true);
}

bool CStParser::Take(int block, uint64_t count, const char* what, int lod, uint8_t** where) {
    static const uint32_t kElementBytes[NUM_BLOCKS] = {4, 4, 1, 2, 4};
    static const char* const kBlockNames[NUM_BLOCKS] = {"float", "draw-call", "byte", "16-bit index", "32-bit index"};
    SDataBlock& b = m_asBlocks[block];
    // Counts and cursors are in elements, and the cursor never passes the block's count, so the
    // subtraction cannot wrap.
    if (count > uint64_t(b.m_nCount) - b.m_uiCursor) {
        char item[64];
        if (lod >= 0)
            FormatBounded(item, sizeof item, "%s LOD %d", what, lod);
        else
            FormatBounded(item, sizeof item, "%s", what);
        return Refuse("CStParser::ParseDataBlocks, %s: %llu values of the %s block needed at offset %u but %llu remain",
                      item, (unsigned long long)count, kBlockNames[block],
                      uint32_t(b.m_uiOffset + b.m_uiCursor * kElementBytes[block]),
                      (unsigned long long)(uint64_t(b.m_nCount) - b.m_uiCursor));
    }
    // With where null only the cursor moves, which is how the dry pass checks the layout without
    // handing out pointers.
    if (where) *where = b.m_pStart + b.m_uiCursor * kElementBytes[block];
    b.m_uiCursor += count;
    return true;
}

bool CStParser::TakeDrawCalls(uint64_t count, const char* unit, const char* what, int lod, bool assign,
                              const CCore::SDrawCall*& calls, uint64_t& sum) {
    // Each draw call takes five words, or 20 bytes, of the draw-call block, so the cursor divided
    // by 5 is the index of the first draw call taken here.
    const uint64_t first = m_asBlocks[BLOCK_WORDS].m_uiCursor / 5;
    uint8_t* p = nullptr;
    if (!Take(BLOCK_WORDS, 5 * count, what, lod, assign ? &p : nullptr)) return false;
    calls = reinterpret_cast<const CCore::SDrawCall*>(p);
    sum = 0;
    for (uint64_t j = 0; j < count; ++j) {
        // Before the block is swapped the words are read in the file's byte order.
        const int32_t n = assign ? calls[j].m_nCount : DrawCallCount(first + j);
        if (n < 0)
            return Refuse("CStParser::ParseDataBlocks, negative %s count %d in draw call %llu of %s LOD %d at offset %u",
                          unit, n, (unsigned long long)j, what, lod,
                          uint32_t(m_asBlocks[BLOCK_WORDS].m_uiOffset + (first + j) * 20 + 8));
        // The sum is the number of indices, or of cards, that the following Takes must find.
        sum += uint64_t(n);
    }
    return true;
}

int32_t CStParser::DrawCallCount(uint64_t drawCall) const {
    // The count is the third word, at byte 8 of the 20-byte record, and it is swapped by hand when
    // the file needs it.
    const uint8_t* p = m_asBlocks[BLOCK_WORDS].m_pStart + drawCall * 20 + 8;
    uint32_t w;
    std::memcpy(&w, p, 4);
    return int32_t(m_bSwapBytes ? __builtin_bswap32(w) : w);
}

// Walks every LOD's arrays in file order, taking each one from its block. With assign false it
// only checks sizes and counts into dummy records. With assign true it stores pointers into the
// geometry records, then flips and converts the data.
bool CStParser::LayOut(bool assign) {
    auto floats = [](uint8_t* p) { return reinterpret_cast<float*>(p); };
    uint8_t* p = nullptr;
    uint8_t** at = assign ? &p : nullptr;

    // For each triangle LOD the floats are positions 3v, secondary positions 3v, texture
    // coordinates 2v and any optional pairs. The bytes are normals 3v, any tangents, v bytes and
    // any wind 6v. For example, a branch with 100 vertices, tangents, wind and no second
    // coordinates takes 800 floats and 1600 bytes.
    for (int kind = 0; kind < 3; ++kind) {
        CCore::SIndexedTriangles* records = nullptr;
        if (assign) {
            CCore::SGeometry& g = *m_pGeometry;
            records = kind == 0 ? g.m_pBranches : (kind == 1 ? g.m_pFronds : g.m_pLeafMeshes);
        }
        for (int32_t i = 0; i < m_anLodCounts[kind]; ++i) {
            const STriangleLod& l = m_asTriangleLods[kind][i];
            const uint64_t v = uint64_t(l.m_nNumVertices);
            const char* what = kKindNames[kind];
            CCore::SIndexedTriangles dummy;
            CCore::SIndexedTriangles& t = assign ? records[i] : dummy;
            t.m_nNumVertices = l.m_nNumVertices;
            t.m_nNumDrawCalls = l.m_nNumDrawCalls;
            // Without wind data the record keeps its own default wind value.
            if (m_bHasWindData) t.m_fWindValue = l.m_fWindValue;

            if (!Take(BLOCK_FLOATS, 3 * v, what, i, at)) return false;
            t.m_pPositions = floats(p);
            if (!Take(BLOCK_FLOATS, 3 * v, what, i, at)) return false;
            t.m_pSecondaryPositions = floats(p);
            if (!Take(BLOCK_FLOATS, 2 * v, what, i, at)) return false;
            t.m_pTexCoords = floats(p);
            if (l.m_bHasTexCoords2) {
                if (!Take(BLOCK_FLOATS, 2 * v, what, i, at)) return false;
                t.m_pTexCoords2 = floats(p);
            }
            // Only fronds have the extra per-vertex float pairs, and only when wind data is
            // present.
            if (kind == 1 && m_bHasWindData) {
                if (!Take(BLOCK_FLOATS, 2 * v, what, i, at)) return false;
                t.m_pFrondValues = floats(p);
            }
            if (!Take(BLOCK_BYTES, 3 * v, what, i, at)) return false;
            t.m_pNormals = p;
            if (m_bHasTangents) {
                if (!Take(BLOCK_BYTES, 3 * v, what, i, at)) return false;
                t.m_pBinormals = p;
                if (!Take(BLOCK_BYTES, 3 * v, what, i, at)) return false;
                t.m_pTangents = p;
            }
            if (!Take(BLOCK_BYTES, v, what, i, at)) return false;
            t.m_pVertexBytes = p;
            if (m_bHasWindData) {
                if (!Take(BLOCK_BYTES, 6 * v, what, i, at)) return false;
                t.m_pWindData = p;
            }
            if (v > 0) {
                uint64_t indices = 0;
                if (!TakeDrawCalls(uint64_t(l.m_nNumDrawCalls), "index", what, i, assign, t.m_pDrawCalls, indices))
                    return false;
                // The index width follows the vertex count: up to 65535 vertices use the 16-bit
                // block and more use the 32-bit block.
                if (v <= 65535) {
                    if (!Take(BLOCK_SHORTS, indices, what, i, at)) return false;
                    t.m_pIndices16 = reinterpret_cast<uint16_t*>(p);
                } else {
                    if (!Take(BLOCK_INTS, indices, what, i, at)) return false;
                    t.m_pIndices32 = reinterpret_cast<uint32_t*>(p);
                }
            } else {
                // A LOD with no vertices takes no draw calls or indices and points at the shared
                // empty draw call instead.
                t.m_pDrawCalls = &CCore::c_sEmptyDrawCall;
            }

            if (assign) {
                if (m_bFlipTexCoords) {
                    FlipV(t.m_pTexCoords, v);
                    if (t.m_pTexCoords2) FlipV(t.m_pTexCoords2, v);
                }
                if (m_pFileCoordSys) {
                    ConvertPoints(t.m_pPositions, v);
                    ConvertPoints(t.m_pSecondaryPositions, v);
                    // Normals, binormals and tangents use stride 3, and wind data uses stride 6;
                    // only the first three bytes of each stride are remapped.
                    ConvertPacked(t.m_pNormals, v, 3);
                    if (m_bHasTangents) {
                        ConvertPacked(t.m_pBinormals, v, 3);
                        ConvertPacked(t.m_pTangents, v, 3);
                    }
                    if (m_bHasWindData) ConvertPacked(t.m_pWindData, v, 6);
                }
            }
        }
    }

    for (int32_t i = 0; i < m_anLodCounts[3]; ++i) {
        const SLeafCardLod& l = m_asLeafCardLods[i];
        const char* what = kKindNames[3];
        CCore::SLeafCards dummy;
        CCore::SLeafCards& c = assign ? m_pGeometry->m_pLeafCards[i] : dummy;
        c.m_nNumDrawCalls = l.m_nNumDrawCalls;
        if (m_bHasWindData) c.m_fWindValue = l.m_fWindValue;
        const uint64_t d = uint64_t(l.m_nNumDrawCalls);
        uint64_t cards = 0;
        if (d > 0) {
            // The card count is the sum of the draw calls' counts, so it is only known after they
            // are taken. Zero draw calls means zero cards.
            if (!TakeDrawCalls(d, "card", what, i, assign, c.m_pDrawCalls, cards)) return false;
        } else {
            c.m_pDrawCalls = &CCore::c_sEmptyDrawCall;
        }
        // Card counts are stored as int32, and the sum of many draw calls could be larger than
        // that.
        if (cards > uint64_t(INT32_MAX))
            return Refuse("CStParser::ParseDataBlocks, %llu cards in %s LOD %d are more than a file can hold",
                          (unsigned long long)cards, what, i);
        c.m_nNumCards = int32_t(cards);

        // Per card the floats are a centre of 3, two values per pair array, 8 texture values for
        // four corners, and 4 trailing values. Per card the bytes are normals, binormals and
        // tangents of 12 each (four corners of 3), 1 byte, and 5 wind bytes.
        if (!Take(BLOCK_FLOATS, 3 * cards, what, i, at)) return false;
        c.m_pCenters = floats(p);
        for (float*& pair : c.m_apPairs) {
            if (!Take(BLOCK_FLOATS, 2 * cards, what, i, at)) return false;
            pair = floats(p);
        }
        if (!Take(BLOCK_FLOATS, 8 * cards, what, i, at)) return false;
        c.m_pTexCoords = floats(p);
        if (!Take(BLOCK_BYTES, 12 * cards, what, i, at)) return false;
        c.m_pNormals = p;
        if (m_bHasTangents) {
            if (!Take(BLOCK_BYTES, 12 * cards, what, i, at)) return false;
            c.m_pBinormals = p;
            if (!Take(BLOCK_BYTES, 12 * cards, what, i, at)) return false;
            c.m_pTangents = p;
        }
        if (!Take(BLOCK_BYTES, cards, what, i, at)) return false;
        c.m_pCardBytes = p;
        if (m_bHasWindData) {
            if (!Take(BLOCK_BYTES, 5 * cards, what, i, at)) return false;
            c.m_pWindData = p;
        }
        if (!Take(BLOCK_FLOATS, 4 * cards, what, i, at)) return false;
        c.m_pExtra = floats(p);

        if (assign) {
            if (m_bFlipTexCoords) FlipV(c.m_pTexCoords, 4 * cards);
            if (m_pFileCoordSys) {
                ConvertPoints(c.m_pCenters, cards);
                // Normals and tangents are packed per corner, which makes 4 times the cards
                // entries of stride 3, while wind data is one 5-byte entry per card.
                ConvertPacked(c.m_pNormals, 4 * cards, 3);
                if (m_bHasTangents) {
                    ConvertPacked(c.m_pBinormals, 4 * cards, 3);
                    ConvertPacked(c.m_pTangents, 4 * cards, 3);
                }
                if (m_bHasWindData) ConvertPacked(c.m_pWindData, cards, 5);
            }
        }
    }

    CCore::SVerticalBillboards& vb = m_pGeometry->m_sVertBillboards;
    const uint64_t images = uint64_t(vb.m_nNumImages);
    // Each billboard image takes four floats, taken from the float block after all LOD data.
    if (!Take(BLOCK_FLOATS, 4 * images, "the billboard images", -1, at)) return false;
    if (assign) {
        vb.m_pImages = floats(p);
        if (m_bFlipTexCoords)
            for (uint64_t k = 0; k < images; ++k) {
                float* img = vb.m_pImages + 4 * k;
                // The second value of each image is mirrored about 1 and the fourth is negated.
                img[1] = 1.0f - img[1];
                img[3] = -img[3];
            }
    }
    return true;
}

// Remaps count packed xyz points with the source indices and signs from ParseCoordSys, and does
// nothing when no file system is set.
void CStParser::ConvertPoints(float* p, uint64_t count) const {
    if (!m_pFileCoordSys) return;
    for (uint64_t i = 0; i < count; ++i, p += 3) {
        // The input is copied first because a source component may already have been overwritten.
        // For example, with sources 0, 2, 1 and signs +, -, +, (4, 5, 6) becomes (4, -6, 5).
        const float in[3] = {p[0], p[1], p[2]};
        for (int c = 0; c < 3; ++c) p[c] = m_afConvertSign[c] * in[m_anConvertSource[c]];
    }
}

// Does the same remap as ConvertPoints for byte-packed vectors, using the lookup tables built in
// ParseCoordSys. Each output byte picks the table for its sign, so a negated component maps
// through the negate table.
void CStParser::ConvertPacked(uint8_t* p, uint64_t count, uint32_t stride) const {
    if (!m_pFileCoordSys) return;
    const uint8_t* lut[3];
    for (int c = 0; c < 3; ++c) lut[c] = m_aaucPacked[m_afConvertSign[c] < 0.0f ? 1 : 0];
    const int s0 = m_anConvertSource[0], s1 = m_anConvertSource[1], s2 = m_anConvertSource[2];
    for (uint64_t i = 0; i < count; ++i, p += stride) {
        const uint8_t in[3] = {p[0], p[1], p[2]};
        p[0] = lut[0][in[s0]];
        p[1] = lut[1][in[s1]];
        p[2] = lut[2][in[s2]];
    }
}

// Mirrors the second value of each pair about 1, so a value of 0.25 becomes 0.75.
void CStParser::FlipV(float* uv, uint64_t pairs) {
    for (uint64_t i = 0; i < pairs; ++i) uv[2 * i + 1] = 1.0f - uv[2 * i + 1];
}

}  // namespace Dendra
