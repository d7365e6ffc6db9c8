// The presentation questions the game asks the client base data while it runs: loading
// pictures, zone music and map areas, contents cards, camera points, guide tips and help
// page layouts. A missing key always answers a neutral value; nothing here logs.
#include <algorithm>
#include <utility>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "game/basedata/QelGameExcelData.h"
#include "platform/crt/Random.h"

namespace {

constexpr std::u16string_view kDefaultLoadingImage = u"if_map_loading_bg_015.png";
constexpr std::u16string_view kNotTranslated = u"[NotTrans]";

// A random index below `count` from the C runtime's generator, which gives 15 bits a draw.
uint32_t RandomBelow(uint32_t count) {
    uint32_t r = uint32_t(plat::CrtRand());
    // With the 15-bit draws described above, a count over 32768 shifts the first draw up 15 bits
    // and adds a second, so the index can reach 2^30 - 1 before the modulo.
    if (count > uint32_t(plat::kRandMax) + 1) r = r << 15 | uint32_t(plat::CrtRand());
    return r % count;
}

// Rows of table 0x0671: the classes that learn a skill (a link list to the class rows, each
// entry its class key and the class row it found), the character level that the skill needs
// and the skill level it opens. A skill level of 1 is a skill that first opens at that level.
constexpr uint32_t kLearnClassLink = sflearn::kClassLink;
constexpr uint32_t kLearnLevelOffset = sflearn::kRequiredLevel;
constexpr uint32_t kLearnSkillLevelOffset = sflearn::kSkillLevel;

}  // namespace

const CbdZoneRecord* QelGameExcelData::FindZone(uint16_t zone) const {
    const auto it = zones_.find(zone);
    return it == zones_.end() ? nullptr : &it->second;
}

// The zone must exist: callers check FindZone first, because the record is used without a null
// test. Only the first text of the chosen entry is returned.
MoString QelGameExcelData::RandomListText(uint16_t zone, uint32_t list) const {
    const auto& entries = FindZone(zone)->List(list);
    if (entries.empty()) return MoString();
    // A one-entry list skips the generator, so it draws no random number.
    const size_t i = entries.size() == 1 ? 0 : RandomBelow(uint32_t(entries.size()));
    const MoStringVector& texts = entries[i]->Texts();
    return texts.empty() ? MoString() : texts[0];
}

MoString QelGameExcelData::GetLoadingImage(uint16_t zone) const {
    if (!FindZone(zone)) return MoString();
    MoString image = RandomListText(zone, CbdZoneRecord::kLoadingPictures);
    // A zone with no loading picture, or whose chosen entry has no text, falls back to the fixed
    // default; an unknown zone gives an empty string instead.
    return image.empty() ? MoString(kDefaultLoadingImage) : image;
}

MoString QelGameExcelData::GetZoneMusic(uint16_t zone) const {
    return FindZone(zone) ? RandomListText(zone, CbdZoneRecord::kMusicFiles) : MoString();
}

// Names within an entry are joined with '|' and entries end with '&'. For entries {x, y} and {z}
// the loop builds "x|y|&z|&", and cutting at the last '|' leaves "x|y|&z".
MoString QelGameExcelData::GetZoneMapAreaNames(uint16_t zone) {
    MoString result;
    const CbdZoneRecord* record = FindZone(zone);
    if (!record) return result;
    for (const auto& entry : record->List(CbdZoneRecord::kMapAreas)) {
        for (const MoString& text : entry->Texts()) {
            // A name in square brackets loses them.
            MoString name = text;
            TrimChars(name, u"]", true);
            TrimChars(name, u"[", true);
            MoString translated = TranslateText(name, ClientLanguage());
            // The marker is removed only when it is at the very start, since erase always cuts
            // from position 0. A translation that failed keeps its untranslated text after the
            // marker.
            if (!translated.empty() && translated.find(kNotTranslated) != MoString::npos)
                translated.erase(0, kNotTranslated.size());
            result += translated;
            result += u'|';
        }
        result += u'&';
    }
    // Cutting from the last '|' also drops every '&' after it, so trailing empty entries vanish; a
    // zone whose entries hold no names returns a run of '&'.
    if (const size_t bar = result.rfind(u'|'); bar != MoString::npos) result.erase(bar);
    return result;
}

void QelGameExcelData::BuildCardList(uint16_t filter) {
    // The list is reused while the filter matches. An empty list is rebuilt on every call, even
    // for the same filter.
    if (!cardList_.empty() && cardFilter_ == filter) return;
    cardList_.clear();
    cardFilter_ = filter;
    // A card's class mask sits one bit higher than the filter: filter 0x0004 tests mask bit
    // 0x0008. Filter 0 takes every card.
    const uint32_t classBits = uint32_t(filter) * 2;
    for (const auto& [id, card] : cards_) {
        // Cards with order 0, and the template card and any id above it, never enter the list.
        if (card.order != 0 && card.id < kTemplateCardId && (filter == 0 || (card.mask & classBits) != 0))
            cardList_.push_back(&card);
    }
    // A stable sort keeps cards with equal order in the order the map gave them.
    std::stable_sort(cardList_.begin(), cardList_.end(),
                     [](const CbdContentsCard* a, const CbdContentsCard* b) { return a->order < b->order; });
}

uint32_t QelGameExcelData::GetCardRange(uint16_t filter, uint8_t& firstOrder, uint8_t& lastOrder) {
    BuildCardList(filter);
    // On an empty list the two order outputs are left as the caller passed them.
    if (cardList_.empty()) return 0;
    firstOrder = uint8_t(cardList_.front()->order);
    lastOrder = uint8_t(cardList_.back()->order);
    return uint32_t(cardList_.size());
}

