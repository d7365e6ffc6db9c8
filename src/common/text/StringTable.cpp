/*
 * Loads the translated texts of the data folder into one map per language and answers lookups by
 * text id. An expanded lookup copies the stored text, runs Substitute for groups 2 to 6, and joins
 * wrapped lines for English. The language set by SetLanguage picks the map for GetString and
 * HasText. The substitute words are shared by every lookup.
 */
#include "common/text/StringTable.h"

#include "common/log/WriteLibLog.h"
#include "common/text/TextTableFile.h"

namespace {

constexpr size_t kMaxJoinUnits = 4095;
// The smallest entry: id, length and the terminator of an empty text.
constexpr size_t kMinEntryBytes = 8;
// A pattern shorter than this is skipped, but it does not end its group's run of ids.
constexpr size_t kMinPatternUnits = 3;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool EndsSentence(char16_t c) { return c == u'.' || c == u'!' || c == u'?' || c == u'"' || c == u'\''; }

}  // namespace

// Slot 0 holds the word of group 2, so a group's word lies at index group - 2; these words stand
// until the setters replace them.
StringTable::StringTable() {
    substitutes_[0] = u"플레이어";
    substitutes_[1] = u"직업";
    substitutes_[2] = u"연합";
    substitutes_[3] = u"1";
    substitutes_[4] = u"없음";
}

StringTable& GetStringTable() {
    static StringTable table;
    return table;
}

bool StringTable::Load(const char* folder, int32_t languageFilter) {
    // Emptied before the file is opened, so a failed load leaves the maps empty or holding only
    // the texts read before the damage.
    for (auto& map : texts_) map.clear();
    text_table::Table table;
    if (!text_table::OpenTable(folder, u"StringTable", u"StringTable::Load", table)) return false;
    const MoString& path = table.path;
    ByteReader& r = table.reader;
    const uint32_t magic = r.U32();
    const uint32_t blocks = r.U32();
    if (!r.Ok() || magic != kMagic) {
        WriteLibLog(u"[StringTable::Load] %s is not a text table (magic 0x%08x)", path, magic);
        return false;
    }
    for (uint32_t language = 0; language < blocks && language < uint32_t(kLanguageCount); ++language) {
        const uint32_t count = r.U32();
        if (!r.CheckCount(count, kMinEntryBytes)) {
            WriteLibLog(u"[StringTable::Load] %s: language %u claims %u texts beyond the end of the file", path,
                        language, count);
            return false;
        }
        // A language that is filtered out is still read entry by entry, since a block gives no
        // byte size and the next block starts only after its last entry.
        const bool keep = languageFilter == kAllLanguages || uint32_t(languageFilter) == language;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = r.U32();
            const uint16_t length = r.U16();
            if (length > kMaxTextUnits) {
                WriteLibLog(u"[StringTable::Load] %s: text 0x%08x is %u units long, more than %u", path, id,
                            length, uint32_t(kMaxTextUnits));
                return false;
            }
            // Takes length + 1 units, the text and its zero, so r lands on the next entry whether
            // or not the text is kept; length 5 takes 12 bytes.
            ByteReader units = r.Sub((size_t(length) + 1) * 2);
            if (!r.Ok()) {
                WriteLibLog(u"[StringTable::Load] %s: text 0x%08x is cut off by the end of the file", path, id);
                return false;
            }
            if (!keep) continue;
            MoString text;
            text.reserve(length);
            for (uint16_t k = 0; k < length; ++k) {
                const char16_t c = char16_t(units.U16());
                if (c == 0) break;
                text += c;
            }
            // emplace leaves an id already present untouched, so the first text of a duplicated id
            // wins.
            texts_[language].emplace(id, std::move(text));
        }
    }
    return true;
}

MoString StringTable::GetText(int32_t language, uint32_t id, bool expand) const {
    if (language < 0 || language >= kLanguageCount) return u"Unknown Language";
    const auto& map = texts_[language];
    const auto it = map.find(id);
    MoString result = it == map.end() ? MoString() : it->second;
    if (!expand) return result;
    if (result.empty()) return u"Not Translated";
    // Groups run from 2 to 6 on the same text, so a word put in by an earlier group can be matched
    // by a later group's pattern.
    for (int32_t group = kFirstGroup; group <= kLastGroup; ++group) Substitute(language, group, result);
    if (language == kEnglish) result = JoinWrappedLines(result);
    return result;
}

