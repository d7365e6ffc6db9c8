#pragma once
// Record types, key tables, log and message-box capture for the game-data tests.
//
// The types are the tests' own registry, laid out in the manner of the real ones: an
// abstract item class 0x0600 with two item tables below it, two NPC tables of group 0x05
// with different layouts, a class table, a self-linking category table and the 116-byte
// table 0xb100.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDTextRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "gbdtool/GbdWriter.h"
#include "platform/process/Process.h"

namespace gbdtest {

// Rounds of a seeded fuzz loop. Under the sanitizers each load costs many times more, so
// that build runs a tenth of the rounds; the plain build runs them all.
constexpr int FuzzRounds(int rounds) {
#if defined(QEL_SANITIZE) && QEL_SANITIZE
    return rounds / 10 > 0 ? rounds / 10 : 1;
#else
    return rounds;
#endif
}

inline constexpr SfBDField k0600Fields[] = {SfBDText(2, 40), SfBDU8(42, 2), SfBDU32(48, 3), SfBDBytes(60, 64),
                                            SfBDU8(124), SfBDU32(128, 2), SfBDU16(136)};
inline constexpr SfBDLinkDecl k0600Links[] = {SfBDSingleTo(0x0100), SfBDListTo(0x1200)};
inline constexpr SfBDClass k0600{.tableId = 0x0600, .packedSize = 144, .fields = k0600Fields, .links = k0600Links};

inline constexpr SfBDField k060bFields[] = {SfBDU8(144), SfBDF32(148), SfBDU32(152), SfBDBits(156, 0x03)};
inline constexpr SfBDLinkDecl k060bLinks[] = {SfBDSingleTo(0x2100)};
inline constexpr SfBDClass k060b{
    .tableId = 0x060b, .packedSize = 160, .base = &k0600, .fields = k060bFields, .links = k060bLinks};

inline constexpr SfBDField k060cFields[] = {SfBDBytes(144, 64)};
inline constexpr SfBDClass k060c{.tableId = 0x060c, .packedSize = 208, .base = &k0600, .fields = k060cFields};

inline constexpr SfBDField k0502Fields[] = {SfBDU32(4, 2)};
inline constexpr SfBDClass k0502{.tableId = 0x0502, .packedSize = 12, .fields = k0502Fields};
inline constexpr SfBDField k0503Fields[] = {SfBDU16(2), SfBDU32(4, 3)};
inline constexpr SfBDClass k0503{.tableId = 0x0503, .packedSize = 16, .fields = k0503Fields};

inline constexpr SfBDField k1200Fields[] = {SfBDU32(4)};
inline constexpr SfBDClass k1200{.tableId = 0x1200, .packedSize = 8, .fields = k1200Fields};

inline constexpr SfBDField k9500Fields[] = {SfBDU8(2), SfBDText(3, 40)};
inline constexpr SfBDLinkDecl k9500Links[] = {SfBDSingleTo(0x9500), SfBDListTo(0x9500), SfBDListTo(0x0600)};
inline constexpr SfBDClass k9500{
    .tableId = 0x9500, .packedSize = 44, .fields = k9500Fields, .links = k9500Links, .setKeyEmpty = true};

inline constexpr SfBDField kB100Fields[] = {SfBDU32(4, 2), SfBDBytes(12, 96), SfBDU32(108, 2)};
inline constexpr SfBDClass kB100{.tableId = 0xb100, .packedSize = 116, .fields = kB100Fields};

inline const SfBDTypeEntry kTypes[] = {
    SfBDType<kSfBDText0100, SfBDTextRow>(),
    SfBDType<k060b>(),
    SfBDType<k060c>(),
    SfBDType<k0502>(),
    SfBDType<k0503>(),
    SfBDType<k1200>(),
    SfBDType<k9500>(),
    SfBDType<kB100>(),
};
inline std::span<const SfBDTypeEntry> Types() { return kTypes; }

using KeyTable = std::array<uint8_t, kSfBDKeyTableSize>;
// All zeros: the file's bytes read as they are.
inline const KeyTable& ZeroKey() {
    static const KeyTable table{};
    return table;
}
inline const KeyTable& PatternKey() {
    static const KeyTable table = [] {
        KeyTable t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(i * 131 + 17 + i / 256);
        return t;
    }();
    return table;
}

inline SfBDLoadOptions Options(const KeyTable& key = PatternKey(),
                               std::span<const SfBDTypeEntry> types = Types()) {
    SfBDLoadOptions options;
    options.keyTable = key.data();
    options.types = types;
    return options;
}

inline GbdRow Row(const SfBDClass& cls, uint16_t key, uint32_t seed) {
    std::vector<uint8_t> data = GbdPackedRow(cls, key);
    GbdFillFields(cls, data, seed);
    return {std::move(data), {}};
}
inline GbdRow TextRow(uint16_t key, std::string_view text, bool terminated = true) {
    return {GbdTextRow(key, text, terminated), {}};
}

// One section for every test type, with rows and links between them:
//   0x0100 text rows 1 "one" and 2 "two"; 0x060b rows 5 and 6; 0x060c row 7;
//   0x0502 row 10; 0x0503 row 11; 0x1200 rows 1 and 2; 0x9500 rows 1 and 2; 0xb100 row 3.
// Links: 0x060b/5 link 0 -> text 1; link 1 -> class rows 1, 2 and the missing 99;
//   0x9500/1 link 0 -> 2, link 1 -> 1 and 2, link 2 -> item 5.
inline GbdFile SampleFile() {
    GbdFile file;
    file.sections = {
        {0x0100, {TextRow(1, "one"), TextRow(2, "two")}, {}},
        {0x060b, {Row(k060b, 5, 1), Row(k060b, 6, 2)}, {}},
        {0x060c, {Row(k060c, 7, 3)}, {}},
        {0x0502, {Row(k0502, 10, 4)}, {}},
        {0x0503, {Row(k0503, 11, 5)}, {}},
        {0x1200, {Row(k1200, 1, 6), Row(k1200, 2, 7)}, {}},
        {0x9500, {Row(k9500, 1, 8), Row(k9500, 2, 9)}, {}},
        {0xb100, {Row(kB100, 3, 10)}, {}},
    };
    file.links = {
        {0x060b, 5, 1, 0}, {0x060b, 5, 1, 1}, {0x060b, 5, 2, 1}, {0x060b, 5, 99, 1},
        {0x9500, 1, 2, 0}, {0x9500, 1, 1, 1}, {0x9500, 1, 2, 1}, {0x9500, 1, 5, 2},
    };
    return file;
}

// The section of a table in a file description.
inline GbdSection& SectionOf(GbdFile& file, uint16_t tableId) {
    for (GbdSection& s : file.sections)
        if (s.tableId == tableId) return s;
    return file.sections.front();
}

// Loads a file image with the tests' registry; the store (or null) and the load's fault.
struct Loaded {
    SfBaseCtrl* store = nullptr;
    SfBDLoadError error;
};
inline Loaded LoadBytes(const std::vector<uint8_t>& bytes, const KeyTable& key = PatternKey()) {
    Loaded loaded;
    loaded.store = SfBaseCtrl::LoadImage(bytes, Options(key), &loaded.error);
    return loaded;
}
inline Loaded LoadSpec(const GbdFile& file, const KeyTable& key = PatternKey()) {
    return LoadBytes(WriteGbdImage(file, key.data()), key);
}

// Makes a row of the class as the loader does (factory, links, import, registration) in the
// current store; the row that holds the key afterwards.
template <class R = SfBDRecord>
SfBDRow* AddRow(const SfBDClass& cls, uint16_t key, uint32_t seed = 0) {
    SfBDRow* row = SfBDRecord::Create<R>(cls);
    SfBDRow::SetCurrentRow(row);
    std::vector<uint8_t> data = GbdPackedRow(cls, key);
    if (seed) GbdFillFields(cls, data, seed);
    SfBDRow* held = SfBaseCtrl::ImportRow(SfBDRegistry::Current(), data);
    SfBDRow::SetCurrentRow(nullptr);
    return held;
}

// Publishes a main log without a file that echoes every line into `text`.
struct CapturedLog {
    CapturedLog() {
        previous = plat::SetDebugOutputSink([this](std::string_view utf8) { text += utf8; });
        holder.Create(u"", u"", true, false);
        PublishMainLogHolder(&holder);
    }
    ~CapturedLog() {
        PublishMainLogHolder(nullptr);
        holder.Delete();
        plat::SetDebugOutputSink(previous);
    }
    bool Has(std::string_view piece) const { return text.find(piece) != std::string::npos; }
    size_t CountOf(std::string_view piece) const {
        size_t n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    }
    QelLogHolder holder;
    std::string text;
    plat::DebugSink previous;
};

// Records message boxes instead of showing them; answers OK.
struct CapturedBoxes {
    struct Box {
        std::u16string text;
        std::u16string caption;
        uint32_t style;
    };
    CapturedBoxes() {
        previous = plat::SetMessageBoxPresenter([this](std::u16string_view text, std::u16string_view caption, uint32_t style) {
            boxes.push_back({std::u16string(text), std::u16string(caption), style});
            return plat::kIdOk;
        });
    }
    ~CapturedBoxes() { plat::SetMessageBoxPresenter(previous); }
    std::vector<Box> boxes;
    plat::MessageBoxPresenter previous;
};

}  // namespace gbdtest
