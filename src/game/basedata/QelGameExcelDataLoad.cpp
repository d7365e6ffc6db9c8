// Reading the client base data file into the tables.
//
// The file's sections are not nested by size: a section reader reads the chunk headers that
// follow the section's own header until it meets the section's end tag, and leaf chunks are
// read field by field from where their header ends. So the whole file is read with one
// cursor over its bytes, and only the bodies of unknown chunks are skipped by their size. A
// file cut short keeps every record read before the cut (the record the cut falls into is
// incomplete and left out) and the cut is logged.
#include <memory>
#include <optional>
#include <set>

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "common/io/ByteReader.h"
#include "common/log/QelLog.h"
#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "game/basedata/CbdFormat.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/ProgramSwitches.h"
#include "platform/fs/Utf16TextFile.h"
#include "platform/render/ImageCodec.h"
#include "platform/text/WideString.h"

namespace {

// Loads the client base data from an entry of a virtual-disk archive into the game's tables, then
// builds a help page index and, in developer mode, writes a key comparison against a loose copy.
// InitCBD maps the entry and hands its bytes to a Loader, whose Run reads top-level headers with
// one CbdCursor. TopLevel reads leaves in place or hands off to section readers, most of which
// drive Section with a per-chunk lambda. CurrentRecord lets later payload chunks reach the record
// created last. A damaged cursor ends every reader at its next header, and a version or
// format-check mismatch fails the whole load.
constexpr std::u16string_view kArchiveName = u"cbd.mvd";
constexpr std::u16string_view kEntryPath = u"vdisk root\\cltexcel\\cbd.cbd";
constexpr std::u16string_view kLooseName = u"CBD.CBD";
constexpr std::u16string_view kCompareName = u"CBDCompare.txt";
// The old loader's log formatter held 256 units.
constexpr size_t kMessageLogUnits = 255;

// The record a section's payload chunks apply to: the one created last. A record is owned
// here until it is entered in its table; when its key is taken it stays here, so later
// payload chunks still apply to it, and it goes with the next record.
template <class T>
class CurrentRecord {
public:
    // Replaces any record still owned here, so a record whose key was taken is destroyed together
    // with whatever payload it gathered. The pointer returned here is freed when Enter succeeds,
    // so code after Enter must use Get instead.
    T* Create(T value = T()) {
        orphan_ = std::make_unique<T>(std::move(value));
        return current_ = orphan_.get();
    }
    // Null until the first Create; after a successful Enter it points into the map, so later
    // payload chunks write straight into the stored record.
    T* Get() const { return current_; }
    template <class Map, class Key>
    void Enter(Map& map, const Key& key) {
        // A second Enter after one Create finds no orphan and does nothing.
        if (!orphan_) return;
        // try_emplace leaves its argument untouched when the key is present, which is why the
        // orphan survives a taken key intact. Example: zones 7, 7, 9: the second 7 stays here,
        // collects its lists, and is destroyed when zone 9 is created.
        const auto [it, inserted] = map.try_emplace(key, std::move(*orphan_));
        if (inserted) {
            current_ = &it->second;
            orphan_.reset();
        }
    }

private:
    // Owns the created record until Enter stores it, and is empty afterwards.
    std::unique_ptr<T> orphan_;
    T* current_ = nullptr;
};

// Formats the template with the text, then cuts the result to kMessageLogUnits, so a 300-unit line
// is logged as its first 255 units.
void LogMessageLine(plat::WFormat<MoString> format, const MoString& text) {
    MoString line = FormatString(format, text);
    if (line.size() > kMessageLogUnits) line.resize(kMessageLogUnits);
    QelLogWrite(MainLogHolder(), line);
}

// Template logged when a message or define text arrives with no id chunk since the last text; its
// %s takes the text.
constexpr char16_t kMessageWithoutId[] =
    u"[QelGameExcelData::__LoadGameMessage] CBD_DEF_GAMEMSG_MESSAGE_ID\uB97C \uC77D\uC9C0 \uC54A\uB294 "
    u"\uC0C1\uD0DC\uC5D0\uC11C CBD_DEF_GAMEMSG_MESSAGE(%s)\uC744 \uC77D\uC5C8\uC2B5\uB2C8\uB2E4";
// Template logged when a section's end chunk follows an id that no text chunk used; its %s takes
// that id.
constexpr char16_t kEndAfterId[] =
    u"[QelGameExcelData::__LoadGameMessage] CBD_DEF_GAMEMSG_MESSAGE_ID(%s) \uC77D\uC740 \uD6C4\uC5D0 "
    u"\uBC14\uB85C CBD_DEF_GAMEMSG_END\uAC00 \uC654\uC2B5\uB2C8\uB2E4";


// One cursor over the whole file: headers read one after the other (a section's own size is
// not used, nor a leaf's: the leaf is read field by field from where its header ends), the
// bodies of unknown chunks skipped by their size, and the two kinds of text.
class CbdCursor {
public:
    // r_ is bound to the walk's own reader, which relies on walk_ being declared, and so
    // constructed, before r_. Headers are read through walk_ and leaf fields through r_, so both
    // share one position.
    explicit CbdCursor(std::span<const uint8_t> file) : walk_(file.data(), file.size()), r_(walk_.Content()) {}

