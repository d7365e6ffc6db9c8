#pragma once
// The speech bubbles beside characters: the text word-wrapped into a texture, a nine-piece
// frame with a tail around it from eleven frame textures, placed to the right of the
// character or to its left when it stands too far right on the screen.
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "common/thread/QelThreadLock.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"
#include "engine/resource/QelFxTxtr.h"
#include "engine/resource/QelRscHandle.h"

struct QelBalloonRecord {
    std::u16string text;
    uint32_t colour = 0;
    plat::d3dx::Vector3 position{};
    float screenX = 0.0f;
    float screenY = 0.0f;
    plat::d3dx::Matrix billboard{};
    float distance = 0.0f;
    uint8_t tail = 0;
    uint8_t sideChoice = 0;
};

class QelUITalkBalloon {
public:
    enum Piece {
        kLeftTop,
        kTop,
        kRightTop,
        kLeft,
        kCenter,
        kRight,
        kLeftBottom,
        kBottom,
        kRightBottom,
        kLeftTail,
        kRightTail,
        kPieces
    };
    static const std::array<const char16_t*, kPieces> kPieceFiles;
    static constexpr int32_t kWrapAt = 766;
    static constexpr int32_t kLongWord = 738;
    static constexpr float kUnit = 0.05f;
    static constexpr float kBorder = 2.2f;

    explicit QelUITalkBalloon(QelUIFreeTypeNamePad* owner);
    ~QelUITalkBalloon();

    void Add(const std::u16string& text, uint32_t colour, QelSceneNode* node, bool keepHeight, QelCamera* camera,
             uint16_t screenWidth, uint16_t screenHeight, bool sideChoice, int32_t style, bool tail);
    void Render();
    void ClearRecords();
    void AgeTextures() { QelAgeTextTextures(m_Cache); }
    void ReleaseTextures() { QelReleaseTextTextures(m_Cache); }
    void OnLostDevice();
    void Restrore();

    // The texture size of a new text by the estimate table (width, height).
    static std::pair<uint32_t, uint32_t> TextureSize(const std::u16string& text);
    struct Layout {
        int32_t textWidth = 1;
        int32_t textHeight = 1;
        int32_t lines = 0;
    };
    // Lays the text out (into the texture when one is given).
    Layout LayoutText(const std::u16string& text, plat::d3d::Texture* texture, int32_t width, int32_t height);
    // Whether the word at `i` moves to a new line from pen x.
    bool WordBreaks(const std::u16string& text, size_t i, int32_t x);
    // Whether the bubble of a record goes on the left.
    bool GoesLeft(const QelBalloonRecord& record) const;
    static float BalloonScale(float distance);

    const std::multiset<QelBalloonRecord, QelFartherFirst>& Records() const { return m_Records; }
    const QelTextTextureCache& Cache() const { return m_Cache; }
    bool HasPiece(int piece) const { return bool(m_Frames[size_t(piece)]); }
    uint16_t ScreenWidth() const { return m_nScreenWidth; }

private:
    void DrawTalkBalloon(const QelBalloonRecord& record);
    void DrawFrame(float w, float t, float shiftX, float shiftY, bool tail, bool left,
                   const plat::d3dx::Matrix& world);
    int32_t FullAdvance(char16_t c, const QelGlyphBitmap& glyph) const;

    QelUIFreeTypeNamePad* m_pOwner;
    QelTextTextureCache m_Cache;
    std::multiset<QelBalloonRecord, QelFartherFirst> m_Records;
    uint16_t m_nScreenWidth = 0;
    uint16_t m_nScreenHeight = 0;
    int32_t m_nFontSize;
    int32_t m_nWidthEstimate;
    int32_t m_nNarrowSpacing;
    int32_t m_nWideSpacing;
    std::array<QelRscHandle<QelFxTxtr>, kPieces> m_Frames;
    QelOverlayQuad m_TextQuad{};
    QelOverlayQuad m_FrameQuad{};
    QelThreadLock m_Lock;
};
