// Loading the game-data file into a store.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/file/MoMappedFile.h"
#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/io/ByteReader.h"
#include "common/log/WriteLibLog.h"
#include "common/memory/TracedAlloc.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Format.h"

namespace {

// Where the developers kept the current game-data files; named at the end of the version
// message.
constexpr const char16_t* kGbdShareFolder = u"\\\\gamedata\\gbd";

std::string Hex4(uint32_t v) {
    char buf[16];
    plat::SnFormatA(buf, sizeof buf, "0x%04x", v);
    return buf;
}

// Every format error writes "[ERROR] %s %d\n" with this file and the line of its site, once
// per site in the life of the process; the caller's error record gets it every time.
void ReportFault(std::atomic<bool>& once, int line, SfBDLoadError* error, SfBDLoadFault fault,
                 const std::string& detail) {
    if (!once.exchange(true)) WriteLibLog(u"[ERROR] %s %d\n", u"SfBaseCtrl.cpp", line);
    if (error && error->fault == SfBDLoadFault::kNone) {
        error->fault = fault;
        error->detail = detail;
    }
}

#define SFBD_FAULT(error, fault, detail)                              \
    do {                                                              \
        static std::atomic<bool> once_{false};                        \
        ReportFault(once_, __LINE__, (error), (fault), (detail));     \
    } while (0)

// Every row is read into this one buffer, kept for the thread's later loads; a block's own
// length says how much of it is the row, so it needs no clearing.
std::span<uint8_t> RowBuffer() {
    thread_local const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(kSfBDRowBufferSize);
    return {buffer.get(), kSfBDRowBufferSize};
}

enum class BlockRead { kOk, kShort, kTooLong };

BlockRead ReadBlockInto(std::span<uint8_t> dest, ByteReader& file, const uint8_t* keyTable, uint32_t* length) {
    if (!file.Has(kSfBDBlockHeaderSize)) {
        file.Fail();
        return BlockRead::kShort;
    }
    SfBDBlockState state;
    state.s0 = file.U8();
    state.s1 = file.U8();
    const uint32_t n = file.U32();
    *length = n;
    if (!file.Has(n)) {
        file.Fail();
        return BlockRead::kShort;
    }
    if (n > dest.size()) return BlockRead::kTooLong;
    SfBDDescrambleCopy(file.Span(n), dest.data(), state, keyTable);
    return BlockRead::kOk;
}

// The length in the header of the block at the reader's cursor; 0 when no header is left.
uint32_t BlockLength(const ByteReader& file) {
    if (!file.Has(kSfBDBlockHeaderSize)) return 0;
    uint32_t n;
    std::memcpy(&n, file.Data() + file.Offset() + 2, sizeof n);
    return n;
}

// A fixed-size record block (header, table header, link records): exactly `size` bytes.
bool ReadRecordBlock(uint8_t* dest, size_t size, ByteReader& file, const uint8_t* keyTable, uint32_t* length) {
    return ReadBlockInto({dest, size}, file, keyTable, length) == BlockRead::kOk && *length == size;
}

}  // namespace

int SfBaseCtrl::ReadBlock(std::span<uint8_t> dest, ByteReader& file, const uint8_t* keyTable, uint32_t* length,
                          SfBDLoadError* error) {
    const BlockRead result = ReadBlockInto(dest, file, keyTable, length);
    if (result == BlockRead::kShort)
        SFBD_FAULT(error, SfBDLoadFault::kShortRead, "a block of " + std::to_string(*length) + " bytes runs past the end of the file");
    else if (result == BlockRead::kTooLong)
        SFBD_FAULT(error, SfBDLoadFault::kRowTooLong, "a block of " + std::to_string(*length) + " bytes is longer than " + std::to_string(dest.size()));
    return result == BlockRead::kOk ? 1 : 0;
}

