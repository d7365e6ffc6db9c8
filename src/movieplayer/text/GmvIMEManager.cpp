/*
 * Connects a platform input method to the text fields of one active movie. The host's On*
 * notifications each queue a native call on level 0 of the active movie's root, and that call
 * dispatches the script-side IME event from the movie's own queue; events below RemoveStatusWindow
 * carry their text as an interned string. The manager keeps one active movie and at most one
 * composing text field: StartComposition takes the focused field that accepts IME input, the
 * composition setters forward to it, and FinalizeComposition, a focus change or a movie switch
 * drops it. The candidate-list movie is loaded into level 9999, and its progress lives in the
 * script variable _global.gfx_ime_candidate_list_state: 1 while loading, 2 once loaded, -1 after a
 * failed load, read as 0 when unset.
 */
#include "movieplayer/text/GmvIMEManager.h"

#include <cstring>
#include <string>
#include <vector>

#include "movieplayer/core/GmvIMECandidateListStyle.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/core/GmvLoadQueue.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/load/GmvUrlComposer.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASLoaders.h"
#include "movieplayer/script/GmvHostValue.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASObjectInterface.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASStringTable.h"
#include "movieplayer/script/GASSystemObjects.h"
#include "movieplayer/text/GmvTextField.h"

namespace {

// One native per event: the queue hands it the root sprite's environment.
template <int Event>
void DispatchQueued(const GASCallContext& call) {
    // Without an environment the queued call does nothing.
    if (!call.env) return;
    // Events from RemoveStatusWindow on are queued with no argument, so Arg(0) must not be read
    // for them.
    if (Event >= GASIMEEvent_RemoveStatusWindow) {
        GASDispatchIMEEvent(call.env, GASIMEEvent(Event), nullptr);
        return;
    }
    // The argument is the string interned by PostSystemIMEEvent, turned back into a C string for
    // dispatch.
    const GASInternedString text = call.Arg(0).ToString(call.env);
    GASDispatchIMEEvent(call.env, GASIMEEvent(Event), text.ToCStr());
}

// PostSystemIMEEvent indexes this table by event number, so the entry at each index must dispatch
// the event with that number; the order must follow the GASIMEEvent values, starting with
// Composition.
constexpr GASNativeCallback kDispatchers[] = {
    &DispatchQueued<GASIMEEvent_Composition>,        &DispatchQueued<GASIMEEvent_SwitchLanguage>,
    &DispatchQueued<GASIMEEvent_SetSupportedLanguages>, &DispatchQueued<GASIMEEvent_SetSupportedIMEs>,
    &DispatchQueued<GASIMEEvent_SetCurrentInputLanguage>, &DispatchQueued<GASIMEEvent_SetIMEName>,
    &DispatchQueued<GASIMEEvent_SetConversionStatus>, &DispatchQueued<GASIMEEvent_RemoveStatusWindow>,
    &DispatchQueued<GASIMEEvent_DisplayStatusWindow>,
};

// Null and characters that are not text fields both give null, so callers can test and cast in one
// step.
GmvTextField* AsTextField(GmvScriptCharacter* c) {
    return c && c->QueryObjectType() == GASObjectType_TextField ? static_cast<GmvTextField*>(c) : nullptr;
}

}  // namespace

// Hears how the candidate-list load ended; the manager is held while the load waits.
class GmvIMECandidateListLoader : public GASMovieClipLoaderObject {
public:
    // manager_ is a counted reference, so the manager stays alive as long as the listener does.
    GmvIMECandidateListLoader(GASRunEnvironment* env, GmvIMEManager* manager)
        : GASMovieClipLoaderObject(env), manager_(manager) {}

