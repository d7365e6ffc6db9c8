/*
 * The local player's behaviour. It applies the zone server's base data, sends the away and start
 * requests on the game connection, builds the name pad on the character node, registers and
 * preloads effects from the character's resource record, layers state requests over the
 * controller, and runs the per-frame away reminder and receive time-out recovery. The anonymous
 * helpers reach the window manager, the game connection and the display options. Each of them
 * yields null, or a default, when its singleton is absent, so most methods do little or nothing
 * without the GUI or the network. The mychar helpers walk the linked rows of a record.
 */
#include "game/character/QelMyCharacter.h"

#include <cmath>
#include <string>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelCharBaseData.h"
#include "game/character/QelEffectMgr.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiMyStatusList.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ConsoleVar.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkillData.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "platform/time/Clock.h"

namespace {

// The yaw the constructor stores as the last requested yaw.
constexpr float kInheritedAngle = 0.0698132f;
// LoadCharacterData sets both camera heights to this factor times the name pad height, so a pad at
// 2.0 gives 1.6.
constexpr float kCameraHeightFactor = 0.8f;
// UpdateFrame repeats the away notice once more than this many milliseconds have passed since the
// last one.
constexpr uint32_t kAfkReminderMs = 5000;
constexpr uint32_t kAfkReminderColour = 0xff00ff00;
// The effect OnMsgStart enables; kEffectSkill below is the one EnableSkillEffect enables.
constexpr int32_t kEffectStart = 1;
// The kind whose name follows the monster names' option besides the monsters.
constexpr uint8_t kCharKindNamedAsMonster = 5;
constexpr int32_t kEffectSkill = 154;
// The five effects the local player shows on itself, by id.
constexpr std::pair<int32_t, const char16_t*> kMeEffects[] = {{12, u"ID_EF_ME_MISS"},
                                                              {13, u"ID_EF_ME_NORMAL_DAMAGE"},
                                                              {14, u"ID_EF_ME_CRI_DAMAGE"},
                                                              {15, u"ID_EF_ME_NORMAL_DAMAGE_NUMBER"},
                                                              {16, u"ID_EF_ME_CRI_DAMAGE_NUMBER"}};
// Requests go out in category 52: sub id 248 for the start, 174 for away and 175 for back. The
// away message is cut to 20 UTF-16 units.
constexpr uint8_t kStartCategory = 52;
constexpr uint8_t kStartSubId = 248;
constexpr uint8_t kAwaySubId = 174;
constexpr uint8_t kBackSubId = 175;
constexpr size_t kAwayMessageUnits = 20;

// The global window manager, which may be null.
QelGuiWindowMgr* Windows() { return g_spGuiWindowMgr; }

QelFlashMovie* MainMovie() {
    const QelGuiWindowMgr* windows = Windows();
    return windows ? windows->GetMainMovie() : nullptr;
}

// The game connection; SendToServer sends only while it is connected.
QelCltNet* GameNet() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetCltNet() : nullptr;
}


// The display options the local player reads: 1 players' names, 3 NPC names, 4 monster
// names, 5 the HP bar, 11 the name emphasis; the settings window's working copy while it
// is open. Without the option record every option is on.
uint8_t DisplayOption(int32_t number) {
    // A number not listed, say 2, returns 0 and reads as off. A missing option record, however,
    // returns 1 for every number, listed or not.
    const QelGameOption* o = QelGameOption::Instance();
    if (!o) return 1;
    switch (number) {
        case 1: return o->GetPlayersNamePad(false);
        case 3: return o->GetNpcNamePad(false);
        case 4: return o->GetMonsterNamePad(false);
        case 5: return o->GetPlayersNamePadDetail(false);
        case 11: return o->GetPlayersNamePadExtra(false);
        default: return 0;
    }
}

