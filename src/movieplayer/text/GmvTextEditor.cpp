/*
 * Implements a text field's editor: cursor, selection, keys, mouse, caret blinking, clipboard and
 * input-method composition, with the view doing layout and edits. The selection is a highlight
 * range with a fixed id, kept in step with selBegin_ and selEnd_ by SyncSelectionHighlight. Every
 * change to the highlights ends with AdjustToComposition, so ranges stay placed around any
 * composition text. A key is looked up in the key map and turned into either a new position or an
 * Edit call. SetCursorPos then moves the caret, and TextChanged reports edits. The composition
 * string owns clause highlights and lays its paragraph out again whenever its text or place
 * changes.
 */
#include "movieplayer/text/GmvTextEditor.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextClipboard.h"
#include "movieplayer/text/GmvTextKeyMap.h"
#include "movieplayer/text/GmvTextLine.h"
#include "movieplayer/text/GmvTextParagraph.h"

// ---- Composition string ---------------------------------------------------------------------

GmvTextCompositionString::GmvTextCompositionString(GmvTextEditor* editor) : editor_(editor) {
    styles_.InitDefaults();
    GmvTextHighlightRange empty;
    empty.Start = 0;
    empty.Offset = 0;
    // One empty highlight is created for every possible clause up front, and HighlightClause only
    // fills them in. A failed creation leaves id 0, which the destructor skips.
    for (uint32_t& id : clauseIds_) {
        GmvTextHighlightRange* r = editor_->GetHighlights().CreateNew(empty);
        id = r ? r->Id : 0;
    }
}

GmvTextCompositionString::~GmvTextCompositionString() {
    for (uint32_t id : clauseIds_)
        if (id) editor_->GetHighlights().Remove(id);
}

void GmvTextCompositionString::SetText(const char16_t* text, ptrdiff_t length) {
    // Clause ranges refer to offsets in the old text, so they are hidden before the text is
    // replaced.
    HideClauses();
    // A null text stores an empty one, and so does a failed store. The cursor is then pulled back
    // inside the new text.
    if (!text_.SetText(text ? text : u"", text ? length : 0)) text_.SetText(u"", 0);
    if (cursor_ > text_.GetLength()) cursor_ = text_.GetLength();
    Relayout();
}

void GmvTextCompositionString::SetPosition(size_t position) {
    position_ = position;
    Relayout();
}

void GmvTextCompositionString::Relayout() {
    // The paragraph it sits in is laid out again with the composition inside.
    if (GmvTextView* view = editor_->GetView()) view->OnDocumentChanged(0x100);
    editor_->InvalidateCaret();
}

void GmvTextCompositionString::SetCursor(size_t offset) {
    // The offset is clamped to the composition text. The scroll target is the composition's
    // document position plus this offset.
    cursor_ = std::min(offset, text_.GetLength());
    editor_->InvalidateCaret();
    editor_->ShowCaret();
    editor_->ScrollToCursor(position_ + cursor_);
}

bool GmvTextCompositionString::HighlightClause(size_t offset, size_t length, uint32_t styleKind) {
    // Clauses take the pre-created slots in order. Once kMaxClauses are shown, further clauses are
    // refused until HideClauses frees the slots.
    if (clauseCount_ >= kMaxClauses || styleKind >= GmvTextCompositionStyles::Kind_Count) return false;
    GmvTextHighlightRange* r = editor_->GetHighlights().GetById(clauseIds_[clauseCount_]);
    if (!r) return false;
    ++clauseCount_;
    // Start is the composition's place in the document and Offset is the clause's place inside the
    // composition. For example, position 10, offset 2 and length 3 cover composition characters 2
    // to 4.
    r->Start = r->AdjustedStart = uint32_t(position_);
    r->Offset = int32_t(offset);
    r->Length = r->AdjustedLength = uint32_t(length);
    styles_.Styles[styleKind].ApplyTo(r);
    editor_->GetHighlights().AdjustToComposition(uint32_t(position_), uint32_t(text_.GetLength()));
    // The clause end is scrolled to first and the start last, so when the clause is wider than the
    // field its start is what stays in view.
    if (length) {
        editor_->ScrollToCursor(position_ + offset + length);
        editor_->ScrollToCursor(position_ + offset);
    }
    return true;
}

void GmvTextCompositionString::HideClauses() {
    // Hidden clauses keep their ids and highlight records, with only the length zeroed, so the
    // next clauses can reuse them.
    for (size_t i = 0; i < clauseCount_; ++i)
        if (GmvTextHighlightRange* r = editor_->GetHighlights().GetById(clauseIds_[i])) r->Length = r->AdjustedLength = 0;
    clauseCount_ = 0;
    editor_->GetHighlights().AdjustToComposition(uint32_t(position_), uint32_t(text_.GetLength()));
}

// ---- Editor -----------------------------------------------------------------------------------

