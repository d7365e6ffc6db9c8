#pragma once
// The movie player's string: one word pointing to a shared, immutable, counted record of
// UTF-8 text, whose two low bits (the heap tag) name the heap of the record:
//   0  the global heap;
//   1  the heap that holds the string object itself (found through the page map), for
//      strings inside heap-resident objects (GStringLH);
//   2  the heap named in a second word (GStringDH).
// The tag is fixed when the string is made; every later assignment keeps it. Copying into
// the same heap shares the record; every change builds a new record.
#include <atomic>
#include <cstddef>
#include <cstdint>

class GMemoryHeap;
class GGrowString;

// Fills a record that a string makes for it (GString::GStringProduced, AssignProduced).
class GStringProducer {
public:
    virtual ~GStringProducer();
    virtual void Produce(char* buffer, size_t length) = 0;
};

class GString {
public:
    enum HeapTag : uintptr_t { Tag_Global = 0, Tag_Local = 1, Tag_Dynamic = 2, Tag_Mask = 3 };
    static constexpr uint32_t kSingleByteFlag = 0x80000000u;

    struct DataDesc {
        uint32_t Size;  // bits 0-30 the byte length; bit 31 the single-byte flag
        std::atomic<int32_t> RefCount;
        char Data[1];   // the bytes and a NUL
        size_t ByteSize() const { return Size & ~kSingleByteFlag; }
        bool SingleByte() const { return (Size & kSingleByteFlag) != 0; }
    };

    GString();
    GString(const char* text);
    GString(const char* bytes, size_t length);
    // Tag 0: shares a global string's record, copies any other.
    GString(const GString& other);
    ~GString();

    static GString GStringWithLength(const char* bytes, size_t length) { return GString(bytes, length); }
    static GString Concat3(const char* a, const char* b, const char* c);
    static GString GStringProduced(GStringProducer* writer, size_t length);
    static GString GStringFromGrow(const GGrowString& grow);
    static GString GStringWide(const char16_t* text);
    static GString GStringCopyGlobal(const GString& other) { return GString(other); }

    // Tag 1 forms, for a string object that lies inside a heap block.
    void InitEmptyLocal();
    void InitLocalCStr(const char* text);
    void AssignLocal(const GString& other);

    GString& operator=(const GString& other);
    GString& operator=(const char* text) {
        AssignCStr(text);
        return *this;
    }
    void AssignCStr(const char* text);
    void AssignBytes(const char* bytes, size_t length);
    void AssignWide(const char16_t* text);
    void AssignFromGrow(const GGrowString& grow);
    void AssignProduced(GStringProducer* writer, size_t length);

    void AppendChar(uint32_t codePoint);
    void AppendWide(const char16_t* text, ptrdiff_t count = -1);
    void AppendString(const char* bytes, ptrdiff_t length = -1);
    void AppendOther(const GString& other);
    GString& operator+=(const GString& other) {
        AppendOther(other);
        return *this;
    }
    GString& operator+=(const char* text) {
        AppendString(text);
        return *this;
    }
    GString operator+(const char* text) const;
    GString operator+(const GString& other) const;

    void RemoveChars(size_t position, size_t count);
    GString Substring(size_t start, size_t end) const;
    void Clear();

    // Characters; counting once sets the single-byte flag when every byte is a character.
    size_t GetLength() const;
    size_t GetSize() const { return Desc()->ByteSize(); }
    bool IsEmpty() const { return GetSize() == 0; }
    const char* ToCStr() const { return Desc()->Data; }
    bool IsSingleByte() const { return Desc()->SingleByte(); }
    uint32_t GetCharAt(size_t index) const;
    uint32_t GetCharAtAndNext(size_t index, const char** next) const;
    static uint32_t GetNextChar(const char** text);

    GString ToUpper() const;
    GString ToLower() const;

    bool Equals(const GString& other) const;
    bool EqualsCStr(const char* text) const;
    bool operator==(const GString& other) const { return Equals(other); }
    bool operator==(const char* text) const { return EqualsCStr(text); }

