#pragma once
// The document view behind every dynamic or input text field: owns the styled document,
// lays it out lazily into the embedded line buffer (the formatting pass reuses the lines of
// unchanged paragraphs), keeps the scroll state and answers line and point queries. All
// geometry is in twips. Setters only raise the re-format bits; every reader of lines runs
// the pending pass first.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/glyph/GmvTextDisplayParams.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/text/GmvFilterList.h"
#include "movieplayer/text/GmvStyledText.h"
#include "movieplayer/text/GmvTextLineBuffer.h"

class GmvFontResolver;
class GmvLogSink;
class GmvTextView;
class GmvTextImageDesc;

// What the owner's custom line breaking is given, in twips (see WrapLine).
struct GmvTextWrapRequest {
    const char16_t* Text = nullptr;
    size_t TextLength = 0;
    const float* Positions = nullptr;  // one more than the line's characters
    size_t LineStart = 0;
    size_t PositionCount = 0;
    float AvailableWidth = 0;
    float LineWidth = 0;
    float BreakWidth = 0;
    float HyphenWidth = 0;
    uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre, 3 justify
    size_t BreakPosition = 0;
    bool UseHyphen = false;
};

// The owner's side of the view (the text field implements it).
class GmvTextViewListener : public GRefCountNTSImpl {
public:
    enum : uint8_t { Flag_CustomWrap = 0x01, Flag_ReportMaxScroll = 0x04, Flag_ReportFormat = 0x08 };

    uint8_t GetListenerFlags() const { return listenerFlags_; }
    void SetListenerFlags(uint8_t f) { listenerFlags_ = f; }

    virtual bool WrapLine(GmvTextView* view, GmvTextWrapRequest* request);
    virtual void OnHScrollChanged(GmvTextView* view, uint32_t hscroll);
    virtual void OnVScrollChanged(GmvTextView* view, uint32_t scroll);
    virtual void OnMaxScrollChanged(GmvTextView* view);
    virtual void OnFormatted(GmvTextView* view);
    virtual void GetMovieFileName(GString* name);

private:
    uint8_t listenerFlags_ = 0;
};

// What the view asks of the editor the text field attaches: whether typing is allowed and
// the input-method composition string laid out in place.
class GmvTextEditorLink : public GRefCountNTSImpl {
public:
    virtual bool IsReadOnly() const = 0;
    // The composition string, its length and the document position it is shown at; null
    // when there is none.
    virtual const char16_t* GetCompositionString(size_t* length, size_t* position) const;
};

// Texts shown as an image in place (":)" as a picture): sorted keys of up to 20 characters.
class GmvTextImageSubstitutions : public GRefCountNTSImpl {
public:
    static constexpr size_t kMaxKey = 20;
    ~GmvTextImageSubstitutions() override;
    // Nothing when a key equal to (or a prefix of) the new one is already there.
    bool Add(const char16_t* key, size_t length, GmvTextImageDesc* image);
    void Remove(GmvTextImageDesc* image);
    // The image whose key starts the text, with the key's length.
    GmvTextImageDesc* Find(const char16_t* text, size_t length, size_t* keyLength) const;
    size_t GetCount() const { return count_; }

private:
    struct Entry {
        char16_t Key[kMaxKey];
        GmvTextImageDesc* Image;
        uint8_t Length;
    };
    static int Compare(const Entry& e, const char16_t* text, size_t length);
    Entry* entries_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

class GmvTextView : public GRefCountNTSImpl {
public:
    enum Mode : uint8_t {
        Anchor_Left = 0, Anchor_Right = 1, Anchor_Center = 2,
        VAlign_None = 0, VAlign_Top = 1, VAlign_Bottom = 2, VAlign_Center = 3,
        AutoSize_None = 0, AutoSize_Shrink = 1, AutoSize_Fit = 2,
    };
    enum : uint8_t {
        Option_AutoSizeWidth = 0x01, Option_AutoSizeHeight = 0x02, Option_Multiline = 0x04,
        Option_WordWrap = 0x08, Option_Password = 0x10, Option_DeviceFonts = 0x20,
        Option_AdvancedAA = 0x40, Option_AutoFit = 0x80,
    };
    enum : uint8_t { Option2_FauxBold = 0x01, Option2_FauxItalic = 0x02, Option2_NoEllipsis = 0x80 };
    enum : uint8_t {
        State_ReformatReq = 0x01, State_CompleteReformatReq = 0x02, State_FontScale = 0x04,
        State_FontMissingReported = 0x10, State_SmallTextFont = 0x20, State_Truncated = 0x40,
    };
    enum EditKind {
        Edit_InsertChar = 0, Edit_InsertText = 1, Edit_InsertStyled = 2, Edit_DeleteChar = 3, Edit_DeleteRange = 4,
        Edit_ReplaceWithChar = 5, Edit_ReplaceWithText = 6, Edit_ReplaceWithStyled = 7, Edit_BackspaceChar = 8,
    };
    struct EditArgs {
        size_t Position = 0, Begin = 0, End = 0;
        char16_t Char = 0;
        const char16_t* Text = nullptr;
        size_t Length = 0;
        const GmvStyledText* Styled = nullptr;
    };
    struct LineMetrics {
        int32_t Width = 0, Height = 0, Ascent = 0, Descent = 0, OffsetX = 0, Leading = 0;
    };

