#pragma once
// Helpers for the tests of the program's record types: rows made by the registry's own
// factories, the descriptions of the abstract classes, and the link shapes written as
// "S0100 L1000 22L1400" (a single link, a list, 22 lists; only the group of a target counts).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gamedata/GbdTestTypes.h"
#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"

namespace gbdtest {

struct RowDeleter {
    void operator()(SfBDRow* row) const { delete row; }
};
using RowPtr = std::unique_ptr<SfBDRow, RowDeleter>;
struct StoreDeleter {
    void operator()(SfBaseCtrl* store) const { delete store; }
};
using StorePtr = std::unique_ptr<SfBaseCtrl, StoreDeleter>;

inline const SfBDTypeEntry& EntryOf(uint16_t tableId) {
    const SfBDTypeEntry* e = SfBDFindType(SfBDTypeTable(), tableId);
    if (!e) {
        ADD_FAILURE() << "no registry entry for 0x" << std::hex << tableId;
        return SfBDTypeTable()[0];
    }
    return *e;
}

// Every class description that the registry's types reach, bases included, by table id.
inline const std::map<uint16_t, const SfBDClass*>& AllClasses() {
    static const std::map<uint16_t, const SfBDClass*> classes = [] {
        std::map<uint16_t, const SfBDClass*> m;
        for (const SfBDTypeEntry& e : SfBDTypeTable())
            for (const SfBDClass* c = e.cls; c; c = c->base) m.emplace(c->tableId, c);
        return m;
    }();
    return classes;
}

// A packed row of the type with the key and every field filled from the seed.
inline std::vector<uint8_t> FilledRow(const SfBDTypeEntry& e, uint16_t key, uint32_t seed) {
    if (SfBDIsTextTable(uint16_t(e.tableId))) return GbdTextRow(key, "text " + std::to_string(seed));
    std::vector<uint8_t> data = GbdPackedRow(*e.cls, key);
    GbdFillFields(*e.cls, data, seed);
    return data;
}

// A row made by the type's factory and taken through the loader's steps into the current
// store; the row that holds the key afterwards.
inline SfBDRow* LoadRow(const SfBDTypeEntry& e, const std::vector<uint8_t>& packed) {
    SfBDRow* row = e.factory();
    SfBDRow::SetCurrentRow(row);
    SfBDRow* held = SfBaseCtrl::ImportRow(SfBDRegistry::Current(), packed);
    SfBDRow::SetCurrentRow(nullptr);
    return held;
}

struct LinkShape {
    bool list;
    uint8_t group;
    bool operator==(const LinkShape&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const LinkShape& s) {
    return out << (s.list ? 'L' : 'S') << std::hex << int(s.group) << std::dec;
}

inline std::vector<LinkShape> ParseLinks(const std::string& text) {
    std::vector<LinkShape> shapes;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        size_t kind = word.find_first_of("LS");
        const int count = kind == 0 ? 1 : std::stoi(word.substr(0, kind));
        const uint16_t target = uint16_t(std::stoul(word.substr(kind + 1), nullptr, 16));
        for (int i = 0; i < count; ++i) shapes.push_back({word[kind] == 'L', uint8_t(target >> 8)});
    }
    return shapes;
}

inline std::vector<LinkShape> ShapesOf(const SfBDRow& row) {
    std::vector<LinkShape> shapes;
    for (uint32_t i = 0; i < row.LinkCount(); ++i) {
        const SfBDLink* link = row.Link(i);
        shapes.push_back({dynamic_cast<const SfBDLinkList*>(link) != nullptr, uint8_t(link->TargetTableId() >> 8)});
    }
    return shapes;
}

inline std::vector<uint16_t> ParseIds(const std::string& text) {
    std::vector<uint16_t> ids;
    std::istringstream in(text);
    for (std::string word; in >> word;) ids.push_back(uint16_t(std::stoul(word, nullptr, 16)));
    return ids;
}

inline std::vector<SfBDRow*> Walk(const SfBDLink* link) {
    std::vector<SfBDRow*> rows;
    for (SfBDLinkPos pos = link->Begin(); pos != 0;) rows.push_back(link->GetNext(&pos));
    return rows;
}

}  // namespace gbdtest