const CbdContentsCard* QelGameExcelData::GetCard(uint16_t filter, uint32_t index) {
    BuildCardList(filter);
    return index < cardList_.size() ? cardList_[index] : nullptr;
}

// Returns the first list position whose card has this order, or -1.
int32_t QelGameExcelData::FindCardIndex(uint16_t filter, uint16_t order) {
    BuildCardList(filter);
    for (size_t i = 0; i < cardList_.size(); ++i)
        if (cardList_[i]->order == order) return int32_t(i);
    return -1;
}

void QelGameExcelData::AddLevelCards(std::optional<uint16_t> localPlayerClass) {
    // The flag is set before the template lookup, so a missing template is not retried on a later
    // call.
    if (levelCardsDone_ || !localPlayerClass) return;
    levelCardsDone_ = true;
    const auto templateCard = cards_.find(kTemplateCardId);
    if (templateCard == cards_.end()) return;

    // Keyed by character level; try_emplace keeps the first row found for each level, so each
    // level yields at most one card.
    std::map<uint16_t, const SfBDRow*> levels;
    if (SfBDHandle* table = SfBaseCtrl::TablePointer(kLevelCardTable)) {
        SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
        uint16_t key = 0;
        SfBDRow* row = nullptr;
        while (table->Next(pos, key, row)) {
            if (!row) continue;
            const auto* classes = dynamic_cast<const SfBDLinkList*>(row->Link(kLearnClassLink));
            if (!classes) continue;
            const auto entries = classes->Entries();
            const auto pair = std::find_if(entries.begin(), entries.end(), [&](const SfBDLinkList::Entry& e) {
                return e.key == *localPlayerClass;
            });
            const uint16_t level = row->U16(kLearnLevelOffset);
            // The class entry counts only when its linked class row was found. Levels 4 and below
            // are skipped.
            if (pair != entries.end() && pair->row && level > 4 && row->U16(kLearnSkillLevelOffset) == 1)
                levels.try_emplace(level, row);
        }
    }
    for (const auto& [level, row] : levels) {
        CbdContentsCard card = templateCard->second;
        // Each copy takes the next id after the current count: with 10 cards the first new card
        // gets id 11. The copy's order is its level, which places it in the sorted list.
        card.id = uint32_t(cards_.size()) + 1;
        card.order = level;
        cards_.try_emplace(card.id, std::move(card));
    }
}

bool QelGameExcelData::GetCameraEffectPoint(uint32_t key, uint32_t point, float& x, float& y, float& z) const {
    const auto it = cameraEffects_.find(key);
    if (it == cameraEffects_.end()) return false;
    const auto& p = it->second.points[point];
    x = p[0];
    y = p[1];
    z = p[2];
    return true;
}

bool QelGameExcelData::GetCameraEffectPoint0(uint32_t key, float& x, float& y, float& z) const {
    return GetCameraEffectPoint(key, 0, x, y, z);
}
bool QelGameExcelData::GetCameraEffectPoint1(uint32_t key, float& x, float& y, float& z) const {
    return GetCameraEffectPoint(key, 1, x, y, z);
}
bool QelGameExcelData::GetCameraEffectPoint2(uint32_t key, float& x, float& y, float& z) const {
    return GetCameraEffectPoint(key, 2, x, y, z);
}
bool QelGameExcelData::GetCameraEffectPoint3(uint32_t key, float& x, float& y, float& z) const {
    return GetCameraEffectPoint(key, 3, x, y, z);
}

const MoString* QelGameExcelData::GetRandomGuideTip(uint32_t language) {
    // A Fisher-Yates shuffle of the shared tip list in place, so the status tip list below also
    // comes out in the new order.
    for (size_t i = guideTips_.size(); i > 1; --i) std::swap(guideTips_[i - 1], guideTips_[RandomBelow(uint32_t(i))]);
    for (const auto& tip : guideTips_) {
        // The first non-status tip that has a text for this language wins; nullptr if none has
        // one.
        if (!(tip->flags & CbdGuideTip::kStatusTip) && language < tip->texts.size()) return &tip->texts[language];
    }
    return nullptr;
}

uint32_t QelGameExcelData::GetStatusGuideTips(uint32_t language, uint16_t level, uint16_t classValue,
                                              std::array<const MoString*, kMaxStatusGuideTips>& out) const {
    uint32_t count = 0;
    for (const auto& entry : guideTips_) {
        if (count == kMaxStatusGuideTips) break;
        const CbdGuideTip& tip = *entry;
        const bool levelFits = level == 0 || (tip.lowestLevel <= level && level <= tip.highestLevel);
        // Level 0 or class 0 matches every tip, and so does a tip with a zero class mask. The mask
        // is read one bit lower, mirroring the card filter: mask 0x0008 matches class 0x0004.
        const bool classFits = classValue == 0 || tip.classMask == 0 || ((tip.classMask >> 1) & classValue) != 0;
        if (levelFits && classFits && (tip.flags & CbdGuideTip::kStatusTip) && language < tip.texts.size())
            out[count++] = &tip.texts[language];
    }
    return count;
}

uint8_t QelGameExcelData::GetHelpBookFlag(int32_t pageId) const {
    for (const auto& [key, text] : helpIndex_) {
        // The upper bits of a key hold the page and the low byte its flag: key 0x1203 answers 3
        // for page 0x1200. Pages without an entry answer 1.
        if ((key & ~0xFFu) == uint32_t(pageId)) return uint8_t(key & 0xFF);
    }
    return 1;
}