    // When a movie is still active, marks the list as loaded (state 2) and publishes its path in
    // _global.gfx_ime_candidate_list_path before the manager hears the result.
    void OnLoadInit(GASRunEnvironment*, GmvScriptCharacter* target) override {
        if (manager_->GetActiveMovie()) {
            manager_->SetCandidateListState(2);
            GmvHostValue path;
            path.type = GmvHostValue::String;
            path.payload.text = manager_->GetCandidateListPath().ToCStr();
            manager_->GetActiveMovie()->SetVariable("_global.gfx_ime_candidate_list_path", path, 1);
        }
        // A load with no target still reports to the manager, with a null path.
        if (!target) {
            manager_->OnCandidateListLoaded(nullptr);
            return;
        }
        // The candidate-list movie stays in the library when its level goes, so that the
        // next activation does not read it again.
        GmvMovieBinding* binding = target->GetBinding();
        GmvMovieDefinition* definition = binding ? binding->GetDefinition() : nullptr;
        if (definition && definition->GetLibrary()) definition->GetLibrary()->PinResource(definition);
        // The manager receives the target path of the loaded level, as built by BuildTargetPath.
        GString at;
        target->BuildTargetPath(&at);
        manager_->OnCandidateListLoaded(at.ToCStr());
    }
    // Builds a message such as "Error in loading candidate list from IME.swf at <folder>:
    // <error>"; the folder and the -1 state are only set when the active movie has a root, and -1
    // stops LoadCandidateList from trying again. A null error adds nothing after the colon.
    void OnLoadError(GASRunEnvironment*, GmvScriptCharacter*, const char* error, int32_t) override {
        std::string text = std::string("Error in loading candidate list from ") + manager_->GetCandidateListPath().ToCStr();
        GmvMovieRoot* root = GmvIMEManager::RootOf(manager_->GetActiveMovie());
        if (root) {
            GString folder;
            root->GetBaseURL(&folder);
            text += std::string(" at ") + folder.ToCStr();
            manager_->SetCandidateListState(-1);
        }
        text += std::string(": ") + (error ? error : "");
        // GetCandidateListError reports this text from now on.
        manager_->candidateListError_ = text.c_str();
    }

private:
    GCountedRef<GmvIMEManager> manager_;
};

// The candidate-list path is relative; LoadCandidateList composes it with the movie's base folder.
GmvIMEManager::GmvIMEManager() : GmvStateRefBase(State_ImeController), candidateListPath_("IME.swf") {}

GmvIMEManager::~GmvIMEManager() = default;

// These hooks answer fixed defaults: no conversion mode, not enabled, language "UNKNOWN", and
// SetCompositionString is refused.
bool GmvIMEManager::SetConversionMode(int32_t) { return false; }
GString GmvIMEManager::GetConversionMode() { return GString("UNKNOWN"); }
bool GmvIMEManager::SetEnabled(bool) { return false; }
bool GmvIMEManager::GetEnabled() { return false; }
void GmvIMEManager::GetInputLanguage(GString* out) {
    if (out) *out = "UNKNOWN";
}
// Each notification posts its matching event; the text is interned only later, in
// PostSystemIMEEvent.
void GmvIMEManager::OnIMEComposition(const GString& text) { PostSystemIMEEvent(GASIMEEvent_Composition, text.ToCStr()); }
void GmvIMEManager::OnSwitchLanguage(const char* text) { PostSystemIMEEvent(GASIMEEvent_SwitchLanguage, text); }
void GmvIMEManager::OnSetSupportedLanguages(const char* text) {
    PostSystemIMEEvent(GASIMEEvent_SetSupportedLanguages, text);
}
void GmvIMEManager::OnSetSupportedIMEs(const char* text) { PostSystemIMEEvent(GASIMEEvent_SetSupportedIMEs, text); }
void GmvIMEManager::OnSetCurrentInputLanguage(const char* text) {
    PostSystemIMEEvent(GASIMEEvent_SetCurrentInputLanguage, text);
}
void GmvIMEManager::OnSetIMEName(const char* text) { PostSystemIMEEvent(GASIMEEvent_SetIMEName, text); }
void GmvIMEManager::OnSetConversionStatus(const char* text) {
    PostSystemIMEEvent(GASIMEEvent_SetConversionStatus, text);
}
void GmvIMEManager::OnRemoveStatusWindow() { PostSystemIMEEvent(GASIMEEvent_RemoveStatusWindow, nullptr); }
void GmvIMEManager::OnDisplayStatusWindow() { PostSystemIMEEvent(GASIMEEvent_DisplayStatusWindow, nullptr); }
bool GmvIMEManager::SetCompositionString(const char*) { return false; }
bool GmvIMEManager::Init(int32_t) { return true; }
// All three path tests answer false, so OnFocusChange treats no press as on an IME window by its
// path alone.
bool GmvIMEManager::IsCandidateListPath(const char*) { return false; }
bool GmvIMEManager::IsIMEWindowPathA(const char*) { return false; }
bool GmvIMEManager::IsIMEWindowPathB(const char*) { return false; }
uint32_t GmvIMEManager::HandleIMEEvent(MovieImpl*, const GmvInputEvent&) { return 0; }
void GmvIMEManager::HandleIMECommand(MovieImpl*, const char*, const char*) {}

