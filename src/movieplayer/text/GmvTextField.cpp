/*
 * Runs a text field as a script-visible character: it owns a GmvTextView that holds and lays out
 * the text, and a GmvTextEditor made on demand for cursor, selection and typing. Text comes in
 * through SetTextValue, from the definition, scripts, a bound variable or a translator, and goes
 * back to the variable through PushTextToVariable. User edits reach TextEdited through the
 * editor's change handler. Key and character events are queued as native actions on the root's
 * action queue and replayed through InvokeNative onto the editor. StepFrame re-reads the variable
 * and drives the caret blink each frame, and Render draws the background, shadow copies,
 * highlights, text and caret in that order. Script member access tries the standard and text
 * members first, then a script object created lazily with the TextField prototype.
 */
#include "movieplayer/text/GmvTextField.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvFilterList.h"
#include "movieplayer/core/GmvImeController.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvTextTranslatorBase.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextClipboard.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextFieldDef.h"
#include "movieplayer/text/GmvTextHtmlImageInfo.h"
#include "movieplayer/text/GmvTextKeyMap.h"
#include "movieplayer/text/GmvTextParaFormat.h"
#include "movieplayer/text/GmvStyleSheetObject.h"

namespace {

// Format codes handed to the renderer with DrawBox's 16-bit vertex and index arrays.
constexpr int kVertexXY16i = 1;
constexpr int kIndex16 = 1;
// InvokeNative toggles overwrite mode after a key-down with this code.
constexpr int kKeyInsert = 45;
// These two codes are looked up in the root's key state table to build the Shift and Ctrl bits in
// HandleKeyEvent.
constexpr int kKeyShift = 16;
constexpr int kKeyControl = 17;
// The action queue's list for input the frame's scripts see in order.
constexpr int kKeyActionList = 4;
// The largest side the 16-bit vertices of the background hold.
constexpr float kMaxSide = 32767.0f;

int32_t RoundHalfAway(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Edges are inclusive, so two rectangles that only touch (a.right == b.left) count as intersecting
// and are not culled.
bool Intersects(const GRect<float>& a, const GRect<float>& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}


}  // namespace

// Leaves the name untouched when the field, its binding or the binding's source URL is missing.
void GmvTextFieldViewListener::GetMovieFileName(GString* name) {
    GmvMovieBinding* binding = field_ ? field_->GetBinding() : nullptr;
    if (binding && binding->GetSourceUrl()) *name = binding->GetSourceUrl();
}

// ---- Creation and destruction -------------------------------------------------------------

GmvTextField::GmvTextField(GmvTextFieldDef* definition, GmvMovieBinding* binding, GmvScriptCharacter* parent,
                           uint32_t id)
    : GmvScriptCharacter(binding, parent, id), definition_(definition) {
    // The field holds a reference to its definition for its whole life; the destructor drops it.
    if (definition_) definition_->AddRef();
    // The root is found through the parent; without a parent, or when it is not a GmvMovieRoot,
    // root_ stays null and the methods that depend on it (events, key queueing, blinking, scripts)
    // do nothing.
    root_ = parent ? dynamic_cast<GmvMovieRoot*>(parent->QueryMovieRoot()) : nullptr;
    const GmvStateRef logState = binding ? binding->FetchState(State_Log) : GmvStateRef();
    auto* log = static_cast<GmvLogSink*>(logState.Get());
    // The view gets the root's font resolver, or none, and the binding's log sink, which may also
    // be null.
    view_ = new GmvTextView(root_ ? root_->GetFontResolver() : nullptr, log);
    listener_ = new GmvTextFieldViewListener(this);
    view_->SetListener(listener_);
    // ApplyDefinition sets the view's bounds from the definition, so the corner recorded next is
    // the definition's rectangle. GetPositionInfo compares against this corner to tell when the
    // rectangle has moved.
    UpdateCustomWrapFlag();
    ApplyDefinition();
    positionCorner_ = {view_->GetStoredBounds().left, view_->GetStoredBounds().top};
    if (root_ && root_->globalScope) {
        // The field takes a reference to the built-in TextField prototype. QueryTabbable reads it,
        // and QueryScriptObject gives it to the script object.
        prototype_ = root_->globalScope->GetBuiltinPrototype(GASClass_TextField);
        if (prototype_) prototype_->AddRef();
    }
}

// Empty without a definition; Adopt takes over the reference the lookup returns without adding
// one.
GCountedRef<GmvFontResource> GmvTextField::GetFontResource() const {
    if (!definition_) return {};
    const GmvStateRef logState = GetBinding() ? GetBinding()->FetchState(State_Log) : GmvStateRef();
    return GCountedRef<GmvFontResource>::Adopt(
        definition_->FindFontResource(GetBinding(), GetId(), static_cast<GmvLogSink*>(logState.Get())));
}

// Copies the definition into the view: formats, bounds, limits and switches. Then it creates the
// editor when the field can be typed into or selected.
void GmvTextField::ApplyDefinition() {
    if (!definition_) return;
    const GmvTextFieldDef& d = *definition_;
    // Default formats are set up before InitFormats fills the character and paragraph formats,
    // which then become the view's defaults.
    view_->GetDocument()->InitDefaultFormats();
    GmvTextCharFormat c;
    GmvTextParaFormat q;
    const GmvStateRef logState = GetBinding() ? GetBinding()->FetchState(State_Log) : GmvStateRef();
    d.InitFormats(GetBinding(), view_->GetFontResolver(), GetId(), static_cast<GmvLogSink*>(logState.Get()), &c, &q);
    view_->SetDefaultTextFormat(c);
    view_->SetDefaultParagraphFormat(q);
    view_->SetBounds(d.TextRect);
    // A zero or negative maximum leaves the view's length limit as it is.
    if (d.MaxLength > 0) view_->SetMaxLength(uint32_t(d.MaxLength));
    if (d.HasFlag(GmvTextFieldDef::Flag_Border)) {
        // A border forces both colours to full alpha and keeps their colour bytes, so Render draws
        // the box. Without the flag, whatever alpha the colours already hold decides.
        backgroundColor_ |= 0xFF000000u;
        borderColor_ |= 0xFF000000u;
    }
    if (d.HasFlag(GmvTextFieldDef::Flag_UseDeviceFont)) view_->SetDeviceFonts(true);
    if (d.HasFlag(GmvTextFieldDef::Flag_Multiline)) view_->SetMultiline(true);
    if (d.HasFlag(GmvTextFieldDef::Flag_WordWrap)) view_->SetWordWrap();
    if (d.HasFlag(GmvTextFieldDef::Flag_Password)) view_->SetPassword(true);
    if (d.HasFlag(GmvTextFieldDef::Flag_AutoSize)) {
        SetFieldFlag(Field_AutoSize, true);
        view_->SetAutoSizeHeight(true);
        // Height always grows with the text. Width grows too unless the field both wraps words and
        // is multiline. For example, a wrapping field that is not multiline still sizes its width.
        const bool both = d.HasFlag(GmvTextFieldDef::Flag_WordWrap) && d.HasFlag(GmvTextFieldDef::Flag_Multiline);
        if (!both) view_->SetAutoSizeWidth(true);
    }
    SetFieldFlag(Field_Html, d.HasFlag(GmvTextFieldDef::Flag_Html));
    SetFieldFlag(Field_Password, d.HasFlag(GmvTextFieldDef::Flag_Password));
    if (!d.VariableName.IsEmpty()) variableName_ = d.VariableName;
    // Only a field that is read-only and not selectable ends up with no editor here. For such a
    // field every later editor_ check sees null.
    if (!d.HasFlag(GmvTextFieldDef::Flag_ReadOnly) || d.HasFlag(GmvTextFieldDef::Flag_Selectable)) GetEditController();
}

// Members owned outright are deleted first. Each reference-counted partner is then released.
GmvTextField::~GmvTextField() {
    delete shadow_;
    delete compositionStyles_;
    if (editor_) {
        // The change handler is cleared first, so nothing the editor does from here on can call
        // TextEdited on a field being destroyed.
        editor_->SetTextChangedHandler(nullptr, nullptr);
        editor_->Release();
    }
    if (view_) {
        // Each object the field linked to is detached before its reference is released.
        view_->Detach();
        view_->Release();
    }
    if (listener_) {
        listener_->Detach();
        listener_->Release();
    }
    if (highlightShape_) highlightShape_->Release();
    if (scriptObject_) scriptObject_->Release();
    if (definition_) definition_->Release();
}

GmvCharDefinition* GmvTextField::QueryDefinition() const { return definition_; }
// Uses the root found at construction, else the base class's answer.
MovieImpl* GmvTextField::QueryMovieRoot() const { return root_ ? root_ : GmvScriptCharacter::QueryMovieRoot(); }

GmvCharacter* GmvTextFieldDef::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                       GmvMovieBinding* binding) {
    MovieImpl* root = parent ? parent->QueryMovieRoot() : nullptr;
    GMemoryHeap* heap = root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap();
    // The field is placed on the root's heap when one is reachable, otherwise on the global heap.
    return new (heap) GmvTextField(this, binding, parent, id);
}

