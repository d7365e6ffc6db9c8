/*
 * Floating battle texts, queued per scene node. Add queues a record that carries its distance from
 * the camera. Update advances active records by elapsed time, drops those past kLife and, once
 * every active record is past kStartGap, promotes the front pending record of each node. Render
 * redraws the active set in the set's order and builds one texture per distinct text, cached by
 * text. One shared quad, m_Tail, is re-placed for each record in turn. Update takes m_Lock only
 * after its clock bookkeeping.
 */
#include "engine/gui/QelUIBattleMsg.h"

#include <algorithm>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "platform/render/TextureMips.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

// With f = progress / kLife, alpha is held at 0.8 until f passes 0.5, then falls as 1.6 * (1 - f),
// reaching 0 at the end of life. For example, f = 0.75 gives 0.4, or 102 in the top byte. The RGB
// bits are kept and the input alpha is replaced.
uint32_t QelBattleMsgQuad::FadeColour(uint32_t colour, float progress) {
    const float f = progress / kLife;
    float a = (1.0f - f > 0.5f) ? 0.8f : (1.0f - f) * 1.6f;
    if (a < 0.0f) a = 0.0f;
    return (uint32_t(a * 255.0f) << 24) | (colour & 0x00FFFFFFu);
}

// s = t / 15. In mode 0 the scale grows to 1.15 units while s < 0.1, holds until 0.25 and returns
// to 1 unit by 0.3. In the other mode it grows to 2 units, holds until 0.3 and returns by 0.34.
// Meanwhile y moves from stored toward t + 3.6. For example, mode 0 with t = 0.75 gives s = 0.05,
// scale 1.075 units and y = 0.75 * 1.5 * 0.05 + 4.35 ≈ 4.406. Every branch sets stores.
QelBattleMsgQuad::Motion QelBattleMsgQuad::MotionOf(int32_t mode, float t, float stored) {
    const float k = kUnit;
    const float s = t * 0.06666667f;
    const float y0 = t + 3.6f;
    if (mode == 0) {
        if (s < 0.1f) return {k * (1.0f + 1.5f * s), t * 1.5f * s + y0, true};
        if (s < 0.25f) return {1.15f * k, stored, true};
        if (s < 0.3f) return {k * (1.0f + 0.3f - s), stored + (y0 - stored) * 25.0f * (s - 0.25f), true};
        return {k, y0, true};
    }
    if (s < 0.1f) return {k * (1.0f + 10.0f * s), t * 10.0f * s + y0, true};
    if (s < 0.3f) return {2.0f * k, stored, true};
    if (s < 0.34f) return {k * (2.0f - 25.0f * (s - 0.3f)), stored + (y0 - stored) * 25.0f * (s - 0.3f), true};
    return {k, y0, true};
}

// W and H are scaled half-extents, and X is the scaled gap between the texture width a and the
// text width c. Without follow, the quad shifts by 15 on x and 12 on y. With follow, it shrinks to
// 70% across and 80% down, shifts by 10 toward the chosen side and by 10 on y.
void QelBattleMsgQuad::Place(float a, float b, float c, const Motion& m, bool follow, bool left) {
    float W = a * m.scale, H = b * m.scale, X = (a - c) * m.scale;
    if (!follow) {
        m_Quad.SetRect(X - W - 15.0f, X + W - 15.0f, m.y - H - 12.0f, m.y + H - 12.0f);
        return;
    }
    W *= 0.7f;
    H *= 0.8f;
    X *= 0.7f;
    if (left)
        m_Quad.SetRect(X - W - 10.0f, X + W - 10.0f, m.y - H - 10.0f, m.y + H - 10.0f);
    else
        m_Quad.SetRect(X - W + 10.0f, X + W + 10.0f, m.y - H - 10.0f, m.y + H - 10.0f);
}

// The owner is dereferenced here, so it must be non-null at construction, even though Add checks
// it again later.
QelUIBattleMsg::QelUIBattleMsg(QelUIFreeTypeNamePad* owner)
    : m_pOwner(owner),
      m_nFontSize(owner->FontSize()),
      m_nWidthEstimate(owner->WidthEstimate()),
      m_nNarrowSpacing(owner->NarrowSpacing()),
      m_nWideSpacing(owner->WideSpacing()) {
    m_Tail.Init();
}

QelUIBattleMsg::~QelUIBattleMsg() { ReleaseTextures(); }