int SfBaseCtrl::ReadTextRow(uint32_t fixedSize, ByteReader& file, std::span<uint8_t> dest, const uint8_t* keyTable,
                            uint32_t* length, SfBDLoadError* error) {
    if (!file.Has(kSfBDBlockHeaderSize + size_t(fixedSize))) {
        file.Fail();
        SFBD_FAULT(error, SfBDLoadFault::kShortRead, "a text row runs past the end of the file");
        return 0;
    }
    SfBDBlockState state;
    state.s0 = file.U8();
    state.s1 = file.U8();
    file.U32();  // the length field says nothing the row does not
    if (fixedSize >= dest.size()) {
        SFBD_FAULT(error, SfBDLoadFault::kRowTooLong, "a text row's fixed part does not fit the row buffer");
        return 0;
    }
    SfBDDescrambleCopy(file.Span(fixedSize), dest.data(), state, keyTable);
    size_t n = fixedSize;
    // The text runs to its first zero; descramble ahead in runs and consume up to the zero.
    // Most texts are short, so the runs start small and grow, and little is descrambled
    // past the zero.
    size_t step = 64;
    for (;;) {
        const size_t room = dest.size() - n;
        if (room == 0) {
            SFBD_FAULT(error, SfBDLoadFault::kTextUnterminated, "a text row has no zero within " + std::to_string(dest.size()) + " bytes");
            return 0;
        }
        const size_t run = std::min({room, file.Remaining(), step});
        step = std::min<size_t>(step * 2, 4096);
        if (run == 0) {
            file.Fail();
            SFBD_FAULT(error, SfBDLoadFault::kShortRead, "a text row runs past the end of the file");
            return 0;
        }
        SfBDDescrambleCopy({file.Data() + file.Offset(), run}, dest.data() + n, state, keyTable);
        const void* zero = std::memchr(dest.data() + n, 0, run);
        const size_t used = zero ? size_t(static_cast<const uint8_t*>(zero) - (dest.data() + n)) + 1 : run;
        file.Skip(used);
        n += used;
        if (zero) break;
    }
    *length = uint32_t(n);
    return 1;
}

SfBDRow* SfBaseCtrl::ImportRow(SfBaseCtrl* store, std::span<const uint8_t> packed, SfBDLoadError* error) {
    SfBDRow* row = SfBDRow::CurrentRow();
    if (!row) return nullptr;
    const auto discard = [&]() -> SfBDRow* {
        delete row;
        return nullptr;
    };
    try {
        row->CollectLinks();
        if (!row->Import(packed) || !row->InitTableId()) {
            SFBD_FAULT(error, SfBDLoadFault::kImport, "table " + Hex4(row->GetTableId()) + " refused a row");
            return discard();
        }
        if (SfBDRow* existing = FindRow(row->Key(), row->TableId())) {
            if (existing->TableId() == row->TableId()) {
                // A later row of the same table with a known key overwrites the earlier one's
                // data; the earlier row keeps its registration and its links.
                if (!existing->Import(packed)) {
                    SFBD_FAULT(error, SfBDLoadFault::kImport, "table " + Hex4(row->TableId()) + " refused a row");
                    return discard();
                }
            } else {
                // Another table of the group holds the key: its class has another layout, so
                // the row is dropped rather than read into it.
                WriteLibLog(u"[ERROR][SfBaseCtrl::ImportRow] key %d of table 0x%04x is already in table 0x%04x; row dropped\n",
                            row->Key(), row->TableId(), existing->TableId());
            }
            delete row;
            return existing;
        }
        SfBaseCtrl* current = SfBDRegistry::Current();
        // FindRow has just searched every table of the row's group for the key.
        if (!current || !current->EnterRow(row, true)) {
            SFBD_FAULT(error, SfBDLoadFault::kKeyRefused, "table " + Hex4(row->TableId()) + " refused key " + std::to_string(row->Key()));
            return discard();
        }
        return row;
    } catch (const std::bad_alloc&) {
        SFBD_FAULT(error, SfBDLoadFault::kOutOfMemory, "out of memory");
        return discard();
    }
}