// ---- Names and the life cycle ---------------------------------------------------------------

void GmvTextField::AssignName(const GASInternedString& name) { AssignNameReference(name); }
// Besides the name, the reference keeps the placed name.
void GmvTextField::AssignPlacedName(const GASInternedString& name) {
    AssignName(name);
    if (reference_) reference_->placedName = name;
}

// Copies geometry and handlers from the character being replaced, then marks the root dirty so it
// redraws.
void GmvTextField::CopyPlacementExtras(GmvScriptCharacter* other) {
    CopyGeometryAndHandlers(other);
    MarkRootDirty();
}

// Sets the start text, binds the variable, formats, and then fires Load. After that it makes sure
// geometry exists and asks to join the advance list.
void GmvTextField::FireLoadEvent() {
    const bool html = HasFieldFlag(Field_Html);
    // With no initial text, the field starts empty and the variable is not written.
    if (!definition_ || definition_->InitialText.IsEmpty()) {
        SetTextValue("", html, false);
    } else {
        GASRunEnvironment* env = QueryEnvironment();
        GASScriptValue existing;
        const bool exists = env && !variableName_.IsEmpty() &&
                            env->GetVariable(env->GetStrings()->Intern(variableName_.ToCStr()), &existing);
        // The definition's text goes in, and into the variable, only when the bound variable does
        // not exist yet. An existing variable wins, and UpdateTextFromVariable below pulls its
        // value in.
        if (!exists) SetTextValue(definition_->InitialText.ToCStr(), html, true);
    }
    UpdateTextFromVariable();
    view_->ForceFormat();
    HandleEvent(GmvEventDesc(GmvEvent_Load));
    // A field with no geometry gets one computed from its matrix and text rectangle.
    if (!HasGeometry()) GetPositionInfo(true);
    // The flag makes CheckAdvanceNeed ask for membership, so the first StepFrame runs even for a
    // field with no variable and no focus.
    SetFieldFlag(Field_AdvanceCheck, true);
    UpdateAdvanceList();
}

// Leaves every root list and asks for a redraw; always answers true.
bool GmvTextField::PrepareUnload() {
    if (root_) root_->RemoveFromAllList(this);
    MarkRootDirty();
    return true;
}

void GmvTextField::FireUnloadEvent() {
    if (GetBinding()) {
        // A composition going into this field ends here, before the field can no longer
        // take the text.
        const GmvStateRef state = GetBinding()->FetchState(State_ImeController);
        auto* ime = dynamic_cast<GmvImeController*>(state.Get());
        // Only when the controller's composition targets this field.
        if (ime && ime->IsActiveForField(this)) ime->FinishFieldComposition();
    }
    if (editor_) editor_->ReleaseCompositionString();
    MarkRootDirty();
    if (root_) root_->RemoveFromAllList(this);
    GmvCharacter::FireUnloadEvent();
    // Cleared after the base unload, so lookups through the named reference no longer reach this
    // field.
    if (reference_) reference_->character = nullptr;
}

// An event with no mouse index goes to controller 0. Without a root, nothing is handled and the
// answer is false.
bool GmvTextField::HandleEvent(const GmvEventDesc& event) {
    const uint32_t controller = event.mouseIndex == GmvEventDesc::kNoMouse ? 0 : event.mouseIndex;
    return root_ && HandleLinkEvent(event.id, controller);
}

// Mouse moves, presses and releases go to the field's own mouse handling; every other event goes
// to HandleEvent.
bool GmvTextField::DispatchMouseEvent(const GmvEventDesc& event) {
    switch (event.id) {
    case GmvEvent_MouseMove:
    case GmvEvent_MouseDown:
    case GmvEvent_MouseUp: return OnMouseEvent(event);
    default: return HandleEvent(event);
    }
}

bool GmvTextField::ExecuteEvent(const GmvEventDesc& event) { return HandleEvent(event); }

// Fails with no environment or once the field is unloaded; the call's result value is discarded.
bool GmvTextField::InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) {
    GASRunEnvironment* env = QueryEnvironment();
    if (!env || HasStateFlag(State_Unloaded)) return false;
    GASScriptValue result;
    return env->CallFunctionValue(function, this, &result, args, int(count));
}

// Runs a native function on this field. Key actions go straight to the editor; any other function
// is wrapped as a function value and called through the environment.
bool GmvTextField::InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) {
    if (!function || HasStateFlag(State_Unloaded)) return false;
    GASRunEnvironment* env = QueryEnvironment();
    // Key actions need no script machine: they run straight on the editor.
    if (function == &GmvTextField::ProcessKeyAction) {
        // A key action needs the kind and the packed code.
        if (count < 2) return false;
        const int32_t kind = args[0].ToInt32(env);
        const uint32_t code = args[1].ToUInt32(env);
        // With no editor, or one that is read-only and not selectable, the action is still taken
        // as handled and is dropped.
        if (!editor_ || (editor_->IsReadOnly() && !editor_->IsSelectable())) return true;
        // Keeps the field's count up while the editor runs, since the editor's change handler
        // calls back into the field through TextEdited.
        AddRef();
        // The code holds the key in its low 16 bits and HandleKeyEvent's modifiers in bits 16 to
        // 23. For example, 0x00010025 gives key 0x25 and modifiers 0x81. Character actions pass
        // the whole code to OnChar.
        const int32_t key = int32_t(code & 0xFFFF);
        const uint32_t modifiers = ((code >> 16) & 0xFF) | 0x80;
        if (kind == Action_KeyDown) {
            editor_->OnKeyDown(key, modifiers);
            // Insert toggles overwrite after the editor has seen the key.
            if (key == kKeyInsert) editor_->SetOverwrite(!editor_->IsOverwrite());
        } else if (kind == Action_KeyUp) {
            editor_->OnKeyUp(key, modifiers);
        } else if (kind == Action_Char) {
            editor_->OnChar(code);
        }
        // Editing can start or stop what keeps the field in the advance list, so membership is
        // rechecked before the redraw.
        UpdateAdvanceList();
        Redisplay();
        Release();
        return true;
    }
    if (!env) return false;
    return InvokeFunction(env->MakeNativeFunction(function), args, count);
}

// The action queue's entry point for key actions: it takes the field from `this` and the first two
// arguments. It does nothing for other objects or with fewer arguments.
void GmvTextField::ProcessKeyAction(const GASCallContext& call) {
    GmvTextField* field = GmvTextField::FromObject(call.thisObject);
    if (!field || call.argCount < 2) return;
    const GASScriptValue args[2] = {call.Arg(0), call.Arg(1)};
    field->InvokeNative(&GmvTextField::ProcessKeyAction, args, 2);
}

// ---- Text and the variable binding ------------------------------------------------------------

