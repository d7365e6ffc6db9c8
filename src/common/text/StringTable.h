#pragma once
// The client's translated texts: the file "StringTable" of the data folder holds, for up to
// ten languages (the client's language index, 0 Korean ... 2 English ... 9 American English),
// a map from a 32-bit text id to a UTF-16 text.
//
// File layout (little endian): one line of text that is ignored; u32 magic 0x82825882;
// u32 number of language blocks; then per language a u32 entry count and the entries, each
// u32 id, u16 length n (at most 16383 units), n + 1 UTF-16 units (the text and its zero).
//
// An expanded lookup replaces run-time words in the text: the texts with ids
// group * 0x10000 + 1, + 2, ... are the patterns of substitution groups 2 to 6 (the player's
// name, the job, the alliance, the level and one more word), and every occurrence of a
// pattern, in any case, becomes the group's current word. English texts then lose the line
// breaks that only wrapped a sentence.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <map>

#include "common/string/MoString.h"

class StringTable {
public:
    static constexpr uint32_t kMagic = 0x82825882;
    static constexpr int32_t kLanguageCount = 10;
    // The filter that loads every language.
    static constexpr int32_t kAllLanguages = 10;
    static constexpr int32_t kEnglish = 2;
    static constexpr int32_t kKorean = 0;
    static constexpr size_t kMaxTextUnits = 16383;
    static constexpr int32_t kFirstGroup = 2;
    static constexpr int32_t kLastGroup = 6;

    StringTable();

    // Loads the file "StringTable" of the folder: every language with the filter 10, else only
    // the block of that language. The maps are emptied first; a later entry with an id already
    // present keeps the first text. False, with a log line, for a missing or damaged file
    // (texts read before the damage stay).
    bool Load(const char* folder, int32_t languageFilter);

    // The text of the id in the current language. With `expand`: the substitutions and the
    // English line joins, and "Not Translated" for a missing or empty text.
    MoString GetString(uint32_t id, bool expand) const { return GetText(language_, id, expand); }
    // The same in a given language; a language outside 0 to 9 gives "Unknown Language".
    MoString GetText(int32_t language, uint32_t id, bool expand) const;
    // The current language has a non-empty text for the id.
    bool HasText(uint32_t id) const;
    size_t GetTextCount(int32_t language) const;

    int32_t GetLanguage() const { return language_; }
    void SetLanguage(int32_t language) { language_ = language; }

    // The words of the substitution groups.
    void SetPlayerName(const MoString& name) { SetSubstitute(2, name); }
    void SetJobName(const MoString& name) { SetSubstitute(3, name); }
    void SetAllianceName(const MoString& name) { SetSubstitute(4, name); }
    void SetLevel(int32_t level);
    // Groups 2 to 6; others are ignored.
    void SetSubstitute(int32_t group, const MoString& word);
    const MoString& GetSubstitute(int32_t group) const;

    // Whether a Korean particle after the text takes its consonant form: only in Korean, by
    // the last character (EndsInKoreanConsonant).
    bool EndsWithFinalConsonant(const char16_t* text) const;
    // The same whatever the table's language: a Hangul syllable with a final consonant, or
    // the digits 0, 1, 3, 6, 7 and 8 as they are read aloud.
    static bool EndsInKoreanConsonant(std::u16string_view text);

private:
    void Substitute(int32_t language, int32_t group, MoString& text) const;

    int32_t language_ = 0;
    MoString substitutes_[kLastGroup - kFirstGroup + 1];
    std::map<uint32_t, MoString> texts_[kLanguageCount];
};

// The process-wide table.
StringTable& GetStringTable();

// The English line joins: a space or tab after a kept one is dropped; a line feed after
// . ! ? " or ' stays; any other line feed becomes a space (dropped after a kept space or
// tab). Texts of 1 to 4095 units only; others come back unchanged.
MoString JoinWrappedLines(const MoString& text);
