#pragma once
// State 27: the input-method manager. The platform-independent half: which movie is active,
// which text field is being composed into, the forwarding of composition edits to it, the
// System.IME events queued for scripts and the focus rules that decide when a composition
// ends. A platform manager derives from it; System.IME answers fixed defaults without one.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvStateRefBase.h"

struct GmvIMECandidateListStyle;
class GmvMovieRoot;
class GmvScriptCharacter;
class GmvTextField;
class MovieImpl;
struct GmvInputEvent;

class GmvIMEManager : public GmvStateRefBase {
public:
    GmvIMEManager();
    ~GmvIMEManager() override;

    virtual bool SetConversionMode(int32_t mode);
    // The mode's name, such as "KOREAN".
    virtual GString GetConversionMode();
    virtual bool SetEnabled(bool enabled);
    virtual bool GetEnabled();
    virtual void GetInputLanguage(GString* out);
    // Queued for scripts: they hear these on the next run of the movie's action queue.
    virtual void OnIMEComposition(const GString& text);
    virtual void OnSwitchLanguage(const char* text);
    virtual void OnSetSupportedLanguages(const char* text);
    virtual void OnSetSupportedIMEs(const char* text);
    virtual void OnSetCurrentInputLanguage(const char* text);
    virtual void OnSetIMEName(const char* text);
    virtual void OnSetConversionStatus(const char* text);
    virtual void OnRemoveStatusWindow();
    virtual void OnDisplayStatusWindow();
    virtual bool SetCompositionString(const char* text);
    virtual bool Init(int32_t platformArgument);
    virtual void SetActiveMovie(MovieImpl* movie);
    bool IsMovieActive(const MovieImpl* movie) const { return movie && movie == activeMovie_; }
    MovieImpl* GetActiveMovie() const { return activeMovie_; }
    virtual void ClearActiveMovie();
    virtual bool IsCandidateListPath(const char* path);
    virtual bool IsIMEWindowPathA(const char* path);
    virtual bool IsIMEWindowPathB(const char* path);
    // 0 not handled, 1 handled, 2 handled and not to be passed on by the window.
    virtual uint32_t HandleIMEEvent(MovieImpl* movie, const GmvInputEvent& event);
    virtual void HandleIMECommand(MovieImpl* movie, const char* command, const char* parameter);
    virtual void OnFinalizeComposition() {}
    virtual void OnActiveMovieCleared() {}
    virtual void OnIMEAllowedChanged(bool) {}

    // The candidate-list movie is loaded once into level 9999 of the active movie. True when
    // it is there or being loaded; false otherwise, right after a load was asked for too.
    bool LoadCandidateList();
    bool IsCandidateListLoaded();
    virtual void OnCandidateListLoaded(const char*) {}
    // The candidate-list movie draws with the font of the field being composed into (or
    // of the focused field).
    void ApplyCandidateListFont();
    // The style of setIMECandidateListStyle, kept by the active movie: true when the loaded
    // list movie was given it. Reading it fails only without an active movie.
    bool SetCandidateListStyle(const GmvIMECandidateListStyle& style);
    bool GetCandidateListStyle(GmvIMECandidateListStyle* out);
    virtual void OnCandidateListStyleChanged(const GmvIMECandidateListStyle&) {}
    virtual void GetLoadedCandidateListStyle(GmvIMECandidateListStyle* out);

    void SetCandidateListPath(const char* path) { candidateListPath_ = path ? path : ""; }
    const GString& GetCandidateListPath() const { return candidateListPath_; }
    bool GetCandidateListError(GString* out) const;

    // The character that is to get the focus: the old one while a press hit the input
    // method's own windows, so that the composition goes on.
    GmvScriptCharacter* OnFocusChange(MovieImpl* movie, GmvScriptCharacter* oldFocus, GmvScriptCharacter* newFocus,
                                      GmvScriptCharacter* pressed);
    void OnCharacterPressed(MovieImpl* movie, GmvScriptCharacter* pressed);
    void FinalizeComposition();
    void StartComposition();
    void CommitText(const char16_t* text, ptrdiff_t length);
    bool IsIMEActiveFor(const GmvScriptCharacter* character);
    bool IsFocusIMEActive();
    // Pixels: the composing field's box and the box of the character `offset` past the end
    // of the composition. Nothing without a composing field.
    bool GetCompositionRects(GRect<float>* fieldBox, GRect<float>* cursorBox, int32_t offset);
    GmvTextField* GetComposingField() const { return composingField_.Get(); }

    void ClearCompositionString();
    void SetCompositionStringText(const char16_t* text, ptrdiff_t length);
    void MoveCompositionStringToCursor();
    void SetCursorInCompositionString(int32_t offset);
    void SetIMECursorMode(bool on);
    // Styles 1 to 4 as given, any other as 0.
    void HighlightCompositionString(int32_t start, int32_t length, int32_t style);

    // The focused character when it is a text field (counted), else none.
    static GCountedRef<GmvTextField> FocusedTextField(MovieImpl* movie);
    static GmvMovieRoot* RootOf(MovieImpl* movie);

protected:
    void LogToMovie(MovieImpl* movie, const char* text);
    GString candidateListError_;

private:
    friend class GmvIMECandidateListLoader;
    // "_global.gfx_ime_candidate_list_state": 0 never loaded, 1 asked, 2 loaded, -1 failed.
    int32_t CandidateListState();
    void SetCandidateListState(int32_t state);
    void PostSystemIMEEvent(int event, const char* text);
    void DropComposingField();
    void GiveCandidateListFont(GmvTextField* field);

    MovieImpl* activeMovie_ = nullptr;
    GCountedRef<GmvTextField> composingField_;
    int32_t compositionStart_ = 0;
    GString candidateListPath_;
    bool disallowedByFocus_ = false;
};
