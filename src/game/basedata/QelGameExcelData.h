#pragma once
// The client base data: the client's own table file with the texts the interface and the
// game show (game messages, interface texts of the movies, tooltips, six-line texts, speech
// lines, translations of names that the game data stores in Korean) and a few presentation
// tables (loading pictures, zone music and map areas, guide tips, contents cards, camera
// points). The game object makes it empty at start-up; the intro loads it once, right after
// the player has chosen the text language, because the text tables keep only that
// language's column.
//
// Every lookup answers a text (the empty text when the key is missing), so callers never deal
// with a missing table. The translation adds what it had to assemble to the NPC name table,
// so lookups and translations are made from one thread; only the six-line lookup takes the
// object's lock.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/gamedata/CbdRecords.h"
#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class ByteReader;

// The texts of one key. The message, tooltip and flash text tables keep the text of the
// chosen language as field 0; the NPC name tables keep the six fields of the language's
// group and the form selector.
struct CbdTextColumns {
    static constexpr uint32_t kFieldCount = 6;
    std::array<MoString, kFieldCount> fields;
    uint32_t formSelector = 0;

    // The field, or the empty text for an index of 6 or more.
    const MoString& Field(uint32_t index) const;
};

// A group record: its key and text lists by entry key. Kept, never looked up.
struct CbdGroupRecord {
    uint32_t key = 0;
    std::map<uint32_t, std::unique_ptr<CbdTextList>> entries;
};

struct CbdValueListRecord {
    uint32_t value = 0;
    uint32_t count = 0;  // the number of texts the record announced
    MoStringVector texts;
};

struct CbdGuideTip {
    // Bit 0x200 marks the tips that the status window lists; the loading screen shows the
    // others.
    static constexpr uint32_t kStatusTip = 0x200;
    uint16_t lowestLevel = 0;
    uint16_t highestLevel = 0;
    uint16_t classMask = 0;  // class value v matches when (mask >> 1) & v; 0 matches all
    uint32_t flags = 0;
    std::vector<uint16_t> values;
    MoStringVector texts;  // by language index
};

struct CbdContentsCard {
    uint32_t id = 0;
    uint16_t order = 0;
    uint32_t mask = 0;  // the file's 16 bits below, the upper 16 bits all set
    MoString title;
    std::vector<uint32_t> values;
    MoStringVector texts;
};

struct CbdCameraEffect {
    uint32_t value1 = 0;
    std::array<std::array<float, 3>, 4> points{};
    uint32_t value2 = 0;
};

struct CbdTripleRecord {
    uint16_t key = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
};

struct CbdCardLinkRecord {
    uint16_t key = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    std::vector<uint32_t> values;
    MoStringVector texts;
};

struct CbdTextSetRecord {
    uint16_t key = 0;
    uint16_t a = 0;
    MoStringVector texts;
};

// True when a unit of the text is a Hangul syllable (U+AC00..U+D7AF), jamo (U+1100..U+11FF)
// or compatibility jamo (U+3130..U+318F).
bool ContainsHangul(std::u16string_view text);

class QelGameExcelData {
public:
    using TextTable = std::map<MoString, CbdTextColumns>;
    // Reads an image of the archives and gives its size; false when it cannot be read.
    using ImageSizeProbe = std::function<bool(const MoString& path, uint32_t& width, uint32_t& height)>;

    static constexpr uint32_t kMaxTopLevelChunks = 1000001;
    static constexpr uint32_t kMaxMessageChunks = 1000000;
    // Translated words that take part in one assembly.
    static constexpr size_t kMaxTranslatedWords = 10;
    // Sub-translations one translation may nest (brackets within brackets, words, suffixes).
    static constexpr int kMaxTranslateDepth = 64;
    static constexpr size_t kMaxStatusGuideTips = 100;
    static constexpr uint32_t kTemplateCardId = 1000;
    static constexpr uint16_t kLevelCardTable = 0x0671;

    // Empty tables. The translation check is on when the developer probe passed and the text
    // or server language of the client properties is not Korean.
    QelGameExcelData();
    ~QelGameExcelData();
    QelGameExcelData(const QelGameExcelData&) = delete;
    QelGameExcelData& operator=(const QelGameExcelData&) = delete;

