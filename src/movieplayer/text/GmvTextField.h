#pragma once
// A dynamic or input text field on a display list: the character a DefineEditText definition
// places, which is also the script object of class "TextField". It owns the document view
// that holds, lays out and shows the text, and adds what the view does not know: the movie's
// geometry rule for fields (scripts see the text rectangle's corner, not the origin), the
// background and border, the binding to a script variable, translation of the text, the
// editor's life cycle, focus, and key, character and mouse input. Key and character events
// are not applied at once: they go through the movie's action queue so that they run in
// order with the frame's scripts.
#include <cstdint>
#include <utility>
#include <vector>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvTextFieldMembers.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/text/GmvTextCompositionStyles.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextRangeArray.h"
#include "movieplayer/text/GmvTextView.h"

class GASPrototypeObject;
class GmvFontResource;
class GmvMovieRoot;
class GmvShapeMeshProvider;
class GmvStyleSheetObject;
class GmvTextTranslatorBase;
class GmvTextHtmlImageList;
class GmvTextStyleLookup;
class GmvTextEditor;
class GmvTextFieldDef;
class GmvTextField;

// Drawn text at offsets from the field: shadows in the shadow colour, then copies of the
// text. With at least one text offset the text is drawn only at those offsets.
struct GmvTextShadowStyle {
    static constexpr size_t kMaxOffsets = 16;
    struct Offset {
        float X = 0, Y = 0;  // twips
    };
    Offset Shadows[kMaxOffsets];
    Offset Texts[kMaxOffsets];
    size_t ShadowCount = 0;
    size_t TextCount = 0;
    uint32_t ShadowColor = 0xFF000000u;
    // The last style text that parsed; a bad one falls back to it.
    GString StyleText;
};

// A character's placement as the application reads or writes it: pixels, degrees, percent
// and visibility, each with a bit saying whether it is given.
struct GmvTextFieldDisplayInfo {
    enum : uint16_t {
        Has_X = 0x01,
        Has_Y = 0x02,
        Has_Rotation = 0x04,
        Has_XScale = 0x08,
        Has_YScale = 0x10,
        Has_Alpha = 0x20,
        Has_Visible = 0x40,
        Has_All = 0x7F,
    };
    double X = 0, Y = 0;  // pixels
    double Rotation = 0;  // degrees
    double XScale = 100, YScale = 100, Alpha = 100;  // percent
    bool Visible = true;
    uint16_t Flags = 0;
};

// The field's side of the view: custom word wrapping through the translator, and the
// field told of scroll changes.
class GmvTextFieldViewListener : public GmvTextViewListener {
public:
    explicit GmvTextFieldViewListener(GmvTextField* field) : field_(field) {}
    void Detach() { field_ = nullptr; }
    void GetMovieFileName(GString* name) override;
    bool WrapLine(GmvTextView* view, GmvTextWrapRequest* request) override;
    void OnHScrollChanged(GmvTextView* view, uint32_t hscroll) override;
    void OnVScrollChanged(GmvTextView* view, uint32_t scroll) override;
    void OnMaxScrollChanged(GmvTextView* view) override;
    void OnFormatted(GmvTextView* view) override;

private:
    GmvTextField* field_;  // not counted: the field owns this listener
};

class GmvTextField : public GmvScriptCharacter, public GmvTextFieldMembers {
public:
    // The field's own flag word.
    enum FieldFlags : uint16_t {
        Field_AutoSize = 0x0001,
        Field_Html = 0x0002,
        Field_Password = 0x0004,
        Field_NoTranslate = 0x0008,
        Field_CondenseWhite = 0x0010,
        Field_LinkHovered = 0x0020,
        Field_NextFrameDisplay = 0x0040,
        Field_MouseWheelEnabled = 0x0080,
        Field_UseRichTextClipboard = 0x0100,
        Field_AlwaysShowSelection = 0x0200,
        Field_NoAutoSelection = 0x0400,
        Field_DisableIME = 0x0800,
        Field_TextWasHtml = 0x1000,
        Field_GeometryDirty = 0x2000,
        Field_AdvanceCheck = 0x4000,
    };
    // Standard members 0-3, 6-11, 13, 15, 16, 18-22, 25, 29 and 30.
    static constexpr uint32_t kMemberMask = 0x627DAFCFu;
    // What a queued key action does.
    enum KeyAction : int32_t { Action_KeyDown = 0, Action_KeyUp = 1, Action_Char = 2 };
    // Bit of the handled mask a field sets for a key it took.
    static constexpr int kKeyHandled = 0x20;
    // Render flag that draws fields outside the visible frame too.
    static constexpr int kRenderOffscreen = 0x100;
    static constexpr uint32_t kAllocationId = 323;