void GmvTextField::SetTextValue(const char* utf8, bool asHtml, bool updateVariable) {
    // Null counts as empty. sourceText_ keeps the text as given, which GetText hands back for
    // style-sheet fields and StepFrame re-applies.
    if (!utf8) utf8 = "";
    sourceText_ = utf8;
    SetFieldFlag(Field_TextWasHtml, asHtml);
    const bool condense = HasFieldFlag(Field_CondenseWhite);
    bool translated = false;
    // A translator is asked unless the field opts out. When it returns nothing, the plain path
    // below sets the text as given.
    if (!HasFieldFlag(Field_NoTranslate) && GetBinding()) {
        const GmvStateRef state = GetBinding()->FetchState(State_Translator);
        if (auto* translator = static_cast<GmvTextTranslatorBase*>(state.Get())) {
            GWideTextBuffer key;
            // A translator that asks for plain keys gets HTML texts as they are written, told
            // that they are HTML.
            const bool keyAsWritten =
                !asHtml || (translator->GetCapabilityFlags() & GmvTextTranslatorBase::Cap_PlainKeys);
            if (keyAsWritten) {
                key.SetFromUtf8(utf8);
            } else {
                // Parsing into the view is how the plain key is obtained; a translated or
                // untranslated set below replaces this document.
                view_->SetHtml(utf8, -1, condense, nullptr, StyleLookup());
                GString plain;
                view_->GetText(&plain);
                key.SetFromUtf8(plain.ToCStr());
                // Only on this parsed path are trailing newlines dropped from the key, when the
                // translator asks for it.
                if (translator->GetCapabilityFlags() & GmvTextTranslatorBase::Cap_StripTrailingNewLines)
                    key.TrimTrailingNewlines();
            }
            GmvTranslateRecord record(key.GetBuffer());
            record.SetInstanceName(GetTranslationName());
            // Tells the translator the key is HTML only when HTML source was passed as written.
            record.SetSourceHtml(keyAsWritten && asHtml);
            translator->Translate(&record);
            if (record.HasResult() && record.IsResultHtml()) {
                translated = true;
                view_->SetHtml(record.GetResult(), -1, condense);
            } else if (record.HasResult()) {
                translated = true;
                // A plain result takes the character and paragraph formats at position 0 of the
                // current document as defaults, so the translated text keeps that look. An empty
                // document leaves the defaults as they are.
                const GmvTextCharFormat* c = nullptr;
                const GmvTextParaFormat* q = nullptr;
                GmvStyledText* doc = view_->GetDocument();
                if (doc && doc->GetLength()) {
                    doc->GetFormatsAt(0, &c, &q);
                    if (c) view_->SetDefaultTextFormat(*c);
                    if (q) view_->SetDefaultParagraphFormat(*q);
                }
                view_->SetText(record.GetResult());
            }
        }
    }
    // Without a translation, HTML is parsed with its image tags collected and then processed;
    // plain text is set directly.
    if (!translated) {
        if (asHtml) {
            GmvTextHtmlImageList images;
            view_->SetHtml(utf8, -1, condense, &images, StyleLookup());
            ProcessImageTags(&images);
        } else {
            view_->SetText(utf8);
        }
    }
    if (editor_) {
        // The editor re-places its cursor for the new document. An editable field also has a
        // cursor past the new end pulled back to it, for example a cursor at 12 after the text
        // shrinks to 5 goes to 5.
        editor_->OnDocumentChanged();
        if (!editor_->IsReadOnly() && editor_->GetCursorPos() != GmvTextEditor::kNoCursor &&
            editor_->GetCursorPos() > view_->GetLength())
            editor_->SetCursorPos(view_->GetLength(), false);
    }
    if (updateVariable) PushTextToVariable();
    // The text may have changed the auto-sized rectangle, so the geometry is recomputed on the
    // next read.
    SetFieldFlag(Field_GeometryDirty, true);
    Redisplay();
}

GString GmvTextField::GetTranslationName() {
    // Empty while the advance check is pending or for unnamed characters, otherwise the
    // reference's name. FireLoadEvent sets the check only after the initial text is in, so
    // translating the load text still sees the name.
    if (HasFieldFlag(Field_AdvanceCheck) || HasFlag(Flag_Unnamed)) return GString();
    GmvCharacterRef* ref = GetCharacterRef();
    return ref ? GString(ref->name.ToCStr()) : GString();
}

void GmvTextField::SetText(const char* utf8, bool asHtml) {
    // Switches the field's HTML mode to match before setting the text, and writes the text to the
    // variable.
    SetHtmlSwitch(asHtml);
    SetTextValue(utf8, asHtml, true);
}

void GmvTextField::SetWideText(const char16_t* text, bool asHtml) {
    GString utf8;
    // A null string sets an empty text.
    if (text) utf8.AppendWide(text);
    SetText(utf8.ToCStr(), asHtml);
}

GString GmvTextField::GetText(bool asHtml) const {
    GString out;
    // With a style sheet, HTML is answered with the source as it was given, not the view's rebuilt
    // markup. Without the HTML switch, HTML requests get plain text.
    if (asHtml && GetStyleSheetObject()) return sourceText_;
    if (asHtml && HasFieldFlag(Field_Html))
        view_->GetHtml(&out);
    else
        view_->GetText(&out);
    return out;
}

void GmvTextField::SetVariableName(const char* path) {
    // Null unbinds. bindingValue_ is reset to undefined, so any variable value of another type
    // counts as changed and is written into the field at once.
    variableName_ = path ? path : "";
    bindingValue_.SetUndefined();
    UpdateTextFromVariable();
    SetFieldFlag(Field_AdvanceCheck, true);
    UpdateAdvanceList();
}

bool GmvTextField::UpdateTextFromVariable() {
    // Answers false only when a bound variable cannot be found; no variable name or no environment
    // counts as success.
    if (variableName_.IsEmpty()) return true;
    GASRunEnvironment* env = QueryEnvironment();
    if (!env) return true;
    GASScriptValue value;
    if (!env->GetVariable(env->GetStrings()->Intern(variableName_.ToCStr()), &value)) {
        // A missing variable empties the field, without writing back, and forgets the last value.
        if (view_->GetLength() != 0) SetTextValue("", false, false);
        bindingValue_.SetUndefined();
        return false;
    }
    // A value equal to the last one, and of the same type, is skipped, so the field's own edits
    // are not overwritten every frame. The number 5 after the string "5" differs in type and is
    // written.
    if (value.IsSameType(bindingValue_) && value.AbstractEquals(env, bindingValue_)) return true;
    bindingValue_ = value;
    const GASInternedString text = value.ToString(env);
    // The variable's string form goes in as plain text and is not written back.
    SetTextValue(text.ToCStr(), false, false);
    return true;
}

void GmvTextField::PushTextToVariable() {
    if (variableName_.IsEmpty()) return;
    GASRunEnvironment* env = QueryEnvironment();
    if (!env) return;
    GString text;
    view_->GetText(&text);
    const GASScriptValue value(env->GetStrings()->Intern(text.ToCStr(), text.GetSize()));
    // Remembered first, so the next UpdateTextFromVariable sees the same value and leaves the text
    // alone.
    bindingValue_ = value;
    env->SetVariable(env->GetStrings()->Intern(variableName_.ToCStr()), value, nullptr, false);
}

// Runs after each user edit: it writes the variable, marks geometry dirty, redraws and notifies
// listeners.
void GmvTextField::TextEdited() {
    PushTextToVariable();
    SetFieldFlag(Field_GeometryDirty, true);
    Redisplay();
    NotifyChanged();
}

// The editor's change callback; its user pointer is the field registered in GetEditController.
void GmvTextField::OnEditorChanged(void* field) { static_cast<GmvTextField*>(field)->TextEdited(); }

GString GmvTextField::GetFullText() const {
    GString out;
    // Empty unless the view truncated the text, in which case this is the view's plain text.
    if (HasAddedDots()) view_->GetText(&out);
    return out;
}

bool GmvTextField::HasAddedDots() const { return (view_->GetStateFlags() & GmvTextView::State_Truncated) != 0; }

// Answers an empty string for any environment.
const char* GmvTextField::GetTextValue(GASRunEnvironment*) const { return ""; }

// ---- Editing ----------------------------------------------------------------------------------

GmvTextEditor* GmvTextField::GetEditController() {
    // Creates the editor once, with the binding's clipboard and key bindings when they exist.
    // Either may be null.
    if (editor_) return editor_;
    GmvStateRef clipboard, keys;
    if (GmvMovieBinding* binding = GetBinding()) {
        clipboard = binding->FetchState(State_Clipboard);
        keys = binding->FetchState(State_TextKeyBindings);
    }
    editor_ = new GmvTextEditor(view_, static_cast<GmvTextClipboard*>(clipboard.Get()),
                                static_cast<GmvTextKeyMap*>(keys.Get()));
    // Without a definition the editor starts writable and selectable.
    const bool readOnly = definition_ && definition_->HasFlag(GmvTextFieldDef::Flag_ReadOnly);
    const bool selectable = !definition_ || definition_->HasFlag(GmvTextFieldDef::Flag_Selectable);
    editor_->SetReadOnly(readOnly);
    editor_->SetSelectable(selectable);
    editor_->SetRichClipboard(HasFieldFlag(Field_UseRichTextClipboard));
    editor_->SetTextChangedHandler(&GmvTextField::OnEditorChanged, this);
    // The view learns of the editor before the cursor is placed for the text already present.
    view_->SetEditor(editor_);
    editor_->OnDocumentChanged();
    return editor_;
}