    // ---- Loading ---------------------------------------------------------------------
    // Reads "cltexcel\\cbd.cbd" of the data folder's "cbd.mvd", then builds the help index
    // and, in developer mode, writes "CBDCompare.txt". A missing archive or entry changes
    // nothing.
    void InitCBD();
    // The loader over the file's bytes. False when a version or format check stopped the load
    // (the tables read before stay; the caller skips the steps after loading). A damaged
    // file ends the load with a log line; what was read before it stays.
    bool LoadCBD(std::span<const uint8_t> file);
    // Rebuilds the help index from the "helpcont" keys of the flash texts.
    void BuildHelpIndex();
    // Writes dataPath + "CBDCompare.txt": the keys that the loose dataPath + "CBD.CBD" and the
    // loaded tables do not share. Nothing without the loose file.
    void WriteCompareReport(const MoString& dataPath) const;
    // How the help index learns an image's size (the archives, unless a test sets another).
    void SetHelpImageProbe(ImageSizeProbe probe) { helpImageProbe_ = std::move(probe); }
    // Reads the image through the registered archives.
    static bool ReadArchiveImageSize(const MoString& path, uint32_t& width, uint32_t& height);

    // ---- Text lookups ----------------------------------------------------------------
    MoString GetGameMessage(const MoString& key) const;
    // The defined text, or the key itself when the define table lacks it.
    MoString GetEffectDefine(const MoString& key) const;
    // Narrow keys are code page 949; a key that does not convert into 1024 units writes an
    // error entry and answers the empty text.
    MoString GetStringFlashText(const char* key) const;
    MoString GetDefineText(const MoString& key) const;
    MoString GetStringToolTipData(const char* key) const;
    MoString GetDescText(const MoString& key) const;
    // Line 0 to 5 of a six-line record; the empty text for another index or a missing key.
    MoString GetTextLine(uint32_t key, uint32_t line);
    // The speech text of a language. A missing category answers the empty text and leaves
    // the flag and the name alone; a missing id sets the flag to 0 and the name empty.
    MoString GetSpeechText(uint8_t category, uint16_t id, uint32_t language, uint8_t& hasPlaceholder,
                           MoString& speakerName) const;

    // ---- Translation -----------------------------------------------------------------
    // Language 0 gives every text back unchanged; any other gives the loaded language. A text
    // that cannot be translated, or whose translation still holds Hangul, comes back as
    // "[NotTrans]" followed by the text.
    MoString TranslateText(const MoString& text, int32_t language);
    // The translation of a narrow code page 949 text; the empty text when it does not convert.
    MoString GetStringLocalData(const char* text, int32_t language);

    // ---- Queries ---------------------------------------------------------------------
    // The zone's loading picture (a random one of its list, "if_map_loading_bg_015.png" when
    // none has a text); the empty text for a zone not in the table.
    MoString GetLoadingImage(uint16_t zone) const;
    MoString GetZoneMusic(uint16_t zone) const;
    // "A1|A2|...|A5|&B1|..." with every name translated into the client language.
    MoString GetZoneMapAreaNames(uint16_t zone);
    void BuildCardList(uint16_t filter);
    uint32_t GetCardRange(uint16_t filter, uint8_t& firstOrder, uint8_t& lastOrder);
    const CbdContentsCard* GetCard(uint16_t filter, uint32_t index);
    int32_t FindCardIndex(uint16_t filter, uint16_t order);
    // Copies the template card 1000 once for every level above 4 at which a skill of the
    // local player's class first opens (rows of game-data table 0x0671). Runs once, the first
    // time it is asked while a local player exists (`localPlayerClass`, none without one).
    void AddLevelCards(std::optional<uint16_t> localPlayerClass);
    bool GetCameraEffectPoint0(uint32_t key, float& x, float& y, float& z) const;
    bool GetCameraEffectPoint1(uint32_t key, float& x, float& y, float& z) const;
    bool GetCameraEffectPoint2(uint32_t key, float& x, float& y, float& z) const;
    bool GetCameraEffectPoint3(uint32_t key, float& x, float& y, float& z) const;
    // Shuffles the guide tips and answers the first loading-screen tip with a text in the
    // language; null when none has one. The text lives as long as this object.
    const MoString* GetRandomGuideTip(uint32_t language);
    // The status-window tips for a level and class (0: any), at most 100.
    uint32_t GetStatusGuideTips(uint32_t language, uint16_t level, uint16_t classValue,
                                std::array<const MoString*, kMaxStatusGuideTips>& out) const;
    // The layout of a help page (1 portrait picture, 2 landscape, 3 none); 1 when unknown.
    uint8_t GetHelpBookFlag(int32_t pageId) const;

