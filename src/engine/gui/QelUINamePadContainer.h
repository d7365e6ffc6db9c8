#pragma once
// Collects, frame by frame, the world text to be drawn: the name pads, talk balloons and
// battle messages that the overlay entities link in when the scene reaches them. It owns
// the FreeType renderer (and through it the two drawers) and runs their drawing in the
// GUI root's overlay pass.
#include <cstdint>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "engine/gui/QelUIContainer.h"
#include "engine/gui/QelUIFreeTypeNamePad.h"

class QelUINamePadEntity;
class QelUITalkBalloonEntity;
class QelUIBattleMsgEntity;
namespace plat::d3d {
class VertexBuffer;
}

class QelUINamePadContainer : public QelUIContainer {
public:
    // A list refuses a link while it holds more than this many entries.
    static constexpr size_t kListCap = 1000;
    static constexpr float kDefaultVisibleDistance = 500.0f;
    // The attachment point a balloon of style 9 follows.
    static constexpr uint32_t kBalloonPoint = 7;
    static constexpr int32_t kFollowPointStyle = 9;

    QelUINamePadContainer();
    ~QelUINamePadContainer() override;

    void Initialize();
    bool IsInitialized() const { return m_pVertexBuffer != nullptr; }
    // Creates the renderer's FreeType font for the font manager's language.
    void LoadNamePadFont();

    void LinkNamePad(QelUINamePadEntity* pad);
    void LinkTalkBalloon(QelUITalkBalloonEntity* balloon);
    void LinkBattleMsg(QelUIBattleMsgEntity* message);
    void DropNamePad(QelUINamePadEntity* pad);
    void DropTalkBalloon(QelUITalkBalloonEntity* balloon);
    void DropBattleMsg(QelUIBattleMsgEntity* message);

    // Empties the lists of the frame.
    void Render(plat::d3d::Device* device) override;
    void OnLostDevice() override;
    void OnResetDevice() override;
    void DrawNamePads();
    void DrawTalkBalloons();
    void DrawBattleMsgs();
    // The overlay pass with its states (the GUI root runs it once a frame).
    void RenderOverlays(plat::d3d::Device* device);
    void ClearOverlays() { m_FreeType.ClearAll(); }
    void RemoveBattleMsgsOf(QelSceneNode* node) { m_FreeType.RemoveBattleMessages(node); }

    QelUIFreeTypeNamePad& FreeType() { return m_FreeType; }
    const std::vector<QelUINamePadEntity*>& Pads() const { return m_Pads; }
    const std::vector<QelUITalkBalloonEntity*>& Balloons() const { return m_Balloons; }
    const std::vector<QelUIBattleMsgEntity*>& BattleMsgs() const { return m_BattleMsgs; }
    int32_t GetNameFontIndex() const { return m_nNameFont; }
    int32_t GetSecondFontIndex() const { return m_nSecondFont; }
    void SetNameFontIndex(int32_t index) { m_nNameFont = index < 0 ? 0 : index; }
    void SetSecondFontIndex(int32_t index) { m_nSecondFont = index < 0 ? 0 : index; }
    const plat::d3dx::Vector3& GetReferencePos() const { return m_RefPos; }
    void SetReferencePos(const plat::d3dx::Vector3& p) { m_RefPos = p; }
    float GetVisibleDistance() const { return m_fVisibleDistance; }
    void SetVisibleDistance(float d) { m_fVisibleDistance = d; }
    bool AreOverlaysOn() const { return m_bOverlaysOn != 0; }
    void SetOverlaysOn(bool on) { m_bOverlaysOn = on ? 1 : 0; }

private:
    void EmptyLists();

    plat::d3d::VertexBuffer* m_pVertexBuffer = nullptr;
    plat::d3d::Device* m_pDevice = nullptr;
    std::vector<QelUINamePadEntity*> m_Pads;
    std::vector<QelUITalkBalloonEntity*> m_Balloons;
    std::vector<QelUIBattleMsgEntity*> m_BattleMsgs;
    QelUIFreeTypeNamePad m_FreeType;
    int32_t m_nNameFont = 0;
    int32_t m_nSecondFont = 0;
    plat::d3dx::Vector3 m_RefPos{0.0f, 0.0f, 0.0f};
    float m_fVisibleDistance = kDefaultVisibleDistance;
    uint8_t m_bOverlaysOn = 1;
    QelThreadLock m_Lock;
};