GmvTextEditor::GmvTextEditor(GmvTextView* view, GmvTextClipboard* clipboard, GmvTextKeyMap* keyMap)
    : view_(view), clipboard_(clipboard), keyMap_(keyMap) {
    // The editor holds a reference on each collaborator it is given and drops them in the
    // destructor.
    if (view_) view_->AddRef();
    if (clipboard_) clipboard_->AddRef();
    if (keyMap_) keyMap_->AddRef();
    // The selection highlight is created once, empty, with its fixed id and the unfocused colours
    // from colors_ slots 2 and 3. ApplySelectionColours switches the colours when focus changes.
    GmvTextHighlightRange selection;
    selection.Start = 0;
    selection.Id = kSelectionId;
    selection.BackgroundColor = colors_[2];
    selection.TextColor = colors_[3];
    selection.Flags = GmvTextHighlightRange::Flag_Background | GmvTextHighlightRange::Flag_TextColor;
    highlights_.Add(selection);
}

GmvTextEditor::~GmvTextEditor() {
    // The composition is released first, while view_ is still held, because releasing it asks the
    // view to lay out again.
    ReleaseCompositionString();
    if (keyMap_) keyMap_->Release();
    if (clipboard_) clipboard_->Release();
    if (view_) view_->Release();
}

const char16_t* GmvTextEditor::GetCompositionString(size_t* length, size_t* position) const {
    // The output parameters are written only when a composition exists.
    if (!HasComposition()) return nullptr;
    *length = composition_->GetLength();
    *position = composition_->GetPosition();
    return composition_->GetText();
}

void GmvTextEditor::ShowCaret() {
    // A read-only field never shows the caret, but the blink timer is reset in every case.
    if (!IsReadOnly()) SetFlag(Flag_CaretShown, true);
    blink_ = 0;
}

void GmvTextEditor::SyncSelectionHighlight() {
    // An edit can leave the anchor of a selection past the shortened text.
    const size_t length = Length();
    selBegin_ = std::min(selBegin_, length);
    selEnd_ = std::min(selEnd_, length);
    if (GmvTextHighlightRange* r = highlights_.GetById(kSelectionId)) {
        // The highlight is stored low to high. For example, selBegin_ 8 and selEnd_ 3 give Start 3
        // and Length 5.
        const size_t lo = std::min(selBegin_, selEnd_), hi = std::max(selBegin_, selEnd_);
        r->Start = r->AdjustedStart = uint32_t(lo);
        r->Length = r->AdjustedLength = uint32_t(hi - lo);
    }
    highlights_.AdjustToComposition(HasComposition() ? uint32_t(composition_->GetPosition()) : 0,
                                     HasComposition() ? uint32_t(composition_->GetLength()) : 0);
}

void GmvTextEditor::SetCursorPos(size_t position, bool extend) {
    const size_t length = Length();
    // kNoCursor passes through unclamped and unscrolled, and it leaves the selection untouched.
    if (position != kNoCursor && position > length) position = length;
    // With image substitutions one glyph can cover several characters. The cursor is moved out of
    // such a glyph in the direction it came from.
    if (position != kNoCursor && view_ && view_->GetImageSubstitutions()) position = SnapToGlyph(position, cursor_);
    ShowCaret();
    cursor_ = position;
    InvalidateCaret();
    // Every direct move forgets the column that was remembered for up and down movement.
    preferredX_ = -1;
    if (position != kNoCursor) ScrollToCursor(position);
    if (!IsSelectable() || position == kNoCursor) return;
    // The selection grows only while keyboard selection mode or a mouse drag is active. Otherwise
    // the move collapses the selection onto the cursor.
    const bool extending = extend && (flags_ & (Flag_SelectionMode | Flag_MouseSelecting));
    if (extending)
        selEnd_ = position;
    else
        selBegin_ = selEnd_ = position;
    SyncSelectionHighlight();
}

void GmvTextEditor::SetSelection(size_t begin, size_t end) {
    if (!IsReadOnly() || IsSelectable()) {
        // The mode flags are cleared around SetCursorPos so that the call collapses the selection
        // at end instead of extending it. The flags are restored afterwards, and the explicit
        // bounds are written after the call.
        const uint16_t saved = flags_;
        flags_ &= uint16_t(~(Flag_SelectionMode | Flag_MouseSelecting));
        SetCursorPos(end, IsSelectable());
        flags_ = uint16_t(flags_ | (saved & (Flag_SelectionMode | Flag_MouseSelecting)));
    }
    // The bounds are clamped but kept in the given order, with the cursor at end, so begin may be
    // greater than end.
    const size_t length = Length();
    selBegin_ = std::min(begin, length);
    selEnd_ = std::min(end, length);
    SyncSelectionHighlight();
}

void GmvTextEditor::OnDocumentChanged() {
    // A field that is neither editable nor selectable just parks the cursor at 0. Otherwise a
    // hidden cursor goes to the start, and a cursor past the new end goes to the end.
    if (IsReadOnly() && !IsSelectable()) {
        cursor_ = 0;
    } else if (cursor_ == kNoCursor || cursor_ > Length()) {
        SetCursorPos(cursor_ == kNoCursor ? 0 : Length(), IsSelectable());
    }
    const size_t length = Length();
    selBegin_ = std::min(selBegin_, length);
    selEnd_ = std::min(selEnd_, length);
    SyncSelectionHighlight();
}