    // ---- Tables ----------------------------------------------------------------------
    const std::map<uint32_t, CbdZoneRecord>& Zones() const { return zones_; }
    const std::map<uint32_t, CbdGroupRecord>& Groups() const { return groups_; }
    const TextTable& GameMessages() const { return gameMessages_; }
    const std::map<MoString, MoString>& Defines() const { return defines_; }
    const TextTable& NpcNames() const { return npcNames_; }
    const TextTable& ToolTips() const { return toolTips_; }
    const TextTable& FlashTexts() const { return flashTexts_; }
    const TextTable& NpcNamesAll() const { return npcNamesAll_; }
    const std::map<uint32_t, std::array<MoString, 6>>& TextLines() const { return textLines_; }
    const std::vector<CbdValueListRecord>& ValueList() const { return valueList_; }
    // Each tip lives on its own, so the texts the tip queries hand out keep their tip when
    // the loading screen's query shuffles the list.
    const std::vector<std::unique_ptr<CbdGuideTip>>& GuideTips() const { return guideTips_; }
    const std::map<uint8_t, CbdTextTable>& Speech() const { return speech_; }
    const std::map<uint32_t, CbdContentsCard>& Cards() const { return cards_; }
    const std::map<uint32_t, CbdCameraEffect>& CameraEffects() const { return cameraEffects_; }
    const std::map<uint32_t, CbdTripleRecord>& Triples() const { return triples_; }
    const std::map<uint32_t, CbdCardLinkRecord>& CardLinks() const { return cardLinks_; }
    const std::map<uint32_t, CbdTextSetRecord>& TextSets() const { return textSets_; }
    const std::map<uint32_t, MoString>& HelpIndex() const { return helpIndex_; }
    const std::vector<const CbdContentsCard*>& CardList() const { return cardList_; }

    // The text language of the client properties: the client language of the lookups, and
    // the word order of translations.
    static int32_t ClientLanguage();

    bool TranslationCheck() const { return translationCheck_; }
    bool LevelCardsDone() const { return levelCardsDone_; }

private:
    class Loader;
    friend class Loader;

    // The language whose column the text tables keep: the language of the game options.
    static uint32_t ColumnLanguage();

    bool Translate(const MoString& text, int32_t language, bool split, MoString& out, uint32_t form, int depth);
    bool TranslateName(const MoString& text, MoString& out, int32_t language, uint32_t form) const;
    bool TranslateBracket(MoString& out, size_t open, const MoString& text, int32_t language, char16_t openChar,
                          char16_t closeChar, int depth);
    bool TranslateWords(const MoString& text, int32_t language, MoString& out, int depth);
    void AddTranslation(const MoString& text, const MoString& result);
    uint32_t GetNameForm(const MoString& word) const;

    bool GetCameraEffectPoint(uint32_t key, uint32_t point, float& x, float& y, float& z) const;
    const CbdZoneRecord* FindZone(uint16_t zone) const;
    // The first text of a random entry of a zone list; empty when there is none.
    MoString RandomListText(uint16_t zone, uint32_t list) const;

    std::map<uint32_t, CbdZoneRecord> zones_;
    std::map<uint32_t, CbdGroupRecord> groups_;
    TextTable gameMessages_;
    std::map<MoString, MoString> defines_;
    TextTable npcNames_;
    TextTable toolTips_;
    TextTable flashTexts_;
    std::map<uint32_t, std::array<MoString, 6>> textLines_;
    std::vector<CbdValueListRecord> valueList_;
    std::vector<std::unique_ptr<CbdGuideTip>> guideTips_;
    // By category: the file's 16 bits, of which the table keeps the low byte the lookups ask
    // with.
    std::map<uint8_t, CbdTextTable> speech_;
    std::map<uint32_t, CbdContentsCard> cards_;
    std::map<uint32_t, CbdCardLinkRecord> cardLinks_;
    std::map<uint32_t, CbdTextSetRecord> textSets_;
    std::map<uint32_t, CbdCameraEffect> cameraEffects_;
    std::map<uint32_t, CbdTripleRecord> triples_;
    TextTable npcNamesAll_;
    std::map<uint32_t, MoString> helpIndex_;

    std::vector<const CbdContentsCard*> cardList_;
    uint16_t cardFilter_ = 0;
    bool levelCardsDone_ = false;
    bool translationCheck_ = false;
    ImageSizeProbe helpImageProbe_;
    QelThreadLock lock_;
};
