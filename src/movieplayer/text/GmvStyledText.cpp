/*
 * Keeps styled text as an array of paragraph pointers; each paragraph holds its characters, their
 * character formats, a shared paragraph format and the index in the whole text where it begins.
 * Text changes clamp their range, edit one or more paragraphs, then call UpdateStartIndices from
 * the first touched paragraph and EnsureTermNull so the last paragraph gets a terminator when it
 * does not end in a new line. Lookups rely on those start indices being ascending and current.
 * Formats are shared, reference-counted instances from the allocator: methods hold them through
 * Held or SharedFormats and give back their own reference before returning. Incoming CR and LF
 * characters each can end a paragraph, and are stored as GetNewLineChar.
 */
#include "movieplayer/text/GmvStyledText.h"

#include <cstring>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"

namespace {

// Holds one reference to a shared format for the length of an operation.
template <class T>
class Held {
public:
    // Takes over a reference the caller already holds and never calls AddRef, so the pointer must
    // come from a call that hands out a reference, such as AllocParaFormat, or be AddRef'd first.
    explicit Held(T* p) : p_(p) {}
    ~Held() {
        if (p_) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* Get() const { return p_; }

private:
    T* p_;
};

// Character codes 13 (CR) and 10 (LF) both count as breaks; PutText splits a paragraph after
// either one.
bool IsBreak(char16_t c) { return c == 13 || c == 10; }

}  // namespace

// Takes a reference to a given allocator; with none, GetAllocator makes one. The default paragraph
// and character formats are then shared copies from that allocator, and stay null if no allocator
// could be had.
GmvStyledText::GmvStyledText(GmvTextAllocator* allocator) : allocator_(allocator) {
    if (allocator_) allocator_->AddRef();
    GmvTextAllocator* a = GetAllocator();
    if (!a) return;
    defaultParaFormat_ = a->AllocParaFormat(GmvTextParaFormat());
    defaultCharFormat_ = a->AllocCharFormat(a->GetDefaultCharFormat());
}

// Clear frees the paragraph array only when it has more than one slot, so whatever block it kept
// is freed here; defaults and the allocator go last, after the paragraphs that may use them.
GmvStyledText::~GmvStyledText() {
    Clear();
    GMemoryHeap::FreeBlock(paragraphs_);
    if (defaultParaFormat_) defaultParaFormat_->Release();
    if (defaultCharFormat_) defaultCharFormat_->Release();
    if (allocator_) allocator_->Release();
}

// Made lazily on the heap that owns this object, else the global heap; if neither exists this
// returns null and callers back out.
GmvTextAllocator* GmvStyledText::GetAllocator() {
    if (!allocator_) {
        GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
        if (!heap) heap = GMemoryHeap::GetGlobalHeap();
        if (heap) allocator_ = new (heap) GmvTextAllocator(heap);
    }
    return allocator_;
}

// Hooks called before a change with its position, count and text; here they do nothing.
void GmvStyledText::OnTextInserting(size_t, size_t, const char*) {}
void GmvStyledText::OnTextInsertingW(size_t, size_t, const char16_t*) {}
void GmvStyledText::OnTextRemoving(size_t, size_t) {}
void GmvStyledText::OnParagraphRemoving(const GmvTextParagraph&) {}

// The flag survives Clear, which resets only the link flag.
void GmvStyledText::SetNewLineIsCR(bool on) {
    if (on) flags_ |= Flag_NewLineIsCR;
    else flags_ &= uint8_t(~Flag_NewLineIsCR);
}

// Only ever sets the link flag; only Clear resets it, so removing linked text leaves it on.
void GmvStyledText::NoteLink(const GmvTextCharFormat* format) {
    if (format && format->HasUrl()) flags_ |= Flag_HasLinks;
}

// ---- Paragraph array ------------------------------------------------------------------

bool GmvStyledText::ReserveParagraphs(size_t n) {
    // Grows to n plus a quarter plus one: asking for 8 gives 11 slots, so repeated single inserts
    // do not reallocate each time. A failed reallocation returns false with paragraphs_ and
    // capacity_ unchanged.
    if (n <= capacity_) return true;
    const size_t cap = n + n / 4 + 1;
    void* mem = paragraphs_ ? GMemoryHeap::ReallocBlock(paragraphs_, cap * sizeof(GmvTextParagraph*)) : nullptr;
    // The first block comes from the allocator's heap, or the global heap when no allocator
    // exists; later growth reallocates that block.
    if (!paragraphs_) {
        GMemoryHeap* heap = allocator_ ? allocator_->GetHeap() : GMemoryHeap::GetGlobalHeap();
        mem = heap ? heap->Alloc(cap * sizeof(GmvTextParagraph*)) : nullptr;
    }
    if (!mem) return false;
    paragraphs_ = static_cast<GmvTextParagraph**>(mem);
    capacity_ = cap;
    return true;
}

void GmvStyledText::ShrinkParagraphs() {
    // Shrinks to the exact count only once fewer than half the slots are used: 3 paragraphs in 11
    // slots shrinks to 3, 6 in 11 does not. An empty array keeps its block.
    if (count_ * 2 >= capacity_ || count_ == 0) return;
    if (void* mem = GMemoryHeap::ReallocBlock(paragraphs_, count_ * sizeof(GmvTextParagraph*))) {
        paragraphs_ = static_cast<GmvTextParagraph**>(mem);
        capacity_ = count_;
    }
}

// Only places the pointer; start indices are left stale for the caller to fix with
// UpdateStartIndices. An out-of-range position appends.
bool GmvStyledText::InsertParagraphAt(size_t at, GmvTextParagraph* p) {
    if (at > count_) at = count_;
    if (!ReserveParagraphs(count_ + 1)) return false;
    // Shifts the pointers from at onward one slot right; at equal to count_ moves nothing.
    std::memmove(paragraphs_ + at + 1, paragraphs_ + at, (count_ - at) * sizeof(GmvTextParagraph*));
    paragraphs_[at] = p;
    ++count_;
    return true;
}

// Removal and failed inserts both destroy paragraphs through this one point.
void GmvStyledText::DestroyParagraph(GmvTextParagraph* p) { delete p; }

// Out-of-range positions are ignored; start indices after the gap are not updated here.
void GmvStyledText::RemoveParagraph(size_t at) {
    if (at >= count_) return;
    DestroyParagraph(paragraphs_[at]);
    std::memmove(paragraphs_ + at, paragraphs_ + at + 1, (count_ - at - 1) * sizeof(GmvTextParagraph*));
    --count_;
    ShrinkParagraphs();
}

// Each paragraph starts at the previous start plus the previous length, so the pass is right only
// if paragraph from-1 is already correct; paragraph 0 is set to 0. Example: lengths 3 and 4 from 0
// give starts 0, 3 and 7 for three paragraphs.
void GmvStyledText::UpdateStartIndices(size_t from) {
    for (size_t i = from; i < count_; ++i) {
        const size_t start = i == 0 ? 0 : paragraphs_[i - 1]->GetStartIndex() + paragraphs_[i - 1]->GetLength();
        paragraphs_[i]->SetStartIndex(start);
    }
}

// Returns the new paragraph, or null with nothing left behind. The given format, or the default,
// becomes a shared instance; Held gives back the reference AllocParaFormat handed out once the
// paragraph has been given it.
GmvTextParagraph* GmvStyledText::InsertNewParagraph(size_t at, const GmvTextParaFormat* format) {
    GmvTextAllocator* a = GetAllocator();
    if (!a) return nullptr;
    GmvTextParagraph* p = a->AllocParagraph();
    if (!p) return nullptr;
    if (at > count_) at = count_;
    if (!InsertParagraphAt(at, p)) {
        DestroyParagraph(p);
        return nullptr;
    }
    const GmvTextParaFormat* f = format ? format : defaultParaFormat_;
    if (f) {
        Held<GmvTextParaFormat> shared(a->AllocParaFormat(*f));
        p->SetFormatShared(shared.Get());
    }
    UpdateStartIndices(at);
    return p;
}

GmvTextParagraph* GmvStyledText::AppendNewParagraph(const GmvTextParaFormat* format) {
    return InsertNewParagraph(count_, format);
}

// Like InsertNewParagraph, but the allocator copies the source paragraph and no format is set
// here.
GmvTextParagraph* GmvStyledText::InsertCopyOfParagraph(size_t at, const GmvTextParagraph& source) {
    GmvTextAllocator* a = GetAllocator();
    if (!a) return nullptr;
    GmvTextParagraph* p = a->AllocParagraphCopy(source);
    if (!p) return nullptr;
    if (at > count_) at = count_;
    if (!InsertParagraphAt(at, p)) {
        DestroyParagraph(p);
        return nullptr;
    }
    UpdateStartIndices(at);
    return p;
}

GmvTextParagraph* GmvStyledText::AppendCopyOfParagraph(const GmvTextParagraph& source) {
    return InsertCopyOfParagraph(count_, source);
}

// Cuts paragraph at in two: characters from offset on move to a new paragraph after it, which
// takes the given format or else the first one's. Only the new paragraph's start index is set;
// later ones stay stale. Returns the new position, or npos with paragraph at untouched. Requires
// at < count_. Example: "hello" split at 2 leaves "he" and a new "llo" starting two past it.
size_t GmvStyledText::SplitParagraph(size_t at, size_t offset, GmvTextParaFormat* format) {
    GmvTextParagraph* p = paragraphs_[at];
    GmvTextParagraph* q = GetAllocator() ? allocator_->AllocParagraph() : nullptr;
    if (!q) return npos;
    if (!InsertParagraphAt(at + 1, q)) {
        DestroyParagraph(q);
        return npos;
    }
    q->SetFormatShared(format ? format : p->GetFormat());
    // An offset at or past the stored size moves nothing and leaves the new paragraph empty.
    if (offset < p->GetSize()) {
        q->Copy(allocator_, *p, offset, 0, p->GetSize() - offset);
        p->Remove(offset);
    }
    q->SetStartIndex(p->GetStartIndex() + p->GetLength());
    return at + 1;
}

// Makes sure a paragraph exists, then gives the last one a terminator when it does not end in a
// new line.
void GmvStyledText::EnsureTermNull() {
    if (count_ == 0 && !AppendNewParagraph()) return;
    GmvTextParagraph* last = paragraphs_[count_ - 1];
    if (!last->HasNewLine()) last->AppendTermNull(GetAllocator(), defaultCharFormat_);
}

// ---- Queries --------------------------------------------------------------------------

size_t GmvStyledText::GetLength() const {
    // The code treats GetSize as counting the terminator that GetLength leaves out, so terminators
    // add nothing to the text length.
    if (count_ == 0) return 0;
    const GmvTextParagraph* last = paragraphs_[count_ - 1];
    return last->GetStartIndex() + last->GetLength();
}

// Binary search for the last paragraph whose start is at or below index. An index past that
// paragraph's stored characters gives null, except that an empty paragraph matches at its own
// start. Example: paragraphs starting at 0 and 4, the second storing 3 characters: index 5 gives
// the second with offset 1, index 7 gives null. When empty paragraphs share a start the search
// lands on the last of them.
GmvTextParagraph* GmvStyledText::GetParagraphByIndex(size_t index, size_t* offset, size_t* position) const {
    size_t lo = 0, hi = count_;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (paragraphs_[mid]->GetStartIndex() <= index) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return nullptr;
    GmvTextParagraph* p = paragraphs_[lo - 1];
    const size_t start = p->GetStartIndex();
    if (index >= start + p->GetSize() && index != start) return nullptr;
    if (offset) *offset = index - start;
    if (position) *position = lo - 1;
    return p;
}

// Falls back to the last paragraph for an index past the text, with the offset clamped to its
// stored size; null only when there are no paragraphs.
GmvTextParagraph* GmvStyledText::GetNearestParagraphByIndex(size_t index, size_t* offset, size_t* position) const {
    GmvTextParagraph* p = GetParagraphByIndex(index, offset, position);
    if (p || count_ == 0) return p;
    p = paragraphs_[count_ - 1];
    if (offset) {
        const size_t rel = index > p->GetStartIndex() ? index - p->GetStartIndex() : 0;
        *offset = rel < p->GetSize() ? rel : p->GetSize();
    }
    if (position) *position = count_ - 1;
    return p;
}

// Joins every paragraph's text without terminators and converts it to UTF-8 through a growable
// string on the global heap.
void GmvStyledText::GetText(GString* out) const {
    GGrowString text(GMemoryHeap::GetGlobalHeap());
    for (size_t i = 0; i < count_; ++i) text.AppendWide(paragraphs_[i]->GetText(), ptrdiff_t(paragraphs_[i]->GetLength()));
    out->AssignFromGrow(text);
}

void GmvStyledText::GetTextW(GWideTextBuffer* out) const { GetTextRangeW(out, 0, npos); }

// The range is clamped to the text with start never past end; returns the characters copied, and
// once Resize succeeds and a buffer exists the result is null-terminated. Copying begins at the
// offset in the first paragraph and at 0 in each later one.
size_t GmvStyledText::GetTextRangeW(GWideTextBuffer* out, size_t start, size_t end) const {
    const size_t length = GetLength();
    if (end > length) end = length;
    if (start > end) start = end;
    if (!out->Resize(end - start)) return 0;
    char16_t* dst = out->GetBuffer();
    size_t n = 0;
    size_t at = 0;
    size_t offset = 0;
    if (start < end && GetParagraphByIndex(start, &offset, &at)) {
        for (size_t i = at; i < count_ && n < end - start; ++i, offset = 0) {
            const GmvTextParagraph* p = paragraphs_[i];
            size_t take = p->GetLength() - offset;
            if (take > end - start - n) take = end - start - n;
            std::memcpy(dst + n, p->GetText() + offset, take * sizeof(char16_t));
            n += take;
        }
    }
    if (dst) dst[n] = 0;
    return n;
}

// Each output falls back to the document default when no paragraph holds index or it has no such
// format; the return says whether a paragraph was found.
bool GmvStyledText::GetFormatsAt(size_t index, const GmvTextCharFormat** charFormat,
                                 const GmvTextParaFormat** paraFormat) const {
    size_t offset = 0;
    const GmvTextParagraph* p = GetParagraphByIndex(index, &offset);
    const GmvTextCharFormat* cf = p ? p->GetTextFormatAt(offset) : nullptr;
    const GmvTextParaFormat* pf = p ? p->GetFormat() : nullptr;
    if (charFormat) *charFormat = cf ? cf : defaultCharFormat_;
    if (paraFormat) *paraFormat = pf ? pf : defaultParaFormat_;
    return p != nullptr;
}

// Character formats of every touched piece are intersected, so the result keeps only what the
// whole range shares. A paragraph format joins only if its paragraph starts at or after start, so
// the paragraph start falls inside counts only when start is its first index. With an empty range
// both outputs are default-constructed.
void GmvStyledText::GetTextFormat(GmvTextCharFormat* charFormat, GmvTextParaFormat* paraFormat, size_t start,
                                  size_t end) const {
    const size_t length = GetLength();
    if (end > length) end = length;
    GmvTextCharFormat cf;
    GmvTextParaFormat pf;
    bool haveChar = false, havePara = false;
    size_t at = 0, offset = 0;
    if (start < end && GetParagraphByIndex(start, &offset, &at)) {
        for (size_t i = at; i < count_; ++i, offset = 0) {
            const GmvTextParagraph* p = paragraphs_[i];
            if (p->GetStartIndex() >= end) break;
            // The character range is clipped to this paragraph's text, leaving out its terminator.
            size_t to = end - p->GetStartIndex();
            if (to > p->GetLength()) to = p->GetLength();
            GmvTextCharFormat part;
            if (offset < to && p->GetTextFormat(&part, offset, to)) {
                if (haveChar) cf = cf.Intersect(part);
                else cf = part;
                haveChar = true;
            }
            if (p->GetStartIndex() >= start && p->GetFormat()) {
                if (havePara) pf = pf.Intersect(*p->GetFormat());
                else pf = *p->GetFormat();
                havePara = true;
            }
        }
    }
    if (charFormat) *charFormat = cf;
    if (paraFormat) *paraFormat = pf;
}

// ---- Text changes -------------------------------------------------------------------

size_t GmvStyledText::MeasureText(const char16_t* text, ptrdiff_t length) {
    if (!text) return 0;
    size_t n = 0;
    // A NUL ends the text whatever length was given.
    if (length < 0) {
        while (text[n]) ++n;
    } else {
        while (n < size_t(length) && text[n]) ++n;
    }
    return n;
}

// Stores text into paragraph at from offset on, one piece per line: a piece runs up to and
// including its break, which is rewritten as the new-line character, and the paragraph is then
// split after it so whatever followed the insertion point moves on. Returns characters stored;
// start indices are left to the caller. With crlf set, CR and LF break separately: "a\r\nb" stores
// "a" with a break, a paragraph holding only a break, then "b".
size_t GmvStyledText::PutText(const char16_t* text, size_t length, bool crlf, size_t at, size_t offset,
                              GmvTextCharFormat* charFormat, GmvTextParaFormat* splitFormat, bool appendNew) {
    const char16_t newLine = GetNewLineChar();
    size_t added = 0;
    size_t i = 0;
    while (i < length) {
        GmvTextParagraph* p = paragraphs_[at];
        size_t j = i;
        while (j < length && !IsBreak(text[j])) ++j;
        const bool hasBreak = j < length;
        const size_t piece = hasBreak ? j - i + 1 : j - i;
        size_t next = hasBreak ? j + 1 : j;
        // Without the CR-LF flag, CR LF is one break: the LF is dropped.
        if (hasBreak && !crlf && text[j] == 13 && j + 1 < length && text[j + 1] == 10) ++next;
        // The skipped LF of a CR LF pair is never stored, so it is not counted in added.
        const size_t put = p->InsertString(allocator_, text + i, offset, ptrdiff_t(piece), charFormat);
        added += put;
        if (put < piece) break;  // out of memory: keep what was stored
        if (hasBreak) {
            if (text[j] != newLine) p->SetCharAt(offset + piece - 1, newLine);
            // When appending, new paragraphs get the given paragraph format; when inserting they
            // keep the split paragraph's, so the moved tail keeps its formatting.
            const size_t q = SplitParagraph(at, offset + piece, appendNew ? splitFormat : nullptr);
            if (q == npos) break;
            at = q;
            offset = 0;
        } else {
            offset += piece;
        }
        i = next;
    }
    return added;
}

// The shared instances of the formats given (or of the defaults) for one change.
class GmvStyledText::SharedFormats {
public:
    // Null arguments mean the document defaults; with no allocator both pointers stay null and
    // callers return 0.
    SharedFormats(GmvStyledText& doc, const GmvTextCharFormat* charFormat, const GmvTextParaFormat* paraFormat)
        : allocator(doc.GetAllocator()) {
        const GmvTextCharFormat* cf = charFormat ? charFormat : doc.defaultCharFormat_;
        const GmvTextParaFormat* pf = paraFormat ? paraFormat : doc.defaultParaFormat_;
        if (!allocator) return;
        if (cf) charShared = allocator->AllocCharFormat(*cf);
        if (pf) paraShared = allocator->AllocParaFormat(*pf);
    }
    // Gives back only the references this object took, once the change is done.
    ~SharedFormats() {
        if (charShared) charShared->Release();
        if (paraShared) paraShared->Release();
    }
    SharedFormats(const SharedFormats&) = delete;
    SharedFormats& operator=(const SharedFormats&) = delete;

