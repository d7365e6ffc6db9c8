#pragma once
// The zone data resource: what a zone's terrain file (".ezo") says about its grid, lights,
// fog, colours, water and sky, and the zone's high-dynamic-range values from its in-game
// environment block. The terrain scene manager keeps the current zone and reads it
// everywhere. Its Unload keeps everything (a zone's data stays until the resource is
// deleted).
//
// A zone the later steps cannot serve is refused by its reader: a wrong magic, a version
// other than 1 and 2, a chunk size of 1 to 7, a patch size below 1, cells per patch side
// outside 1 to 255, or a grid beyond the caps below. Its grid-ready flag then stays clear and
// Load answers false.
#include <array>
#include <cstdint>
#include <vector>

#include "common/io/ByteReader.h"
#include "common/string/MoString.h"
#include "engine/resource/QelRsc.h"
#include "engine/scene/QelAABB.h"

class MoMappedFile;

// One water volume: the box and the height of its surface.
struct QelWaterBox {
    QelAABB box;
    float height = 0.0f;

    // Strictly inside on x and z.
    bool Contains(float x, float z) const;
    // Inside and below the surface.
    bool IsUnderWater(float x, float y, float z) const;
};

// The caps of the zone grid, far above any real zone, so that no count read from a file
// sizes an allocation unchecked. Products of counts are computed in 64 bits.
struct QelZoneCaps {
    static constexpr uint32_t kMaxPatchRows = 256;
    static constexpr uint32_t kMaxPatchCols = 256;
    static constexpr uint32_t kMaxCellsPerSide = 65535;
    // Patch vertices index a 16-bit index buffer: W x y + x must fit.
    static constexpr uint32_t kMaxCellsPerPatch = 255;
    // The world grid (one cell per zone cell, N x N) is refused beyond this many cells.
    static constexpr uint64_t kMaxWorldGridCells = uint64_t(8192) * 8192;
};

class QelTZone : public QelRsc {
public:
    using Colour = std::array<float, 4>;

    static constexpr uint32_t kZoneMagic = 0x00101010;
    static constexpr uint32_t kInGameMagic = 0x09090808;
    // The in-game block's ids, four and five hexadecimal digits as they stand.
    static constexpr uint32_t kInGameMagicId = 0x5000;
    static constexpr uint32_t kMiddleGrayId = 0x5010;
    static constexpr uint32_t kLuminanceBlendId = 0x5011;
    static constexpr uint32_t kBloomScaleId = 0x50012;
    static constexpr uint32_t kStarScaleId = 0x50013;
    static constexpr uint32_t kGlareTypeId = 0x50014;
    static constexpr uint32_t kHDRColourId = 0x50015;

    QelTZone();

    // Reads the named file through the zone resource manager once; false when it cannot be
    // read or is refused, and at once when the zone is loaded already.
    bool Load(const MoString& name) override;
    void Unload() override {}

    // Fills the zone from the bytes at the reader's position; true when the zone is usable
    // (the grid-ready flag).
    bool LoadTZone(MoMappedFile& reader);
    bool LoadTZone(ByteReader bytes);
    // Only the zone's name and grid (version 1's fixed part, version 2's chunks 0x1001,
    // 0x1002 and 0x2003 to 0x2009; others skipped), without lights or any other effect.
    enum class HeaderRead { kRead, kBadMagic, kNotRead };
    HeaderRead ReadHeader(ByteReader bytes);
    // Reads the in-game block to the end of the data; with apply, pushes the values to the
    // terrain scene manager of the render device's world.
    void LoadInGameEnv(MoMappedFile& reader, bool apply);
    void LoadInGameEnv(ByteReader bytes, bool apply);
    // Writes the seven chunks of the in-game block (84 bytes). With takeCurrent the values
    // of the terrain scene manager (its zone's, else its defaults) are copied in first.
    bool SaveInGameEnv(const MoString& path, bool takeCurrent);
    // The block's bytes as SaveInGameEnv writes them.
    std::vector<uint8_t> InGameEnvBytes() const;

    // The zone's file title followed by "_%d_%d.epa".
    MoString GetPatchFileName(int32_t row, int32_t column) const;
    uint32_t GetMaskColour(uint32_t index) const { return m_MaskColours[index & 0xff]; }

    // Sky range := x * (trunc(7 / x) + 1) with x the patch size, the division in floating
    // point; 0 for a patch size of 0.
    void UpdateSkyRangeForScaleSeven();
    static float SkyRangeForScaleSeven(float patchSize);

