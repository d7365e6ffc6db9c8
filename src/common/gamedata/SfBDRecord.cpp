#include "common/gamedata/SfBDRecord.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/memory/TracedAlloc.h"

namespace {

constexpr size_t Align8(size_t n) { return (n + 7) & ~size_t(7); }

constexpr size_t kListSize = Align8(sizeof(SfBDLinkList));
constexpr size_t kSingleSize = Align8(sizeof(SfBDSingleLink));

// Deeper chains than this are refused by SfBDCheckClass; the families have at most four.
constexpr uint32_t kMaxDepth = 16;

// The class and its record bases, outermost base first; 0 when the chain is too deep.
uint32_t ChainOf(const SfBDClass& cls, const SfBDClass* (&chain)[kMaxDepth]) {
    uint32_t n = 0;
    for (const SfBDClass* c = &cls; c; c = c->base) {
        if (n == kMaxDepth) return 0;
        chain[n++] = c;
    }
    for (uint32_t i = 0; i < n / 2; ++i) std::swap(chain[i], chain[n - 1 - i]);
    return n;
}

uint32_t MembersUpTo(const SfBDClass& cls) {
    uint32_t members = 0;
    for (const SfBDClass* c = &cls; c; c = c->base)
        for (const SfBDLinkDecl& d : c->links) members += d.count;
    return members;
}

// A description that SfBDCheckClass would refuse must still not move bytes outside the row.
inline bool Fits(const SfBDField& f, uint32_t packedSize) {
    return f.Size() != 0 && uint64_t(f.offset) + f.Size() <= packedSize;
}

void CopyField(const SfBDField& f, const uint8_t* from, uint8_t* to) {
    if (f.kind == SfBDFieldKind::kBits) {
        to[f.offset] = uint8_t((to[f.offset] & ~f.mask) | (from[f.offset] & f.mask));
        return;
    }
    std::memcpy(to + f.offset, from + f.offset, f.Size());
}

// What a row's layout needs of its class, worked out once per class: rows are made table by
// table, so the last class a thread saw is nearly always the next one.
struct ClassLayout {
    const SfBDClass* cls = nullptr;
    SfBDClassShape shape;
    // The key and the plain fields (neither text nor bits) cover every byte of the packed
    // row: the image is then the packed row byte for byte.
    bool plainCover = false;
};

bool PlainCover(const SfBDClass& cls) {
    for (const SfBDClass* c = &cls; c; c = c->base)
        for (const SfBDField& f : c->fields)
            if (f.kind == SfBDFieldKind::kBits || f.kind == SfBDFieldKind::kText) return false;
    // Extends the covered run from the key's end while some field starts inside it.
    uint64_t covered = 2;
    for (bool grew = true; grew && covered < cls.packedSize;) {
        grew = false;
        for (const SfBDClass* c = &cls; c; c = c->base) {
            for (const SfBDField& f : c->fields) {
                const uint64_t end = uint64_t(f.offset) + f.Size();
                if (Fits(f, cls.packedSize) && f.offset <= covered && end > covered) {
                    covered = end;
                    grew = true;
                }
            }
        }
    }
    return covered >= cls.packedSize;
}

const ClassLayout& LayoutOf(const SfBDClass& cls) {
    thread_local ClassLayout last;
    if (last.cls != &cls) {
        last.shape = SfBDShapeOf(cls);
        last.plainCover = PlainCover(cls);
        last.cls = &cls;
    }
    return last;
}

}  // namespace

SfBDClassShape SfBDShapeOf(const SfBDClass& cls) {
    SfBDClassShape shape;
    for (const SfBDClass* c = &cls; c; c = c->base) {
        if (c != &cls) ++shape.depth;
        for (const SfBDLinkDecl& d : c->links) {
            shape.linkMembers += d.count;
            (d.kind == SfBDLinkKind::kList ? shape.lists : shape.singles) += d.count;
        }
    }
    shape.collectedLinks = MembersUpTo(cls.collectLinksOf ? *cls.collectLinksOf : cls);
    return shape;
}

std::vector<SfBDLinkDecl> SfBDCollectedLinks(const SfBDClass& cls) {
    std::vector<SfBDLinkDecl> links;
    const SfBDClass* chain[kMaxDepth];
    const uint32_t depth = ChainOf(cls.collectLinksOf ? *cls.collectLinksOf : cls, chain);
    for (uint32_t i = 0; i < depth; ++i)
        for (const SfBDLinkDecl& d : chain[i]->links)
            for (uint32_t k = 0; k < d.count; ++k) links.push_back({d.kind, d.target, 1, d.name});
    return links;
}

