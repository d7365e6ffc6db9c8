// The lobby's characters: the character list's records, the character screen, selection
// around dialogs, penalties and pets, the game start, the deletion wait and the character
// passwords.
#include <algorithm>
#include <cstring>

#include "common/crypto/RsaCrypter.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMarkup.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelGameStartRequest.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelUserData.h"
#include "game/quest/QelQuestServices.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameLobby.h"
#include "game/shell/QelWinMain.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// Game-data tables the character screen reads.
constexpr uint16_t kZoneTable = 768;
// Looked up by a record's start key in Read; a key with no row here leaves startPosition at 0.
constexpr uint16_t kStartPositionTable = 4096;
// Holds the bonus rows named by BuildAllianceTexts; the first bonus key must have a row here or no
// alliance text is built.
constexpr uint16_t kBonusTable = 5120;
// The name key of a row.
constexpr uint32_t kRowNameAt = 2;
// The left-hand protos that are weapons: their groups.
constexpr uint16_t kLeftHandWeaponGroups[] = {0x060A, 0x060B, 0x060C};
// The penalty record (51/36).
constexpr size_t kPenaltyIdAt = 4;
// One flag byte; StartGame tests it against kPenaltyNotice and kPenaltyBlocked below.
constexpr size_t kPenaltyFlagsAt = 8;
// Start of the end time, read as consecutive 16-bit values two bytes apart (16, 18, 20, ...), one
// for each element of Penalty::endTime.
constexpr size_t kPenaltyEndAt = 16;
// A counted UTF-16 text starts here, read by CountedUtf16 with the limit below.
constexpr size_t kPenaltyTextAt = 36;
constexpr size_t kPenaltyTextMax = 1023;
// A notice penalty is shown once, and its dialog then lets the game start go on to the password
// step.
constexpr uint8_t kPenaltyNotice = 0x01;
// A blocked penalty stops the game start each time it is tried and shows the end time.
constexpr uint8_t kPenaltyBlocked = 0x02;
// The character-password requests (category 51).
constexpr uint8_t kZoneUser = 51;
// Subcategories of kZoneUser; each request carries the character id at byte 4 and its encrypted
// password blocks from byte 8.
constexpr uint8_t kSubSetPassword = 42;
constexpr uint8_t kSubChangePassword = 44;
constexpr uint8_t kSubClearPassword = 48;
// Also sent by OpenCharPassword without a password block filled, for characters that have no
// password.
constexpr uint8_t kSubDeleteCancel = 50;
constexpr uint8_t kSubDelete = 33;
// The size of one encrypted password, so a request with n blocks is 8 + n * kPasswordBlock bytes
// long.
constexpr size_t kPasswordBlock = QelGameStartRequest::kPasswordBytes;
// The most characters the deletion name input accepts.
constexpr uint16_t kDeleteNameLimit = 20;

// Callers check the result for null before using it.
QelGame* Game() { return QelGame::Instance(); }
// Null when there is no game as well as when the game has no network object; each sender below
// checks for null.
QelCltNet* Net() {
    QelGame* game = Game();
    return game ? game->GetCltNet() : nullptr;
}

