#pragma once
// Turns the text written over characters in the world into textures: the FreeType face of
// the current language, single characters rasterised into cached ARGB glyphs with a soft
// black outline, glyphs copied into Direct3D textures, and the text textures kept while
// they are drawn at least every ten seconds. It owns the two drawers (battle messages,
// talk balloons) and draws the name pads itself.
//
// The glyph caches, the text caches and the face are used only from the render pass; the
// pad records, which the entities' per-frame link adds, are guarded by the lock.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
class QelCamera;
class QelSceneNode;
class QelUIBattleMsg;
class QelUITalkBalloon;

// One rasterised character: `top` rows below the line top, width and height with the
// outline margin, width × height ARGB pixels row after row.
struct QelGlyphBitmap {
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// One cached text (the balloons also keep the text height).
struct QelTextTexture {
    float age = 0.0f;
    plat::d3d::Texture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t textWidth = 0;
    int32_t textHeight = 0;
};
using QelTextTextureCache = std::map<std::u16string, QelTextTexture>;
// Adds the device's frame time to every entry's age and releases those older than ten
// seconds; nothing without the render device.
void QelAgeTextTextures(QelTextTextureCache& cache);
void QelReleaseTextTextures(QelTextTextureCache& cache);

// A vertex of the overlay quads: position, diffuse colour, one texture coordinate set.
struct QelOverlayVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(QelOverlayVertex) == 24);
constexpr uint32_t kOverlayFVF = 0x142;

// Four vertices top-left, top-right, bottom-right, bottom-left.
struct QelOverlayQuad {
    QelOverlayVertex v[4];
    // Texture coordinates (0, 0), (1, 0), (1, 1), (0, 1) and z = 0.
    void Reset();
    void SetColour(uint32_t colour);
    // x from left to right, y from bottom to top (vertex 0 is at (left, top)).
    void SetRect(float left, float right, float bottom, float top);
};

// The camera's view matrix with its translation set to zero, inverted: the rotation that
// turns a quad to face the camera.
plat::d3dx::Matrix QelBillboardOf(QelCamera* camera);
// The world transform of an overlay: scale × billboard with the translation replaced.
plat::d3dx::Matrix QelOverlayMatrix(float sx, float sy, float sz, const plat::d3dx::Matrix& billboard,
                                    const plat::d3dx::Vector3& position);
// Draws the quad with the texture on stage 0 and the world transform.
void QelDrawOverlayQuad(plat::d3d::Device* device, plat::d3d::BaseTexture* texture,
                        const plat::d3dx::Matrix& world, const QelOverlayQuad& quad);
// An error entry "TEXT (CODE)" for the function.
void QelLogErrorCode(const char16_t* function, int line, std::u16string_view text, int32_t code);

struct QelPadRecord {
    std::u16string nick;
    uint32_t nickColour = 0;
    std::u16string guild;
    uint32_t guildColour = 0;
    std::u16string title;
    uint32_t titleColour = 0;
    std::u16string market;
    uint32_t marketColour = 0xFFFFFFFF;
    uint8_t hasMarket = 0;
    std::u16string iconA, iconB, iconC, iconD;
    uint8_t enemy = 0;
    int32_t hpPercent = -1;
    plat::d3dx::Matrix billboard{};
    plat::d3dx::Vector3 position{};
    float distance = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float maxMagnification = 3.5f;
};
// Farthest first; equal distances keep the order of adding.
struct QelFartherFirst {
    template <class T>
    bool operator()(const T& a, const T& b) const {
        return a.distance > b.distance;
    }
};

class QelUIFreeTypeNamePad {
public:
    static constexpr int32_t kFontSize = 21;
    static constexpr int32_t kWidthEstimate = 42;
    static constexpr int32_t kRasterMode = 2;
    static constexpr int32_t kOutline = 3;
    // The outline margin taken back after each character in mode 2.
    static constexpr int32_t kMarginBack = 6;
    static constexpr uint32_t kOutlineColour = 0xFF000000;
    static constexpr uint32_t kMarketBackground = 0x00FFFFFF;
    static constexpr size_t kScratchCounters = 262144;
    static constexpr float kTextureLife = 10.0f;