    // The next header; false at the end of the data and on a damaged header or a read that
    // ran past the data (logged; the cursor stays damaged).
    bool Header(MoChunkHeader& h) {
        // Once damaged the cursor answers false without touching the walk, so every reader's
        // header loop ends at its next call.
        if (damaged_) return false;
        // A plain end of the data returns false without damage, which is why callers check
        // damaged_ before logging a missing end chunk.
        if (walk_.NextHeader(h)) return true;
        if (walk_.Failed()) Damaged();
        return false;
    }
    // Moves past a chunk's body by its size; a size below 8 or beyond the data damages the
    // cursor (logged).
    void Skip(const MoChunkHeader& h) {
        // A cursor already damaged skips nothing, leaving its position where the damage happened.
        if (!damaged_ && !walk_.SkipBody(h)) Damaged();
    }

    // A zero-terminated string, or a text line that also ends at a carriage return or a
    // 0xFFFF unit; the end unit is consumed. A text the end of the data cuts off before its
    // end unit fails the reader: the record it belongs to is incomplete. A text longer than
    // the file's limit keeps its first 4095 units.
    MoString Text(bool line) {
        MoString text;
        // Kept only for the log line about an overlong text.
        const size_t at = r_.Offset();
        bool cut = false;
        bool ended = false;
        // Reads whole units while two bytes remain; a single trailing byte is never read, so a
        // text ending there counts as cut.
        while (r_.Has(2)) {
            const char16_t c = char16_t(r_.U16());
            if (c == 0 || (line && (c == 13 || c == 0xFFFF))) {
                ended = true;
                break;
            }
            // Units past the limit are still read so the cursor ends after the end unit and stays
            // aligned with the next field; a 5000-unit text keeps its first 4095 units and logs
            // once.
            if (text.size() < cbd::kMaxTextUnits)
                text += c;
            else
                cut = true;
        }
        // Marks the reader failed so the caller's Check drops the record the text belongs to; the
        // partial text is still returned.
        if (!ended) r_.Fail();
        if (cut)
            QelLogPrintf(u"[QelGameExcelData::InitCBD] the text at %u is longer than %u units; the rest is dropped\n",
                         at, cbd::kMaxTextUnits);
        return text;
    }
    MoString String() { return Text(false); }
    MoString Line() { return Text(true); }

protected:
    // Logs the walk's own error text once, since every later Header and Skip returns early.
    void Damaged() {
        QelLogPrintf(u"[QelGameExcelData::InitCBD] %hs\n", walk_.Error());
        damaged_ = true;
    }

    ChunkReader walk_;
    ByteReader& r_;  // the walk's cursor
    bool damaged_ = false;
};

}  // namespace

// Built once per load to fill one QelGameExcelData. The zone and group members persist across
// top-level chunks, because the payload chunks for zones and groups arrive as separate top-level
// chunks and must find the record created last.
class QelGameExcelData::Loader : private CbdCursor {
public:
    Loader(QelGameExcelData& data, std::span<const uint8_t> file) : CbdCursor(file), d_(data) {}

    // False when the version or the format check stopped the load.
    bool Run();

private:
    // kStop ends every enclosing loop up to Run, which then keeps what was read and still reports
    // success; only TopLevel's stopped flag makes Run fail.
    enum class Result { kGo, kStop };

    // A payload chunk whose record was never created: logged and skipped.
    Result Orphan(const MoChunkHeader& h);
    // After reading a leaf's fields: a leaf cut off by the end of the data stops the load.
    Result Check(const MoChunkHeader& h);

    // `count` text lines; false (logged) when the data ends first.
    bool Lines(uint64_t count, MoStringVector& out, const MoChunkHeader& h);
    template <class T>
    bool Values(uint64_t count, std::vector<T>& out);

    Result TopLevel(const MoChunkHeader& h, bool& stopped);
    Result GameMessages();
    Result Defines();
    Result KeyedTexts(uint32_t idTag, uint32_t textTag, uint32_t endTag, TextTable& table, bool skipHashKeys);
    Result Names(uint32_t idTag, uint32_t textTag, uint32_t endTag, TextTable& table, bool all);
    Result TextLines();
    Result ValueList();
    Result GuideTips();
    Result Speech();
    Result Cards();
    Result Cameras();
    Result Triples();
    Result CardLinks();
    Result TextSets();
    // Reads a section's headers until `endTag`; `chunk` handles the others and returns false
    // for tags it does not know, which are skipped.
    template <class F>
    Result Section(uint32_t endTag, F&& chunk);

    QelGameExcelData& d_;
    // The zone that the top-level zone list and map area chunks append to.
    CurrentRecord<CbdZoneRecord> zone_;
    // The group that the group entry chunks add to.
    CurrentRecord<CbdGroupRecord> group_;
};

// Returns kGo so a misplaced chunk costs only itself; its body is skipped by size because none of
// its fields are read.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Orphan(const MoChunkHeader& h) {
    QelLogPrintf(u"[QelGameExcelData::InitCBD] chunk 0x%04x comes before the record it belongs to; skipped\n", h.tag);
    Skip(h);
    return Result::kGo;
}

// A failed field read and a damaged walk both stop. damaged_ is set so the next Header returns
// false at once, and only the first cut is logged.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Check(const MoChunkHeader& h) {
    if (r_.Ok() && !damaged_) return Result::kGo;
    if (!damaged_)
        QelLogPrintf(u"[QelGameExcelData::InitCBD] the data ends inside chunk 0x%04x\n", h.tag);
    damaged_ = true;
    return Result::kStop;
}