    GmvTextView(GmvFontResolver* resolver, GmvLogSink* log);
    ~GmvTextView() override;

    virtual void OnDocumentChanged(uint32_t mask);
    virtual void OnParagraphChanged(const GmvTextParagraph& paragraph);

    GmvStyledText* GetDocument() const { return document_; }
    // The blur and drop-shadow settings handed to the display.
    GmvTextFilter& GetTextFilter() { return filter_; }
    // What the line display draws the glyphs and their filtered copy with: the filter
    // settings and the anti-aliasing, fitting, small-text and faux-style options.
    GmvTextDisplayParams GetDisplayParams() const;
    const GmvTextFilter& GetTextFilter() const { return filter_; }
    GmvFontResolver* GetFontResolver() const { return resolver_; }
    GmvLogSink* GetLog() const { return log_; }
    void SetListener(GmvTextViewListener* listener);
    GmvTextViewListener* GetListener() const { return listener_; }
    void SetEditor(GmvTextEditorLink* editor);
    GmvTextEditorLink* GetEditorLink() const { return editor_; }
    bool IsEditable() const { return editor_ && !editor_->IsReadOnly(); }
    void SetImageSubstitutions(GmvTextImageSubstitutions* table);
    GmvTextImageSubstitutions* GetImageSubstitutions() const { return substitutions_; }
    // Lets go of the document, listener and editor and of every line.
    void Detach();

    // ---- Text ----------------------------------------------------------------------
    void SetText(const char* utf8, ptrdiff_t length = -1);
    void SetText(const char16_t* text, ptrdiff_t length = -1);
    void SetHtml(const char* utf8, ptrdiff_t length = -1, bool condenseWhite = false,
                 GmvTextHtmlImageList* images = nullptr, const GmvTextStyleLookup* styles = nullptr);
    void SetHtml(const char16_t* text, ptrdiff_t length = -1, bool condenseWhite = false,
                 GmvTextHtmlImageList* images = nullptr, const GmvTextStyleLookup* styles = nullptr);
    void AppendText(const char16_t* text, ptrdiff_t length = -1);
    void AppendHtml(const char16_t* text, ptrdiff_t length = -1, bool condenseWhite = false,
                    GmvTextHtmlImageList* images = nullptr);
    void ReplaceText(const char16_t* text, size_t begin, size_t end, ptrdiff_t length = -1);
    void SetTextFormat(const GmvTextCharFormat& format, size_t begin = 0, size_t end = GmvStyledText::npos);
    void SetParagraphFormat(const GmvTextParaFormat& format, size_t begin = 0, size_t end = GmvStyledText::npos);
    void SetDefaultTextFormat(const GmvTextCharFormat& format);
    void SetDefaultParagraphFormat(const GmvTextParaFormat& format);
    void GetText(GString* out) const;
    void GetHtml(GString* out) const;
    ptrdiff_t GetParagraphStart(size_t position) const;
    GmvTextAllocator* GetTextAllocator() { return document_ ? document_->GetAllocator() : nullptr; }
    size_t GetLength() const { return document_ ? document_->GetLength() : 0; }
    void SetMaxLength(uint32_t n) { maxLength_ = n; }
    uint32_t GetMaxLength() const { return maxLength_; }
    size_t EditCommand(EditKind kind, const EditArgs& args);