// The game-master icon of an authority level, an effect define.
const char16_t* GmIconKey(uint8_t authority, uint16_t baseClass) {
    // Authority 128 picks its icon by base class, with classes 1 and 2 having their own and every
    // other class the general one. Authority 5 gets the moderator icon, and any other level gets
    // null, which InitNamePad turns into an empty icon string.
    if (authority == 128)
        return baseClass == 1   ? u"ID_EF_ICON_GER_NAMEPAD_GM_SUPERION"
               : baseClass == 2 ? u"ID_EF_ICON_GER_NAMEPAD_GM_TEMPLE"
                                : u"ID_EF_ICON_GER_NAMEPAD_GM_ALL";
    if (authority == 5) return u"ID_EF_ICON_NAMEPAD_MOD";
    return nullptr;
}

}  // namespace

// The rows of a character's effect list: its resource record's list of (id, file) rows.
namespace mychar {

// Returns the first row of the given link member. It returns null when the row is not an
// SfBDRecord or has no such member.
const SfBDRow* FirstLinked(const SfBDRow& row, uint32_t member) {
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    const SfBDLink* link = record ? record->Member(member) : nullptr;
    SfBDLinkPos pos = link ? link->Begin() : 0;
    return link ? link->GetNext(&pos) : nullptr;
}

// Walks the record's effect link list and reads each entry's file text, bounded by kFileBytes,
// widening it before calling visit with the entry's id. Null entries are skipped, and nothing
// happens without the list.
template <class Visit>
void ForEachEffectFile(const SfBDRow& resource, Visit&& visit) {
    const auto* record = dynamic_cast<const SfBDRecord*>(&resource);
    const SfBDLink* list = record ? record->Member(SfCharResRow::kEffectLink) : nullptr;
    if (!list) return;
    SfBDLinkPos pos = list->Begin();
    while (pos) {
        const SfBDRow* entry = list->GetNext(&pos);
        if (!entry) continue;
        const std::string file(entry->TextField(SfCharEffectRow::kFile, SfCharEffectRow::kFileBytes));
        visit(entry->U16(SfCharEffectRow::kId), AnsiToWide(file.c_str()));
    }
}

}  // namespace mychar

// The mode is kept for RefreshSkillUsability, which does nothing above mode 1. No move key is held
// at first, the camera follows, and the party is made with this character as its owner.
QelMyCharacter::QelMyCharacter(uint32_t mode) {
    for (int i = 0; i < 4; ++i) m_bMoveKey[i] = 0;
    m_nSP = 0;
    m_nMaxSP = 0;
    m_fLastRequestedYaw = kInheritedAngle;
    m_nPlayerMode = mode;
    m_bCameraFollow = 1;
    m_pMyParty = std::make_unique<QelMyParty>(this);
}

// Releases the party before clearing the penalties.
QelMyCharacter::~QelMyCharacter() {
    m_pMyParty.reset();
    m_Penalties.clear();
}

// ---- The narrow interface of the network client ----