// Appends to out, so texts already there stay. On a cut, the lines read so far remain in out, the
// partial last text included, and the caller's Check then stops the load.
bool QelGameExcelData::Loader::Lines(uint64_t count, MoStringVector& out, const MoChunkHeader& h) {
    for (uint64_t i = 0; i < count; ++i) {
        // Each text holds at least its end unit, so a count beyond the data is damage.
        if (r_.Remaining() < 2) {
            QelLogPrintf(u"[QelGameExcelData::InitCBD] chunk 0x%04x announces %u texts; the data ends after %u\n",
                         h.tag, count, i);
            r_.Fail();
            return false;
        }
        out.push_back(Line());
    }
    return true;
}

template <class T>
bool QelGameExcelData::Loader::Values(uint64_t count, std::vector<T>& out) {
    // CheckCount decides from the count and the element size whether the values can be read; when
    // it refuses, nothing is read or appended.
    if (!r_.CheckCount(count, sizeof(T))) return false;
    out.reserve(out.size() + count);
    for (uint64_t i = 0; i < count; ++i) {
        // Each value is copied byte for byte from the data, so the stored value has the file's
        // byte layout.
        T v{};
        r_.Bytes(&v, sizeof v);
        out.push_back(v);
    }
    return true;
}

// The end chunk's header is consumed and nothing after it is read, so the caller resumes at the
// next top-level header. Running out of headers is kStop, and the undamaged case is logged here
// because Header logs only damage.
template <class F>
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Section(uint32_t endTag, F&& chunk) {
    MoChunkHeader h;
    while (Header(h)) {
        if (h.tag == endTag) return Result::kGo;
        bool known = true;
        if (chunk(h, known) == Result::kStop) return Result::kStop;
        if (!known) Skip(h);
    }
    if (!damaged_)
        QelLogPrintf(u"[QelGameExcelData::InitCBD] the data ends before the end chunk 0x%04x\n", endTag);
    return Result::kStop;
}

// Returns true for a file read to its end or cut short, since records read before the cut are
// kept; returns false only when a version or format check chunk disagrees.
bool QelGameExcelData::Loader::Run() {
    MoChunkHeader h;
    uint32_t count = 0;
    while (Header(h)) {
        // Caps the number of top-level chunks; past the cap the loop stops and the load still
        // counts as done.
        if (++count > kMaxTopLevelChunks) {
            QelLogPrintf(u"[QelGameExcelData::InitCBD] too large loop count, maybe infinite loop");
            break;
        }
        bool stopped = false;
        const Result result = TopLevel(h, stopped);
        if (stopped) return false;
        if (result == Result::kStop) break;
    }
    return true;
}

// Leaf chunks are read from right after their header; section tags go to their own readers, which
// consume everything up to their end chunk.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::TopLevel(const MoChunkHeader& h, bool& stopped) {
    switch (h.tag) {
    case cbd::kTagVersion: {
        const uint32_t version = r_.U32();
        if (Check(h) == Result::kStop) return Result::kStop;
        // A mismatch returns kGo with stopped set, and Run returns false at once, before reading
        // another header.
        if (version != cbd::kVersion) {
            QelLogPrintf(u"[QelGameExcelData::InitCBD] the file's version is %u, not %u\n", version, cbd::kVersion);
            stopped = true;
        }
        return Result::kGo;
    }
    case cbd::kTagFormatCheck: {
        const uint32_t check = r_.U32();
        if (Check(h) == Result::kStop) return Result::kStop;
        if (check != cbd::kFormatCheck) {
            QelLogPrintf(u"[QelGameExcelData::InitCBD] the file's format check is %u, not %u\n", check,
                         cbd::kFormatCheck);
            stopped = true;
        }
        return Result::kGo;
    }
    // The comment text is read and dropped; its size is not used.
    case cbd::kTagComment:
        String();
        return Result::kGo;
    case cbd::kTagZone: {
        const uint32_t key = r_.U32();
        if (Check(h) == Result::kStop) return Result::kStop;
        // Create comes before Enter so that a zone whose key is taken still receives its list
        // chunks, which are then dropped with it at the next zone.
        zone_.Create(CbdZoneRecord(key));
        zone_.Enter(d_.zones_, key);
        return Result::kGo;
    }
    case cbd::kTagGroup: {
        CbdGroupRecord record;
        record.key = r_.U32();
        if (Check(h) == Result::kStop) return Result::kStop;
        const uint32_t key = record.key;
        group_.Create(std::move(record));
        group_.Enter(d_.groups_, key);
        return Result::kGo;
    }
    case cbd::kTagGroupEntry: {
        if (!group_.Get()) return Orphan(h);
        const uint32_t key = r_.U32();
        // The list is built before the check, so a cut entry is destroyed at the end of this block
        // and never added; a repeated key likewise keeps the group's first entry.
        auto list = std::make_unique<CbdTextList>(key);
        list->Append(String());
        if (Check(h) == Result::kStop) return Result::kStop;
        group_.Get()->entries.try_emplace(key, std::move(list));
        return Result::kGo;
    }
    case cbd::kTagGameMessage:
        return GameMessages();
    case cbd::kTagDefine:
        return Defines();
    case cbd::kTagNpcName:
        return Names(cbd::kTagNpcNameId, cbd::kTagNpcNameText, cbd::kTagNpcNameEnd, d_.npcNames_, false);
    case cbd::kTagToolTip:
        return KeyedTexts(cbd::kTagToolTipId, cbd::kTagToolTipText, cbd::kTagToolTipEnd, d_.toolTips_, false);
    case cbd::kTagFlashText:
        return KeyedTexts(cbd::kTagFlashTextId, cbd::kTagFlashTextText, cbd::kTagFlashTextEnd, d_.flashTexts_, true);
    case cbd::kTagTextLine:
        return TextLines();
    case cbd::kTagList:
        return ValueList();
    case cbd::kTagGuideTip:
        return GuideTips();
    case cbd::kTagSpeech:
        return Speech();
    case cbd::kTagCard:
        return Cards();
    case cbd::kTagCamera:
        return Cameras();
    case cbd::kTagTriple:
        return Triples();
    case cbd::kTagNpcNameAll:
        return Names(cbd::kTagNpcNameAllId, cbd::kTagNpcNameAllText, cbd::kTagNpcNameAllEnd, d_.npcNamesAll_, true);
    case cbd::kTagCardLink:
        return CardLinks();
    case cbd::kTagTextSet:
        return TextSets();
    default:
        break;
    }
    // Zone list tags form a contiguous range ending at the map area tag. Slots count from 1:
    // kTagZoneList1 fills slot 1, and the tag two above it fills slot 3.
    if (h.tag >= cbd::kTagZoneList1 && h.tag <= cbd::kTagZoneMapArea) {
        if (!zone_.Get()) return Orphan(h);
        auto list = std::make_unique<CbdTextList>(r_.U32());
        // A map area chunk carries five texts after the list's key; every other list chunk carries
        // one.
        const int texts = h.tag == cbd::kTagZoneMapArea ? 5 : 1;
        for (int i = 0; i < texts; ++i) list->Append(String());
        if (Check(h) == Result::kStop) return Result::kStop;
        zone_.Get()->Append(h.tag - cbd::kTagZoneList1 + 1, std::move(list));
        return Result::kGo;
    }
    // Unknown top-level tags are skipped by their size.
    Skip(h);
    return Result::kGo;
}

