#pragma once
// The document model of every text field: paragraphs of 16-bit text, each ending with the
// document's line break (LF, or CR with NewLineIsCR) except the last, which ends with a
// stored NUL that is not text; a shared paragraph format per paragraph and sorted runs of
// shared character formats; and the default formats used where nothing else is given.
// Positions are character indices over the whole document; an end or count of npos
// reaches the end.
//
// The notifications are raised before each change; the document view overrides them.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class GString;
class GWideTextBuffer;
class GmvTextAllocator;
class GmvTextCharFormat;
class GmvTextParaFormat;
class GmvTextParagraph;
class GmvTextHtmlImageList;
class GmvTextStyleLookup;

class GmvStyledText : public GRefCountNTSImpl {
public:
    static constexpr size_t npos = size_t(-1);
    enum : uint8_t { Flag_HasLinks = 0x01, Flag_NewLineIsCR = 0x02 };

    // Takes a reference to the allocator; without one, the document makes its own in the
    // heap that holds it.
    explicit GmvStyledText(GmvTextAllocator* allocator = nullptr);
    ~GmvStyledText() override;
    GmvStyledText(const GmvStyledText&) = delete;
    GmvStyledText& operator=(const GmvStyledText&) = delete;

    GmvTextAllocator* GetAllocator();

    // ---- Queries ----------------------------------------------------------------------
    size_t GetLength() const;
    size_t GetParagraphCount() const { return count_; }
    GmvTextParagraph* GetParagraph(size_t i) const { return i < count_ ? paragraphs_[i] : nullptr; }
    // The paragraph whose stored range holds the index (or that starts at it), and the
    // offset in it; null when none does.
    GmvTextParagraph* GetParagraphByIndex(size_t index, size_t* offset = nullptr, size_t* position = nullptr) const;
    // The same, but an index past the end gives the last paragraph.
    GmvTextParagraph* GetNearestParagraphByIndex(size_t index, size_t* offset = nullptr,
                                                 size_t* position = nullptr) const;
    void GetText(GString* out) const;
    void GetTextW(GWideTextBuffer* out) const;
    size_t GetTextRangeW(GWideTextBuffer* out, size_t start, size_t end = npos) const;
    const char16_t* GetNewLineStr() const { return IsNewLineCR() ? u"\r" : u"\n"; }
    char16_t GetNewLineChar() const { return IsNewLineCR() ? u'\r' : u'\n'; }
    // The character format at the index (the default in a gap) and its paragraph's format;
    // false, with both defaults, when no paragraph holds the index.
    bool GetFormatsAt(size_t index, const GmvTextCharFormat** charFormat, const GmvTextParaFormat** paraFormat) const;
    // The formats common to the range.
    void GetTextFormat(GmvTextCharFormat* charFormat, GmvTextParaFormat* paraFormat, size_t start,
                       size_t end = npos) const;

    bool HasLinks() const { return (flags_ & Flag_HasLinks) != 0; }
    void SetHasLinks() { flags_ |= Flag_HasLinks; }
    bool IsNewLineCR() const { return (flags_ & Flag_NewLineIsCR) != 0; }
    void SetNewLineIsCR(bool on);

    const GmvTextCharFormat* GetDefaultCharFormat() const { return defaultCharFormat_; }
    const GmvTextParaFormat* GetDefaultParaFormat() const { return defaultParaFormat_; }

    // ---- Changes --------------------------------------------------------------------
    // Append at the end (length -1: up to a NUL; a NUL always ends the text). Without the
    // CR-LF flag CR LF makes one break, with it two. Null formats mean the defaults.
    // Return the characters added.
    size_t AppendString(const char* utf8, ptrdiff_t length = -1, bool crlf = false,
                        const GmvTextCharFormat* charFormat = nullptr, const GmvTextParaFormat* paraFormat = nullptr);
    size_t AppendStringW(const char16_t* text, ptrdiff_t length = -1, bool crlf = false,
                         const GmvTextCharFormat* charFormat = nullptr, const GmvTextParaFormat* paraFormat = nullptr);
    size_t InsertString(const char16_t* text, size_t index, ptrdiff_t length = -1, bool crlf = false,
                        const GmvTextCharFormat* charFormat = nullptr, const GmvTextParaFormat* paraFormat = nullptr);
    // Inserts `count` characters of another document with their formats.
    size_t InsertStyledText(const GmvStyledText& other, size_t index, size_t count = npos);
    void Remove(size_t index, size_t count = npos);
    void SetTextFormat(const GmvTextCharFormat& format, size_t start, size_t end = npos);
    void SetParagraphFormat(const GmvTextParaFormat& format, size_t start, size_t end = npos);
    void SetDefaultCharFormat(const GmvTextCharFormat& format);
    void SetDefaultCharFormatShared(GmvTextCharFormat* format);
    void SetDefaultParaFormat(const GmvTextParaFormat& format);
    void SetDefaultParaFormatShared(GmvTextParaFormat* format);
    // The defaults a text field starts from: both formats' InitDefaults.
    void InitDefaultFormats();
    // Leaves the document without paragraphs; raises nothing.
    void Clear();
    // Clear, then append with the default formats and the CR-LF flag set.
    void SetText(const char* utf8, ptrdiff_t length = -1);
    void SetTextW(const char16_t* text, ptrdiff_t length = -1);
    // Fills the target with a copy of the range.
    void CopyStyledText(GmvStyledText* target, size_t start, size_t end = npos) const;
    // A new document (in the allocator's heap, sharing this document's allocator) holding a
    // copy of the range; null without memory.
    GmvStyledText* CopyStyledText(size_t start, size_t end = npos);

    // ---- htmlText -------------------------------------------------------------------
    // Reads htmlText onto the end of the document (see GmvHtmlReader); always true.
    bool ParseHtml(const char16_t* text, size_t length, GmvTextHtmlImageList* images = nullptr,
                   bool multiline = true, bool condenseWhite = false, const GmvTextStyleLookup* styles = nullptr);
    bool ParseHtml(const char* utf8, size_t length, GmvTextHtmlImageList* images = nullptr, bool multiline = true,
                   bool condenseWhite = false, const GmvTextStyleLookup* styles = nullptr);
    // The document as htmlText, UTF-8.
    void GetHtml(GString* out) const;

    // ---- Paragraph building blocks ------------------------------------------------------
    // A new paragraph with the format (null: the default), at the end or before position
    // `at`. Null without memory.
    GmvTextParagraph* AppendNewParagraph(const GmvTextParaFormat* format = nullptr);
    GmvTextParagraph* InsertNewParagraph(size_t at, const GmvTextParaFormat* format = nullptr);
    GmvTextParagraph* AppendCopyOfParagraph(const GmvTextParagraph& source);
    GmvTextParagraph* InsertCopyOfParagraph(size_t at, const GmvTextParagraph& source);
    void RemoveParagraph(size_t at);
    // The start indices from paragraph `from` on.
    void UpdateStartIndices(size_t from = 0);
    // Gives the document a last paragraph ending with a line break or a NUL.
    void EnsureTermNull();

protected:
    virtual void OnTextInserting(size_t position, size_t length, const char* text);
    virtual void OnTextInsertingW(size_t position, size_t length, const char16_t* text);
    virtual void OnTextRemoving(size_t position, size_t length);
    virtual void OnParagraphRemoving(const GmvTextParagraph& paragraph);

private:
    friend class GmvHtmlReader;
    class SharedFormats;

    bool ReserveParagraphs(size_t n);
    void ShrinkParagraphs();
    bool InsertParagraphAt(size_t at, GmvTextParagraph* p);
    void DestroyParagraph(GmvTextParagraph* p);
    // Moves the paragraph's characters from `offset` on into a new paragraph after it,
    // with `format`. Returns the new paragraph's position, or npos.
    size_t SplitParagraph(size_t at, size_t offset, GmvTextParaFormat* format);
    // Appends or inserts the text from the paragraph at `at`, offset `offset`, splitting
    // at breaks; returns the characters stored.
    size_t PutText(const char16_t* text, size_t length, bool crlf, size_t at, size_t offset,
                   GmvTextCharFormat* charFormat, GmvTextParaFormat* splitFormat, bool appendNew);
    // Appends n characters; the paragraph format also goes to an empty last paragraph
    // when `formatEmptyLast`.
    size_t AppendText(const char16_t* text, size_t n, bool crlf, const GmvTextCharFormat* charFormat,
                      const GmvTextParaFormat* paraFormat, bool formatEmptyLast);
    static size_t MeasureText(const char16_t* text, ptrdiff_t length);
    void NoteLink(const GmvTextCharFormat* format);

    GmvTextAllocator* allocator_ = nullptr;
    GmvTextParagraph** paragraphs_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    GmvTextParaFormat* defaultParaFormat_ = nullptr;
    GmvTextCharFormat* defaultCharFormat_ = nullptr;
    uint8_t flags_ = 0;
};