    static int CompareNoCase(const char* a, const char* b);
    static int CompareNoCaseCounted(const char* counted, const char* terminated, size_t length);
    // byte XOR (hash x 33), bytes taken from the last to the first; callers seed with 5381.
    static uint32_t HashBytes(const void* bytes, size_t count, uint32_t seed = 5381);
    static uint32_t HashCaseInsensitive(const void* bytes, size_t count, uint32_t seed = 5381);
    static void EscapeHtmlText(const char* source, size_t length, GString* destination);
    static void UnescapeHtmlText(const char* source, size_t length, GString* destination);

    HeapTag GetTag() const { return HeapTag(word_ & Tag_Mask); }
    // The heap that holds (or would hold) this string's record.
    GMemoryHeap* GetHeap() const;
    const DataDesc* GetDataDesc() const { return Desc(); }

protected:
    explicit GString(HeapTag tag);
    DataDesc* Desc() const { return reinterpret_cast<DataDesc*>(word_ & ~uintptr_t(Tag_Mask)); }
    // Replaces the record, keeping the tag; takes over the new record's reference.
    void SetDesc(DataDesc* d);
    // A new record of n bytes (the empty record for 0) in this string's heap, or null.
    DataDesc* NewDesc(size_t n) const;
    static DataDesc* NewDescIn(GMemoryHeap* heap, size_t n);
    static DataDesc* EmptyDesc();
    static void ReleaseDesc(DataDesc* d);
    // A record of the two pieces in this string's heap; the single-byte flag as given.
    DataDesc* Join(const char* a, size_t na, const char* b, size_t nb, bool singleByte) const;

    uintptr_t word_;
};

// A string kept in the heap of the object it lies in (tag 1).
class GStringLH : public GString {
public:
    GStringLH() : GString(Tag_Local) {}
    explicit GStringLH(const char* text) : GString(Tag_Local) { AssignCStr(text); }
    GStringLH(const GStringLH& other) : GString(Tag_Local) { AssignLocal(other); }
    GStringLH& operator=(const GString& other) {
        GString::operator=(other);
        return *this;
    }
    GStringLH& operator=(const GStringLH& other) {
        GString::operator=(other);
        return *this;
    }
};

// A string kept in a heap it names (tag 2).
class GStringDH : public GString {
public:
    explicit GStringDH(GMemoryHeap* heap) : GString(Tag_Dynamic), heap_(heap) {}
    GStringDH(const GString& other, GMemoryHeap* heap) : GString(Tag_Dynamic), heap_(heap) { CopyWithHeap(other, heap); }
    GStringDH(const GStringDH& other) : GString(Tag_Dynamic), heap_(other.heap_) { CopyWithHeap(other, heap_); }
    GStringDH& operator=(const GString& other) {
        GString::operator=(other);
        return *this;
    }
    GStringDH& operator=(const GStringDH& other) {
        GString::operator=(other);
        return *this;
    }
    void InitWithHeap(GMemoryHeap* heap);
    // A null heap means the other string's heap; equal heaps share the record.
    void CopyWithHeap(const GString& other, GMemoryHeap* heap);
    GMemoryHeap* GetDataHeap() const { return heap_; }

private:
    friend class GString;
    GMemoryHeap* heap_;
};

// Reads a number with "." as the decimal separator whatever the locale, at any length;
// *end (when given) receives the first character not used (the text itself when none was).
double Gmv_StringToDouble(const char* text, const char** end = nullptr);
bool Gmv_IsPositiveInfinity(double value);
bool Gmv_IsNegativeInfinity(double value);
// 16-bit text helpers: bounded copy (always terminated when the size is not 0), bounded
// copy of at most n units, and length.
char16_t* Gmv_WStrCpy(char16_t* destination, size_t destinationSize, const char16_t* source);
char16_t* Gmv_WStrNCpy(char16_t* destination, size_t destinationSize, const char16_t* source, size_t count);
size_t Gmv_WStrLen(const char16_t* text);
// "a" to "z" become "A" to "Z"; every other code stays as it is.
inline uint32_t Gmv_UpperCaseCode(uint32_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }
