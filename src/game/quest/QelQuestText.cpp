// Quest texts: the tags that name game objects inside quest texts, and the condition texts.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/quest/QelQuestManager.h"
#include "game/quest/QelQuestRecord.h"
#include "game/quest/QelQuestServices.h"
#include "game/shell/QelGame.h"
#include "platform/text/WideString.h"

namespace {

struct TagKind {
    const char16_t* word;
    uint16_t classTable;
    const char16_t* colour;
    // Where the record's name key lies and how long it is.
    uint32_t nameOffset;
    uint32_t nameBytes;
};

constexpr TagKind kTagKinds[] = {
    {u"MOTION", 0x0F00, u"#c1c188", SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes},
    {u"NPC", 0x6600, u"#015c55", SfWarpRow::kNameKey, SfWarpRow::kNameKeyBytes},
    {u"POSITION", 0x6900, u"#e5c173", SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes},
    {u"ITEM", 0x0600, u"#572a74", SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes},
    {u"BUFF", 0x1400, u"#9e9869", SfNamedRow::kNameKey, SfNamedRow::kNameKeyBytes},
    {u"MONPROTO", 0x0500, u"#0d3f7e", SfCharRow::kNameKey, SfCharRow::kNameKeyBytes},
    {u"MASK", 0x6800, u"#F6BE45", SfMarkRow::kName, SfMarkRow::kNameBytes},
};

constexpr uint16_t kNpcTable = 0x0500;
constexpr uint16_t kItemTable = 0x0600;

// The name key of the kind's record with the key; false without a map or a record.
bool TagNameKey(const TagKind& kind, uint16_t key, std::string& nameKey) {
    const SfBDHandle* map = SfBaseCtrl::ClassHandle(kind.classTable);
    const SfBDRow* row = map ? map->FindRow(key) : nullptr;
    if (!row) return false;
    nameKey = std::string(row->TextField(kind.nameOffset, kind.nameBytes));
    if (nameKey.empty() && kind.classTable == 0x6600) {
        // A placement without a name of its own is named by its NPC.
        const SfBDRow* npc = questsvc::PlacementNpc(row);
        if (!npc) return false;
        nameKey = std::string(npc->TextField(SfCharRow::kNameKey, SfCharRow::kNameKeyBytes));
    }
    return true;
}

MoString NpcName(uint16_t key, bool* found = nullptr) {
    const SfBDRow* row = SfBaseCtrl::FindRow(key, kNpcTable);
    if (found) *found = row != nullptr;
    return questsvc::RowName(row, SfCharRow::kNameKey);
}

MoString ItemName(uint16_t key) { return questsvc::RowName(SfBaseCtrl::FindRow(key, kItemTable), SfNamedRow::kNameKey); }

// A game message used as a pattern for one argument.
template <class Arg>
MoString FormatMessage(const MoString& key, const Arg& arg) {
    const auto args = plat::MakeFormatArgs(arg);
    return VFormatString(questsvc::GameMessage(key).c_str(), args);
}

// The texts of the condition kinds that do not change, filled once in their order.
const std::map<uint32_t, MoString>& FixedConditionTexts() {
    static std::map<uint32_t, MoString> texts;
    if (texts.empty()) {
        texts[13] = questsvc::GameMessage(u"IDS_QUEST_CONDITION_PVP");
        texts[14] = questsvc::GameMessage(u"IDS_QUEST_CONDITION_HALIDOM_GAUGE");
        texts[15] = questsvc::GameMessage(u"IDS_QUEST_CONDITION_GATHER");
        texts[16] = questsvc::GameMessage(u"IDS_QUEST_CONDITION_JOIN_RVR");
        texts[7] = questsvc::GameMessage(u"IDS_QUEST_CONDITION_PVP") + u"(RVR)";
    }
    return texts;
}

// The text a tag conversion has still to scan: the end of a buffer whose front is free, so
// that a replacement is written in front of the text after its tag without moving that text
// (moving the rest of a long text for every tag made a conversion quadratic).
class PendingText {
public:
    explicit PendingText(const MoString& text) : buffer_(text) {}
    // The buffer; the pending text is the part from Start() on.
    const MoString& Text() const { return buffer_; }
    size_t Start() const { return start_; }
    // The pending text becomes `front` followed by the buffer from `at` on (at or after
    // Start(): the part before it is done with).
    void Replace(size_t at, std::u16string_view front) {
        if (front.size() <= at) {
            start_ = at - front.size();
            std::copy(front.begin(), front.end(), buffer_.begin() + std::ptrdiff_t(start_));
            return;
        }
        // As much free room again as the pending text is long.
        const size_t room = front.size() + (buffer_.size() - at);
        MoString grown;
        grown.reserve(room + front.size() + (buffer_.size() - at));
        grown.append(room, u' ').append(front).append(buffer_, at, MoString::npos);
        buffer_.swap(grown);
        start_ = room;
    }
    void Append(std::u16string_view tail) { buffer_.append(tail); }

private:
    MoString buffer_;
    size_t start_ = 0;
};

}  // namespace

