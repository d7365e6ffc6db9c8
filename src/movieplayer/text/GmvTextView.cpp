/*
 * Implements a text view that owns a styled document, lays its paragraphs out into a line buffer,
 * and answers scrolling, hit-testing and editing calls against those lines. Setters and document
 * notifications only raise State_ReformatReq or State_CompleteReformatReq, and the queries call
 * FormatIfNeeded before reading lines. Format keeps the lines of paragraphs whose id and
 * modification counter still match, lays out the others with GmvTextFormatter, and may cut a
 * too-wide single line to an ellipsis or switch to shrinking. It then resizes auto-sized bounds,
 * scales text for text auto-size and clamps the scroll positions. An image substitution table
 * keeps prefix keys in sorted order and holds a reference on each image.
 */
#include "movieplayer/text/GmvTextView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/glyph/GmvGlyphRasterKey.h"
#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFormatter.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvTextParagraph.h"

// The view's own document: its change notifications reach the view.
class GmvTextView::Document : public GmvStyledText {
public:
    // Keeps a plain back pointer to the view. Detach clears it, so any notification sent after
    // that is dropped instead of reaching the view.
    explicit Document(GmvTextView* view) : view_(view) {}
    void Detach() { view_ = nullptr; }

protected:
    // All three text edits pass mask 2, which lacks bit 0x100, so they request only an ordinary
    // reformat that can keep unchanged paragraphs.
    void OnTextInserting(size_t, size_t, const char*) override { Notify(); }
    void OnTextInsertingW(size_t, size_t, const char16_t*) override { Notify(); }
    void OnTextRemoving(size_t, size_t) override { Notify(); }
    // A removed paragraph is reported by identity, so the view can mark exactly that paragraph's
    // lines as stale.
    void OnParagraphRemoving(const GmvTextParagraph& paragraph) override {
        if (view_) view_->OnParagraphChanged(paragraph);
    }

private:
    void Notify() {
        if (view_) view_->OnDocumentChanged(2);
    }
    GmvTextView* view_;
};

// The default listener declines every wrap request, so the layout keeps its own break.
bool GmvTextViewListener::WrapLine(GmvTextView*, GmvTextWrapRequest*) { return false; }
void GmvTextViewListener::OnHScrollChanged(GmvTextView*, uint32_t) {}
void GmvTextViewListener::OnVScrollChanged(GmvTextView*, uint32_t) {}
void GmvTextViewListener::OnMaxScrollChanged(GmvTextView*) {}
void GmvTextViewListener::OnFormatted(GmvTextView*) {}
// With no movie to name, the answer is an empty string rather than whatever the caller passed in.
void GmvTextViewListener::GetMovieFileName(GString* name) {
    if (name) name->Clear();
}

// No composition by default. Format then treats the composition length as zero and leaves
// positions unshifted.
const char16_t* GmvTextEditorLink::GetCompositionString(size_t*, size_t*) const { return nullptr; }

// ---- Image substitutions ----------------------------------------------------------------

GmvTextImageSubstitutions::~GmvTextImageSubstitutions() {
    // Releases the one reference Add took on each image before freeing the entry block.
    for (size_t i = 0; i < count_; ++i)
        if (entries_[i].Image) entries_[i].Image->Release();
    GMemoryHeap::FreeBlock(entries_);
}

// Code-unit order in which a key that is a prefix of the text sorts before it; 0 when the
// key matches the start of the text.
int GmvTextImageSubstitutions::Compare(const Entry& e, const char16_t* text, size_t length) {
    for (size_t i = 0; i < e.Length; ++i) {
        // Text that ends before the key does can't match. Returning 1 keeps the scan going.
        if (i >= length) return 1;
        if (e.Key[i] != text[i]) return e.Key[i] < text[i] ? -1 : 1;
    }
    return 0;
}

// Rejects a null or empty key, a key longer than kMaxKey and a null image.
bool GmvTextImageSubstitutions::Add(const char16_t* key, size_t length, GmvTextImageDesc* image) {
    if (!key || length == 0 || length > kMaxKey || !image) return false;
    size_t keyLength = 0;
    // Find treats the new key as text, so any existing key that equals it or is a prefix of it
    // blocks the add. An existing "a" blocks "ab", while an existing "ab" does not block "a".
    if (Find(key, length, &keyLength)) return false;
    size_t at = 0;
    // Finds the sorted slot. The scan stops at the first entry that is greater over the shared
    // prefix, or equal over it but longer, so shorter keys come first. With "ab" and "b" present,
    // "a" goes before "ab". Find scans in this order, so a shorter key wins when several match.
    while (at < count_) {
        const Entry& e = entries_[at];
        const size_t n = std::min<size_t>(e.Length, length);
        int c = 0;
        for (size_t i = 0; i < n && c == 0; ++i) c = e.Key[i] < key[i] ? -1 : (e.Key[i] > key[i] ? 1 : 0);
        if (c > 0 || (c == 0 && e.Length > length)) break;
        ++at;
    }
    if (count_ == capacity_) {
        // Grows by about a quarter and rounds up to a multiple of four. From 4 entries: 5 + 1 = 6,
        // + 3 = 9, rounded down to a multiple of 4 = 8. From 0 entries the first block holds 4.
        const size_t capacity = ((count_ + 1 + (count_ + 1) / 4) + 3) & ~size_t(3);
        // The first block comes from the heap that owns this table. Later blocks are reallocated
        // in place.
        void* grown = entries_ ? GMemoryHeap::ReallocBlock(entries_, capacity * sizeof(Entry))
                               : GMemoryHeap::AllocInHeapOf(this, capacity * sizeof(Entry));
        // On failure the table is left unchanged and the image gets no reference.
        if (!grown) return false;
        entries_ = static_cast<Entry*>(grown);
        capacity_ = capacity;
    }
    // Opens the slot by shifting the tail up one entry. memmove is needed because the ranges
    // overlap.
    std::memmove(entries_ + at + 1, entries_ + at, (count_ - at) * sizeof(Entry));
    Entry& e = entries_[at];
    // Zeroing first leaves the key units past `length` at zero.
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.Key, key, length * sizeof(char16_t));
    e.Length = uint8_t(length);
    e.Image = image;
    image->AddRef();
    ++count_;
    return true;
}

// Removes only the first entry holding this image. It releases the reference before closing the
// gap.
void GmvTextImageSubstitutions::Remove(GmvTextImageDesc* image) {
    for (size_t i = 0; i < count_; ++i)
        if (entries_[i].Image == image) {
            image->Release();
            std::memmove(entries_ + i, entries_ + i + 1, (count_ - i - 1) * sizeof(Entry));
            --count_;
            return;
        }
}

// Returns the first entry in sorted order whose key is a prefix of the text. keyLength is written
// only on a match.
GmvTextImageDesc* GmvTextImageSubstitutions::Find(const char16_t* text, size_t length, size_t* keyLength) const {
    if (!text) return nullptr;
    for (size_t i = 0; i < count_; ++i)
        if (Compare(entries_[i], text, length) == 0) {
            if (keyLength) *keyLength = entries_[i].Length;
            return entries_[i].Image;
        }
    return nullptr;
}