    QelUIFreeTypeNamePad();
    ~QelUIFreeTypeNamePad();
    QelUIFreeTypeNamePad(const QelUIFreeTypeNamePad&) = delete;
    QelUIFreeTypeNamePad& operator=(const QelUIFreeTypeNamePad&) = delete;

    bool Create(const std::u16string& path, int32_t faceIndex, float horizontal, float vertical,
                int32_t narrowSpacing, int32_t wideSpacing);
    bool RenderGlyph(char16_t c, uint32_t fill, uint32_t background, QelGlyphBitmap* out);
    const QelGlyphBitmap* GetGlyph(char16_t c);
    const QelGlyphBitmap* GetMarketGlyph(char16_t c);
    void CopyCharTexData(const QelGlyphBitmap& glyph, int32_t x, int32_t y, plat::d3d::Texture* texture,
                         int32_t textureWidth, int32_t textureHeight);

    // The pen's move after a drawn glyph (spacing, width, +1 for narrow slim glyphs, the
    // margin taken back).
    int32_t AdvanceAfter(char16_t c, const QelGlyphBitmap& glyph) const;
    // The pen's move for a space (narrow) or a wide space.
    int32_t SpaceAdvance(bool wide) const { return (wide ? m_nWideSpacing : m_nNarrowSpacing) + m_nFontSize / 2; }
    static bool IsWideSpace(char16_t c) { return c == 0xA1A1 || c == 0x3000; }
    // One run from (x, y) with the white glyphs; answers the text width.
    int32_t LayoutRun(std::u16string_view text, plat::d3d::Texture* texture, int32_t width, int32_t height,
                      int32_t x, int32_t y);
    // Creates a text texture and clears it; null (logged) when it cannot be had.
    plat::d3d::Texture* CreateTextTexture(uint32_t width, uint32_t height, const char16_t* function,
                                          std::u16string_view lockFail, std::u16string_view unlockFail);
    // The estimate × characters raised to the next step of 64 ... `last` (a value of half
    // `last` or more gives `last`).
    static uint32_t TextTextureWidth(size_t characters, uint32_t last = 1024);

    void AgeTextTextures();
    void ReleaseTextTextures();
    void Release();

    // ---- Pass-through to the drawers (nothing while a drawer does not exist) ----
    void AddBattleMessage(const std::u16string& text, uint32_t colour, bool emphasised, float divisor,
                          QelSceneNode* node, QelCamera* camera, bool follow, bool left);
    void RemoveBattleMessages(QelSceneNode* node);
    void UpdateBattleMessages();
    void AddTalkBalloon(const std::u16string& text, uint32_t colour, QelSceneNode* node, bool keepHeight,
                        QelCamera* camera, uint16_t screenWidth, uint16_t screenHeight, bool sideChoice,
                        int32_t style, bool tail);
    void RenderTalkBalloons();
    void OnLostDevice();
    void OnResetDevice();
    void ClearAll();

    // ---- Name pads ----
    void AddPad(const std::u16string& nick, const std::u16string& prefix, uint32_t nickColour,
                const std::u16string& guild, uint32_t guildColour, const std::u16string& title,
                uint32_t titleColour, const std::u16string& market, const std::u16string& iconA,
                const std::u16string& iconB, const std::u16string& iconC, const std::u16string& iconD, bool enemy,
                float hpRatio, QelSceneNode* node, QelCamera* camera, float scaleX, float scaleY,
                float maxMagnification);
    void Render();
    void ClearPads();
    void DrawPad(const QelPadRecord& record);
    static int32_t HpPercentOf(float ratio);
    // The pad scale at a distance with the maximum magnification.
    static float PadScale(float distance, float maxMagnification);
    static float PadLowering(float distance);

    // ---- The outline raster, on a FreeType bitmap's bytes ----
    // Anti-aliased coverage (one byte a pixel): false when the area with its margins does
    // not fit the scratch counters.
    static bool RasterGray(const uint8_t* coverage, int32_t width, int32_t rows, int32_t pitch, int32_t mode,
                           int32_t thickness, QelGlyphBitmap* out);
    // Monochrome bits (most significant bit first).
    static bool RasterMono(const uint8_t* bits, int32_t width, int32_t rows, int32_t pitch, int32_t mode,
                           int32_t thickness, uint32_t fill, uint32_t background, uint32_t outline,
                           QelGlyphBitmap* out);

