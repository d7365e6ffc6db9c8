/*
 * Turns appear-record structs into their byte layout and prints record files field by field. Each
 * writer fills a zero-initialised Writer with Put at fixed offsets, appends the texts with Text,
 * and finishes with Done, which stamps the header, category and sub id over the first four bytes.
 * For printing, a table of Field entries for each record type pairs each name, offset and width
 * with a lambda that reads the member from a parsed record. Print parses the file with the
 * record's Read, sorts the table and prints what the bytes hold. RunRecord checks the arguments,
 * reads the file and picks the table and record type.
 */
#include "zoneplan/AppearRecords.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolFiles.h"

namespace zoneplan {

namespace {

// Builds one record in a byte string that starts zero-filled at the fixed size, so any offset no
// Put reaches stays zero.
class Writer {
public:
    explicit Writer(size_t size) : bytes_(size, '\0') {}
    // Writes `value` little-endian at `offset`, growing the buffer with zeros when the write would
    // pass its end; e.g. Put<uint16_t>(12, 0x1234) sets byte 12 to 0x34 and byte 13 to 0x12. Puts
    // may come in any order, but one that grows the buffer moves where the next Text starts.
    template <class T>
    void Put(size_t offset, T value) {
        if (bytes_.size() < offset + sizeof(T)) bytes_.resize(offset + sizeof(T), '\0');
        for (size_t i = 0; i < sizeof(T); ++i) bytes_[offset + i] = char(uint8_t(uint64_t(value) >> (8 * i)));
    }
    // `units` UTF-16 units at the end, the text's first and zeros after it.
    void Text(const MoString& text, size_t units) {
        // Texts go after whatever the Puts reached, so every Put must come first or it could
        // overwrite text units. A text longer than `units` is cut and a shorter one is
        // zero-padded; e.g. units 4 and "ab" give 'a',0,'b',0 and then four zero bytes.
        const size_t at = bytes_.size();
        bytes_.resize(at + 2 * units, '\0');
        for (size_t i = 0; i < units && i < text.size(); ++i) {
            bytes_[at + 2 * i] = char(uint8_t(text[i]));
            bytes_[at + 2 * i + 1] = char(uint8_t(text[i] >> 8));
        }
    }
    // Stamps the head last so the length counts the texts: the header keeps its top 3 bits and
    // takes the low 13 from the byte count, e.g. header 0x2000 and 130 bytes give 0x2082; a count
    // of 8192 or more keeps only its low 13 bits. The bytes are moved out, so this is the final
    // call on the writer.
    std::string Done(uint16_t header, uint8_t category, uint8_t subId) {
        Put<uint16_t>(0, uint16_t((header & ~0x1FFF) | (bytes_.size() & 0x1FFF)));
        Put<uint8_t>(2, category);
        Put<uint8_t>(3, subId);
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

// One field of a printed record: its name, offset, width and how its value reads.
struct Field {
    std::string name;
    size_t offset;
    size_t width;
    // kText fields carry offset and width 0 and are printed only when the whole fixed part was
    // read; the other kinds are printed when offset plus width fits in the file.
    enum Kind { kDec, kSigned, kHex, kText } kind;
    // Receives the parsed record as void*; the lambda casts it back to the record type it was
    // built for.
    std::function<std::string(const void*)> text;
};

// Width is the member's own size. kHex prints through uint32_t as 0x and eight digits (flags 0x1F
// gives 0x0000001f), kSigned through int64_t so -3 stays -3, and kDec through uint64_t.
template <class R, class T>
Field Num(const char* name, size_t offset, T R::*member, Field::Kind kind = Field::kDec) {
    return {name, offset, sizeof(T), kind, [member, kind](const void* r) {
                const T v = static_cast<const R*>(r)->*member;
                if (kind == Field::kHex) return plat::FormatA("0x%08x", uint32_t(v));
                if (kind == Field::kSigned) return std::to_string(int64_t(v));
                return std::to_string(uint64_t(v));
            }};
}

// Adds one field per element, named with a 1-based suffix, e.g. title_1 to title_4 for offsets
// {93, 95, 97, 99}. The offsets list and the member's std::array share N, so lists of different
// lengths do not compile.
template <class R, class T, size_t N>
void Nums(std::vector<Field>& fields, const char* name, const size_t (&offsets)[N], std::array<T, N> R::*member) {
    for (size_t i = 0; i < N; ++i)
        fields.push_back({std::string(name) + "_" + std::to_string(i + 1), offsets[i], sizeof(T), Field::kDec,
                          [member, i](const void* r) {
                              return std::to_string(uint64_t((static_cast<const R*>(r)->*member)[i]));
                          }});
}

// Texts have no fixed offset, so Print sorts them after every numeric field and prints them only
// for a whole record; the UTF-16 text is converted lossily to UTF-8 and quoted.
template <class R>
Field Str(const char* name, MoString R::*member) {
    return {name, 0, 0, Field::kText, [member](const void* r) {
                return "\"" + plat::Utf16ToUtf8Lossy(static_cast<const R*>(r)->*member) + "\"";
            }};
}

// The header word, category and sub id at offsets 0, 2 and 3, where Writer::Done stamps them.
template <class R>
void Head(std::vector<Field>& f) {
    f.push_back(Num("header", 0, &R::header, Field::kHex));
    f.push_back(Num("category", 2, &R::category));
    f.push_back(Num("sub_id", 3, &R::subId));
}

// The offsets mirror the Put calls in PlayerAppearBytes, so a field moved in one has to move in
// the other; bytes at offsets not listed here are not printed.
std::vector<Field> PlayerFields() {
    using R = QelPlayerAppearRecord;
    std::vector<Field> f;
    Head<R>(f);
    f.push_back(Num("net_key", 4, &R::netKey, Field::kHex));
    f.push_back(Num("cell_x", 12, &R::cellX));
    f.push_back(Num("cell_z", 14, &R::cellZ));
    f.push_back(Num("flags", 24, &R::flags, Field::kHex));
    f.push_back(Num("action_time", 25, &R::actionTime));
    f.push_back(Num("level", 27, &R::level));
    f.push_back(Num("part_item", 28, &R::partItem));
    f.push_back(Num("part_row_1546", 30, &R::partRow1546));
    f.push_back(Num("part_row_1536", 32, &R::partRow1536));
    // Two kinds of entry use the part_item name: the single one at 28, and part_item_1 to
    // part_item_6 at 34 through 44.
    Nums(f, "part_item", {34, 36, 38, 40, 42, 44}, &R::partItems);
    f.push_back(Num("part_value", 46, &R::partValue));
    f.push_back(Num("part_set_value", 47, &R::partSetValue));
    f.push_back(Num("flags_48", 48, &R::flags48, Field::kHex));
    f.push_back(Num("part_data", 49, &R::partData));
    Nums(f, "slot_item", {53, 55, 57, 59, 61, 63}, &R::extraPartItems);
    f.push_back(Num("class_value", 65, &R::classValue));
    f.push_back(Num("name_color_index", 67, &R::nameColorIndex));
    f.push_back(Num("proto", 70, &R::proto, Field::kHex));
    f.push_back(Num("base_class", 74, &R::baseClass, Field::kHex));
    f.push_back(Num("name_length", 76, &R::nameLength));
    f.push_back(Num("second_length", 77, &R::secondLength));
    f.push_back(Num("value_78", 78, &R::value78));
    f.push_back(Num("mark_79", 79, &R::mark79, Field::kHex));
    f.push_back(Num("mark_83", 83, &R::mark83, Field::kHex));
    f.push_back(Num("value_87", 87, &R::value87, Field::kSigned));
    f.push_back(Num("value_89", 89, &R::value89, Field::kSigned));
    f.push_back(Num("value_91", 91, &R::value91));
    f.push_back(Num("value_92", 92, &R::value92));
    Nums(f, "title", {93, 95, 97, 99}, &R::titles);
    f.push_back(Num("value_101", 101, &R::value101));
    f.push_back(Num("statue_rank", 102, &R::statueRank));
    f.push_back(Str("name", &R::name));
    f.push_back(Str("second_text", &R::secondText));
    return f;
}

// Matches the Put offsets of NpcAppearBytes field for field.
std::vector<Field> NpcFields() {
    using R = QelNpcAppearRecord;
    std::vector<Field> f;
    Head<R>(f);
    f.push_back(Num("net_key", 4, &R::netKey, Field::kHex));
    f.push_back(Num("proto", 12, &R::proto, Field::kHex));
    f.push_back(Num("base_class", 16, &R::baseClass));
    f.push_back(Num("cell_x", 17, &R::cellX));
    f.push_back(Num("cell_z", 19, &R::cellZ));
    f.push_back(Num("form_key", 21, &R::formKey));
    f.push_back(Num("facing", 23, &R::facing, Field::kSigned));
    f.push_back(Num("flags", 25, &R::flags, Field::kHex));
    f.push_back(Num("action_time", 26, &R::actionTime));
    f.push_back(Num("elite_flags", 28, &R::eliteFlags, Field::kHex));
    return f;
}

std::vector<Field> InfoFields() {
    using R = QelCharInfoRecord;
    std::vector<Field> f;
    Head<R>(f);
    f.push_back(Num("proto", 4, &R::proto, Field::kHex));
    f.push_back(Num("base_class", 8, &R::baseClass, Field::kHex));
    f.push_back(Num("name_length", 10, &R::nameLength));
    f.push_back(Num("second_length", 11, &R::secondLength));
    f.push_back(Num("value_12", 12, &R::value12));
    Nums(f, "title", {27, 29, 31, 33}, &R::titles);
    f.push_back(Num("value_35", 35, &R::value35));
    f.push_back(Num("weapon_row", 39, &R::weaponRow));
    f.push_back(Num("left_weapon_row", 41, &R::leftWeaponRow));
    // kPartOffsets has to agree with CharInfoBytes, which puts part item 1 at 37 and items 2 to 10
    // at 43 through 59.
    Nums(f, "part_item", QelCharInfoRecord::kPartOffsets, &R::partItems);
    Nums(f, "part_value", {61, 65, 69, 73, 77, 81, 85, 89, 93, 97, 101, 105}, &R::partValues);
    f.push_back(Num("value_109", 109, &R::value109));
    f.push_back(Num("left_hand_flag", 110, &R::leftHandFlag));
    f.push_back(Num("appearance", 112, &R::appearance, Field::kHex));
    f.push_back(Str("name", &R::name));
    f.push_back(Str("second_text", &R::secondText));
    return f;
}

// Only the head fields are named; the other bytes of a cached record are not printed.
std::vector<Field> CacheFields() {
    using R = QelCachedAppearHead;
    std::vector<Field> f;
    Head<R>(f);
    f.push_back(Num("net_key", 4, &R::netKey, Field::kHex));
    f.push_back(Num("direction", 18, &R::direction, Field::kSigned));
    f.push_back(Num("clear_key", 20, &R::clearKey, Field::kHex));
    return f;
}

// The fields the bytes hold whole, in offset order; the texts only with the fixed part.
template <class R>
int Print(const std::string& bytes, std::vector<Field> fields, std::string& out, std::string& err) {
    R record;
    // The loop below runs even when Read reports a short file, so the fields the file does hold
    // still get listed.
    const bool whole = record.Read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // Stable sort by offset with texts keyed SIZE_MAX, so numeric fields come out in file order
    // and the texts last in table order (name, then second_text).
    std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
        return (a.kind == Field::kText ? SIZE_MAX : a.offset) < (b.kind == Field::kText ? SIZE_MAX : b.offset);
    });
    for (const Field& field : fields) {
        // A numeric field is skipped when it runs past the file: with 30 bytes a 2-byte field at
        // 28 prints (28 + 2 = 30) and one at 30 does not.
        if (field.kind == Field::kText ? !whole : field.offset + field.width > bytes.size()) continue;
        out += field.name + " " + field.text(&record) + "\n";
    }
    // A short record has already printed the fields it holds; it then adds one line on err and
    // returns 2.
    if (whole) return 0;
    err += plat::FormatA("zonetool: record of %u bytes is shorter than its fixed part of %u\n", uint32_t(bytes.size()),
                         uint32_t(R::kFixedSize));
    return 2;
}

}  // namespace

// The six part items sit 2 bytes apart from 34, the six extra ones from 53 and the four titles
// from 93. The texts follow with nameLength and secondLength units, the same lengths written at 76
// and 77.
std::string PlayerAppearBytes(const QelPlayerAppearRecord& r) {
    Writer w(QelPlayerAppearRecord::kFixedSize);
    w.Put(4, r.netKey);
    w.Put(12, r.cellX);
    w.Put(14, r.cellZ);
    w.Put(24, r.flags);
    w.Put(25, r.actionTime);
    w.Put(27, r.level);
    w.Put(28, r.partItem);
    w.Put(30, r.partRow1546);
    w.Put(32, r.partRow1536);
    for (size_t i = 0; i < 6; ++i) w.Put(34 + 2 * i, r.partItems[i]);
    w.Put(46, r.partValue);
    w.Put(47, r.partSetValue);
    w.Put(48, r.flags48);
    w.Put(49, r.partData);
    for (size_t i = 0; i < 6; ++i) w.Put(53 + 2 * i, r.extraPartItems[i]);
    w.Put(65, r.classValue);
    w.Put(67, r.nameColorIndex);
    w.Put(70, r.proto);
    w.Put(74, r.baseClass);
    w.Put(76, r.nameLength);
    w.Put(77, r.secondLength);
    w.Put(78, r.value78);
    w.Put(79, r.mark79);
    w.Put(83, r.mark83);
    w.Put(87, r.value87);
    w.Put(89, r.value89);
    w.Put(91, r.value91);
    w.Put(92, r.value92);
    for (size_t i = 0; i < 4; ++i) w.Put(93 + 2 * i, r.titles[i]);
    w.Put(101, r.value101);
    w.Put(102, r.statueRank);
    w.Text(r.name, r.nameLength);
    w.Text(r.secondText, r.secondLength);
    return w.Done(r.header, r.category, r.subId);
}

// Without texts the record stays at kFixedSize unless a Put passes it.
std::string NpcAppearBytes(const QelNpcAppearRecord& r) {
    Writer w(QelNpcAppearRecord::kFixedSize);
    w.Put(4, r.netKey);
    w.Put(12, r.proto);
    w.Put(16, r.baseClass);
    w.Put(17, r.cellX);
    w.Put(19, r.cellZ);
    w.Put(21, r.formKey);
    w.Put(23, r.facing);
    w.Put(25, r.flags);
    w.Put(26, r.actionTime);
    w.Put(28, r.eliteFlags);
    return w.Done(r.header, r.category, r.subId);
}

std::string CharInfoBytes(const QelCharInfoRecord& r) {
    Writer w(QelCharInfoRecord::kFixedSize);
    w.Put(4, r.proto);
    w.Put(8, r.baseClass);
    w.Put(10, r.nameLength);
    w.Put(11, r.secondLength);
    w.Put(12, r.value12);
    for (size_t i = 0; i < 4; ++i) w.Put(27 + 2 * i, r.titles[i]);
    w.Put(35, r.value35);
    // Part item 1 goes to 37 on its own; items 2 to 10 go to 43 through 59, leaving 39 and 41 for
    // the weapon rows.
    w.Put(37, r.partItems[0]);
    for (size_t i = 1; i < 10; ++i) w.Put(41 + 2 * i, r.partItems[i]);
    w.Put(39, r.weaponRow);
    w.Put(41, r.leftWeaponRow);
    // Twelve part values 4 bytes apart, from 61 to 105.
    for (size_t i = 0; i < 12; ++i) w.Put(61 + 4 * i, r.partValues[i]);
    w.Put(109, r.value109);
    w.Put(110, r.leftHandFlag);
    w.Put(112, r.appearance);
    // Each block element goes one offset after the previous, from 116 and from 128; a block
    // reaching past the current end grows the record, and the texts then start after it.
    for (size_t i = 0; i < r.appearanceBlock1.size(); ++i) w.Put(116 + i, r.appearanceBlock1[i]);
    for (size_t i = 0; i < r.appearanceBlock2.size(); ++i) w.Put(128 + i, r.appearanceBlock2[i]);
    w.Text(r.name, r.nameLength);
    w.Text(r.secondText, r.secondLength);
    return w.Done(r.header, r.category, r.subId);
}

std::string CachedAppearBytes(const QelCachedAppearHead& h, size_t size) {
    // A requested size below kFixedSize is raised to it so the head fits; bytes past the head stay
    // zero and the header's low 13 bits carry the final size.
    Writer w(std::max(size, QelCachedAppearHead::kFixedSize));
    w.Put(4, h.netKey);
    w.Put(18, h.direction);
    w.Put(20, h.clearKey);
    return w.Done(h.header, h.category, h.subId);
}

// Checks the argument count and the kind before touching the file, so bad arguments exit 3 without
// a read; an unreadable file exits 1, and otherwise the code is Print's (0 or 2).
int RunRecord(const std::vector<std::string>& args, std::string& out, std::string& err) {
    static const char kRecordUsage[] = "usage: zonetool record player|npc|info|appear-cache FILE\n";
    if (args.size() != 2) {
        err += kRecordUsage;
        return 3;
    }
    const std::string& kind = args[0];
    if (kind != "player" && kind != "npc" && kind != "info" && kind != "appear-cache") {
        err += "zonetool: unknown record kind " + kind + "\n" + kRecordUsage;
        return 3;
    }
    std::vector<uint8_t> file;
    if (!toolfiles::ReadWholeFile(args[1], &file)) {
        err += "zonetool: " + toolfiles::WhyUnreadable(args[1]) + "\n";
        return 1;
    }
    // The file's bytes are copied into a string, the form Print takes.
    const std::string bytes(file.begin(), file.end());
    if (kind == "player") return Print<QelPlayerAppearRecord>(bytes, PlayerFields(), out, err);
    if (kind == "npc") return Print<QelNpcAppearRecord>(bytes, NpcFields(), out, err);
    if (kind == "info") return Print<QelCharInfoRecord>(bytes, InfoFields(), out, err);
    return Print<QelCachedAppearHead>(bytes, CacheFields(), out, err);
}

}  // namespace zoneplan