// ---- The view --------------------------------------------------------------------------

GmvTextView::GmvTextView(GmvFontResolver* resolver, GmvLogSink* log) : resolver_(resolver), log_(log) {
    // References taken here are given back in the destructor.
    if (resolver_) resolver_->AddRef();
    if (log_) log_->AddRef();
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
    // The document lives in the heap that owns the view, or in the global heap when the view has
    // none.
    document_ = new (heap ? heap : GGlobalHeap()) Document(this);
}

// Detaching first cuts the document's back pointer and drops the listener and editor before the
// remaining references go.
GmvTextView::~GmvTextView() {
    Detach();
    if (substitutions_) substitutions_->Release();
    if (resolver_) resolver_->Release();
    if (log_) log_->Release();
}

// A null document_ marks the view as already detached, so a second call does nothing. After this,
// every text and format setter returns early.
void GmvTextView::Detach() {
    if (!document_) return;
    // The back pointer is cut before the Release, so anything the document reports from here on
    // does not reach a half-detached view.
    static_cast<Document*>(document_)->Detach();
    document_->Release();
    document_ = nullptr;
    if (listener_) listener_->Release();
    listener_ = nullptr;
    if (editor_) editor_->Release();
    editor_ = nullptr;
    lines_.Invalidate();
    lines_.RemoveAllLines();
}

// The new listener is referenced before the old one is released. Setting the same listener again
// therefore never drops its last reference.
void GmvTextView::SetListener(GmvTextViewListener* listener) {
    if (listener) listener->AddRef();
    if (listener_) listener_->Release();
    listener_ = listener;
}

// The composition string shifts character positions in Format, so a new editor needs at least an
// ordinary reformat.
void GmvTextView::SetEditor(GmvTextEditorLink* editor) {
    if (editor) editor->AddRef();
    if (editor_) editor_->Release();
    editor_ = editor;
    state_ |= State_ReformatReq;
}

// A new table drops every line on the next format, because of the complete-reformat request.
void GmvTextView::SetImageSubstitutions(GmvTextImageSubstitutions* table) {
    if (table) table->AddRef();
    if (substitutions_) substitutions_->Release();
    substitutions_ = table;
    state_ |= State_CompleteReformatReq;
}

// Bit 0x100 in the mask chooses a complete reformat; any other mask only asks for an ordinary one.
// SetText passes 0x106 and drops all lines, while AppendText passes 6 and keeps unchanged
// paragraphs.
void GmvTextView::OnDocumentChanged(uint32_t mask) {
    state_ |= (mask & 0x100) ? State_CompleteReformatReq : State_ReformatReq;
}

// A paragraph's lines form one contiguous run. Giving them text position -1 makes Format remove
// them, and the scan stops at the first line past that run.
void GmvTextView::OnParagraphChanged(const GmvTextParagraph& paragraph) {
    bool matched = false;
    for (size_t i = 0; i < lines_.GetCount(); ++i) {
        GmvTextLine* line = lines_.GetLine(i);
        if (line->GetParagraphId() == paragraph.GetId()) {
            line->SetTextPos(-1);
            matched = true;
        } else if (matched) {
            break;
        }
    }
    state_ |= State_ReformatReq;
}

// ---- Text ------------------------------------------------------------------------------

void GmvTextView::SetText(const char* utf8, ptrdiff_t length) {
    if (!document_) return;
    // Clearing Truncated makes GetText read the document again instead of the text saved before an
    // ellipsis was added.
    state_ &= uint8_t(~State_Truncated);
    document_->SetText(utf8, length);
    OnDocumentChanged(0x106);
}

void GmvTextView::SetText(const char16_t* text, ptrdiff_t length) {
    if (!document_) return;
    // The wide form clears the shortened state too, so that GetText answers the new text.
    state_ &= uint8_t(~State_Truncated);
    document_->SetTextW(text, length);
    OnDocumentChanged(0x106);
}

// Clear runs first so the parsed HTML replaces the content. A null string is parsed as empty, and
// a negative length means the string runs to its terminator.
void GmvTextView::SetHtml(const char* utf8, ptrdiff_t length, bool condenseWhite, GmvTextHtmlImageList* images,
                          const GmvTextStyleLookup* styles) {
    if (!document_) return;
    document_->Clear();
    const size_t n = utf8 ? (length < 0 ? std::strlen(utf8) : size_t(length)) : 0;
    document_->ParseHtml(utf8 ? utf8 : "", n, images, IsMultiline(), condenseWhite, styles);
    OnDocumentChanged(0x106);
}

void GmvTextView::SetHtml(const char16_t* text, ptrdiff_t length, bool condenseWhite, GmvTextHtmlImageList* images,
                          const GmvTextStyleLookup* styles) {
    if (!document_) return;
    document_->Clear();
    size_t n = 0;
    if (text) {
        if (length < 0)
            while (text[n]) ++n;
        else
            n = size_t(length);
    }
    document_->ParseHtml(text ? text : u"", n, images, IsMultiline(), condenseWhite, styles);
    OnDocumentChanged(0x106);
}

// Appended text takes the character and paragraph formats of the last existing character, so it
// continues that style. An empty document falls back to AppendStringW's own defaults.
void GmvTextView::AppendText(const char16_t* text, ptrdiff_t length) {
    if (!document_) return;
    const size_t len = document_->GetLength();
    if (len > 0) {
        const GmvTextCharFormat* cf = nullptr;
        const GmvTextParaFormat* pf = nullptr;
        document_->GetFormatsAt(len - 1, &cf, &pf);
        document_->AppendStringW(text, length, false, cf, pf);
    } else {
        document_->AppendStringW(text, length);
    }
    OnDocumentChanged(6);
}

// Unlike SetHtml there is no Clear: the markup is parsed after the existing content, without a
// style lookup. Null text is ignored.
void GmvTextView::AppendHtml(const char16_t* text, ptrdiff_t length, bool condenseWhite, GmvTextHtmlImageList* images) {
    if (!document_ || !text) return;
    size_t n = 0;
    if (length < 0)
        while (text[n]) ++n;
    else
        n = size_t(length);
    document_->ParseHtml(text, n, images, IsMultiline(), condenseWhite, nullptr);
    OnDocumentChanged(6);
}

// No reformat request is made here. The document's removal and insertion hooks raise it through
// Notify. The max length is not applied on this path.
void GmvTextView::ReplaceText(const char16_t* text, size_t begin, size_t end, ptrdiff_t length) {
    if (!document_) return;
    if (end > begin) document_->Remove(begin, end - begin);
    if (text) document_->InsertString(text, begin, length);
}

void GmvTextView::SetTextFormat(const GmvTextCharFormat& format, size_t begin, size_t end) {
    if (!document_) return;
    // The flag is dropped before the new format is applied. Mask 1 then asks only for an ordinary
    // reformat.
    state_ &= uint8_t(~State_FontMissingReported);
    document_->SetTextFormat(format, begin, end);
    OnDocumentChanged(1);
}