void GmvTextField::SetSelection(int32_t begin, int32_t end) {
    // Creates an editor if there is none, so scripts can select in any field.
    GmvTextEditor* e = GetEditController();
    const int32_t length = int32_t(std::min<size_t>(view_->GetLength(), INT32_MAX));
    // Both ends are clamped to 0 through the length, capped at INT32_MAX. With length 10, (-3, 50)
    // becomes (0, 10). The order is kept, so begin may exceed end.
    begin = std::clamp(begin, 0, length);
    end = std::clamp(end, 0, length);
    e->SetSelection(size_t(begin), size_t(end));
    Redisplay();
}

int32_t GmvTextField::GetCursorPosition() const {
    // -1 without an interactive editor. An editor with no cursor reports 0.
    if (!editor_ || (editor_->IsReadOnly() && !editor_->IsSelectable())) return -1;
    const size_t cursor = editor_->GetCursorPos();
    return cursor == GmvTextEditor::kNoCursor ? 0 : int32_t(std::min<size_t>(cursor, INT32_MAX));
}

uint32_t GmvTextField::GetSelectionBegin() const {
    if (!editor_ || (editor_->IsReadOnly() && !editor_->IsSelectable())) return 0;
    // The ends are answered in ascending order, whatever order the selection was set in.
    return uint32_t(std::min(editor_->GetSelectionBegin(), editor_->GetSelectionEnd()));
}

uint32_t GmvTextField::GetSelectionEnd() const {
    if (!editor_ || (editor_->IsReadOnly() && !editor_->IsSelectable())) return 0;
    return uint32_t(std::max(editor_->GetSelectionBegin(), editor_->GetSelectionEnd()));
}

void GmvTextField::SetOverwriteMode(bool on) {
    if (editor_) editor_->SetOverwrite(on);
}
bool GmvTextField::IsOverwriteMode() const { return editor_ && editor_->IsOverwrite(); }

void GmvTextField::SetIMECursorMode(bool on) {
    if (!editor_) return;
    editor_->SetImeCursorMode(on);
    Redisplay();
}

void GmvTextField::SetSelectable(bool on) {
    // Turning selection on creates the editor if needed; turning it off without an editor changes
    // nothing.
    if (on)
        GetEditController()->SetSelectable(true);
    else if (editor_)
        editor_->SetSelectable(false);
}

bool GmvTextField::IsSelectable() const {
    if (editor_) return editor_->IsSelectable();
    // Before an editor exists, the answer comes from the definition. Without one, the field is not
    // selectable and is read-only.
    return definition_ && definition_->HasFlag(GmvTextFieldDef::Flag_Selectable);
}

bool GmvTextField::IsReadOnly() const {
    if (editor_) return editor_->IsReadOnly();
    return !definition_ || definition_->HasFlag(GmvTextFieldDef::Flag_ReadOnly);
}

bool GmvTextField::AcceptsIME() const {
    // Input methods are refused for read-only fields, password fields and fields that disabled
    // them.
    return !HasFieldFlag(Field_DisableIME) && !IsReadOnly() && !HasFieldFlag(Field_Password);
}

void GmvTextField::SetPasswordSwitch(bool on) {
    SetFieldFlag(Field_Password, on);
    view_->SetPassword(on);
}

void GmvTextField::SetRichClipboardSwitch(bool on) {
    SetFieldFlag(Field_UseRichTextClipboard, on);
    if (editor_) editor_->SetRichClipboard(on);
}

void GmvTextField::RemoveTextRange(size_t start, size_t end) {
    // An empty or reversed range does nothing. The deletion goes through EditCommand but does not
    // call TextEdited, so the bound variable is not updated.
    if (end <= start) return;
    GmvTextView::EditArgs args;
    args.Begin = start;
    args.End = end;
    view_->EditCommand(GmvTextView::Edit_DeleteRange, args);
    if (editor_) editor_->OnDocumentChanged();
}

void GmvTextField::QueueKeyAction(int32_t kind, uint32_t code) {
    if (!root_) return;
    // The entry runs ProcessKeyAction on this field with the kind and code. Nothing is queued
    // without a root or when the queue gives no entry.
    GmvScriptActionQueue::Entry* e = root_->GetActionQueue().InsertEntry(kKeyActionList);
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Native;
    e->SetTarget(this);
    e->native = &GmvTextField::ProcessKeyAction;
    e->args = {GASScriptValue(int32_t(kind)), GASScriptValue(int32_t(code))};
}

bool GmvTextField::HandleKeyEvent(const GmvEventDesc& event, int* handledMask) {
    // A bit already set in the mask means an earlier handler took the key, so this field passes.
    if (handledMask && (*handledMask & kKeyHandled)) return false;
    if (!root_ || !focused_) return false;
    if (event.id != GmvEvent_KeyDown && event.id != GmvEvent_KeyUp) return false;
    // Only fields that are editable or selectable queue the key, with Shift and Ctrl moved into
    // bits 16 and up of the code.
    if (editor_ && (!editor_->IsReadOnly() || editor_->IsSelectable())) {
        uint32_t modifiers = 0;
        if (GmvKeyStateTable* keys = root_->GetKeyStateTable()) {
            if (keys->IsKeyDown(kKeyShift)) modifiers |= GmvTextKeyMapEntry::Mod_Shift;
            if (keys->IsKeyDown(kKeyControl)) modifiers |= GmvTextKeyMapEntry::Mod_Ctrl;
        }
        QueueKeyAction(event.id == GmvEvent_KeyDown ? Action_KeyDown : Action_KeyUp,
                       uint32_t(event.keyCode) | (modifiers << 16));
    }
    // Any key-down or key-up reaching a focused field is marked handled and answered true, even
    // when nothing was queued.
    if (handledMask) *handledMask |= kKeyHandled;
    return true;
}

bool GmvTextField::HandleCharInput(uint32_t characterCode, uint32_t) {
    // Queued only for a focused field whose editor is editable or selectable; the character counts
    // as handled either way.
    if (root_ && editor_ && focused_ && !(editor_->IsReadOnly() && !editor_->IsSelectable()))
        QueueKeyAction(Action_Char, characterCode);
    return true;
}

bool GmvTextField::HandleMouseWheel(int delta) {
    if (!HasFieldFlag(Field_MouseWheelEnabled) || !IsSelectable()) return false;
    // The new scroll is clamped to 0 through the maximum in 64 bits, so a large delta cannot wrap
    // the unsigned scroll. At scroll 5, a delta of 3 gives 2 and a delta of 9 gives 0.
    const int64_t line = std::clamp<int64_t>(int64_t(view_->GetVScroll()) - delta, 0, view_->GetMaxVScroll());
    view_->SetVScroll(uint32_t(line));
    Redisplay();
    return true;
}

// The root's timer in milliseconds, or 0 without a root.
uint32_t GmvTextField::NowMs() const { return root_ ? uint32_t(root_->GetTimerMilliseconds()) : 0; }

// ---- The composition string -------------------------------------------------------------------

void GmvTextField::ReplaceSelectedText(const char16_t* text, size_t begin, size_t end, ptrdiff_t count) {
    if (!editor_) return;
    // Null text replaces the range with nothing.
    view_->ReplaceText(text ? text : u"", begin, end, count);
    // A cursor left past the shortened text is pulled back to its end before the change is
    // reported.
    if (editor_->GetCursorPos() != GmvTextEditor::kNoCursor && editor_->GetCursorPos() > view_->GetLength())
        editor_->SetCursorPos(view_->GetLength(), false);
    TextEdited();
}

void GmvTextField::CreateCompositionString() {
    // The composition starts empty at the cursor, or at the end of the text when there is no
    // cursor. Styles registered for this field are applied first.
    GmvTextCompositionString* c = GetEditController()->CreateCompositionString();
    if (!c) return;
    if (const GmvTextCompositionStyles* styles = GmvTextCompositionStyles::Find(this)) c->SetStyles(*styles);
    c->SetText(u"", 0);
    const size_t cursor = editor_->GetCursorPos();
    c->SetPosition(cursor == GmvTextEditor::kNoCursor ? view_->GetLength() : cursor);
    Redisplay();
}

void GmvTextField::ClearCompositionString() {
    GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    if (!c) return;
    // Keeps the composition object but empties it and moves it to the start.
    c->SetText(u"", 0);
    c->SetPosition(0);
    Redisplay();
}

void GmvTextField::ReleaseCompositionString() {
    if (!editor_) return;
    editor_->ReleaseCompositionString();
    Redisplay();
}