// Walks its section directly rather than through Section so it can cap the chunk count. At the cap
// it returns kGo, so Run continues with whatever header comes next.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::GameMessages() {
    const uint32_t language = ColumnLanguage();
    MoString key;
    bool haveKey = false;
    uint32_t count = 0;
    MoChunkHeader h;
    while (Header(h)) {
        if (++count > kMaxMessageChunks) {
            QelLogPrintf(u"[QelGameExcelData::__LoadGameMessage] too large loop count, maybe infinite loop");
            return Result::kGo;
        }
        switch (h.tag) {
        case cbd::kTagGameMessageId:
            key = String();
            haveKey = true;
            break;
        case cbd::kTagGameMessageText: {
            // The log line shows an empty text: the lines are read after the check.
            if (!haveKey) LogMessageLine(kMessageWithoutId, MoString());
            CbdTextColumns columns;
            // Every line is read to keep the cursor aligned, but only index language is stored:
            // with language 1 the second line goes to fields[0]. A language of kLanguageCount or
            // more stores none and leaves the column empty.
            for (uint32_t i = 0; i < cbd::kLanguageCount; ++i) {
                MoString line = Line();
                if (i == language) columns.fields[0] = std::move(line);
            }
            if (Check(h) == Result::kStop) return Result::kStop;
            // A repeated key keeps its first text.
            d_.gameMessages_.try_emplace(key, std::move(columns));
            // The key is cleared so that a following text without its own id is logged and entered
            // under an empty key.
            key.clear();
            haveKey = false;
            break;
        }
        case cbd::kTagGameMessageEnd:
            // An id with no text after it is logged and adds nothing.
            if (haveKey) LogMessageLine(kEndAfterId, key);
            return Result::kGo;
        default:
            // Unknown chunks inside the section are skipped by size.
            Skip(h);
            break;
        }
    }
    if (!damaged_)
        QelLogPrintf(u"[QelGameExcelData::InitCBD] the data ends before the end chunk 0x%04x\n",
                     uint32_t(cbd::kTagGameMessageEnd));
    return Result::kStop;
}

// Pairs ids with texts like the message section, but the value is a single line with no
// per-language columns.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Defines() {
    MoString key;
    bool haveKey = false;
    const Result result = Section(cbd::kTagDefineEnd, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag == cbd::kTagDefineId) {
            key = String();
            haveKey = true;
        } else if (h.tag == cbd::kTagDefineText) {
            // Unlike the message section, the line is read before the check, so the log
            // line shows it.
            MoString text = Line();
            if (Check(h) == Result::kStop) return Result::kStop;
            if (!haveKey) LogMessageLine(kMessageWithoutId, text);
            // The first text per key wins, since try_emplace keeps an existing entry.
            d_.defines_.try_emplace(key, std::move(text));
            key.clear();
            haveKey = false;
        } else {
            known = false;
        }
        return Result::kGo;
    });
    // Checked only when the end chunk was reached; a cut section stops without this log.
    if (result == Result::kGo && haveKey) LogMessageLine(kEndAfterId, key);
    return result;
}

