/*
 * Collects the name pads, talk balloons and battle messages that overlay entities link in, keeping
 * their pointers in three lists under m_Lock. At link time it copies each entity's text, colours,
 * owner node and camera into the FreeType renderer, which queues the item for drawing. Initialize
 * must succeed first: it creates a small dynamic vertex buffer, empties the lists and loads the
 * font for the font manager's language. RenderOverlays sets blending states and draws pads with
 * depth testing on, then balloons and battle messages with depth off. Render, OnLostDevice and
 * OnResetDevice empty the lists, so entries last only until the next of those calls.
 */
#include "engine/gui/QelUINamePadContainer.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelEventController.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WindowsDirectory.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"

using namespace plat::d3d;

QelUINamePadContainer::QelUINamePadContainer() = default;

// The lists hold raw entity pointers, so emptying them here releases the vertex buffer only and
// destroys no entity.
QelUINamePadContainer::~QelUINamePadContainer() {
    if (m_pVertexBuffer) m_pVertexBuffer->Release();
    m_pVertexBuffer = nullptr;
    EmptyLists();
}

void QelUINamePadContainer::EmptyLists() {
    m_Pads.clear();
    m_Balloons.clear();
    m_BattleMsgs.clear();
}

void QelUINamePadContainer::Initialize() {
    // An existing buffer means an earlier call succeeded, so repeat calls change nothing, and the
    // font is not reloaded either.
    if (m_pVertexBuffer) return;
    QelRender* render = QelRender::GetInstance();
    if (!render) return;
    m_pDevice = render->GetDevice();
    if (!m_pDevice) {
        QelLogPrintf(u"QelUINamePadContainer : Device not found.");
        return;
    }
    // On failure the lists and the font are left as they were and IsInitialized stays false, so a
    // later call tries again from the start.
    if (Failed(m_pDevice->CreateVertexBuffer(112, USAGE_WRITEONLY | USAGE_DYNAMIC, FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1,
                                             POOL_SYSTEMMEM, &m_pVertexBuffer, nullptr))) {
        m_pVertexBuffer = nullptr;
        QelLogPrintf(u"[QelUINamePadContainer::Initialize] Failed CreateVertexBuffer");
        return;
    }
    EmptyLists();
    LoadNamePadFont();
}

namespace {
// One candidate font. The face and the four numbers that follow are passed unchanged to
// m_FreeType.Create.
struct FontChoice {
    const char16_t* file;  // under the Windows folder's "fonts", or (ttx) the current folder
    bool ttx;
    int32_t face;
    float horizontal, vertical;
    int32_t narrow, wide;
};
constexpr FontChoice kSystemLatin{u"TAHOMA.TTF", false, 0, 0.5f, 0.2f, 1, 1};
constexpr FontChoice kGothic{u"MSGOTHIC.TTC", false, 1, 0.5f, 0.2f, 1, 1};

// Returns the candidates in the order LoadNamePadFont tries them. A language outside 0 to 9 gets
// an empty list, so no font is created. For example, language 1 tries face 1 of the system Gothic
// collection, then the ttx under Data, then the one under LEData.
std::vector<FontChoice> ChoicesFor(int32_t language) {
    switch (language) {
        case 0:
            return {{u"\\Data\\korfont.ttx", true, 0, 0.0f, 0.0f, 1, 3}, {u"\\LEData\\korfont.ttx", true, 0, 0.0f, 0.0f, 1, 3}};
        case 1:
            return {kGothic, {u"\\Data\\jpnfont.ttx", true, 0, 0.5f, 0.0f, 1, 3},
                    {u"\\LEData\\jpnfont.ttx", true, 0, 0.5f, 0.0f, 1, 3}};
        case 2:
        case 5:
        case 6:
        case 7: return {kSystemLatin};
        case 3: return {{u"simhei.TTF", false, 0, 0.5f, 0.2f, 1, 1}};
        case 4: return {{u"simsun.ttc", false, 0, 0.5f, 0.2f, 1, 1}};
        case 8: return {{u"\\Data\\rusfont.ttx", true, 0, 0.0f, 0.0f, 3, 3}, kGothic};
        case 9: return {{u"Calibri.TTF", false, 0, 0.5f, 0.2f, 1, 1}};
        default: return {};
    }
}
}  // namespace