void GmvTextField::CommitCompositionString(const char16_t* text, ptrdiff_t count) {
    if (!editor_ || !editor_->GetComposition()) return;
    // The editor inserts no more than the maximum length lets in; the count it answers is not
    // used.
    editor_->CommitComposition(text, count);
    Redisplay();
}

void GmvTextField::SetCompositionStringText(const char16_t* text, ptrdiff_t count) {
    GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    if (!c) return;
    // Null text sets an empty composition whatever count is passed.
    c->SetText(text ? text : u"", text ? count : 0);
    Redisplay();
}

void GmvTextField::SetCompositionStringPosition(size_t position) {
    GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    if (!c) return;
    // The position is clamped to the text length.
    c->SetPosition(std::min(position, view_->GetLength()));
    Redisplay();
}

int32_t GmvTextField::GetCompositionStringPosition() const {
    const GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    // -1 without a composition; a position past INT32_MAX is capped there.
    return c ? int32_t(std::min<size_t>(c->GetPosition(), INT32_MAX)) : -1;
}

size_t GmvTextField::GetCompositionStringLength() const {
    const GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    return c ? c->GetLength() : 0;
}

void GmvTextField::SetCursorInCompositionString(size_t offset) {
    GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    if (!c) return;
    c->SetCursor(offset);
    Redisplay();
}

void GmvTextField::HighlightCompositionStringText(size_t start, size_t length, uint32_t category) {
    GmvTextCompositionString* c = editor_ ? editor_->GetComposition() : nullptr;
    if (!c) return;
    // Whether the clause could be highlighted is not checked; full clause slots or an unknown kind
    // just leave the text unmarked.
    c->HighlightClause(start, length, category);
    Redisplay();
}

bool GmvTextField::GetCharRect(size_t index, GRect<float>* box, float* hscroll, float* firstLine) {
    *box = GRect<float>();
    *hscroll = *firstLine = 0;
    if (!editor_ || !view_->GetCharBoundaries(index, box)) return false;
    GmvTextLineBuffer& lines = view_->GetLineBuffer();
    const float h = float(lines.GetHScroll()), v = float(lines.GetVScrollOffset());
    // The box is moved from the view's coordinates into the visible area by the scroll. With a
    // horizontal scroll of 40, a left edge of 100 becomes 60.
    box->left -= h, box->right -= h;
    box->top -= v, box->bottom -= v;
    *hscroll = h;
    *firstLine = float(lines.GetFirstVisibleLine());
    return true;
}

// Without an editor, the answers are the defaults the editor itself starts with for focused
// selection colours.
uint32_t GmvTextField::GetSelectionTextColor() const { return editor_ ? editor_->GetSelectionTextColor() : 0xFFFFFFFFu; }
uint32_t GmvTextField::GetSelectionBkgColor() const {
    return editor_ ? editor_->GetSelectionBackgroundColor() : 0xFF000000u;
}

void GmvTextField::SetCompositionStyles(const GmvTextCompositionStyles& styles) {
    // Allocated on first use and owned by the field until its destructor.
    if (!compositionStyles_) compositionStyles_ = new GmvTextCompositionStyles;
    compositionStyles_->SetStyles(styles);
}

// ---- Focus and the advance list ----------------------------------------------------------------

bool GmvTextField::QueryTabbable() const {
    // Hidden or read-only fields are never tabbable. An explicit tab setting wins next, then a
    // defined tabEnabled on the prototype, and otherwise the answer is true.
    if (!QueryVisible() || IsReadOnly()) return false;
    if (HasFlag(Flag_TabEnabledDefined)) return HasFlag(Flag_TabEnabled);
    GASRunEnvironment* env = QueryEnvironment();
    if (prototype_ && env) {
        GASScriptValue v;
        if (prototype_->GetMember(env->GetContext(), env->GetStrings()->Intern("tabEnabled"), &v) && !v.IsUndefined())
            return v.ToBool(env);
    }
    return true;
}

// Focus is refused only by fields that are both read-only and not selectable.
bool GmvTextField::QueryFocusEnabled() const { return !(IsReadOnly() && !IsSelectable()); }

void GmvTextField::OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t moveKind) {
    // Kind 1 is a gain. On a gain, unless auto-selection is turned off or the move kind equals the
    // kind, the whole text is selected before the editor hears of the focus.
    const bool gained = kind == 1;
    focused_ = gained;
    if (editor_ && IsSelectable()) {
        if (gained) {
            if (!HasFieldFlag(Field_NoAutoSelection) && moveKind != uint32_t(kind))
                editor_->SetSelection(0, view_->GetLength());
            editor_->OnFocusIn();
        } else {
            // On a loss, the selection is dropped unless the field is set to keep showing it.
            if (!HasFieldFlag(Field_AlwaysShowSelection)) editor_->SetSelection(0, 0);
            editor_->OnFocusOut();
        }
    }
    if (editor_ && (IsEditable() || IsSelectable())) {
        // The caret is shown at once on a gain rather than waiting for the next blink.
        editor_->OnFocus(gained, false);
        if (gained) editor_->ShowCaret();
        Redisplay();
    }
    // "onSetFocus" and "onKillFocus", as clips and buttons have them.
    if (IsEditable() || IsSelectable()) RunFocusHandler(kind, other);
    // Editable fields recheck their advance membership, since focus is one of the reasons they
    // need stepping.
    if (editor_ && IsEditable()) {
        SetFieldFlag(Field_AdvanceCheck, true);
        UpdateAdvanceList();
    }
}

// Answers a membership change. For a field in the list, 0 means stay and -1 means leave; for one
// outside it, 1 means join and 0 means stay out. Excluded or unloaded fields always leave.
int GmvTextField::CheckAdvanceNeed(bool inList) const {
    const bool excluded = HasFlag(Flag_NoAdvance) || HasFlag(Flag_NoInvisibleAdvance) ||
                          HasStateFlag(State_RemoveMark) || HasStateFlag(State_Unloaded);
    if (excluded) return inList ? -1 : 0;
    const bool dragging = editor_ && (editor_->GetFlags() & GmvTextEditor::Flag_MouseSelecting);
    // Stepping is needed for a pending check, a bound variable, or a visible field with an editor
    // that is mouse-selecting or editable and focused.
    const bool need = HasFieldFlag(Field_AdvanceCheck) || !variableName_.IsEmpty() ||
                      (QueryVisible() && editor_ && (dragging || (IsEditable() && focused_)));
    if (need) return inList ? 0 : 1;
    return inList ? -1 : 0;
}

void GmvTextField::UpdateAdvanceList() {
    // Skipped without a root, once unloaded, and for depths below -1.
    if (root_ && !HasStateFlag(State_Unloaded) && GetDepth() >= -1) root_->UpdateAdvanceMembership(this);
}

void GmvTextField::SetStateChangeFlags(uint8_t bits) {
    // Only the low two bits are kept. Any set bit makes the next StepFrame re-apply the source
    // text.
    stateChangeBits_ = uint8_t(bits & 3);
    SetFieldFlag(Field_AdvanceCheck, true);
    UpdateAdvanceList();
}

void GmvTextField::StepFrame(bool nextFrame, float) {
    if (stateChangeBits_) {
        // Copied first because SetTextValue reassigns sourceText_ from the pointer it is given.
        const GString source = sourceText_;
        SetTextValue(source.ToCStr(), HasFieldFlag(Field_TextWasHtml), true);
        stateChangeBits_ = 0;
    }
    if (HasFieldFlag(Field_AdvanceCheck)) {
        // The check flag only asks for one membership pass; clearing it lets CheckAdvanceNeed drop
        // a field with no other reason to stay.
        SetFieldFlag(Field_AdvanceCheck, false);
        UpdateAdvanceList();
    }
    if (nextFrame) {
        // The variable is re-read only on frames that advance, and the flag tells the next Render
        // it is showing a new frame.
        UpdateTextFromVariable();
        SetFieldFlag(Field_NextFrameDisplay, true);
    } else {
        SetFieldFlag(Field_NextFrameDisplay, false);
    }
    if (editor_ && root_ && (focused_ || (editor_->GetFlags() & GmvTextEditor::Flag_MouseSelecting))) {
        const bool shown = editor_->IsCaretShown();
        // The editor gets the root's time in seconds for the blink; a redraw follows only for
        // editable fields whose caret visibility changed.
        editor_->Advance(double(int64_t(root_->GetTimerMilliseconds())) / 1000.0);
        if (!editor_->IsReadOnly() && shown != editor_->IsCaretShown()) Redisplay();
    }
}