// Switching movies finalizes the composition of the old movie before the field is dropped, so
// composed text is committed there before the pointer changes.
void GmvIMEManager::SetActiveMovie(MovieImpl* movie) {
    if (movie == activeMovie_) return;
    if (activeMovie_) OnFinalizeComposition();
    DropComposingField();
    activeMovie_ = movie;
}

// Unlike SetActiveMovie, the composition is not finalized: the field's composition string is only
// released.
void GmvIMEManager::ClearActiveMovie() {
    if (!activeMovie_) return;
    DropComposingField();
    activeMovie_ = nullptr;
    OnActiveMovieCleared();
}

// out is written even when empty; the result is true only when an error text was stored.
bool GmvIMEManager::GetCandidateListError(GString* out) const {
    if (out) *out = candidateListError_;
    return !candidateListError_.IsEmpty();
}

// Null for a null movie or one that is not a GmvMovieRoot; every root lookup here goes through
// this.
GmvMovieRoot* GmvIMEManager::RootOf(MovieImpl* movie) { return dynamic_cast<GmvMovieRoot*>(movie); }

// Null when there is no root, no focus, or the focus is not a text field.
GCountedRef<GmvTextField> GmvIMEManager::FocusedTextField(MovieImpl* movie) {
    GmvMovieRoot* root = RootOf(movie);
    return GCountedRef<GmvTextField>(root ? AsTextField(root->GetFocusedCharacter()) : nullptr);
}

void GmvIMEManager::DropComposingField() {
    // The field's composition string goes with the composition.
    if (composingField_) composingField_->ReleaseCompositionString();
    composingField_.Clear();
}

// Passing the text through "%s" keeps any percent signs in it literal; a movie without a log drops
// it.
void GmvIMEManager::LogToMovie(MovieImpl* movie, const char* text) {
    if (movie && movie->log) movie->log->LogMessage("%s", text);
}

// Returns the character that should take focus, which is oldFocus when the press landed on one of
// the input method's windows.
GmvScriptCharacter* GmvIMEManager::OnFocusChange(MovieImpl* movie, GmvScriptCharacter* oldFocus,
                                                 GmvScriptCharacter* newFocus, GmvScriptCharacter* pressed) {
    // For a movie that is not active, focus passes unchanged and IME state is untouched.
    if (!IsMovieActive(movie)) return newFocus;
    if (GmvTextField* next = AsTextField(newFocus)) GiveCandidateListFont(next);
    // Leaving a text field: a new focus always finalizes, while losing focus through a press first
    // checks whether the press was on an IME window.
    if (AsTextField(oldFocus)) {
        if (newFocus) {
            FinalizeComposition();
        } else if (pressed) {
            // A press on the input method's own windows must not end the composition.
            GString path;
            pressed->BuildTargetPath(&path);
            if (IsCandidateListPath(path.ToCStr())) return oldFocus;
            GmvMovieRoot* root = RootOf(movie);
            GmvSprite* level0 = root ? root->GetRoot() : nullptr;
            GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
            if (env) {
                const GASInternedString languageBar = env->GetStrings()->Intern("isLanguageBar");
                const GASInternedString statusWindow = env->GetStrings()->Intern("isStatusWindow");
                // Walks from the pressed character up through its parents; any ancestor with an
                // isLanguageBar or isStatusWindow member counts as an IME window.
                for (GmvScriptCharacter* c = pressed; c; c = c->GetParent()) {
                    GASScriptValue v;
                    if (c->GetMemberInEnv(env, languageBar, &v) || c->GetMemberInEnv(env, statusWindow, &v))
                        return oldFocus;
                }
            }
            if (IsIMEWindowPathA(path.ToCStr()) || IsIMEWindowPathB(path.ToCStr())) return oldFocus;
            FinalizeComposition();
        } else {
            // Focus lost with no new focus and no press finalizes too.
            FinalizeComposition();
        }
    }
    // disallowedByFocus_ holds the last state reported. Example: it is false and focus moves to a
    // button, so allowed is false, equal to the flag; the flag becomes true and
    // OnIMEAllowedChanged(false) fires once, and further non-field focus changes fire nothing.
    GmvTextField* field = AsTextField(newFocus);
    const bool allowed = field && field->AcceptsIME();
    // Reported only when the state really changes.
    if (disallowedByFocus_ == allowed) {
        disallowedByFocus_ = !disallowedByFocus_;
        OnIMEAllowedChanged(allowed);
    }
    return newFocus;
}