    // Takes a reference to the definition.
    GmvTextField(GmvTextFieldDef* definition, GmvMovieBinding* binding, GmvScriptCharacter* parent, uint32_t id);
    ~GmvTextField() override;
    // The field a script object is, or null.
    static GmvTextField* FromObject(GASObjectInterface* object);

    // ---- The character's table --------------------------------------------------------
    int QueryObjectType() const override { return GASObjectType_TextField; }
    GmvCharDefinition* QueryDefinition() const override;
    MovieImpl* QueryMovieRoot() const override;
    void AssignName(const GASInternedString& name) override;
    void AssignPlacedName(const GASInternedString& name) override;
    GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    GRect<float>* ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    bool HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) override;
    // The field itself when it takes the mouse (selectable, or editable); else nothing.
    GmvCharacter* FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) override;
    void Render(GmvDisplayContext* context) override;
    void StepFrame(bool nextFrame, float framePosition) override;
    bool HandleEvent(const GmvEventDesc& event) override;
    // Mouse moves, presses and releases of the clip-event pass reach every field.
    bool DispatchMouseEvent(const GmvEventDesc& event) override;
    bool HandleButtonEvent(const GmvEventDesc& event) override { return HandleEvent(event); }
    void FireLoadEvent() override;
    void FireUnloadEvent() override;
    bool PrepareUnload() override;
    bool HandleKeyEvent(const GmvEventDesc& event, int* handledMask) override;
    bool HandleCharInput(uint32_t characterCode, uint32_t keyCode) override;
    bool HandleMouseWheel(int delta) override;
    int QueryCursorType() const override;
    // Filters of the placement become the text's blur and shadow settings.
    void AssignFilters(GmvFilterList* filters) override;

    // ---- The script character's table ---------------------------------------------------
    bool QueryTabbable() const override;
    bool QueryFocusEnabled() const override;
    bool QueryTextFocusable() const override { return true; }
    // Kind 1 the focus arrives, 0 it leaves; `controllerIndex` is how it moved (1 by key).
    void OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t controllerIndex) override;
    void CopyPlacementExtras(GmvScriptCharacter* other) override;
    const GASScriptObject* QueryScriptObjectConst() const override { return scriptObject_; }
    GASScriptObject* QueryScriptObject() override;
    uint32_t QueryMemberMask() const override { return kMemberMask; }
    bool WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) override;
    bool ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) override;
    int CheckAdvanceNeed(bool inList) const override;
    bool ExecuteEvent(const GmvEventDesc& event) override;
    bool InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) override;
    bool InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) override;

    // ---- The object face: standard members, then the field's own, then the script object -
    const char* GetTextValue(GASRunEnvironment* env) const override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t flags) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool FindMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool DeleteMember(const GASStringContext& context, const GASInternedString& name) override;
    bool SetMemberFlags(const GASStringContext& context, const GASInternedString& name, uint8_t flags) override;
    void VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) override;
    bool HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) override;
    bool SetMemberRaw(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                      uint8_t flags) override;
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    void SetPrototype(const GASStringContext& context, GASScriptObject* prototype) override;
    bool IsInstanceOf(const GASStringContext& context, const GASScriptObject* prototype, bool withInterfaces) override;

    // ---- What the roll-over search reads ------------------------------------------------
    GString GetFullText() const override;
    bool HasAddedDots() const override;
    bool IsTruncatedWithDots() const { return HasAddedDots(); }
    GString GetOriginalText() const { return GetFullText(); }

    // ---- Text -------------------------------------------------------------------------------
    // Stores the text as given, translates it unless NoTranslate is set, parses it as HTML
    // when asked, keeps the caret inside, writes the bound variable when asked and marks the
    // geometry dirty.
    void SetTextValue(const char* utf8, bool asHtml, bool updateVariable);
    // Set the Html flag to `asHtml`, then the text (writing the variable).
    void SetText(const char* utf8, bool asHtml);
    void SetWideText(const char16_t* text, bool asHtml);
    // The source text when asked for HTML of a field with a style sheet, else the view's
    // HTML for an HTML field, else the plain text.
    GString GetText(bool asHtml) const;
    const GString& GetSourceText() const { return sourceText_; }
    // The name a translation request carries: the instance name, empty for an unnamed
    // field and while the advance list is still to be checked (the field is being placed).
    GString GetTranslationName();

    // ---- The variable binding --------------------------------------------------------------
    // Binds to the variable path (empty: unbound), pulls it at once and re-checks the
    // advance list.
    void SetVariableName(const char* path);
    const GString& GetVariableName() const { return variableName_; }
    // True when the text changed or the field is unbound; a missing variable empties the text
    // and answers false.
    bool UpdateTextFromVariable();
    // The plain text into the bound variable (nothing when unbound or without environment).
    void PushTextToVariable();

    // ---- Editing -----------------------------------------------------------------------------
    // The editor, made on first use (read-only and selectable from the definition, the
    // movie's clipboard and key map, the rich clipboard from the field's switch).
    GmvTextEditor* GetEditController();
    GmvTextEditor* GetEditor() const { return editor_; }
    void SetSelection(int32_t begin, int32_t end);
    int32_t GetCursorPosition() const;
    uint32_t GetSelectionBegin() const;
    uint32_t GetSelectionEnd() const;
    void SetOverwriteMode(bool on);
    bool IsOverwriteMode() const;
    void SetIMECursorMode(bool on);
    void SetSelectable(bool on);
    bool IsSelectable() const;
    bool IsReadOnly() const;
    bool IsEditable() const { return !IsReadOnly(); }
    bool AcceptsIME() const;
    // The font of the definition's font id (a reference for the caller), or null.
    GCountedRef<GmvFontResource> GetFontResource() const;
    // Removes end - start characters from `start` (none when end < start).
    void RemoveTextRange(size_t start, size_t end);
    // Runs a queued key action: the target is the field, arguments kind and code.
    static void ProcessKeyAction(const GASCallContext& call);

    // ---- The composition string the input-method manager drives -----------------------------
    void ReplaceSelectedText(const char16_t* text, size_t begin, size_t end, ptrdiff_t count);
    void CreateCompositionString();
    void ClearCompositionString();
    void ReleaseCompositionString();
    // Puts the characters (the composition's own when null) into the text at the cursor, as
    // many as the maximum length lets in.
    void CommitCompositionString(const char16_t* text, ptrdiff_t count);
    void SetCompositionStringText(const char16_t* text, ptrdiff_t count);
    void SetCompositionStringPosition(size_t position);
    int32_t GetCompositionStringPosition() const;
    size_t GetCompositionStringLength() const;
    void SetCursorInCompositionString(size_t offset);
    void HighlightCompositionStringText(size_t start, size_t length, uint32_t category);
    // The box of the character in twips relative to the visible area, with the horizontal
    // scroll and the first visible line; all zero without editor or character.
    bool GetCharRect(size_t index, GRect<float>* box, float* hscroll, float* firstLine);
    uint32_t GetSelectionTextColor() const;
    uint32_t GetSelectionBkgColor() const;
    // The style record composition strings of this field start from: its own, else the
    // movie's default.
    void SetCompositionStyles(const GmvTextCompositionStyles& styles);
    const GmvTextCompositionStyles* GetCompositionStyles() const { return compositionStyles_; }

    // ---- Geometry ---------------------------------------------------------------------------
    // The geometry record with x and y at the text rectangle's world corner (twips), computed
    // again when forced or when the geometry is dirty.
    GmvCharGeometry GetPositionInfo(bool force);
    // The given X and Y, meant as the text rectangle's corner, made into the position of the
    // field's origin; a coordinate not given is taken from the geometry record for the sum
    // and left alone.
    void ConvertPositionToText(GmvTextFieldDisplayInfo* info);
    // Every value of the placement, all marked as given; x and y at the text rectangle's
    // corner.
    using GmvScriptCharacter::GetGeometry;
    void GetGeometry(GmvTextFieldDisplayInfo* info);
    // The text rectangle (the view's bounds), in the field's space.
    const GRect<float>& GetTextRect() const;
    void SetTextRect(const GRect<float>& rect);
    // The state-change bits the movie root passes down; a non-zero value re-translates the
    // text on the next advance.
    void SetStateChangeFlags(uint8_t bits);
    // The horizontal and vertical autosize of the view after autoSize, wordWrap or multiline.
    void UpdateAutoSize();
    void UpdateAdvanceList();

    // ---- Switches ----------------------------------------------------------------------------
    uint16_t GetFieldFlags() const { return fieldFlags_; }
    bool HasFieldFlag(uint16_t f) const { return (fieldFlags_ & f) != 0; }
    void SetFieldFlag(uint16_t f, bool on) { fieldFlags_ = on ? uint16_t(fieldFlags_ | f) : uint16_t(fieldFlags_ & ~f); }
    void SetHtmlSwitch(bool on) { SetFieldFlag(Field_Html, on); }
    void SetPasswordSwitch(bool on);
    void SetMouseWheelSwitch(bool on) { SetFieldFlag(Field_MouseWheelEnabled, on); }
    void SetRichClipboardSwitch(bool on);

    // ---- Notifications --------------------------------------------------------------------
    // "onChanged" to the field's listeners now, with the field as the argument.
    void NotifyChanged();
    // "onScroller" queued once until the queue runs, however many scroll changes come.
    void PostScroller();
    // The queued broadcast: the event name, then its arguments.
    static void ProcessBroadcast(const GASCallContext& call);
    // Custom line breaking is asked of the view while the movie's translator wraps.
    void UpdateCustomWrapFlag();
    // The movie's translator, or null.
    GmvTextTranslatorBase* GetTranslator() const;

    // ---- Links ----------------------------------------------------------------------------
    // The URL of the link under the controller's mouse; empty when there is none.
    GString GetLinkUnderMouse(uint32_t controller) const;
    // Release, roll over, roll out and mouse move on links: "asfunction:" calls on release,
    // "asfunctionmouseover:" calls on entry, RollOut on leaving and Click on release. True
    // when the event was consumed.
    bool HandleLinkEvent(uint32_t eventId, uint32_t controller);
    // A mouse move, press or release of the clip-event pass: the link styles under the
    // controller's mouse and the editor's mouse selection. Other fields' pointers reset the
    // link styles and go no further, unless this field's editor is dragging a selection.
    bool OnMouseEvent(const GmvEventDesc& event);
    // Calls the function by name relative to the parent sprite (or the root), with the
    // argument as one string when given.
    void CallLinkFunction(const char* name, const char* argument);
    // The link ranges of the text, built again (with a style sheet only).
    void CollectLinks();
    // "a" and "a:link" of the style sheet on every link; each link's look is saved.
    void ApplyLinkStyles();
    // The link styles under the mouse: 0 press, 1 release, 2 roll over, 3 roll out, for the
    // controller, at the point in the view's space (none: the controller's current link).
    enum LinkEvent { Link_Press = 0, Link_Release = 1, Link_RollOver = 2, Link_RollOut = 3 };
    void ChangeLinkState(LinkEvent event, uint32_t controller, const GPoint<float>* point);
    const GmvTextRangeArray& GetLinkRanges() const { return linkRanges_; }

    // ---- Image substitutions ------------------------------------------------------------
    // Loads and sizes the pictures of the img tags the HTML reader met.
    void ProcessImageTags(GmvTextHtmlImageList* images);
    // The descriptor a script named, or null.
    GmvTextImageDesc* FindImageById(const char* id) const;
    void SetImageById(const char* id, GmvTextImageDesc* image);
    void RemoveImageById(const char* id);
    void ClearImageIds() { imageIds_.clear(); }

    // ---- Script properties (38 to 106, and filters) ----------------------------------------------------
    // The number of a text property name, -1 for any other name. Before SWF 7 names match
    // in any letter case.
    static int LookupTextMember(const GASStringContext& context, const GASInternedString& name);
    // The standard member "filters", which fields give a meaning of their own.
    static constexpr int kFiltersMember = 25;
    // False for members that are ordinary here (read-only ones written, extension ones
    // while the movie's extensions are off).
    bool ReadTextMember(int number, GASRunEnvironment* env, GASScriptValue* out);
    bool WriteTextMember(int number, GASRunEnvironment* env, const GASScriptValue& value);
    // The style sheet object the field's HTML is styled with, or null.
    GmvStyleSheetObject* GetStyleSheetObject() const;
    // Null removes it.
    void SetStyleSheetObject(GmvStyleSheetObject* sheet);
    // Parses "s{x,y}t{x,y}" offsets (pixels) into the shadow style; a text that does not
    // parse keeps the last one that did.
    void SetShadowStyleText(GASRunEnvironment* env, const char* text);

    GmvTextView* GetView() const { return view_; }
    GmvTextFieldDef* GetDefinition() const { return definition_; }
    uint32_t GetBackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(uint32_t argb) { backgroundColor_ = argb, MarkRootDirty(); }
    uint32_t GetBorderColor() const { return borderColor_; }
    void SetBorderColor(uint32_t argb) { borderColor_ = argb, MarkRootDirty(); }
    // Null removes the shadow style.
    void SetShadowStyle(const GmvTextShadowStyle* style);
    const GmvTextShadowStyle* GetShadowStyle() const { return shadow_; }
    bool HasFocus() const { return focused_; }
    // The caret's box in the field's space (twips, one pixel wide); false without editor,
    // focus or shown caret.
    bool GetCaretRect(GRect<float>* out);

