#include "gbdtool/GbdDump.h"

#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "platform/fs/File.h"
#include "platform/text/Format.h"

namespace {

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

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

}  // namespace

bool GbdReadKeyTable(const std::u16string& path, std::vector<uint8_t>& table, std::string& error) {
    plat::File file;
    if (!file.Open(path, "rb")) {
        error = "cannot open the key table " + Narrow(path);
        return false;
    }
    table.assign(kSfBDKeyTableSize + 1, 0);
    if (file.Read(table.data(), 1, table.size()) != kSfBDKeyTableSize) {
        error = "the key table " + Narrow(path) + " is not 4096 bytes";
        return false;
    }
    table.resize(kSfBDKeyTableSize);
    return true;
}

bool GbdDump(const std::u16string& path, const GbdDumpOptions& options, std::string& out, std::string& error) {
    SfBDLoadOptions load;
    if (!options.keyTable.empty()) load.keyTable = options.keyTable.data();
    load.types = options.types;
    SfBDLoadError fault;
    SfBaseCtrl* store = SfBaseCtrl::LoadFile(path.c_str(), load, &fault);
    if (!store) {
        error = Narrow(path) + ": " + FaultName(fault.fault) + (fault.detail.empty() ? "" : ": " + fault.detail);
        return false;
    }
    std::string tables;
    uint32_t tableCount = 0;
    uint32_t rowCount = 0;
    uint32_t linkCount = 0;
    store->Tables().ForEach([&](uint16_t tableId, const SfBDHandle* handle) {
        ++tableCount;
        rowCount += handle->Count();
        tables += plat::FormatA("table 0x%04x: %u rows:", tableId, handle->Count());
        handle->ForEach([&](uint16_t key, const SfBDRow* row) {
            tables += plat::FormatA(" %u", key);
            for (uint32_t i = 0; i < row->LinkCount(); ++i) linkCount += row->Link(i)->Count();
        });
        tables += "\n";
    });
    out = plat::FormatA("%s: %u tables, %u rows, %u links\n", Narrow(path).c_str(), tableCount, rowCount, linkCount) + tables;
    delete store;
    return true;
}
