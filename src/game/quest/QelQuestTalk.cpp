// Quest talk texts: the StringTable's words for the local player, the talk lines of the NPC
// and of the player in the talk window and in balloons, and the talk markup.
#include <string_view>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "common/text/StringTable.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/quest/QelQuestManager.h"
#include "game/quest/QelQuestServices.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

// Texts longer than this are left untidied, and so are texts that grow past it once the closing
// line break is added.
constexpr size_t kTidyLimit = 1023;
constexpr const char16_t* kNpcTextColour = u"#c1c188";
constexpr const char16_t* kNpcNameColour = u"0xe0c17e";
constexpr const char16_t* kPlayerTextColour = u"#5b91b7";
constexpr const char16_t* kPlayerNameColour = u"0x526fcd";
constexpr uint32_t kPlayerBalloonColour = 0xffc4ffc4;
// The player's balloon lasts this many milliseconds from the moment it is shown.
constexpr uint32_t kBalloonMs = 5000;
constexpr int32_t kPlayerBalloonStyle = 9;

// A missing main movie drops the line silently.
void AddTalkLine(const MoString& text, const char16_t* colour, const MoString& name, const char16_t* nameColour) {
    if (QelFlashMovie* main = questsvc::MainMovie())
        main->InvokeArgs("AddTalkText", "%ls,%ls,%ls,%ls", text.c_str(), colour, name.c_str(), nameColour);
}

void SkipButton(bool on) {
    if (QelFlashMovie* main = questsvc::MainMovie()) main->InvokeArgs("SetSkipButton", "%b", on ? 1 : 0);
}

// The window's form of a talk text: tidied, markup as font tags.
MoString WindowText(MoString text) {
    // Tidying runs before the markup becomes font tags, so that the tags' spaces are not collapsed
    // or joined to line breaks.
    QelQuestEventMgr::TidyTalkText(text);
    ConvertTalkMarkup(text, false);
    return text;
}

MoString BalloonText(MoString text) {
    ConvertTalkMarkup(text, true);
    return text;
}

}  // namespace

void QelQuestEventMgr::SetMyCharacter(const QelMyCharacter* me) {
    if (!me) return;
    StringTable& table = GetStringTable();
    table.SetPlayerName(me->m_strName);
    static constexpr const char16_t* kJobs[] = {u"IDS_JOB_WARRIOR", u"IDS_JOB_WIZARD", u"IDS_JOB_RANGER",
                                                u"IDS_JOB_PRIEST"};
    // The job comes from the class row linked from the character's proto row. Jobs 1 to 4 index
    // kJobs (e.g. 3 gives IDS_JOB_RANGER), and any other value leaves the table's job name as it
    // was.
    if (const auto* row = dynamic_cast<const SfBDRecord*>(SfBaseCtrl::FindRowByProto(me->m_nProto)))
        if (const SfBDSingleLink* link = row->SingleMember(SfCharRow::kClassLink); link && link->GetData()) {
            const uint16_t job = link->GetData()->U16(SfClassRow::kJob);
            if (job >= 1 && job <= 4) table.SetJobName(questsvc::GameMessage(kJobs[job - 1]));
        }
    // Only realms 1 and 2 set an alliance name; for any other realm the previous name stays.
    if (me->m_nRealm == 1) table.SetAllianceName(questsvc::GameMessage(u"IDS_SUPERION_GUARDIAN"));
    if (me->m_nRealm == 2) table.SetAllianceName(questsvc::GameMessage(u"IDS_TEMPLE_KNIGHT"));
    table.SetLevel(me->m_nLevel);
}

void QelQuestEventMgr::GetTalkText(uint32_t textId, MoString& out) {
    out = GetStringTable().GetString(textId, true);
    // Tags become plain names because colour is off; font markup is added later, separately for
    // the window and for the balloon.
    QelQuestManager::ConvertQuestTextTags(out, out, false);
}

void QelQuestEventMgr::TidyTalkText(MoString& text) {
    // A text that does not fit the work buffer stays as it is.
    if (text.empty() || text.size() > kTidyLimit) return;
    MoString tidy;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The previous character is taken from the input, not from the result, so a run of spaces
        // collapses to a single space.
        const char16_t previous = i > 0 ? text[i - 1] : u'\0';
        if (c == 0) continue;
        if (c == u' ') {
            if (previous != u' ') tidy += c;
        } else if (c == u'\n' || c == u'\r') {
            // A break after a letter becomes a space: "go\nhome" gives "go home\n". A break after
            // "." or a space followed by spaces is dropped with those spaces, and any other break
            // stays. "\r\n" after a letter gives two spaces, because the "\n" sees "\r" as its
            // predecessor.
            if (previous != u'.' && previous != u' ') {
                tidy += u' ';
            } else if (i + 1 < text.size() && text[i + 1] == u' ') {
                // The line break and the spaces after it go: the words touch.
                while (i + 1 < text.size() && text[i + 1] == u' ') ++i;
            } else {
                tidy += c;
            }
        } else {
            tidy += c;
        }
    }
    // The result always ends with one line break; when that makes it longer than the limit, the
    // original text is kept.
    tidy += u'\n';
    if (tidy.size() > kTidyLimit) return;
    text = std::move(tidy);
}

// Letter tags in parentheses become font tags: "(N)Guard(/N)" gives "<font color='#015c55'
// >Guard</font>". With strip set, known tags are removed and only "Guard" is left. An unknown
// letter such as "(X)" is copied unchanged.
void ConvertTalkMarkup(MoString& text, bool strip) {
    if (text.empty()) return;
    auto opening = [](char16_t letter) -> const char16_t* {
        switch (letter) {
            case u'B': return u"<font color='#004D9F'>";
            case u'M': return u"<font color='#0d3f7e' >";
            case u'N': return u"<font color='#015c55' >";
            case u'I': return u"<font color='#572a74'>";
            case u'P': return u"<font color='#e5c173' >";
            default: return nullptr;
        }
    };
    MoString out;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        // The bounds checks keep the closing parenthesis inside the text, so a tag cut off at the
        // end is copied as plain characters.
        if (i + 2 < n && text[i] == u'(' && text[i + 2] == u')') {
            if (const char16_t* tag = opening(text[i + 1])) {
                if (!strip) out += tag;
            } else {
                out.append(text, i, 3);
            }
            i += 3;
        } else if (i + 3 < n && text[i] == u'(' && text[i + 1] == u'/' && text[i + 3] == u')') {
            if (opening(text[i + 2])) {
                if (!strip) out += u"</font>";
            } else {
                out.append(text, i, 4);
            }
            i += 4;
        } else {
            out += text[i++];
        }
    }
    text = std::move(out);
}

void QelQuestEventMgr::ShowNpcText(uint32_t speakerKey, uint32_t textId) {
    // A line for any speaker other than the current one is dropped.
    if (speakerKey != m_nSpeakerKey) return;
    MoString window, balloon;
    GetTalkText(textId, window);
    // Two copies are fetched because the window form is tidied and tagged, while the balloon form
    // only gets its markup converted.
    GetTalkText(textId, balloon);
    SkipButton(false);
    // The side is true when the scene side is 0; ShowPlayerText passes the opposite test to the
    // player's balloon.
    const bool side = m_nTalkSceneSide == 0;
    // While balloon-only lines remain, each line uses up one count and neither writes the NPC line
    // to the window nor clears the balloons. At 0, the window line goes out first, and the
    // balloons are then cleared.
    if (m_nBalloonOnly == 0) {
        if (speakerKey != kNoSpeaker && m_nTalkNpcKey != 0) {
            QelBaseCharacter* npc = g_pGameZone ? g_pGameZone->FindCharacter(m_nTalkNpcKey) : nullptr;
            if (!npc) {
                QelLogPrintf(u"Invalid Npc !!! or Disappear Npc");
                return;
            }
            AddTalkLine(WindowText(window), kNpcTextColour, npc->m_strName, kNpcNameColour);
            SkipButton(true);
        }
        ClearTalkBalloons();
    } else {
        --m_nBalloonOnly;
    }
    // Lines without a speaker come from the zone's quest talk figure. They reach the window even
    // in balloon-only mode, with an empty name when there is no figure.
    if (speakerKey == kNoSpeaker) {
        QelQuestTalkFigure* figure = nullptr;
        if (QelGameZoneReactions* zone = questsvc::Zone()) figure = zone->GetQuestTalkFigure();
        AddTalkLine(WindowText(window), kNpcTextColour, figure ? figure->GetName() : MoString(), kNpcNameColour);
        if (figure) figure->ShowBalloon(BalloonText(balloon), side);
        SkipButton(true);
        return;
    }
    // A speaker without a talk NPC gets no balloon.
    if (m_nTalkNpcKey == 0) return;
    QelBaseCharacter* npc = FindTalkNpc();
    if (!npc) {
        QelLogPrintf(u"Invalid Npc !!! or Disappear Npc");
        return;
    }
    npc->ShowTalkBalloon(BalloonText(balloon), side);
}

void QelQuestEventMgr::ShowPlayerText(uint32_t textId) {
    MoString window, balloon;
    GetTalkText(textId, window);
    GetTalkText(textId, balloon);
    SkipButton(false);
    QelMyCharacter* me = questsvc::MyCharacter();
    if (m_nBalloonOnly == 0) {
        ClearTalkBalloons();
        // Without a local player nothing is shown, although the balloons have already been
        // cleared.
        if (!me) return;
        AddTalkLine(WindowText(window), kPlayerTextColour, me->m_strName, kPlayerNameColour);
        SkipButton(true);
    } else {
        --m_nBalloonOnly;
    }
    if (!me) return;
    const MoString text = BalloonText(balloon);
    // Without a balloon object, or with an empty converted text, no balloon is shown.
    if (!me->m_pTalkBalloon || text.empty()) return;
    const std::array<int16_t, 2> offset = QelGameOption::TalkBalloonOffsets();
    // The balloon starts now, uses the two offsets from the game options, and gets the side flag
    // as its last argument.
    me->m_pTalkBalloon->Init(text, kPlayerBalloonColour, plat::TimeGetTime(), offset[0], offset[1], kBalloonMs,
                             kPlayerBalloonStyle, m_nTalkSceneSide != 0);
}