void GmvTextView::SetParagraphFormat(const GmvTextParaFormat& format, size_t begin, size_t end) {
    if (!document_) return;
    document_->SetParagraphFormat(format, begin, end);
    OnDocumentChanged(1);
}

void GmvTextView::SetDefaultTextFormat(const GmvTextCharFormat& format) {
    if (!document_) return;
    document_->SetDefaultCharFormat(format);
    OnDocumentChanged(1);
}

void GmvTextView::SetDefaultParagraphFormat(const GmvTextParaFormat& format) {
    if (!document_) return;
    document_->SetDefaultParaFormat(format);
    OnDocumentChanged(1);
}

// While the view shows a shortened line, callers get the full text saved before the ellipsis was
// put in.
void GmvTextView::GetText(GString* out) const {
    if (!out) return;
    if (state_ & State_Truncated) {
        *out = savedText_;
        return;
    }
    if (document_)
        document_->GetText(out);
    else
        out->Clear();
}

void GmvTextView::GetHtml(GString* out) const {
    if (!out) return;
    if (document_)
        document_->GetHtml(out);
    else
        out->Clear();
}

// GetParagraphByIndex reports the position's offset inside its paragraph, so the difference is the
// paragraph's start. It returns -1 with no document or when no paragraph holds the position.
ptrdiff_t GmvTextView::GetParagraphStart(size_t position) const {
    size_t offset = 0;
    if (!document_ || !document_->GetParagraphByIndex(position, &offset)) return -1;
    return ptrdiff_t(position - offset);
}

// A maxLength_ of 0 means no limit. With max 10 and length 7 the room is 3; at or past the max it
// is 0.
size_t GmvTextView::Room() const {
    if (maxLength_ == 0) return size_t(-1);
    const size_t len = GetLength();
    return len >= maxLength_ ? 0 : maxLength_ - len;
}

// Inserts at most the remaining room. With room 3 and five characters offered, three are inserted.
// It uses document_ unchecked, so callers must have checked it first.
size_t GmvTextView::InsertWithLimit(size_t position, const char16_t* text, size_t length) {
    const size_t n = std::min(length, Room());
    if (n == 0 || !text) return 0;
    return document_->InsertString(text, position, ptrdiff_t(n));
}

size_t GmvTextView::InsertStyledWithLimit(size_t position, const GmvStyledText& styled) {
    const size_t n = std::min(styled.GetLength(), Room());
    if (n == 0) return 0;
    return document_->InsertStyledText(styled, position, n);
}

// Returns the number of characters inserted or removed, and 0 when nothing happened. The range is
// ordered and both ends are clamped to the length, so Begin 9, End 2 with length 5 becomes 2..5.
size_t GmvTextView::EditCommand(EditKind kind, const EditArgs& a) {
    if (!document_) return 0;
    const size_t length = document_->GetLength();
    size_t begin = std::min(a.Begin, a.End), end = std::max(a.Begin, a.End);
    begin = std::min(begin, length);
    end = std::min(end, length);
    switch (kind) {
    case Edit_InsertChar:
        return InsertWithLimit(std::min(a.Position, length), &a.Char, 1);
    case Edit_InsertText:
        return InsertWithLimit(std::min(a.Position, length), a.Text, a.Length);
    case Edit_InsertStyled:
        return a.Styled ? InsertStyledWithLimit(std::min(a.Position, length), *a.Styled) : 0;
    case Edit_DeleteChar:
        // A position at or past the end deletes nothing.
        if (a.Position >= length) return 0;
        document_->Remove(a.Position, 1);
        return 1;
    case Edit_DeleteRange:
        if (end > begin) document_->Remove(begin, end - begin);
        return end - begin;
    case Edit_ReplaceWithChar:
        // Counts the selection as freed before checking the limit. Length 10, selection 3 and max
        // 8 give 10 − 3 + 1 = 8, which is allowed. When refused, nothing is removed.
        if (maxLength_ && length - (end - begin) + 1 > maxLength_) return 0;
        if (end > begin) document_->Remove(begin, end - begin);
        return document_->InsertString(&a.Char, begin, 1);
    case Edit_ReplaceWithText:
        // Removing first frees room, so InsertWithLimit measures against the shortened text.
        if (end > begin) document_->Remove(begin, end - begin);
        return InsertWithLimit(begin, a.Text, a.Length);
    case Edit_ReplaceWithStyled:
        if (end > begin) document_->Remove(begin, end - begin);
        return a.Styled ? InsertStyledWithLimit(begin, *a.Styled) : 0;
    // At the very start of a paragraph, backspace first removes a bullet, then on the next press
    // clears the left margin and indent, and only after that deletes the character before.
    // Format-only steps return 0. The range Position..Position+1 selects just that paragraph.
    case Edit_BackspaceChar: {
        size_t offset = 0;
        GmvTextParagraph* p = document_->GetParagraphByIndex(a.Position, &offset);
        const GmvTextParaFormat* pf = p ? p->GetFormat() : nullptr;
        if (p && offset == 0 && pf) {
            if (pf->IsBullet()) {
                GmvTextParaFormat change;
                change.SetBullet(false);
                document_->SetParagraphFormat(change, a.Position, a.Position + 1);
                OnDocumentChanged(2);
                return 0;
            }
            if (pf->GetLeftMargin() != 0 || pf->GetIndent() != 0) {
                GmvTextParaFormat change;
                change.SetLeftMargin(0);
                change.SetIndent(0);
                document_->SetParagraphFormat(change, a.Position, a.Position + 1);
                OnDocumentChanged(2);
                return 0;
            }
        }
        // Position 0 has no preceding character, and a position past the end is ignored.
        if (a.Position == 0 || a.Position > length) return 0;
        document_->Remove(a.Position - 1, 1);
        return 1;
    }
    }
    return 0;
}

// ---- Settings ----------------------------------------------------------------------------

void GmvTextView::SetOption(uint8_t bit, bool on) {
    // Only a real change of the bit requests a complete reformat, so repeated calls with the same
    // value cost nothing.
    const uint8_t next = on ? uint8_t(options_ | bit) : uint8_t(options_ & ~bit);
    if (next == options_) return;
    options_ = next;
    state_ |= State_CompleteReformatReq;
}

void GmvTextView::SetModeBits(int shift, uint8_t mask, uint8_t value) {
    // Replaces a field `mask` wide at `shift`. With shift 4, mask 3 and value 2, bits 4–5 are
    // cleared and 0x20 is set. TruncateParagraph writes AutoSize_Shrink through this call.
    const uint8_t next = uint8_t((mode_ & ~(mask << shift)) | ((value & mask) << shift));
    if (next == mode_) return;
    mode_ = next;
    state_ |= State_CompleteReformatReq;
}

void GmvTextView::SetNoEllipsis(bool on) {
    const uint8_t next = on ? uint8_t(options2_ | Option2_NoEllipsis) : uint8_t(options2_ & ~Option2_NoEllipsis);
    if (next == options2_) return;
    options2_ = next;
    state_ |= State_CompleteReformatReq;
}

