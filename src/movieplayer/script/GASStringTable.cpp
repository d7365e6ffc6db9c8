/*
 * Interns each script string once per table: a text is looked up in a hash set by the probe from
 * ProbeText and confirmed by NodeMatch, and a miss takes a node from pooled pages and a text copy
 * from pooled buffers or the heap. Free nodes are chained through their twin field and free
 * buffers through a pointer kept in their first bytes; both pools grow by whole pages or blocks
 * that only the destructor frees. Texts from CreateStringEx point at the caller's literal, flagged
 * static so they are never freed. Out of memory and over-long texts yield the shared empty node
 * instead of null, and the destructor reports what holders leaked.
 */
#include "movieplayer/script/GASStringTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvLogSink.h"

namespace {

// The order is the numbering the whole engine uses.
const char* const kBuiltinTexts[GASBuiltin_Count] = {
    "", "Object", "Array", "String", "Number", "Boolean", "MovieClip", "Function", "Sound", "Button", "TextField",
    "Color", "Transform", "Matrix", "Point", "Rectangle", "ColorTransform", "capabilities", "Stage", "AsBroadcaster",
    "Date", "Selection", "IME", "XML", "XMLNode", "Math", "Key", "Mouse", "ExternalInterface", "MovieClipLoader",
    "BitmapData", "LoadVars", "TextFormat", "StyleSheet", "NetConnection", "NetStream", "Video", "BitmapFilter",
    "DropShadowFilter", "GlowFilter", "BlurFilter", "TextSnapshot", "SharedObject", "LocManager", "<unknown>",
    "<bad type>", "<undefined>", ".", "..", "undefined", "null", "true", "false", "string", "number", "boolean",
    "movieclip", "object", "function", "this", "super", "_global", "_root", "_parent", "_level0", "_level0.",
    "arguments", "callee", "caller", "gfxExtensions", "noInvisibleAdvance", "NaN", "Infinity", "-Infinity",
    "prototype", "__proto__", "constructor", "__constructor__", "_listeners", "__resolve", "[type Function]",
    "[type Object]", "[object Object]", "toString", "valueOf", "onSetFocus", "onKillFocus", "INVALID", "onPress",
    "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut", "@keyPress@",
    "@initialize@", "onLoad", "onUnload", "onEnterFrame", "onMouseDown", "onMouseUp", "onMouseMove", "onMouseWheel",
    "onKeyDown", "onKeyUp", "onData", "onConstruct", "onLoadStart", "onLoadError", "onLoadProgress", "onLoadInit",
    "onSockClose", "onSockConnect", "onSockData", "onSockXML", "onXMLLoad", "onXMLData", "width", "height",
    "useHandCursor", "x", "y", "xMin", "xMax", "yMin", "yMax", "hitArea", "setCursorType", "LEFT", "RIGHT", "MIDDLE",
    "ARROW", "HAND", "IBEAM", "0", "1", "2", "3", "4", "5", "6", "7", "rendererString", "rendererFloat",
    "rendererMatrix", "length",
    // The Date class's names.
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
    "Oct", "Nov", "Dec",
};

// previous chains every page so the destructor can walk and free them all.
struct NodePage {
    GASStringTable* table;
    NodePage* previous;
    GASInternedStringNode nodes[GASStringTable::kNodesPerPage];
};

// A free buffer holds the next free buffer's pointer in its own first bytes, which needs
// kBufferSize to be at least a pointer's size.
struct BufferBlock {
    BufferBlock* previous;
    char buffers[GASStringTable::kBuffersPerBlock][GASStringTable::kBufferSize];
};

}  // namespace

