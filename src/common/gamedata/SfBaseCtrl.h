#pragma once
// The game-data store: every row of the game-data file, one table handle per table id,
// the class handles of the record classes, and (for files of mode 1) the list of all link
// members. The store that was made last is the current one (SfBDRegistry); the lookups
// that the whole game makes go through it:
//
//     SfBaseCtrl::FindRow(key, 0x0600)    a row of any table of group 0x06 by its key
//     GetBaseData(0x060b0005)             the row of table 0x060b with key 5 (proto id)
//     SfBaseCtrl::TablePointer(0x1300)    the handle of one table, to walk its rows
//     SfBaseCtrl::ClassHandle(0x0600)     the rows of a record class and its subclasses
//
// The store is built by one thread during start-up and only read afterwards, so lookups
// take no lock. Deleting the store deletes every row, its class handles and its table
// pointers; a later load starts from nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/gamedata/SfBDFormat.h"
#include "common/gamedata/SfBDHandle.h"
#include "common/gamedata/SfBDRow.h"

class ByteReader;
class SfBDLink;
struct SfBDTypeEntry;

// Why a load failed. Each fault is logged once per process ("[ERROR] %s %d\n" with the
// source file and line); the load result carries it every time.
enum class SfBDLoadFault : uint8_t {
    kNone,
    kOpen,              // the file cannot be opened or read
    kTextLine,          // no leading text line
    kHeader,            // the header block is short or not 16 bytes
    kVersion,           // the engine version is not 0x07041700 (the message box is shown)
    kMode,              // the mode is not 1, 2 or 3
    kTableHeader,       // a table header block is short or not 8 bytes
    kUnexpectedTable,   // a section of a table id not registered, or already read
    kFactory,           // the type's factory gave no row, or a row of another table
    kShortRead,         // a row block runs past the end of the file
    kShortRowBlock,     // a row block holds fewer bytes than the type's packed row
    kRowTooLong,        // a row block is longer than the 512,000-byte row buffer
    kTextUnterminated,  // a text row without its zero within 512,000 bytes
    kImport,            // the row refused its packed data
    kKeyRefused,        // the table handle already held the key
    kLinkHeader,        // the link header block is short or not 8 bytes
    kLinkMarker,        // the link header does not begin with 0xFFFF
    kLinkRecord,        // a link record block is short or not 8 bytes
    kLinkTable,         // a link record names a table that has no rows
    kLinkRow,           // a link record names a row that does not exist
    kOutOfMemory,
};

struct SfBDLoadError {
    SfBDLoadFault fault = SfBDLoadFault::kNone;
    std::string detail;  // one line, for tools
};

struct SfBDLoadOptions {
    // The descrambling table; null means the build's SfBDKeyTable.
    const uint8_t* keyTable = nullptr;
    // The record types expected in the file; none means the program's SfBDTypeTable.
    std::optional<std::span<const SfBDTypeEntry>> types;
};

class SfBaseCtrl {
public:
    // An empty store, with the list of link members when asked; it becomes the current store.
    explicit SfBaseCtrl(bool withLinkList);
    // Deletes every row and handle; clears the current store when it is this one.
    ~SfBaseCtrl();
    SfBaseCtrl(const SfBaseCtrl&) = delete;
    SfBaseCtrl& operator=(const SfBaseCtrl&) = delete;

    // Loads a game-data file into a new store, which becomes the current one. Null on any
    // failure, leaving no store behind (the current store is then the one current before).
    // A null path gives an empty store with its list of links, without reading anything.
    static SfBaseCtrl* LoadFile(const char16_t* path);
    static SfBaseCtrl* LoadFile(const char16_t* path, const SfBDLoadOptions& options,
                                SfBDLoadError* error = nullptr);
    // The same from the file's bytes.
    static SfBaseCtrl* LoadImage(std::span<const uint8_t> file, const SfBDLoadOptions& options,
                                 SfBDLoadError* error = nullptr);
    // Deletes the current store, if any.
    static void DestroyCurrent();

    // Lookups in the current store; null when there is none.
    //
    // The row with the key in any table of the table id's group (its high byte); the low
    // byte is ignored. Tables are searched in the store's walk order.
    static SfBDRow* FindRow(uint16_t key, uint16_t tableId);
    static SfBDRow* FindRowByProto(uint32_t proto) { return FindRow(uint16_t(proto), uint16_t(proto >> 16)); }
    // The handle holding the rows of a record class and of all classes derived from it; null
    // until a row of the class is registered.
    static SfBDHandle* ClassHandle(uint16_t classTableId);
    // The handle of a registered type's table, stored when a row of the type registers;
    // null while none has.
    static SfBDHandle* TablePointer(uint16_t tableId);

    // Registers a freshly imported row of the current store: its class handles, then its
    // table's handle (made with the table's first row). 0 when there is no current store or
    // the table already holds the key.
    static int AddRow(SfBDRow* row);

    // Used by record rows while they register. The store is not shared while it is filled,
    // so these remember what they found last: rows enter table by table and nearly always
    // ask for the handles the previous row did.
    SfBDHandle* FillingTable(uint16_t tableId);
    SfBDHandle* EnsureClassHandle(uint16_t classTableId);
    void SetTablePointer(uint16_t tableId, SfBDHandle* handle);