// A factor of exactly 1 clears the flag and stores 20. Other factors are stored times 20, clamped
// to 0..65535 with the fraction cut off: 1.5 gives 30 and 0.01 gives 0.
void GmvTextView::SetFontScale(float factor) {
    if (factor == 1.0f) {
        state_ &= uint8_t(~State_FontScale);
        fontScale_ = 20;
    } else {
        state_ |= State_FontScale;
        fontScale_ = uint16_t(std::clamp(factor * 20.0f, 0.0f, 65535.0f));
    }
    state_ |= State_CompleteReformatReq;
}

void GmvTextView::SetBounds(const GRect<float>& r, int mode) {
    // An identical rectangle changes nothing, including the visible rectangle.
    if (r.left == bounds_.left && r.top == bounds_.top && r.right == bounds_.right && r.bottom == bounds_.bottom) return;
    const GRect<float> old = bounds_;
    bounds_ = r;
    // The line buffer's visible rectangle is the bounds inset by 40 on every side.
    lines_.SetVisibleRect({r.left + 40, r.top + 40, r.right - 40, r.bottom - 40});
    // Only mode 1 decides whether existing lines can be kept. Format passes 0 to store its
    // auto-sized rectangle without reformat decisions.
    if (mode != 1) return;
    if (GetTextAutoSize()) {
        state_ |= State_CompleteReformatReq;
        return;
    }
    // Flag_TextFits is set at the end of Format. Shrinking the box after the text fitted forces a
    // new layout.
    const bool fitted = (lines_.GetFlags() & GmvTextLineBuffer::Flag_TextFits) != 0;
    const int32_t oldW = int32_t(old.right - old.left), newW = int32_t(r.right - r.left);
    const int32_t oldH = int32_t(old.bottom - old.top), newH = int32_t(r.bottom - r.top);
    bool keep = true;
    if (oldW != newW) {
        bool aligned = false;
        for (size_t i = 0; document_ && i < document_->GetParagraphCount(); ++i) {
            const GmvTextParaFormat* pf = document_->GetParagraph(i)->GetFormat();
            if (pf && pf->IsPresent(GmvTextParaFormat::Present_Align) && pf->GetAlignment() != GmvTextParaFormat::Align_Left)
                aligned = true;
        }
        // A width change keeps the lines only without word wrap, with anchor 0, with no paragraph
        // aligned other than left, and when the text did not fit a now-narrower box.
        keep = !IsWordWrap() && !(newW < oldW && fitted) && GetAutoSizeAnchor() == 0 && !aligned;
    }
    // A height change keeps the lines only for vertical alignment 0 or 1, and when the text did
    // not fit a now-lower box.
    if (keep && oldH != newH) keep = GetVAlignment() <= 1 && !(newH < oldH && fitted);
    if (!keep) {
        state_ |= State_CompleteReformatReq;
        return;
    }
    // Bumping the counter invalidates the cached maximum vertical scroll. The scroll setters then
    // clamp the positions to the new size.
    ++formatCounter_;
    SetHScroll(uint32_t(lines_.GetHScroll()));
    SetVScroll(lines_.GetFirstVisibleLine());
    lines_.Invalidate();
}

GmvTextDisplayParams GmvTextView::GetDisplayParams() const {
    using Key = GmvGlyphRasterKey;
    GmvTextDisplayParams p;
    // The glyph layer always carries the Gaussian blur key with the blur settings, even when they
    // are zero.
    p.Glyph.Flags = Key::GaussianBlur;
    p.Glyph.BlurX = filter_.BlurX;
    p.Glyph.BlurY = filter_.BlurY;
    p.Glyph.Strength = filter_.BlurStrength;
    // When bit 0x01 of FilterFlags is clear, a shadow or glow layer is built. Only the knock-out,
    // hide-object and blur bits pass into its key.
    if (!(filter_.FilterFlags & 0x01)) {
        p.Filter.Flags = uint8_t(filter_.FilterFlags & (Key::KnockOut | Key::HideObject | Key::GaussianBlur));
        p.Filter.BlurX = filter_.ShadowBlurX;
        p.Filter.BlurY = filter_.ShadowBlurY;
        p.Filter.Strength = filter_.ShadowStrength;
        // A shadow or glow the settings never got has no colour: no filter layer.
        if (filter_.ShadowColor >> 24)
            p.FilterColor = (filter_.ShadowColor & 0x00FFFFFFu) | (uint32_t(filter_.ShadowAlpha) << 24);
        p.FilterOffsetX = filter_.ShadowOffsetX;
        p.FilterOffsetY = filter_.ShadowOffsetY;
    }
    // The comma operator sets the flag on both the glyph key and the filter key.
    if (options_ & Option_AdvancedAA) p.Glyph.Flags |= Key::ExactSize, p.Filter.Flags |= Key::ExactSize;
    if (options_ & Option_AutoFit) p.Glyph.Flags |= Key::GridFit, p.Filter.Flags |= Key::GridFit;
    // Comes after the option checks so that a small-text font overrides them: exact size on, grid
    // fit and smoothing off. Format sets State_SmallTextFont from the first line's font.
    if (state_ & State_SmallTextFont) {
        p.Glyph.Flags = uint8_t((p.Glyph.Flags | Key::ExactSize) & ~(Key::GridFit | Key::Smooth));
        p.Glyph.Options |= 0x01;
    }
    if (options2_ & Option2_FauxBold) p.Glyph.Flags |= Key::FauxBold;
    if (options2_ & Option2_FauxItalic) p.Glyph.Flags |= Key::FauxItalic;
    return p;
}

GRect<float> GmvTextView::GetBounds() {
    FormatIfNeeded();
    return bounds_;
}

// ---- Scrolling -----------------------------------------------------------------------------

bool GmvTextView::ForceFormat() {
    // Returns false without formatting when no request is pending.
    if (!(state_ & (State_ReformatReq | State_CompleteReformatReq))) return false;
    Format();
    return true;
}

size_t GmvTextView::GetLinesCount() {
    FormatIfNeeded();
    return lines_.GetCount();
}

float GmvTextView::GetTextWidth() {
    FormatIfNeeded();
    return float(textWidth_);
}

float GmvTextView::GetTextHeight() {
    FormatIfNeeded();
    return float(textHeight_);
}

uint32_t GmvTextView::GetHScroll() {
    FormatIfNeeded();
    return uint32_t(lines_.GetHScroll());
}

uint32_t GmvTextView::GetVScroll() {
    FormatIfNeeded();
    return lines_.GetFirstVisibleLine();
}

uint32_t GmvTextView::GetMaxHScroll() {
    FormatIfNeeded();
    // Word-wrapped text never scrolls horizontally. Otherwise an editable view gets 1200 extra:
    // text 5000 wide in a 3000 view gives 3200.
    if (IsWordWrap()) return 0;
    const float room = float(textWidth_) - ViewWidth() + (IsEditable() ? 1200.0f : 0.0f);
    return room > 0 ? uint32_t(room) : 0u;
}