// The result is the view's EditCommand count, or 0 without a view. Callers use it as the number of
// characters inserted or removed.
size_t GmvTextEditor::Edit(GmvTextView::EditKind kind, const GmvTextView::EditArgs& args) {
    return view_ ? view_->EditCommand(kind, args) : 0;
}

// The changed_ callback, with its user pointer, is called on every reported edit.
void GmvTextEditor::TextChanged() {
    InvalidateCaret();
    if (changed_) changed_(changedUser_);
}

bool GmvTextEditor::GetCursorRect(size_t position, GRect<float>* out, int32_t* lineOut) {
    if (!view_ || view_->GetLinesCount() == 0) return false;
    const size_t length = Length();
    if (position > length) position = length;
    // A position beyond every line gives index -1 and is placed on the last line.
    int32_t index = view_->GetLineIndexOfChar(position);
    if (index < 0) index = int32_t(view_->GetLinesCount()) - 1;
    GmvTextLineBuffer& lines = view_->GetLineBuffer();
    const GmvTextLine* line = lines.GetLine(size_t(index));
    if (!line) return false;
    // At the end of a line that ends in a line break the caret belongs to the next line.
    const size_t mapped = MapPosition(position);
    // Advances are summed glyph by glyph until the mapped position is reached. A line-break glyph
    // stops the sum, so the caret stays before the break.
    int32_t pen = 0;
    size_t chars = size_t(line->GetTextPos());
    const GmvTextLineGlyph* g = line->GetGlyphs();
    for (uint32_t i = 0; i < line->GetNumGlyphs() && chars < mapped; ++i) {
        if (g[i].Has(GmvTextLineGlyph::Flag_NewLine)) break;
        pen += g[i].GetAdvance();
        chars += g[i].GetCharCount();
    }
    // The x is relative to the visible area: line offset plus pen minus the horizontal scroll. The
    // rectangle has zero width.
    const float x = float(line->GetOffsetX() + pen - lines.GetHScroll());
    out->left = out->right = x;
    out->top = float(line->GetOffsetY());
    out->bottom = float(line->GetOffsetY() + line->GetHeight());
    if (lineOut) *lineOut = index;
    return true;
}

void GmvTextEditor::ScrollToCursor(size_t position) {
    // Auto-sized fields grow instead of scrolling, so they are never scrolled here.
    if (!view_ || view_->GetTextAutoSize() != GmvTextView::AutoSize_None) return;
    GRect<float> caret;
    int32_t line = 0;
    if (!GetCursorRect(position, &caret, &line)) return;
    caret.right = caret.left + 20;  // a narrow caret
    GmvTextLineBuffer& lines = view_->GetLineBuffer();
    const float width = lines.GetVisibleWidth();
    const GmvTextLine* l = lines.GetLine(size_t(line));
    const float lookAhead = l && l->GetAlignment() == GmvTextLine::Align_Left ? kLookAhead : 0;
    const float current = float(lines.GetHScroll());
    float wanted = current;
    // For example, with width 100 and caret.left 110, the right edge 130 is past 100. The scroll
    // grows by 10 plus the look-ahead, and the look-ahead applies only to left-aligned lines.
    if (caret.right > width)
        wanted = current + (caret.left - width) + lookAhead;
    else if (caret.left < 0)
        wanted = current - lookAhead + caret.left;
    if (wanted < 0) wanted = 0;
    // A word-wrapped field is only ever scrolled horizontally back toward 0, never further right.
    if (wanted != current && (!view_->IsWordWrap() || wanted < current)) view_->SetHScroll(uint32_t(wanted));

    // Vertically, a line above the first visible one becomes the first, and a line below the last
    // visible one is scrolled up to the bottom.
    const uint32_t first = view_->GetVScroll();
    if (uint32_t(line) < first)
        view_->SetVScroll(uint32_t(line));
    else if (uint32_t(line) > view_->GetBottomVScroll())
        view_->ScrollLineToBottom(uint32_t(line));
}

size_t GmvTextEditor::VerticalMove(size_t from, int32_t lines, float* preferredX) {
    GRect<float> caret;
    int32_t line = 0;
    if (!GetCursorRect(from, &caret, &line)) return from;
    // The column is taken from the starting caret only when no column is remembered. OnKeyDown
    // passes preferredX_ back in, so repeated Up and Down keep the same x.
    if (*preferredX < 0) *preferredX = caret.left;
    const int32_t count = int32_t(view_->GetLinesCount());
    const int32_t target = line + lines;
    if (target < 0) return 0;
    if (target >= count) return Length();
    const int32_t at = view_->GetCharIndexInLineAtX(size_t(target), *preferredX);
    // A negative answer from the view leaves the position where it was.
    return at < 0 ? from : size_t(at);
}