int SfBaseCtrl::LoadTables(uint16_t mode, ByteReader& file, SfBaseCtrl* store, const uint8_t* keyTable,
                           std::span<const SfBDTypeEntry> types, SfBDLoadError* error) {
    if (mode < 1 || mode > 3) {
        SFBD_FAULT(error, SfBDLoadFault::kMode, "mode " + std::to_string(mode) + " is not 1, 2 or 3");
        return 0;
    }
    // The sections still expected; each is crossed off when read, so a second section of a
    // table is as unexpected as one of a table never registered.
    // The rows made from here on live in the store's arena.
    struct ArenaScope {
        explicit ArenaScope(SfBDRowArena* arena) { SfBDRowArena::SetCurrent(arena); }
        ~ArenaScope() { SfBDRowArena::SetCurrent(nullptr); }
    } arenaScope(&store->arena_);
    SfBDHashMap<const SfBDTypeEntry*> expected;
    for (const SfBDTypeEntry& entry : types) expected.Insert(uint16_t(entry.tableId), &entry);

    const std::span<uint8_t> rowBuffer = RowBuffer();
    while (!expected.Empty()) {
        uint8_t header[kSfBDTableHeaderSize];
        uint32_t length = 0;
        if (!ReadRecordBlock(header, sizeof header, file, keyTable, &length)) {
            SFBD_FAULT(error, SfBDLoadFault::kTableHeader, "a table header is short or not 8 bytes");
            return 0;
        }
        ByteReader fields(header, sizeof header);
        const uint16_t tableId = fields.U16();
        fields.Skip(2);
        const uint32_t rowCount = fields.U32();
        const SfBDTypeEntry* const* found = expected.Lookup(tableId);
        if (!found || !(*found)->factory) {
            SFBD_FAULT(error, SfBDLoadFault::kUnexpectedTable, "section of table " + Hex4(tableId) + " is not expected");
            return 0;
        }
        const SfBDTypeEntry& entry = **found;
        const bool text = SfBDIsTextTable(tableId);
        // The table's maps are made at the size its header announces; a header that claims
        // more rows than keys exist or than the rest of the file could hold is not believed.
        store->loadingTable_ = tableId;
        store->loadingRows_ = uint32_t(std::min<uint64_t>({rowCount, 65536, file.Remaining() / kSfBDBlockHeaderSize}));
        for (uint32_t i = 0; i < rowCount; ++i) {
            SfBDRow* row = nullptr;
            try {
                row = entry.factory();
            } catch (const std::bad_alloc&) {
                row = nullptr;
            }
            if (!row || row->GetTableId() != tableId) {
                delete row;
                SFBD_FAULT(error, SfBDLoadFault::kFactory, "the factory of table " + Hex4(tableId) + " made no row of it");
                return 0;
            }
            SfBDRow::SetCurrentRow(row);
            const uint32_t packedSize = row->GetPackedSize();
            uint32_t n = 0;
            // A block of exactly the packed row's length goes straight into a row that keeps
            // its packed row as it stands; any other through the row buffer.
            std::span<uint8_t> into = rowBuffer;
            if (!text) {
                const std::span<uint8_t> target = row->ImportTarget();
                if (!target.empty() && target.size() == packedSize && BlockLength(file) == packedSize) into = target;
            }
            const int read = text ? ReadTextRow(packedSize, file, rowBuffer, keyTable, &n, error)
                                  : ReadBlock(into, file, keyTable, &n, error);
            if (!read) {
                delete row;
                return 0;
            }
            // A block shorter than the packed row would leave the rest of the buffer as the
            // previous row left it.
            if (!text && n < packedSize) {
                delete row;
                SFBD_FAULT(error, SfBDLoadFault::kShortRowBlock,
                           "row " + std::to_string(i) + " of table " + Hex4(tableId) + " has " + std::to_string(n) +
                               " bytes, its packed row " + std::to_string(packedSize));
                return 0;
            }
            if (!ImportRow(store, {into.data(), n}, error)) return 0;
        }
        expected.Remove(tableId);
    }
    store->loadingRows_ = 0;
    SfBDRow::SetCurrentRow(nullptr);
    const int linked = ReadLinks(file, keyTable, error);
    SfBDRow::SetCurrentRow(nullptr);
    return linked;
}

int SfBaseCtrl::ReadLinks(ByteReader& file, const uint8_t* keyTable, SfBDLoadError* error) {
    uint8_t header[kSfBDLinkHeaderSize];
    uint32_t length = 0;
    if (!ReadRecordBlock(header, sizeof header, file, keyTable, &length)) {
        SFBD_FAULT(error, SfBDLoadFault::kLinkHeader, "the link header is short or not 8 bytes");
        return 0;
    }
    ByteReader fields(header, sizeof header);
    const uint16_t marker = fields.U16();
    if (marker != kSfBDLinkMarker) {
        SFBD_FAULT(error, SfBDLoadFault::kLinkMarker, "the link header's marker is " + Hex4(marker));
        return 0;
    }
    fields.Skip(2);
    const uint32_t count = fields.U32();
    uint16_t lastTableId = 0;
    SfBDHandle* handle = nullptr;
    // A row's links follow each other, so most records name the row the previous one did;
    // reading links adds no row, so the row found stays the row of its key.
    uint16_t lastKey = 0;
    SfBDRow* lastRow = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kSfBDLinkRecordSize];
        if (!ReadRecordBlock(record, sizeof record, file, keyTable, &length)) {
            SFBD_FAULT(error, SfBDLoadFault::kLinkRecord, "link record " + std::to_string(i) + " is short or not 8 bytes");
            return 0;
        }
        ByteReader fields(record, sizeof record);
        const uint16_t tableId = fields.U16();
        const uint16_t key = fields.U16();
        const uint16_t target = fields.U16();
        const uint8_t index = fields.U8();
        // The records come grouped by row, so most name the table the previous one did.
        if (tableId != lastTableId || !handle) {
            lastTableId = tableId;
            handle = nullptr;
            lastRow = nullptr;
            SfBDRegistry::Find(tableId, &handle);
        }
        if (!handle) {
            SFBD_FAULT(error, SfBDLoadFault::kLinkTable, "link record " + std::to_string(i) + " names table " + Hex4(tableId) + ", which has no rows");
            return 0;
        }
        SfBDRow* row = lastRow && key == lastKey ? lastRow : handle->FindRow(key);
        lastKey = key;
        lastRow = row;
        if (!row) {
            SFBD_FAULT(error, SfBDLoadFault::kLinkRow, "link record " + std::to_string(i) + " names key " + std::to_string(key) + " of table " + Hex4(tableId) + ", which does not exist");
            return 0;
        }
        SfBDRow::SetCurrentRow(row);
        if (index != kSfBDNoLinkIndex && index < row->LinkCount())
            row->Link(index)->Add(target);
        else
            WriteLibLog(u"[ERROR] table %d index %d link index %d 1\n", tableId, key, target);
    }
    return 1;
}

