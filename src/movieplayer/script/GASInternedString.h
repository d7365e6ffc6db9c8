#pragma once
// Every name and text of the script engine is interned in its movie's string table: one
// node per distinct byte sequence, so two strings are equal exactly when their nodes are.
// Each node may carry its lower-case twin, through which movies of SWF 6 and earlier match
// names without regard to case. Counts are plain: the table belongs to the movie's thread.
#include <cstddef>
#include <cstdint>

class GASStringTable;

class GASInternedStringNode {
public:
    enum HashFlags : uint32_t {
        kHashMask = 0x00FFFFFF,
        Flag_PathChecked = 0x01000000,  // the path test below has been made
        Flag_IsPath = 0x02000000,       // the text holds ':', '/' or '.'
        Flag_SingleByte = 0x08000000,   // every character is one byte
        Mark_Member2 = 0x10000000,      // marks an interning caller may pass
        Mark_Member1 = 0x20000000,
        Flag_StaticText = 0x40000000,   // the text is a literal, never freed
        Mark_Builtin = 0x80000000,
        kMarkMask = 0xB0000000,
    };

    const char* text = nullptr;               // NUL-terminated UTF-8; null while free
    GASInternedStringNode* twin = nullptr;    // lower-case twin, itself when lower case
    int32_t count = 0;
    uint32_t hashFlags = 0;
    uint32_t length = 0;                      // bytes
    uint32_t probe = 0;                       // the table's lookup hash of the text
    GASStringTable* table = nullptr;

    uint32_t Hash() const { return hashFlags & kHashMask; }
    void AddRef() { ++count; }
    void Release() {
        if (--count == 0) ReleaseNode();
    }
    // Back to the table: the twin's count, the set entry and the text go.
    void ReleaseNode();
};

// A counted holder of a node. A default holder has no node and reads as the empty text;
// everything the table hands out has one.
class GASInternedString {
public:
    GASInternedString() = default;
    explicit GASInternedString(GASInternedStringNode* node) : node_(node) {
        if (node_) node_->AddRef();
    }
    GASInternedString(const GASInternedString& other) : GASInternedString(other.node_) {}
    GASInternedString(GASInternedString&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    GASInternedString& operator=(const GASInternedString& other) {
        Assign(other.node_);
        return *this;
    }
    GASInternedString& operator=(GASInternedString&& other) noexcept {
        if (this != &other) {
            if (node_) node_->Release();
            node_ = other.node_;
            other.node_ = nullptr;
        }
        return *this;
    }
    ~GASInternedString() {
        if (node_) node_->Release();
    }

    GASInternedStringNode* GetNode() const { return node_; }
    void Assign(GASInternedStringNode* node) {
        if (node) node->AddRef();
        if (node_) node_->Release();
        node_ = node;
    }
    const char* ToCStr() const { return node_ ? node_->text : ""; }
    size_t GetSize() const { return node_ ? node_->length : 0; }
    bool IsEmpty() const { return GetSize() == 0; }
    uint32_t GetHash() const { return node_ ? node_->Hash() : 0; }
    bool operator==(const GASInternedString& other) const { return node_ == other.node_; }
    bool operator!=(const GASInternedString& other) const { return node_ != other.node_; }

    // Characters (UTF-8 code points); remembers when every character is one byte.
    uint32_t GetLength() const;
    // The code point at a character index; 0 past the end.
    uint32_t GetCharAt(uint32_t index) const;
    // Characters [start, end).
    GASInternedString Substring(uint32_t start, uint32_t end) const;
    GASInternedString AppendChar(uint32_t codePoint) const;
    GASInternedString Concat(const char* text) const;
    GASInternedString Concat(const GASInternedString& other) const;
    void AssignCStr(const char* text);
    void AppendCStr(const char* text);
    GASInternedString ToUpperCase() const;
    // Interns the lower-case text and keeps it as the twin.
    void ResolveLowercase() const;
    // The twin, resolved on demand; the empty string when none could be made.
    GASInternedString GetLowercase() const;
    // Two names match exactly, or through their twins (SWF 6 and earlier).
    bool EqualsIgnoreCase(const GASInternedString& other) const;
    bool EqualsCStr(const char* text) const { return CompareWide(text, false) == 0; }
    // Both texts as UTF-16, compared code unit by code unit (ASCII letters folded when asked).
    int CompareWide(const char* text, bool ignoreCase) const;
    // Unsigned byte order, for the relational operators.
    bool LessThan(const GASInternedString& other) const { return CompareBytes(other) < 0; }
    int CompareBytes(const GASInternedString& other) const;

private:
    GASInternedStringNode* node_ = nullptr;
};