bool GmvTextEditor::OnKeyDown(int32_t key, uint32_t modifiers) {
    if (!keyMap_ || !view_) return false;
    const GmvTextKeyMapEntry* entry = keyMap_->FindEntry(key, modifiers, GmvTextKeyMapEntry::Event_KeyDown);
    if (!entry) return false;
    const size_t length = Length();
    // A hidden cursor acts as if it were at the end of the text.
    const size_t cursor = cursor_ == kNoCursor ? length : cursor_;
    const size_t lo = std::min(selBegin_, selEnd_), hi = std::max(selBegin_, selEnd_);
    const bool selecting = (flags_ & Flag_SelectionMode) != 0;
    const bool readOnly = IsReadOnly();
    size_t position = cursor;
    float preferred = -1;
    bool changed = false;
    GmvTextView::EditArgs args;
    switch (entry->Action) {
    case KeyAct_EnterSelectionMode:
        if (IsSelectable()) SetFlag(Flag_SelectionMode, true);
        return true;
    case KeyAct_Left:
        // Outside selection mode, Left and Right on a selection collapse it to its low or high end
        // instead of moving. For example, with selection 3 to 7, Left gives 3.
        position = !selecting && hi > lo ? lo : (cursor ? cursor - 1 : 0);
        break;
    case KeyAct_Right:
        position = !selecting && hi > lo ? hi : std::min(cursor + 1, length);
        break;
    case KeyAct_Up:
    case KeyAct_Down:
        if (!selecting && hi > lo) {
            position = entry->Action == KeyAct_Up ? lo : hi;
        } else {
            preferred = preferredX_;
            position = VerticalMove(cursor, entry->Action == KeyAct_Up ? -1 : 1, &preferred);
        }
        break;
    case KeyAct_PageUp:
    case KeyAct_PageDown: {
        const int32_t page = int32_t(view_->GetBottomVScroll()) - int32_t(view_->GetVScroll()) + 1;
        preferred = preferredX_;
        position = VerticalMove(cursor, entry->Action == KeyAct_PageUp ? -page : page, &preferred);
        break;
    }
    case KeyAct_LineStart:
    case KeyAct_LineEnd: {
        const int32_t line = view_->GetLineIndexOfChar(cursor);
        if (line < 0) break;
        position = size_t(view_->GetLineOffset(size_t(line)));
        if (entry->Action == KeyAct_LineEnd) {
            bool newLine = false;
            const int32_t n = view_->GetLineLength(size_t(line), &newLine);
            // The line length includes its line-break character, and LineEnd stops before that
            // character.
            position += size_t(std::max(0, n - (newLine ? 1 : 0)));
        }
        break;
    }
    case KeyAct_PageStart:
        // This is the start of the first visible line; a negative offset from the view becomes 0.
        position = size_t(std::max(0, view_->GetLineOffset(view_->GetVScroll())));
        break;
    case KeyAct_PageEnd: {
        const uint32_t bottom = view_->GetBottomVScroll();
        const int32_t start = view_->GetLineOffset(bottom);
        bool newLine = false;
        const int32_t n = view_->GetLineLength(bottom, &newLine);
        // PageEnd does what LineEnd does, but for the last visible line. If that line has no
        // offset, the position is the text end.
        position = start < 0 ? length : size_t(start + std::max(0, n - (newLine ? 1 : 0)));
        break;
    }
    case KeyAct_DocumentStart:
        position = 0;
        break;
    case KeyAct_DocumentEnd:
        position = length;
        break;
    case KeyAct_Backspace:
        if (readOnly) break;
        if (hi == lo) {
            args.Position = cursor;
            // The view returns how many characters it removed before the cursor. min keeps the
            // subtraction from going below 0.
            position = cursor - std::min(cursor, Edit(GmvTextView::Edit_BackspaceChar, args));
        } else {
            args.Begin = lo, args.End = hi;
            Edit(GmvTextView::Edit_DeleteRange, args);
            position = lo;
        }
        changed = true;
        break;
    case KeyAct_Delete:
        if (readOnly) break;
        if (hi > lo) {
            args.Begin = lo, args.End = hi;
            Edit(GmvTextView::Edit_DeleteRange, args);
            position = lo;
        } else if (cursor < length) {
            args.Position = cursor;
            Edit(GmvTextView::Edit_DeleteChar, args);
        }
        changed = true;
        break;
    case KeyAct_NewLine:
        if (readOnly || !view_->IsMultiline()) break;
        // The document decides which character a line break is.
        args.Char = view_->GetDocument()->GetNewLineChar();
        if (hi > lo) {
            args.Begin = lo, args.End = hi;
            position = lo + Edit(GmvTextView::Edit_ReplaceWithChar, args);
        } else {
            args.Position = cursor;
            position = cursor + Edit(GmvTextView::Edit_InsertChar, args);
        }
        // Typing a line break ends keyboard selection mode.
        SetFlag(Flag_SelectionMode, false);
        changed = true;
        break;
    case KeyAct_Copy:
        CopyToClipboard(lo, hi, (flags_ & Flag_RichClipboard) != 0);
        SetFlag(Flag_SelectionMode, false);
        break;
    case KeyAct_Cut:
        // In a read-only field, Cut only copies and leaves the cursor where it is.
        if (readOnly) {
            CopyToClipboard(lo, hi, (flags_ & Flag_RichClipboard) != 0);
            break;
        }
        CutToClipboard(lo, hi, (flags_ & Flag_RichClipboard) != 0);
        position = lo;
        changed = true;
        break;
    case KeyAct_Paste: {
        // PasteFromClipboard returns -1 when nothing was pasted. In that case neither the position
        // nor the changed state is touched.
        const ptrdiff_t at = PasteFromClipboard(lo, hi, (flags_ & Flag_RichClipboard) != 0);
        if (at >= 0) {
            position = size_t(at);
            changed = true;
        }
        break;
    }
    case KeyAct_SelectAll: {
        const uint16_t saved = flags_;
        SetCursorPos(length, IsSelectable());
        // The whole of flags_ is put back after the call, which also undoes the caret-shown bit
        // that ShowCaret set. SetSelection then selects 0 to length with the cursor at the end.
        flags_ = saved;
        if (IsSelectable()) SetSelection(0, length);
        return true;
    }
    default:
        // Actions not listed here are still reported as handled.
        return true;
    }
    if (position != cursor) {
        // After an edit, the move never extends the selection.
        SetCursorPos(position, IsSelectable() && !changed);
        preferredX_ = preferred;
    }
    // This also collapses a selection that Left, Right, Up or Down ended on the selection's own
    // edge. For example, Left with cursor 3 on selection 3 to 7 leaves the position equal to the
    // cursor, so SetCursorPos was skipped and the collapse happens here.
    if ((changed || (position == cursor && !selecting && hi > lo)) && IsSelectable()) {
        // After an edit the selection is the cursor, whatever selection mode says.
        selBegin_ = selEnd_ = std::min(cursor_ == kNoCursor ? cursor : cursor_, Length());
        SyncSelectionHighlight();
    }
    if (changed) TextChanged();
    return true;
}

void GmvTextEditor::OnKeyUp(int32_t key, uint32_t modifiers) {
    if (!keyMap_) return;
    const GmvTextKeyMapEntry* entry = keyMap_->FindEntry(key, modifiers, GmvTextKeyMapEntry::Event_KeyUp);
    if (entry && entry->Action == KeyAct_LeaveSelectionMode && IsSelectable()) SetFlag(Flag_SelectionMode, false);
}

bool GmvTextEditor::OnChar(uint32_t c) {
    // Control codes up to 31 and values above 0xFFFF are refused. Typing is also refused during a
    // mouse drag and in a read-only field.
    if (c == 0 || (flags_ & Flag_MouseSelecting) || IsReadOnly() || c <= 31 || c > 0xFFFF || !view_) return false;
    const size_t cursor = cursor_ == kNoCursor ? Length() : cursor_;
    size_t lo = std::min(selBegin_, selEnd_), hi = std::max(selBegin_, selEnd_);
    // Without selection support, any leftover selection is ignored.
    if (!IsSelectable()) lo = hi = cursor;
    GmvTextView::EditArgs args;
    args.Char = char16_t(c);
    size_t count = 0;
    if (lo == hi && !IsOverwrite()) {
        args.Position = cursor;
        count = Edit(GmvTextView::Edit_InsertChar, args);
        lo = cursor;
    } else {
        if (lo == hi) lo = hi = cursor;
        // Overwrite widens the replaced range by one character past hi, except at the text end.
        // For example, with cursor 4 and no selection, characters 4 to 5 are replaced.
        if (IsOverwrite() && hi < Length()) ++hi;
        args.Begin = lo, args.End = hi;
        count = Edit(GmvTextView::Edit_ReplaceWithChar, args);
    }
    if (count) {
        // Selection mode is hidden during the move so that typing does not extend the selection;
        // the mode is restored afterwards.
        const uint16_t saved = flags_;
        flags_ &= uint16_t(~Flag_SelectionMode);
        SetCursorPos(lo + count, false);
        flags_ = uint16_t(flags_ | (saved & Flag_SelectionMode));
        if (IsSelectable()) {
            selBegin_ = selEnd_ = lo + count;
            SyncSelectionHighlight();
        }
    }
    // TextChanged runs even when the view inserted nothing.
    TextChanged();
    return count != 0;
}

void GmvTextEditor::SelectWordAt(size_t position) {
    GWideTextBuffer text;
    // The document's full text is read. The scan is bounded by both that text's length and
    // Length().
    view_->GetDocument()->GetTextW(&text);
    const char16_t* t = text.GetBuffer();
    const size_t length = std::min(text.GetLength(), Length());
    // A word character is alphanumeric by the C library's wide classification. Between two
    // non-word characters, begin and end both stay at position, giving an empty selection.
    auto word = [&](size_t i) { return i < length && !std::iswspace(wint_t(t[i])) && std::iswalnum(wint_t(t[i])); };
    size_t b = position, e = position;
    while (b > 0 && word(b - 1)) --b;
    while (word(e)) ++e;
    selBegin_ = b;
    selEnd_ = e;
    // The cursor is set to the word end directly, without SetCursorPos, so nothing scrolls and the
    // caret timer is not reset.
    cursor_ = e;
    SyncSelectionHighlight();
}

void GmvTextEditor::SelectParagraphAt(size_t position) {
    size_t offset = 0;
    GmvTextParagraph* p = view_->GetDocument()->GetNearestParagraphByIndex(position, &offset);
    if (!p) return;
    selBegin_ = p->GetStartIndex();
    // The paragraph's end is clamped to Length(), and the cursor goes there.
    selEnd_ = std::min(p->GetStartIndex() + p->GetLength(), Length());
    cursor_ = selEnd_;
    SyncSelectionHighlight();
}

void GmvTextEditor::OnMouseDown(float x, float y, uint32_t buttons, uint32_t timeMs) {
    if (!(buttons & 1) || !view_) return;
    x = std::floor(x), y = std::floor(y);
    // A press counts as a repeat only at the same floored point and within kMultiClickMs of the
    // previous press. One click places the cursor, two select a word, and three or more select a
    // paragraph.
    const bool again = clickCount_ > 0 && x == mouseX_ && y == mouseY_ && timeMs - mouseTime_ <= kMultiClickMs;
    clickCount_ = again ? clickCount_ + 1 : 1;
    SetFlag(Flag_DoubleClick, clickCount_ == 2);
    mouseX_ = x, mouseY_ = y, mouseTime_ = timeMs;
    const int32_t at = view_->GetNearestCharIndexAtPoint(x, y);
    const size_t position = at < 0 ? 0 : size_t(at);
    SetCursorPos(position, IsSelectable());
    // A press while a drag is already active only moves the cursor.
    if (!IsSelectable() || (flags_ & Flag_MouseSelecting)) return;
    SetFlag(Flag_MouseSelecting, true);
    if (clickCount_ == 2)
        SelectWordAt(position);
    else if (clickCount_ >= 3)
        SelectParagraphAt(position);
    else if (!(flags_ & Flag_SelectionMode)) {
        selBegin_ = selEnd_ = position;
        SyncSelectionHighlight();
    }
}

void GmvTextEditor::OnMouseMove(float x, float y) {
    if (!(flags_ & Flag_MouseSelecting) || !view_) return;
    mouseX_ = x, mouseY_ = y;
    const int32_t at = view_->GetNearestCharIndexAtPoint(x, y);
    // A point that hits no character changes nothing.
    if (at < 0) return;
    // The cursor is set directly, with no clamping, glyph snapping or scrolling.
    cursor_ = size_t(at);
    InvalidateCaret();
    if (IsSelectable()) {
        selEnd_ = cursor_;
        SyncSelectionHighlight();
    }
}

void GmvTextEditor::OnMouseUp(float, float, uint32_t buttons) {
    // The drag ends only once the primary button is no longer in the button mask.
    if ((buttons & 1) == 0) SetFlag(Flag_MouseSelecting, false);
}

void GmvTextEditor::Advance(double seconds) {
    if (IsReadOnly()) return;
    // Blink time builds up from differences of the absolute time passed in. The first call, while
    // lastTime_ is negative, adds nothing, and neither does a time that goes backward.
    if (lastTime_ >= 0 && seconds > lastTime_) blink_ += seconds - lastTime_;
    lastTime_ = seconds;
    // Each blink period flips the caret. After a focus with keepShown, the first period is spent
    // only clearing KeepCaret, so the caret stays shown for two periods.
    if (blink_ > kBlinkSeconds) {
        if (flags_ & Flag_KeepCaret)
            SetFlag(Flag_KeepCaret, false);
        else
            flags_ ^= Flag_CaretShown;
        blink_ = 0;
        // The block caret follows the blink.
        UpdateBlockCaret();
    }
}

void GmvTextEditor::OnFocus(bool focused, bool keepShown) {
    SetFlag(Flag_CaretShown, focused && !IsReadOnly());
    blink_ = 0;
    if (keepShown) SetFlag(Flag_KeepCaret, true);
}

void GmvTextEditor::OnFocusIn() {
    SetFlag(Flag_Focused, true);
    ApplySelectionColours();
}

void GmvTextEditor::OnFocusOut() {
    // Losing focus also ends selection mode and any mouse drag, and it switches the selection to
    // the unfocused colours.
    flags_ &= uint16_t(~(Flag_Focused | Flag_SelectionMode | Flag_MouseSelecting));
    ApplySelectionColours();
}

// colors_ holds the focused background and text colours in slots 0 and 1, and the unfocused ones
// in slots 2 and 3.
uint32_t GmvTextEditor::GetSelectionBackgroundColor() const { return colors_[(flags_ & Flag_Focused) ? 0 : 2]; }
uint32_t GmvTextEditor::GetSelectionTextColor() const { return colors_[(flags_ & Flag_Focused) ? 1 : 3]; }

void GmvTextEditor::SetSelectionColors(bool focused, uint32_t background, uint32_t text) {
    colors_[focused ? 0 : 2] = background;
    colors_[focused ? 1 : 3] = text;
    ApplySelectionColours();
}

void GmvTextEditor::ApplySelectionColours() {
    if (GmvTextHighlightRange* r = highlights_.GetById(kSelectionId)) {
        r->BackgroundColor = GetSelectionBackgroundColor();
        r->TextColor = GetSelectionTextColor();
    }
    highlights_.AdjustToComposition(HasComposition() ? uint32_t(composition_->GetPosition()) : 0,
                                     HasComposition() ? uint32_t(composition_->GetLength()) : 0);
}

void GmvTextEditor::UpdateBlockCaret() {
    // The caret is drawn as a one-character inverse highlight only in IME cursor mode. That
    // highlight is created on first use.
    if (!(flags_ & Flag_ImeCursor) || IsReadOnly()) return;
    GmvTextHighlightRange* r = highlights_.GetById(kBlockCaretId);
    if (!r) {
        GmvTextHighlightRange block;
        block.Start = 0;
        block.Offset = 0;
        block.Id = kBlockCaretId;
        block.BackgroundColor = 0xFF000000u;
        block.TextColor = 0xFFFFFFFFu;
        block.Flags = GmvTextHighlightRange::Flag_Background | GmvTextHighlightRange::Flag_TextColor;
        r = highlights_.Add(block);
        if (!r) return;
    }
    r->Start = r->AdjustedStart = uint32_t(cursor_ == kNoCursor ? 0 : cursor_);
    // Length 1 while the caret is shown and 0 while it is hidden makes the block blink.
    r->Length = r->AdjustedLength = IsCaretShown() ? 1 : 0;
}

size_t GmvTextEditor::SnapToGlyph(size_t position, size_t from) {
    GmvTextLineBuffer::LineIterator it =
        view_->GetLineBuffer().FindLineByTextPos(int32_t(std::min<size_t>(position, INT32_MAX)));
    if (!it.IsValid()) return position;
    size_t start = size_t(std::max(0, it->GetTextPos()));
    const GmvTextLineGlyph* g = it->GetGlyphs();
    for (uint32_t i = 0; i < it->GetNumGlyphs() && start <= position; ++i) {
        const size_t count = g[i].GetCharCount();
        // Only a position strictly inside a multi-character glyph moves. Moving backward (position
        // < from) goes to the glyph start, and any other case goes to its end. For example, for a
        // glyph covering 10 to 13, position 11 becomes 10 when coming from 15 and 13 when coming
        // from 5.
        if (count > 1 && position > start && position < start + count)
            return from != kNoCursor && position < from ? start : start + count;
        start += count;
    }
    return position;
}

bool GmvTextEditor::GetCaretBox(GRect<float>* out) {
    // There is no box while the caret is blinked off, in IME cursor mode (the block highlight
    // shows the caret instead), or while the cursor is hidden.
    if (!IsCaretShown() || IsReadOnly() || (flags_ & Flag_ImeCursor) || cursor_ == kNoCursor || !view_) return false;
    size_t at = std::min(cursor_, Length());
    // During a composition, the caret sits at the composition's cursor.
    if (HasComposition()) at += composition_->GetCursor();
    GRect<float> box;
    if (!GetCursorRectInField(at, &box)) return false;
    const GmvTextCharFormat* typing = nullptr;
    // The caret takes the opaque text colour of the character at the cursor, or of the last
    // character when the cursor is at the end. In an empty document it takes the default format's
    // colour. A covering highlight with its own text colour wins. With none of these, the previous
    // colour is kept.
    if (Length()) view_->GetDocument()->GetFormatsAt(std::min(cursor_, Length() - 1), &typing, nullptr);
    else typing = view_->GetDocument()->GetDefaultCharFormat();
    if (typing && typing->IsPresent(GmvTextCharFormat::Present_Color)) caretColor_ = typing->GetColor() | 0xFF000000u;
    const GmvTextHighlightAttributes covering = highlights_.GetAttributesAt(uint32_t(std::min<size_t>(at, UINT32_MAX)));
    if (covering.Valid && (covering.Flags & GmvTextHighlightRange::Flag_TextColor)) caretColor_ = covering.TextColor;
    const GRect<float>& visible = view_->GetLineBuffer().GetVisibleRect();
    // A caret that crosses the bottom of the visible area is cut at that bottom, and a caret fully
    // outside the area gives no box.
    if (box.bottom > visible.bottom && box.top < visible.bottom) box.bottom = visible.bottom;
    if (box.left > visible.right || box.right < visible.left || box.top >= visible.bottom || box.bottom <= visible.top)
        return false;
    *out = box;
    return true;
}

void GmvTextEditor::SetImeCursorMode(bool on) {
    SetFlag(Flag_ImeCursor, on);
    if (on) {
        UpdateBlockCaret();
    } else {
        highlights_.Remove(kBlockCaretId);
    }
}

bool GmvTextEditor::GetCursorRectInField(size_t position, GRect<float>* out) {
    GRect<float> caret;
    if (!GetCursorRect(position, &caret)) return false;
    GmvTextLineBuffer& lines = view_->GetLineBuffer();
    const GRect<float>& visible = lines.GetVisibleRect();
    // The box is moved from line coordinates into field coordinates: shifted by the visible
    // rectangle's origin and up by the vertical scroll offset. It is 20 wide.
    const float dy = visible.top - float(lines.GetVScrollOffset());
    out->left = visible.left + caret.left;
    out->right = out->left + 20.0f;
    out->top = dy + caret.top;
    out->bottom = dy + caret.bottom;
    return true;
}