// Unlike the other keyed sections, the key is not cleared after a text, so consecutive text chunks
// under one id all aim at that key and only the first is kept.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::KeyedTexts(uint32_t idTag, uint32_t textTag,
                                                                      uint32_t endTag, TextTable& table,
                                                                      bool skipHashKeys) {
    const uint32_t language = ColumnLanguage();
    MoString key;
    return Section(endTag, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag == idTag) {
            key = String();
        } else if (h.tag == textTag) {
            CbdTextColumns columns;
            for (uint32_t i = 0; i < cbd::kLanguageCount; ++i) {
                MoString line = Line();
                if (i == language) columns.fields[0] = std::move(line);
            }
            if (Check(h) == Result::kStop) return Result::kStop;
            // Keys beginning with "#" mark flash texts that are kept out of the game.
            if (!(skipHashKeys && !key.empty() && key[0] == u'#')) table.try_emplace(key, std::move(columns));
        } else {
            known = false;
        }
        return Result::kGo;
    });
}

// Each text chunk starts with a form selector, then kNameGroups groups of kNameFields lines.
// Groups are numbered from 1 here, so language 1 selects the first group, while in the message
// section index 1 is the second line.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Names(uint32_t idTag, uint32_t textTag, uint32_t endTag,
                                                                 TextTable& table, bool all) {
    const uint32_t language = ColumnLanguage();
    MoString key;
    bool haveKey = false;
    const Result result = Section(endTag, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag == idTag) {
            key = String();
            haveKey = true;
        } else if (h.tag == textTag) {
            CbdTextColumns value;
            value.formSelector = r_.U32();
            for (uint32_t group = 1; group <= cbd::kNameGroups; ++group) {
                for (uint32_t field = 0; field < cbd::kNameFields; ++field) {
                    MoString line = Line();
                    // Empty lines in the chosen group leave their field at its default value.
                    if (group == language && !line.empty()) value.fields[field] = std::move(line);
                }
            }
            if (Check(h) == Result::kStop) return Result::kStop;
            // A missing id is only logged; the name is still entered, under an empty key.
            if (!haveKey) QelLogPrintf(u"CBD ID Failed");
            // Keys are trimmed before entry, and the comparison walker trims name keys the same
            // way so the report can match them.
            TrimWhitespace(key);
            table.try_emplace(key, std::move(value));
            key.clear();
            haveKey = false;
        } else if (!(all && h.tag == cbd::kTagNpcNameAllMark)) {
            known = false;
        }
        return Result::kGo;
    });
    if (result == Result::kGo && haveKey) QelLogPrintf(u"error CBD_DEF_NPCNAME_END:");
    return result;
}

QelGameExcelData::Loader::Result QelGameExcelData::Loader::TextLines() {
    uint32_t key = 0;
    CurrentRecord<std::array<MoString, 6>> record;
    return Section(cbd::kTagTextLineEnd, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag == cbd::kTagTextLineKey) {
            key = r_.U32();
            return Check(h);
        }
        if (h.tag < cbd::kTagTextLine0 || h.tag > cbd::kTagTextLine5) {
            known = false;
            return Result::kGo;
        }
        if (h.tag == cbd::kTagTextLine0) record.Create();
        if (!record.Get()) return Orphan(h);
        (*record.Get())[h.tag - cbd::kTagTextLine0] = Line();
        if (Check(h) == Result::kStop) return Result::kStop;
        if (h.tag == cbd::kTagTextLine5) record.Enter(d_.textLines_, key);
        return Result::kGo;
    });
}

// A record joins valueList_ as soon as its count chunk is read. The pointer is taken again at each
// count chunk, so growing the vector does not affect later chunks.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::ValueList() {
    CbdValueListRecord* record = nullptr;
    return Section(cbd::kTagListEnd, [&](const MoChunkHeader& h, bool& known) {
        switch (h.tag) {
        case cbd::kTagListCount: {
            const uint32_t count = r_.U32();
            if (Check(h) == Result::kStop) return Result::kStop;
            record = &d_.valueList_.emplace_back();
            record->count = count;
            return Result::kGo;
        }
        case cbd::kTagListTexts:
            if (!record) return Orphan(h);
            // The number of texts comes from the count chunk, not from this one; a short read is
            // caught by the Check that follows.
            Lines(record->count, record->texts, h);
            return Check(h);
        case cbd::kTagListValue:
            if (!record) return Orphan(h);
            record->value = r_.U32();
            return Check(h);
        default:
            known = false;
            return Result::kGo;
        }
    });
}

// Tips are held by unique_ptr, so current stays valid while guideTips_ grows.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::GuideTips() {
    CbdGuideTip* current = nullptr;
    return Section(cbd::kTagGuideTipEnd, [&](const MoChunkHeader& h, bool& known) {
        switch (h.tag) {
        case cbd::kTagGuideTipHead: {
            auto tip = std::make_unique<CbdGuideTip>();
            tip->lowestLevel = r_.U16();
            tip->highestLevel = r_.U16();
            tip->classMask = r_.U16();
            tip->flags = r_.U32();
            if (Check(h) == Result::kStop) return Result::kStop;
            current = d_.guideTips_.emplace_back(std::move(tip)).get();
            return Result::kGo;
        }
        case cbd::kTagGuideTipValues:
            if (!current) return Orphan(h);
            // The value count is a 32-bit field of this chunk, and the text count below is an
            // 8-bit one.
            Values(r_.U32(), current->values);
            return Check(h);
        case cbd::kTagGuideTipTexts:
            if (!current) return Orphan(h);
            Lines(r_.U8(), current->texts, h);
            return Check(h);
        default:
            known = false;
            return Result::kGo;
        }
    });
}