// Only a press on the composing field itself ends the composition here; other presses are handled
// by OnFocusChange.
void GmvIMEManager::OnCharacterPressed(MovieImpl* movie, GmvScriptCharacter* pressed) {
    if (!IsMovieActive(movie) || !composingField_ || pressed != composingField_.Get()) return;
    OnFinalizeComposition();
    DropComposingField();
}

void GmvIMEManager::FinalizeComposition() {
    OnFinalizeComposition();
    DropComposingField();
}

// The selection is deleted before composing: with selection 3..7, four units go, the cursor
// collapses to 3 and the composition starts there. A different field that was composing is dropped
// first.
void GmvIMEManager::StartComposition() {
    if (!activeMovie_) return;
    GCountedRef<GmvTextField> field = FocusedTextField(activeMovie_);
    if (!field || !field->AcceptsIME()) return;
    if (composingField_ && composingField_.Get() != field.Get()) DropComposingField();
    composingField_ = field;
    const uint32_t begin = field->GetSelectionBegin();
    field->ReplaceSelectedText(u"", begin, field->GetSelectionEnd(), 0);
    compositionStart_ = int32_t(begin);
    field->SetSelection(compositionStart_, compositionStart_);
    field->CreateCompositionString();
}

// With a composition under way the text is committed into it; otherwise it goes into the focused
// field through a composition string made and released within this call.
void GmvIMEManager::CommitText(const char16_t* text, ptrdiff_t length) {
    if (composingField_) {
        composingField_->CommitCompositionString(text, length);
        return;
    }
    GCountedRef<GmvTextField> field = FocusedTextField(activeMovie_);
    if (!field) return;
    // A string made only to commit through: it does not outlive the commit.
    field->CreateCompositionString();
    // A null text is committed as an empty string.
    field->SetCompositionStringText(text ? text : u"", -1);
    field->CommitCompositionString(nullptr, -1);
    field->ReleaseCompositionString();
}

// True only for the focused text field, and only when it accepts IME input.
bool GmvIMEManager::IsIMEActiveFor(const GmvScriptCharacter* character) {
    if (!activeMovie_) return false;
    GCountedRef<GmvTextField> field = FocusedTextField(activeMovie_);
    return field && field->AcceptsIME() && field.Get() == character;
}

bool GmvIMEManager::IsFocusIMEActive() {
    GmvMovieRoot* root = RootOf(activeMovie_);
    return root && IsIMEActiveFor(root->GetFocusedCharacter());
}

