#pragma once
// A tree model: everything one ".srt" file holds, laid out for the forest, the culling and the
// render interface. The geometry points into the file image, which the model owns. The class
// also carries the library's process-wide services: the error list, the temporary heap blocks,
// the whole-file reader and the run-time texture-coordinate convention.
#include <cstdint>
#include <string>
#include <vector>

#include "vegetation/core/CArray.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/core/FormatBounded.h"
#include "vegetation/tree/StMaterialInfo.h"
#include "vegetation/wind/CWind.h"

namespace Dendra {

class CStParser;

class CCore {
public:
    enum { MAX_LODS = 20 };
    enum EGeometryKind { BRANCHES = 0, FRONDS = 1, LEAF_CARDS = 2, LEAF_MESHES = 3 };

    // Five 32-bit words of a file's draw-call block.
    struct SDrawCall {
        int32_t m_nMaterialIndex;
        int32_t m_nStart;  // first index, or first card
        int32_t m_nCount;  // indices, or cards
        int32_t m_nExtra0;
        int32_t m_nExtra1;
    };
    static_assert(sizeof(SDrawCall) == 20);
    // The all-zero draw call that LODs without draw calls point at.
    static const SDrawCall c_sEmptyDrawCall;

    struct SLodProfile {
        float m_fNear = 100.0f;
        float m_fFar = 150.0f;
        float m_fBillboardStart = 500.0f;
        float m_fBillboardEnd = 800.0f;
        bool m_bEnabled = true;
        float m_f3dRange = 50.0f;
        float m_fBillboardRange = 300.0f;
    };

    // One LOD of branches, fronds or leaf meshes. Every pointer points into the file image.
    struct SIndexedTriangles {
        int32_t m_nNumDrawCalls = 0;
        const SDrawCall* m_pDrawCalls = nullptr;
        uint16_t* m_pIndices16 = nullptr;
        uint32_t* m_pIndices32 = nullptr;
        int32_t m_nNumVertices = 0;
        float* m_pPositions = nullptr;           // 3 per vertex
        float* m_pSecondaryPositions = nullptr;  // 3 per vertex
        uint8_t* m_pNormals = nullptr;           // packed, 3 bytes per vertex
        uint8_t* m_pBinormals = nullptr;         // packed, or null without tangents
        uint8_t* m_pTangents = nullptr;          // packed, or null without tangents
        float* m_pTexCoords = nullptr;           // 2 per vertex
        float* m_pTexCoords2 = nullptr;          // 2 per vertex, or null
        uint8_t* m_pVertexBytes = nullptr;       // 1 per vertex
        float m_fWindValue = 1.0f;
        uint8_t* m_pWindData = nullptr;          // 6 bytes per vertex, or null
        float* m_pFrondValues = nullptr;         // 2 per vertex, fronds with wind data only

        bool HasGeometry() const {
            return m_nNumVertices > 0 && m_pPositions && m_nNumDrawCalls > 0 && m_pDrawCalls &&
                   (m_pIndices16 || m_pIndices32);
        }
    };

    // One LOD of leaf cards.
    struct SLeafCards {
        int32_t m_nNumDrawCalls = 0;
        const SDrawCall* m_pDrawCalls = nullptr;
        int32_t m_nNumCards = 0;
        float* m_pCenters = nullptr;             // 3 per card
        float* m_apPairs[3] = {};                // three arrays of 2 per card
        uint8_t* m_pNormals = nullptr;           // 4 corners x 3 bytes per card
        uint8_t* m_pBinormals = nullptr;         // 4 x 3 per card, or null
        uint8_t* m_pTangents = nullptr;          // 4 x 3 per card, or null
        float* m_pTexCoords = nullptr;           // 4 corners x (u, v) per card
        uint8_t* m_pCardBytes = nullptr;         // 1 per card
        float m_fWindValue = 1.0f;
        uint8_t* m_pWindData = nullptr;          // 5 bytes per card, or null
        float* m_pExtra = nullptr;               // 4 per card

        bool HasGeometry() const {
            if (m_nNumDrawCalls <= 0 || !m_pDrawCalls || !m_pCenters) return false;
            for (int32_t i = 0; i < m_nNumDrawCalls; ++i)
                if (m_pDrawCalls[i].m_nCount > 0) return true;
            return false;
        }
    };

    struct SVerticalBillboards {
        int32_t m_nMaterialIndex = 0;
        int32_t m_nNumImages = 0;
        float m_fWidth = -1.0f;
        float m_fTop = -1.0f;
        float m_fBottom = -1.0f;
        float* m_pImages = nullptr;  // (u, v, width, height) per image
    };

