#pragma once
// Fixtures of the skill tests: recording neighbours (the zone, the local player and other
// characters, the chat window, the item manager), the transparent game messages of the
// skill fixtures, and game data written with the skill rows each test needs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkill.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillFixtures.h"

namespace skilltest {

inline std::string U8(const MoString& s) { return plat::Utf16ToUtf8Lossy(s); }

using Effects = std::vector<std::string>;

class Character : public QelBaseCharacter {
public:
    explicit Character(Effects* effects = nullptr) : effects_(effects) {}
    void UpdateElapsed(float, float, float, float, bool) override {}
    void SetStayState(bool) override {}
    void SetMoveSpeedFactor(uint32_t) override {}
    uint8_t GetCharKind() override { return kCharKindOther; }
    plat::d3dx::Vector2 GetDirection2D() override { return {0.0f, -1.0f}; }
    bool IsDead() override { return dead; }
    bool IsKeyboardMoving() override { return keyboard; }
    bool IsMoving() override { return moving; }
    bool IsApproachingTarget() override { return approaching; }
    uint32_t GetCharClass() override { return charClass; }
    bool HasSkillAura(uint32_t) override { return aura; }
    void TurnToDirection(float dx, float dz, int32_t) override {
        if (effects_) effects_->push_back("turn " + std::to_string(int(dx)) + " " + std::to_string(int(dz)));
    }
    plat::d3dx::Vector3 GetNodePosition() override { return node; }

    bool dead = false, keyboard = false, moving = false, approaching = false, aura = false;
    uint32_t charClass = 0;
    plat::d3dx::Vector3 node{};

protected:
    Effects* effects_;
};

class Player : public QelMyCharacter {
public:
    explicit Player(Effects* effects) : effects_(effects) {}
    void UpdateElapsed(float, float, float, float, bool) override {}
    void SetStayState(bool) override {}
    void SetMoveSpeedFactor(uint32_t) override {}
    uint8_t GetCharKind() override { return kCharKindPlayer; }
    plat::d3dx::Vector2 GetDirection2D() override { return {0.0f, -1.0f}; }
    void ApplyBaseData(const QelCharBaseData&) override {}
    void UpdateSpeedRatio(uint8_t) override {}
    void AddPenalty(const QelPacketView&) override {}
    void AddPenaltyWithTarget(const QelPacketView&) override {}
    void PrepareZoneMove() override {}
    bool IsDead() override { return dead; }
    bool IsKeyboardMoving() override { return keyboard; }
    bool IsMoving() override { return moving; }
    bool IsApproachingTarget() override { return approaching; }
    uint32_t GetCharClass() override { return charClass; }
    bool HasSkillAura(uint32_t) override { return aura; }
    void TurnToDirection(float dx, float dz, int32_t) override {
        effects_->push_back("turn " + std::to_string(int(dx)) + " " + std::to_string(int(dz)));
    }
    plat::d3dx::Vector3 GetNodePosition() override { return node; }
    void StopForCast(int32_t) override { effects_->push_back("stop"); }
    void SetPendingSkill(uint32_t proto, uint32_t target) override {
        effects_->push_back("pending " + std::to_string(proto) + " " + std::to_string(target));
    }
    uint32_t GetRightWeaponProto() override { return weaponProto; }
    uint32_t GetRightWeaponKind() override { return weaponKind; }
    bool HasShieldInLeftHand() override { return shield; }

    bool dead = false, keyboard = false, moving = false, approaching = false, aura = false, shield = false;
    uint32_t charClass = 0, weaponProto = 0, weaponKind = 0;
    plat::d3dx::Vector3 node{};

private:
    Effects* effects_;
};

class Zone : public QelGameZone {
public:
    explicit Zone(Effects* effects) : effects_(effects) {}
    QelBaseCharacter* FindPlayer(uint32_t key) override { return Find(players, key); }
    QelBaseCharacter* FindNonPlayer(uint32_t key) override { return Find(npcs, key); }
    QelBaseCharacter* FindSummonPet(uint32_t) override { return nullptr; }
    QelBaseCharacter* FindCharacter(uint32_t key) override { return FindPlayer(key) ? FindPlayer(key) : FindNonPlayer(key); }
    plat::d3dx::Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    bool ReceiveZonePacket(const QelPacketView&) override { return true; }
    void MoveZone(uint8_t) override {}
    void MoveZone(uint32_t, const plat::d3dx::Vector3&, uint8_t, bool) override {}
    void OnStartGame() override {}
    void SetServerTime(uint32_t, uint32_t) override {}
    void SetLocalCharacterKey(uint32_t) override {}
    MoString ReplaceTimeAttackZone(const MoString& name, bool) override { return name; }
    void ClearSkillListDisplay() override {}
    bool DoTargetAction(uint32_t proto, bool requestOnly) override {
        effects_->push_back("walk " + std::to_string(proto) + " " + std::to_string(int(requestOnly)));
        return walks;
    }
    void SetGroundTargetRadius(float r) override { radius = r; }
    bool HasGroundMarker() override { return marker; }
    void PlaceGroundMarker() override { effects_->push_back("marker"); }