    uint32_t GetCellsPerPatch() const { return cellsPerPatch_; }
    void SetCellsPerPatch(uint32_t cells) { cellsPerPatch_ = cells; }
    float GetCellSize() const { return cellSize_; }
    void SetCellSize(float size) { cellSize_ = size; }
    float GetSkyScale() const { return skyScale_; }
    void SetSkyScale(float scale) { skyScale_ = scale; }
    float GetSkyRange() const { return skyRange_; }
    // Cells per patch side x cell size.
    float GetPatchSize() const { return float(cellsPerPatch_) * cellSize_; }

    // ---- The zone's data, in the order of the file's fields ----
    uint8_t m_bGridReady = 0;
    int32_t m_nUnused[2] = {0, 0};
    uint32_t m_nVertsX = 0;
    uint32_t m_nVertsZ = 0;
    uint32_t m_nCellsX = 0;
    uint32_t m_nCellsZ = 0;
    uint32_t m_nVertsPerPatch = 0;

protected:
    uint32_t cellsPerPatch_ = 0;

public:
    uint32_t m_nPatchCols = 0;
    uint32_t m_nPatchRows = 0;

protected:
    float cellSize_ = 10.0f;

public:
    MoString m_strSkyTexture1;
    MoString m_strSkyTexture3;
    MoString m_strSkyTexture2;
    MoString m_strZoneImage;

protected:
    float skyScale_ = 1000.0f;

public:
    Colour m_GlobalAmbient{0.5f, 0.5f, 0.5f, 0.5f};
    Colour m_SunAmbient{1.0f, 1.0f, 1.0f, 1.0f};
    Colour m_SunDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Colour m_MaterialAmbient{0.5f, 0.5f, 0.5f, 0.5f};
    Colour m_MaterialDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Colour m_FogColour{0.5f, 0.5f, 0.5f, 1.0f};
    Colour m_MaterialEmissive{0.0f, 0.0f, 0.0f, 0.0f};
    // Every simple-water entity receives these; no chunk writes them.
    Colour m_WaterEntityColour1{0.851f, 0.8f, 0.8f, 0.5f};
    Colour m_WaterEntityColour2{0.3185f, 0.3185f, 0.6f, 1.0f};
    Colour m_WaterEntityColour3{0.808594f, 0.70837f, 0.3494f, 1.0f};
    float m_fFogStart = 0.0f;
    float m_fFogEnd = 1200.0f;
    // Environment values 3 to 9 (renderer fog values 3 and 4, patch and object far
    // distances, the sea level, the mark fade top and bottom).
    float m_fEnvValue3 = 0.0f;
    float m_fEnvValue4 = 1000.0f;
    float m_fEnvValue5 = 3000.0f;
    float m_fEnvValue6 = 3000.0f;
    float m_fEnvValue7 = 0.0f;
    float m_fEnvValue8 = 40.0f;
    float m_fEnvValue9 = -200.0f;

protected:
    float skyRange_ = 0.0f;

public:
    float m_fValue2062 = 0.0f;
    uint32_t m_Values2030[8] = {};
    // The water surface: its colour; values 1, 2 and 3, the direction angle in degrees,
    // values 4 to 10 (in chunk order 0x206a to 0x2073); the height override with its flag;
    // value 11.
    Colour m_WaterColour{0.118f, 0.236f, 0.197f, 1.0f};
    float m_WaterValues[11] = {0.589f, 0.1f, 5.0f, 45.0f, 80.0f, 0.07f, 0.1f, 0.8f, 1.0f, 70.0f, 0.8f};
    float m_fWaterHeightOverride = 0.0f;
    uint8_t m_bWaterHeightOverride = 0;
    float m_fWaterValue11 = 0.0f;
    int32_t m_nValue20 = 20;
    float m_fSkyUpdate = 0.0f;
    float m_fFullDetailDistance = 1280.0f;
    uint32_t m_nTessTriangles = 0;
    uint32_t m_nTessSplits = 0;
    float m_fRefreshDistance = 100.0f;
    std::array<uint32_t, 256> m_SpareColours{};
    std::array<uint32_t, 256> m_MaskColours{};
    std::vector<QelWaterBox> m_WaterBoxes;
    MoString m_strGrassTexture;
    float m_fMiddleGray = 0.0f;
    float m_fLuminanceBlend = 0.5f;
    float m_fBloomScale = 1.0f;
    float m_fStarScale = 0.8f;
    int32_t m_nGlareType = 4;
    uint32_t m_dwHDRColour = 0xffffffff;

private:
    bool ReadVersion1(ByteReader& r);
    bool ReadVersion2(ByteReader& r);
    // The grid checks and the derived values; false for a zone that cannot be used.
    bool FinishRead();
};
