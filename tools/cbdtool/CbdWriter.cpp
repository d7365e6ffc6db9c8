/*
 * Turns a CbdData description into the chunked base-data image. CbdImageWriter pairs a ByteWriter
 * with a ChunkWriter over that same buffer, so Begin and End open and close chunks whose size
 * spans their contents, while Out, String, Line and Units append payload in between. WriteCbdImage
 * writes the version, format-check and comment chunks first. Zones and groups follow as flat runs
 * of chunks, and every later table is a section chunk that encloses its records and closes with
 * its own end chunk. Small helpers cover the repeated section shapes, and DemoCbdData fills a
 * small sample for the demo set-up.
 */
#include "cbdtool/CbdWriter.h"

#include "game/basedata/CbdFormat.h"

namespace cbdw {

// Begin followed at once by End leaves a chunk with a header and no payload. Every section in
// WriteCbdImage closes with one of these, written before the section's own End so the section's
// size covers it.
void CbdImageWriter::Empty(uint32_t tag) {
    Begin(tag);
    End();
}

void CbdImageWriter::StringChunk(uint32_t tag, std::u16string_view text) {
    Begin(tag);
    String(text);
    End();
}

// Writes the code units and then one ending unit. With the default 0, an empty text still costs
// one unit, so each of the ten language slots of a Texts10 appears in the file even when it is
// blank.
void CbdImageWriter::Line(std::u16string_view text, char16_t end) {
    Units(text);
    out_.U16(uint16_t(end));
}

// Each char16_t goes out as one 16-bit value with nothing appended, so the caller decides whether
// and how the text ends.
void CbdImageWriter::Units(std::u16string_view text) {
    for (const char16_t c : text) out_.U16(uint16_t(c));
}

namespace {

// Record tags are derived from `section`: each entry gets a key chunk at section+1 and a texts
// chunk at section+2 holding all ten language lines in index order, then the end chunk goes at
// section+3. With section S and two entries, the children run S+1, S+2, S+1, S+2, S+3.
void KeyedSection(CbdImageWriter& w, uint32_t section, const std::vector<KeyedTexts>& entries) {
    w.Begin(section);
    for (const KeyedTexts& e : entries) {
        w.StringChunk(section + 1, e.key);
        w.Begin(section + 2);
        for (const std::u16string& text : e.texts) w.Line(text);
        w.End();
    }
    w.Empty(section + 3);
    w.End();
}

// Uses the same tag scheme as KeyedSection, but the record chunk at section+2 starts with the
// 32-bit form value. It then holds all 9 × 6 = 54 fields, group by group, each as a zero-ended
// line, including empty ones.
void NameSection(CbdImageWriter& w, uint32_t section, const std::vector<NameEntry>& entries) {
    w.Begin(section);
    for (const NameEntry& e : entries) {
        w.StringChunk(section + 1, e.key);
        w.Begin(section + 2);
        w.Out().U32(e.form);
        for (const auto& group : e.groups)
            for (const std::u16string& field : group) w.Line(field);
        w.End();
    }
    w.Empty(section + 3);
    w.End();
}

void Lines(CbdImageWriter& w, const std::vector<std::u16string>& texts) {
    for (const std::u16string& text : texts) w.Line(text);
}

// Byte-counted lists: the file's count field holds at most 255.
void ByteCountedTexts(CbdImageWriter& w, uint32_t tag, const std::vector<std::u16string>& texts) {
    w.Begin(tag);
    // The count byte comes before the lines, so the number of zero-ended texts is known before
    // they are read.
    w.Out().U8(uint8_t(texts.size()));
    Lines(w, texts);
    w.End();
}

// Same layout as ByteCountedTexts, but 32-bit values follow the count byte: three values make 1 +
// 12 = 13 payload bytes.
void ByteCountedValues(CbdImageWriter& w, uint32_t tag, const std::vector<uint32_t>& values) {
    w.Begin(tag);
    w.Out().U8(uint8_t(values.size()));
    for (const uint32_t v : values) w.Out().U32(v);
    w.End();
}

}  // namespace

// The order of blocks here is the order in the file: header chunks, zones, groups, then the
// sections from game messages to text sets. Moving a block changes the byte layout.
std::vector<uint8_t> WriteCbdImage(const CbdData& data) {
    using namespace cbd;
    CbdImageWriter w;
    w.U32Chunk(kTagVersion, data.version);
    w.U32Chunk(kTagFormatCheck, data.formatCheck);
    w.StringChunk(kTagComment, data.comment);

    // Zones and groups have no enclosing section and no end chunk. Each key chunk is followed by
    // its list or entry chunks as siblings, so only their order ties them to that key.
    for (const Zone& zone : data.zones) {
        w.U32Chunk(kTagZone, zone.key);
        for (const ZoneList& list : zone.lists) {
            // The list number is added to the zone tag, so list 2 of a zone goes under kTagZone +
            // 2. The chunk holds the list key and then its texts, each zero-ended.
            w.Begin(kTagZone + list.list);
            w.Out().U32(list.key);
            for (const std::u16string& text : list.texts) w.String(text);
            w.End();
        }
    }
    for (const Group& group : data.groups) {
        w.U32Chunk(kTagGroup, group.key);
        for (const auto& [key, text] : group.entries) {
            w.Begin(kTagGroupEntry);
            w.Out().U32(key);
            w.String(text);
            w.End();
        }
    }

    KeyedSection(w, kTagGameMessage, data.gameMessages);

    // Defines use the same shape as KeyedSection but hold one line per record instead of ten.
    w.Begin(kTagDefine);
    for (const Define& d : data.defines) {
        w.StringChunk(kTagDefineId, d.key);
        w.Begin(kTagDefineText);
        w.Line(d.text);
        w.End();
    }
    w.Empty(kTagDefineEnd);
    w.End();

    NameSection(w, kTagNpcName, data.npcNames);
    KeyedSection(w, kTagToolTip, data.toolTips);
    KeyedSection(w, kTagFlashText, data.flashTexts);

    w.Begin(kTagTextLine);
    for (const TextLineRecord& record : data.textLines) {
        w.U32Chunk(kTagTextLineKey, record.key);
        // The line index is added to the first line tag, so a record's six lines go under
        // kTagTextLine0 to kTagTextLine0 + 5; empty lines are still written.
        for (uint32_t i = 0; i < record.lines.size(); ++i) {
            w.Begin(kTagTextLine0 + i);
            w.Line(record.lines[i]);
            w.End();
        }
    }
    w.Empty(kTagTextLineEnd);
    w.End();

    w.Begin(kTagList);
    for (const ListRecord& record : data.lists) {
        // The text count goes out as its own 32-bit chunk ahead of the texts, unlike the one-byte
        // counts of the guide tip and card lists.
        w.U32Chunk(kTagListCount, uint32_t(record.texts.size()));
        w.Begin(kTagListTexts);
        Lines(w, record.texts);
        w.End();
        w.U32Chunk(kTagListValue, record.value);
    }
    w.Empty(kTagListEnd);
    w.End();

    w.Begin(kTagGuideTip);
    for (const GuideTip& tip : data.guideTips) {
        w.Begin(kTagGuideTipHead);
        // The head payload is three 16-bit values and one 32-bit value: 10 bytes.
        w.Out().U16(tip.lowestLevel);
        w.Out().U16(tip.highestLevel);
        w.Out().U16(tip.classMask);
        w.Out().U32(tip.flags);
        w.End();
        w.Begin(kTagGuideTipValues);
        // These values carry a 32-bit count followed by 16-bit entries, so two values make 4 + 4 =
        // 8 bytes.
        w.Out().U32(uint32_t(tip.values.size()));
        for (const uint16_t v : tip.values) w.Out().U16(v);
        w.End();
        ByteCountedTexts(w, kTagGuideTipTexts, tip.texts);
    }
    w.Empty(kTagGuideTipEnd);
    w.End();

    w.Begin(kTagSpeech);
    for (const SpeechCategory& category : data.speech) {
        w.Begin(kTagSpeechCategory);
        w.Out().U16(category.category);
        w.End();
        // The row count sits in its own chunk, narrowed to 16 bits. All rows of the category then
        // share one lines chunk holding, per row, the id, the speaker and the ten texts, each text
        // zero-ended.
        w.Begin(kTagSpeechCount);
        w.Out().U16(uint16_t(category.rows.size()));
        w.End();
        w.Begin(kTagSpeechLines);
        for (const SpeechRow& row : category.rows) {
            w.Out().U16(row.id);
            w.String(row.speaker);
            for (const std::u16string& text : row.texts) w.String(text);
        }
        w.End();
    }
    w.Empty(kTagSpeechEnd);
    w.End();

    w.Begin(kTagCard);
    for (const Card& card : data.cards) {
        w.Begin(kTagCardHead);
        w.Out().U16(card.id);
        w.Out().U16(card.order);
        w.Out().U16(card.mask);
        w.Line(card.title);
        w.End();
        ByteCountedValues(w, kTagCardValues, card.values);
        ByteCountedTexts(w, kTagCardTexts, card.texts);
    }
    w.Empty(kTagCardEnd);
    w.End();

    w.Begin(kTagCamera);
    for (const Camera& camera : data.cameras) {
        w.U32Chunk(kTagCameraKey, camera.key);
        w.U32Chunk(kTagCameraValue1, camera.value1);
        // Each of the four points goes under kTagCameraPoint0 + its index as three floats (12
        // bytes). The second value chunk comes after the points.
        for (uint32_t i = 0; i < camera.points.size(); ++i) {
            w.Begin(kTagCameraPoint0 + i);
            for (const float v : camera.points[i]) w.Out().F32(v);
            w.End();
        }
        w.U32Chunk(kTagCameraValue2, camera.value2);
    }
    w.Empty(kTagCameraEnd);
    w.End();

    w.Begin(kTagTriple);
    for (const Triple& t : data.triples) {
        w.Begin(kTagTripleRecord);
        w.Out().U16(t.key);
        w.Out().U16(t.a);
        w.Out().U16(t.b);
        w.Out().U32(t.c);
        w.End();
    }
    w.Empty(kTagTripleEnd);
    w.End();

    // Same name-table layout as npcNames, under its own section tag.
    NameSection(w, kTagNpcNameAll, data.npcNamesAll);

    w.Begin(kTagCardLink);
    for (const CardLink& link : data.cardLinks) {
        w.Begin(kTagCardLinkHead);
        w.Out().U16(link.key);
        w.Out().U16(link.a);
        w.Out().U16(link.b);
        w.End();
        ByteCountedValues(w, kTagCardLinkValues, link.values);
        ByteCountedTexts(w, kTagCardLinkTexts, link.texts);
    }
    w.Empty(kTagCardLinkEnd);
    w.End();

    w.Begin(kTagTextSet);
    for (const TextSet& set : data.textSets) {
        w.Begin(kTagTextSetHead);
        w.Out().U16(set.key);
        w.Out().U16(set.a);
        w.End();
        ByteCountedTexts(w, kTagTextSetTexts, set.texts);
    }
    w.Empty(kTagTextSetEnd);
    w.End();

    return w.Take();
}

namespace {

// Slots in a ten-language Texts10 used by the demo: Korean at 0, English at 2, German at 5. The
// other seven slots stay empty.
constexpr size_t kKor = 0;
constexpr size_t kEng = 2;
constexpr size_t kGer = 5;

Texts10 KorEng(std::u16string kor, std::u16string eng, std::u16string ger = {}) {
    Texts10 texts;
    texts[kKor] = std::move(kor);
    texts[kEng] = std::move(eng);
    texts[kGer] = std::move(ger);
    return texts;
}

// The Korean name becomes the key, and each other language goes into field 0 of its group. Groups
// start at language 1, so English (2) lands in groups[1] and German (5) in groups[4].
NameEntry Name(std::u16string korean, std::u16string english, std::u16string german = {}) {
    NameEntry entry;
    entry.key = std::move(korean);
    entry.groups[kEng - 1][0] = std::move(english);
    entry.groups[kGer - 1][0] = std::move(german);
    return entry;
}

}  // namespace

// Only some tables are filled. Lists, triples, npcNamesAll, cardLinks and textSets stay empty, so
// their sections are written holding only the end chunk; the empty groups write nothing at all.
CbdData DemoCbdData() {
    CbdData d;
    d.gameMessages = {
        {u"IDS_LOBBY_LOGIN_INPROGRESS", KorEng(u"\uB85C\uADF8\uC778 \uC911\uC785\uB2C8\uB2E4", u"Logging in...",
                                               u"Anmeldung...")},
        {u"IDS_GAME_DISCONNECT", KorEng(u"\uC5F0\uACB0\uC774 \uB04A\uC5B4\uC84C\uC2B5\uB2C8\uB2E4",
                                        u"The connection was lost.", u"Die Verbindung wurde getrennt.")},
        {u"IDS_GAME_CANCEL_EXIT", KorEng(u"\uC885\uB8CC\uAC00 \uCDE8\uC18C\uB418\uC5C8\uC2B5\uB2C8\uB2E4",
                                         u"Exit cancelled.", u"Beenden abgebrochen.")},
    };
    d.defines = {{u"ID_EF_MESH_SKYDOME", u"skydome_01"}};
    d.flashTexts = {
        {u"inventory", KorEng(u"\uC778\uBCA4\uD1A0\uB9AC (I)", u"Inventory (I)", u"Inventar (I)")},
        {u"quild", KorEng(u"\uAE38\uB4DC (G)", u"Guild (G)", u"Gilde (G)")},
        {u"charpetnameprefix", KorEng(u"[\uD3AB]", u"[Pet]", u"[Tier]")},
        {u"helpcate1", KorEng(u"\uB3C4\uC6C0\uB9D0", u"Help", u"Hilfe")},
        {u"helpcont1-1-1#Moving", KorEng(u"\uC774\uB3D9", u"Moving", u"Bewegen")},
    };
    d.toolTips = {{u"IDS_SKILLDESC_1", KorEng(u"\uAE30\uBCF8 \uACF5\uACA9", u"A basic attack.", u"Ein Angriff.")}};
    d.npcNames = {
        Name(u"\uB291\uB300", u"Wolf", u"Wolf"),
        Name(u"\uAC80\uC740", u"Black", u"Schwarzer"),
        Name(u"\uC232", u"Forest", u"Wald"),
        Name(u"\uD30C\uC218\uAFBC", u"Guard", u"Wache"),
    };
    // Each list is {list number, key, texts}: lists 2 and 3 carry one file name each, and list 6
    // carries five texts.
    Zone zone;
    zone.key = 1;
    zone.lists = {
        {2, 1, {u"if_map_loading_bg_001.png"}},
        {2, 2, {u"if_map_loading_bg_002.png"}},
        {3, 1, {u"zone_001.ogg"}},
        {6, 1, {u"\uC232", u"[\uB291\uB300]", u"Lake", u"Hill", u"Gate"}},
    };
    d.zones = {zone};
    // Fields run lowest level, highest level, class mask, flags, values, texts. The six texts
    // follow language index, so slots 0, 2 and 5 are filled and 1, 3 and 4 are empty.
    d.guideTips = {
        {1, 100, 0, 0, {}, {u"\uD301", u"", u"Press I to open the inventory.", u"", u"",
                            u"Mit I \u00F6ffnest du das Inventar."}},
        {1, 100, 0, 0x200, {}, {u"\uC0C1\uD0DC", u"", u"Rest to recover faster.", u"", u"",
                                u"Rasten erholt schneller."}},
    };
    // Fields run id, order, mask, title, values, texts. The second card has no values, so its
    // values chunk holds just a zero count byte.
    d.cards = {{1, 1, 0x0006, u"Welcome", {1}, {u"Your first steps."}},
               {1000, 0, 0xFFFF, u"New skill", {}, {u"A new skill is ready to learn."}}};
    Camera camera;
    camera.key = 1;
    // Only the points are set; value1 and value2 keep their default 0.
    camera.points = {{{0, 100, -200}, {0, 80, -150}, {0, 60, -100}, {0, 50, -80}}};
    d.cameras = {camera};
    SpeechCategory talk;
    talk.category = 1;
    talk.rows = {{1, u"Guard", KorEng(u"\uC5B4\uC11C \uC624\uC138\uC694, %s\uB2D8", u"Welcome, %s.", u"Willkommen, %s.")}};
    d.speech = {talk};
    // All six lines of the record are given. The last four are empty and each is still written as
    // a lone zero unit.
    d.textLines = {{1, {u"Line one", u"Line two", u"", u"", u"", u""}}};
    return d;
}

}  // namespace cbdw
