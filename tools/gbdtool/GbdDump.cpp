/*
 * Turns a game-data file into text. GbdDump loads the file through SfBaseCtrl::LoadFile, then
 * walks the store's tables and each table's rows to build a summary line, one key line per table
 * and, when asked, one line per row. GbdDescribeRow prints a text row as its quoted text, and a
 * record as its fields followed by its links, through DescribeField and DescribeLink. Load
 * failures become a single line through GbdLoadFailure and FaultName. GbdReadKeyTable supplies an
 * optional key table before the load.
 */
#include "gbdtool/GbdDump.h"

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDTextRow.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "platform/fs/File.h"
#include "platform/text/Format.h"

namespace {

// Maps each load fault to the short phrase shown after the file name. A value outside the listed
// enumerators falls through the switch to the generic "fault".
const char* FaultName(SfBDLoadFault fault) {
    switch (fault) {
        case SfBDLoadFault::kNone: return "no fault";
        case SfBDLoadFault::kOpen: return "cannot open";
        case SfBDLoadFault::kTextLine: return "no text line";
        case SfBDLoadFault::kHeader: return "bad header";
        case SfBDLoadFault::kVersion: return "engine version mismatch";
        case SfBDLoadFault::kMode: return "bad mode";
        case SfBDLoadFault::kTableHeader: return "bad table header";
        case SfBDLoadFault::kUnexpectedTable: return "unexpected section";
        case SfBDLoadFault::kFactory: return "no row";
        case SfBDLoadFault::kShortRead: return "truncated";
        case SfBDLoadFault::kShortRowBlock: return "short row block";
        case SfBDLoadFault::kRowTooLong: return "row too long";
        case SfBDLoadFault::kTextUnterminated: return "unterminated text";
        case SfBDLoadFault::kImport: return "row refused";
        case SfBDLoadFault::kKeyRefused: return "key refused";
        case SfBDLoadFault::kLinkHeader: return "bad link header";
        case SfBDLoadFault::kLinkMarker: return "bad link marker";
        case SfBDLoadFault::kLinkRecord: return "bad link record";
        case SfBDLoadFault::kLinkTable: return "link to a missing table";
        case SfBDLoadFault::kLinkRow: return "link from a missing row";
        case SfBDLoadFault::kOutOfMemory: return "out of memory";
    }
    return "fault";
}

// Keeps each UTF-16 unit below 0x80 and turns every other unit into '?'. So u"é.gbd" prints as
// "?.gbd", and a surrogate pair becomes two '?'.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

// Printable ASCII as it is, the rest escaped.
std::string Quoted(std::string_view text) {
    // Quotes and backslashes are escaped as well, so the result never ends early: a"b comes out as
    // "a\x22b".
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += char(c);
        else
            out += plat::FormatA("\\x%02x", c);
    }
    return out + "\"";
}

// Opaque blocks show their first 16 bytes in hexadecimal and how many follow.
constexpr uint32_t kBlockShown = 16;

std::string DescribeField(const SfBDRow& row, const SfBDField& f) {
    std::string out;
    // Prints KIND@OFFSET= and then f.count values, each read f.Width() bytes after the one before.
    // For example, a u16 field at offset 4 with count 3 reads offsets 4, 6 and 8 and prints
    // u16@4=a,b,c.
    auto values = [&](const char* kind, auto read) {
        out = plat::FormatA("%s@%u=", kind, f.offset);
        for (uint32_t i = 0; i < f.count; ++i) out += (i ? "," : "") + read(f.offset + i * f.Width());
    };
    switch (f.kind) {
        case SfBDFieldKind::kU8:
            values("u8", [&](uint32_t at) { return plat::FormatA("%u", row.U8(at)); });
            break;
        case SfBDFieldKind::kU16:
            values("u16", [&](uint32_t at) { return plat::FormatA("%u", row.U16(at)); });
            break;
        case SfBDFieldKind::kU32:
            values("u32", [&](uint32_t at) { return plat::FormatA("%u", row.U32(at)); });
            break;
        case SfBDFieldKind::kF32:
            values("f32", [&](uint32_t at) { return plat::FormatA("%g", double(row.F32(at))); });
            break;
        case SfBDFieldKind::kF64:
            values("f64", [&](uint32_t at) { return plat::FormatA("%g", row.F64(at)); });
            break;
        case SfBDFieldKind::kText:
            out = plat::FormatA("text@%u=", f.offset) + Quoted(row.TextField(f.offset, f.count));
            break;
        case SfBDFieldKind::kBits:
            // Only the masked bits of the one byte are shown: mask 0x0c over the byte 0xff prints
            // bits@O/0x0c=0x0c.
            out = plat::FormatA("bits@%u/0x%02x=0x%02x", f.offset, f.mask, row.U8(f.offset) & f.mask);
            break;
        case SfBDFieldKind::kBytes: {
            out = plat::FormatA("bytes@%u[%u]=", f.offset, f.count);
            // A 40-byte block prints its first 16 bytes as 32 hex digits followed by ...+24. A
            // block of 16 bytes or fewer gets no suffix.
            for (uint32_t i = 0; i < f.count && i < kBlockShown; ++i) out += plat::FormatA("%02x", row.U8(f.offset + i));
            if (f.count > kBlockShown) out += plat::FormatA("...+%u", f.count - kBlockShown);
            break;
        }
    }
    return out;
}