bool SfBDCheckClass(const SfBDClass& cls, std::string* problem) {
    auto fail = [&](std::string why) {
        if (problem) *problem = std::move(why);
        return false;
    };
    const SfBDClass* chain[kMaxDepth];
    const uint32_t depth = ChainOf(cls, chain);
    if (depth == 0) return fail("the chain of record base classes is too deep");
    if (cls.packedSize < 2) return fail("the packed row is shorter than its key");
    // Each byte of the packed row belongs to at most one field; bit fields may share a byte
    // when their masks do not meet.
    std::string used(cls.packedSize, '\0');
    used[0] = used[1] = char(0xFF);
    for (uint32_t i = 0; i < depth; ++i) {
        const SfBDClass& c = *chain[i];
        if (c.packedSize > cls.packedSize) return fail("a base's packed row is longer than the class's");
        for (const SfBDField& f : c.fields) {
            const uint64_t end = uint64_t(f.offset) + f.Size();
            if (f.offset < 2) return fail("a field lies on the key");
            if (end > c.packedSize) return fail("a field ends beyond its class's packed row");
            if (f.Size() == 0) return fail("a field of no bytes");
            const uint8_t mask = f.kind == SfBDFieldKind::kBits ? f.mask : 0xFF;
            if (mask == 0) return fail("a bit field without bits");
            for (uint64_t b = f.offset; b < end; ++b) {
                if (uint8_t(used[b]) & mask) return fail("fields overlap at offset " + std::to_string(b));
                used[b] = char(uint8_t(used[b]) | mask);
            }
        }
    }
    if (cls.collectLinksOf) {
        bool ancestor = false;
        for (uint32_t i = 0; i < depth; ++i) ancestor = ancestor || chain[i] == cls.collectLinksOf;
        if (!ancestor) return fail("links are collected by a class that is not a base");
    }
    if (SfBDShapeOf(cls).collectedLinks >= kSfBDNoLinkIndex) return fail("more than 254 links");
    return true;
}

const SfBDTypeEntry* SfBDFindType(std::span<const SfBDTypeEntry> types, uint16_t tableId) {
    for (const SfBDTypeEntry& e : types)
        if (uint16_t(e.tableId) == tableId) return &e;
    return nullptr;
}

void* SfBDRecord::Allocate(const SfBDClass& cls, size_t objectSize, SfBDRecordStorage* storage) {
    const ClassLayout& layout = LayoutOf(cls);
    const SfBDClassShape shape = layout.shape;
    const bool plainCover = layout.plainCover;
    const size_t membersAt = Align8(objectSize);
    const size_t vectorAt = membersAt + shape.linkMembers * sizeof(SfBDLink*);
    const size_t objectsAt = vectorAt + shape.collectedLinks * sizeof(SfBDLink*);
    const size_t imageAt = objectsAt + shape.lists * kListSize + shape.singles * kSingleSize;
    const size_t total = imageAt + cls.packedSize;
    void* block;
    try {
        block = AllocateRow(total, &storage->inArena);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!block) return nullptr;
    auto* base = static_cast<uint8_t*>(block);
    storage->members = reinterpret_cast<SfBDLink**>(base + membersAt);
    storage->linkVector = reinterpret_cast<SfBDLink**>(base + vectorAt);
    storage->linkObjects = base + objectsAt;
    storage->image = base + imageAt;
    storage->collectedLinks = shape.collectedLinks;
    storage->plainCover = plainCover;
    // A row made in a loader's arena is imported before anything reads it (or dropped), and
    // the import of a fully covered class writes every byte of its image.
    if (!(storage->inArena && plainCover)) std::memset(storage->image, 0, cls.packedSize);
    return block;
}

SfBDRecord::SfBDRecord(const SfBDClass& cls, const SfBDRecordStorage& storage)
    : cls_(cls),
      members_(storage.members),
      image_(storage.image),
      collectedLinks_(storage.collectedLinks),
      plainCover_(storage.plainCover) {
    const SfBDClass* chain[kMaxDepth];
    const uint32_t depth = ChainOf(cls, chain);
    uint8_t* cursor = storage.linkObjects;
    try {
        for (uint32_t i = 0; i < depth; ++i) {
            for (const SfBDLinkDecl& d : chain[i]->links) {
                for (uint32_t k = 0; k < d.count; ++k) {
                    SfBDLink* link;
                    if (d.kind == SfBDLinkKind::kList) {
                        link = new (cursor) SfBDLinkList(d.target);
                        cursor += kListSize;
                    } else {
                        link = new (cursor) SfBDSingleLink(d.target);
                        cursor += kSingleSize;
                    }
                    members_[memberCount_++] = link;
                }
            }
        }
    } catch (...) {
        while (memberCount_) members_[--memberCount_]->~SfBDLink();
        throw;
    }
    UseLinkStorage(storage.linkVector, collectedLinks_);
}

SfBDRecord::~SfBDRecord() {
    while (memberCount_) members_[--memberCount_]->~SfBDLink();
}

void SfBDRecord::CollectLinks() {
    for (uint32_t i = 0; i < collectedLinks_ && i < memberCount_; ++i) AddLink(this, members_[i]);
}

