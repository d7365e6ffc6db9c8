#pragma once
// The editing side of a text field's view: cursor and selection by keys and mouse, typing
// (through the view's EditCommand, so the maximum length holds), the clipboard, the blinking
// caret, scrolling to the caret, the selection highlight and the input-method composition
// string shown at the cursor until it is committed. Times come from the owner (seconds for
// the blink, milliseconds for clicks), so that nothing here reads a clock.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/text/GmvTextCompositionStyles.h"
#include "movieplayer/text/GmvTextHighlighter.h"
#include "movieplayer/text/GmvTextView.h"

class GmvTextClipboard;
class GmvTextEditor;
class GmvTextKeyMap;

// Text an input method is composing: shown in the field at its position, not part of the
// document until it is committed. Its clauses are highlights of the editor's list.
class GmvTextCompositionString {
public:
    static constexpr size_t kMaxClauses = 10;

    explicit GmvTextCompositionString(GmvTextEditor* editor);
    ~GmvTextCompositionString();

    void SetText(const char16_t* text, ptrdiff_t length = -1);
    const char16_t* GetText() const { return text_.GetBuffer(); }
    size_t GetLength() const { return text_.GetLength(); }
    void SetPosition(size_t position);
    size_t GetPosition() const { return position_; }
    void SetCursor(size_t offset);
    size_t GetCursor() const { return cursor_; }
    // False, and nothing highlighted, once all ten clauses are in use or for an unknown kind.
    bool HighlightClause(size_t offset, size_t length, uint32_t styleKind);
    void HideClauses();
    size_t GetClauseCount() const { return clauseCount_; }
    void SetStyles(const GmvTextCompositionStyles& styles) { styles_.SetStyles(styles); }
    const GmvTextCompositionStyles& GetStyles() const { return styles_; }

private:
    void Relayout();

    GmvTextEditor* editor_;
    GWideTextBuffer text_;
    GmvTextCompositionStyles styles_;
    size_t position_ = 0;
    size_t cursor_ = 0;
    uint32_t clauseIds_[kMaxClauses] = {};
    size_t clauseCount_ = 0;
};

class GmvTextEditor : public GmvTextEditorLink {
public:
    enum : uint16_t {
        Flag_ReadOnly = 0x0001,
        Flag_Selectable = 0x0002,
        Flag_RichClipboard = 0x0004,
        Flag_CaretShown = 0x0008,
        Flag_KeepCaret = 0x0010,
        Flag_MouseSelecting = 0x0020,
        Flag_SelectionMode = 0x0040,
        Flag_Overwrite = 0x0080,
        Flag_ImeCursor = 0x0100,  // the block caret of the input method's cursor mode
        Flag_DoubleClick = 0x0200,
        Flag_Focused = 0x0400,
    };
    static constexpr uint32_t kSelectionId = 0x7FFFFFFFu;
    static constexpr uint32_t kBlockCaretId = 0x7FFFFFFEu;
    static constexpr size_t kNoCursor = size_t(-1);
    static constexpr uint32_t kMultiClickMs = 300;
    static constexpr double kBlinkSeconds = 0.5;
    static constexpr float kLookAhead = 1200.0f;

    // Takes references to the view, the clipboard and the key map (either may be null: no
    // copying, or no keys).
    GmvTextEditor(GmvTextView* view, GmvTextClipboard* clipboard, GmvTextKeyMap* keyMap);
    ~GmvTextEditor() override;

    // ---- GmvTextEditorLink -------------------------------------------------------------
    bool IsReadOnly() const override { return (flags_ & Flag_ReadOnly) != 0; }
    const char16_t* GetCompositionString(size_t* length, size_t* position) const override;

    // ---- Options ---------------------------------------------------------------------
    void SetReadOnly(bool on) { SetFlag(Flag_ReadOnly, on); }
    void SetSelectable(bool on) { SetFlag(Flag_Selectable, on); }
    void SetRichClipboard(bool on) { SetFlag(Flag_RichClipboard, on); }
    void SetOverwrite(bool on) { SetFlag(Flag_Overwrite, on); }
    bool IsSelectable() const { return (flags_ & Flag_Selectable) != 0; }
    bool IsOverwrite() const { return (flags_ & Flag_Overwrite) != 0; }
    uint16_t GetFlags() const { return flags_; }
    // Called after every change the user makes to the text.
    void SetTextChangedHandler(void (*handler)(void*), void* user) { changed_ = handler, changedUser_ = user; }

    // ---- Cursor and selection ---------------------------------------------------------
    size_t GetCursorPos() const { return cursor_; }
    void SetCursorPos(size_t position, bool extend);
    void SetSelection(size_t begin, size_t end);
    size_t GetSelectionBegin() const { return selBegin_; }
    size_t GetSelectionEnd() const { return selEnd_; }
    bool HasSelection() const { return selBegin_ != selEnd_; }
    // The text replaced as a whole: the cursor goes to the start or stays within the text.
    void OnDocumentChanged();