// ---- Geometry -------------------------------------------------------------------------------

const GRect<float>& GmvTextField::GetTextRect() const {
    // Auto-size places the rectangle in the formatting pass: a pending pass runs first, as
    // it does for every reader of the lines.
    view_->ForceFormat();
    // The stored bounds are the text rectangle in the field's local space, in twips.
    return view_->GetStoredBounds();
}

void GmvTextField::SetTextRect(const GRect<float>& rect) {
    // The new rectangle moves the corner, so the geometry is recomputed on its next read.
    view_->SetBounds(rect);
    SetFieldFlag(Field_GeometryDirty, true);
    Redisplay();
}

GmvCharGeometry GmvTextField::GetPositionInfo(bool force) {
    // The geometry's x and y are the text rectangle's corner carried through the field's matrix,
    // not the matrix origin.
    GmvCharGeometry g;
    GetGeometry(&g);
    const GRect<float>& r = GetTextRect();
    // A corner that moved since the last computation forces recomputation, for example after
    // auto-size shifted the rectangle.
    if (r.left != positionCorner_.x || r.top != positionCorner_.y) SetFieldFlag(Field_GeometryDirty, true);
    if (force || HasFieldFlag(Field_GeometryDirty)) {
        const GMatrix2D& m = matrix_;
        // With a matrix that only translates by (100, 200) and a corner at (40, -20), x becomes
        // 140 and y 180, each rounded half away from zero.
        g.x = RoundHalfAway(double(m.M[0][2]) + double(m.M[0][0]) * r.left + double(m.M[0][1]) * r.top);
        g.y = RoundHalfAway(double(m.M[1][2]) + double(m.M[1][0]) * r.left + double(m.M[1][1]) * r.top);
        SetGeometry(g);
        SetFieldFlag(Field_GeometryDirty, false);
        positionCorner_ = {r.left, r.top};
    }
    return g;
}

void GmvTextField::ConvertPositionToText(GmvTextFieldDisplayInfo* info) {
    // Turns a wanted corner position in pixels into the origin that puts the text rectangle's
    // corner there. An axis that is not given takes the current geometry.
    const bool hasX = info->Flags & GmvTextFieldDisplayInfo::Has_X;
    const bool hasY = info->Flags & GmvTextFieldDisplayInfo::Has_Y;
    if (!hasX && !hasY) return;
    const GmvCharGeometry g = GetPositionInfo(false);
    // Given values are in pixels, 20 twips each; geometry values are already twips.
    const GPoint<float> corner{hasX ? float(info->X * 20.0) : float(g.x), hasY ? float(info->Y * 20.0) : float(g.y)};
    GPoint<float> local;
    // Into local space, back by the rectangle's corner, and out again. With a plain translation
    // and a corner at (40, 0), asking for x = 10 pixels (200 twips) gives 160 twips, which is 8
    // pixels.
    matrix_.TransformByInverse(&local, corner);
    local.x -= GetTextRect().left;
    local.y -= GetTextRect().top;
    GPoint<float> origin;
    matrix_.Transform(&origin, local);
    if (hasX) info->X = origin.x / 20.0;
    if (hasY) info->Y = origin.y / 20.0;
}

void GmvTextField::GetGeometry(GmvTextFieldDisplayInfo* info) {
    const GmvCharGeometry g = GetPositionInfo(false);
    info->X = g.x / 20.0;
    info->Y = g.y / 20.0;
    info->Rotation = g.rotation;
    info->XScale = g.xScale;
    info->YScale = g.yScale;
    // The colour transform's alpha multiplier as a percentage.
    info->Alpha = double(GetColorTransform().M[3][0]) * 100.0;
    info->Visible = QueryVisible();
    info->Flags = GmvTextFieldDisplayInfo::Has_All;
}

GRect<float>* GmvTextField::ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) {
    // Bounds cover only the text rectangle, since the field draws nothing outside it.
    matrix.EncloseTransform(out, GetTextRect());
    return out;
}

GRect<float>* GmvTextField::ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) {
    return ComputeBounds(out, matrix);
}

bool GmvTextField::HitTestLocalPoint(const GPoint<float>& p, uint32_t flags) {
    if (HasFlag(Flag_HitTestDisable)) return false;
    // Bit 2 of the flags makes hidden fields miss. Edges count as inside.
    if ((flags & 2) && !QueryVisible()) return false;
    const GRect<float>& r = GetTextRect();
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

GmvCharacter* GmvTextField::FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) {
    if (!QueryVisible() || HasFlag(Flag_HitTestDisable)) return nullptr;
    GPoint<float> local;
    matrix_.TransformByInverse(&local, point);
    // The point is carried into local space by the field's own matrix before testing.
    if (!HitTestLocalPoint(local, 0)) return nullptr;
    // Fields with an editor that can be selected or typed into take the mouse anywhere in the
    // rectangle.
    if (testAll || (editor_ && (IsSelectable() || IsEditable()))) return this;
    if (HasFieldFlag(Field_Html) && view_->GetDocument()->HasLinks()) {
        const GRect<float>& r = GetTextRect();
        // Otherwise an HTML field with links takes the mouse only over a character whose format
        // carries a URL. A point outside any character gives a negative index and misses.
        const int32_t i = view_->GetCharIndexAtPoint(local.x - r.left, local.y - r.top);
        const GmvTextCharFormat* cf = nullptr;
        if (i >= 0 && view_->GetDocument()->GetFormatsAt(size_t(i), &cf, nullptr) && cf && cf->HasUrl()) return this;
    }
    // A field that takes no mouse lets it through to the button-like clips holding it.
    for (GmvScriptCharacter* p = GetParent(); p && p->QueryObjectType() == GASObjectType_Sprite; p = p->GetParent())
        if (static_cast<GmvSprite*>(p)->ActsAsButton() && p != ignore) return p;
    return nullptr;
}

int GmvTextField::QueryCursorType() const {
    // Over a link the hand shows. Interactive fields show the text beam, and all others the arrow.
    if (HasFieldFlag(Field_LinkHovered)) return GmvCursor_Hand;
    return editor_ && (IsSelectable() || IsEditable()) ? GmvCursor_IBeam : GmvCursor_Arrow;
}

GPoint<float> GmvTextField::StageToView(float x, float y) const {
    // Turns a stage point into the view's coordinates: the inverse of the full world matrix, then
    // back by the text rectangle's corner.
    GMatrix2D world;
    ComputeWorldMatrix(&world);
    GPoint<float> local;
    world.TransformByInverse(&local, GPoint<float>{x, y});
    const GRect<float>& r = GetTextRect();
    return GPoint<float>{local.x - r.left, local.y - r.top};
}

void GmvTextField::UpdateAutoSize() {
    const bool autoSize = HasFieldFlag(Field_AutoSize);
    // Width sizing only applies without word wrap; the geometry is recomputed after the view
    // re-sizes.
    view_->SetAutoSizeWidth(autoSize && !view_->IsWordWrap());
    view_->SetAutoSizeHeight(autoSize);
    SetFieldFlag(Field_GeometryDirty, true);
}

bool GmvTextField::ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) {
    // Members 0 and 1, when the member mask has their bit, read the corner geometry in pixels. For
    // example, 2810 twips reads as 140.5.
    if ((number == 0 || number == 1) && (QueryMemberMask() & (1u << number))) {
        const GmvCharGeometry g = GetPositionInfo(false);
        out->SetNumber((number == 0 ? g.x : g.y) / 20.0);
        return true;
    }
    return ReadCommonMember(number, out, fromGetProperty);
}