SfBaseCtrl* SfBaseCtrl::LoadImageInto(ByteReader& file, const SfBDLoadOptions& options, SfBDLoadError* error) {
    const uint8_t* keyTable = options.keyTable ? options.keyTable : SfBDKeyTable();
    const std::span<const SfBDTypeEntry> types = options.types ? *options.types : SfBDTypeTable();

    // The leading text line, as fgets reads it into 1024 bytes.
    size_t lineBytes = 0;
    while (lineBytes < kSfBDTextLineMax && file.Has(1)) {
        ++lineBytes;
        if (file.U8() == '\n') break;
    }
    if (lineBytes == 0) {
        SFBD_FAULT(error, SfBDLoadFault::kTextLine, "the file is empty");
        return nullptr;
    }
    uint8_t header[kSfBDFileHeaderSize];
    uint32_t length = 0;
    if (!ReadRecordBlock(header, sizeof header, file, keyTable, &length)) {
        SFBD_FAULT(error, SfBDLoadFault::kHeader, "the header block is short or not 16 bytes");
        return nullptr;
    }
    ByteReader fields(header, sizeof header);
    fields.Skip(8);
    const uint32_t version = fields.U32();
    const uint16_t mode = fields.U16();
    if (version != kSfBDEngineVersion) {
        char16_t text[1024];
        plat::SnFormatW(text, 1024,
                        u"GBD engine is invalid version [ Engine Version=0x%08x ][ File Version=0x%08x ]\n\n"
                        u"You must update three projects ( DoRer, DaVara, ZaVaziDiza ) \n"
                        u"in Quellar Server source from visual source safe\n\nOR\n\n"
                        u"You must download three files ( GbdVersion.txt, saldorin.gbd, saldorin_debug.gbd )\n"
                        u"From %s \n",
                        kSfBDEngineVersion, version, kGbdShareFolder);
        plat::MessageBoxW(text, u"Engine version Mismatch", plat::kMbOk | plat::kMbIconError);
        if (error && error->fault == SfBDLoadFault::kNone) {
            error->fault = SfBDLoadFault::kVersion;
            error->detail = "the file's engine version is not 0x07041700";
        }
        return nullptr;
    }

    SfBaseCtrl* store = nullptr;
    try {
        store = new (__FILE__, __LINE__) SfBaseCtrl(mode == 1);
    } catch (const std::bad_alloc&) {
        SFBD_FAULT(error, SfBDLoadFault::kOutOfMemory, "out of memory");
        return nullptr;
    }
    if (!LoadTables(mode, file, store, keyTable, types, error)) {
        WriteLibLog(u"[GBD] GBD file is invalid, GBD engine version mismatch");
        // Nothing of a failed load stays: not its rows, not its class handles, and no store is
        // current (the game ends when its data cannot be loaded).
        delete store;
        return nullptr;
    }
    return store;
}

SfBaseCtrl* SfBaseCtrl::LoadImage(std::span<const uint8_t> file, const SfBDLoadOptions& options,
                                  SfBDLoadError* error) {
    ByteReader reader(file);
    return LoadImageInto(reader, options, error);
}

SfBaseCtrl* SfBaseCtrl::LoadFile(const char16_t* path) { return LoadFile(path, SfBDLoadOptions{}, nullptr); }

SfBaseCtrl* SfBaseCtrl::LoadFile(const char16_t* path, const SfBDLoadOptions& options, SfBDLoadError* error) {
    if (!path) return new (__FILE__, __LINE__) SfBaseCtrl(true);
    // The file is read through a read-only mapping: one pass, no copy of its 40 MB. An empty
    // file cannot be mapped; it is read as the empty file it is.
    MoMappedFile file;
    if (!file.Open(MoString(path), u"rb") && plat::GetFileSize(path) != 0) {
        WriteLibLog(u"[SfBaseCtrl::LoadFile] cannot read %s\n", path);
        if (error && error->fault == SfBDLoadFault::kNone) {
            error->fault = SfBDLoadFault::kOpen;
            error->detail = "cannot open or read the file";
        }
        return nullptr;
    }
    return LoadImage({file.GetData(), file.GetSize()}, options, error);
}