    // ---- State ----
    bool HasFace() const { return m_pFace != nullptr; }
    int32_t FontSize() const { return m_nFontSize; }
    int32_t WidthEstimate() const { return m_nWidthEstimate; }
    int32_t RasterMode() const { return m_nRasterMode; }
    int32_t Thickness() const { return m_nThickness; }
    int32_t NarrowSpacing() const { return m_nNarrowSpacing; }
    int32_t WideSpacing() const { return m_nWideSpacing; }
    int32_t HorizontalStrength() const { return m_nStrengthX; }
    int32_t VerticalStrength() const { return m_nStrengthY; }
    int32_t LastLineWidth() const { return m_nLastLineWidth; }
    QelUIBattleMsg* BattleDrawer() const { return m_pBattle.get(); }
    QelUITalkBalloon* BalloonDrawer() const { return m_pBalloon.get(); }
    size_t PadCount();
    const QelTextTextureCache& NickCache() const { return m_NickCache; }
    const QelTextTextureCache& GuildCache() const { return m_GuildCache; }
    const QelTextTextureCache& TitleCache() const { return m_TitleCache; }
    const QelTextTextureCache& MarketCache() const { return m_MarketCache; }
    const std::map<int32_t, QelTextTexture>& GaugeCache() const { return m_GaugeCache; }
    size_t GlyphCount() const { return m_Glyphs.size(); }
    QelThreadLock& Lock() { return m_Lock; }

private:
    using GlyphCache = std::map<char16_t, std::unique_ptr<QelGlyphBitmap>>;
    const QelGlyphBitmap* CachedGlyph(GlyphCache& cache, char16_t c, uint32_t fill);
    // Loads, renders and emboldens one character into the face's slot.
    bool LoadCharacter(char16_t c);
    void DrawTextLine(QelTextTextureCache& cache, const std::u16string& text, const char16_t* function,
                      std::u16string_view lockFail, std::u16string_view unlockFail, float k, float shift, float dy,
                      uint32_t colour, const plat::d3dx::Matrix& world, bool setsLastWidth);
    void DrawIcon(const std::u16string& name, float x, float dy, float half, const plat::d3dx::Matrix& world);
    void DrawMarket(const QelPadRecord& record, const plat::d3dx::Matrix& world);
    void DrawHP(int32_t percent, const plat::d3dx::Matrix& world);
    void DrawQuad(plat::d3d::BaseTexture* texture, float left, float right, float bottom, float top,
                  uint32_t colour, const plat::d3dx::Matrix& world);

    GlyphCache m_Glyphs;
    GlyphCache m_MarketGlyphs;
    QelTextTextureCache m_NickCache;
    QelTextTextureCache m_GuildCache;
    QelTextTextureCache m_TitleCache;
    QelTextTextureCache m_MarketCache;
    std::map<int32_t, QelTextTexture> m_GaugeCache;
    std::multiset<QelPadRecord, QelFartherFirst> m_Pads;
    std::unique_ptr<QelUITalkBalloon> m_pBalloon;
    std::unique_ptr<QelUIBattleMsg> m_pBattle;
    QelThreadLock m_Lock;
    int32_t m_nFontSize = 12;
    int32_t m_nWidthEstimate = 0;
    int32_t m_nRasterMode = 0;
    int32_t m_nThickness = 1;
    int32_t m_nNarrowSpacing = 0;
    int32_t m_nWideSpacing = 0;
    uint32_t m_nOutlineColour = kOutlineColour;
    int32_t m_nLastLineWidth = 0;
    int32_t m_nStrengthX = 0;
    int32_t m_nStrengthY = 0;
    FT_LibraryRec_* m_pLibrary = nullptr;
    FT_FaceRec_* m_pFace = nullptr;
    std::vector<uint8_t> m_FontFile;
    QelOverlayQuad m_Quad{};
};