    std::map<uint32_t, QelBaseCharacter*> players, npcs;
    bool walks = true, marker = false;
    float radius = -1.0f;

private:
    static QelBaseCharacter* Find(const std::map<uint32_t, QelBaseCharacter*>& m, uint32_t key) {
        const auto at = m.find(key);
        return at == m.end() ? nullptr : at->second;
    }
    Effects* effects_;
};

class Chat : public QelGuiChatWindowMgr {
public:
    explicit Chat(Effects* effects) : effects_(effects) {}
    void AddChat(const MoString& text, int32_t type) override {
        effects_->push_back("chat " + std::to_string(type) + " " + U8(text));
    }
    void AddChat(uint32_t, const MoString&, const MoString&, uint8_t, uint8_t, int32_t, uint8_t) override {}
    void OpenWorldChatInput() override {}

private:
    Effects* effects_;
};

class Windows : public QelGuiWindowMgr {
public:
    explicit Windows(Effects* effects) : chat(effects) { m_pChatWindowMgr = &chat; }
    QelGuiMsgDlg* ShowMsgDlg(const MoString&, int32_t) override { return nullptr; }
    QelGuiMsgDlg* GetMsgDlg(const MoString&) override { return nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg*) override {}
    void CloseAllMsgDlg() override {}
    void CloseAllWindows() override {}
    Chat chat;
};

class Group : public QelItemTypeIcon {
public:
    uint32_t GetItemCount() override { return uint32_t(keys.size()); }
    void DeleteItem(uint32_t key) override { std::erase(keys, key); }
    std::vector<uint32_t> keys;
};

class Items : public QelItemManager {
public:
    QelItemTypeIcon* FindTypeGroup(uint32_t key) override {
        const auto at = groups.find(key);
        return at == groups.end() ? nullptr : at->second.get();
    }
    void DeleteTypeGroup(uint32_t key) override {
        groups.erase(key);
        deleted.push_back(key);
    }
    std::map<uint32_t, std::unique_ptr<Group>> groups;
    std::vector<uint32_t> deleted;
};

// The local player's own row.
constexpr uint16_t kPlayerTable = 0x0501;
constexpr uint16_t kPlayerKey = 1;
constexpr uint32_t kPlayerProto = uint32_t(kPlayerTable) << 16 | kPlayerKey;

constexpr uint32_t Proto(uint16_t table, uint16_t key) { return uint32_t(table) << 16 | key; }

class SkillTest : public ::testing::Test {
protected:
    SkillTest() {
        GetProgramSwitches().Reset();
        me.m_Proto = kPlayerProto;
        game.SetMyCharacter(&me);
        data.Row(kPlayerTable, kPlayerKey);
        cbdw::CbdData base;
        skillfix::AddTransparentTexts(base);
        for (uint16_t key = 1; key < 40; ++key) {
            cbdw::KeyedTexts desc;
            desc.key = u"IDS_SKILLDESC_" + plat::Utf8ToUtf16(std::to_string(key)).value_or(u"");
            desc.texts[0] = desc.texts[2] = desc.texts[9] = u"[" + desc.key + u"]";
            base.toolTips.push_back(desc);
        }
        game.CreateExcelData();
        game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
    }
    ~SkillTest() override {
        g_pGameZone = nullptr;
        g_spGuiWindowMgr = nullptr;
        g_pItemMgr = nullptr;
        SfBaseCtrl::DestroyCurrent();
        GetProgramSwitches().Reset();
    }

    // Loads the rows written so far.
    void Load() {
        SfBaseCtrl::DestroyCurrent();
        ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    }
    void WithWindows() { g_spGuiWindowMgr = &windows; }
    void WithZone() { g_pGameZone = &zone; }
    QelSkillDataManager& Skills() { return *QelSkillDataManager::GetInstance(); }
    static std::string Tooltip(uint32_t proto, uint16_t level, bool header = false, uint8_t skip = 0) {
        MoString text;
        QelSkill::GetSkillTooltip(proto, level, text, skip, header);
        return U8(text);
    }

    plat::TestClock clock{100000};
    LogCapture log;
    Effects effects;
    QelGame game;
    Player me{&effects};
    Zone zone{&effects};
    Windows windows{&effects};
    Items items;
    skillfix::GameData data;
};

}  // namespace skilltest