    struct SHorizontalBillboard {
        bool m_bPresent = false;
        uint32_t m_uiStoredValue = 0;
        float m_afPositions[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        float m_afTexCoords[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        float m_afRect[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    };

    struct SGeometry {
        int32_t m_nNumMaterials = 0;
        StMaterialInfo* m_pMaterials = nullptr;
        int32_t m_nNumBranchLods = 0;
        SIndexedTriangles* m_pBranches = nullptr;
        int32_t m_nNumFrondLods = 0;
        SIndexedTriangles* m_pFronds = nullptr;
        int32_t m_nNumLeafMeshLods = 0;
        SIndexedTriangles* m_pLeafMeshes = nullptr;
        int32_t m_nNumLeafCardLods = 0;
        SLeafCards* m_pLeafCards = nullptr;
        SVerticalBillboards m_sVertBillboards;
        SHorizontalBillboard m_sHorzBillboard;
        SIndexedTriangles* m_pTriangles = nullptr;  // branch, frond and leaf-mesh LODs, owned
        // Aligned copies of index blocks that lay misaligned in the file image, owned.
        uint16_t* m_pIndexCopy16 = nullptr;
        uint32_t* m_pIndexCopy32 = nullptr;
    };

    struct SCollisionObject {
        CStrBuf256 m_strName;
        float m_afCenter1[3] = {0.0f, 0.0f, 0.0f};
        float m_afCenter2[3] = {0.0f, 0.0f, 0.0f};
        float m_fRadius = -1.0f;
    };

    // The process-wide error list: at most 20 messages, the newest first.
    class CErrorHandler;

    CCore();
    CCore(const CCore&) = delete;
    CCore& operator=(const CCore&) = delete;
    virtual ~CCore();

    // Reads and parses one ".srt" file, from the registered virtual disks or from the disk.
    // A missing, empty or short file fails without a message; parse failures report.
    bool LoadTree(const char* path);
    // Parses a whole file image held in a tracked byte block of exactly `size` bytes; the
    // model takes the block over either way. `name` becomes the model's name on success.
    bool LoadTreeFromImage(uint8_t* image, uint32_t size, const char* name);

    bool SetLodRange(const SLodProfile& profile);
    void DeleteGeometry(bool keepBillboardImages);
    // Levels to draw for an LOD value, in the order branches, fronds, leaf cards, leaf meshes.
    void ComputeLodLevels(float lodValue, int8_t* levels) const;

    CWind& GetWind() { return m_cWind; }
    const CWind& GetWind() const { return m_cWind; }
    const char* GetName() const { return m_strName.c_str(); }
    const SGeometry& GetGeometry() const { return m_sGeometry; }
    SGeometry& GetGeometry() { return m_sGeometry; }
    const SLodProfile& GetLodProfile() const { return m_sLodProfile; }
    const SLodProfile& GetLodProfileSquared() const { return m_sLodProfileSquared; }
    const float* GetBoundingBox() const { return m_afBoundingBox; }
    int32_t GetNumCollisionObjects() const { return m_nNumCollisionObjects; }
    const SCollisionObject* GetCollisionObjects() const { return m_pCollisionObjects; }
    // User string k (0 to 4) and its size in bytes; the bytes carry no terminator.
    const uint8_t* GetUserString(int k) const { return k >= 0 && k < 5 ? m_apUserStrings[k] : nullptr; }
    int32_t GetUserStringSize(int k) const { return k >= 0 && k < 5 ? m_anUserStringSizes[k] : 0; }
    int32_t GetNumLods(EGeometryKind kind) const;

    bool HasBranches() const { return m_bHasBranches; }
    bool HasFronds() const { return m_bHasFronds; }
    bool HasLeafCards() const { return m_bHasLeafCards; }
    bool HasLeafMeshes() const { return m_bHasLeafMeshes; }
    bool HasVerticalBillboards() const { return m_bHasVertBillboards; }
    bool HasHorizontalBillboard() const { return m_bHasHorzBillboard; }
    bool OwnsFileImage() const { return m_bOwnsFileImage; }
    bool OwnsBillboardImages() const { return m_bOwnsBillboardImages; }

    // ---- process-wide services ----

    // Formats a message (at most 255 characters) and adds it to the error list.
    template <class... Args>
    static void SetError(plat::AFormat<Args...> format, const Args&... args) {
        char text[256];
        FormatBounded(text, sizeof text, format, args...);
        AddError(text);
    }
    static void AddError(const char* text);
    // The messages in the list, newest first. The library itself never reads them back.
    static std::vector<std::string> GetErrors();
    // Destroys the error list and releases every unlocked temporary block.
    static void ReleaseGlobals();

    // Temporary heap blocks (16, shared by the render interface's per-frame scratch arrays).
    static void* LockTmpBuffer(uint32_t size, const char* owner, int& handle);
    static bool UnlockTmpBuffer(int handle);
    static bool DeleteAllTmpHeapBlocks(uint32_t minimumSize);

    // A tracked byte block holding the whole file, or null; size is its length (0 on failure).
    static uint8_t* LoadFileIntoBuffer(const char* path, uint32_t& size);

    // Whether texture v coordinates run downward at run time; a file written with the other
    // convention is flipped as it loads. False at start; the game's renderer sets it.
    static void SetTextureConvention(bool flipped);
    static bool GetTextureConvention();

protected:
    // Writes a text on the standard output (the library's two console messages).
    static void PrintToStdout(const char* text);

private:
    friend class CStParser;

    static void CreateErrorList();
    void ReleaseLoad();
    void ReleaseGeometryArrays();
    void ComputePresenceFlags();

    CStrBuf256 m_strName;
    uint8_t* m_pFileImage = nullptr;
    SGeometry m_sGeometry;
    SLodProfile m_sLodProfile;
    SLodProfile m_sLodProfileSquared{10000.0f, 22500.0f, 250000.0f, 640000.0f, true, 12500.0f, 390000.0f};
    bool m_bHasBranches = false;
    bool m_bHasFronds = false;
    bool m_bHasLeafCards = false;
    bool m_bHasLeafMeshes = false;
    bool m_bHasVertBillboards = false;
    bool m_bHasHorzBillboard = false;
    CWind m_cWind;
    float m_afBoundingBox[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f,
                                -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    int32_t m_nNumCollisionObjects = 0;
    SCollisionObject* m_pCollisionObjects = nullptr;
    uint8_t* m_pUserStringBlock = nullptr;
    uint8_t* m_apUserStrings[5] = {};
    int32_t m_anUserStringSizes[5] = {};
    bool m_bOwnsFileImage = false;
    bool m_bOwnsBillboardImages = false;
};

// A base tree of a forest.
class CTree : public CCore {
public:
    CTree() = default;
    ~CTree() override = default;
};

}  // namespace Dendra