void QelUINamePadContainer::LoadNamePadFont() {
    QelUIFontMgr* fonts = QelUIFontMgr::GetInstance();
    const int32_t language = fonts ? fonts->GetLanguage() : 0;
    // Both directories are cut to 512 and 260 characters before a file name is appended.
    const std::u16string windows = plat::GetWindowsDirectory().substr(0, 512);
    const std::u16string current = plat::GetCurrentDirectory().substr(0, 260);
    // Stops at the first candidate that Create accepts. If none succeeds, the only trace is
    // whatever paths were logged.
    for (const FontChoice& c : ChoicesFor(language)) {
        const std::u16string path = c.ttx ? current + c.file : windows + u"\\fonts\\" + c.file;
        // Every ttx path is logged before it is tried, whether or not it loads.
        if (c.ttx) QelLogPrintf(u"%s", path);
        if (m_FreeType.Create(path, c.face, c.horizontal, c.vertical, c.narrow, c.wide)) return;
        // A failed system font is logged only for languages 2 to 7 and 9, where it is the sole
        // candidate. A failed Gothic under language 1 or 8 is not logged.
        const bool systemFontOfItsOwn = !c.ttx && language >= 2 && language <= 9 && language != 8;
        if (systemFontOfItsOwn) QelLogPrintf(u"%s", path);
    }
}

// The pad is listed even when disabled, so a later DropNamePad finds it. Only enabled pads are
// queued with the renderer.
void QelUINamePadContainer::LinkNamePad(QelUINamePadEntity* pad) {
    QelRender* render = QelRender::GetInstance();
    if (!render || !render->IsRenderEnable() || !pad) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // The test is "greater than", so a list can reach kListCap + 1 entries (1001) before further
    // links are refused.
    if (m_Pads.size() > kListCap) {
        QelLogPrintf(u"[QelUINamePadContainer::LinkEntity]: RenderingPad size too big");
        return;
    }
    m_Pads.push_back(pad);
    if (!pad->IsEnabled()) return;
    // The high bit of the key state means Left Control is down. Holding it shows the gauge on pads
    // that do not forbid it. An hp of -1 means no gauge: HpPercentOf keeps it as -1 and DrawPad
    // then skips DrawHP.
    const bool ctrl = (uint16_t(plat::GetAsyncKeyState(plat::VK_LCONTROL)) & 0x8000) != 0;
    const float hp = (pad->m_bHPAlways || (ctrl && !pad->m_bNoHPOnCtrl)) ? pad->m_fHPRatio : -1.0f;
    std::u16string nick = pad->m_strNick, prefix = pad->m_strNickPrefix, guild = pad->m_strGuild,
                   title = pad->m_strTitle, market = pad->m_strMarket;
    std::u16string iconA = pad->m_strIconA, iconB = pad->m_strIconB;
    // Icons C and D go to the renderer only when their flags are set; otherwise empty strings are
    // passed.
    const std::u16string iconC = pad->m_bIconC ? pad->m_strIconC : std::u16string();
    const std::u16string iconD = pad->m_bIconD ? pad->m_strIconD : std::u16string();
    // This clears the entity's stored A and B whenever an icon C string exists. The local copies
    // above were taken first, so this frame still passes A and B.
    if (!pad->m_strIconC.empty()) {
        // Icon C takes the place of icons A and B on the pad itself.
        pad->m_strIconA.clear();
        pad->m_strIconB.clear();
    }
    // Without the name line only the prefix, title, market and icons C and D remain. The prefix is
    // still passed, but AddPad drops it once the nick is empty.
    if (!pad->m_bNameLine) {
        nick.clear();
        guild.clear();
        iconA.clear();
        iconB.clear();
    }
    // The last argument becomes the pad record's maxMagnification, the q that PadScale uses: 5 for
    // large pads, 3.5 for others.
    m_FreeType.AddPad(nick, prefix, pad->m_nNickColour, guild, pad->m_nGuildColour, title, pad->m_nTitleColour,
                      market, iconA, iconB, iconC, iconD, pad->m_bEnemy != 0, hp, pad->GetOwner(), pad->m_pCamera,
                      pad->m_fScaleX, pad->m_fScaleY, pad->m_bLarge ? 5.0f : 3.5f);
}

// The balloon is listed even when disabled or empty, so a later DropTalkBalloon finds it.
void QelUINamePadContainer::LinkTalkBalloon(QelUITalkBalloonEntity* balloon) {
    QelRender* render = QelRender::GetInstance();
    if (!render || !render->IsRenderEnable() || !balloon) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_Balloons.size() > kListCap) {
        QelLogPrintf(u"[QelUINamePadContainer::LinkEntity]: RenderingBalloons size too big");
        return;
    }
    m_Balloons.push_back(balloon);
    if (!balloon->IsEnabled() || balloon->m_strText.empty()) return;
    QelSceneNode* node = balloon->GetOwner();
    // A balloon whose owner has no parent is listed but never queued.
    if (!node || !node->GetParent()) return;
    QelSceneNode* follow = node;
    bool keepHeight = false;
    auto* parent = dynamic_cast<QelSceneNode*>(node->GetParent());
    // Only style kFollowPointStyle looks for attachment kBalloonPoint on the parent's event
    // controller. If that node is found, the balloon follows it and keepHeight is passed as true;
    // otherwise it follows its own owner.
    if (parent && parent->GetEventController() && balloon->m_nStyle == kFollowPointStyle)
        if (QelSceneNode* point = FindAttachedNode(parent->GetEventController(), kBalloonPoint)) {
            follow = point;
            keepHeight = true;
        }
    m_FreeType.AddTalkBalloon(balloon->m_strText, balloon->m_nColour, follow, keepHeight, balloon->m_pCamera,
                              balloon->m_nScreenWidth, balloon->m_nScreenHeight, balloon->m_bSideChoice != 0,
                              balloon->m_nStyle, balloon->m_bTail != 0);
}

