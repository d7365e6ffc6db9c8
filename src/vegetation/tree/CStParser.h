#pragma once
// Turns a whole ".srt" file image into a tree model. Nothing is copied: the geometry points
// into the image, which is rewritten in place where the file's byte order, coordinate system
// or texture convention differ from the run time. Every count and size is checked against
// the bytes left in its section or block before anything is allocated, swapped or converted.
#include <cstdint>

#include "common/io/ByteReader.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

class CCoordSys;

class CStParser {
public:
    // The on-disk sizes of the file's records.
    enum {
        PREFIX_BYTES = 84,
        COLLISION_OBJECT_BYTES = 284,
        WIND_PARAMS_BYTES = 152,
        MATERIAL_BYTES = 1648,
        VERTICAL_BILLBOARD_BYTES = 20,
        HORIZONTAL_BILLBOARD_BYTES = 88,
        BLOCK_COUNT_BYTES = 20,
        STAGED_MATERIALS = 20,
    };

    CStParser() { Reset(); }
    void Reset();

    bool Parse(uint32_t size, CCore::SGeometry* pGeometry, uint8_t* pMemBlock, CCore* core);

    // One serial material record, as stored.
    struct SMaterialSerial {
        uint8_t m_aBytes[MATERIAL_BYTES];
    };

private:
    enum { BLOCK_FLOATS, BLOCK_WORDS, BLOCK_BYTES, BLOCK_SHORTS, BLOCK_INTS, NUM_BLOCKS };

    struct SDataBlock {
        uint8_t* m_pStart = nullptr;
        uint64_t m_uiCursor = 0;   // elements taken so far
        int32_t m_nCount = 0;      // elements in the block
        uint32_t m_uiOffset = 0;   // file offset of the block's first byte
    };

    struct STriangleLod {
        int32_t m_nNumVertices = 0;
        int32_t m_nNumDrawCalls = 0;
        bool m_bHasTexCoords2 = false;
        float m_fWindValue = 1.0f;
    };
    struct SLeafCardLod {
        int32_t m_nNumDrawCalls = 0;
        float m_fWindValue = 1.0f;
    };

    bool ParseHeader();
    bool ParseCoordSys();
    bool ParseExtents();
    bool ParseLodProfile();
    bool ParseCollisionObjects();
    bool ParseWind();
    bool ParseMaterials();
    bool ParseGeometryLods();
    bool ParseBillboards();
    bool ParseDataBlocks();
    bool ParseUserStrings();
    bool SetupGeometry();

    // Walks every LOD's arrays through the block cursors. Without assign it only checks that
    // each array lies inside its block; with assign it points the geometry at them and
    // rewrites them for the run time.
    bool LayOut(bool assign);
    bool Take(int block, uint64_t count, const char* what, int lod, uint8_t** where);
    // Takes a LOD's draw calls and sums their count words (indices or cards).
    bool TakeDrawCalls(uint64_t count, const char* unit, const char* what, int lod, bool assign,
                       const CCore::SDrawCall*& calls, uint64_t& sum);
    bool AlignIndexBlock(int block);

    bool Need(uint64_t bytes, const char* op, const char* what);
    template <class... Args>
    bool Refuse(plat::AFormat<Args...> format, const Args&... args) {
        CCore::SetError(format, args...);
        return false;
    }

    uint32_t ReadU32() { return m_bSwapBytes ? m_cReader.U32BE() : m_cReader.U32(); }
    int32_t ReadI32() { return int32_t(ReadU32()); }
    float ReadF32();
    // A draw call's count word, read in the file's byte order before the block is swapped.
    int32_t DrawCallCount(uint64_t drawCall) const;

    void ConvertPoints(float* p, uint64_t count) const;
    void ConvertPacked(uint8_t* p, uint64_t count, uint32_t stride) const;
    static void FlipV(float* uv, uint64_t pairs);

    ByteReader m_cReader;
    uint8_t* m_pBuffer = nullptr;
    uint32_t m_uiSize = 0;
    CCore::SGeometry* m_pGeometry = nullptr;
    CCore* m_pCore = nullptr;
    SDataBlock m_asBlocks[NUM_BLOCKS];
    int32_t m_nFileCoordSys = 0;
    const CCoordSys* m_pFileCoordSys = nullptr;  // set only when the file must be converted
    int m_anConvertSource[3] = {0, 1, 2};        // the composed conversion, per component
    float m_afConvertSign[3] = {1.0f, 1.0f, 1.0f};
    uint8_t m_aaucPacked[2][256] = {};           // a packed byte converted, kept or negated
    bool m_bSwapBytes = false;
    bool m_bFileTextureConvention = false;
    bool m_bFlipTexCoords = false;
    bool m_bHasWindData = true;
    bool m_bHasTangents = true;
    int32_t m_anLodCounts[4] = {};  // branches, fronds, leaf meshes, leaf cards (file order)
    STriangleLod m_asTriangleLods[3][CCore::MAX_LODS];
    SLeafCardLod m_asLeafCardLods[CCore::MAX_LODS];
    SMaterialSerial m_asStaging[STAGED_MATERIALS];
};

}  // namespace Dendra