void QelQuestManager::ConvertQuestTextTags(MoString& out, const MoString& source, bool colour) {
    // The text is rebuilt front to back: what lies before the tag in hand is final (no "{"
    // is left in it), and the text still to scan is the pending text, where a replacement
    // goes in front of what follows its tag so that a tag inside it is found next.
    PendingText pending(source);
    MoString done;
    done.reserve(source.size());
    MoString replacement;
    const bool attachLetters = questsvc::ClientLanguage() == 5;
    bool useColour = colour;
    for (uint32_t replaced = 0;; ++replaced) {
        const MoString& text = pending.Text();
        const size_t from = pending.Start();
        const size_t open = text.find(u'{', from);
        if (open == MoString::npos) break;
        const size_t close = text.find(u'}', open + 1);
        if (close == MoString::npos) break;
        if (replaced == kTagLimit) {
            QelLogPrintf(u"[QelQuestManager::ConvertQuestTextTags] Tag limit reached");
            break;
        }
        done.append(text, from, open - from);
        const std::u16string_view inside = std::u16string_view(text).substr(open + 1, close - open - 1);
        const size_t underscore = inside.find(u'_');
        // Where the text after the replacement starts, and what the replacement carries of it.
        size_t resume = close + 1;
        replacement.clear();
        if (underscore != std::u16string_view::npos) {
            const std::u16string_view kind = inside.substr(0, underscore);
            const TagKind* known = nullptr;
            for (const TagKind& k : kTagKinds)
                if (kind == k.word) known = &k;
            std::string nameKey;
            bool haveName = false;
            if (known) {
                // The id text ends at the "}", which the reading stops at as at its end.
                haveName = TagNameKey(*known, uint16_t(plat::u16tol10(text.c_str() + open + 1 + underscore + 1)),
                                      nameKey);
            } else {
                nameKey = WideToAnsiTls(MoString(inside.substr(underscore + 1)).c_str());
                haveName = true;
                useColour = false;
            }
            const MoString name = haveName ? questsvc::LocalName(nameKey) : MoString();
            if (!useColour) {
                replacement = name;
            } else {
                replacement.append(u"<font color='").append(known->colour).append(u"' >").append(name);
                const size_t after = close + 1;
                if (attachLetters && after < text.size() && !plat::u16isspace(text[after]) &&
                    !plat::u16ispunct(text[after])) {
                    // The letters attached to the name belong to the coloured span; it ends
                    // at the next space, or with the text.
                    const size_t space = text.find(u' ', after);
                    if (space == MoString::npos) {
                        pending.Append(u"</font>");
                    } else {
                        replacement.append(text, after, space - after).append(u"</font>");
                        resume = space;
                    }
                } else {
                    replacement += u"</font>";
                }
            }
        } else {
            const QelGame* game = QelGame::Instance();
            if (game) replacement = game->TranslateText(MoString(inside));
        }
        pending.Replace(resume, replacement);
    }
    const MoString& text = pending.Text();
    done.append(text, pending.Start(), MoString::npos);
    out = std::move(done);
}

void QelQuestManager::MakeConditionText(MoString& out, const QuestInfo::Record& record, uint32_t) {
    out.clear();
    const uint32_t kind = questrec::U32(record, questrec::kConditionKind);
    const uint16_t target = questrec::U16(record, questrec::kConditionTarget);
    switch (kind) {
        case 1:
            out = NpcName(target);
            return;
        case 2: {
            out = ItemName(target);
            bool found = false;
            const MoString npc = NpcName(questrec::U16(record, questrec::kSecondTarget), &found);
            if (found) out += FormatString(u" (%s)", npc.c_str());
            return;
        }
        case 5: {
            int32_t level = target;
            if (level == 0) {
                const QelMyCharacter* me = questsvc::MyCharacter();
                level = me ? me->m_nLevel : 0;
            }
            out = FormatMessage(u"IDS_QUEST_CONDITION_KILL_NPC_LEVEL", level);
            return;
        }
        case 10:
        case 11: {
            const MoString message =
                questsvc::GameMessage(kind == 10 ? u"IDS_QUEST_CONDITION_ENCHANT" : u"IDS_QUEST_CONDITION_RECIPE");
            bool found = false;
            const MoString npc = NpcName(target, &found);
            out = found ? FormatString(u"%s (%s)", message.c_str(), npc.c_str()) : message;
            return;
        }
        case 12:
            out = target != 0 ? FormatMessage(u"IDS_QUEST_CONDITION_LEVEL", int32_t(target))
                              : questsvc::GameMessage(u"IDS_QUEST_CONDITION_LEVELUP");
            return;
        default: {
            const std::map<uint32_t, MoString>& fixed = FixedConditionTexts();
            const auto it = fixed.find(kind);
            if (it != fixed.end()) out = it->second;
            return;
        }
    }
}

void QelQuestManager::RefreshConditionTexts() {
    for (auto& [key, entry] : m_Entries)
        if (entry->m_pRecord) MakeConditionText(entry->m_strCondition, *entry->m_pRecord, 0);
}