    // ---- Layout settings ---------------------------------------------------------------
    void SetBounds(const GRect<float>& rect, int mode = 1);
    GRect<float> GetBounds();
    const GRect<float>& GetStoredBounds() const { return bounds_; }
    void SetFontScale(float factor);
    void SetAutoSizeWidth(bool on) { SetOption(Option_AutoSizeWidth, on); }
    void SetAutoSizeHeight(bool on) { SetOption(Option_AutoSizeHeight, on); }
    void SetWordWrap() { SetOption(Option_WordWrap, true); }
    void ClearWordWrap() { SetOption(Option_WordWrap, false); }
    void SetMultiline(bool on) { SetOption(Option_Multiline, on); }
    void SetPassword(bool on) { SetOption(Option_Password, on); }
    void SetDeviceFonts(bool on) { SetOption(Option_DeviceFonts, on); }
    void SetNoEllipsis(bool on);
    void SetAutoSizeAnchor(Mode anchor) { SetModeBits(0, 3, anchor); }
    void SetVAlignment(Mode align) { SetModeBits(2, 3, align); }
    void SetTextAutoSize(Mode autoSize) { SetModeBits(4, 3, autoSize); }
    uint8_t GetAutoSizeAnchor() const { return mode_ & 3; }
    uint8_t GetVAlignment() const { return (mode_ >> 2) & 3; }
    uint8_t GetTextAutoSize() const { return (mode_ >> 4) & 3; }
    uint8_t GetOptions() const { return options_; }
    uint8_t GetOptions2() const { return options2_; }
    bool IsWordWrap() const { return (options_ & Option_WordWrap) != 0; }
    bool IsMultiline() const { return (options_ & Option_Multiline) != 0; }
    bool IsPassword() const { return (options_ & Option_Password) != 0; }
    uint8_t GetStateFlags() const { return state_; }
    uint16_t GetFontScaleTwentieths() const { return fontScale_; }
    uint16_t GetFormatCounter() const { return formatCounter_; }

    // ---- Layout and scrolling (each runs a pending pass) -------------------------------------
    bool ForceFormat();
    size_t GetLinesCount();
    GmvTextLineBuffer& GetLineBuffer() { return lines_; }
    float GetTextWidth();
    float GetTextHeight();
    uint32_t GetHScroll();
    uint32_t GetVScroll();
    uint32_t GetMaxHScroll();
    uint32_t GetMaxVScroll();
    bool SetHScroll(uint32_t twips);
    bool SetVScroll(uint32_t line);
    bool ScrollLineToBottom(uint32_t line);
    uint32_t GetBottomVScroll();

    // ---- Line and point queries ---------------------------------------------------------
    int32_t GetLineIndexOfChar(size_t position);
    int32_t GetLineOffset(size_t line);
    int32_t GetLineLength(size_t line, bool* endsWithNewLine = nullptr);
    const char16_t* GetLineText(size_t line, size_t* length);
    bool GetLineMetrics(size_t line, LineMetrics* out);
    int32_t GetLineIndexAtPoint(float x, float y);
    int32_t GetCharIndexAtPoint(float x, float y);
    int32_t GetNearestCharIndexAtPoint(float x, float y);
    int32_t GetCharIndexInLineAtX(size_t line, float x);
    bool GetCharBoundaries(size_t position, GRect<float>* out);

    // The formatting pass; `rerun` marks the one repeat a pass may make of itself.
    void Format(bool rerun = false);

private:
    friend class GmvTextFormatter;
    class Document;

    void SetOption(uint8_t bit, bool on);
    void SetModeBits(int shift, uint8_t mask, uint8_t value);
    void FormatIfNeeded() {
        if (state_ & (State_ReformatReq | State_CompleteReformatReq)) Format();
    }
    void ReformatPending() { state_ |= State_ReformatReq; }
    float ViewWidth() const { return lines_.GetVisibleWidth(); }
    void AlignLine(GmvTextLine& line) const;
    // Shortens a freshly formatted paragraph with "..." (see Format).
    void TruncateParagraph(class GmvTextFormatter& formatter, GmvTextParagraph& paragraph, size_t firstLine,
                           int32_t startY);
    bool FindCorrectedLine(float x, float y, float* lx, GmvTextLineBuffer::LineIterator* it);
    size_t InsertWithLimit(size_t position, const char16_t* text, size_t length);
    size_t InsertStyledWithLimit(size_t position, const GmvStyledText& styled);
    size_t Room() const;

    GString savedText_;
    GmvStyledText* document_ = nullptr;
    GmvFontResolver* resolver_ = nullptr;
    GmvTextViewListener* listener_ = nullptr;
    GmvTextImageSubstitutions* substitutions_ = nullptr;
    GmvTextEditorLink* editor_ = nullptr;
    GmvLogSink* log_ = nullptr;
    GmvTextLineBuffer lines_;
    GRect<float> bounds_;
    GmvTextFilter filter_;
    uint32_t textWidth_ = 0;
    uint32_t textHeight_ = 0;
    uint32_t maxLength_ = 0;
    uint32_t maxVScroll_ = 0;
    uint16_t maxVScrollCounter_ = 0;
    uint16_t formatCounter_ = 1;
    uint16_t fontScale_ = 20;
    uint8_t mode_ = 0;
    uint8_t options_ = Option_AutoFit;
    uint8_t options2_ = 0;
    uint8_t state_ = 0;
};
