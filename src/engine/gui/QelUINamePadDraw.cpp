// The name pads: the per-frame records, their lines and geometry, the HP gauge and the
// market text block.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"
#include "engine/render/QelRender.h"
#include "platform/render/TextureMips.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {
// Float to int with the integer range's ends for what lies beyond them and 0 for a value
// that is not a number (a maximum of 0 makes such ratios).
int32_t SaturatingTrunc(float value) {
    if (std::isnan(value)) return 0;
    // 2147483647.0f rounds to 2^31 as a float, so every value too large for int32 is caught here
    // before the cast.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}
// ORing a colour with kOpaque sets its top (alpha) byte to 0xFF. The gauge colours carry 0x99
// there instead.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kGaugeRed = 0x99FF0000u;
constexpr uint32_t kGaugeBlack = 0x99000000u;
}  // namespace

int32_t QelUIFreeTypeNamePad::HpPercentOf(float ratio) {
    if (std::isnan(ratio)) ratio = 0.0f;
    if (ratio == -1.0f) return -1;
    int32_t percent = SaturatingTrunc(ratio * 100.0f);
    if (percent == 0 && ratio != 0.0f) percent = 1;
    return percent;
}

// The result is d/520 times a factor that falls from q at distance 0 to 1 at distance 520 and
// stays 1 beyond that. For q = 3.5: d 260 gives r 0.5 and factor 2.25, so scale 1.125. d 520 gives
// 1, and d 1040 gives 2.
float QelUIFreeTypeNamePad::PadScale(float d, float q) {
    const float r = d / 520.0f;
    return r * std::min(q, std::max(1.0f, q - (q - 1.0f) * r));
}

// Moves a pad down on y by 2 at distance 0, by 1 at distance 35, and not at all from distance 70
// on.
float QelUIFreeTypeNamePad::PadLowering(float d) { return 2.0f * std::clamp(1.0f - d / 70.0f, 0.0f, 1.0f); }

// Builds a record from copies of the strings. Its world position and billboard are taken now, so a
// pad drawn later shows the node and camera as they were at link time.
void QelUIFreeTypeNamePad::AddPad(const std::u16string& nick, const std::u16string& prefix, uint32_t nickColour,
                                  const std::u16string& guild, uint32_t guildColour, const std::u16string& title,
                                  uint32_t titleColour, const std::u16string& market, const std::u16string& iconA,
                                  const std::u16string& iconB, const std::u16string& iconC,
                                  const std::u16string& iconD, bool enemy, float hpRatio, QelSceneNode* node,
                                  QelCamera* camera, float scaleX, float scaleY, float maxMagnification) {
    if (!node || !camera) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelPadRecord r;
    // The prefix is added only when both prefix and nick are non-empty.
    r.nick = (!prefix.empty() && !nick.empty()) ? prefix + nick : nick;
    r.nickColour = nickColour;
    if (!guild.empty()) {
        // An empty guild or title leaves both the text and its colour at the record's defaults.
        r.guild = u"[" + guild + u"]";
        r.guildColour = guildColour;
    }
    if (!title.empty()) {
        r.title = title;
        r.titleColour = titleColour;
    }
    r.market = market;
    // Any market text makes DrawPad draw only the market block for this pad: no name, icons or HP.
    r.hasMarket = market.empty() ? 0 : 1;
    r.iconA = iconA;
    r.iconB = iconB;
    r.iconC = iconC;
    r.iconD = iconD;
    r.enemy = enemy ? 1 : 0;
    r.scaleX = scaleX;
    r.scaleY = scaleY;
    r.maxMagnification = maxMagnification;
    r.hpPercent = HpPercentOf(hpRatio);
    r.position = node->GetWorldPos();
    r.billboard = QelBillboardOf(camera);
    const dx::Vector3 eye = camera->GetPosition();
    const dx::Vector3 delta{r.position.x - eye.x, r.position.y - eye.y, r.position.z - eye.z};
    // The distance from the camera eye drives both PadScale and PadLowering.
    r.distance = dx::Vec3Length(&delta);
    m_Pads.insert(std::move(r));
}

void QelUIFreeTypeNamePad::ClearPads() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_Pads.clear();
}

size_t QelUIFreeTypeNamePad::PadCount() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_Pads.size();
}

// Draws every queued pad, then empties the queue, so a pad shows only if it is linked again before
// the next Render.
void QelUIFreeTypeNamePad::Render() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_Pads.empty()) return;
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device) return;
    device->SetTexture(1, nullptr);
    for (const QelPadRecord& record : m_Pads) DrawPad(record);
    ClearPads();
    AgeTextTextures();
}