void QelUIBattleMsg::Add(const std::u16string& text, uint32_t colour, bool emphasised, float divisor,
                         QelSceneNode* node, QelCamera* camera, bool follow, bool left) {
    // These checks run before the lock is taken; a failing check drops the record.
    if (!m_pOwner || !node || !camera || !QelRender::GetInstance()) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelBattleMsgRecord r;
    r.text = text;
    r.colour = colour;
    r.emphasised = emphasised ? 1 : 0;
    r.follow = follow ? 1 : 0;
    r.left = left ? 1 : 0;
    r.divisor = divisor;
    r.position = node->GetWorldPos();
    const dx::Vector3 eye = camera->GetPosition();
    const dx::Vector3 delta{r.position.x - eye.x, r.position.y - eye.y, r.position.z - eye.z};
    // The distance to the camera is fixed at Add time; the comparator orders records by it.
    r.distance = dx::Vec3Length(&delta);
    r.node = node;
    // Records queue per node in arrival order. The camera passed last is the one Render uses.
    m_Pending[node].push_back(std::move(r));
    m_pCamera = camera;
}

size_t QelUIBattleMsg::PendingCount(QelSceneNode* node) const {
    auto it = m_Pending.find(node);
    return it == m_Pending.end() ? 0 : it->second.size();
}

void QelUIBattleMsg::Update() {
    const uint32_t now = plat::GetTickCount();
    // The first call after construction or ResetQuad only records the clock; motion starts from
    // the next call.
    if (m_Tail.lastTick == 0) {
        m_Tail.lastTick = now;
        return;
    }
    // The unsigned difference stays correct across a tick-counter wrap. For example, 1500 ticks
    // give dt = 1.5 s.
    const float dt = float(now - m_Tail.lastTick) * 0.001f;
    m_Tail.lastTick = now;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // A divisor of 0 or below takes the step of the record before it; on the first record
    // it counts as 1, so that the texts of every character do not stall for good.
    float step = 0.0f;
    bool first = true;
    // Records are copied and changed, so they go into a new set. Inserting at end keeps the order,
    // because the set is walked in sorted order.
    std::multiset<QelBattleMsgRecord, QelFartherFirst> kept;
    for (auto it = m_Active.begin(); it != m_Active.end(); ++it) {
        QelBattleMsgRecord r = *it;
        auto d = m_Divisors.find(r.node);
        const float divisor = d != m_Divisors.end() ? d->second : r.divisor;
        if (divisor > 0.0f)
            step = dt / divisor * kStepPerSecond;
        else if (first)
            step = dt * kStepPerSecond;
        first = false;
        r.progress += step;
        // A record whose progress has passed kLife is not kept.
        if (r.progress > QelBattleMsgQuad::kLife) continue;
        kept.insert(kept.end(), std::move(r));
    }
    m_Active.swap(kept);
    // A node's divisor entry is dropped once the node has no active record.
    for (auto it = m_Divisors.begin(); it != m_Divisors.end();) {
        const bool live = std::any_of(m_Active.begin(), m_Active.end(),
                                      [&](const QelBattleMsgRecord& r) { return r.node == it->first; });
        it = live ? std::next(it) : m_Divisors.erase(it);
    }
    if (m_Pending.empty()) return;
    // A new wave waits until every active record is past kStartGap.
    if (std::any_of(m_Active.begin(), m_Active.end(),
                    [](const QelBattleMsgRecord& r) { return r.progress < kStartGap; }))
        return;
    // Each wave takes at most one record per node. A queue emptied by this pass is erased on a
    // later pass.
    for (auto it = m_Pending.begin(); it != m_Pending.end();) {
        if (it->second.empty()) {
            it = m_Pending.erase(it);
            continue;
        }
        QelBattleMsgRecord r = std::move(it->second.front());
        it->second.pop_front();
        if (r.emphasised) {
            m_Tail.emphasisedText = r.text;
            m_Tail.emphasisPending = 1;
        }
        // The newest promoted record's divisor applies to every active record of its node.
        m_Divisors[r.node] = r.divisor;
        m_Active.insert(std::move(r));
        ++it;
    }
}

void QelUIBattleMsg::Render() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (m_Active.empty() || !m_pOwner || !m_pCamera || !device) return;
    // Texture stage 1 is cleared once for the whole pass.
    device->SetTexture(1, nullptr);
    // The records' offsets change as they are drawn; the order (by distance) does not.
    std::multiset<QelBattleMsgRecord, QelFartherFirst> drawn;
    for (auto it = m_Active.begin(); it != m_Active.end(); ++it) {
        QelBattleMsgRecord r = *it;
        DrawBattleMsg(r);
        drawn.insert(drawn.end(), std::move(r));
    }
    m_Active.swap(drawn);
    AgeTextures();
}