    // This store's table handles by table id.
    const SfBDHashMap<SfBDHandle*>& Tables() const { return tables_; }
    bool HasLinkList() const { return linkList_ != nullptr; }
    size_t LinkListSize() const { return linkList_ ? linkList_->size() : 0; }
    bool IsClosing() const { return closing_; }

    // The item-set index that the rows of table 0x2500 fill as they import: item key to the
    // key of the first set row that lists it (GetItemSetKey). It goes with the store.
    std::map<uint16_t, uint16_t>& ItemSetIndex() { return itemSetIndex_; }

    // The file's parts, read through the bounded reader. Each returns 1 or 0.
    //
    // One block into `dest`: its length must not exceed the destination.
    static int ReadBlock(std::span<uint8_t> dest, ByteReader& file, const uint8_t* keyTable,
                         uint32_t* length, SfBDLoadError* error = nullptr);
    // One text row: the fixed part of `fixedSize` bytes, then bytes up to and including the
    // first zero, all within 512,000 bytes.
    static int ReadTextRow(uint32_t fixedSize, ByteReader& file, std::span<uint8_t> dest,
                           const uint8_t* keyTable, uint32_t* length, SfBDLoadError* error = nullptr);
    // Turns the current row (just made by its factory) into a registered row: it collects its
    // links, imports the packed row, sets its table id and registers. A row whose key a
    // table of the same group already holds is not registered: it is deleted, and the packed
    // row goes into the existing row when that row is of the same table, or is refused with
    // a log line when it is of another (its layout would not fit). Returns the row that holds
    // the key afterwards, or null (the row deleted) on failure.
    static SfBDRow* ImportRow(SfBaseCtrl* store, std::span<const uint8_t> packed, SfBDLoadError* error = nullptr);

private:
    friend class SfBDHandle;
    friend class SfBDRegistry;

    using LinkPair = std::pair<SfBDLink*, SfBDRow*>;

    static SfBaseCtrl* LoadImageInto(ByteReader& file, const SfBDLoadOptions& options, SfBDLoadError* error);
    static int LoadTables(uint16_t mode, ByteReader& file, SfBaseCtrl* store, const uint8_t* keyTable,
                          std::span<const SfBDTypeEntry> types, SfBDLoadError* error);
    static int ReadLinks(ByteReader& file, const uint8_t* keyTable, SfBDLoadError* error);
    // Brings the per-group lists of table handles up to date with the table map.
    void RebuildGroups();
    // A new handle of table `tableId` (its table handle or its own class handle), sized for
    // the rows the section being loaded announces.
    SfBDHandle* NewHandle(uint16_t tableId) const;
    // AddRow's work once the store is known; `keyAbsent` when the caller has just found that
    // no table of the row's group holds its key.
    int EnterRow(SfBDRow* row, bool keyAbsent);

    SfBDHashMap<SfBDHandle*> tables_;
    // The tables of each group in the table map's walk order: FindRow's search order.
    std::vector<SfBDHandle*> groups_[256];
    SfBDHashMap<SfBDHandle*> classHandles_;
    SfBDHashMap<SfBDHandle*> tablePointers_;
    std::map<uint16_t, uint16_t> itemSetIndex_;
    std::unique_ptr<std::vector<LinkPair>> linkList_;
    // The memory of the rows the loader made; freed after the rows are deleted.
    SfBDRowArena arena_;
    // The section being loaded: its table and the rows its header announces (0: none).
    uint16_t loadingTable_ = 0;
    uint32_t loadingRows_ = 0;
    // What FillingTable, EnsureClassHandle and SetTablePointer found last (a null handle:
    // nothing). Handles live as long as the store, so a remembered one never goes stale.
    struct HandleSlot {
        uint16_t id = 0;
        SfBDHandle* handle = nullptr;
    };
    HandleSlot lastTable_;
    HandleSlot lastPointer_;
    HandleSlot classSlots_[8];
    bool closing_ = false;
};

// The row registered under exactly this proto id (table id << 16 | key) in the current
// store, or null.
SfBDRow* GetBaseData(uint32_t proto);

// The program-wide pointer to the current store and the walk over its tables.
class SfBDRegistry {
public:
    static SfBaseCtrl* Current();
    // 1 and the table's handle, or 0 with `out` untouched (also without a current store).
    static int Find(uint16_t tableId, SfBDHandle** out);
    // One step of a walk over a map: a position of -1 (kBeforeStart) starts; each call
    // delivers the entry at the position and moves it on; 0 after the last entry. Returns
    // false, delivering nothing, when no entry is left.
    static bool NextTable(const SfBDHashMap<SfBDHandle*>& map, SfBDHashMap<SfBDHandle*>::Position& pos,
                          uint16_t& tableId, SfBDHandle*& handle) {
        return map.Next(pos, tableId, handle);
    }

private:
    friend class SfBaseCtrl;
    static void SetCurrent(SfBaseCtrl* store);
};
