/*
 * Stores per-language speech text and looks it up by key in text tables, and keeps zone records as
 * numbered lists of text lists. Every language index and list number is range-checked, and
 * out-of-range or missing entries give an empty string, 0 or an empty list instead of failing.
 */
#include "common/gamedata/CbdRecords.h"

bool CbdHasPlaceholder(std::u16string_view text) { return text.find(u"%s") != std::u16string_view::npos; }

void CbdSpeechLine::SetText(uint32_t language, MoString text) {
    if (language >= kCbdLanguageCount) return;
    // The format flag follows the text: 1 when it holds %s, recomputed on each SetText;
    // SetFormatFlag can override it afterwards.
    formatFlags_[language] = CbdHasPlaceholder(text) ? 1 : 0;
    texts_[language] = std::move(text);
}

MoString CbdSpeechLine::GetText(uint32_t language) const {
    return language < kCbdLanguageCount ? texts_[language] : MoString();
}

uint8_t CbdSpeechLine::HasFormat(uint32_t language) const {
    return language < kCbdLanguageCount ? formatFlags_[language] : 0;
}

void CbdSpeechLine::SetFormatFlag(uint32_t language, uint8_t value) {
    if (language < kCbdLanguageCount) formatFlags_[language] = value;
}

namespace {

const CbdSpeechLine* FindEntry(const CbdTextTable& table, uint16_t key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : it->second.get();
}

}  // namespace

MoString CbdGetText(const CbdTextTable& table, uint16_t key) {
    const CbdSpeechLine* entry = FindEntry(table, key);
    return entry ? entry->GetDefaultText() : MoString();
}

MoString CbdGetLanguageText(const CbdTextTable& table, uint16_t key, uint32_t language) {
    const CbdSpeechLine* entry = FindEntry(table, key);
    return entry ? entry->GetText(language) : MoString();
}

uint8_t CbdHasFormat(const CbdTextTable& table, uint16_t key, uint16_t language) {
    const CbdSpeechLine* entry = FindEntry(table, key);
    return entry ? entry->HasFormat(language) : 0;
}

void CbdTextList::Clear() {
    key_ = 0;
    texts_.clear();
    // shrink_to_fit asks the vector to give back its memory, not just its elements.
    texts_.shrink_to_fit();
}

const std::vector<std::unique_ptr<CbdTextList>>& CbdZoneRecord::List(uint32_t number) const {
    static const std::vector<std::unique_ptr<CbdTextList>> kNone;
    // List numbers are 1-based, 1 to kListCount; any other number gets a shared empty list, so
    // callers can iterate without checking.
    return number >= 1 && number <= kListCount ? lists_[number - 1] : kNone;
}

bool CbdZoneRecord::Append(uint32_t number, std::unique_ptr<CbdTextList> list) {
    if (number < 1 || number > kListCount || !list) return false;
    lists_[number - 1].push_back(std::move(list));
    return true;
}

void CbdZoneRecord::FreeLists() {
    for (auto& list : lists_) {
        list.clear();
        list.shrink_to_fit();
    }
}