void StringTable::Substitute(int32_t language, int32_t group, MoString& text) const {
    const auto& map = texts_[language];
    const MoString& word = GetSubstitute(group);
    const MoString lowerWord = ToLowerString(word);
    // Patterns are found in a lowered copy that is edited in step with the text, so an offset
    // found in one is used in both.
    MoString lower = ToLowerString(text);
    const uint32_t first = uint32_t(group) * 0x10000 + 1;
    const uint32_t last = uint32_t(group) * 0x10000 + 0xFFFF;
    for (uint32_t id = first; id <= last; ++id) {
        const auto it = map.find(id);
        // The first missing or empty id ends the group, so patterns must be numbered without gaps,
        // from group * 0x10000 + 1 on.
        if (it == map.end() || it->second.empty()) break;
        const MoString pattern = ToLowerString(it->second);
        if (pattern.size() < kMinPatternUnits) continue;
        // The search goes on after the word just put in, so a word holding its own pattern
        // is put in once per occurrence.
        for (size_t from = 0;;) {
            const size_t at = lower.find(pattern, from);
            if (at == MoString::npos) break;
            text.replace(at, pattern.size(), word);
            lower.replace(at, pattern.size(), lowerWord);
            from = at + word.size();
        }
    }
}

MoString JoinWrappedLines(const MoString& text) {
    if (text.empty() || text.size() > kMaxJoinUnits) return text;
    MoString out;
    out.reserve(text.size());
    bool afterBlank = false;
    for (char16_t c : text) {
        if (IsBlank(c)) {
            if (afterBlank) continue;
            afterBlank = true;
        } else if (c == u'\n') {
            // Only the last unit put out counts: "Done.\nNext" keeps its line feed, but in "Done.
            // \nNext" the last unit is the space, so the line feed is dropped.
            if (!out.empty() && EndsSentence(out.back())) {
                afterBlank = false;
            } else {
                // "Hello\n  world" becomes "Hello world": the line feed turns into a space and
                // both blanks after it are dropped.
                if (afterBlank) continue;
                c = u' ';
                afterBlank = true;
            }
        } else {
            afterBlank = false;
        }
        out += c;
    }
    return out;
}

bool StringTable::HasText(uint32_t id) const {
    if (language_ < 0 || language_ >= kLanguageCount) return false;
    const auto it = texts_[language_].find(id);
    return it != texts_[language_].end() && !it->second.empty();
}

size_t StringTable::GetTextCount(int32_t language) const {
    return language < 0 || language >= kLanguageCount ? 0 : texts_[language].size();
}

void StringTable::SetLevel(int32_t level) { SetSubstitute(5, FormatString(u"%d", level)); }

void StringTable::SetSubstitute(int32_t group, const MoString& word) {
    if (group >= kFirstGroup && group <= kLastGroup) substitutes_[group - kFirstGroup] = word;
}

const MoString& StringTable::GetSubstitute(int32_t group) const {
    static const MoString kNone;
    return group >= kFirstGroup && group <= kLastGroup ? substitutes_[group - kFirstGroup] : kNone;
}

bool StringTable::EndsWithFinalConsonant(const char16_t* text) const {
    return language_ == kKorean && text && EndsInKoreanConsonant(text);
}

bool StringTable::EndsInKoreanConsonant(std::u16string_view text) {
    if (text.empty()) return false;
    const char16_t last = text.back();
    // By the Unicode composition rule a syllable is 0xAC00 + (initial * 21 + vowel) * 28 + final,
    // where final 0 means none. So 0xAC01 gives 1 and ends in a consonant, and 0xAC00 gives 0.
    if (last >= 0xAC00 && last <= 0xD7A3) return (last - 0xAC00) % 28 != 0;
    // The digits as they are read aloud: 영, 일, 삼, 육, 칠 and 팔 end in a consonant.
    return last == u'0' || last == u'1' || last == u'3' || last == u'6' || last == u'7' || last == u'8';
}