bool GmvTextField::WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) {
    GASRunEnvironment* env = QueryEnvironment();
    switch (number) {
    case 0:
    case 1: {
        // Undefined, NaN and infinite values are ignored but answered as handled.
        if (value.IsUndefined()) return true;
        const double v = value.ToNumber(env);
        if (std::isnan(v) || std::isinf(v)) return true;
        // Scripts place the text rectangle's corner: move the origin by the corner's offset.
        const float twips = float(v * 20.0);
        GPoint<float> local;
        matrix_.TransformByInverse(&local, GPoint<float>{number == 0 ? twips : 0.0f, number == 1 ? twips : 0.0f});
        if (number == 0)
            local.x -= GetTextRect().left;
        else
            local.y -= GetTextRect().top;
        GPoint<float> back;
        matrix_.Transform(&back, local);
        const GASScriptValue origin((number == 0 ? back.x : back.y) / 20.0);
        // The geometry then stores the corner's own rounded twips. For example, 10 pixels is
        // stored as 200.
        if (!WriteCommonMember(number, origin, fromSetProperty)) return false;
        GmvCharGeometry g = GetPositionInfo(false);
        (number == 0 ? g.x : g.y) = RoundHalfAway(v * 20.0);
        SetGeometry(g);
        return true;
    }
    case 8:
    case 9: {
        if (value.IsUndefined()) return true;
        const double v = value.ToNumber(env);
        if (std::isnan(v) || std::isinf(v)) return true;
        GRect<float> r = GetTextRect();
        // Members 8 and 9 move the right or bottom edge to the left or top plus the value in
        // twips. For example, 100 gives 2000 twips.
        if (number == 8)
            r.right = r.left + float(v * 20.0);
        else
            r.bottom = r.top + float(v * 20.0);
        SetTextRect(r);
        return true;
    }
    case 2:
    case 3:
    case 10:
        // These members change the matrix, so the corner geometry is marked for recomputation.
        SetFieldFlag(Field_GeometryDirty, true);
        return WriteCommonMember(number, value, fromSetProperty);
    default:
        return WriteCommonMember(number, value, fromSetProperty);
    }
}

// ---- Drawing ----------------------------------------------------------------------------------

void GmvTextField::Render(GmvDisplayContext* context) {
    if (!context || !context->renderer) return;
    const GMatrix2D world = context->matrix;
    const GmvColorTransform cx = context->colorTransform;
    if (root_) {
        GRect<float> bounds;
        world.EncloseTransform(&bounds, GetTextRect());
        const GRect<float> frame = root_->GetVisibleFrameRect();
        const bool hasFrame = frame.right > frame.left && frame.bottom > frame.top;
        // A field whose transformed bounds miss a non-empty visible frame is skipped, unless
        // rendering is off-screen.
        if (hasFrame && !Intersects(bounds, frame) && !(context->renderFlags & kRenderOffscreen)) return;
    }
    // Nothing is drawn when the colour transform's fourth row leaves nothing visible: a first term
    // under 0.001 and a second term under 1 in magnitude.
    if (std::fabs(cx.M[3][0]) < 0.001f && std::fabs(cx.M[3][1]) < 1.0f) return;
    // The background and border are drawn only when either colour has a non-zero top byte.
    if ((backgroundColor_ >> 24) || (borderColor_ >> 24)) DrawBackground(context, world, cx);
    const bool nextFrame = HasFieldFlag(Field_NextFrameDisplay);
    // The next-frame mark is read once for every draw in this call, then cleared.
    SetFieldFlag(Field_NextFrameDisplay, false);
    if (focused_ && editor_) editor_->UpdateBlockCaret();
    if (shadow_) {
        GmvColorTransform shadowCx = cx;
        // Each shadow copy draws in the solid shadow colour: every colour row's first term becomes
        // 0 and its second becomes one byte of ShadowColor. For 0xFF8000 these are 255, 128 and 0.
        // The alpha row is kept.
        for (int i = 0; i < 3; ++i) {
            shadowCx.M[i][0] = 0;
            shadowCx.M[i][1] = float((shadow_->ShadowColor >> (16 - 8 * i)) & 0xFF);
        }
        // Each copy moves by its offset as the field's world matrix turns and scales it.
        auto drawCopies = [&](const GmvTextShadowStyle::Offset* offsets, size_t count, const GmvColorTransform& c) {
            for (size_t i = 0; i < count; ++i) {
                GMatrix2D m = world;
                GPoint<float> d;
                // Offsets are carried through the world matrix as vectors, so they turn and scale
                // with the field but do not translate twice.
                world.TransformVector(&d, GPoint<float>{offsets[i].X, offsets[i].Y});
                m.M[0][2] += d.x;
                m.M[1][2] += d.y;
                DrawText(context, m, c, nextFrame);
            }
        };
        // Counts past the style's limit are cut to it.
        drawCopies(shadow_->Shadows, std::min(shadow_->ShadowCount, GmvTextShadowStyle::kMaxOffsets), shadowCx);
        drawCopies(shadow_->Texts, std::min(shadow_->TextCount, GmvTextShadowStyle::kMaxOffsets), cx);
    }
    // The text is drawn at the plain matrix only when there are no text copies; the text copies
    // already are the text.
    if (!shadow_ || shadow_->TextCount == 0) DrawText(context, world, cx, nextFrame);
    if (focused_ && editor_) DrawCaret(context, world, cx);
    InvokeDisplayHook();
    // The lines were drawn with the highlights as they are now.
    if (editor_) editor_->GetHighlights().SetBackgroundValid();
}

