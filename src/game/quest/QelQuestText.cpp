// Quest texts: the tags that name game objects inside quest texts, and the condition texts.
#include <map>
#include <string>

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

}  // namespace

void QelQuestManager::ConvertQuestTextTags(MoString& out, const MoString& source, bool colour) {
    MoString text = source;
    const bool attachLetters = questsvc::ClientLanguage() == 5;
    bool useColour = colour;
    size_t from = 0;
    for (uint32_t replaced = 0;; ++replaced) {
        const size_t open = text.find(u'{', from);
        if (open == MoString::npos) break;
        const size_t close = text.find(u'}', open + 1);
        if (close == MoString::npos) break;
        if (replaced == kTagLimit) {
            QelLogPrintf(u"[QelQuestManager::ConvertQuestTextTags] Tag limit reached");
            break;
        }
        const size_t underscore = text.find(u'_', open + 1);
        MoString replacement;
        if (underscore != MoString::npos && underscore < close) {
            const MoString kind = text.substr(open + 1, underscore - open - 1);
            const MoString idText = text.substr(underscore + 1, close - underscore - 1);
            const TagKind* known = nullptr;
            for (const TagKind& k : kTagKinds)
                if (kind == k.word) known = &k;
            std::string nameKey;
            bool haveName = false;
            if (known) {
                haveName = TagNameKey(*known, uint16_t(plat::u16tol10(idText.c_str())), nameKey);
            } else {
                nameKey = WideToAnsiTls(idText.c_str());
                haveName = true;
                useColour = false;
            }
            const MoString name = haveName ? questsvc::LocalName(nameKey) : MoString();
            if (!useColour) {
                replacement = name;
            } else {
                replacement = MoString(u"<font color='") + known->colour + u"' >" + name;
                const size_t after = close + 1;
                if (attachLetters && after < text.size() && !plat::u16isspace(text[after]) &&
                    !plat::u16ispunct(text[after])) {
                    // The letters attached to the name belong to the coloured span; it ends
                    // at the next space, or with the text.
                    const size_t space = text.find(u' ', after);
                    if (space == MoString::npos)
                        text += u"</font>";
                    else
                        text.insert(space, u"</font>");
                } else {
                    replacement += u"</font>";
                }
            }
        } else {
            const QelGame* game = QelGame::Instance();
            const MoString key = text.substr(open + 1, close - open - 1);
            replacement = game ? game->TranslateText(key) : MoString();
        }
        text.replace(open, close - open + 1, replacement);
        // No "{" lies before the replacement: scanning on from it is the same as scanning
        // the whole text again.
        from = open;
    }
    out = std::move(text);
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