void SfBDRecord::ImportFields(std::span<const uint8_t> packed) {
    // Fields that follow each other in the packed row are copied as one run. Plain copies
    // all take the same bytes from the same place, so only the fields that change bytes
    // after copying them (texts, bit fields) need the runs before them to be written first.
    const uint8_t* from = packed.data();
    uint32_t runStart = 0;
    uint32_t runEnd = 0;
    const auto flush = [&] {
        if (runEnd > runStart) std::memcpy(image_ + runStart, from + runStart, runEnd - runStart);
        runStart = runEnd = 0;
    };
    for (const SfBDClass* c = &cls_; c; c = c->base) {
        for (const SfBDField& f : c->fields) {
            if (!Fits(f, cls_.packedSize)) continue;
            if (f.kind == SfBDFieldKind::kBits || f.kind == SfBDFieldKind::kText) {
                flush();
                CopyField(f, from, image_);
                // A text ends inside its field even when the file left out its zero.
                if (f.kind == SfBDFieldKind::kText && !std::memchr(image_ + f.offset, 0, f.count))
                    image_[f.offset + f.count - 1] = 0;
                continue;
            }
            if (runEnd > runStart && f.offset == runEnd) {
                runEnd += f.Size();
                continue;
            }
            flush();
            runStart = f.offset;
            runEnd = f.offset + f.Size();
        }
    }
    flush();
}

void SfBDRecord::ExportFields(std::span<uint8_t> out) const {
    // Every byte of the packed row is written, those between fields as zeros, so a row
    // written into a reused buffer carries nothing of what was there before. Only the bits
    // of a byte that its bit fields do not claim keep the buffer's value.
    std::vector<std::pair<uint32_t, uint8_t>> bitBytes;
    for (const SfBDClass* c = &cls_; c; c = c->base) {
        for (const SfBDField& f : c->fields) {
            if (f.kind != SfBDFieldKind::kBits || !Fits(f, cls_.packedSize)) continue;
            uint8_t claimed = 0;
            for (const SfBDClass* d = &cls_; d; d = d->base)
                for (const SfBDField& g : d->fields)
                    if (g.kind == SfBDFieldKind::kBits && g.offset == f.offset) claimed |= g.mask;
            bitBytes.emplace_back(f.offset, uint8_t((out[f.offset] & ~claimed) | (image_[f.offset] & claimed)));
        }
    }
    std::memcpy(out.data() + sizeof key_, image_ + sizeof key_, cls_.packedSize - sizeof key_);
    for (const auto& [offset, value] : bitBytes) out[offset] = value;
}

std::span<uint8_t> SfBDRecord::ImportTarget() {
    return plainCover_ ? std::span<uint8_t>(image_, cls_.packedSize) : std::span<uint8_t>();
}

bool SfBDRecord::Import(std::span<const uint8_t> packed) {
    if (packed.size() < cls_.packedSize) return false;
    std::memcpy(&key_, packed.data(), sizeof key_);
    // Bytes read straight into the image (ImportTarget) are in place already.
    if (packed.data() == image_ && plainCover_) return true;
    std::memcpy(image_, packed.data(), sizeof key_);
    ImportFields(packed);
    return true;
}

void SfBDRecord::SetKey(const uint16_t* key) {
    if (cls_.setKeyEmpty) return;
    key_ = *key;
    std::memcpy(image_, &key_, sizeof key_);
}

bool SfBDRecord::Export(std::span<uint8_t> out, uint32_t* length) const {
    if (out.size() < cls_.packedSize) return false;
    std::memcpy(out.data(), &key_, sizeof key_);
    ExportFields(out);
    *length = cls_.packedSize;
    return true;
}

int SfBDRecord::KindTest(uint32_t test) const {
    if (test >= 32) return 0;
    for (const SfBDClass* c = &cls_; c; c = c->base)
        if (c->kindTests >> test & 1) return 1;
    return 0;
}

SfBDLinkList* SfBDRecord::ListMember(uint32_t index) const { return dynamic_cast<SfBDLinkList*>(Member(index)); }

SfBDSingleLink* SfBDRecord::SingleMember(uint32_t index) const {
    return dynamic_cast<SfBDSingleLink*>(Member(index));
}

int SfBDRecord::Register() {
    SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store) return 0;
    SfBDHandle* table = store->FillingTable(cls_.tableId);
    store->SetTablePointer(cls_.tableId, table);
    SfBDHandle* classHandle = store->EnsureClassHandle(cls_.tableId);
    return classHandle && classHandle->Insert(key_, this) ? 1 : 0;
}

void SfBDRecord::RegisterInBases() {
    SfBaseCtrl* store = SfBDRegistry::Current();
    if (!store) return;
    // An abstract class's handle keeps the row registered first when two subclasses share
    // a key; the insert simply refuses the second.
    for (const SfBDClass* b = cls_.base; b; b = b->base)
        if (SfBDHandle* handle = store->EnsureClassHandle(b->tableId)) handle->Insert(key_, this);
}