void QelUINamePadContainer::LinkBattleMsg(QelUIBattleMsgEntity* message) {
    QelRender* render = QelRender::GetInstance();
    if (!render || !render->IsRenderEnable() || !message) return;
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // The same "greater than" test as the other lists, so up to 1001 entries.
    if (m_BattleMsgs.size() > kListCap) {
        QelLogPrintf(u"[QelUINamePadContainer::LinkEntity]: m_vRenderingBattleMsgs size too big");
        return;
    }
    m_BattleMsgs.push_back(message);
    if (!message->IsEnabled() || message->m_strText.empty()) return;
    QelSceneNode* node = message->GetOwner();
    if (!node || !node->GetParent()) return;
    m_FreeType.AddBattleMessage(message->m_strText, message->m_nColour, message->m_bEmphasised != 0,
                                message->m_fDivisor, node, message->m_pCamera, message->m_bFollow != 0,
                                message->m_bLeft != 0);
}

namespace {
// Removes only the first matching pointer. An empty list returns without a log; a pointer missing
// from a non-empty list is logged and nothing is removed.
template <class T>
void Drop(std::vector<T*>& list, T* entity, const char16_t* message) {
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), entity);
    if (it == list.end()) {
        QelLogPrintf(plat::RuntimeFormat(message));
        return;
    }
    list.erase(it);
}
}  // namespace

void QelUINamePadContainer::DropNamePad(QelUINamePadEntity* pad) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    Drop(m_Pads, pad, u"QelUINamePadContainer : Invalid Dropping namepad.");
}

void QelUINamePadContainer::DropTalkBalloon(QelUITalkBalloonEntity* balloon) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    Drop(m_Balloons, balloon, u"QelUINamePadContainer : Invalid Dropping balloons.");
}

void QelUINamePadContainer::DropBattleMsg(QelUIBattleMsgEntity* message) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // The owner's queued battle messages are removed from the renderer before the list lookup,
    // even when the message turns out not to be listed.
    if (QelSceneNode* node = message ? message->GetOwner() : nullptr; node && node->GetParent())
        m_FreeType.RemoveBattleMessages(node);
    Drop(m_BattleMsgs, message, u"QelUINamePadContainer : Invalid Dropping BatMsg.");
}

// Drawing happens in RenderOverlays; this pass only empties the lists for the next frame.
void QelUINamePadContainer::Render(Device*) { EmptyLists(); }

void QelUINamePadContainer::OnLostDevice() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    EmptyLists();
    // The renderer's lost-device step runs only when a balloon or battle drawer exists.
    if (m_FreeType.BalloonDrawer() || m_FreeType.BattleDrawer()) m_FreeType.OnLostDevice();
}

void QelUINamePadContainer::OnResetDevice() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    EmptyLists();
    m_FreeType.OnResetDevice();
}

void QelUINamePadContainer::DrawNamePads() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_FreeType.Render();
}

void QelUINamePadContainer::DrawTalkBalloons() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    m_FreeType.RenderTalkBalloons();
}

void QelUINamePadContainer::DrawBattleMsgs() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // Battle messages are drawn through the renderer's update call.
    m_FreeType.UpdateBattleMessages();
}

// With alpha test at "greater or equal 1", texels of zero alpha are discarded. Source-alpha
// blending and modulate (texture times current) apply to both colour and alpha. Clamp addressing
// keeps the edges of a quad from sampling the opposite side.
void QelUINamePadContainer::RenderOverlays(Device* d) {
    if (!d) return;
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    d->SetRenderState(RS_ALPHAREF, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_CURRENT);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    d->SetTexture(1, nullptr);
    DrawNamePads();
    // Pads are drawn with depth on so scenery can hide them. Balloons and battle messages are then
    // drawn with no depth test or write, so they stay on top.
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    DrawTalkBalloons();
    DrawBattleMsgs();
    // Depth, blending, lighting, the alpha arguments and wrap addressing are set back after the
    // overlays.
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_CURRENT);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TEXTURE);
    d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
    d->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
}