// A character's last play time in local time, "" when it has none.
MoString LastPlayText(int64_t seconds) {
    // Zero means no time; the empty result tells ReceiveCharPetInfo to leave its text empty.
    if (seconds == 0) return MoString();
    // Subtracts the zone bias, given in minutes, as seconds; with a bias of -540 the time moves
    // forward by 32,400 seconds.
    const int64_t local = seconds - int64_t(plat::GetTimeZoneBiasMinutes()) * 60;
    // BreakDownMilliseconds takes milliseconds, so the seconds are scaled by 1,000.
    const plat::SystemTime t = plat::BreakDownMilliseconds(local * 1000);
    return FormatString(u"%d.%02d.%02d %02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

// Whether a record's last play time is strictly later than another's: the signed upper
// halves first, then the unsigned lower halves.
bool PlayedLater(int64_t a, int64_t b) {
    // Comparing the signed upper words and then the unsigned lower words gives the same result as
    // a signed 64-bit a > b; e.g. 0x1'00000000 beats 0xFFFFFFFF on the upper words 1 > 0.
    const int32_t highA = int32_t(uint64_t(a) >> 32), highB = int32_t(uint64_t(b) >> 32);
    // Equal times return false, so ties never count as later.
    if (highA != highB) return highA > highB;
    return uint32_t(a) > uint32_t(b);
}

}  // namespace

// ---- The character record ----------------------------------------------------------------

bool QelLobbyCharacter::Read(const QelPacketView& p) {
    // A record shorter than kRecordBytes leaves every field as it was and returns false, which
    // AddCharacter logs and drops.
    if (!p.Has(0, kRecordBytes)) return false;
    id = p.U32(4);
    proto = p.U32(8);
    classId = p.U32(12);
    name = p.Utf16Field(16, kNameUnits);
    namePadText = p.Utf16Field(96, kNameUnits);
    faceId = p.U16(176);
    hairId = p.U16(178);
    colourA = p.U32(180);
    colourB = p.U32(184);
    // Both customize values are kept in 0..10: 15 becomes 10 and -3 becomes 0.
    customize1 = std::clamp(p.I32(188), 0, 10);
    customize2 = std::clamp(p.I32(192), 0, 10);
    // The record holds kinds 4, 5, 7 and 9; the player keeps them as 4, 9, 5 and 7.
    bodyParts = {p.U32(196), p.U32(208), p.U32(200), p.U32(204)};
    // slot is one byte, so lists hold slots 0..255 even though the map key is 16-bit.
    level = p.U8(212);
    slot = p.U8(213);
    // Nine consecutive 32-bit values from byte 214 go to the part indices listed; e.g. i = 3 reads
    // byte 226 into parts[5], and the last, i = 8, ends at byte 250.
    static constexpr int32_t kPartOrder[] = {0, 1, 2, 5, 7, 4, 9, 8, 11};
    for (size_t i = 0; i < std::size(kPartOrder); ++i) parts[kPartOrder[i]] = p.U32(214 + 4 * i);
    // Set and change results store the server's value here; the lock icon shows only for 1, while
    // the password steps test it for any nonzero value.
    passwordSet = p.U8(251);
    // Read by LastPlayText for display and by PlayedLater when AddCharacter picks the most
    // recently played slot.
    lastPlayTime = p.I64(252);
    lastZoneKey = p.U16(260);
    extraAppearance = {p.U32(262), p.U32(266)};
    // kNotWaiting marks a character with no deletion pending; any other value is the minutes left.
    const uint16_t wait = p.U16(270);
    deleteWaiting = wait != kNotWaiting;
    deleteMinutes = deleteWaiting ? wait : 0;
    // The countdown in UpdateDeleteWait starts from when this record arrived.
    deleteTick = deleteWaiting ? plat::GetTickCount() : 0;
    const uint16_t startKey = p.U16(272);
    // Key 0 skips the lookup, and a key with no row in the start table is stored as 0.
    const SfBDRow* start = startKey ? SfBaseCtrl::FindRow(startKey, kStartPositionTable) : nullptr;
    startPosition = start ? start->Key() : 0;
    furtherValue = p.U32(276);
    // Six more parts, bytes 280..303, fill parts[20] to parts[25].
    for (int32_t i = 0; i < 6; ++i) parts[20 + i] = p.U32(280 + 4 * size_t(i));
    // parts[1] came from byte 218 in the loop above.
    const uint32_t left = parts[1];
    // The left-hand proto counts as a weapon only when it has a row and its upper 16 bits name a
    // listed group, e.g. 0x060B1234 has group 0x060B; otherwise leftHandWeaponProto is not
    // assigned.
    if (SfBaseCtrl::FindRowByProto(left) &&
        std::find(std::begin(kLeftHandWeaponGroups), std::end(kLeftHandWeaponGroups), uint16_t(left >> 16)) !=
            std::end(kLeftHandWeaponGroups))
        leftHandWeaponProto = left;
    return true;
}

// ---- The list ----------------------------------------------------------------------------

void QelGameLobby::OnCharListBegin() {
    CloseConnectWait();
    ShowNotice(Message(u"IDS_LOBBY_GETTING_CHAR_LIST"));
}

// Adds one list record, keyed by slot, and keeps lastCreateSlot_ on the most recently played
// character seen so far.
void QelGameLobby::AddCharacter(const QelPacketView& packet) {
    auto character = std::make_unique<QelLobbyCharacter>();
    if (!character->Read(packet)) {
        QelLogPrintf(u"[QelGameLobby::AddCharacter] short character record (%u bytes) dropped", uint32_t(packet.Length()));
        return;
    }
    // Copied before the move below, after which character no longer owns the record.
    const uint16_t slot = character->slot;
    const int64_t played = character->lastPlayTime;
    // The first record for a slot wins; later ones for the same slot are logged and discarded.
    if (characters_.count(slot)) {
        QelLogPrintf(u"[QelGameLobby::AddCharacter] slot %d is taken: the character %u is dropped", int32_t(slot),
                     character->id);
        return;
    }
    characters_.emplace(slot, std::move(character));
    // Once set, InitSelectChar selects lastCreateSlot_ instead of the character named in the saved
    // user data.
    createdMarker_ = true;
    // The first record added seeds the choice.
    if (lastCreateSlot_ < 0) lastCreateSlot_ = slot;
    // Each later record replaces the choice only when played strictly later: slot 0 at 100 then
    // slot 2 at 300 picks 2, and slot 1 at 300 after that keeps 2.
    if (characters_.size() >= 2 && lastCreateSlot_ >= 0) {
        auto chosen = characters_.find(uint16_t(lastCreateSlot_));
        if (chosen != characters_.end() && PlayedLater(played, chosen->second->lastPlayTime)) lastCreateSlot_ = slot;
    }
}

// -1 stands for the current selection; a negative selection or a slot above 0xFFFF gives null.
QelLobbyCharacter* QelGameLobby::FindCharacter(int32_t slot) {
    if (slot == -1) slot = selectedSlot_;
    if (slot < 0 || slot > 0xFFFF) return nullptr;
    auto it = characters_.find(uint16_t(slot));
    return it == characters_.end() ? nullptr : it->second.get();
}

// 0xFFFFFFFF means nothing is selected; SendDeleteCharacter refuses that id.
uint32_t QelGameLobby::GetSelectedCharacterId() {
    const QelLobbyCharacter* character = FindCharacter(-1);
    return character ? character->id : 0xFFFFFFFFu;
}

// Acts only in the character and alliance steps, and only the character step records the state in
// selectionEnabled_.
void QelGameLobby::SetEnableSelect(bool enable) {
    if (step_ == kStepCharacter) {
        selectionEnabled_ = enable;
        if (characterMovie_) characterMovie_->InvokeArgs("SetEnableSelect", "%b", enable);
    } else if (step_ == kStepAlliance) {
        if (allianceMovie_) allianceMovie_->InvokeArgs("SetEnableSelect", "%b", enable);
    }
}

void QelGameLobby::DisablePasswordButton() {
    if (characterMovie_) characterMovie_->InvokeArgs("SetEnablePassword", "%b", false);
}

// The dialog's callback re-enables selection on any result; selection is disabled only when the
// dialog exists, so a dialog that fails to open cannot leave it locked.
QelGuiMsgDlg* QelGameLobby::ShowSelectionMessage(const MoString& text, int32_t id) {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    QelGuiMsgDlg* dialog = windows ? windows->ShowMsgDlgWithCallback(
                                         text,
                                         [](int32_t, QelGuiMsgDlg*) {
                                             // The lobby is reached through Instance() when the
                                             // dialog closes, not through a captured pointer.
                                             if (QelGameLobby* lobby = Instance()) lobby->SetEnableSelect(true);
                                         },
                                         id)
                                   : nullptr;
    if (dialog) SetEnableSelect(false);
    return dialog;
}

// Runs a dialog's present callback once with result 1 and then makes its later callbacks re-enable
// selection.
void QelGameLobby::SettingErrorMsgDlgCallBack(QelGuiMsgDlg* dialog) {
    if (!dialog) {
        QelLogPrintf(u"[QelGameLobby::SettingErrorMsgDlgCallBack] Dlg Invalid\n");
        return;
    }
    // The callback is taken out and the dialog's slot cleared before it runs, so the dialog holds
    // no callback while the old one executes.
    QelGuiMsgDlg::Callback previous = std::move(dialog->m_Callback);
    dialog->m_Callback = nullptr;
    if (previous) previous(1, dialog);
    dialog->m_Callback = [](int32_t, QelGuiMsgDlg*) {
        if (QelGameLobby* lobby = Instance()) lobby->SetEnableSelect(true);
    };
}

// ---- The character screen -------------------------------------------------------------------

void QelGameLobby::InitSelectChar() {
    // Any open notice is closed before the character screen replaces the list-loading notice.
    if (noticeMovie_) noticeMovie_->Invoke("NoticeDlgClose");
    QelGame* game = Game();
    if (game) game->m_nMovieInput = 1;
    startMarker_ = false;
    // The background movie is loaded once and reused, while the character movie below is loaded
    // again on each call.
    if (!backMovie_)
        backMovie_ = LoadScreen("LobbyBack", 0, false, u"[QelGameLobby::InitSelectChar] Flash file not found.\n");
    SetBackground(true, true);
    characterMovie_ = LoadScreen("CharacterSelect", 1, true, u"[QelGameLobby::InitSelectChar] Flash file not found.\n");
    // Without the character movie nothing else runs, so the selection and the preview keep their
    // earlier state.
    if (!characterMovie_) return;
    UpdateScreenSize();

    // Stays kNoSlot unless a record's name matches the saved last character; if names repeat, the
    // last match in slot order wins.
    int32_t remembered = kNoSlot;
    const QelUserData* data = QelUserData::Instance();
    const MoString lastName = data ? data->lastCharacter : MoString();
    for (const auto& [slot, character] : characters_) {
        // A record whose class has no row is logged and not drawn, but it stays in characters_.
        const SfBDRow* classRow = SfBaseCtrl::FindRowByProto(character->classId);
        if (!classRow) {
            QelLogPrintf(u"Character prototype does not exist");
            continue;
        }
        // The level is padded to two places, e.g. level 7 gives "LV.  7".
        const MoString levelText = FormatString(u"LV. %2d", int32_t(character->level));
        const MoString className = questsvc::RowName(classRow, kRowNameAt) + u" ";
        MoString lastPlay = LastPlayText(character->lastPlayTime);
        // The zone name is appended only when the key is nonzero and has a row in the zone table.
        if (character->lastZoneKey != 0)
            if (const SfBDRow* zone = SfBaseCtrl::FindRow(character->lastZoneKey, kZoneTable))
                lastPlay += u" " + questsvc::RowName(zone, kRowNameAt);
        // The combined time and zone text is cut to 255 UTF-16 units.
        if (lastPlay.size() > 255) lastPlay.resize(255);
        // Pet data is keyed by slot; a slot without an entry shows state 0 and no text.
        const auto pet = petInfo_.find(slot);
        const int32_t petState = pet == petInfo_.end() ? 0 : pet->second.state;
        const MoString petText = pet == petInfo_.end() ? MoString() : pet->second.text;
        const MoString deleteText = character->deleteWaiting ? Message(u"IDS_DELETE_STANDBY") + u" " +
                                                                   FormatDeleteTime(character->deleteMinutes)
                                                             : MoString();
        // The penalties of the local player's record come with the zone's character
        // object; the list record carries none.
        characterMovie_->InvokeArgs("SetCharacter", "%d, %ls ,%ls ,%ls, %d, %ls, %ls, %d, %ls, %ls, %ls, %b, %ls",
                                    int32_t(slot), levelText.c_str(), character->name.c_str(), className.c_str(),
                                    int32_t(character->startPosition), lastPlay.c_str(), u"", petState,
                                    petText.c_str(), u"", character->namePadText.c_str(), character->deleteWaiting,
                                    deleteText.c_str());
        // The lock icon shows only for a passwordSet of exactly 1.
        characterMovie_->InvokeArgs("SetCharLockVisible", "%d, %b", int32_t(slot), character->passwordSet == 1);
        characterMovie_->InvokeArgs("SetUseCharPassword", "%b", true);
        if (character->name == lastName) remembered = slot;
    }
    // Drawn once, after every record has been passed to the movie.
    characterMovie_->Invoke("DrawCharList");

    int32_t selected = remembered;
    // AddCharacter sets createdMarker_ for every record it keeps, so after it the most recently
    // played slot takes the selection over the remembered name.
    if (createdMarker_ && lastCreateSlot_ >= 0) selected = lastCreateSlot_;
    characterMovie_->InvokeArgs("SelectedCharacter", "%d", selected);
    selectedSlot_ = selected;
    // The preview follows the selection made here (the movie answers a selection only when
    // the player makes one).
    ShowPreview();
    const QelLobbyCharacter* shown = FindCharacter(selected);
    // The lock button follows the selected character and is off when no record matches.
    characterMovie_->InvokeArgs("SetCharPwdLockBtn", "%b", shown && shown->passwordSet == 1);

    ProgramSwitches& switches = GetProgramSwitches();
    // Holding Shift while the screen opens cancels auto login for the rest of the run; the 0x8000
    // bit of the async key state marks a key that is down.
    if (switches.autoLogin && (plat::GetAsyncKeyState(plat::VK_SHIFT) & 0x8000)) switches.autoLogin = false;
    bool autoStart = false;
    // Auto start is set for any readable, non-empty CHARACTER/AUTOLOGIN value, whether or not a
    // character of that name exists; a name that matches only moves the selection.
    if (IsDeveloperMode() && switches.autoLogin) {
        const QelClientProperty* properties = QelClientProperty::Instance();
        const MoString wanted = properties ? properties->GetPropIniString(u"CHARACTER", u"AUTOLOGIN") : MoString();
        if (!wanted.empty() && wanted != u"Error : ReadIni") {
            for (const auto& [slot, character] : characters_)
                if (character->name == wanted) {
                    selectedSlot_ = slot;
                    break;
                }
            autoStart = true;
        }
    }
    // The fade-in starts only when no auto start follows and no fade is already running.
    if (!autoStart)
        if (QelScreenFade* fade = QelScreenFade::Instance(); fade && fade->GetMode() == QelScreenFade::kIdle)
            fade->StartFade(QelScreenFade::kFadeIn, kCharacterFadeInMs);
    if (characterMovie_)
        characterMovie_->InvokeArgs("SetNoticeMsg", "%ls%ls", allianceTitle_.c_str(), allianceBuffText_.c_str());
    // A closed list locks selection and the password button after everything has been drawn.
    if (characterListClosed_) {
        if (step_ == kStepCharacter) {
            selectionEnabled_ = false;
            if (characterMovie_) characterMovie_->InvokeArgs("SetEnableSelect", "%b", false);
        } else if (step_ == kStepAlliance && allianceMovie_) {
            allianceMovie_->InvokeArgs("SetEnableSelect", "%b", false);
        }
        if (characterMovie_) characterMovie_->InvokeArgs("SetEnablePassword", "%b", false);
    }
    // Auto start acts as the game-start button, after the screen and selection are set up.
    if (autoStart) OnActionScriptCallback(nullptr, "msg_GameStart_ButtonDown", "");
}

// ---- Penalties and pets -------------------------------------------------------------------------

void QelGameLobby::ReceivePenalty(const QelPacketView& p) {
    // Each packet adds one more penalty with no check for repeats; StartGame goes through them in
    // arrival order.
    Penalty penalty;
    penalty.characterId = p.U32(kPenaltyIdAt);
    penalty.flags = p.U8(kPenaltyFlagsAt);
    for (size_t i = 0; i < penalty.endTime.size(); ++i) penalty.endTime[i] = p.U16(kPenaltyEndAt + 2 * i);
    // The stated length, at most 1,023 characters and never past the packet.
    penalty.text = p.CountedUtf16(kPenaltyTextAt, kPenaltyTextMax);
    // The text ends at its first NUL.
    if (const size_t zero = penalty.text.find(u'\0'); zero != MoString::npos) penalty.text.resize(zero);
    // An empty text falls back to the general penalty message.
    if (penalty.text.empty()) penalty.text = Message(u"IDS_PENALTY_USER");
    penalties_.push_back(std::move(penalty));
}

// Finds the record by id; an unknown id is ignored, and if ids repeat the last in slot order is
// used.
void QelGameLobby::ReceiveCharPetInfo(uint32_t characterId, uint32_t petSerial, uint8_t state, int64_t time) {
    QelLobbyCharacter* character = nullptr;
    for (auto& [slot, c] : characters_)
        if (c->id == characterId) character = c.get();
    if (!character) return;
    // Only the first nonzero serial is kept on the record, while petInfo_ below always takes the
    // newest.
    if (character->petSerial == 0) character->petSerial = petSerial;
    MoString text;
    // State 0 builds no text and does not touch the movie, but still stores state 0 below.
    if (state != 0) {
        // State 1 uses the "petregedtime" label, any other nonzero state "petalivetime".
        const MoString label = Game() ? Game()->GetGameMessage(state == 1 ? u"petregedtime" : u"petalivetime") : MoString();
        const MoString when = LastPlayText(time);
        // A zero time leaves the text empty, so the movie gets the state with no text.
        if (!when.empty()) text = label + u": " + when;
        if (characterMovie_)
            characterMovie_->InvokeArgs("SetCharPetInfo", "%d, %d, %ls", int32_t(character->slot), int32_t(state),
                                        text.c_str());
    }
    // Stored by slot, where InitSelectChar draws it and StartGame checks it.
    PetInfo& info = petInfo_[character->slot];
    info.state = state;
    info.text = text;
    info.serial = petSerial;
}

void QelGameLobby::OnCharPetUnregistered(const QelPacketView& packet) {
    // The serial is at byte 4; only the first entry with that serial is cleared.
    const uint32_t serial = packet.U32(4);
    for (auto& [slot, info] : petInfo_) {
        if (info.serial != serial) continue;
        // State 0 no longer stops StartGame.
        info.state = 0;
        info.text.clear();
        if (characterMovie_) characterMovie_->InvokeArgs("SetCharPetInfo", "%d, %d, %ls", int32_t(slot), 0, u"");
        QelLogPrintf(u"[QelGameLobby::OnCharPetUnregistered] unregistered %d\n", int32_t(serial));
        return;
    }
    QelLogPrintf(u"[QelGameLobby::OnCharPetUnregistered] char %d not found\n", int32_t(serial));
}

void QelGameLobby::OnPetStopConfirm(int32_t result, uint32_t petSerial) {
    if (result == 0)
        if (QelCltNet* net = Net()) QelRequestBuilder::Send(net, 144, 2, 8, [&](QelRequestBuilder& r) { r.U32(4, petSerial); });
    SetEnableSelect(true);
}

// ---- The game start -------------------------------------------------------------------------------

bool QelGameLobby::StartGame() {
    // The sentinel 0xFFFFFFFF is compared like any other id.
    const uint32_t id = GetSelectedCharacterId();
    // Only penalties for this character that have not been shown are checked; blocked ones are
    // never marked shown, so they stop every attempt.
    for (Penalty& penalty : penalties_) {
        if (penalty.characterId != id || penalty.shown) continue;
        // The notice dialog's callback resumes at OpenCharPassword(0, 0), so the start goes on
        // once the player closes it; this call returns false.
        if (penalty.flags & kPenaltyNotice) {
            penalty.shown = true;
            QelGuiWindowMgr* windows = g_spGuiWindowMgr;
            QelGuiMsgDlg* dialog = windows ? windows->ShowMsgDlgWithCallback(
                                                 penalty.text,
                                                 [](int32_t, QelGuiMsgDlg*) {
                                                     if (QelGameLobby* lobby = Instance()) lobby->OpenCharPassword(0, 0);
                                                 },
                                                 0)
                                           : nullptr;
            if (dialog) SetEnableSelect(false);
            return false;
        }
        if (penalty.flags & kPenaltyBlocked) {
            const auto& t = penalty.endTime;
            // Built from elements 0, 1, 3, 4 and 5 of the end time.
            const MoString until = FormatString(u"%s: %d-%d-%d %d:%d", Message(u"IDS_PENALTY_BANNED_UNTIL"), t[0], t[1],
                                                t[3], t[4], t[5]);
            const MoString text = Message(u"IDS_USER_CHARACTER_IS_BLOCKED") + u"\n" + penalty.text + u"\n" + until;
            // A plain dialog: selection is not disabled, and the start stops.
            if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(text, 0);
            return false;
        }
    }
    // Any nonzero pet state stops the start with a message chosen by state, e.g. state 2 reads
    // "IDS_USER_CHARACTER_IS_CHARPET2".
    if (selectedSlot_ >= 0 && selectedSlot_ <= 0xFFFF) {
        auto pet = petInfo_.find(uint16_t(selectedSlot_));
        if (pet != petInfo_.end() && pet->second.state != 0) {
            const MoString key = FormatString(u"IDS_USER_CHARACTER_IS_CHARPET%d", int32_t(pet->second.state));
            ShowSelectionMessage(Game() ? Game()->GetGameMessage(key) : MoString(), 0);
            return false;
        }
    }
    // With no penalty or pet in the way, the start goes on to the password step.
    OpenCharPassword(0, 0);
    return true;
}

void QelGameLobby::SendSelection() {
    const QelLobbyCharacter* character = FindCharacter(-1);
    // m_bSelectionSent lets the start request go out once; it is set only after a successful send.
    if (!character || m_bSelectionSent) return;
    QelPacketSender* sender = QelPacketSender::Instance();
    // The typed password goes out only for a character that has one; otherwise an empty text is
    // sent.
    const MoString password = character->passwordSet ? charPassword_ : MoString();
    if (!sender || sender->SendGameStartRequest(character->id, password, &passwordKey_) <= 0) {
        QelLogPrintf(u"[QelGameLobby::SendSelection] the game start of %u was not sent", character->id);
        // The error dialog appears only in the character step; elsewhere the failure is only
        // logged.
        if (step_ == kStepCharacter) ShowSelectionMessage(Message(u"IDS_LOBBY_ERR_UNKNOWN"), 0);
        return;
    }
    m_bSelectionSent = 1;
    SetEnableSelect(false);
}

// ---- Character passwords ------------------------------------------------------------------------

void QelGameLobby::ReceivePasswordKey(const uint8_t* blob, size_t bytes) {
    if (!blob) return;
    // The imported key encrypts the password in the game start request and in every
    // SendPasswordRequest; a null blob leaves the key as it was.
    passwordKey_.SetCrypter(&RsaCrypter::Instance());
    passwordKey_.ImportPublicKey(blob, uint32_t(bytes));
}

// Mode 1 sets a new password, mode 0 starts the game and any other mode cancels a deletion; each
// path that does not return early ends with selection disabled.
void QelGameLobby::OpenCharPassword(int32_t mode, int32_t purpose) {
    QelLobbyCharacter* character = FindCharacter(-1);
    if (!character || !characterMovie_) return;
    if (mode == 1) {
        // A character that already has a password gets a message instead of the set panel.
        if (character->passwordSet) {
            if (QelGuiWindowMgr* windows = g_spGuiWindowMgr)
                windows->ShowMsgDlg(Message(u"IDS_CHARACTER_ALREADY_PASSWORD"), 0);
            return;
        }
        characterMovie_->InvokeArgs("OpenCharPassword", "%d,%d", 2, purpose);
    } else if (mode == 0) {
        // Without a password the start request goes straight out.
        if (!character->passwordSet) {
            SetEnableSelect(false);
            SendSelection();
            return;
        }
        ProgramSwitches& switches = GetProgramSwitches();
        const QelClientProperty* properties = QelClientProperty::Instance();
        // In developer auto login the SECONDPASSWD/AUTOLOGIN value stands in for the typed
        // password unless it reads as the read-error text.
        if (IsDeveloperMode() && switches.autoLogin && properties) {
            const MoString typed = properties->GetPropIniString(u"SECONDPASSWD", u"AUTOLOGIN");
            if (typed != u"Error : ReadIni") {
                charPassword_ = typed;
                SetEnableSelect(false);
                SendSelection();
                return;
            }
        }
        characterMovie_->InvokeArgs("OpenCharPassword", "%d,%d", 0, purpose);
    } else {
        // With a password the panel opens for purpose 2, which leads to CancelDeleteWithPassword;
        // without one the cancel goes out with only the id filled in.
        if (character->passwordSet) {
            characterMovie_->InvokeArgs("OpenCharPassword", "%d,%d", 0, 2);
        } else if (QelCltNet* net = Net()) {
            const uint32_t id = character->id;
            QelRequestBuilder::Send(net, kZoneUser, kSubDeleteCancel, 8 + kPasswordBlock,
                                    [&](QelRequestBuilder& r) { r.U32(4, id); });
        }
    }
    SetEnableSelect(false);
}

// Each pair is a text and the number EncryptPassword takes with it; false means the character, an
// encryption or the send failed.
bool QelGameLobby::SendPasswordRequest(uint8_t subId, const std::vector<std::pair<MoString, int32_t>>& blocks) {
    const QelLobbyCharacter* character = FindCharacter(-1);
    if (!character) return false;
    // Every block is encrypted first, so one failure returns false before anything is sent.
    std::vector<std::array<uint8_t, kPasswordBlock>> encrypted(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        uint8_t block[kPasswordBlock];
        if (!QelGameStartRequest::EncryptPassword(blocks[i].first, uint32_t(blocks[i].second), &passwordKey_, block,
                                                  u"QelGameLobby::SendPasswordRequest"))
            return false;
        std::memcpy(encrypted[i].data(), block, kPasswordBlock);
    }
    QelCltNet* net = Net();
    if (!net) return false;
    const uint32_t id = character->id;
    // The id is at byte 4 and block i at 8 + i * kPasswordBlock; two blocks give 8 + 2 *
    // kPasswordBlock bytes. True only when Send returns more than 0.
    return QelRequestBuilder::Send(net, kZoneUser, subId, 8 + kPasswordBlock * blocks.size(), [&](QelRequestBuilder& r) {
               r.U32(4, id);
               for (size_t i = 0; i < encrypted.size(); ++i)
                   r.Bytes(8 + kPasswordBlock * i, encrypted[i].data(), kPasswordBlock);
           }) > 0;
}

// Stores the typed password and then either opens the deletion name input or sends the game start,
// by the flag StartDeleteCharacter set.
void QelGameLobby::OnCharPassword(const MoString& text) {
    charPassword_ = text;
    // Read before the flag is cleared below, which decides the path.
    const bool forDeletion = passwordForDeletion_;
    if (characterMovie_) characterMovie_->Invoke("CloseCharPassword");
    SetEnableSelect(true);
    passwordForDeletion_ = false;
    // After the two calls selection ends disabled while the name input or the start request is
    // pending.
    SetEnableSelect(false);
    if (forDeletion)
        OpenDeleteNameInput();
    else
        SendSelection();
}

// Clearing the flag keeps a closed deletion panel from sending a later password to the deletion
// path.
void QelGameLobby::CloseCharPassword() {
    if (characterMovie_) characterMovie_->Invoke("CloseCharPassword");
    SetEnableSelect(true);
    passwordForDeletion_ = false;
}

// The text is "password@confirmation": "abc@abc" sends "abc", "abc@abd" shows the mismatch
// message, and fewer than two fields returns without closing the panel.
void QelGameLobby::SetCharPassword(const MoString& text) {
    const MoStringVector fields = SplitString(text, u"@", 0);
    if (!FindCharacter(-1) || fields.size() < 2) return;
    // The panel closes before the comparison, so it closes on both outcomes.
    CloseCharPassword();
    if (fields[1] != fields[0]) {
        ShowSelectionMessage(Message(u"IDS_LOBBY_CHAR_PASSWORD_DIFFERENT"), 0);
        return;
    }
    if (!SendPasswordRequest(kSubSetPassword, {{fields[1], 1}}))
        ShowSelectionMessage(Message(u"IDS_LOBBY_CHAR_SET_PASSWORD_FAILED"), 0);
}

// The text is "old@new@confirmation"; only the new password and its confirmation are compared.
void QelGameLobby::ChangeCharPassword(const MoString& text) {
    const MoStringVector fields = SplitString(text, u"@", 0);
    if (!FindCharacter(-1) || fields.size() < 3) return;
    CloseCharPassword();
    if (fields[2] != fields[1]) {
        ShowSelectionMessage(Message(u"IDS_LOBBY_CHAR_PASSWORD_DIFFERENT"), 0);
        return;
    }
    // The old password without its terminator, the new one with two zero bytes.
    if (!SendPasswordRequest(kSubChangePassword, {{fields[0], 0}, {fields[1], 2}}))
        ShowSelectionMessage(Message(u"IDS_LOBBY_CHAR_CHANGE_PASSWORD_FAILED"), 0);
}

// Only the first field, the current password, is sent.
void QelGameLobby::ClearCharPassword(const MoString& text) {
    const MoStringVector fields = SplitString(text, u"@", 0);
    if (!FindCharacter(-1) || fields.empty()) return;
    CloseCharPassword();
    if (!SendPasswordRequest(kSubClearPassword, {{fields[0], 1}}))
        ShowSelectionMessage(Message(u"IDS_LOBBY_CHAR_DELETE_PASSWORD_FAILED"), 0);
}

// The same subcategory as the cancel in OpenCharPassword, here with the encrypted password block.
void QelGameLobby::CancelDeleteWithPassword(const MoString& text) {
    const MoStringVector fields = SplitString(text, u"@", 0);
    if (!FindCharacter(-1) || fields.empty()) return;
    CloseCharPassword();
    if (!SendPasswordRequest(kSubDeleteCancel, {{fields[0], 1}}))
        ShowSelectionMessage(Message(u"IDS_LOBBY_ERR_UNKNOWN"), 0);
}

void QelGameLobby::ShowPasswordResult(bool success, const char16_t* successKey, const char16_t* failureKey) {
    ShowSelectionMessage(Message(success ? successKey : failureKey), 0);
}

// The result is stored in passwordSet as it comes, so a result of 0 clears the password state.
void QelGameLobby::ReceiveSetPasswordResult(const QelPacketView& packet) {
    const uint32_t result = packet.U32(4);
    QelLobbyCharacter* character = FindCharacter(-1);
    if (character) character->passwordSet = uint8_t(result);
    if (result == 1 && characterMovie_) {
        // The icon is set on selectedSlot_, which the result packet takes to be the slot that
        // asked.
        characterMovie_->InvokeArgs("SetCharLockVisible", "%d, %b", selectedSlot_, true);
        characterMovie_->InvokeArgs("SetCharPwdLockBtn", "%b", true);
    }
    ShowPasswordResult(result == 1, u"IDS_LOBBY_CHAR_SET_PASSWORD_SUCCESS", u"IDS_LOBBY_CHAR_SET_PASSWORD_FAILED");
}

// Only a result of exactly 1 counts as success.
void QelGameLobby::ReceiveChangePasswordResult(const QelPacketView& packet) {
    ShowPasswordResult(packet.U32(4) == 1, u"IDS_LOBBY_CHAR_CHANGE_PASSWORD_SUCCESS",
                       u"IDS_LOBBY_CHAR_CHANGE_PASSWORD_FAILED");
}

void QelGameLobby::ReceiveClearPasswordResult(const QelPacketView& packet) {
    // Any nonzero result counts as success here, unlike the set and change results, which need
    // exactly 1.
    const bool success = packet.U32(4) != 0;
    if (success) {
        if (QelLobbyCharacter* character = FindCharacter(-1)) character->passwordSet = 0;
        if (characterMovie_) {
            characterMovie_->InvokeArgs("SetCharLockVisible", "%d, %b", selectedSlot_, false);
            characterMovie_->InvokeArgs("SetCharPwdLockBtn", "%b", false);
        }
    }
    ShowPasswordResult(success, u"IDS_LOBBY_CHAR_DELETE_PASSWORD_SUCCESS", u"IDS_LOBBY_CHAR_DELETE_PASSWORD_FAILED");
}

// ---- Deletion ---------------------------------------------------------------------------------------

MoString QelGameLobby::FormatDeleteTime(int32_t minutes) {
    // Five minutes or fewer show a fixed message; longer waits show hours:minutes, e.g. 125 gives
    // "02:05" and 6 gives "00:06".
    if (minutes <= 5) {
        const QelGame* game = Game();
        return game ? game->GetGameMessage(u"IDS_CHAR_DEL_TIME_UNDER_FIVE") : MoString();
    }
    // Pads values below 10 with one zero.
    auto two = [](int32_t v) { return v < 10 ? FormatString(u"0%d", v) : FormatString(u"%d", v); };
    return two(minutes / 60) + u":" + two(minutes % 60);
}

void QelGameLobby::StartDeleteCharacter(const MoString& name) {
    (void)name;
    // The name argument is not used; the name is typed later in OpenDeleteNameInput.
    QelLobbyCharacter* character = FindCharacter(-1);
    if (!character) return;
    // Disabled first; the message dialog below and the later steps re-enable it.
    SetEnableSelect(false);
    if (character->deleteWaiting) {
        ShowSelectionMessage(Message(u"IDS_ALREADY_DEL_CHAR"), 0);
        return;
    }
    // The flag sends the password panel's result to OpenDeleteNameInput in OnCharPassword instead
    // of starting the game.
    if (character->passwordSet) {
        passwordForDeletion_ = true;
        if (characterMovie_) characterMovie_->InvokeArgs("OpenCharPassword", "%d,%d", 0, 0);
        return;
    }
    // A character without a password sends an empty text in its deletion block.
    charPassword_.clear();
    OpenDeleteNameInput();
}

void QelGameLobby::OpenDeleteNameInput() {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (!windows) return;
    const MoString text = FormatString(u"%s\n(%s)", Message(u"IDS_CHARACTER_DELETE_NOTICE"),
                                       Message(u"IDS_CHARACTER_DELETE_WARNING"));
    // The input accepts at most kDeleteNameLimit characters.
    QelGuiInputDlg* dialog = windows->ShowInputDlg(text, kDeleteNameLimit, 0, false);
    if (!dialog) return;
    dialog->SetTextCallback([](const MoString& typed, int32_t result, QelGuiInputDlg*) {
        if (QelGameLobby* lobby = Instance()) lobby->OnDeleteNameInput(result, typed);
    });
}

void QelGameLobby::OnDeleteNameInput(int32_t result, const MoString& text) {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    // Result 1 resets the input dialog's movie and re-enables selection; result 0 stores the name
    // and checks it; other results do nothing.
    if (result == 1) {
        if (windows && windows->GetMainMovie()) windows->GetMainMovie()->Invoke("InitInputDlg");
        SetEnableSelect(true);
    } else if (result == 0 && windows) {
        deleteName_ = text;
        ConfirmDeleteCharacter();
    }
}

void QelGameLobby::ConfirmDeleteCharacter() {
    const QelLobbyCharacter* character = FindCharacter(-1);
    if (!character) return;
    // The typed name must match exactly; a different name shows a message whose callback
    // re-enables selection.
    if (deleteName_ == character->name) {
        SendDeleteCharacter();
        SetEnableSelect(true);
        return;
    }
    ShowSelectionMessage(Message(u"IDS_LOBBY_DEL_CHARACTER_NAME_DIFFER"), 0);
}

void QelGameLobby::SendDeleteCharacter() {
    const QelLobbyCharacter* character = FindCharacter(-1);
    // The 0xFFFFFFFF sentinel is refused as well as a missing record.
    if (!character || character->id == 0xFFFFFFFFu) return;
    if (!SendPasswordRequest(kSubDelete, {{charPassword_, 1}})) {
        ShowSelectionMessage(Message(u"IDS_LOBBY_ERR_UNKNOWN"), 0);
    } else {
        QelLogPrintf(u"Send to Server SPKUZ_USER_RQ_CHARDEL");
    }
    // Cleared after both outcomes, so the password is kept no longer than this request.
    charPassword_.clear();
}

// Applies a wait the server announces to every record with that id.
void QelGameLobby::StartDeleteWait(uint32_t characterId, uint16_t minutes) {
    const MoString text = Message(u"IDS_DELETE_STANDBY") + u" " + FormatDeleteTime(minutes);
    for (auto& [slot, character] : characters_) {
        if (character->id != characterId) continue;
        character->deleteWaiting = true;
        character->deleteMinutes = minutes;
        character->deleteTick = plat::GetTickCount();
        if (characterMovie_) characterMovie_->InvokeArgs("SetDeleteChar", "%d,%b,%ls", int32_t(slot), true, text.c_str());
    }
}

void QelGameLobby::UpdateDeleteWait() {
    const uint32_t now = plat::GetTickCount();
    for (auto& [slot, character] : characters_) {
        // The unsigned subtraction gives the elapsed ticks even across a wrap of the tick count;
        // one minute comes off after each kDeleteCountdownMs has passed.
        if (!character->deleteWaiting || now - character->deleteTick <= kDeleteCountdownMs) continue;
        --character->deleteMinutes;
        // Counting from this tick, not from the last whole period, so each step waits a full
        // period again.
        character->deleteTick = now;
        const MoString text = Message(u"IDS_DELETE_STANDBY") + u" " + FormatDeleteTime(character->deleteMinutes);
        if (characterMovie_) characterMovie_->InvokeArgs("SetDeleteChar", "%d,%b,%ls", int32_t(slot), true, text.c_str());
    }
}

void QelGameLobby::ReceiveDeleteCancel(uint32_t characterId, bool result) {
    // A true result shows the message and leaves the wait as it is; false ends the wait on the
    // named row.
    if (result) {
        if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(Message(u"IDS_CHAR_ALREADY_DELETE"), 0);
        return;
    }
    // The row of the character the reply names, which need not be the selected one.
    for (auto& [slot, character] : characters_) {
        if (character->id != characterId) continue;
        character->deleteWaiting = false;
        character->deleteMinutes = 0;
        character->deleteTick = 0;
        if (characterMovie_) characterMovie_->InvokeArgs("SetDeleteChar", "%d,%b,%ls", int32_t(slot), false, u"--");
    }
}

void QelGameLobby::ReceiveDeleteCharacter(uint32_t characterId) {
    for (auto it = characters_.begin(); it != characters_.end(); ++it) {
        if (it->second->id != characterId) continue;
        // The slot is taken from the iterator before erase invalidates it, and the loop returns at
        // once afterwards.
        if (characterMovie_) characterMovie_->InvokeArgs("DeleteCharInfo", "%d", int32_t(it->first));
        SetEnableSelect(true);
        characters_.erase(it);
        return;
    }
}

void QelGameLobby::OnDeleteCancelConfirm(int32_t result) {
    // Only result 0 asks for the cancel; re-enabling runs after it, so selection ends enabled even
    // when the password panel opened.
    if (result == 0 && g_spGuiWindowMgr) RequestDeleteCancel();
    SetEnableSelect(true);
}

void QelGameLobby::RequestDeleteCancel() {
    // Mode 2 takes the deletion-cancel branch of OpenCharPassword.
    if (FindCharacter(-1) && characterMovie_) OpenCharPassword(2, 0);
}

// ---- Alliances --------------------------------------------------------------------------------------

void QelGameLobby::ReceiveAllianceLimit(uint32_t kind, bool on) {
    // Kinds 1 and 2 map to indexes 0 and 1; any other kind is ignored.
    if (kind == 1 || kind == 2) allianceClosed_[kind - 1] = on;
}

// Builds the markup title, the plain bonus list and the bracketed buff text that InitSelectChar
// shows; early returns leave allianceBuffText_ with its earlier value.
void QelGameLobby::BuildAllianceTexts(uint16_t alliance, uint16_t k1, uint16_t k2, uint16_t k3, uint16_t k4) {
    allianceBonusList_.clear();
    allianceTitle_ = BuildFontHtml(Message(u"IDS_ALLANCE_EVENT"), 0xFFFFFF, 17);
    MoString name;
    uint32_t colour = 0;
    // Alliance 1 and 2 each have a name and colour; any other value logs and leaves the title
    // empty.
    if (alliance == 1) {
        name = Message(u"IDS_SUPERION_GUARDIAN");
        colour = 0xFFC169;
    } else if (alliance == 2) {
        name = Message(u"IDS_TEMPLE_KNIGHT");
        colour = 0x95A1FF;
    } else {
        QelLogPrintf(u"INVALID ALLIANCE_CARE INDEX");
        allianceTitle_.clear();
        return;
    }
    allianceTitle_ = FormatString(u" %s %s ", allianceTitle_, BuildFontHtml(name, colour, 16));
    allianceBonusList_ = name;
    const MoString addBonus = Message(u"IDS_CREATE_CHARACTER_ADD_BONUS");
    allianceTitle_ += BuildFontHtml(addBonus, 0xFFFFFF, 16);
    allianceBonusList_ = FormatString(u"%s %s", allianceBonusList_, addBonus);
    auto bonus = [](uint16_t key) {
        const SfBDRow* row = SfBaseCtrl::FindRow(key, kBonusTable);
        return row ? questsvc::RowName(row, kRowNameAt) : MoString();
    };
    // If the first bonus key has no row, title and list are both cleared.
    if (!SfBaseCtrl::FindRow(k1, kBonusTable)) {
        allianceTitle_.clear();
        allianceBonusList_.clear();
        return;
    }
    // Keys with no row give empty names, which the steps below skip.
    const MoString s1 = bonus(k1), s2 = bonus(k2), s3 = bonus(k3), s4 = bonus(k4);
    MoString buff = s1;
    if (!s1.empty()) allianceBonusList_ += FormatString(u"\n1. %s", s1);
    if (!s2.empty()) {
        buff += FormatString(u" / %s", s2);
        allianceBonusList_ += FormatString(u"\n2. %s", s2);
    }
    // The third and fourth bonuses share item 3: with only "A" and "D" present the buff reads "A /
    // D " and the list "\n1. A\n3. D".
    if (!s3.empty() && !s4.empty()) {
        buff += FormatString(u" / %s, %s ", s3, s4);
        allianceBonusList_ += FormatString(u"\n3. %s, %s", s3, s4);
    } else if (!s3.empty() || !s4.empty()) {
        const MoString& one = s3.empty() ? s4 : s3;
        buff += FormatString(u" / %s ", one);
        allianceBonusList_ += FormatString(u"\n3. %s", one);
    }
    const MoString giveBuff = Message(u"IDS_LOBBY_GIVE_BUFF");
    allianceBonusList_ = FormatString(u"%s %s", allianceBonusList_, giveBuff);
    buff = FormatString(u"%s %s", buff, giveBuff);
    // Shown after the title in the character screen's notice message.
    allianceBuffText_ = FormatString(u"[ %s ]", buff);
}