// Both boxes are scaled down by 20. The cursor index is the end of the composition string when it
// has a position, else the field's cursor, plus offset and clamped at 0: position 5, length 3 and
// offset -2 give 6.
bool GmvIMEManager::GetCompositionRects(GRect<float>* fieldBox, GRect<float>* cursorBox, int32_t offset) {
    GmvTextField* field = composingField_.Get();
    if (!field) return false;
    GMatrix2D world;
    field->ComputeWorldMatrix(&world);
    if (fieldBox) {
        GRect<float> bounds;
        field->ComputeBounds(&bounds, world);
        *fieldBox = {bounds.left / 20, bounds.top / 20, bounds.right / 20, bounds.bottom / 20};
    }
    const int32_t position = field->GetCompositionStringPosition();
    // Widening to 64 bits keeps the sum and the offset from overflowing a 32-bit value.
    int64_t index = position >= 0 ? int64_t(position) + int64_t(field->GetCompositionStringLength())
                                  : int64_t(field->GetCursorPosition());
    index += offset;
    if (index < 0) index = 0;
    GRect<float> box, enclosed;
    float hscroll = 0, firstLine = 0;
    field->GetCharRect(size_t(index), &box, &hscroll, &firstLine);
    // The character box is in field space; EncloseTransform maps it through the world matrix.
    world.EncloseTransform(&enclosed, box);
    if (cursorBox) *cursorBox = {enclosed.left / 20, enclosed.top / 20, enclosed.right / 20, enclosed.bottom / 20};
    return true;
}

void GmvIMEManager::ClearCompositionString() {
    if (composingField_) composingField_->ClearCompositionString();
}

void GmvIMEManager::SetCompositionStringText(const char16_t* text, ptrdiff_t length) {
    if (composingField_) composingField_->SetCompositionStringText(text ? text : u"", length);
}

// A negative cursor position is taken as 0.
void GmvIMEManager::MoveCompositionStringToCursor() {
    if (!composingField_) return;
    const int32_t cursor = composingField_->GetCursorPosition();
    composingField_->SetCompositionStringPosition(size_t(cursor < 0 ? 0 : cursor));
}

// Negative offsets are clamped to 0.
void GmvIMEManager::SetCursorInCompositionString(int32_t offset) {
    if (composingField_) composingField_->SetCursorInCompositionString(size_t(offset < 0 ? 0 : offset));
}

void GmvIMEManager::SetIMECursorMode(bool on) {
    if (composingField_) composingField_->SetIMECursorMode(on);
}

// Negative start or length is ignored; styles outside 1 to 4 fall back to category 0.
void GmvIMEManager::HighlightCompositionString(int32_t start, int32_t length, int32_t style) {
    if (!composingField_ || start < 0 || length < 0) return;
    const uint32_t category = style >= 1 && style <= 4 ? uint32_t(style) : 0;
    composingField_->HighlightCompositionStringText(size_t(start), size_t(length), category);
}

// An unset or non-number variable reads as 0; the host value is released after reading.
int32_t GmvIMEManager::CandidateListState() {
    GmvHostValue value;
    if (!activeMovie_ || !activeMovie_->GetVariable(&value, "_global.gfx_ime_candidate_list_state")) return 0;
    const int32_t state = value.GetType() == GmvHostValue::Number ? int32_t(value.payload.d) : 0;
    GASReleaseHostValue(&value);
    return state;
}

// Stored as a script number so that CandidateListState can read it back.
void GmvIMEManager::SetCandidateListState(int32_t state) {
    if (!activeMovie_) return;
    GmvHostValue value;
    value.type = GmvHostValue::Number;
    value.payload.d = state;
    activeMovie_->SetVariable("_global.gfx_ime_candidate_list_state", value, 1);
}

// The field's font is registered with level 9999 only once the candidate list is loaded (state 2).
void GmvIMEManager::GiveCandidateListFont(GmvTextField* field) {
    GmvMovieRoot* root = RootOf(activeMovie_);
    if (!root || !field) return;
    const GCountedRef<GmvFontResource> font = field->GetFontResource();
    if (!font) return;
    GmvSprite* level = root->GetLevelMovie(9999);
    if (level && CandidateListState() == 2) level->RegisterCandidateListFont(font.Get());
}

// Prefers the composing field; otherwise the focused one, whose reference in focused keeps it
// alive through the call.
void GmvIMEManager::ApplyCandidateListFont() {
    if (!activeMovie_) return;
    GmvTextField* field = composingField_.Get();
    GCountedRef<GmvTextField> focused;
    if (!field) {
        focused = FocusedTextField(activeMovie_);
        field = focused.Get();
    }
    GiveCandidateListFont(field);
}