// The rectangle is in pad-local units, before the world matrix. The one m_Quad is reconfigured on
// every call.
void QelUIFreeTypeNamePad::DrawQuad(BaseTexture* texture, float left, float right, float bottom, float top,
                                    uint32_t colour, const dx::Matrix& world) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device) return;
    m_Quad.SetColour(colour);
    m_Quad.SetRect(left, right, bottom, top);
    QelDrawOverlayQuad(device, texture, world, m_Quad);
}

// Text textures are cached per exact string. On a miss, the text is laid out into a texture 64
// high with a width taken from the string length, and the laid-out pixel width is kept as
// textWidth.
void QelUIFreeTypeNamePad::DrawTextLine(QelTextTextureCache& cache, const std::u16string& text,
                                        const char16_t* function, std::u16string_view lockFail,
                                        std::u16string_view unlockFail, float k, float shift, float dy,
                                        uint32_t colour, const dx::Matrix& world, bool setsLastWidth) {
    auto it = cache.find(text);
    if (it == cache.end()) {
        const uint32_t width = TextTextureWidth(text.size());
        Texture* texture = CreateTextTexture(width, 64, function, lockFail, unlockFail);
        if (!texture) return;
        const int32_t textWidth = LayoutRun(text, texture, int32_t(width), 64, 2, 1);
        GenerateMipSubLevels(texture);
        it = cache.emplace(text, QelTextTexture{0.0f, texture, int32_t(width), 64, textWidth, 0}).first;
    }
    QelTextTexture& entry = it->second;
    // Resetting the age on each use marks the entry as used this frame.
    entry.age = 0.0f;
    const float W = float(entry.width), H = float(entry.height), w = float(entry.textWidth);
    // The quad is 2·W·k wide, so one texel is 2k units and the text is centred on x = shift. For
    // example, W 256, w 100, k 0.04: X = 6.24 and the quad spans -4 to 16.48, so the 100 text
    // texels cover -4 to 4.
    const float X = (W - w) * k + shift;
    DrawQuad(entry.texture, X - W * k, X + W * k, -H * k + dy, H * k + dy, colour | kOpaque, world);
    // Only the nick line records its width; the icons placed after it read that width through L().
    if (setsLastWidth) m_nLastLineWidth = entry.textWidth;
}

// Draws a square of side 2·half centred at (x, dy). White vertex colour leaves the icon's own
// colours unchanged.
void QelUIFreeTypeNamePad::DrawIcon(const std::u16string& name, float x, float dy, float half,
                                    const dx::Matrix& world) {
    QelGuiTxtrMgr* icons = QelGuiTxtrMgr::GetInstance();
    if (!icons || name.empty()) return;
    QelRscHandle<QelGuiTxtr> icon = icons->LoadTxtr(name);
    if (!icon || !icon->GetTexture()) return;
    icon->Touch();
    DrawQuad(icon->GetTexture(), x - half, x + half, -half + dy, half + dy, 0xFFFFFFFFu, world);
}

