#pragma once
// The small records the client base data keeps its texts in: language text entries of the
// speech tables, string list records and the zone records that gather them. The base-data
// loader builds them chunk by chunk and owns them in its tables; the helpers here build,
// query and free nothing else.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "common/string/MoString.h"

constexpr uint32_t kCbdLanguageCount = 10;

// One text of a text table: a default text (a speech line keeps its speaker's name there)
// and one text per language, each with a flag that says whether the text holds "%s" for a
// name the caller puts in.
class CbdSpeechLine {
public:
    // Stores the text of a language and sets its flag; an index of 10 or more changes
    // nothing.
    void SetText(uint32_t language, MoString text);
    // A copy of the language's text; the empty text for an index of 10 or more.
    MoString GetText(uint32_t language) const;
    // The language's flag: 1 when its text holds "%s". An index of 10 or more has no text,
    // so it has no placeholder either and answers 0.
    uint8_t HasFormat(uint32_t language) const;
    void SetFormatFlag(uint32_t language, uint8_t value);

    void SetDefaultText(MoString text) { defaultText_ = std::move(text); }
    const MoString& GetDefaultText() const { return defaultText_; }
    // The speech tables keep the speaker's name as the default text.
    void SetSpeakerName(MoString name) { SetDefaultText(std::move(name)); }
    const MoString& GetSpeakerName() const { return defaultText_; }

private:
    MoString defaultText_;
    std::array<MoString, kCbdLanguageCount> texts_;
    std::array<uint8_t, kCbdLanguageCount> formatFlags_{};
};

// True when the text holds the two units "%s" next to each other.
bool CbdHasPlaceholder(std::u16string_view text);

// A text table: 16-bit key -> owned entry (one per speech category in the base data).
using CbdTextTable = std::map<uint16_t, std::unique_ptr<CbdSpeechLine>>;

// The entry's default text; empty when the key is missing or its entry null.
MoString CbdGetText(const CbdTextTable& table, uint16_t key);
// The entry's text of a language; empty when the key is missing, its entry null or the
// index 10 or more.
MoString CbdGetLanguageText(const CbdTextTable& table, uint16_t key, uint32_t language);
// The entry's flag of a language; 0 when the key is missing, its entry null or the index 10
// or more.
uint8_t CbdHasFormat(const CbdTextTable& table, uint16_t key, uint16_t language);

// A string list record: a key and its texts in file order.
class CbdTextList {
public:
    explicit CbdTextList(uint32_t key = 0) : key_(key) {}

    uint32_t Key() const { return key_; }
    const MoStringVector& Texts() const { return texts_; }
    void Append(MoString text) { texts_.push_back(std::move(text)); }
    // Back to key 0 and no texts.
    void Clear();

private:
    uint32_t key_;
    MoStringVector texts_;
};

// The base data's zone record (a string group record): its key and six lists of text lists,
// filled by the list chunks 2 to 7 in file order. The client reads list 2 (loading
// pictures), list 3 (music files) and list 6 (map areas); it keeps lists 1, 4 and 5.
class CbdZoneRecord {
public:
    static constexpr uint32_t kListCount = 6;
    static constexpr uint32_t kLoadingPictures = 2;
    static constexpr uint32_t kMusicFiles = 3;
    static constexpr uint32_t kMapAreas = 6;

    explicit CbdZoneRecord(uint32_t key = 0) : key_(key) {}

    uint32_t Key() const { return key_; }
    // List 1 to 6; an empty list for any other number.
    const std::vector<std::unique_ptr<CbdTextList>>& List(uint32_t number) const;
    // Appends to list 1 to 6; false (nothing kept) for any other number.
    bool Append(uint32_t number, std::unique_ptr<CbdTextList> list);
    // Every list emptied; the key stays.
    void FreeLists();

private:
    uint32_t key_;
    std::array<std::vector<std::unique_ptr<CbdTextList>>, kListCount> lists_;
};