    // ---- Events ------------------------------------------------------------------------
    // Key codes are virtual key codes; modifiers 1 Shift, 2 Ctrl.
    bool OnKeyDown(int32_t key, uint32_t modifiers);
    void OnKeyUp(int32_t key, uint32_t modifiers);
    bool OnChar(uint32_t c);
    // Points in the view's coordinates (twips, as GmvTextView's point queries take them).
    void OnMouseDown(float x, float y, uint32_t buttons, uint32_t timeMs);
    void OnMouseMove(float x, float y);
    void OnMouseUp(float x, float y, uint32_t buttons);
    void Advance(double seconds);
    void OnFocus(bool focused, bool keepShown);
    void OnFocusIn();
    void OnFocusOut();

    // ---- Caret ------------------------------------------------------------------------
    bool IsCaretShown() const { return (flags_ & Flag_CaretShown) != 0; }
    // The caret box of a position in the view's coordinates (twips; the line's full height,
    // zero width); false without lines.
    bool GetCursorRect(size_t position, GRect<float>* out, int32_t* line = nullptr);
    // The caret box of a position in the field's space (twips: the view's visible area moved
    // by the scroll), one pixel wide; false without lines.
    bool GetCursorRectInField(size_t position, GRect<float>* out);
    // The caret to draw, in the field's space: false while it is hidden, the editor is
    // read-only, the input method's block caret stands in for it, or the box lies outside
    // the view (a box reaching below the view on the partly shown last line is cut there).
    // Takes the caret colour from the text at the cursor, then from a highlight over it.
    bool GetCaretBox(GRect<float>* out);
    uint32_t GetCaretColor() const { return caretColor_; }
    void SetCaretColor(uint32_t argb) { caretColor_ = argb; }
    void ScrollToCursor(size_t position);

    // ---- Clipboard ------------------------------------------------------------------------
    void CopyToClipboard(size_t begin, size_t end, bool rich);
    void CutToClipboard(size_t begin, size_t end, bool rich);
    // The new cursor position, or -1 when nothing was pasted.
    ptrdiff_t PasteFromClipboard(size_t begin, size_t end, bool rich);

    // ---- Highlights and colours -----------------------------------------------------------
    GmvTextHighlighter& GetHighlights() { return highlights_; }
    uint32_t GetSelectionBackgroundColor() const;
    uint32_t GetSelectionTextColor() const;
    void SetSelectionColors(bool focused, uint32_t background, uint32_t text);
    // Slots 0 and 1: background and text while focused; 2 and 3 without focus.
    uint32_t GetSelectionColor(int slot) const { return colors_[slot & 3]; }
    void SetSelectionColor(int slot, uint32_t color) {
        colors_[slot & 3] = color;
        ApplySelectionColours();
    }
    void ApplySelectionColours();
    void UpdateBlockCaret();
    // The input method's block caret on; off takes the block away again.
    void SetImeCursorMode(bool on);

    // ---- Composition ----------------------------------------------------------------------
    GmvTextCompositionString* CreateCompositionString();
    void ReleaseCompositionString();
    GmvTextCompositionString* GetComposition() const { return composition_; }
    bool HasComposition() const { return composition_ && composition_->GetLength() != 0; }
    // Puts the characters (the composition's own text when null) into the document at the
    // cursor, no more than the maximum length lets in; answers the count inserted.
    size_t CommitComposition(const char16_t* text = nullptr, ptrdiff_t length = -1);
    // Document position to the displayed one: after the composition it moves by its length.
    size_t MapPosition(size_t position) const;

    GmvTextView* GetView() const { return view_; }
    void ShowCaret();
    void InvalidateCaret() { caretLineCounter_ = uint16_t(view_ ? view_->GetFormatCounter() - 1 : 0); }

private:
    void SetFlag(uint16_t f, bool on) { flags_ = on ? uint16_t(flags_ | f) : uint16_t(flags_ & ~f); }
    void SyncSelectionHighlight();
    size_t Length() const { return view_ ? view_->GetLength() : 0; }
    size_t Edit(GmvTextView::EditKind kind, const GmvTextView::EditArgs& args);
    void TextChanged();
    size_t VerticalMove(size_t from, int32_t lines, float* preferredX);
    // With image substitutions, a position inside a glyph that stands for several
    // characters moves to the glyph's start when going back from `from`, else to its end.
    size_t SnapToGlyph(size_t position, size_t from);
    void SelectWordAt(size_t position);
    void SelectParagraphAt(size_t position);

    GmvTextView* view_;
    GmvTextClipboard* clipboard_;
    GmvTextKeyMap* keyMap_;
    GmvTextCompositionString* composition_ = nullptr;
    GmvTextHighlighter highlights_;
    size_t cursor_ = kNoCursor;
    size_t selBegin_ = 0, selEnd_ = 0;
    uint32_t caretColor_ = 0xFF000000u;
    uint16_t caretLineCounter_ = 0;
    double blink_ = 0;
    double lastTime_ = -1;
    float preferredX_ = -1;
    float mouseX_ = 0, mouseY_ = 0;
    uint32_t mouseTime_ = 0;
    uint32_t clickCount_ = 0;
    uint32_t colors_[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu};  // focused bg, text; unfocused
    uint16_t flags_ = 0;
    void (*changed_)(void*) = nullptr;
    void* changedUser_ = nullptr;
};