// The style is stored on the movie even when the list is not loaded; false then, and the change is
// announced only to a loaded list.
bool GmvIMEManager::SetCandidateListStyle(const GmvIMECandidateListStyle& style) {
    if (!activeMovie_) return false;
    activeMovie_->SetIMECandidateListStyle(style);
    if (!IsCandidateListLoaded()) return false;
    OnCandidateListStyleChanged(style);
    return true;
}

// True whenever there is an active movie and an out pointer.
bool GmvIMEManager::GetCandidateListStyle(GmvIMECandidateListStyle* out) {
    if (!activeMovie_ || !out) return false;
    if (IsCandidateListLoaded()) GetLoadedCandidateListStyle(out);
    else activeMovie_->GetIMECandidateListStyle(out);
    return true;
}

void GmvIMEManager::GetLoadedCandidateListStyle(GmvIMECandidateListStyle* out) {
    if (activeMovie_ && out) activeMovie_->GetIMECandidateListStyle(out);
}

// Loaded means both that level 9999 exists and that the state is 2.
bool GmvIMEManager::IsCandidateListLoaded() {
    GmvMovieRoot* root = RootOf(activeMovie_);
    return root && root->GetLevelMovie(9999) && CandidateListState() == 2;
}

// True only when the list is already at level 9999 or loading (state 1); a call that starts the
// load answers false, as do a failed earlier load, a missing file opener and a file whose modify
// time is -1.
bool GmvIMEManager::LoadCandidateList() {
    GmvMovieRoot* root = RootOf(activeMovie_);
    GmvSprite* level0 = root ? root->GetRoot() : nullptr;
    GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
    if (!env || !root->GetLoadQueue()) return false;
    // A failed load is not tried again.
    const int32_t state = CandidateListState();
    if (state < 0) return false;
    if (root->GetLevelMovie(9999) || state == 1) return true;
    GmvStateBag* bag = root->GetStateBag();
    const GmvStateRef opener = bag ? bag->FetchState(State_FileOpener) : GmvStateRef();
    if (!opener) return false;
    // The file is looked for where the load queue will take it from: the path composed with
    // the movie's folder as the queue composes it, so the file checked is the file loaded.
    GString folder, url;
    root->GetBaseURL(&folder);
    const GmvURLLocation location{GmvURLLocation::Kind_ScriptMovie, candidateListPath_, folder};
    if (const GmvStateRef composer = bag->FetchState(State_UrlComposer))
        static_cast<GmvUrlComposer*>(composer.Get())->ComposeUrl(&url, location);
    else
        Gmv_ComposeUrlDefault(&url, location);
    if (static_cast<GmvFileOpener*>(opener.Get())->GetModifyTime(url.ToCStr()) == -1) return false;
    // State 1 is set before queueing, so a second call answers true rather than queueing another
    // load.
    SetCandidateListState(1);
    // The listener is made on the environment's heap; this function's reference is released once
    // the queue has it.
    auto* listener = new (GASHeapOf(env)) GmvIMECandidateListLoader(env, this);
    root->GetLoadQueue()->LoadMovieIntoLevel(9999, candidateListPath_.ToCStr(), 0, listener);
    listener->Release();
    return false;
}

// The event number indexes kDispatchers; only events below RemoveStatusWindow get an argument, and
// a null text becomes an empty string.
void GmvIMEManager::PostSystemIMEEvent(int event, const char* text) {
    GmvMovieRoot* root = RootOf(activeMovie_);
    GmvSprite* level0 = root ? root->GetRoot() : nullptr;
    if (!level0) return;
    std::vector<GASScriptValue> args;
    if (event < GASIMEEvent_RemoveStatusWindow) {
        GASRunEnvironment* env = level0->QueryEnvironment();
        if (!env) return;
        args.emplace_back(env->GetStrings()->Intern(text ? text : ""));
    }
    root->QueueNativeCall(level0, kDispatchers[event], args);
}