private:
    GmvMovieRoot* Root() const { return root_; }
    // The style sheet's table for the HTML reader, or null.
    const GmvTextStyleLookup* StyleLookup() const;
    // The editor's view-space point of a stage point.
    GPoint<float> StageToView(float x, float y) const;
    void DrawBackground(GmvDisplayContext* context, const GMatrix2D& world, const GmvColorTransform& cx);
    // The text and its highlight backgrounds at the matrix.
    void DrawText(GmvDisplayContext* context, const GMatrix2D& world, const GmvColorTransform& cx, bool nextFrame);
    void DrawCaret(GmvDisplayContext* context, const GMatrix2D& world, const GmvColorTransform& cx);
    void QueueKeyAction(int32_t kind, uint32_t code);
    void TextEdited();
    static void OnEditorChanged(void* field);
    void Redisplay() const { MarkRootDirty(); }
    uint32_t NowMs() const;
    void ApplyDefinition();

    GmvTextFieldDef* definition_;  // counted
    GmvMovieRoot* root_ = nullptr;
    GmvTextView* view_ = nullptr;  // counted
    GmvTextEditor* editor_ = nullptr;  // counted
    GmvTextFieldViewListener* listener_ = nullptr;  // counted
    GmvShapeMeshProvider* highlightShape_ = nullptr;  // counted, made on first use
    GmvTextShadowStyle* shadow_ = nullptr;
    GmvTextCompositionStyles* compositionStyles_ = nullptr;
    GASScriptObject* scriptObject_ = nullptr;  // counted, made on first use
    GASScriptValue bindingValue_;
    GASScriptValue styleSheet_;  // a StyleSheet object, or undefined
    GString mouseOverFunction_;  // the function of the "asfunctionmouseover:" link under the mouse
    GString mouseOverLink_;      // that link after its prefix
    GmvTextRangeArray linkRanges_;
    struct LinkController {
        int32_t link = 0;  // index + 1 of the current link, 0 for none
        bool hover = false;
        bool press = false;
    };
    LinkController linkControllers_[4];
    // Puts the link's saved look back, then the named style of the sheet over it.
    void ApplyLinkStyle(size_t index, const char* style);
    std::vector<std::pair<GString, GCountedRef<GmvTextImageDesc>>> imageIds_;
    GString sourceText_;
    GString variableName_;
    uint32_t backgroundColor_ = 0x00FFFFFFu;
    uint32_t borderColor_ = 0x00000000u;
    uint16_t fieldFlags_ = Field_MouseWheelEnabled;
    uint8_t stateChangeBits_ = 0;
    bool focused_ = false;
    // The rectangle corner the geometry record's x and y were worked out from: a formatting
    // pass that moves the rectangle (auto-size anchored right or centred) makes them stale.
    GPoint<float> positionCorner_;
};

// The TextField class of `_global` (class 10): a constructor that makes nothing, and the
// prototype text fields take their script members from.
// The image-substitution methods of TextField.
void GASTextFieldSetImageSubstitutions(const GASCallContext& call);
void GASTextFieldUpdateImageSubstitution(const GASCallContext& call);
// The composition-style methods of TextField, on a field or on the TextField prototype.
void GASTextFieldSetIMECompositionStringStyle(const GASCallContext& call);
void GASTextFieldGetIMECompositionStringStyle(const GASCallContext& call);
// The TextField prototype (one reference), holding the default composition styles.
GASPrototypeObject* GASNewTextFieldPrototype(GASGlobalScope* scope);
// The TextField methods on the class prototype and getFontList on the constructor.
void GASAddTextFieldMethods(GASGlobalScope* scope, GASScriptObject* prototype, GASScriptObject* constructor);
GASScriptObject* GASMakeTextFieldClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