uint32_t GmvTextView::GetMaxVScroll() {
    FormatIfNeeded();
    // Cached until the next format or kept-lines resize bumps formatCounter_.
    if (maxVScrollCounter_ == formatCounter_) return maxVScroll_;
    uint32_t result = 0;
    const size_t n = lines_.GetCount();
    if (n > 0) {
        size_t chosen = n - 1;
        uint32_t count = 0;
        // A non-editable view ignores a trailing empty line, counting it as one already-hidden
        // line.
        if (!IsEditable() && lines_.GetLine(chosen)->GetNumChars() == 0 && chosen > 0) {
            --chosen;
            count = 1;
        }
        const GmvTextLine& last = *lines_.GetLine(chosen);
        const float limit = float(last.GetOffsetY() + last.GetHeight()) - lines_.GetVisibleHeight();
        for (size_t i = chosen + 1; i-- > 0;) {
            if (i != chosen && float(lines_.GetLine(i)->GetOffsetY()) < limit) break;
            ++count;
        }
        // The minimum keeps the subtraction from wrapping when every line is counted.
        result = uint32_t(n) - std::min<uint32_t>(count, uint32_t(n));
    }
    maxVScroll_ = result;
    maxVScrollCounter_ = formatCounter_;
    return result;
}

// Clamps to the maximum, returns false when the position is unchanged, and tells the listener only
// about real changes.
bool GmvTextView::SetHScroll(uint32_t twips) {
    const uint32_t limit = GetMaxHScroll();
    if (twips > limit) twips = limit;
    if (int32_t(twips) == lines_.GetHScroll()) return false;
    lines_.SetHScroll(int32_t(twips));
    if (listener_) listener_->OnHScrollChanged(this, twips);
    return true;
}

bool GmvTextView::SetVScroll(uint32_t line) {
    const uint32_t limit = GetMaxVScroll();
    if (line > limit) line = limit;
    if (line == lines_.GetFirstVisibleLine()) return false;
    lines_.SetFirstVisibleLine(line);
    if (listener_) listener_->OnVScrollChanged(this, line);
    return true;
}

// The target line is clamped to the last line. Its bottom includes a positive leading. The top
// line moves up while the previous line's top still lies at or below the limit, which gives the
// highest start that keeps the target line in view. SetVScroll may clamp further.
bool GmvTextView::ScrollLineToBottom(uint32_t line) {
    FormatIfNeeded();
    const size_t n = lines_.GetCount();
    if (n == 0) return false;
    if (line >= n) line = uint32_t(n - 1);
    const GmvTextLine& target = *lines_.GetLine(line);
    const int32_t leading = target.GetLeading() >= 1 ? target.GetLeading() : 0;
    const float limit = float(target.GetOffsetY() + target.GetHeight() + leading) - lines_.GetVisibleHeight();
    uint32_t top = line;
    while (top > 0 && float(lines_.GetLine(top - 1)->GetOffsetY()) >= limit) --top;
    return SetVScroll(top);
}

// Returns the last line of the visible run that starts at the first visible line, or that first
// line when none after it is visible.
uint32_t GmvTextView::GetBottomVScroll() {
    FormatIfNeeded();
    const size_t n = lines_.GetCount();
    uint32_t bottom = lines_.GetFirstVisibleLine();
    for (size_t i = lines_.GetFirstVisibleLine(); i < n; ++i) {
        if (!lines_.IsLineVisible(i)) break;
        bottom = uint32_t(i);
    }
    return bottom;
}

// ---- Line and point queries --------------------------------------------------------------

int32_t GmvTextView::GetLineIndexOfChar(size_t position) {
    FormatIfNeeded();
    // Positions are clamped to INT32_MAX because line text positions are signed 32-bit.
    GmvTextLineBuffer::LineIterator it = lines_.FindLineByTextPos(int32_t(std::min<size_t>(position, INT32_MAX)));
    return it.IsValid() ? int32_t(it.Index) : -1;
}

int32_t GmvTextView::GetLineOffset(size_t line) {
    FormatIfNeeded();
    const GmvTextLine* l = lines_.GetLine(line);
    return l ? l->GetTextPos() : -1;
}

int32_t GmvTextView::GetLineLength(size_t line, bool* endsWithNewLine) {
    FormatIfNeeded();
    const GmvTextLine* l = lines_.GetLine(line);
    if (endsWithNewLine) *endsWithNewLine = l && l->EndsWithNewLine();
    return l ? l->GetNumChars() : -1;
}

// The result points into the paragraph's own storage. The length is capped to the characters left
// in the paragraph after the offset. Stale lines at position -1 give null.
const char16_t* GmvTextView::GetLineText(size_t line, size_t* length) {
    FormatIfNeeded();
    const GmvTextLine* l = lines_.GetLine(line);
    if (length) *length = 0;
    if (!l || l->GetTextPos() < 0 || !document_) return nullptr;
    size_t offset = 0;
    const GmvTextParagraph* p = document_->GetParagraphByIndex(size_t(l->GetTextPos()), &offset);
    if (!p) return nullptr;
    if (length) *length = std::min<size_t>(size_t(l->GetNumChars()), p->GetSize() - std::min(offset, p->GetSize()));
    return p->GetText() + offset;
}

bool GmvTextView::GetLineMetrics(size_t line, LineMetrics* out) {
    FormatIfNeeded();
    const GmvTextLine* l = lines_.GetLine(line);
    if (!l || !out) return false;
    out->Width = l->GetWidth();
    out->Height = l->GetHeight();
    out->Ascent = l->GetBaseline();
    out->Descent = l->GetDescent();
    out->OffsetX = l->GetOffsetX();
    out->Leading = l->GetLeading();
    return true;
}

int32_t GmvTextView::GetLineIndexAtPoint(float x, float y) {
    (void)x;
    FormatIfNeeded();
    // The point is taken as it comes: the inset of the view rectangle is not removed.
    GmvTextLineBuffer::LineIterator it = lines_.FindLineAtY(int32_t(y) + lines_.GetVScrollOffset());
    return it.IsValid() ? int32_t(it.Index) : -1;
}

// Turns a point given relative to the bounds into line coordinates. It removes the gap between the
// visible rectangle and the bounds (40, or more when vertical alignment moved the view down) and
// adds the vertical scroll offset. Horizontal scroll is not applied here.
bool GmvTextView::FindCorrectedLine(float x, float y, float* lx, GmvTextLineBuffer::LineIterator* it) {
    const GRect<float>& view = lines_.GetVisibleRect();
    *lx = x - (view.left - bounds_.left);
    const float ly = y - (view.top - bounds_.top) + float(lines_.GetVScrollOffset());
    *it = lines_.FindLineAtY(int32_t(ly));
    return it->IsValid();
}

int32_t GmvTextView::GetCharIndexAtPoint(float x, float y) {
    FormatIfNeeded();
    float lx = 0;
    GmvTextLineBuffer::LineIterator it;
    if (!FindCorrectedLine(x, y, &lx, &it)) return -1;
    const GmvTextLine& line = *it;
    const float rel = lx - float(line.GetOffsetX());
    // Points left of the line's offset or past its width hit no character.
    if (rel < 0 || rel > float(line.GetWidth())) return -1;
    int32_t pen = 0, chars = 0;
    const GmvTextLineGlyph* g = line.GetGlyphs();
    // Counts only glyphs that end at or before the point, giving the character under it. With
    // advances 100 and 100 and rel 150, the first glyph is counted, the second passes 150, and the
    // result is the line start + 1.
    for (uint32_t i = 0, n = line.GetNumGlyphs(); i < n; ++i) {
        pen += g[i].GetAdvance();
        if (float(pen) > rel) break;
        chars += int32_t(g[i].GetCharCount());
    }
    return line.GetTextPos() + chars;
}