std::string DescribeLink(const SfBDLink& link) {
    std::string out;
    auto rowName = [](const SfBDRow* r) { return plat::FormatA("0x%04x/%u", r->TableId(), r->Key()); };
    // A list prints every entry: a resolved one as table/key, an unresolved one as its stored key
    // with '?'. Any other link is treated as single and prints its target, so a single link
    // without a target reads S[].
    if (const auto* list = dynamic_cast<const SfBDLinkList*>(&link)) {
        out = "L[";
        bool first = true;
        for (const SfBDLinkList::Entry& e : list->Entries()) {
            out += first ? "" : ",";
            out += e.row ? rowName(e.row) : plat::FormatA("%u?", e.key);
            first = false;
        }
    } else {
        const auto* single = dynamic_cast<const SfBDSingleLink*>(&link);
        out = "S[";
        if (single && single->GetData()) out += rowName(single->GetData());
    }
    return out + "]";
}

}  // namespace

std::string GbdDescribeRow(const SfBDRow& row) {
    std::string out = plat::FormatA("%u:", row.Key());
    // Text rows return here with only their key and quoted text, so no links are listed for them.
    if (const auto* text = dynamic_cast<const SfBDTextRow*>(&row)) return out + " " + Quoted(text->Text());
    if (const auto* record = dynamic_cast<const SfBDRecord*>(&row)) {
        // Outermost base first, so the fields come in offset order family by family.
        std::vector<const SfBDClass*> chain;
        // Climbs from the row's own class through base pointers and inserts each at the front. A
        // class C with base B, whose base is A, therefore yields A, B, C.
        for (const SfBDClass* c = &record->Class(); c; c = c->base) chain.insert(chain.begin(), c);
        for (const SfBDClass* c : chain)
            for (const SfBDField& f : c->fields) out += " " + DescribeField(row, f);
    }
    if (row.LinkCount()) {
        out += " |";
        for (uint32_t i = 0; i < row.LinkCount(); ++i) out += plat::FormatA(" %u=", i) + DescribeLink(*row.Link(i));
    }
    return out;
}

bool GbdReadKeyTable(const std::u16string& path, std::vector<uint8_t>& table, std::string& error) {
    plat::File file;
    if (!file.Open(path, "rb")) {
        error = "cannot open the key table " + Narrow(path);
        return false;
    }
    // Asks for one byte more than a table holds, so a longer file reads the extra byte and fails
    // the size check just as a shorter one does. Only a file of exactly the right size passes, and
    // the spare byte is then dropped.
    table.assign(kSfBDKeyTableSize + 1, 0);
    if (file.Read(table.data(), 1, table.size()) != kSfBDKeyTableSize) {
        error = "the key table " + Narrow(path) + " is not 4096 bytes";
        return false;
    }
    table.resize(kSfBDKeyTableSize);
    return true;
}

std::string GbdLoadFailure(const std::u16string& path, const SfBDLoadError& fault) {
    return Narrow(path) + ": " + FaultName(fault.fault) + (fault.detail.empty() ? "" : ": " + fault.detail);
}

bool GbdDump(const std::u16string& path, const GbdDumpOptions& options, std::string& out, std::string& error) {
    SfBDLoadOptions load;
    // An empty key table leaves the loader's default in place; a given one is passed as a pointer
    // into options.keyTable.
    if (!options.keyTable.empty()) load.keyTable = options.keyTable.data();
    load.types = options.types;
    SfBDLoadError fault;
    // LoadFile returns a store that is deleted after the listing, or null with the fault filled
    // in.
    SfBaseCtrl* store = SfBaseCtrl::LoadFile(path.c_str(), load, &fault);
    if (!store) {
        error = GbdLoadFailure(path, fault);
        return false;
    }
    std::string tables;
    uint32_t tableCount = 0;
    uint32_t rowCount = 0;
    uint32_t linkCount = 0;
    // Keys go onto the table line as the rows are walked, while the row lines collect in a
    // separate string. That string is appended afterwards, so each table's key line comes before
    // its row lines.
    store->Tables().ForEach([&](uint16_t tableId, const SfBDHandle* handle) {
        ++tableCount;
        rowCount += handle->Count();
        tables += plat::FormatA("table 0x%04x: %u rows:", tableId, handle->Count());
        std::string rows;
        handle->ForEach([&](uint16_t key, const SfBDRow* row) {
            tables += plat::FormatA(" %u", key);
            // Adds up the targets each link holds rather than the number of links, so a list with
            // two targets adds 2.
            for (uint32_t i = 0; i < row->LinkCount(); ++i) linkCount += row->Link(i)->Count();
            if (options.rows) rows += "  " + GbdDescribeRow(*row) + "\n";
        });
        tables += "\n" + rows;
    });
    // The summary is built last because its three totals are known only after the walk, and it is
    // placed in front of the tables.
    out = plat::FormatA("%s: %u tables, %u rows, %u links\n", Narrow(path).c_str(), tableCount, rowCount, linkCount) + tables;
    delete store;
    return true;
}