void QelMyCharacter::ApplyBaseData(const QelCharBaseData& d) {
    // The key and account value are stored before SetProto and the name update, so those run with
    // the new key in place.
    m_NetKey = d.key;
    m_nAccountValue = d.accountValue;
    SetProto(d.proto);
    m_uClassValue = d.classValue;
    m_bClassFlag = d.ClassFlag() ? 1 : 0;
    UpdateDisplayName(d.name);
    m_nBaseDataValues[0] = d.value100;
    m_nBaseDataValues[1] = d.value102;
    // The appearance record: the two colours as sent, the height and width steps clamped.
    if (m_pCustomize) {
        m_pCustomize->SetFirstColor(d.appearance[0]);
        m_pCustomize->SetSecondColor(d.appearance[1]);
        m_pCustomize->SetHeightIndex(int32_t(d.appearance[2]));
        m_pCustomize->SetWidthIndex(int32_t(d.appearance[3]));
    }
    m_aCharValues = d.values120;
    // The sent integer position is converted to floats and also becomes the current position, so
    // the character starts where the server placed it.
    m_vInfoPos = {float(d.position[0]), float(d.position[1]), float(d.position[2])};
    m_Position = m_vInfoPos;
    SetBaseClass(d.baseClass);
    m_nKind = d.kind;
    m_aBaseDataValues = {d.value155, d.value159, d.value171, d.value184};
    m_uInfoValue1 = d.values176[0];
    m_uInfoValue2 = d.values176[1];
    m_uInfoValue3 = d.values176[2];
    m_uCashPoint = d.values176[3];
    m_uInfoWord = d.value167;
    m_nSkillPoint = d.value169;
    m_aCounters = d.counters;
    // The stat lines go to the character window, which comes with its issue.
    UpdateHP(d.hp, d.hpMax, d.hpThird);
    UpdateMP(d.mp, d.mpMax, d.mpThird);
    SetLevel(int32_t(d.level));
    m_uStatusFlags = d.statusFlags;
    // Bit 0x1000 selects weapon set 1. A clear bit leaves the set as it was rather than resetting
    // it to 0.
    if (d.statusFlags & 0x1000) m_wWeaponSet = 1;
    m_bStatusBit13 = (d.statusFlags & 0x2000) ? 1 : 0;
    m_bStatusBit18 = (d.statusFlags & 0x40000) ? 1 : 0;
    // Marks that the base data has been applied.
    m_bInfoReceived = 1;
}

void QelMyCharacter::UpdateSpeedRatio(uint8_t step) { m_fMoveSpeedRatio = step == 0 ? 1.0f : 2.0f; }

// The message and flag are stored even without a connection, so the name pad's away suffix follows
// the local state. Coming back sends a 4-byte request with no body. Going away sends 46 bytes with
// the message at offset 4, and 20 units of 2 bytes end at 44.
void QelMyCharacter::RequestAFK(bool on, const MoString& message) {
    m_strAfkMessage = message;
    m_bAway = on ? 1 : 0;
    QelCltNet* net = GameNet();
    if (!net) return;
    if (!on) {
        QelRequestBuilder::Send(net, kStartCategory, kBackSubId, 4, [](QelRequestBuilder&) {});
        return;
    }
    QelRequestBuilder::Send(net, kStartCategory, kAwaySubId, 46, [&](QelRequestBuilder& r) {
        r.Utf16(4, message, kAwayMessageUnits);
    });
}

// The status list is the skill row's member at kLevelStatusLink plus the index of the skill's
// effective level. Each linked row of the aura table has its proto checked against the character's
// active statuses, and the first match returns true.
bool QelMyCharacter::HasSkillAura(uint32_t skillProto) {
    QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
    const QelSkillData* skill = skills ? skills->GetSkillData(skillProto, 0) : nullptr;
    if (!skill || skill->level == 0) return false;
    const auto* row = dynamic_cast<const SfBDRecord*>(SfBaseCtrl::FindRowByProto(skillProto));
    // Without a character status record no aura can be in force, so the answer is false.
    if (!row || !GetCharStatus()) return false;
    const SfBDLinkList* list = row->ListMember(sfskill::kLevelStatusLink + SkillLevelIndex(skill->effectiveLevel));
    if (!list) return false;
    for (SfBDLinkPos pos = list->Begin(); pos != 0;) {
        const SfBDRow* status = list->GetNext(&pos);
        if (status && status->TableId() == sfstatus::kTableAura &&
            GetCharStatus()->HasActiveProto(status->ProtoId()))
            return true;
    }
    return false;
}

// A zero vector has no direction, so no turn starts. Otherwise the target yaw is atan2(-dx, -dz):
// facing (0, -1) gives 0. The start time is stamped, and the flag argument is ignored.
void QelMyCharacter::TurnToDirection(float dx, float dz, int32_t) {
    if (dx == 0.0f && dz == 0.0f) return;
    m_fTargetYaw = std::atan2(-dx, -dz);
    m_nRotationStart = plat::TimeGetTime();
    m_bRotating = 1;
}

void QelMyCharacter::StopForCast(int32_t) {
    // Both reservations are dropped before standing, and the flag argument is ignored.
    m_bCastReserved = 0;
    m_bAttackReserved = 0;
    RequestStay(true);
}