int32_t GmvTextView::GetCharIndexInLineAtX(size_t index, float x) {
    FormatIfNeeded();
    const GmvTextLine* line = lines_.GetLine(index);
    if (!line) return -1;
    // Unlike the point query, this adds the horizontal scroll.
    const float rel = x - float(line->GetOffsetX()) + float(lines_.GetHScroll());
    float pen = 0;
    int32_t chars = 0;
    const GmvTextLineGlyph* g = line->GetGlyphs();
    for (uint32_t i = 0, n = line->GetNumGlyphs(); i < n; ++i) {
        const float advance = float(g[i].GetAdvance());
        // Rounds to the nearest boundary for caret placement. With advances 100 and rel 160, the
        // second glyph is counted because 160 > 150, which gives the start + 2. Newline glyphs are
        // never counted, so the caret stays before the break.
        if (rel < pen + advance) {
            if (rel > pen + advance / 2 && !g[i].Has(GmvTextLineGlyph::Flag_NewLine)) chars += int32_t(g[i].GetCharCount());
            return line->GetTextPos() + chars;
        }
        if (!g[i].Has(GmvTextLineGlyph::Flag_NewLine)) chars += int32_t(g[i].GetCharCount());
        pen += advance;
    }
    // A point past every glyph answers the line's end.
    return line->GetTextPos() + chars;
}

int32_t GmvTextView::GetNearestCharIndexAtPoint(float x, float y) {
    FormatIfNeeded();
    const size_t n = lines_.GetCount();
    // An empty view answers 0, so a caret can still be placed.
    if (n == 0) return 0;
    float lx = 0;
    GmvTextLineBuffer::LineIterator it;
    size_t index = 0;
    if (FindCorrectedLine(x, y, &lx, &it)) {
        index = it.Index;
    } else {
        const GRect<float>& view = lines_.GetVisibleRect();
        const float ly = y - (view.top - bounds_.top) + float(lines_.GetVScrollOffset());
        index = ly < float(lines_.GetLine(0)->GetOffsetY()) ? 0 : n - 1;
    }
    return GetCharIndexInLineAtX(index, lx);
}

bool GmvTextView::GetCharBoundaries(size_t position, GRect<float>* out) {
    FormatIfNeeded();
    GmvTextLineBuffer::LineIterator it = lines_.FindLineByTextPos(int32_t(std::min<size_t>(position, INT32_MAX)));
    if (!it.IsValid() || !out) return false;
    const GmvTextLine& line = *it;
    // Glyphs, not characters, are counted, and the line's x offset is left out.
    const size_t glyph = position - size_t(line.GetTextPos());
    if (glyph >= line.GetNumGlyphs()) return false;
    const GmvTextLineGlyph* g = line.GetGlyphs();
    if (g[glyph].Has(GmvTextLineGlyph::Flag_NewLine)) return false;
    // Starts at 40, the left inset, and sums advances up to the glyph. Top and bottom add the same
    // inset to the line's y. A newline glyph has no box and yields false.
    int32_t left = 40;
    for (size_t i = 0; i < glyph; ++i) left += g[i].GetAdvance();
    out->left = float(left);
    out->right = float(left + g[glyph].GetAdvance());
    out->top = float(line.GetOffsetY() + 40);
    out->bottom = float(line.GetOffsetY() + 40 + line.GetHeight());
    return true;
}

// ---- The formatting pass -----------------------------------------------------------------

void GmvTextView::AlignLine(GmvTextLine& line) const {
    const int32_t viewWidth = int32_t(std::lround(ViewWidth()));
    if (line.GetAlignment() == GmvTextLine::Align_Right)
        line.SetOffsetX(std::max(0, viewWidth - line.GetWidth()));
    else if (line.GetAlignment() == GmvTextLine::Align_Center)
        line.SetOffsetX(std::max(0, int32_t(std::lround(ViewWidth() / 2)) - line.GetWidth() / 2));
}

void GmvTextView::TruncateParagraph(GmvTextFormatter& formatter, GmvTextParagraph& paragraph, size_t firstLine,
                                    int32_t paragraphTop) {
    // Available width is the bounds less the 40 inset on each side.
    const float available = bounds_.right - bounds_.left - 80.0f;
    const size_t length = paragraph.GetLength();
    // While text auto-size is on the text shrinks instead (and a pass that chose shrinking
    // must not choose again).
    if ((options2_ & Option2_NoEllipsis) || GetTextAutoSize() != AutoSize_None || GetAutoSizeAnchor() == Anchor_Right ||
        float(formatter.GetWidestLine()) <= available || IsMultiline() || IsEditable() || length < 4)
        return;
    // A longer single line stays whole.
    if (length > 1023) return;
    const char16_t* text = paragraph.GetText();
    bool lt = false, gt = false, dots = false;
    for (size_t i = 0; i < length; ++i) {
        lt |= text[i] == '<';
        gt |= text[i] == '>';
        if (i + 2 < length && text[i] == '.' && text[i + 1] == '.' && text[i + 2] == '.') dots = true;
    }
    static constexpr char16_t kImg[] = u"img://";
    const bool image = length >= 6 && std::equal(kImg, kImg + 6, text);
    if (((state_ & State_Truncated) && dots) || (lt && gt) || image) return;

    GmvTextAllocator* allocator = document_->GetAllocator();
    // Trials run on a copy, so the paragraph itself is only changed once the outcome is known.
    GmvTextParagraph* trial = allocator ? allocator->AllocParagraphCopy(paragraph) : nullptr;
    if (!trial) return;
    const size_t start = paragraph.GetStartIndex();
    // Leaves room for about one average character plus 3. Widest 3000 over 30 characters gives 100
    // + 3 = 103. Length is at least 4 here, so the division is safe.
    const int32_t reserve = int32_t(uint32_t(formatter.GetWidestLine()) / uint32_t(length)) + 3;
    const float target = available - float(reserve);

    // Each attempt lays the shortened copy out where the paragraph's lines were.
    size_t inserter = firstLine;
    while (inserter < lines_.GetCount() && lines_.GetLine(inserter)->GetParagraphId() == paragraph.GetId()) ++inserter;
    // The paragraph's lines are removed so each trial lays out at firstLine. Each trial's lines
    // are removed again after measuring.
    lines_.RemoveLines(firstLine, inserter - firstLine);
    int32_t widest = formatter.GetWidestLine();
    int attempts = 1;
    while (float(widest) > target && trial->GetLength() > 0) {
        // Cuts the last character of the copy per attempt, until it fits the target or is empty.
        trial->Remove(trial->GetLength() - 1, trial->GetLength());
        formatter.SetY(paragraphTop);
        formatter.ResetWidest();
        size_t at = firstLine;
        formatter.FormatParagraph(*trial, start, &at);
        widest = formatter.GetWidestLine();
        lines_.RemoveLines(firstLine, at - firstLine);
        ++attempts;
    }
    const size_t removed = length - trial->GetLength();
    delete trial;
    // When three or more characters had to go, the full text is saved and the paragraph's last
    // `removed` characters are replaced by "...". Length 20 with 5 removed becomes 15 + 3 = 18.
    // With fewer cuts, text auto-size switches to shrinking and a reformat is requested for
    // Format's second pass.
    if (attempts > 3) {
        document_->GetText(&savedText_);
        paragraph.Remove(length - removed, length);
        static constexpr char16_t kDots[] = u"...";
        paragraph.InsertString(allocator, kDots, length - removed, 3, nullptr);
        document_->UpdateStartIndices(0);
        state_ |= State_Truncated;
    } else {
        SetModeBits(4, 3, AutoSize_Shrink);
        state_ |= State_ReformatReq;
    }
    // The real paragraph is laid out again at its original top, so later paragraphs continue below
    // its final lines.
    formatter.SetY(paragraphTop);
    formatter.ResetWidest();
    size_t at = firstLine;
    formatter.FormatParagraph(paragraph, start, &at);
}