void QelUIFreeTypeNamePad::DrawMarket(const QelPadRecord& record, const dx::Matrix& world) {
    static constexpr char16_t kFunction[] = u"QelLib::QelUIFreeTypeNamePad::_DrawMarket";
    static constexpr char16_t kLockFail[] = u"QelUIFreeTypeNamePad::_DrawMarket] LockRect Fail";
    static constexpr char16_t kUnlockFail[] = u"QelUIFreeTypeNamePad::_DrawMarket] UnlockRect Fail";
    auto it = m_MarketCache.find(record.market);
    if (it == m_MarketCache.end()) {
        constexpr int32_t kW = 512, kH = 128;
        Texture* texture = CreateTextTexture(kW, kH, kFunction, kLockFail, kUnlockFail);
        if (!texture) return;
        const int32_t lineHeight = m_nThickness * m_nRasterMode + m_nWidthEstimate;
        int32_t x = 8, y = 8, line = 1, textWidth = 1;
        // Layout starts at (8, 8) in a 512 by 128 texture. Spaces and wide spaces only advance x;
        // characters without a market glyph are skipped.
        for (char16_t c : record.market) {
            if (c == u' ') {
                x += SpaceAdvance(false);
                textWidth = std::max(textWidth, x);
                continue;
            }
            if (IsWideSpace(c)) {
                x += SpaceAdvance(true);
                textWidth = std::max(textWidth, x);
                continue;
            }
            const QelGlyphBitmap* glyph = GetMarketGlyph(c);
            if (!glyph) continue;
            CopyCharTexData(*glyph, x, y, texture, kW, kH);
            x += AdvanceAfter(c, *glyph);
            textWidth = std::max(textWidth, x);
            // The wrap test runs after a glyph is placed, so a line can pass 300 by one advance.
            // After the third line, the rest of the text is dropped.
            if (x > 300) {
                if (line == 3) break;
                ++line;
                y += lineHeight;
                x = 8;
            }
        }
        LockedRect locked{};
        if (Result r = texture->LockRect(0, &locked, nullptr, 0); Failed(r)) {
            QelLogErrorCode(kFunction, __LINE__, kLockFail, r);
            texture->Release();
            return;
        }
        // Pixels still equal to kMarketBackground inside the used area become translucent black,
        // forming a panel behind the text. The area runs from the top-left corner to two pixels
        // below the last line and eight columns past the widest line, clamped to the texture.
        const int32_t lastRow = std::min(kH - 1, y + lineHeight + 2);
        const int32_t lastColumn = std::min(kW - 1, textWidth + 8);
        for (int32_t row = 0; row <= lastRow; ++row) {
            auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch));
            for (int32_t col = 0; col <= lastColumn; ++col)
                if (p[col] == kMarketBackground) p[col] = kGaugeBlack;
        }
        if (Result r = texture->UnlockRect(0); Failed(r)) {
            QelLogErrorCode(kFunction, __LINE__, kUnlockFail, r);
            texture->Release();
            return;
        }
        GenerateMipSubLevels(texture);
        it = m_MarketCache.emplace(record.market, QelTextTexture{0.0f, texture, kW, kH, textWidth, 0}).first;
    }
    QelTextTexture& entry = it->second;
    entry.age = 0.0f;
    // Centred on the pad origin the same way as DrawTextLine, with k 0.03 and no shift.
    const float k = 0.03f, W = float(entry.width), H = float(entry.height);
    const float X = (W - float(entry.textWidth)) * k;
    DrawQuad(entry.texture, X - W * k, X + W * k, -H * k, H * k, record.marketColour | kOpaque, world);
}

void QelUIFreeTypeNamePad::DrawHP(int32_t percent, const dx::Matrix& world) {
    static constexpr char16_t kFunction[] = u"QelLib::QelUIFreeTypeNamePad::_DrawHP";
    static constexpr char16_t kLockFail[] = u"QelUIFreeTypeNamePad::_DrawHP] LockRect Fail";
    static constexpr char16_t kUnlockFail[] = u"QelUIFreeTypeNamePad::_DrawHP] UnlockRect Fail";
    constexpr int32_t kW = 128, kH = 16;
    // One gauge texture is cached per percent value.
    auto it = m_GaugeCache.find(percent);
    if (it == m_GaugeCache.end()) {
        Texture* texture = CreateTextTexture(kW, kH, kFunction, kLockFail, kUnlockFail);
        if (!texture) return;
        LockedRect locked{};
        if (Result r = texture->LockRect(0, &locked, nullptr, 0); Failed(r)) {
            QelLogErrorCode(kFunction, __LINE__, kLockFail, r);
            texture->Release();
            return;
        }
        // A full bar is 124 pixels. For example, 50 gives fill 62, so rows 2 to 5, columns 2 to 63
        // are red. At 100 the red ends at column 125, leaving a 2-pixel dark edge. Values above
        // 100 are clamped to column 127.
        const int32_t fill = SaturatingTrunc(float(percent) * 0.01f * 124.0f);
        const int64_t lastRed = std::min<int64_t>(int64_t(fill) + 1, kW - 1);
        for (int32_t row = 0; row < kH; ++row) {
            auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch));
            for (int32_t col = 0; col < kW; ++col) {
                // Rows 8 to 15 are fully transparent, so the alpha test discards them and only the
                // top half shows as the bar.
                if (row >= 8)
                    p[col] = 0;
                else if (row >= 2 && row <= 5 && col >= 2 && col <= lastRed)
                    p[col] = kGaugeRed;
                else
                    p[col] = kGaugeBlack;
            }
        }
        if (Result r = texture->UnlockRect(0); Failed(r)) {
            QelLogErrorCode(kFunction, __LINE__, kUnlockFail, r);
            texture->Release();
            return;
        }
        GenerateMipSubLevels(texture);
        it = m_GaugeCache.emplace(percent, QelTextTexture{0.0f, texture, kW, kH, 0, 0}).first;
    }
    // The gauge is 10.24 by 1.28 units, centred on x 0 and offset to y -2.08 (that is, -(2·0.64 +
    // 0.8)).
    const float k = 0.04f, dy = -(2.0f * 0.64f + 0.8f);
    DrawQuad(it->second.texture, -kW * k, kW * k, -kH * k + dy, kH * k + dy, 0xFFFFFFFFu, world);
}