bool GASStringTable::NodeMatch::operator()(const GASInternedStringNode* node, const Key& key) const {
    // The set compares the stored probe hash first, so nearly every other name of the chain
    // is turned away before its node is read.
    if (node->length != key.length) return false;
    const size_t n = key.length;
    if (n >= 8 && n <= 16) {
        // Most names: two overlapping words instead of a call.
        uint64_t a0, b0, a1, b1;
        // For n 10 the words cover bytes 0 to 7 and 2 to 9, which together are all ten.
        std::memcpy(&a0, node->text, 8);
        std::memcpy(&b0, key.text, 8);
        std::memcpy(&a1, node->text + n - 8, 8);
        std::memcpy(&b1, key.text + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // Below 8 or above 16 bytes a plain compare is used; a zero length compares nothing and
    // matches.
    return std::memcmp(node->text, key.text, n) == 0;
}

uint32_t GASStringTable::HashText(const char* text, size_t length) {
    // Masked to kHashMask because the same word also carries the flag and mark bits that Insert
    // and the constructor OR in.
    return GString::HashCaseInsensitive(text, length, 5381) & GASInternedStringNode::kHashMask;
}

namespace {

uint64_t Load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t Load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The two halves of the full product folded together: every input bit reaches every output bit.
uint64_t Fold(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

}  // namespace

uint32_t GASStringTable::ProbeText(const char* text, size_t length) {
    constexpr uint64_t kOdd0 = 0xA0761D6478BD642Full;
    constexpr uint64_t kOdd1 = 0xE7037ED1A0B428DBull;
    // The length seeds the hash, so texts that share bytes but differ in length start apart.
    uint64_t seed = kOdd0 ^ length;
    size_t n = length;
    const char* p = text;
    // Full 16-byte blocks are folded in only while more than 16 bytes remain; a 16-byte text skips
    // the loop and is handled whole as the tail.
    for (; n > 16; p += 16, n -= 16) seed = Fold(Load64(p) ^ kOdd1, Load64(p + 8) ^ seed);
    // The last 1 to 16 bytes (or none) as two words that may overlap.
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8) {
        a = Load64(p);
        b = Load64(p + n - 8);
    } else if (n >= 4) {
        a = Load32(p);
        // Four to seven bytes read as two possibly overlapping 32-bit words; for exactly four both
        // are the same word.
        b = Load32(p + n - 4);
    } else if (n > 0) {
        // One to three bytes pack the first, middle and last: for n 2 that is p[0], p[1], p[1];
        // for n 1 the same byte three times.
        a = uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 | uint8_t(p[n - 1]);
    }
    const uint64_t h = Fold(a ^ kOdd1, b ^ seed);
    // The halves are XORed into the 32-bit probe the set stores.
    return uint32_t(h ^ (h >> 32));
}

const char* GASStringTable::BuiltinText(int number) {
    return number >= 0 && number < GASBuiltin_Count ? kBuiltinTexts[number] : nullptr;
}

GASStringTable::GASStringTable(GMemoryHeap* heap) : heap_(heap) {
    // The empty node is made by hand: its text is the literal "", count 1 gives it a reference of
    // its own, and it is its own twin so Release never follows that twin.
    GASInternedStringNode* empty = TakeNode();
    if (!empty) return;
    empty->text = "";
    empty->length = 0;
    empty->count = 1;
    empty->hashFlags = HashText("", 0) | GASInternedStringNode::Flag_StaticText | GASInternedStringNode::Mark_Builtin;
    empty->probe = ProbeText("", 0);
    empty->twin = empty;
    // If the set refuses it, the node is marked free and emptyNode_ is not assigned.
    if (!set_.Add(empty, empty->probe)) {
        empty->text = nullptr;
        return;
    }
    emptyNode_ = empty;
}

GASStringTable::~GASStringTable() {
    // Builtins and numbered names are dropped first, so only nodes held elsewhere remain to be
    // counted.
    ReleaseBuiltins();
    // Whatever is still alive besides the empty string was leaked by its holders.
    char report[1024];
    size_t used = 0;
    int listed = 0;
    int leaked = 0;
    for (NodePage* page = static_cast<NodePage*>(nodePages_); page; page = page->previous) {
        for (GASInternedStringNode& node : page->nodes) {
            if (!node.text || &node == emptyNode_) continue;
            // Up to kLeakTextsListed texts are quoted into the report; room keeps one byte for the
            // terminator, so a long list is cut at 1023 bytes.
            if (listed < kLeakTextsListed) {
                const char* separator = listed == 0 ? "'" : ", '";
                for (const char* parts[] = {separator, node.text, "'"}; const char* part : parts) {
                    const size_t n = std::strlen(part);
                    const size_t room = sizeof(report) - 1 - used;
                    const size_t take = n < room ? n : room;
                    std::memcpy(report + used, part, take);
                    used += take;
                }
                ++listed;
            }
            // Leaked texts are freed here; pooled buffers rejoin the list and go away with their
            // blocks below.
            FreeText(&node);
            node.text = nullptr;
            ++leaked;
        }
    }
    report[used] = 0;
    if (leaked != 0 && log_) {
        log_->LogMessageByType(LogKind_ScriptError, "ActionScript Memory leaks in movie '%s', including %d string nodes\n",
                               movieName_.ToCStr(), leaked);
        log_->LogMessageByType(LogKind_ScriptError, "Leaked string content: %s\n", static_cast<const char*>(report));
    }
    if (log_) log_->Release();
    // The set is emptied before the pages holding its nodes are freed.
    set_.Clear();
    for (NodePage* page = static_cast<NodePage*>(nodePages_); page;) {
        NodePage* previous = page->previous;
        GMemoryHeap::FreeBlock(page);
        page = previous;
    }
    for (BufferBlock* block = static_cast<BufferBlock*>(bufferBlocks_); block;) {
        BufferBlock* previous = block->previous;
        GMemoryHeap::FreeBlock(block);
        block = previous;
    }
}

void GASStringTable::SetLogInfo(GmvLogSink* log, const char* movieName) {
    // The new sink gains its reference before the old one is released, so passing the current sink
    // again does not release it first.
    if (log) log->AddRef();
    if (log_) log_->Release();
    log_ = log;
    movieName_ = movieName ? movieName : "";
}

void GASStringTable::InitBuiltins() {
    for (int i = 0; i < GASBuiltin_Count; ++i) {
        const char* text = kBuiltinTexts[i];
        // CreateStringEx interns the literal without copying and adds Mark_Builtin, also to a node
        // that already exists such as the empty one.
        builtins_[i].Assign(CreateStringEx(text, std::strlen(text), GASInternedStringNode::Mark_Builtin));
        builtins_[i].ResolveLowercase();
    }
}

void GASStringTable::ReleaseBuiltins() {
    // Both lists hold references; resetting them lets nodes held nowhere else be released.
    numbered_.clear();
    for (GASInternedString& s : builtins_) s = GASInternedString();
}

void GASStringTable::AddNumberedName(const char* literal, uint32_t marks, uint8_t number) {
    GASInternedString name(CreateStringEx(literal, std::strlen(literal), marks));
    const GASInternedStringNode* node = name.GetNode();
    // numbered_ stays sorted by node address, so lower_bound finds the slot; a name already
    // present only has its number replaced.
    auto at = std::lower_bound(numbered_.begin(), numbered_.end(), node,
                               [](const NumberedName& n, const GASInternedStringNode* k) { return n.name.GetNode() < k; });
    if (at != numbered_.end() && at->name.GetNode() == node) {
        at->number = number;
        return;
    }
    numbered_.insert(at, NumberedName{std::move(name), number});
}

int GASStringTable::GetNameNumber(const GASInternedStringNode* node) const {
    auto at = std::lower_bound(numbered_.begin(), numbered_.end(), node,
                               [](const NumberedName& n, const GASInternedStringNode* k) { return n.name.GetNode() < k; });
    // -1 for a node that was never numbered.
    return at != numbered_.end() && at->name.GetNode() == node ? int(at->number) : -1;
}

GASInternedStringNode* GASStringTable::TakeNode() {
    // With no free node a whole page is allocated and all its nodes are pushed onto the free list,
    // so its last node is handed out first; a missing heap or failed allocation gives null.
    if (!freeNodes_) {
        void* block = heap_ ? heap_->Alloc(sizeof(NodePage)) : nullptr;
        if (!block) return nullptr;
        NodePage* page = new (block) NodePage;
        page->table = this;
        page->previous = static_cast<NodePage*>(nodePages_);
        nodePages_ = page;
        for (GASInternedStringNode& node : page->nodes) {
            node.table = this;
            node.twin = freeNodes_;
            freeNodes_ = &node;
        }
    }
    GASInternedStringNode* node = freeNodes_;
    // twin links the free list, so it is cleared before the node is handed out.
    freeNodes_ = node->twin;
    node->twin = nullptr;
    return node;
}

char* GASStringTable::TakeBuffer() {
    if (!freeBuffers_) {
        void* raw = heap_ ? heap_->Alloc(sizeof(BufferBlock)) : nullptr;
        if (!raw) return nullptr;
        BufferBlock* block = new (raw) BufferBlock;
        block->previous = static_cast<BufferBlock*>(bufferBlocks_);
        bufferBlocks_ = block;
        for (auto& buffer : block->buffers) {
            std::memcpy(buffer, &freeBuffers_, sizeof(char*));
            freeBuffers_ = buffer;
        }
    }
    char* buffer = freeBuffers_;
    std::memcpy(&freeBuffers_, buffer, sizeof(char*));
    return buffer;
}

char* GASStringTable::CopyText(const char* text, size_t length) {
    // A text shorter than kBufferSize, leaving room for its terminator, goes in a pooled buffer,
    // and a longer one takes length + 1 heap bytes; FreeText picks the pool by the same length
    // test, so node->length must stay the copied length.
    char* copy = length < kBufferSize ? TakeBuffer() : static_cast<char*>(heap_ ? heap_->Alloc(length + 1) : nullptr);
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

void GASStringTable::FreeText(GASInternedStringNode* node) {
    // Static texts, made from literals by CreateStringEx or the constructor, are never freed.
    if (!node->text || (node->hashFlags & GASInternedStringNode::Flag_StaticText)) return;
    char* text = const_cast<char*>(node->text);
    if (node->length < kBufferSize) {
        std::memcpy(text, &freeBuffers_, sizeof(char*));
        freeBuffers_ = text;
    } else {
        GMemoryHeap::FreeBlock(text);
    }
}

GASInternedStringNode* GASStringTable::OutOfMemory() {
    // Only the first failure per table is logged; every failure gets the empty node.
    if (!outOfMemoryLogged_ && log_) {
        outOfMemoryLogged_ = true;
        log_->LogMessageByType(LogKind_Error, "Error: out of memory interning a string in movie '%s'\n",
                               movieName_.ToCStr());
    }
    return emptyNode_;
}

GASInternedStringNode* GASStringTable::TooLong(size_t length) {
    if (log_)
        log_->LogMessageByType(LogKind_ScriptError,
                               "Error: a string of %.0f bytes is longer than the %u a script string may hold in movie "
                               "'%s'; the empty string stands in for it\n",
                               double(length), unsigned(kMaxTextBytes), movieName_.ToCStr());
    // The over-long text is replaced by the empty string and logged each time.
    return emptyNode_;
}

GASInternedStringNode* GASStringTable::Find(const Key& key) const {
    const int index = set_.FindIndex(key, key.probe);
    return index < 0 ? nullptr : set_.ItemAt(index);
}

GASInternedStringNode* GASStringTable::Insert(const Key& key, const char* text, uint32_t flags) {
    GASInternedStringNode* node = TakeNode();
    if (!node) return nullptr;
    node->text = text;
    node->length = uint32_t(key.length);
    node->hashFlags = HashText(key.text, key.length) | flags;
    node->probe = key.probe;
    // A new node starts at count zero; the holders that take it do the counting.
    node->count = 0;
    node->twin = nullptr;
    // A node the set refuses goes back to the free list and the caller gets null, still owning its
    // text.
    if (!set_.Add(node, key.probe)) {
        node->text = nullptr;
        node->twin = freeNodes_;
        freeNodes_ = node;
        return nullptr;
    }
    return node;
}

GASInternedStringNode* GASStringTable::CreateStringEx(const char* literal, size_t length, uint32_t marks) {
    // Bits outside kMarkMask are dropped.
    marks &= GASInternedStringNode::kMarkMask;
    const Key key{literal, length, ProbeText(literal, length)};
    if (GASInternedStringNode* found = Find(key)) {
        // An existing node, static or copied, only gains the marks.
        found->hashFlags |= marks;
        return found;
    }
    // A new node points at the literal itself without a copy, so the literal must outlive the
    // table; no length limit is checked here.
    GASInternedStringNode* node = Insert(key, literal, GASInternedStringNode::Flag_StaticText | marks);
    return node ? node : OutOfMemory();
}

GASInternedStringNode* GASStringTable::CreateStringLen(const char* text, size_t length) {
    // The limit is checked first, so an over-long text is never hashed or copied.
    if (length > kMaxTextBytes) return TooLong(length);
    const Key key{text, length, ProbeText(text, length)};
    if (GASInternedStringNode* found = Find(key)) return found;
    char* copy = CopyText(text, length);
    if (!copy) return OutOfMemory();
    GASInternedStringNode* node = Insert(key, copy, 0);
    if (!node) {
        // A stack node with just text and length lets FreeText return the copy to whichever pool
        // CopyText took it from.
        GASInternedStringNode scratch;
        scratch.text = copy;
        scratch.length = uint32_t(length);
        FreeText(&scratch);
        return OutOfMemory();
    }
    return node;
}

GASInternedStringNode* GASStringTable::CreateString(const char* text) {
    if (!text) return emptyNode_;
    return CreateStringLen(text, std::strlen(text));
}

GASInternedStringNode* GASStringTable::CreateFromWide(const char16_t* text) {
    if (!text) return emptyNode_;
    // Converted to UTF-8 first, so wide and narrow forms of a text intern to the same node.
    const GString utf8 = GString::GStringWide(text);
    return CreateStringLen(utf8.ToCStr(), utf8.GetSize());
}

GASInternedStringNode* GASStringTable::CreateConcat(const char* a, size_t lengthA, const char* b, size_t lengthB) {
    // lengthA is checked first, so kMaxTextBytes - lengthA cannot wrap, and the sum is tested
    // without being computed.
    if (lengthA > kMaxTextBytes || lengthB > kMaxTextBytes - lengthA) return TooLong(lengthA + lengthB);
    GString joined(a, lengthA);
    joined.AppendString(b, ptrdiff_t(lengthB));
    return CreateStringLen(joined.ToCStr(), joined.GetSize());
}

void GASStringTable::Release(GASInternedStringNode* node) {
    // A twin other than the node itself holds a reference that is dropped first; the empty node,
    // its own twin, is skipped.
    if (node->twin && node->twin != node) {
        GASInternedStringNode* twin = node->twin;
        node->twin = nullptr;
        twin->Release();
    }
    // The stored probe finds the node's bucket without hashing its text again.
    set_.RemoveWithHash(node, node->probe);
    FreeText(node);
    node->text = nullptr;
    node->hashFlags = 0;
    // The node rejoins the free list through twin with a null text, which the destructor and
    // ReleaseNode read as unused.
    node->twin = freeNodes_;
    freeNodes_ = node;
}

void GASInternedStringNode::ReleaseNode() {
    // A node with no table or no text is free or was never filled, so it is left alone.
    if (table && text) table->Release(this);
}