uint32_t QelMyCharacter::GetRightWeaponProto() { return m_dwPartProto[QelPlayerPart::kSlotWeapon]; }

// ---- Loading ----

void QelMyCharacter::RegisterNamedEffects() {
    QelEffectMgr* effects = GetEffectMgr();
    const SfBDRow* row = GetBaseData(m_nProto);
    const SfBDRow* resource = row ? mychar::FirstLinked(*row, SfCharRow::kResourceLink) : nullptr;
    if (!effects || !row || row->U8(SfCharRow::kKind) != 1 || !resource) return;
    mychar::ForEachEffectFile(*resource, [&](uint16_t id, const MoString& file) {
        effects->RegisterNamedEffect(id, plat::FormatW(u"%d_%s", int32_t(id), file), file, false);
    });
    const QelGame* game = QelGame::Instance();
    for (const auto& [id, name] : kMeEffects) {
        const MoString value = game ? game->GetEffectDefine(name) : MoString(name);
        effects->RegisterNamedEffect(id, value, value, true);
    }
}

void QelMyCharacter::InitNamePad(bool underModel) {
    if (m_strName.empty()) return;
    // The model node is the character node until the character keeps a model of its own.
    (void)underModel;
    QelSceneNode* parent = m_pCharNode;
    const QelGame* game = QelGame::Instance();
    // The pad is built only when neither the node nor the pad exists. A node left without a pad
    // (CreateNamePad returned null) takes the else branch on later calls and is only moved to the
    // current height.
    if (!m_pNamePadNode && !m_pNamePad) {
        QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
        if (!parent || !root) return;
        auto* node = dynamic_cast<QelSceneNode*>(parent->CreateChildNode(
            u"NamePad", {0.0f, m_fNamePadHeight, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
        if (!node) return;
        m_pNamePadNode = node;
        m_pNamePad = root->CreateNamePad(m_strName, true);
        if (!m_pNamePad) return;
        RefreshNameColor();
        MoString text = m_strName;
        // An away player gets the AFK game message appended in angle brackets, as in "Name < away
        // text >".
        if (m_bAway && game) text += plat::FormatW(u" < %s >", game->GetGameMessage(u"IDS_CHAT_AFK"));
        m_pNamePad->SetNick(text, m_nNameColor);
        m_pNamePad->m_strGuild = m_strNamePadLine1;
        m_pNamePad->m_nGuildColour = m_nNamePadLine1Color;
        m_pNamePad->m_strTitle = m_strNamePadLine2;
        m_pNamePad->m_nTitleColour = m_nNamePadLine2Color;
        node->AttachEntity(m_pNamePad, true);
        if (QelUITalkBalloonEntity* balloon = root->CreateTalkBalloon(m_strName)) node->AttachEntity(balloon, true);
        if (QelUIBattleMsgEntity* battle = root->CreateBattleMsg(m_strName)) {
            // The local player's own battle messages follow it.
            battle->m_bFollow = 1;
            node->AttachEntity(battle, true);
        }
        const char16_t* icon = GmIconKey(m_byAuthority, GetBaseCharClass());
        m_pNamePad->m_strIconA = icon && game ? game->GetEffectDefine(icon) : MoString();
    } else if (m_pNamePadNode) {
        PlaceNamePadNode(m_fNamePadHeight);
    }
    ShowNamePad(m_bNameShown && DisplayOption(1) != 0);
    if (!m_pNamePad) return;
    // A zero maximum gives 0 rather than dividing by zero; 300 of 1200 HP gives 0.25. The current
    // and target ratios get the same value.
    const float ratio = m_nMaxHP == 0 ? 0.0f : float(m_nHP) / float(m_nMaxHP);
    m_pNamePad->m_fHPRatio = ratio;
    m_pNamePad->m_fTargetHPRatio = ratio;
    m_pNamePad->m_bHPAlways = DisplayOption(5) != 0 ? 1 : 0;
}

// Each kind reads its own name option, and players also refresh the emphasis from option 11. Other
// kinds leave the pad as it is. The selected flag clears even without a pad.
void QelMyCharacter::Deselect() {
    if (m_pNamePad) {
        switch (GetCharKind()) {
            case kCharKindPlayer:
                ShowNamePad(m_bNameShown && DisplayOption(1) != 0);
                m_bNamePadEmphasis = DisplayOption(11);
                break;
            case kCharKindTalkNpc:
            case kCharKindSummonedNpc:
                ShowNamePad(m_bNameShown && DisplayOption(3) != 0);
                break;
            case kCharKindMonster:
            case kCharKindNamedAsMonster:
                ShowNamePad(m_bNameShown && DisplayOption(4) != 0);
                break;
            default:
                break;
        }
    }
    m_bSelected = 0;
}

void QelMyCharacter::LoadCharacterData(bool background) {
    // The option copied here is what OnMsgStart later sends.
    if (const QelGameOption* options = QelGameOption::Instance()) m_bGameStartOption = options->localPlayerFlag;
    const float height = m_fNamePadHeight;
    m_fCameraHeight = {kCameraHeightFactor * height, kCameraHeightFactor * height};
    // Background loading is passed on only when a customize record exists; otherwise the base
    // loads in the foreground.
    QelPlayerCharacter::LoadCharacterData(m_pCustomize ? background : false);
    InitNamePad(false);
    if (QelPlayerPartWeapon* weapon = GetWeaponPart(QelPlayerPart::kSlotWeapon)) weapon->ShowTraces(false, false);
    // Forces Stay at once, then clears the skill, attack, cast, talk and deferred-move values so
    // none carry over from an earlier load.
    RequestState(&GetState(kStateStay), true, false, false);
    m_bUsingSkill = 0;
    m_bNormalAttack = 0;
    m_bCastReserved = 0;
    m_bAttackReserved = 0;
    m_nCastGauge = 0;
    m_bTalkScene = 0;
    m_vDeferredPos = {};
    m_DeferredDirKind = 0;
    m_fDeferredDir = 0.0f;
    if (const SfBDRow* row = GetBaseData(m_nProto)) m_uProtoRowValue = row->U32(SfCharRow::kActionTime);
}

// A null node is logged as an error and fails. An already bound node is only logged, and
// BindCharNode then replaces it. The defaults are Stay, no action and no jump, and the penalties
// start empty.
bool QelMyCharacter::InitLocalCharacter(QelSceneNode* node) {
    if (!node) {
        QelLogWriteError(u"QelMyCharacter::InitCharacter", 155, u"SceneNode NULL");
        return false;
    }
    if (m_pCharNode) QelLogPrintf(u"QelMyCharacter::InitCharacter m_pCharNode Non NULL!!");
    BindCharNode(node);
    SetDefaultStates(false, &GetState(kStateStay), &GetState(kStateActionNone), &GetPlayerState(kPlayerStateJumpNone));
    m_Penalties.clear();
    return true;
}

void QelMyCharacter::ClearCharacter() {
    // The pending skill request is cleared before the base clear runs; the cast argument and the
    // pad's two lines are cleared after it.
    m_PendingRequest = {};
    QelPlayerCharacter::ClearCharacter();
    m_dwCastSkillArg = 0;
    m_strNamePadLine1.clear();
    m_strNamePadLine2.clear();
}

void QelMyCharacter::UpdateFrame() {
    QelPlayerCharacter::UpdateFrame();
    const uint32_t now = plat::TimeGetTime();
    // The unsigned difference survives the millisecond clock wrapping: last 0xFFFFF000 and now
    // 0x400 differ by 0x1400 (5120), which is over 5000.
    if (m_bAway && now - m_dwLastAfkReminder > kAfkReminderMs) {
        m_dwLastAfkReminder = now;
        const QelGame* game = QelGame::Instance();
        QelGuiWindowMgr* windows = Windows();
        if (game && windows && windows->GetNotice())
            windows->GetNotice()->ShowGameNotice(game->GetGameMessage(u"IDS_AFK_SCROLL_MSG"), kAfkReminderColour,
                                                 QelGuiNotice::kNoticeSize);
    }
    // After a time-out, the flag clears once the last packet is within the console wait time. The
    // notice dialog closes, and the noticed flag resets so the next time-out is announced again.
    if (m_bRecvTimedOut) {
        const uint32_t silence = now - g_LastRecvPacketTime;
        if (silence <= uint32_t(LastRecvPacketWaitTimeVar().Int32())) {
            m_bRecvTimedOut = 0;
            if (const QelGuiWindowMgr* windows = Windows(); windows && windows->GetNoticeMovie())
                windows->GetNoticeMovie()->Invoke("NoticeDlgClose");
            m_bRecvTimeOverNoticed = 0;
        }
    }
}

bool QelMyCharacter::RequestState(QelCharState* state, bool immediate, bool check, bool reEnter) {
    if (!state) return false;
    // The re-enter flag is set on the state before any branch, including a request that goes
    // nowhere.
    state->SetReEnter(reEnter);
    const uint16_t category = GetStateCategory(state->GetId());
    // A state of no layer changes nothing; without "at once" the test still applies.
    if (category == 0) return immediate || QelCharStateCtrl::RequestState(state, false, check, reEnter);
    const Layer layer = LayerOf(state->GetId());
    if (immediate) {
        // Asking at once for the current state without re-entering only marks it leavable and
        // reports success. Any other immediate request goes to the controller with the check
        // turned off.
        if (GetCurrentState(layer) == state && !reEnter) {
            GetCurrentState(layer)->SetLeavable(true);
            return true;
        }
        return QelCharStateCtrl::RequestState(state, true, false, reEnter);
    }
    return QelCharStateCtrl::RequestState(state, false, check, reEnter);
}

// ---- The local player's own operations ----

void QelMyCharacter::SetAngerPercent(uint32_t percent) {
    // Without a window manager the value is not even stored. Only the low byte is kept, so 0x1FF
    // becomes 255.
    if (!Windows()) return;
    m_nAngerPercent = percent & 0xFF;
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("SetAngerPercent", "%d", int32_t(m_nAngerPercent));
}

void QelMyCharacter::OnMsgStart() {
    QelLogPrintf(u"========================  QelMyCharacter::OnMsgStart()  ==============================");
    // What every character's start does comes first: Stay and full visibility unless dead,
    // so a fade left over from the zone's loading ends with the start.
    QelBaseCharacter::OnMsgStart();
    RequestState(&GetState(kStateActionNone), true, true, false);
    if (QelEffectMgr* effects = GetEffectMgr()) effects->SetEffectEnable(kEffectStart, true, false, IsBgLoadingState());
    // Any stored value other than 1 is sent as 0. The 5-byte request carries it at offset 4.
    const uint8_t option = m_bGameStartOption == 1 ? 1 : 0;
    if (QelCltNet* net = GameNet())
        QelRequestBuilder::Send(net, kStartCategory, kStartSubId, 5, [&](QelRequestBuilder& r) { r.U8(4, option); });
}

// The whole current HP is passed as the decrease, and the flags are set before the death is
// requested.
void QelMyCharacter::OnMsgForceDead(bool forced) {
    m_bForcedDeath = forced ? 1 : 0;
    m_bDeathConfirmed = 1;
    DecreaseHPAndRefresh(m_nHP);
    RequestDead();
    QelLogPrintf(u"===== QelMyCharater::OnMsgForceDead() !!!! =====");
}

// The hit mark and the skill icon refresh happen every time. Only a set flag during a running exit
// countdown sends the cancel and records it on the game.
void QelMyCharacter::OnMsgStatusChange(bool flag) {
    m_bWasHit = 1;
    QelGame* game = QelGame::Instance();
    if (flag && game && game->IsExitCountdownRunning()) {
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendCancelExit();
        game->SetExitCancelRequested(true);
    }
    RefreshSkillIcons(m_nMP);
}

namespace {

// Yields null when the window manager, the game HUD or its status list is missing.
QelGuiMyStatusList* OwnStatusList() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    const QelGuiGame* hud = windows ? windows->GetGameHud() : nullptr;
    return hud ? hud->GetStatusList() : nullptr;
}

}  // namespace

void QelMyCharacter::OnBeginStatus(QelStatusData* record, bool refresh) {
    // The base handling runs first, even for a null record. After it, a null record reaches
    // neither the HUD list nor the silence check.
    QelPlayerCharacter::OnBeginStatus(record, refresh);
    if (!record) return;
    if (QelGuiMyStatusList* list = OwnStatusList()) list->BeginStatus(record);
    if (record->key == kSilenceStatus) RefreshSkillIcons(m_nMP);
}

void QelMyCharacter::OnEndStatus(QelStatusData* record, bool last) {
    QelPlayerCharacter::OnEndStatus(record, last);
    if (!record) return;
    if (QelGuiMyStatusList* list = OwnStatusList()) list->EndStatus(record);
    if (record->key == kSilenceStatus) RefreshSkillIcons(m_nMP);
}

void QelMyCharacter::OnClassChanged(uint16_t classId) {
    // Class ids of 5 and above are ignored.
    if (classId < 5) SetBaseClass(classId);
}

void QelMyCharacter::SetVisibleFlag(bool visible) {
    SetVisibleReady(visible);
    RefreshSkillIcons(m_nMP);
}

void QelMyCharacter::RefreshSkillUsability(uint32_t proto, uint32_t mp) {
    // Modes above 1 do nothing. The usability update uses the given MP, while the icon refresh
    // uses the current MP.
    if (m_nPlayerMode > 1) return;
    if (g_pItemMgr) g_pItemMgr->UpdateUsable(proto, mp);
    RefreshSkillIcons(m_nMP);
}

void QelMyCharacter::SetQuickSlotAura(uint32_t typeKey, bool on) {
    // Needs both the window manager and the item manager. A type key with no group does nothing.
    if (!Windows() || !g_pItemMgr) return;
    if (QelItemTypeIcon* group = g_pItemMgr->FindTypeGroup(typeKey)) group->SetAuraEffect(on);
}

void QelMyCharacter::EnableSkillEffect() {
    if (QelEffectMgr* effects = GetEffectMgr()) effects->SetEffectEnable(kEffectSkill, true, false, IsBgLoadingState());
}

void QelMyCharacter::PreloadEffects() {
    // Unlike RegisterNamedEffects there is no kind check and no effect manager, and file names are
    // lowercased before loading.
    const SfBDRow* row = GetBaseData(m_nProto);
    const SfBDRow* resource = row ? mychar::FirstLinked(*row, SfCharRow::kResourceLink) : nullptr;
    QelFxRscMgr* manager = QelFxRscMgr::GetInstance();
    if (!resource || !manager) return;
    // Each handle goes at once: the definition stays cached for the effects made later.
    mychar::ForEachEffectFile(*resource, [&](uint16_t, const MoString& file) { manager->Load(ToLowerString(file)); });
}

void QelMyCharacter::SetPendingRequest(uint32_t kind, uint32_t value) {
    // The time counts from the zone's start time, so a start of 10000 and a clock of 25000 give
    // 15000. Without a zone it is the raw clock value.
    const uint32_t start = g_pGameZone ? g_pGameZone->m_nStartTime : 0;
    m_PendingRequest = {kind, value, plat::TimeGetTime() - start};
}

void QelMyCharacter::EnableSwapButton() {
    // The flag clears even when there is no main movie to receive the SetShowDisableBtn call.
    m_bSwapButtonDisabled = 0;
    if (QelFlashMovie* movie = MainMovie()) movie->InvokeArgs("SetShowDisableBtn", "%b", 0);
}
