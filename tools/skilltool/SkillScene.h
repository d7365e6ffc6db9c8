#pragma once
// The scene skilltool runs the skill code in: tool-only implementations of the neighbours
// the skill code reaches (the zone, the local player and one selected NPC, the chat window
// through the window manager, the item manager), each writing what it is asked to do as an
// effect line, and a packet sender whose connection leads to a loopback server, with a
// monitor that writes every request as it is handed to the socket.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/network/QeSocket.h"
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

struct MoveState {
    bool dead = false, keyboard = false, moving = false, approaching = false, aura = false;
    uint32_t charClass = 0;
    plat::d3dx::Vector3 node{};
};

// The state tests, class, aura test, turn and node position of a character in the scene.
template <class Base>
class SceneMover : public Base {
public:
    SceneMover(Effects* effects, MoveState state) : effects_(effects), state_(state) {}
    void UpdateElapsed(float, float, float, float, bool) override {}
    void SetStayState(bool) override {}
    void SetMoveSpeedFactor(uint32_t) override {}
    plat::d3dx::Vector2 GetDirection2D() override { return {0.0f, -1.0f}; }
    bool IsDead() override { return state_.dead; }
    bool IsKeyboardMoving() override { return state_.keyboard; }
    bool IsMoving() override { return state_.moving; }
    bool IsApproachingTarget() override { return state_.approaching; }
    uint32_t GetCharClass() override { return state_.charClass; }
    bool HasSkillAura(uint32_t) override { return state_.aura; }
    void TurnToDirection(float dx, float dz, int32_t) override {
        effects_->push_back("turn " + Float(dx) + " " + Float(dz));
    }
    plat::d3dx::Vector3 GetNodePosition() override { return state_.node; }

    MoveState& State() { return state_; }

protected:
    Effects* effects_;
    MoveState state_;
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
    void StopForCast(int32_t) override { effects_->push_back("stop"); }
    void SetPendingSkill(uint32_t proto, uint32_t target) override;
    uint32_t GetRightWeaponProto() override { return weaponProto; }
    uint32_t GetRightWeaponKind() override { return weaponKind; }
    bool HasShieldInLeftHand() override { return shield; }

    uint32_t weaponProto = 0, weaponKind = 0;
    bool shield = false;
};

class SceneZone : public QelGameZone {
public:
    explicit SceneZone(Effects* effects) : effects_(effects) {}
    QelBaseCharacter* FindPlayer(uint32_t key) override { return Find(players, key); }
    QelBaseCharacter* FindNonPlayer(uint32_t key) override { return Find(npcs, key); }
    QelBaseCharacter* FindSummonPet(uint32_t) override { return nullptr; }
    QelBaseCharacter* FindCharacter(uint32_t key) override;
    plat::d3dx::Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    bool ReceiveZonePacket(const QelPacketView&) override { return false; }
    void MoveZone(uint8_t) override {}
    void MoveZone(uint32_t, const plat::d3dx::Vector3&, uint8_t, bool) override {}
    void OnStartGame() override {}
    void SetServerTime(uint32_t, uint32_t) override {}
    void SetLocalCharacterKey(uint32_t) override {}
    MoString ReplaceTimeAttackZone(const MoString& name, bool) override { return name; }
    void ClearSkillListDisplay() override {}
    bool DoTargetAction(uint32_t proto, bool requestOnly) override;
    void SetGroundTargetRadius(float radius) override { groundRadius = radius; }
    bool HasGroundMarker() override { return marker; }
    void PlaceGroundMarker() override { markerPlaced = true; }

    std::map<uint32_t, QelBaseCharacter*> players, npcs;
    bool marker = false, markerPlaced = false, walkFails = false;
    float groundRadius = 0.0f;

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

// A type group holding the item keys given.
class SceneGroup : public QelItemTypeIcon {
public:
    uint32_t GetItemCount() override { return uint32_t(keys.size()); }
    void DeleteItem(uint32_t key) override { std::erase(keys, key); }
    std::vector<uint32_t> keys;
};

class SceneItems : public QelItemManager {
public:
    QelItemTypeIcon* FindTypeGroup(uint32_t key) override;
    void DeleteTypeGroup(uint32_t key) override {
        groups.erase(key);
        deleted.push_back(key);
    }
    std::map<uint32_t, std::unique_ptr<SceneGroup>> groups;
    std::vector<uint32_t> deleted;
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
