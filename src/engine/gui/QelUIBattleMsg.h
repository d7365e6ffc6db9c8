#pragma once
// The texts that rise from a character in combat (damage numbers, misses, healing): queued
// per character, started one per character at a time once the earlier texts have risen
// far enough, swelling briefly, fading and forgotten after a fixed rise. Emphasised texts
// pop more strongly.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "common/thread/QelThreadLock.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"

struct QelBattleMsgRecord {
    std::u16string text;
    uint32_t colour = 0;
    int32_t emphasised = 0;
    int32_t follow = 0;
    plat::d3dx::Vector3 position{};
    float scale = 0.9f;
    float progress = 0.0f;
    float offset = 0.0f;
    float distance = 0.0f;
    float divisor = 1.0f;
    int32_t left = 0;
    QelSceneNode* node = nullptr;
};

// The quad of one battle text: its motion, fade and placement. The drawer's tail of
// fields: the emphasis hand-over, the last tick and the quad.
class QelBattleMsgQuad {
public:
    static constexpr float kUnit = 0.04f;
    static constexpr float kLife = 15.0f;

    // Texture coordinates set, z = 0.
    void Init() { m_Quad.Reset(); }
    // The fade: the colour's red, green and blue with alpha 0.8 until half the life, then
    // (1 − f) × 1.6, never below 0 (the alpha byte truncated).
    static uint32_t FadeColour(uint32_t colour, float progress);
    struct Motion {
        float scale;   // g
        float y;       // the vertical offset
        bool stores;   // the offset is kept for the next frame
    };
    // The motion table of a normal (mode 0) or emphasised (mode 1) text at progress t with
    // the stored offset.
    static Motion MotionOf(int32_t mode, float t, float stored);
    // Places the quad for a texture `a` pixels wide, `b` high, with text width `c`; the
    // layout variant is the follow flag, the side the left flag.
    void Place(float a, float b, float c, const Motion& m, bool follow, bool left);
    const QelOverlayQuad& Quad() const { return m_Quad; }
    QelOverlayQuad& Quad() { return m_Quad; }

    uint8_t emphasisPending = 0;
    std::u16string emphasisedText;
    uint32_t lastTick = 0;

private:
    QelOverlayQuad m_Quad{};
};

class QelUIBattleMsg {
public:
    static constexpr float kStepPerSecond = 9.0f;
    static constexpr float kStartGap = 3.0f;

    explicit QelUIBattleMsg(QelUIFreeTypeNamePad* owner);
    ~QelUIBattleMsg();

    void Add(const std::u16string& text, uint32_t colour, bool emphasised, float divisor, QelSceneNode* node,
             QelCamera* camera, bool follow, bool left);
    void Update();
    void Render();
    void RemoveNode(QelSceneNode* node);
    void ClearActive();
    void ReleaseTextures();
    void OnLostDevice();
    // After a device reset: the next update only records the tick again.
    void ResetQuad();
    void AgeTextures() { QelAgeTextTextures(m_Cache); }

    const std::multiset<QelBattleMsgRecord, QelFartherFirst>& Active() const { return m_Active; }
    size_t PendingCount(QelSceneNode* node) const;
    const std::map<QelSceneNode*, float>& Divisors() const { return m_Divisors; }
    const QelTextTextureCache& Cache() const { return m_Cache; }
    const QelBattleMsgQuad& State() const { return m_Tail; }

private:
    void DrawBattleMsg(QelBattleMsgRecord& record);

    QelUIFreeTypeNamePad* m_pOwner;
    std::map<QelSceneNode*, std::deque<QelBattleMsgRecord>> m_Pending;
    std::map<QelSceneNode*, float> m_Divisors;
    std::multiset<QelBattleMsgRecord, QelFartherFirst> m_Active;
    QelTextTextureCache m_Cache;
    QelCamera* m_pCamera = nullptr;
    int32_t m_nFontSize;
    int32_t m_nWidthEstimate;
    int32_t m_nNarrowSpacing;
    int32_t m_nWideSpacing;
    QelBattleMsgQuad m_Tail;
    QelThreadLock m_Lock;
};
