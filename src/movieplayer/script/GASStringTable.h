#pragma once
// The string table of one movie's global scope: the set of live nodes, pages of nodes and
// of 12-byte text buffers (so short names allocate nothing once the pages exist), the
// empty string, and the built-in strings every part of the engine names by number. At
// destruction it reports the strings still alive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "movieplayer/script/GASInternedString.h"

class GMemoryHeap;
class GmvLogSink;

// Built-in string numbers used by the engine's own code.
enum GASBuiltin : int {
    GASBuiltin_Empty = 0,
    GASBuiltin_Object = 1,
    GASBuiltin_Function = 7,
    GASBuiltin_Unknown = 44,
    GASBuiltin_BadType = 45,
    GASBuiltin_Dot = 47,
    GASBuiltin_DotDot = 48,
    GASBuiltin_undefined = 49,
    GASBuiltin_null = 50,
    GASBuiltin_true = 51,
    GASBuiltin_false = 52,
    GASBuiltin_this = 59,
    GASBuiltin_super = 60,
    GASBuiltin__global = 61,
    GASBuiltin__root = 62,
    GASBuiltin__parent = 63,
    GASBuiltin__level0 = 64,
    GASBuiltin_arguments = 66,
    GASBuiltin_callee = 67,
    GASBuiltin_caller = 68,
    GASBuiltin_gfxExtensions = 69,
    GASBuiltin_NaN = 71,
    GASBuiltin_Infinity = 72,
    GASBuiltin_MinusInfinity = 73,
    GASBuiltin_prototype = 74,
    GASBuiltin___proto__ = 75,
    GASBuiltin_constructor = 76,
    GASBuiltin___constructor__ = 77,
    GASBuiltin__listeners = 78,
    GASBuiltin___resolve = 79,
    GASBuiltin_TypeFunction = 80,
    GASBuiltin_TypeObject = 81,
    GASBuiltin_ObjectObject = 82,
    GASBuiltin_toString = 83,
    GASBuiltin_valueOf = 84,
    GASBuiltin_onEnterFrame = 99,
    GASBuiltin_length = 146,
    // The Date class's day names (Sun to Sat) and month names (Jan to Dec).
    GASBuiltin_Sun = 147,
    GASBuiltin_Jan = 154,
    GASBuiltin_Count = 166,
};

class GASStringTable {
public:
    static constexpr int kNodesPerPage = 50;
    static constexpr int kBuffersPerBlock = 168;
    static constexpr size_t kBufferSize = 12;
    static constexpr int kLeakTextsListed = 16;
    // The longest text a script string may hold, in bytes of UTF-8 (so at most as many
    // UTF-16 units). Past it the string is not made: the empty string stands in for it.
    static constexpr size_t kMaxTextBytes = size_t(1) << 24;

    explicit GASStringTable(GMemoryHeap* heap);
    GASStringTable(const GASStringTable&) = delete;
    GASStringTable& operator=(const GASStringTable&) = delete;
    ~GASStringTable();

    // Every creation answers the node without a count for the caller; the empty-string
    // node when memory runs out or the text is longer than kMaxTextBytes (one error line).
    GASInternedStringNode* CreateStringEx(const char* literal, size_t length, uint32_t marks);
    GASInternedStringNode* CreateStringLen(const char* text, size_t length);
    GASInternedStringNode* CreateString(const char* text);
    GASInternedStringNode* CreateFromWide(const char16_t* text);
    GASInternedStringNode* CreateConcat(const char* a, size_t lengthA, const char* b, size_t lengthB);

    // Counted holders, for callers that keep the string.
    GASInternedString Intern(const char* text) { return GASInternedString(CreateString(text)); }
    GASInternedString Intern(const char* text, size_t length) { return GASInternedString(CreateStringLen(text, length)); }

    // The built-in strings; interned once, each holding a count until ReleaseBuiltins.
    void InitBuiltins();
    void ReleaseBuiltins();
    const GASInternedString& GetBuiltin(int number) const { return builtins_[number]; }
    static const char* BuiltinText(int number);

    // Names interned with marks and given a small number (the movie core's standard
    // members), so a marked name finds its number without comparing texts. Each holds a
    // count until ReleaseBuiltins.
    void AddNumberedName(const char* literal, uint32_t marks, uint8_t number);
    bool HasNumberedNames() const { return !numbered_.empty(); }
    // The number of a name added above, or -1.
    int GetNameNumber(const GASInternedStringNode* node) const;

    GASInternedStringNode* GetEmptyNode() const { return emptyNode_; }
    // The log and movie name of the leak report.
    void SetLogInfo(GmvLogSink* log, const char* movieName);
    size_t GetLiveCount() const { return set_.Size(); }
    GMemoryHeap* GetHeap() const { return heap_; }

    // The 24-bit case-blind hash of a text.
    static uint32_t HashText(const char* text, size_t length);
    // The set's lookup hash of a text (case-sensitive, as the set's matching is).
    static uint32_t ProbeText(const char* text, size_t length);

private:
    friend class GASInternedStringNode;
    // The set finds texts by a word-at-a-time hash of their bytes (`probe`): the 24-bit
    // case-blind hash, a byte at a time, is made only for a new node, which keeps it for the
    // member tables.
    struct Key {
        const char* text;
        size_t length;
        uint32_t probe;
    };
    struct NodeHash {
        uint32_t operator()(const GASInternedStringNode* node) const { return node->probe; }
        uint32_t operator()(const GASInternedStringNode& node) const { return node.probe; }
        uint32_t operator()(const Key& key) const { return key.probe; }
    };
    struct NodeMatch {
        bool operator()(const GASInternedStringNode* node, const Key& key) const;
        bool operator()(const GASInternedStringNode* node, const GASInternedStringNode* other) const {
            return node == other;
        }
    };
    using NodeSet = GmvHashStorage<GASInternedStringNode*, NodeHash, NodeMatch>;

    GASInternedStringNode* Find(const Key& key) const;
    GASInternedStringNode* Insert(const Key& key, const char* text, uint32_t flags);
    GASInternedStringNode* TakeNode();
    char* TakeBuffer();
    char* CopyText(const char* text, size_t length);
    void FreeText(GASInternedStringNode* node);
    void Release(GASInternedStringNode* node);
    GASInternedStringNode* OutOfMemory();
    GASInternedStringNode* TooLong(size_t length);

    NodeSet set_;
    GMemoryHeap* heap_;
    GASInternedStringNode* freeNodes_ = nullptr;
    void* nodePages_ = nullptr;
    char* freeBuffers_ = nullptr;
    void* bufferBlocks_ = nullptr;
    GASInternedStringNode* emptyNode_ = nullptr;
    GmvLogSink* log_ = nullptr;  // counted
    GString movieName_;
    bool outOfMemoryLogged_ = false;
    GASInternedString builtins_[GASBuiltin_Count];
    struct NumberedName {
        GASInternedString name;
        uint8_t number;
    };
    std::vector<NumberedName> numbered_;  // sorted by node address
};