void QelUIFreeTypeNamePad::DrawPad(const QelPadRecord& r) {
    QelRender* render = QelRender::GetInstance();
    if (!render || !render->GetDevice() || !m_pFace) return;
    // The pad's own x/y scale is applied first, then the distance scale, then the billboard
    // rotation. The translation row is then set to the lowered position.
    const float s = PadScale(r.distance, r.maxMagnification);
    dx::Matrix own, scale, pad;
    dx::MatrixScaling(&own, r.scaleX, r.scaleY, 1.0f);
    dx::MatrixScaling(&scale, s, s, s);
    dx::MatrixMultiply(&pad, &own, &scale);
    dx::MatrixMultiply(&pad, &pad, &r.billboard);
    pad._41 = r.position.x;
    pad._42 = r.position.y - PadLowering(r.distance);
    pad._43 = r.position.z;
    // Reset so that icons drawn without a nick line position themselves from a width of 0.
    m_nLastLineWidth = 0;
    const bool withGuild = !r.guild.empty();
    auto L = [this] { return float(m_nLastLineWidth); };
    // Market pads return early and skip the HP gauge.
    if (r.hasMarket) {
        DrawMarket(r, pad);
        return;
    }
    // Enemy pads draw no text: only the enemy icon, shifted right when icon C sits on its left,
    // and icon C itself.
    if (r.enemy) {
        DrawIcon(u"icon_enemy.png", r.iconC.empty() ? 0.0f : 1.48f, withGuild ? 0.7f : -0.1f, 1.28f, pad);
        if (!r.iconC.empty()) DrawIcon(r.iconC, -1.4f, withGuild ? 1.3f : -1.0f, 1.6f, pad);
    } else {
        if (!r.nick.empty()) {
            // The nick is shifted right by 64 texels when icons A and B are both present, and by
            // 20 when any one icon is present, leaving room for the icons placed to its left.
            const float n = (!r.iconA.empty() && !r.iconB.empty())                                         ? 64.0f
                            : (!r.iconA.empty() || !r.iconB.empty() || !r.iconC.empty() || !r.iconD.empty()) ? 20.0f
                                                                                                             : 0.0f;
            DrawTextLine(m_NickCache, r.nick, u"QelLib::QelUIFreeTypeNamePad::_DrawNick",
                         u"QelUIFreeTypeNamePad::_DrawNick] LockRect Fail",
                         u"QelUIFreeTypeNamePad::_DrawNick] UnlockRect Fail", 0.04f, n * 0.04f,
                         withGuild ? 2.56f - 0.3f - 1.28f : -1.28f, r.nickColour, pad, true);
        }
        // Placed left of the nick. For example, text width 100 with shift 20 puts the nick from
        // -3.2 to 4.8 and this icon's centre at -4.6.
        if (!r.iconC.empty()) DrawIcon(r.iconC, (-15.0f - L()) * 0.04f, withGuild ? 1.3f : -1.0f, 1.6f, pad);
        if (!r.iconD.empty())
            DrawIcon(r.iconD, r.nick.empty() ? 0.0f : (-10.0f - L()) * 0.04f, -0.5f, 1.6f, pad);
        if (withGuild)
            DrawTextLine(m_GuildCache, r.guild, u"QelLib::QelUIFreeTypeNamePad::_DrawGuild",
                         u"QelUIFreeTypeNamePad::_DrawGuild] LockRect Fail",
                         u"QelUIFreeTypeNamePad::_DrawGuild] UnlockRect Fail", 0.03f, 0.0f, -0.96f, r.guildColour, pad,
                         false);
        if (!r.title.empty())
            DrawTextLine(m_TitleCache, r.title, u"QelLib::QelUIFreeTypeNamePad::_DrawTitle",
                         u"QelUIFreeTypeNamePad::_DrawTitle] LockRect Fail",
                         u"QelUIFreeTypeNamePad::_DrawTitle] UnlockRect Fail", 0.03f, 0.0f,
                         withGuild ? 1.92f + 2.5f - 0.96f : 1.92f + 0.2f - 0.96f, r.titleColour, pad, false);
        if (!r.iconA.empty())
            DrawIcon(r.iconA, (r.iconB.empty() ? -10.0f - L() : 35.0f - L()) * 0.04f, 0.0f, 1.28f, pad);
        if (!r.iconB.empty())
            DrawIcon(r.iconB, (r.iconA.empty() ? -5.0f - L() : -15.0f - L()) * 0.04f, withGuild ? 1.0f : -0.4f, 1.6f,
                     pad);
    }
    // A percent of -1 means no gauge was requested for this pad.
    if (r.hpPercent >= 0) DrawHP(r.hpPercent, pad);
}