void GmvTextView::Format(bool rerun) {
    // With no document there is nothing to lay out, so the requests are simply dropped.
    if (!document_) {
        state_ &= uint8_t(~(State_ReformatReq | State_CompleteReformatReq));
        return;
    }
    // Computed from the previous width with GetMaxHScroll's rule, so the scroll clamp at the end
    // can tell whether the maximum changed.
    const uint32_t oldMaxH = IsWordWrap() ? 0u : uint32_t(std::max(0.0f, float(textWidth_) - ViewWidth() + (IsEditable() ? 1200.0f : 0.0f)));
    const uint32_t oldMaxV = maxVScroll_;
    // Text auto-size forces a complete pass because lines_.Scale changed the kept lines in the
    // previous pass.
    if (GetTextAutoSize()) state_ |= State_CompleteReformatReq;
    const bool complete = (state_ & State_CompleteReformatReq) != 0;
    if (complete) lines_.RemoveAllLines();
    // Cleared now so that a truncation that chooses shrinking can raise them again.
    state_ &= uint8_t(~(State_ReformatReq | State_CompleteReformatReq));

    GmvTextFormatter formatter(this, log_);
    size_t composition = 0, compositionAt = 0;
    if (editor_ && !editor_->GetCompositionString(&composition, &compositionAt)) composition = 0;
    // Positions after the composition point shift by its length. With 3 characters composed at 5,
    // start 8 maps to 11, while 5 stays 5.
    auto mapPosition = [&](size_t pos) { return composition && pos > compositionAt ? pos + composition : pos; };
    const bool editable = IsEditable();
    const bool autoWidth = (options_ & Option_AutoSizeWidth) != 0;
    size_t inserter = 0;
    uint32_t textWidth = 0, textHeight = 0;

    for (size_t pi = 0; pi < document_->GetParagraphCount(); ++pi) {
        GmvTextParagraph& paragraph = *document_->GetParagraph(pi);
        // Empty paragraphs add to the text height only in editable views.
        const bool counts = paragraph.GetLength() > 0 || editable;
        bool reused = false;
        // Resolves the lines at the insert point. Stale runs at -1 are dropped. A run with this
        // paragraph's id and modification counter is reused with new positions and y. A run with
        // the id but an old counter is dropped and the paragraph is laid out again. Lines of
        // another paragraph stay for later.
        while (inserter < lines_.GetCount()) {
            GmvTextLine* line = lines_.GetLine(inserter);
            if (line->GetTextPos() < 0) {
                const uint32_t id = line->GetParagraphId();
                size_t end = inserter + 1;
                while (end < lines_.GetCount() && lines_.GetLine(end)->GetParagraphId() == id) ++end;
                lines_.RemoveLines(inserter, end - inserter);
                lines_.Invalidate();
                continue;
            }
            if (line->GetParagraphId() == paragraph.GetId() && line->GetParagraphModId() == paragraph.GetModCounter()) {
                int32_t pos = int32_t(mapPosition(paragraph.GetStartIndex()));
                int32_t y = formatter.GetY();
                while (inserter < lines_.GetCount() && lines_.GetLine(inserter)->GetParagraphId() == paragraph.GetId()) {
                    GmvTextLine& l = *lines_.GetLine(inserter);
                    l.SetTextPos(pos);
                    pos += l.GetNumChars();
                    if (l.GetOffsetY() != y) {
                        l.SetOffsetY(y);
                        lines_.Invalidate();
                    }
                    textWidth = std::max<uint32_t>(textWidth, uint32_t(std::max(0, l.GetWidth())));
                    if (counts) textHeight = uint32_t(std::max(0, y + l.GetHeight()));
                    // Caps y at 2^29 so that adding heights cannot overflow.
                    y = int32_t(std::min<int64_t>(int64_t(y) + l.GetHeight() + l.GetLeading(), 1 << 29));
                    // Auto-width may change the view width later, so non-left lines are aligned
                    // now and the formatter is asked to realign every line at the end.
                    if (autoWidth && l.GetAlignment() != GmvTextLine::Align_Left) {
                        const int32_t before = l.GetOffsetX();
                        AlignLine(l);
                        if (l.GetOffsetX() != before) lines_.Invalidate();
                        formatter.RequestRealign();
                    }
                    ++inserter;
                }
                formatter.SetY(y);
                reused = true;
                break;
            }
            if (line->GetParagraphId() == paragraph.GetId()) {
                size_t end = inserter + 1;
                while (end < lines_.GetCount() && lines_.GetLine(end)->GetParagraphId() == paragraph.GetId()) ++end;
                lines_.RemoveLines(inserter, end - inserter);
                lines_.Invalidate();
            }
            break;
        }
        if (reused) continue;
        const int32_t startY = formatter.GetY();
        const size_t firstLine = inserter;
        formatter.ResetWidest();
        // FormatParagraph inserts the new lines at `inserter` and advances it.
        formatter.FormatParagraph(paragraph, mapPosition(paragraph.GetStartIndex()), &inserter);
        TruncateParagraph(formatter, paragraph, firstLine, startY);
        // Truncation may have changed the line count, so the end of this paragraph's run is found
        // again by id and counter.
        inserter = firstLine;
        while (inserter < lines_.GetCount() && lines_.GetLine(inserter)->GetParagraphId() == paragraph.GetId() &&
               lines_.GetLine(inserter)->GetParagraphModId() == paragraph.GetModCounter())
            ++inserter;
        textWidth = std::max<uint32_t>(textWidth, uint32_t(std::max(0, formatter.GetWidestLine())));
        lines_.Invalidate();
        if (counts) textHeight = uint32_t(std::max(0, startY + formatter.GetParagraphBottom()));
    }
    // Lines left past the last paragraph belong to removed paragraphs.
    if (inserter < lines_.GetCount()) {
        lines_.RemoveLines(inserter, lines_.GetCount() - inserter);
        lines_.Invalidate();
    }
    // The bump invalidates GetMaxVScroll's cache for the new layout.
    ++formatCounter_;
    textWidth_ = textWidth;
    textHeight_ = textHeight;

    // Auto-size grows or shrinks the bounds around the text.
    if (options_ & (Option_AutoSizeWidth | Option_AutoSizeHeight)) {
        GRect<float> r = bounds_;
        enum Keep { KeepNear, KeepFar, KeepCentre };
        // Gives [lo, hi] the size with the kept edge (or the centre) where it was.
        auto resize = [](float& lo, float& hi, float size, Keep keep) {
            if (keep == KeepFar)
                lo = hi - size;
            else if (keep == KeepCentre)
                lo = lo + (hi - lo) / 2 - size / 2;
            hi = lo + size;
        };
        if (options_ & Option_AutoSizeWidth) {
            const uint8_t anchor = GetAutoSizeAnchor();
            resize(r.left, r.right, float(textWidth_) + 80.0f,
                   anchor == Anchor_Right ? KeepFar : (anchor == Anchor_Center ? KeepCentre : KeepNear));
        }
        if (options_ & Option_AutoSizeHeight) {
            const uint8_t align = GetVAlignment();
            resize(r.top, r.bottom, float(textHeight_) + 80.0f,
                   align == VAlign_Bottom ? KeepFar : (align == VAlign_Center ? KeepCentre : KeepNear));
        }
        // Mode 0 stores the rectangle and visible rectangle without deciding about the lines
        // again.
        SetBounds(r, 0);
    }

    uint8_t valign = GetVAlignment();
    if (GetTextAutoSize()) {
        const float availW = bounds_.right - bounds_.left - 80.0f, availH = bounds_.bottom - bounds_.top - 80.0f;
        // A single line with vertical alignment 0 is centred while text auto-size is on.
        if (!IsMultiline() && valign == 0) valign = VAlign_Center;
        float scale = 1.0f;
        // Shrink only reduces the size. The other mode scales to fit both axes and ignores an axis
        // under 20. Text 4000 wide in 2000 available gives 0.5.
        if (GetTextAutoSize() == AutoSize_Shrink) {
            if (float(textWidth_) > availW && textWidth_ > 0) scale = availW / float(textWidth_);
            if (float(textHeight_) > availH && textHeight_ > 0) scale = std::min(scale, availH / float(textHeight_));
        } else {
            float sw = -1, sh = -1;
            if (textWidth_ >= 20) sw = availW / float(textWidth_);
            if (textHeight_ >= 20) sh = availH / float(textHeight_);
            if (sw >= 0 && sh >= 0)
                scale = std::min(sw, sh);
            else if (sw >= 0)
                scale = sw;
            else if (sh >= 0)
                scale = sh;
        }
        if (scale != 1.0f && scale > 0) {
            const int32_t least = lines_.GetMinLineHeight();
            // Keeps the smallest line at least 120 after scaling. Smallest 200 at 0.5 would give
            // 100, so the scale becomes 0.6.
            if (least >= 1 && float(least) * scale < 120.0f) scale = 120.0f / float(least);
            // Results are capped at 2^30 before the unsigned conversion.
            textWidth_ = uint32_t(std::min(float(textWidth_) * scale, 1073741824.0f));
            textHeight_ = uint32_t(std::min(float(textHeight_) * scale, 1073741824.0f));
            lines_.Scale(scale);
        }
    }

    // Moves the visible top inside the inset when the text is shorter. Inset 40..1040 with text
    // 400 gives 640 for bottom alignment and 40 + 500 − 200 = 340 for centre.
    if (!(options_ & Option_AutoSizeHeight) && valign != 0) {
        const GRect<float> inset{bounds_.left + 40, bounds_.top + 40, bounds_.right - 40, bounds_.bottom - 40};
        GRect<float> view = inset;
        const float insetHeight = inset.bottom - inset.top;
        if (float(textHeight_) < insetHeight) {
            if (valign == VAlign_Bottom)
                view.top = inset.bottom - float(textHeight_);
            else if (valign == VAlign_Center)
                view.top = inset.top + insetHeight / 2 - float(textHeight_) / 2;
        }
        lines_.SetVisibleRect(view);
    }

    // Runs after the bounds are final, so centred and right lines use the settled view width.
    if (formatter.IsRealignRequested())
        for (size_t i = 0; i < lines_.GetCount(); ++i) AlignLine(*lines_.GetLine(i));

    // A request raised during this pass (by truncation choosing shrink) gets exactly one more
    // pass. The `rerun` argument stops further recursion.
    if ((state_ & (State_ReformatReq | State_CompleteReformatReq)) && !rerun) {
        Format(true);
        return;
    }
    state_ &= uint8_t(~(State_ReformatReq | State_CompleteReformatReq));

    // Scroll positions beyond the new maxima are clamped and reported. A changed maximum is
    // reported only to listeners that ask for it.
    bool maxChanged = false;
    const uint32_t maxH = GetMaxHScroll();
    if (maxH < uint32_t(lines_.GetHScroll())) {
        lines_.SetHScroll(int32_t(maxH));
        if (listener_) listener_->OnHScrollChanged(this, maxH);
    } else if (maxH != oldMaxH) {
        maxChanged = true;
    }
    const uint32_t maxV = GetMaxVScroll();
    if (maxV < lines_.GetFirstVisibleLine()) {
        lines_.SetFirstVisibleLine(maxV);
        if (listener_) listener_->OnVScrollChanged(this, maxV);
    } else if (maxV != oldMaxV) {
        maxChanged = true;
    }
    if (listener_) {
        if (maxChanged && (listener_->GetListenerFlags() & GmvTextViewListener::Flag_ReportMaxScroll))
            listener_->OnMaxScrollChanged(this);
        if (listener_->GetListenerFlags() & GmvTextViewListener::Flag_ReportFormat) listener_->OnFormatted(this);
    }

    // SetBounds reads this flag. It needs a non-editable view whose text fits within the bounds
    // with no horizontal scroll.
    const bool fits = !editable && float(textWidth_) <= bounds_.right - bounds_.left &&
                      float(textHeight_) <= bounds_.bottom - bounds_.top && lines_.GetHScroll() == 0;
    if (fits)
        lines_.SetFlags(GmvTextLineBuffer::Flag_TextFits);
    else
        lines_.ClearFlags(GmvTextLineBuffer::Flag_TextFits);

    // The flag is set only when the first glyph of the first line starts a font marked
    // Font_SmallText. GetDisplayParams reads it.
    state_ &= uint8_t(~State_SmallTextFont);
    if (lines_.GetCount() > 0 && lines_.GetLine(0)->GetNumGlyphs() > 0) {
        GmvTextGlyphIterator it(*lines_.GetLine(0));
        if (it.GetGlyph().Has(GmvTextLineGlyph::Flag_NewFont) && it.GetFont() && it.GetFont()->GetFont() &&
            (it.GetFont()->GetFont()->GetFontFlags() & GmvFont::Font_SmallText))
            state_ |= State_SmallTextFont;
    }
}