void QelUIBattleMsg::DrawBattleMsg(QelBattleMsgRecord& r) {
    static constexpr char16_t kFunction[] = u"QelLib::QelUIBattleMsg::_DrawBattleMsg";
    static constexpr char16_t kLockFail[] = u"[QelUIBattleMsg::_DrawBattleMsg] LockRect Failed";
    static constexpr char16_t kUnlockFail[] = u"[QelUIBattleMsg::_DrawBattleMsg] UnlockRect Failed";
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device) return;
    // Following records track the node's current position; the others stay where Add placed them.
    if (r.follow && r.node) r.position = r.node->GetWorldPos();
    const dx::Matrix world = QelOverlayMatrix(r.scale, r.scale, r.scale, QelBillboardOf(m_pCamera), r.position);
    auto it = m_Cache.find(r.text);
    if (it == m_Cache.end()) {
        constexpr int32_t kH = 64;
        // The texture width comes from the text length, capped at 2048, and the height is fixed at
        // 64.
        const uint32_t width = QelUIFreeTypeNamePad::TextTextureWidth(r.text.size(), 2048);
        Texture* texture = m_pOwner->CreateTextTexture(width, kH, kFunction, kLockFail, kUnlockFail);
        if (!texture) return;
        // Lines are 80% of the width estimate apart; for example, an estimate of 20 gives 16.
        const int32_t lineHeight = int32_t(float(m_nWidthEstimate) * 0.8f);
        // The pen starts at (2, 1). textWidth records the farthest pen x reached and is at least
        // 1.
        int32_t x = 2, y = 1, textWidth = 1;
        for (char16_t c : r.text) {
            if (c == u'\n') {
                x = 2;
                y += lineHeight;
                continue;
            }
            if (c == u' ') {
                x += m_pOwner->SpaceAdvance(false);
            } else if (QelUIFreeTypeNamePad::IsWideSpace(c)) {
                x += m_pOwner->SpaceAdvance(true);
            } else {
                const QelGlyphBitmap* glyph = m_pOwner->GetGlyph(c);
                // A character without a glyph is skipped without moving the pen.
                if (!glyph) continue;
                m_pOwner->CopyCharTexData(*glyph, x, y, texture, int32_t(width), kH);
                x += m_pOwner->AdvanceAfter(c, *glyph);
            }
            textWidth = std::max(textWidth, x);
        }
        GenerateMipSubLevels(texture);
        // Records with identical text share one cached texture.
        it = m_Cache.emplace(r.text, QelTextTexture{0.0f, texture, int32_t(width), kH, textWidth, 0}).first;
    }
    QelTextTexture& entry = it->second;
    // Resetting the age marks the texture as drawn this frame before AgeTextures runs.
    entry.age = 0.0f;
    QelBattleMsgQuad::Motion motion;
    if (r.emphasised && m_Tail.emphasisPending && m_Tail.emphasisedText != r.text) {
        // A newer emphasised text took over: this one is drawn plainly from now on.
        r.emphasised = 0;
        m_Tail.emphasisPending = 0;
        // The scale is one unit and y sits at progress + 3.6. Because stores is false, the stored
        // offset is left unchanged.
        motion = {QelBattleMsgQuad::kUnit, r.progress + 3.6f, false};
    } else {
        motion = QelBattleMsgQuad::MotionOf(r.emphasised, r.progress, r.offset);
    }
    // The stored y becomes the stored argument to MotionOf on the next frame, so the hold phases
    // stay where the growth phase ended.
    if (motion.stores) r.offset = motion.y;
    m_Tail.Place(float(entry.width), 64.0f, float(entry.textWidth), motion, r.follow != 0, r.left != 0);
    m_Tail.Quad().SetColour(QelBattleMsgQuad::FadeColour(r.colour, r.progress));
    QelDrawOverlayQuad(device, entry.texture, world, m_Tail.Quad());
}

void QelUIBattleMsg::RemoveNode(QelSceneNode* node) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Pending.erase(node);
    // Both pending and active records of the node are removed; its divisor entry remains until the
    // next Update prunes it.
    for (auto it = m_Active.begin(); it != m_Active.end();)
        it = it->node == node ? m_Active.erase(it) : std::next(it);
}

void QelUIBattleMsg::ClearActive() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Active.clear();
}

// No lock is taken here, unlike OnLostDevice.
void QelUIBattleMsg::ReleaseTextures() { QelReleaseTextTextures(m_Cache); }

void QelUIBattleMsg::OnLostDevice() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelReleaseTextTextures(m_Cache);
}

void QelUIBattleMsg::ResetQuad() {
    // Clearing lastTick makes the next Update only reseed the clock.
    m_Tail.lastTick = 0;
    m_Tail.Init();
}