void GmvTextEditor::CopyToClipboard(size_t begin, size_t end, bool rich) {
    // Password fields never copy.
    if (!clipboard_ || !view_ || view_->IsPassword()) return;
    // The range may arrive in either order.
    if (begin > end) std::swap(begin, end);
    GWideTextBuffer text;
    view_->GetDocument()->GetTextRangeW(&text, begin, end);
    if (!rich) {
        clipboard_->SetText(text.GetBuffer(), ptrdiff_t(text.GetLength()));
        return;
    }
    GmvStyledText* styled = view_->GetDocument()->CopyStyledText(begin, end);
    clipboard_->SetTextAndStyledText(text.GetBuffer(), ptrdiff_t(text.GetLength()), styled);
    // The clipboard has built its own copy by this point, so the range copy is released.
    if (styled) styled->Release();
}

void GmvTextEditor::CutToClipboard(size_t begin, size_t end, bool rich) {
    CopyToClipboard(begin, end, rich);
    // In a read-only field, cut only copies.
    if (IsReadOnly() || !view_) return;
    GmvTextView::EditArgs args;
    args.Begin = begin, args.End = end;
    Edit(GmvTextView::Edit_DeleteRange, args);
}

ptrdiff_t GmvTextEditor::PasteFromClipboard(size_t begin, size_t end, bool rich) {
    if (IsReadOnly() || !clipboard_ || !view_) return -1;
    if (begin > end) std::swap(begin, end);
    GmvTextView::EditArgs args;
    // Position serves the insert commands and Begin with End serves the replace commands. An empty
    // range chooses insert.
    args.Position = args.Begin = begin;
    args.End = end;
    size_t count = 0;
    // When no styled copy exists, a rich paste falls back to the plain text.
    const GmvStyledText* styled = rich ? clipboard_->GetStyledText() : nullptr;
    if (styled) {
        // An empty clipboard pastes nothing and returns -1.
        if (styled->GetLength() == 0) return -1;
        args.Styled = styled;
        count = Edit(begin == end ? GmvTextView::Edit_InsertStyled : GmvTextView::Edit_ReplaceWithStyled, args);
    } else {
        if (clipboard_->GetTextLength() == 0) return -1;
        args.Text = clipboard_->GetText();
        args.Length = clipboard_->GetTextLength();
        count = Edit(begin == end ? GmvTextView::Edit_InsertText : GmvTextView::Edit_ReplaceWithText, args);
    }
    SetFlag(Flag_SelectionMode, false);
    // The result is the position just after the pasted text. For example, pasting 3 characters at
    // 5 gives 8.
    return ptrdiff_t(begin + count);
}

GmvTextCompositionString* GmvTextEditor::CreateCompositionString() {
    // Only one composition exists at a time.
    ReleaseCompositionString();
    composition_ = new GmvTextCompositionString(this);
    // The composition starts at the cursor, or at the end of the text when the cursor is hidden.
    composition_->SetPosition(cursor_ == kNoCursor ? Length() : cursor_);
    return composition_;
}

void GmvTextEditor::ReleaseCompositionString() {
    delete composition_;
    composition_ = nullptr;
    // The highlights go back to positions without a composition, and the view lays out again
    // without the composition text.
    highlights_.AdjustToComposition(0, 0);
    if (view_) view_->OnDocumentChanged(0x100);
}

size_t GmvTextEditor::CommitComposition(const char16_t* text, ptrdiff_t length) {
    if (!composition_ || !view_) return 0;
    GWideTextBuffer copy;
    // A null text commits the composition's own text. It is copied first because SetText below
    // replaces it. A negative length means up to the terminator.
    if (!text) {
        copy.SetText(composition_->GetText(), ptrdiff_t(composition_->GetLength()));
        text = copy.GetBuffer();
        length = ptrdiff_t(copy.GetLength());
    } else if (length < 0) {
        length = ptrdiff_t(std::char_traits<char16_t>::length(text));
    }
    const size_t cursor = cursor_ == kNoCursor ? Length() : std::min(cursor_, Length());
    GmvTextView::EditArgs args;
    args.Position = cursor;
    args.Text = text;
    args.Length = size_t(length);
    // EditCommand keeps the text within the maximum length.
    const size_t count = Edit(GmvTextView::Edit_InsertText, args);
    // The composition stays, emptied and moved to just after the committed text, so composing can
    // continue there.
    composition_->SetText(u"", 0);
    composition_->SetPosition(cursor + count);
    SetCursorPos(cursor + count, false);
    TextChanged();
    return count;
}

size_t GmvTextEditor::MapPosition(size_t position) const {
    // Positions at or after the composition start are shifted by its length to index the laid-out
    // text. For example, with a composition of 3 at 5, position 5 becomes 8 and position 4 stays
    // 4.
    if (!HasComposition() || position < composition_->GetPosition()) return position;
    return position + composition_->GetLength();
}