    GmvTextAllocator* allocator;
    GmvTextCharFormat* charShared = nullptr;
    GmvTextParaFormat* paraShared = nullptr;
};

// Appends after the last paragraph's text: its terminator is dropped first so the new text joins
// it, and the possibly new last paragraph then gets a terminator in the given character format.
// formatEmptyLast lets an empty last paragraph take the new paragraph format; AppendStringW asks
// for this and AppendString does not. Returns characters stored.
size_t GmvStyledText::AppendText(const char16_t* text, size_t n, bool crlf, const GmvTextCharFormat* charFormat,
                                 const GmvTextParaFormat* paraFormat, bool formatEmptyLast) {
    SharedFormats f(*this, charFormat, paraFormat);
    if (!f.allocator) return 0;
    if (count_ == 0) {
        if (!AppendNewParagraph(f.paraShared)) return 0;
    } else if (formatEmptyLast && paragraphs_[count_ - 1]->GetLength() == 0 && f.paraShared) {
        paragraphs_[count_ - 1]->SetFormatShared(f.paraShared);
    }
    // The paragraph the text starts in, kept for recomputing start indices from there.
    const size_t at = count_ - 1;
    GmvTextParagraph* last = paragraphs_[at];
    if (last->HasTermNull()) last->Remove(last->GetSize() - 1);
    const size_t added = PutText(text, n, crlf, at, last->GetSize(), f.charShared, f.paraShared, true);
    paragraphs_[count_ - 1]->AppendTermNull(f.allocator, f.charShared);
    UpdateStartIndices(at);
    EnsureTermNull();
    NoteLink(f.charShared);
    return added;
}

size_t GmvStyledText::AppendStringW(const char16_t* text, ptrdiff_t length, bool crlf,
                                    const GmvTextCharFormat* charFormat, const GmvTextParaFormat* paraFormat) {
    const size_t n = MeasureText(text, length);
    OnTextInsertingW(count_ ? paragraphs_[count_ - 1]->GetStartIndex() : 0, n, text);
    return AppendText(text, n, crlf, charFormat, paraFormat, true);
}

size_t GmvStyledText::AppendString(const char* utf8, ptrdiff_t length, bool crlf,
                                   const GmvTextCharFormat* charFormat, const GmvTextParaFormat* paraFormat) {
    // Null reads as empty text; a negative length measures up to the first NUL.
    if (!utf8) utf8 = "";
    const size_t bytes = length < 0 ? std::strlen(utf8) : size_t(length);
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    // One UTF-16 unit per byte plus one for a terminator is enough, since no UTF-8 sequence
    // decodes to more units than it has bytes.
    char16_t* wide = static_cast<char16_t*>(heap ? heap->Alloc((bytes + 1) * sizeof(char16_t)) : nullptr);
    size_t added = 0;
    if (wide) {
        const size_t n = GUtf8::DecodeBytes(wide, utf8, bytes);
        OnTextInserting(count_ ? paragraphs_[count_ - 1]->GetStartIndex() : 0, n, utf8);
        added = AppendText(wide, n, crlf, charFormat, paraFormat, false);
    }
    GMemoryHeap::FreeBlock(wide);
    // Runs even when the buffer could not be allocated, so the document still gets a paragraph and
    // a terminator.
    EnsureTermNull();
    return added;
}

// Inserts at index, clamped to the text's length; positions past the end resolve to the last
// paragraph. Breaks in the text split paragraphs, and the split-off tails keep the target
// paragraph's format. Returns characters stored.
size_t GmvStyledText::InsertString(const char16_t* text, size_t index, ptrdiff_t length, bool crlf,
                                   const GmvTextCharFormat* charFormat, const GmvTextParaFormat* paraFormat) {
    const size_t n = MeasureText(text, length);
    OnTextInsertingW(index, n, text);
    SharedFormats f(*this, charFormat, paraFormat);
    if (!f.allocator) return 0;
    const size_t length_ = GetLength();
    if (index > length_) index = length_;
    if (count_ == 0 && !AppendNewParagraph(f.paraShared)) return 0;
    size_t offset = 0, at = 0;
    GmvTextParagraph* p = GetNearestParagraphByIndex(index, &offset, &at);
    size_t added = 0;
    if (n > 0) {
        // A paragraph that holds nothing but its terminator takes the new text's format.
        if (p->GetSize() == 0 || (p->GetSize() == 1 && (p->HasTermNull() || p->HasNewLine())))
            if (f.paraShared) p->SetFormatShared(f.paraShared);
        // A null split format means paragraphs made by breaks keep the format of the one being
        // split.
        added = PutText(text, n, crlf, at, offset, f.charShared, nullptr, false);
    }
    UpdateStartIndices(at);
    EnsureTermNull();
    NoteLink(f.charShared);
    return added;
}

// Copies up to count characters of other, paragraph by paragraph, into this text at index. Each
// source paragraph's text lands at the current offset; a copy that starts at offset 0 also takes
// the source's paragraph format. After a whole source paragraph ending in a new line, the target
// is split there. Returns the clamped count, not what was stored.
size_t GmvStyledText::InsertStyledText(const GmvStyledText& other, size_t index, size_t count) {
    if (other.count_ == 0) return 0;
    const size_t otherLength = other.GetLength();
    if (count > otherLength) count = otherLength;
    if (count == 0) return 0;
    OnTextInserting(index, count, "");
    GmvTextAllocator* a = GetAllocator();
    if (!a) return 0;
    const size_t length = GetLength();
    if (index > length) index = length;
    if (count_ == 0 && !AppendNewParagraph()) return 0;
    size_t offset = 0, at = 0;
    GetNearestParagraphByIndex(index, &offset, &at);
    const size_t firstAt = at;
    // The paragraph's tail keeps the paragraph's own format wherever it ends up.
    GmvTextParaFormat* own = paragraphs_[at]->GetFormat();
    // Extra reference because SetFormatShared below may replace this paragraph's format while
    // later splits still hand out own; Held gives the reference back at the end.
    if (own) own->AddRef();
    Held<GmvTextParaFormat> ownHeld(own);
    const char16_t newLine = GetNewLineChar();
    size_t remaining = count;
    for (size_t si = 0; si < other.count_ && remaining > 0; ++si) {
        const GmvTextParagraph* s = other.paragraphs_[si];
        const size_t sLength = s->GetLength();
        const size_t n = remaining < sLength ? remaining : sLength;
        GmvTextParagraph* p = paragraphs_[at];
        // Only the source's text is copied, never its terminator, since n is at most its
        // GetLength.
        const size_t put = p->Copy(a, *s, 0, offset, n);
        if (offset == 0 && s->GetFormat()) {
            Held<GmvTextParaFormat> shared(a->AllocParaFormat(*s->GetFormat()));
            if (shared.Get()) p->SetFormatShared(shared.Get());
        }
        remaining -= n;
        if (put < n) break;
        // A partial source paragraph, or one without a break, leaves the offset moving on inside
        // the same target paragraph.
        if (n == sLength && s->HasNewLine()) {
            if (p->GetCharAt(offset + n - 1) != newLine) p->SetCharAt(offset + n - 1, newLine);
            const size_t q = SplitParagraph(at, offset + n, own);
            if (q == npos) break;
            at = q;
            offset = 0;
        } else {
            offset += n;
        }
    }
    // The link flag comes over from the whole other document, whatever part was copied.
    if (other.HasLinks()) flags_ |= Flag_HasLinks;
    UpdateStartIndices(firstAt);
    EnsureTermNull();
    return count;
}

// Removes count characters from index, clamped to the text. Example: paragraphs "ab\n", "cd\n",
// "ef"; Remove(1, 4) cuts "b\n" from the first, reaching its end, leaving 2 to go; the second's
// size of 3 is more, so it is not dropped whole: "cd" is cut from it and its remaining "\n" joins
// the first, giving "a\n" and "ef".
void GmvStyledText::Remove(size_t index, size_t count) {
    const size_t length = GetLength();
    if (index >= length) return;
    if (count > length - index) count = length - index;
    if (count == 0) return;
    OnTextRemoving(index, count);
    size_t offset = 0, at = 0;
    GmvTextParagraph* p = GetParagraphByIndex(index, &offset, &at);
    if (!p) return;
    const size_t pLength = p->GetLength();
    // The first cut stops at the end of this paragraph's text, break included and terminator
    // excluded.
    const size_t inFirst = count < pLength - offset ? count : pLength - offset;
    p->Remove(offset, offset + inFirst);
    size_t remaining = count - inFirst;
    const bool reachedEnd = offset + inFirst == pLength;
    // Paragraphs lying wholly inside the range go.
    while (remaining > 0 && at + 1 < count_ && paragraphs_[at + 1]->GetSize() <= remaining) {
        remaining -= paragraphs_[at + 1]->GetSize();
        OnParagraphRemoving(*paragraphs_[at + 1]);
        RemoveParagraph(at + 1);
    }
    // The first paragraph lost its break: the rest of the next one joins it.
    if (reachedEnd && at + 1 < count_) {
        GmvTextParagraph* q = paragraphs_[at + 1];
        q->Remove(0, remaining);
        p->Copy(allocator_, *q, 0, p->GetSize(), q->GetSize());
        OnParagraphRemoving(*q);
        RemoveParagraph(at + 1);
    }
    UpdateStartIndices(at);
    EnsureTermNull();
}

// The range is clamped to the text; an empty range changes nothing. Each touched paragraph gets
// the format from the offset in it up to the range end.
void GmvStyledText::SetTextFormat(const GmvTextCharFormat& format, size_t start, size_t end) {
    const size_t length = GetLength();
    if (end > length) end = length;
    if (start >= end) return;
    GmvTextAllocator* a = GetAllocator();
    if (!a) return;
    size_t offset = 0, at = 0;
    if (!GetParagraphByIndex(start, &offset, &at)) return;
    for (size_t i = at; i < count_; ++i, offset = 0) {
        GmvTextParagraph* p = paragraphs_[i];
        if (p->GetStartIndex() >= end) break;
        size_t to = end - p->GetStartIndex();
        if (to >= p->GetLength()) to = p->GetSize();  // the NUL goes with the text before it
        p->SetTextFormat(a, format, offset, to);
    }
    NoteLink(&format);
}

// Only paragraphs that start inside [start, end) change; one that start falls in the middle of
// keeps its format. end is not clamped, so npos reaches the last paragraph.
void GmvStyledText::SetParagraphFormat(const GmvTextParaFormat& format, size_t start, size_t end) {
    GmvTextAllocator* a = GetAllocator();
    if (!a) return;
    for (size_t i = 0; i < count_; ++i) {
        GmvTextParagraph* p = paragraphs_[i];
        if (p->GetStartIndex() >= end) break;
        if (p->GetStartIndex() >= start) p->SetFormat(a, format);
    }
}

// The old default is replaced only once the new shared instance exists, so a failed allocation
// keeps it.
void GmvStyledText::SetDefaultCharFormat(const GmvTextCharFormat& format) {
    GmvTextAllocator* a = GetAllocator();
    if (!a) return;
    GmvTextCharFormat* shared = nullptr;
    if (format.GetImageDesc()) {
        // The default never carries a picture; it keeps only the mark that one stood here.
        GmvTextCharFormat copy(format, nullptr);
        copy.SetImageDesc(nullptr);
        shared = a->AllocCharFormat(copy);
    } else {
        shared = a->AllocCharFormat(format);
    }
    if (!shared) return;
    if (defaultCharFormat_) defaultCharFormat_->Release();
    defaultCharFormat_ = shared;
}

// Adopts the caller's instance by taking a reference; AddRef comes before Release so passing the
// current default does not drop it. A format with an image goes through the copying path instead.
void GmvStyledText::SetDefaultCharFormatShared(GmvTextCharFormat* format) {
    if (!format) return;
    if (format->GetImageDesc()) {
        SetDefaultCharFormat(*format);
        return;
    }
    format->AddRef();
    if (defaultCharFormat_) defaultCharFormat_->Release();
    defaultCharFormat_ = format;
}

void GmvStyledText::SetDefaultParaFormat(const GmvTextParaFormat& format) {
    GmvTextAllocator* a = GetAllocator();
    GmvTextParaFormat* shared = a ? a->AllocParaFormat(format) : nullptr;
    if (!shared) return;
    if (defaultParaFormat_) defaultParaFormat_->Release();
    defaultParaFormat_ = shared;
}

// As SetDefaultCharFormatShared, without the image check.
void GmvStyledText::SetDefaultParaFormatShared(GmvTextParaFormat* format) {
    if (!format) return;
    format->AddRef();
    if (defaultParaFormat_) defaultParaFormat_->Release();
    defaultParaFormat_ = format;
}

// Both defaults are rebuilt from InitDefaults, the character format on the allocator's heap, or a
// null heap when there is no allocator.
void GmvStyledText::InitDefaultFormats() {
    GmvTextCharFormat cf(GetAllocator() ? allocator_->GetHeap() : nullptr);
    cf.InitDefaults();
    GmvTextParaFormat pf;
    pf.InitDefaults();
    SetDefaultCharFormat(cf);
    SetDefaultParaFormat(pf);
}

// A one-slot array is kept for reuse; larger ones are freed. Only the link flag is reset.
void GmvStyledText::Clear() {
    for (size_t i = 0; i < count_; ++i) DestroyParagraph(paragraphs_[i]);
    count_ = 0;
    if (capacity_ > 1) {
        GMemoryHeap::FreeBlock(paragraphs_);
        paragraphs_ = nullptr;
        capacity_ = 0;
    }
    flags_ &= uint8_t(~Flag_HasLinks);
}

// Replaces the whole text with the document defaults, CR and LF each counting as its own break.
void GmvStyledText::SetText(const char* utf8, ptrdiff_t length) {
    Clear();
    AppendString(utf8, length, true, defaultCharFormat_, defaultParaFormat_);
}

void GmvStyledText::SetTextW(const char16_t* text, ptrdiff_t length) {
    Clear();
    AppendStringW(text, length, true, defaultCharFormat_, defaultParaFormat_);
}

// Rebuilds target from [start, end) of this text after clearing it; a target equal to this is
// refused. Each touched paragraph becomes a new target paragraph with the source's paragraph
// format and the clipped characters. If the last copied piece ends in a new line, an empty
// paragraph with the same format follows it.
void GmvStyledText::CopyStyledText(GmvStyledText* target, size_t start, size_t end) const {
    if (!target || target == this) return;
    target->Clear();
    const size_t length = GetLength();
    if (end > length) end = length;
    if (start > end) start = end;
    target->OnTextInserting(0, end - start, "");
    GmvTextAllocator* a = target->GetAllocator();
    size_t offset = 0, at = 0;
    if (a && start < end && GetParagraphByIndex(start, &offset, &at)) {
        const GmvTextParagraph* last = nullptr;
        for (size_t i = at; i < count_; ++i, offset = 0) {
            const GmvTextParagraph* p = paragraphs_[i];
            if (p->GetStartIndex() >= end) break;
            size_t to = end - p->GetStartIndex();
            if (to > p->GetLength()) to = p->GetLength();
            GmvTextParagraph* q = target->AppendNewParagraph(p->GetFormat());
            if (!q) break;
            q->Copy(a, *p, offset, 0, to - offset);
            last = q;
        }
        if (last && last->HasNewLine()) target->AppendNewParagraph(last->GetFormat());
    }
    // Target paragraphs got their start indices before their text was copied, so all are
    // recomputed here.
    target->UpdateStartIndices(0);
    target->EnsureTermNull();
    // The link flag follows the whole source, not just the copied range.
    if (HasLinks()) target->flags_ |= Flag_HasLinks;
}

// The copy shares this text's allocator and heap and belongs to the caller; null when there is no
// allocator.
GmvStyledText* GmvStyledText::CopyStyledText(size_t start, size_t end) {
    GmvTextAllocator* a = GetAllocator();
    if (!a) return nullptr;
    GmvStyledText* copy = new (a->GetHeap()) GmvStyledText(a);
    if (copy) CopyStyledText(copy, start, end);
    return copy;
}
