#pragma once
// Writes client base data files ("cltexcel\\cbd.cbd" of "cbd.mvd") from a description of
// their tables, and the raw chunks tests need to build damaged files.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file/Chunk.h"
#include "common/io/ByteWriter.h"

namespace cbdw {

using Texts10 = std::array<std::u16string, 10>;

struct KeyedTexts {
    std::u16string key;
    Texts10 texts;  // by language index
};

struct Define {
    std::u16string key;
    std::u16string text;
};

struct NameEntry {
    std::u16string key;
    uint32_t form = 0;
    // Language groups 1 to 9 (index 0 is group 1), six fields each.
    std::array<std::array<std::u16string, 6>, 9> groups;
};

struct ZoneList {
    uint32_t list = 2;  // 1 to 6 (chunks 0x0002 to 0x0007)
    uint32_t key = 0;
    std::vector<std::u16string> texts;  // one, or five for list 6
};

struct Zone {
    uint32_t key = 0;
    std::vector<ZoneList> lists;
};

struct Group {
    uint32_t key = 0;
    std::vector<std::pair<uint32_t, std::u16string>> entries;
};

struct TextLineRecord {
    uint32_t key = 0;
    std::array<std::u16string, 6> lines;
};

struct ListRecord {
    std::vector<std::u16string> texts;
    uint32_t value = 0;
};

struct GuideTip {
    uint16_t lowestLevel = 0;
    uint16_t highestLevel = 0;
    uint16_t classMask = 0;
    uint32_t flags = 0;
    std::vector<uint16_t> values;
    std::vector<std::u16string> texts;  // by language index
};

struct SpeechRow {
    uint16_t id = 0;
    std::u16string speaker;
    Texts10 texts;
};

struct SpeechCategory {
    uint16_t category = 0;
    std::vector<SpeechRow> rows;
};

struct Card {
    uint16_t id = 0;
    uint16_t order = 0;
    uint16_t mask = 0;
    std::u16string title;
    std::vector<uint32_t> values;
    std::vector<std::u16string> texts;
};

struct Camera {
    uint32_t key = 0;
    uint32_t value1 = 0;
    std::array<std::array<float, 3>, 4> points{};
    uint32_t value2 = 0;
};

struct Triple {
    uint16_t key = 0, a = 0, b = 0;
    uint32_t c = 0;
};

struct CardLink {
    uint16_t key = 0, a = 0, b = 0;
    std::vector<uint32_t> values;
    std::vector<std::u16string> texts;
};

struct TextSet {
    uint16_t key = 0, a = 0;
    std::vector<std::u16string> texts;
};

struct CbdData {
    uint32_t version = 520;
    uint32_t formatCheck = 1;
    std::u16string comment = u"Lorvane client base data";
    std::vector<Zone> zones;
    std::vector<Group> groups;
    std::vector<KeyedTexts> gameMessages;
    std::vector<Define> defines;
    std::vector<NameEntry> npcNames;
    std::vector<KeyedTexts> toolTips;
    std::vector<KeyedTexts> flashTexts;
    std::vector<TextLineRecord> textLines;
    std::vector<ListRecord> lists;
    std::vector<GuideTip> guideTips;
    std::vector<SpeechCategory> speech;
    std::vector<Card> cards;
    std::vector<Camera> cameras;
    std::vector<Triple> triples;
    std::vector<NameEntry> npcNamesAll;
    std::vector<CardLink> cardLinks;
    std::vector<TextSet> textSets;
};

// Chunks as the file holds them. Section chunks enclose their chunks (their size spans
// them) and end with their end chunk; texts end with a zero unit.
class CbdImageWriter {
public:
    CbdImageWriter() : chunks_(out_) {}

    void Begin(uint32_t tag) { chunks_.Begin(tag); }
    void End() { chunks_.End(); }
    // A header-only chunk.
    void Empty(uint32_t tag);
    void U32Chunk(uint32_t tag, uint32_t value) { chunks_.U32Chunk(tag, value); }
    // A chunk holding one zero-terminated string.
    void StringChunk(uint32_t tag, std::u16string_view text);

    // Payload pieces, inside Begin/End.
    ByteWriter& Out() { return out_; }
    // The units and a zero unit.
    void String(std::u16string_view text) { WriteStringZ16(out_, text); }
    // The units and `end` (0, 13 or 0xFFFF end a line).
    void Line(std::u16string_view text, char16_t end = 0);
    // Units as they are, no end.
    void Units(std::u16string_view text);

    std::vector<uint8_t> Take() { return out_.Take(); }

private:
    ByteWriter out_;
    ChunkWriter chunks_;
};

// The whole file.
std::vector<uint8_t> WriteCbdImage(const CbdData& data);

// A small base data for the demo set-up: English and Korean texts for the lobby, an NPC
// name table, a zone with loading pictures, music and map areas, guide tips and cards.
CbdData DemoCbdData();

// The archive "cbd.mvd" holding the file as "cltexcel\\cbd.cbd". False with `error`.
bool BuildCbdArchive(const std::vector<uint8_t>& file, std::vector<uint8_t>& archive, std::string& error);

// cbdtool demo ARCHIVE      writes the demo base data as an archive
// cbdtool demo --raw FILE   writes it as a loose file
// cbdtool show CLIENT_FOLDER LANGUAGE
//                           loads CLIENT_FOLDER\Data\cbd.mvd with the client's loader in the
//                           language (0 to 9) and shows its tables and a few lookups
// Exit status: 0 done, 1 failed, 2 usage.
int RunCbdTool(const std::vector<std::string>& args, std::string& out, std::string& err);
// The language a command line names: a code of the client properties (any case) or its
// index 0 to 9.
std::optional<int32_t> LanguageIndex(const std::string& text);
// Why the base data of the data folder `dataPath` did not load: the archive or its entry,
// named.
std::string WhyNoBaseData(const std::u16string& dataPath);

}  // namespace cbdw
