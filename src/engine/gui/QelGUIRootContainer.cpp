/*
 * The constructor publishes the instance and the destructor withdraws it. Window messages are
 * routed to the modal element, when one is set, or else to the root. Name pads, talk balloons and
 * battle messages are created against the name-pad container, and device loss and reset are
 * forwarded to it and to the font manager. Cursor handles are owned per kind. All methods except
 * the constructor, GetInstance, IsAcceptedMessage and RenderOverlays take m_Lock.
 * ApplyCurrentCursor and the destructor call other locking methods while already holding it.
 */
#include "engine/gui/QelGUIRootContainer.h"

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

QelGUIRootContainer::QelGUIRootContainer() {
    QelSingletonPointer<QelGUIRootContainer>::Publish(this);
    // The root starts at layer 0 with a zero rect and is not movable.
    m_pRoot = std::make_unique<QelUIContainer>();
    m_pRoot->SetLayer(0);
    m_pRoot->SetRect(0, 0, 0, 0);
    m_pRoot->SetMovable(false);
    m_pNamePads = std::make_unique<QelUINamePadContainer>();
    // This must run before any Create* call hands the container to a new entity.
    m_pNamePads->Initialize();
}

QelGUIRootContainer::~QelGUIRootContainer() {
    {
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        // The root's children are deleted before the root and the name pads are destroyed; the
        // cursors are destroyed last.
        ClearRoot();
        m_pRoot.reset();
        m_pNamePads.reset();
        ClearCursors();
    }
    // The lock's scope has ended before the instance is withdrawn.
    QelSingletonPointer<QelGUIRootContainer>::Withdraw(this);
}

QelGUIRootContainer* QelGUIRootContainer::GetInstance() { return QelSingletonPointer<QelGUIRootContainer>::Get(); }

bool QelGUIRootContainer::IsAcceptedMessage(uint32_t m) {
    // Accepts only these inclusive ranges; for example, 266 and 526 return false before any
    // element sees them.
    return (m >= 256 && m <= 265) || (m >= 269 && m <= 271) || (m >= 512 && m <= 525) || (m >= 641 && m <= 646);
}

bool QelGUIRootContainer::OnMsgProc(uint32_t message, HWND window, uintptr_t wparam, intptr_t lparam) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!IsAcceptedMessage(message)) return false;
    // While a modal element is set, it alone gets the message, and its result is returned even
    // when false; the root never sees it.
    if (m_pModal) return m_pModal->OnMessage(window, message, wparam, lparam);
    return m_pRoot && m_pRoot->OnMessage(window, message, wparam, lparam);
}

void QelGUIRootContainer::RemoveElement(const std::u16string& name) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (!m_pRoot) return;
    if (QelControl* element = m_pRoot->FindChildByName(name, false)) {
        // The current and modal pointers are cleared only when they are the removed element
        // itself.
        if (m_pCurrent == element) m_pCurrent = nullptr;
        if (m_pModal == element) m_pModal = nullptr;
        m_pRoot->RemoveChild(element);
    }
}

QelUINamePadEntity* QelGUIRootContainer::CreateNamePad(const std::u16string& owner, bool large) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // Returns null when no name-pad container exists.
    return m_pNamePads ? new QelUINamePadEntity(owner, m_pNamePads.get(), large) : nullptr;
}

QelUITalkBalloonEntity* QelGUIRootContainer::CreateTalkBalloon(const std::u16string& owner) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_pNamePads ? new QelUITalkBalloonEntity(owner, m_pNamePads.get()) : nullptr;
}

QelUIBattleMsgEntity* QelGUIRootContainer::CreateBattleMsg(const std::u16string& owner) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_pNamePads ? new QelUIBattleMsgEntity(owner, m_pNamePads.get()) : nullptr;
}

void QelGUIRootContainer::RemoveBattleMsgsOf(QelSceneNode* node) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_pNamePads) m_pNamePads->RemoveBattleMsgsOf(node);
}

void QelGUIRootContainer::OnLostDevice() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_pNamePads) m_pNamePads->OnLostDevice();
    if (QelUIFontMgr* fonts = QelUIFontMgr::GetInstance()) fonts->OnLostDevice();
}

void QelGUIRootContainer::OnResetDevice() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_pNamePads) m_pNamePads->OnResetDevice();
    if (QelUIFontMgr* fonts = QelUIFontMgr::GetInstance()) fonts->OnResetDevice();
}

void QelGUIRootContainer::RenderOverlays() {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    if (!device || !m_pNamePads) return;
    m_pNamePads->RenderOverlays(device);
}

void QelGUIRootContainer::Render() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelRender* render = QelRender::GetInstance();
    Device* d = render ? render->GetDevice() : nullptr;
    if (!d || !m_pNamePads) return;
    // Sets state for the name pads: alpha blending, an alpha test that drops texels with alpha
    // below 1, and no lighting or fog. Colour is the texture times the current colour and alpha
    // comes from the texture; stage 1 gets no texture.
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    d->SetRenderState(RS_ALPHAREF, 1);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTexture(1, nullptr);
    m_pNamePads->Render(d);
    // These sampler and depth states are set after the name pads are drawn and stay in place for
    // whatever draws next.
    d->SetSamplerState(0, SAMP_MIPFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ZENABLE, 0);
}

void QelGUIRootContainer::AddCursor(uint8_t kind, plat::HCURSOR cursor) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // A kind keeps its first handle, and any later handle for it is destroyed.
    if (m_Cursors.count(kind)) {
        // The first handle stays; the new one would leak.
        if (cursor) plat::DestroyCursor(cursor);
        return;
    }
    m_Cursors.emplace(kind, cursor);
}

void QelGUIRootContainer::SetCursor(uint8_t kind) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    auto it = m_Cursors.find(kind);
    // An unknown kind leaves the cursor unchanged.
    if (it != m_Cursors.end()) plat::SetCursor(it->second);
}

void QelGUIRootContainer::ApplyCurrentCursor() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // SetCursor takes the same lock again inside this one.
    SetCursor(m_nCursorKind);
}

void QelGUIRootContainer::ShowCursor(bool show) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    plat::ShowCursor(show);
}

void QelGUIRootContainer::ClearCursors() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    QelLogPrintf(u"[QelGUIRootContainer::ClearCursors]");
    // Null handles are skipped; every stored handle is destroyed once and the map is emptied.
    for (auto& [kind, cursor] : m_Cursors)
        if (cursor) plat::DestroyCursor(cursor);
    m_Cursors.clear();
}

void QelGUIRootContainer::ClearRoot() {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    if (m_pRoot) m_pRoot->DeleteAllChildren();
}