namespace {

// A filled rectangle and, when asked, its outline, drawn at the matrix in 16-bit vertices;
// a side past 32767 twips is scaled down into the matrix.
void DrawBox(GRenderBackend* r, GMatrix2D m, const GRect<float>& box, uint32_t fill, uint32_t line, bool outline) {
    // Draws one box. With no outline it is just a fill, as the caret uses it.
    float w = box.right - box.left, h = box.bottom - box.top;
    // Zero, negative and NaN sizes draw nothing.
    if (!(w > 0) || !(h > 0)) return;
    // The box is drawn from (0, 0) in a space moved to its corner.
    m.Prepend(GMatrix2D(1, 0, box.left, 0, 1, box.top));
    float sx = 1, sy = 1;
    // A side over 32767 is clamped and the rest is put into the matrix. A width of 50000 is drawn
    // as 32767 scaled by about 1.526.
    if (w > kMaxSide) sx = w / kMaxSide, w = kMaxSide;
    if (h > kMaxSide) sy = h / kMaxSide, h = kMaxSide;
    if (sx != 1 || sy != 1) m.Prepend(GMatrix2D(sx, 0, 0, 0, sy, 0));
    r->SetShapeMatrix(m);
    const int16_t x0 = 0, y0 = 0, x1 = int16_t(std::lround(w)), y1 = int16_t(std::lround(h));
    // Corners in the order top-left, top-right, bottom-left, bottom-right; the indices make two
    // triangles from them.
    const int16_t quad[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    r->SetFillColor(fill);
    r->SetVertexArray(quad, 4, kVertexXY16i, nullptr);
    r->SetIndexArray(kIndices, 6, kIndex16, nullptr);
    r->DrawTriangles(0, 0, 4, 0, 2);
    r->ClearFillStyle();
    if (outline) {
        // Five points close the loop, giving four line segments.
        const int16_t strip[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
        r->SetLineColor(line);
        r->SetVertexArray(strip, 5, kVertexXY16i, nullptr);
        r->DrawLines(0, 4);
        r->ClearLineStyle();
    }
    // The arrays point at this function's stack, so they are unset before returning.
    r->SetVertexArray(nullptr, 0, 0, nullptr);
    r->SetIndexArray(nullptr, 0, 0, nullptr);
}

}  // namespace

void GmvTextField::DrawBackground(GmvDisplayContext* context, const GMatrix2D& world, const GmvColorTransform& cx) {
    GRenderBackend* r = context->renderer;
    r->SetColorTransform(cx);
    r->SetShapeMatrix(world);
    DrawBox(r, world, GetTextRect(), backgroundColor_, borderColor_, true);
}

void GmvTextField::DrawText(GmvDisplayContext* context, const GMatrix2D& world, const GmvColorTransform& cx,
                            bool nextFrame) {
    // Any pending formatting runs before the lines and scroll are read.
    view_->ForceFormat();
    GmvTextLineBuffer& lines = view_->GetLineBuffer();
    // Highlights are used only when the editor has any; otherwise both the mesh and the lines'
    // highlight pass are skipped.
    GmvTextHighlighter* highlights = editor_ && editor_->GetHighlights().GetCount() ? &editor_->GetHighlights() : nullptr;
    if (highlights) {
        if (!highlightShape_) highlightShape_ = new GmvShapeMeshProvider;
        const GmvTextLine* first = lines.GetLine(lines.GetFirstVisibleLine());
        // The highlight mesh is built from the first visible line's text position, negative
        // clamped to 0, at the same scroll as the lines. The same highlights are passed to the
        // lines.
        const uint32_t start = first ? uint32_t(std::max(0, first->GetTextPos())) : 0;
        GmvShapeRenderContext shapeContext;
        if (highlightShape_ && Gmv_InitShapeRenderContext(&shapeContext, *context)) {
            highlights->BuildGeometry(highlightShape_, lines, lines.GetVisibleRect(), start,
                                      float(lines.GetHScroll()), float(lines.GetVScrollOffset()));
            highlightShape_->Display(&shapeContext, world, cx, 0, false);
        }
    }
    lines.Display(context, world, cx, nextFrame, view_->GetDisplayParams(), highlights);
}

bool GmvTextField::GetCaretRect(GRect<float>* out) {
    // Only a focused field with an editor has a caret; the editor decides whether one is drawn.
    return editor_ && focused_ && editor_->GetCaretBox(out);
}

void GmvTextField::DrawCaret(GmvDisplayContext* context, const GMatrix2D& world, const GmvColorTransform& cx) {
    GRect<float> caret;
    if (!GetCaretRect(&caret)) return;
    // One device pixel wide, its left edge on the pixel grid.
    GMatrix2D device = context->viewMatrix;
    device.Prepend(world);
    GPoint<float> left;
    device.Transform(&left, GPoint<float>{caret.left, caret.top});
    // The local-to-device scale comes from the matrix's first term, with 1 when that term is
    // almost zero. At scale 2 and device x 10.6, the caret moves 0.3 local units left and is 0.5
    // wide, one device pixel.
    const float scale = std::fabs(device.M[0][0]) > 1e-6f ? std::fabs(device.M[0][0]) : 1.0f;
    caret.left += (std::floor(left.x) - left.x) / scale;
    caret.right = caret.left + 1.0f / scale;
    GRenderBackend* r = context->renderer;
    r->SetColorTransform(cx);
    DrawBox(r, world, caret, editor_->GetCaretColor(), 0, false);
}

void GmvTextField::AssignFilters(GmvFilterList* filters) {
    // The text keeps one blur and one shadow or glow: later filters of a kind win.
    GmvTextFilter& settings = view_->GetTextFilter();
    // The settings are reset first, so filters missing from the new list are turned off.
    settings.Assign(GmvTextFilter());
    for (unsigned i = 0; filters && i < std::min(filters->Count, GmvFilterList::kMaxFilters); ++i)
        settings.SetFilter(filters->Filters[i]);
    // The lines are invalidated so the new filter settings are used when they are next drawn.
    view_->GetLineBuffer().Invalidate();
    Redisplay();
}

void GmvTextField::SetShadowStyle(const GmvTextShadowStyle* style) {
    // Null removes the shadow. Otherwise the style is copied into the field's own object, made on
    // first use.
    if (!style) {
        delete shadow_;
        shadow_ = nullptr;
    } else if (shadow_) {
        *shadow_ = *style;
    } else {
        shadow_ = new GmvTextShadowStyle(*style);
    }
    Redisplay();
}

// ---- The object face --------------------------------------------------------------------------

GASScriptObject* GmvTextField::QueryScriptObject() {
    // Made once and only when there is a root. It gets the field's prototype, and with the global
    // scope it becomes a broadcaster listing the field itself.
    if (!scriptObject_ && root_) {
        scriptObject_ = new GASScriptObject(root_->GetCollector());
        GASRunEnvironment* env = QueryEnvironment();
        if (scriptObject_ && prototype_ && env) scriptObject_->SetPrototype(env->GetContext(), prototype_);
        // Fields broadcast their events, first of all to themselves.
        if (scriptObject_ && env && root_->globalScope) {
            AsBroadcaster::Initialize(root_->globalScope, scriptObject_);
            AsBroadcaster::AddListener(env, scriptObject_, this);
        }
    }
    return scriptObject_;
}

bool GmvTextField::SetMember(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v,
                             uint8_t f) {
    // Both the standard and the text member numbers are looked up. A watch on the member may
    // replace the value before any write.
    const int number = LookupStandardMember(c, n);
    GASRunEnvironment* env = c.env ? c.env : QueryEnvironment();
    const int textNumber = LookupTextMember(c, n);
    GASScriptValue value = v;
    const bool watched = RunMemberWatch(number >= 0 ? number : textNumber, n, v, &value);
    // The filters member is always written as a text member.
    if (number == kFiltersMember) return WriteTextMember(number, env, value);
    // Standard members, then text members, take the value when they accept it. Anything else is
    // also offered to the extension members and ends in the script object.
    if (number >= 0 && WriteStandardMember(number, value, false)) return true;
    if (WriteTextMember(textNumber, env, value)) return true;
    if (env) ApplyExtensionMember(number, value, env);
    GASScriptObject* o = QueryScriptObject();
    // A watched value is stored without running the watch again.
    return o && (watched ? o->SetMemberAfterWatch(c, n, value, f) : o->SetMember(c, n, value, f));
}

bool GmvTextField::GetMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) {
    const int number = LookupStandardMember(c, n);
    GASRunEnvironment* env = c.env ? c.env : QueryEnvironment();
    // The same order as SetMember: filters, standard, text members, then the script object.
    if (number == kFiltersMember) return ReadTextMember(number, env, out);
    if (number >= 0 && ReadStandardMember(number, out, false)) return true;
    if (ReadTextMember(LookupTextMember(c, n), env, out)) return true;
    GASScriptObject* o = QueryScriptObject();
    if (o && o->GetMember(c, n, out)) return true;
    GASScriptObject* global = env ? env->GetGlobalObject() : nullptr;
    // Last of all, the name of the global object answers that object itself.
    if (!global || !c.NamesEqual(n, env->GetBuiltin(GASBuiltin__global))) return false;
    out->SetObject(global);
    return true;
}

bool GmvTextField::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& n, GASScriptValue* out) {
    // Falls back to the field's own environment; without one the member is not found.
    GASRunEnvironment* own = env ? env : QueryEnvironment();
    return own && GetMember(own->GetContext(), n, out);
}

bool GmvTextField::FindMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->FindMember(c, n, out);
}

bool GmvTextField::DeleteMember(const GASStringContext& c, const GASInternedString& n) {
    const int number = LookupStandardMember(c, n);
    // Standard member numbers 0 through 31 are deleted as standard members and never reach the
    // script object.
    if (number >= 0 && number <= 31) return DeleteStandardMember(number);
    GASScriptObject* o = QueryScriptObject();
    return o && o->DeleteMember(c, n);
}

bool GmvTextField::SetMemberFlags(const GASStringContext& c, const GASInternedString& n, uint8_t f) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->SetMemberFlags(c, n, f);
}

void GmvTextField::VisitMembers(const GASStringContext& c, GASMemberVisitor* v, uint32_t f) {
    if (GASScriptObject* o = QueryScriptObject()) o->VisitMembers(c, v, f);
}

bool GmvTextField::HasMember(const GASStringContext& c, const GASInternedString& n, bool p) {
    const int number = LookupStandardMember(c, n);
    // A standard number whose bit is in the class's member mask always exists.
    if (number >= 0 && number <= 31 && (kMemberMask & (1u << number))) return true;
    GASScriptObject* o = QueryScriptObject();
    return o && o->HasMember(c, n, p);
}

bool GmvTextField::SetMemberRaw(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v,
                                uint8_t f) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->SetMemberRaw(c, n, v, f);
}

void GmvTextField::SetPrototype(const GASStringContext& c, GASScriptObject* p) {
    // The new prototype gets its reference before the old one is released, so passing the current
    // prototype again keeps it alive.
    if (p) p->AddRef();
    if (prototype_) prototype_->Release();
    prototype_ = p;
    if (GASScriptObject* o = QueryScriptObject()) o->SetPrototype(c, p);
}

bool GmvTextField::IsInstanceOf(const GASStringContext& c, const GASScriptObject* p, bool withInterfaces) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->IsInstanceOf(c, p, withInterfaces);
}

// ---- The TextField class ------------------------------------------------------------------------

GASScriptObject* GASMakeTextFieldClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name) {
    // Fields are made by placing them; the constructor only names the class.
    GASNativeFunction* ctor = GASBeginClass(scope, [](const GASCallContext&) {}, nullptr, nullptr, 0);
    // The prototype gets the TextField methods bound to this constructor before the class is
    // closed and stored under the name in the container.
    GASPrototypeObject* prototype = GASNewTextFieldPrototype(scope);
    GASAddTextFieldMethods(scope, prototype, ctor);
    GASScriptObject* made = GASEndClass(scope, container, name, GASClass_TextField, ctor, prototype, nullptr, 0);
    // Scripts reach the style sheets as TextField.StyleSheet.
    if (made)
        if (GASScriptObject* styleSheet = GASMakeStyleSheetClass(scope, made, scope->Context().CreateString("StyleSheet")))
            styleSheet->Release();
    return made;
}
