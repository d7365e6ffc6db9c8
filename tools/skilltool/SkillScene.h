#pragma once
// The scene skilltool runs the skill code in: the zone, the local player and one selected NPC
// on the real zone and character base, with tool-only implementations of the operations
// their later parts give, the chat window through the window manager and the item manager,
// each writing what it is asked to do as an effect line, and a packet sender whose connection leads to a loopback server, with a
// monitor that writes every request as it is handed to the socket.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/network/QeSocket.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltNetMonitor.h"
#include "game/network/QelPacketSender.h"
#include "game/zone/QelGameZone.h"
#include "testserver/ScriptedTestServer.h"

namespace skilltool {

using Effects = std::vector<std::string>;

// "%.9g".
std::string Float(float value);
// 0x and eight lower-case hexadecimal digits.
std::string Hex32(uint32_t value);
// UTF-8 between quotes, with \\, \", \n, \r and other characters below 32 as \u00XX.
std::string Quoted(const std::u16string& text);

// How a scene character moves: the state of its movement layer.
enum class Moving { kStanding, kKeyboard, kPoint, kApproach };

// A character of the scene on the real character base: its states are put into the base's
// state machine (each layer on its own, as a player's), its node position into a model node
// of its own.
template <class Base>
class SceneMover : public Base {
public:
    explicit SceneMover(Effects* effects) : effects_(effects) {
        this->SetDefaultStates(false, &this->GetState(QelBaseCharacter::kStateStay),
                               &this->GetState(QelBaseCharacter::kStateActionNone), nullptr);
        this->SetCharNode(new QelSceneNode(u"SceneCharacter", nullptr));
    }
    void InitSoundData() override {}
    void SetDead(bool dead) { Put(dead ? QelBaseCharacter::kStateDead : QelBaseCharacter::kStateActionNone); }
    void SetMoving(Moving moving) {
        constexpr QelBaseCharacter::StateObject kStates[] = {
            QelBaseCharacter::kStateStay, QelBaseCharacter::kStateKeyMove, QelBaseCharacter::kStateMove,
            QelBaseCharacter::kStateFollowMove};
        Put(kStates[int(moving)]);
    }
    void SetNodePosition(const plat::d3dx::Vector3& position) { this->GetCharNode()->SetPosition(position); }

protected:
    Effects* effects_;

private:
    void Put(QelBaseCharacter::StateObject object) {
        this->RequestState(&this->GetState(object), true, false, false);
        this->UpdateStates();
    }
};

class SceneCharacter : public SceneMover<QelBaseCharacter> {
public:
    using SceneMover::SceneMover;
    uint8_t GetCharKind() override { return kCharKindOther; }
};

class ScenePlayer : public SceneMover<QelMyCharacter> {
public:
    using SceneMover::SceneMover;
    uint8_t GetCharKind() override { return kCharKindPlayer; }
    void ApplyBaseData(const QelCharBaseData&) override {}
    void UpdateSpeedRatio(uint8_t) override {}
    void AddPenalty(const QelPacketView&) override {}
    void AddPenaltyWithTarget(const QelPacketView&) override {}
    void PrepareZoneMove() override {}
    void RequestAFK(bool, const MoString&) override {}
    bool HasSkillAura(uint32_t) override { return aura; }
    void TurnToDirection(float dx, float dz, int32_t) override {
        effects_->push_back("turn " + Float(dx) + " " + Float(dz));
    }
    void StopForCast(int32_t) override { effects_->push_back("stop"); }
    void SetPendingSkill(uint32_t proto, uint32_t target) override;
    uint32_t GetRightWeaponProto() override { return weaponProto; }
    uint32_t GetRightWeaponKind() override { return weaponKind; }
    bool HasShieldInLeftHand() override { return shield; }

    uint32_t weaponProto = 0, weaponKind = 0;
    bool shield = false, aura = false;
};

// The zone of the scene: its own player and NPC lookups, and the later parts' services that
// skill use reaches (the walk to a target, the ground marker).
class SceneZone : public QelGameZone, public QelGameZoneReactions {
public:
    explicit SceneZone(Effects* effects) : effects_(effects) { m_pReactions = this; }
    QelBaseCharacter* FindPlayer(uint32_t key) override { return Find(players, key); }
    QelBaseCharacter* FindNonPlayer(uint32_t key) override { return Find(npcs, key); }
    QelBaseCharacter* FindSummonPet(uint32_t) override { return nullptr; }
    QelBaseCharacter* FindCharacter(uint32_t key) override;
    Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    MoString ReplaceTimeAttackZone(const MoString& name, bool) override { return name; }
    void ClearSkillListDisplay() override {}
    bool DoTargetAction(uint32_t proto, bool requestOnly) override;
    void PlaceGroundMarker() override { markerPlaced = marker; }
    // Skill use reaches no quest.
    bool CanMoveTo(float, float) override { return false; }
    void SetMoveTarget(uint32_t, const Vector3&) override {}
    void SetQuestNavigation(uint32_t) override {}
    void OnQuestStateHint(uint32_t, uint16_t) override {}
    void ShowFormNpc(uint16_t) override {}
    uint32_t GetBgmSoundId() override { return 0; }
    QelQuestTalkFigure* GetQuestTalkFigure() override { return nullptr; }
    QelNpcTalkScene* GetNpcTalkScene() override { return nullptr; }

    std::map<uint32_t, QelBaseCharacter*> players, npcs;
    bool marker = false, markerPlaced = false, walkFails = false;

private:
    static QelBaseCharacter* Find(const std::map<uint32_t, QelBaseCharacter*>& map, uint32_t key);
    Effects* effects_;
};

class SceneChat : public QelGuiChatWindowMgr {
public:
    explicit SceneChat(Effects* effects) : effects_(effects) {}
    void AddChat(const MoString& text, int32_t chatType) override;
    void AddChat(uint32_t, const MoString&, const MoString&, uint8_t, uint8_t, int32_t, uint8_t) override {}
    void OpenWorldChatInput() override {}
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }

private:
    Effects* effects_;
};

class SceneWindows : public QelGuiWindowMgr {
public:
    explicit SceneWindows(Effects* effects) : chat_(effects) { m_pChatWindowMgr = &chat_; }
    QelGuiMsgDlg* ShowMsgDlg(const MoString&, int32_t) override { return nullptr; }
    QelGuiMsgDlg* GetMsgDlg(const MoString&) override { return nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg*) override {}
    void CloseAllMsgDlg() override {}
    void CloseAllWindows() override {}

private:
    SceneChat chat_;
};

// Writes each request as "send CAT/SUB LENGTH HEX".
class SceneMonitor : public QelCltNetMonitor {
public:
    explicit SceneMonitor(Effects* effects) : effects_(effects) {}
    void OnDispatch(const QelPacketView&) override {}
    void OnDrop(const QelPacketView&, Drop, uint16_t) override {}
    void OnSent(const uint8_t* packet, uint16_t length) override;

private:
    Effects* effects_;
};

// A packet sender whose client object is connected (to a loopback server that reads until
// the connection closes) and ready; without `connect` it has no client object.
class SceneConnection {
public:
    explicit SceneConnection(Effects* effects);
    ~SceneConnection();
    bool Connect();
    QelPacketSender& Sender() { return sender_; }

private:
    ScriptedTestServer server_;
    QeSocket wire_;
    QelCltNet net_;
    SceneMonitor monitor_;
    QelPacketSender sender_;
    bool started_ = false;
};

}  // namespace skilltool
