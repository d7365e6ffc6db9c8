#pragma once
// Splits htmlText into start tags, attributes, text and end tags. It works on the 16-bit
// text in place and never reads past its end: names and values come back as a pointer and
// a length into the input, or into the tokenizer's decode buffer when character references
// were decoded or white space condensed (valid until the next call). A token the caller
// does not read is skipped by the next request. Malformed input puts the tokenizer into
// its error state, after which every request answers 1 or false.
#include <cstddef>
#include <cstdint>

class GMemoryHeap;

// The scanner under the tokenizer: one character at a time, decoding character references
// while its decoding flag is on (text and attribute values).
struct GmvHtmlCharScanner {
    const char16_t* Start = nullptr;  // the current character
    const char16_t* Next = nullptr;   // the character after it
    const char16_t* End = nullptr;
    uint32_t Char = 0;       // after decoding; 0 at the end
    bool Decoding = false;
    bool Decoded = false;    // the current character came from a reference

    bool AtEnd() const { return Start >= End; }
    // Loads the character at Next.
    void Advance();
    // Loads the character at a position.
    void Seek(const char16_t* at);
    // The raw unit at an offset from the current character, or 0 past the end.
    char16_t Peek(size_t ahead = 0) const { return Start + ahead < End ? Start[ahead] : 0; }
};

class GmvHtmlTokenizer {
public:
    enum Token : uint32_t {
        Token_Error = 1,
        Token_StartTag = 2,
        Token_Text = 3,
        Token_EndTag = 4,
        State_AfterSlash = 6,
        State_BeforeAttrName = 7,
        State_BeforeAttrValue = 8,
        State_TagEnd = 9,
        Token_Done = 0x8000,
        Token_StartTagDone = 0x8002,
        Token_TextDone = 0x8003,
        Token_EndTagDone = 0x8004,
        Token_EmptyTagEnd = 0x8005,
    };

    GmvHtmlTokenizer(GMemoryHeap* heap, const char16_t* text, size_t length, bool condenseWhite);
    ~GmvHtmlTokenizer();
    GmvHtmlTokenizer(const GmvHtmlTokenizer&) = delete;
    GmvHtmlTokenizer& operator=(const GmvHtmlTokenizer&) = delete;

    uint32_t GetState() const { return state_; }
    // Finishes a token the caller left, then classifies what follows: 1 error, 2 start tag,
    // 3 text, 4 end tag, 0x8005 "/>" closing the current start tag, 0x8000 end of input.
    uint32_t NextToken();

    bool GetStartTagName(const char16_t** name, size_t* length);
    bool GetEndTagName(const char16_t** name, size_t* length);
    bool GetText(const char16_t** text, size_t* length);
    // The name of the tag's next attribute that has a value; false when none is left.
    bool GetNextAttribute(const char16_t** name, size_t* length);
    bool GetAttributeValue(const char16_t** value, size_t* length);

private:
    void ReadName(const char16_t** name, size_t* length);
    void AfterStartTagName();
    void SkipWhite();
    // Reads a quoted value with references decoded; false (state 1) when unquoted or open.
    bool ReadQuotedValue(const char16_t** value, size_t* length);
    void AfterValue();
    // Skips the remaining attributes of a tag with the strict rule; false on an error.
    bool SkipAttributes();
    // The decode buffer holds `n` units from `from`, and then one more.
    bool BufferAppend(uint32_t c);
    bool BufferStart(const char16_t* from, size_t n);
    void Fail() { state_ = Token_Error; }

    GMemoryHeap* heap_;
    uint32_t state_ = 0;
    GmvHtmlCharScanner scan_;
    char16_t* buffer_ = nullptr;
    size_t bufferCapacity_ = 0;
    size_t bufferCount_ = 0;
    bool condenseWhite_;
};

struct GmvHtmlKeyword {
    const char* Name;  // upper case, the table sorted by it
    int32_t Id;
    uint32_t Flags;
};

// The entry whose name equals the whole name ignoring case, or null.
const GmvHtmlKeyword* GmvHtmlFindKeyword(const char16_t* name, size_t length, const GmvHtmlKeyword* table,
                                         size_t count);
// Compares ignoring case: below 0, 0 or above 0.
int GmvHtmlCompareNoCase(const char16_t* a, size_t na, const char* b);
char16_t GmvWideToLower(char16_t c);

// Value parsers: false when the text is not a number of their kind. Integers hold at the
// ends of their range rather than overflowing.
bool GmvHtmlParseInt(int32_t* out, const char16_t* text, size_t length);
bool GmvHtmlParseFloat(float* out, const char16_t* text, size_t length);
bool GmvHtmlParseHex(uint32_t* out, const char16_t* text, size_t length);

// The 24 white-space characters of htmlText, and the Unicode letters and digits.
bool GmvCharIsSpace(uint32_t c);
bool GmvCharIsAlnum(uint32_t c);