// Lines chunks use the count from the latest count chunk, which persists across categories; each
// category chunk starts a fresh pending map.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Speech() {
    bool haveCategory = false;
    uint16_t category = 0;
    uint16_t count = 0;
    CbdTextTable pending;
    CbdTextTable* target = nullptr;
    return Section(cbd::kTagSpeechEnd, [&](const MoChunkHeader& h, bool& known) {
        switch (h.tag) {
        case cbd::kTagSpeechCategory:
            category = r_.U16();
            if (Check(h) == Result::kStop) return Result::kStop;
            haveCategory = true;
            pending.clear();
            target = &pending;
            return Result::kGo;
        case cbd::kTagSpeechCount:
            count = r_.U16();
            return Check(h);
        case cbd::kTagSpeechLines:
            if (!haveCategory) return Orphan(h);
            // Each line is an id, a speaker name and kCbdLanguageCount texts. The check runs
            // before entry, so only whole lines are stored.
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t id = r_.U16();
                auto line = std::make_unique<CbdSpeechLine>();
                line->SetSpeakerName(String());
                for (uint32_t language = 0; language < kCbdLanguageCount; ++language) line->SetText(language, String());
                if (Check(h) == Result::kStop) return Result::kStop;
                // A repeated id within the category keeps its first line.
                target->try_emplace(id, std::move(line));
            }
            // The category's map enters the table once; a category already there keeps its
            // own lines.
            if (target == &pending) {
                const auto [it, inserted] = d_.speech_.try_emplace(uint8_t(category), std::move(pending));
                // From here on, later lines chunks of this category write straight into the
                // table's map.
                if (inserted) target = &it->second;
                pending.clear();
            }
            return Result::kGo;
        default:
            known = false;
            return Result::kGo;
        }
    });
}

// Cards are keyed by id; a card whose id is taken still collects its values and texts, and is
// dropped at the next head.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Cards() {
    CurrentRecord<CbdContentsCard> card;
    return Section(cbd::kTagCardEnd, [&](const MoChunkHeader& h, bool& known) {
        switch (h.tag) {
        case cbd::kTagCardHead: {
            CbdContentsCard value;
            value.id = r_.U16();
            value.order = r_.U16();
            // The high 16 bits of mask are always set; the file supplies only the low 16.
            value.mask = 0xFFFF0000u | r_.U16();
            value.title = Line();
            if (Check(h) == Result::kStop) return Result::kStop;
            const uint32_t id = value.id;
            card.Create(std::move(value));
            card.Enter(d_.cards_, id);
            return Result::kGo;
        }
        case cbd::kTagCardValues:
            if (!card.Get()) return Orphan(h);
            // The counts for values and texts are single bytes, so one chunk holds at most 255 of
            // each.
            Values(r_.U8(), card.Get()->values);
            return Check(h);
        case cbd::kTagCardTexts:
            if (!card.Get()) return Orphan(h);
            Lines(r_.U8(), card.Get()->texts, h);
            return Check(h);
        default:
            known = false;
            return Result::kGo;
        }
    });
}

// An effect is created at its key chunk but entered only at the value 2 chunk, so an effect whose
// section ends before that chunk is never stored.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Cameras() {
    uint32_t key = 0;
    CurrentRecord<CbdCameraEffect> effect;
    return Section(cbd::kTagCameraEnd, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag == cbd::kTagCameraKey) {
            key = r_.U32();
            if (Check(h) == Result::kStop) return Result::kStop;
            effect.Create();
            return Result::kGo;
        }
        if (h.tag < cbd::kTagCameraValue1 || h.tag > cbd::kTagCameraValue2) {
            known = false;
            return Result::kGo;
        }
        if (!effect.Get()) return Orphan(h);
        CbdCameraEffect& e = *effect.Get();
        if (h.tag == cbd::kTagCameraValue1) {
            e.value1 = r_.U32();
        } else if (h.tag == cbd::kTagCameraValue2) {
            e.value2 = r_.U32();
            if (Check(h) == Result::kStop) return Result::kStop;
            effect.Enter(d_.cameraEffects_, key);
        } else {
            // Tags between the two value tags are point chunks; each one fills with floats the
            // points row at its tag's offset from kTagCameraPoint0.
            for (float& v : e.points[h.tag - cbd::kTagCameraPoint0]) v = r_.F32();
        }
        // After an entered value 2 this second Check finds nothing new and returns kGo.
        return Check(h);
    });
}

// Each record is whole in one chunk; a repeated key keeps the first.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::Triples() {
    return Section(cbd::kTagTripleEnd, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag != cbd::kTagTripleRecord) {
            known = false;
            return Result::kGo;
        }
        CbdTripleRecord record;
        record.key = r_.U16();
        record.a = r_.U16();
        record.b = r_.U16();
        record.c = r_.U32();
        if (Check(h) == Result::kStop) return Result::kStop;
        d_.triples_.try_emplace(record.key, record);
        return Result::kGo;
    });
}

// Uses the cards section's head, values and texts layout, with a 16-bit key followed by two 16-bit
// fields.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::CardLinks() {
    CurrentRecord<CbdCardLinkRecord> link;
    return Section(cbd::kTagCardLinkEnd, [&](const MoChunkHeader& h, bool& known) {
        switch (h.tag) {
        case cbd::kTagCardLinkHead: {
            CbdCardLinkRecord value;
            value.key = r_.U16();
            value.a = r_.U16();
            value.b = r_.U16();
            if (Check(h) == Result::kStop) return Result::kStop;
            const uint32_t key = value.key;
            link.Create(std::move(value));
            link.Enter(d_.cardLinks_, key);
            return Result::kGo;
        }
        case cbd::kTagCardLinkValues:
            if (!link.Get()) return Orphan(h);
            Values(r_.U8(), link.Get()->values);
            return Check(h);
        case cbd::kTagCardLinkTexts:
            if (!link.Get()) return Orphan(h);
            Lines(r_.U8(), link.Get()->texts, h);
            return Check(h);
        default:
            known = false;
            return Result::kGo;
        }
    });
}

// A head chunk creates a set keyed by its first field, and text chunks append lines to the latest
// set.
QelGameExcelData::Loader::Result QelGameExcelData::Loader::TextSets() {
    CurrentRecord<CbdTextSetRecord> set;
    return Section(cbd::kTagTextSetEnd, [&](const MoChunkHeader& h, bool& known) {
        if (h.tag == cbd::kTagTextSetHead) {
            CbdTextSetRecord value;
            value.key = r_.U16();
            value.a = r_.U16();
            if (Check(h) == Result::kStop) return Result::kStop;
            const uint32_t key = value.key;
            set.Create(std::move(value));
            set.Enter(d_.textSets_, key);
            return Result::kGo;
        }
        if (h.tag != cbd::kTagTextSetTexts) {
            known = false;
            return Result::kGo;
        }
        if (!set.Get()) return Orphan(h);
        Lines(r_.U8(), set.Get()->texts, h);
        return Check(h);
    });
}

// ---- QelGameExcelData ------------------------------------------------------------------

bool QelGameExcelData::LoadCBD(std::span<const uint8_t> file) { return Loader(*this, file).Run(); }

void QelGameExcelData::InitCBD() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    // Without client properties the archive name is used as it stands, with no data path in front
    // of it.
    const MoString dataPath = properties ? properties->GetDataPath() : MoString();
    // A missing archive or entry leaves every table empty; the archive logs what it could
    // not read.
    MoVDFile archive;
    if (!archive.Open(dataPath + MoString(kArchiveName))) return;
    MoVDEntry* entry = archive.FindEntry(MoString(kEntryPath));
    if (!entry) return;
    MoMappedFile reader;
    if (!MoMappedFile::OpenVDEntry(reader, *entry)) return;
    const bool done = LoadCBD({reader.GetData(), reader.GetSize()});
    // The mapping can be closed right after the load: texts are built unit by unit and values are
    // copied, so no table points into it.
    reader.Close();
    // After a version or format mismatch the tables keep whatever was read before it, but the help
    // index and report are skipped.
    if (!done) return;
    BuildHelpIndex();
    if (GetProgramSwitches().developerMode) WriteCompareReport(dataPath);
}

// Opens the path through the data file layer after converting it to an ANSI string, then reads the
// image's dimensions from memory; width and height are written only on success.
bool QelGameExcelData::ReadArchiveImageSize(const MoString& path, uint32_t& width, uint32_t& height) {
    const std::unique_ptr<MoDataFile> file = OpenDataFile(WideToAnsiTls(path.c_str()));
    const MoMappedFile* reader = file ? file->Reader() : nullptr;
    if (!reader || !reader->GetData()) return false;
    plat::d3dx::ImageInfo info{};
    if (plat::d3d::Failed(plat::d3dx::GetImageInfoFromFileInMemory(reader->GetData(), reader->GetSize(), &info)))
        return false;
    width = info.Width;
    height = info.Height;
    return true;
}

namespace {

// The keys of the text tables as a file holds them, for the developer's comparison of a
// loose base data file against the loaded one.
struct CbdKeySets {
    // Sorted sets, so the report lists loose-only keys in order and collapses repeated ids.
    std::set<MoString> gameMessages;
    std::set<MoString> npcNames;
    std::set<MoString> toolTips;
    std::set<MoString> flashTexts;
    std::set<MoString> npcNamesAll;
};

// Makes a second, independent pass over the loose file and gathers only the id strings of the five
// text sections. Every other chunk, text chunks included, is skipped by its size, whereas the
// loader reads text chunks field by field.
class CbdKeyWalker : private CbdCursor {
public:
    explicit CbdKeyWalker(std::span<const uint8_t> file) : CbdCursor(file) {}

    void Run(CbdKeySets& keys) {
        MoChunkHeader h;
        uint32_t count = 0;
        // Uses the loader's top-level cap, and the message section below also gets the loader's
        // message cap.
        while (Header(h) && ++count <= QelGameExcelData::kMaxTopLevelChunks) {
            switch (h.tag) {
            case cbd::kTagGameMessage:
                Keys(cbd::kTagGameMessageId, cbd::kTagGameMessageEnd, keys.gameMessages, false,
                     QelGameExcelData::kMaxMessageChunks);
                break;
            case cbd::kTagNpcName:
                Keys(cbd::kTagNpcNameId, cbd::kTagNpcNameEnd, keys.npcNames, true);
                break;
            case cbd::kTagToolTip:
                Keys(cbd::kTagToolTipId, cbd::kTagToolTipEnd, keys.toolTips, false);
                break;
            case cbd::kTagFlashText:
                // Flash keys are taken as they are, including those beginning with "#" that the
                // loader leaves out, so those keys appear as loose-only in the report.
                Keys(cbd::kTagFlashTextId, cbd::kTagFlashTextEnd, keys.flashTexts, false);
                break;
            case cbd::kTagNpcNameAll:
                Keys(cbd::kTagNpcNameAllId, cbd::kTagNpcNameAllEnd, keys.npcNamesAll, true);
                break;
            default:
                Skip(h);
                break;
            }
        }
    }

private:
    // Returns at the end chunk, at the end of the data or at the limit. At the limit, the outer
    // loop goes on to read the section's remaining chunks as top-level ones and skips them by
    // size.
    void Keys(uint32_t idTag, uint32_t endTag, std::set<MoString>& out, bool trim, uint32_t limit = UINT32_MAX) {
        MoChunkHeader h;
        uint32_t count = 0;
        while (Header(h) && ++count <= limit) {
            if (h.tag == endTag) return;
            if (h.tag != idTag) {
                Skip(h);
                continue;
            }
            MoString key = String();
            if (trim) TrimWhitespace(key);
            out.insert(std::move(key));
        }
    }
};

// Writes two lists: keys found only in the loose file, then keys found only in the loaded table;
// keys present in both are not written.
void WriteKeyDifferences(plat::Utf16TextWriter& out, const std::u16string_view heading, const std::set<MoString>& loose,
                         const QelGameExcelData::TextTable& loaded) {
    out.Write(heading);
    out.Write(u"=CBD.CBD(0),  CBD.MVD(X)=\n");
    for (const MoString& key : loose)
        if (!loaded.count(key)) out.Write(FormatString(u"INDEX : %s\n", key));
    out.Write(u"\n=CBD.CBD(X).. CBD.MVD(0)=\n");
    for (const auto& [key, value] : loaded)
        if (!loose.count(key)) out.Write(FormatString(u"INDEX : %s\n", key));
}

}  // namespace

void QelGameExcelData::WriteCompareReport(const MoString& dataPath) const {
    MoMappedFile loose;
    // The loose file is read into a copy and closed once its keys are gathered; if it is missing,
    // no report is written.
    if (!loose.OpenCopy(dataPath + MoString(kLooseName), u"rb")) return;
    CbdKeySets keys;
    CbdKeyWalker({loose.GetData(), loose.GetSize()}).Run(keys);
    loose.Close();

    plat::Utf16TextWriter out;
    const MoString path = dataPath + MoString(kCompareName);
    if (!out.Create(path)) {
        QelLogPrintf(u"[QelGameExcelData::InitCBD] cannot write %s\n", path);
        return;
    }
    // Sections are written in a fixed order, each comparing the walker's keys with the matching
    // loaded table.
    WriteKeyDifferences(out, u"===============GAMEMESSAGE===============\n", keys.gameMessages, gameMessages_);
    WriteKeyDifferences(out, u"\n\n===============NPCNAME===================\n", keys.npcNames, npcNames_);
    WriteKeyDifferences(out, u"\n\n================TOOLTIP==================\n", keys.toolTips, toolTips_);
    WriteKeyDifferences(out, u"\n\n===============FLASHTEXT=================\n", keys.flashTexts, flashTexts_);
    WriteKeyDifferences(out, u"\n\n=================NPCNAMEALL=============\n", keys.npcNamesAll, npcNamesAll_);
    out.Close();
}

void QelGameExcelData::BuildHelpIndex() {
    // Rebuilt from scratch on each call; without a helpcate1 flash text the index stays empty.
    helpIndex_.clear();
    auto it = flashTexts_.find(u"helpcate1");
    if (it == flashTexts_.end()) return;
    constexpr std::u16string_view kPagePrefix = u"helpcont";
    // Iteration starts at helpcate1 and runs to the table's end, so only keys at or after it in
    // the table's order are considered.
    for (; it != flashTexts_.end(); ++it) {
        const MoString& key = it->first;
        if (key.compare(0, kPagePrefix.size(), kPagePrefix) != 0) continue;
        // Keys are helpcont followed by a-b-c and an optional #text; for example,
        // helpcont2-10-3#Intro gives the name 2-10-3 and the text Intro.
        const MoString rest = key.substr(kPagePrefix.size());
        const size_t hash = rest.find(u'#');
        const MoString name = rest.substr(0, hash);
        const MoString text = hash == MoString::npos ? MoString() : rest.substr(hash + 1);
        const MoStringVector parts = SplitString(name, u"-", 0);
        // A key with fewer than three dash-separated parts is skipped; extra parts are ignored.
        if (parts.size() < 3) continue;
        const int32_t a = plat::u16toi(parts[0].c_str());
        const int32_t b = plat::u16toi(parts[1].c_str());
        const int32_t c = plat::u16toi(parts[2].c_str());
        // The picture decides the page's layout: portrait 1, landscape 2, none 3.
        uint32_t layout = 3;
        uint32_t width = 0;
        uint32_t height = 0;
        const MoString image = FormatString(u"help\\ger\\helpimage%d-%d-%d.png", a, b, c);
        // Without a probe, or when the probe fails, the layout stays 3; an 800 by 600 picture
        // gives 2.
        if (helpImageProbe_ && helpImageProbe_(image, width, height)) layout = height < width ? 2 : 1;
        // Packs a, b, c and the layout one byte each, from high to low: 2, 10, 3 with layout 2
        // gives 0x020A0302.
        const uint32_t page = ((uint32_t(a) << 8 | uint32_t(b)) << 8 | uint32_t(c)) << 8 | layout;
        // A repeated page keeps its first text.
        helpIndex_.try_emplace(page, text);
    }
}
