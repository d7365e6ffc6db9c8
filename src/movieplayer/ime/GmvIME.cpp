/*
 * Routes Windows IME window messages and script commands to a handler and a language bar. Init
 * picks the system kind and creates both objects only on XP; without them, most calls return a
 * failure value or "UNKNOWN". MakeInputEvent wraps the IME messages as InputMethod events.
 * HandleIMEEvent then filters them through initialisation, the active movie, the focused text
 * field and the current kind before handing them to the handler. SetActiveMovie resets the
 * once-only error reports and publishes the OS kind to the movie. HandleIMECommand dispatches
 * named commands, and any name it does not list goes to the language bar's status-window handler.
 */
#include "movieplayer/ime/GmvIME.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/ime/GmvIMEHandler.h"
#include "movieplayer/ime/GmvIMELangBar.h"
#include "movieplayer/ime/GmvIMETable.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/script/GmvHostValue.h"
#include "movieplayer/text/GmvTextField.h"
#include "platform/input/Ime.h"
#include "platform/sys/Version.h"
#include "platform/window/WinMessages.h"

namespace {

using namespace plat;

// A null path never matches.
bool Contains(const char* path, const char* part) { return path && std::strstr(path, part); }

// NT 5.0 maps to Windows_2000, 5.1 and 5.2 to XP, and any 6.x to Vista. Platform id 0, or id 1
// with minor 0, 10 or 90, maps to 9x; everything else is Unknown.
int32_t WindowsKindOf(const OSVERSIONINFOW& v) {
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) return GmvIME::Windows_2000;
        if (v.dwMajorVersion == 5 && (v.dwMinorVersion == 1 || v.dwMinorVersion == 2)) return GmvIME::Windows_XP;
        if (v.dwMajorVersion == 6) return GmvIME::Windows_Vista;
        return GmvIME::Windows_Unknown;
    }
    if (v.dwPlatformId == 0) return GmvIME::Windows_9x;
    if (v.dwPlatformId == 1 && (v.dwMinorVersion == 0 || v.dwMinorVersion == 10 || v.dwMinorVersion == 90))
        return GmvIME::Windows_9x;
    return GmvIME::Windows_Unknown;
}

}  // namespace

GmvIME::GmvIME(HWND window) : window_(window) {}

// Returns false, leaving `out` untouched, for any message outside this set.
bool GmvIME::MakeInputEvent(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam, GmvInputEvent* out) {
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_CHAR:
    case WM_IME_NOTIFY:
    case WM_IME_SETCONTEXT:
    case WM_INPUTLANGCHANGE: break;
    default: return false;
    }
    *out = GmvInputEvent();
    out->type = GmvInputEvent::InputMethod;
    out->message = message;
    out->wParam = wParam;
    out->lParam = lParam;
    out->window = reinterpret_cast<uintptr_t>(window);
    return true;
}

GmvIME::~GmvIME() = default;

// Each of these accessors returns false or "UNKNOWN" while no handler exists, which is every kind
// except XP.
bool GmvIME::SetConversionMode(int32_t mode) { return handler_ && handler_->SetConversionMode(mode); }
GString GmvIME::GetConversionMode() { return handler_ ? handler_->GetConversionMode() : GString("UNKNOWN"); }
bool GmvIME::SetEnabled(bool enabled) { return handler_ && handler_->SetOpenStatus(enabled); }
bool GmvIME::GetEnabled() { return handler_ && handler_->GetOpenStatus(); }
void GmvIME::GetInputLanguage(GString* out) {
    if (handler_) handler_->GetInputLanguageName(out);
    else if (out) *out = "UNKNOWN";
}
bool GmvIME::SetCompositionString(const char* text) { return handler_ && handler_->SetCompositionString(text); }
bool GmvIME::IsCandidateListPath(const char* path) { return Contains(path, "_level9999"); }
bool GmvIME::IsIMEWindowPathA(const char* path) { return Contains(path, "_level9997"); }
bool GmvIME::IsIMEWindowPathB(const char* path) { return Contains(path, "_level9998"); }

void GmvIME::OnFinalizeComposition() {
    if (handler_) handler_->FinalizeComposition();
}

// The conversion status is refreshed only while the language is Japanese.
void GmvIME::OnIMEAllowedChanged(bool allowed) {
    if (handler_) handler_->EnableIME(allowed);
    if (langBar_ && languageName_ == "Japanese") langBar_->UpdateConversionStatus(-1);
}

void GmvIME::OnCandidateListLoaded(const char* path) {
    ApplyCandidateListFont();
    if (handler_) handler_->SetCandidateListPath(path);
}

void GmvIME::OnCandidateListStyleChanged(const GmvIMECandidateListStyle& style) {
    if (handler_) handler_->SetCandidateListStyle(style);
}

void GmvIME::OnActiveMovieCleared() {
    movie_ = nullptr;
    if (handler_) handler_->SetMovie(nullptr);
}

// Resets both objects before recreating them, so a repeated Init replaces the old handler and
// language bar.
bool GmvIME::Init(int32_t platformArgument) {
    platformArgument_ = platformArgument;
    OSVERSIONINFOW version{};
    windowsKind_ = GetVersionExW(&version) ? WindowsKindOf(version) : Windows_Unknown;
    handler_.reset();
    langBar_.reset();
    // Only the window-message flavour exists on this platform; a system of another kind
    // gets neither handler nor language bar.
    if (windowsKind_ == Windows_XP) {
        handler_ = std::make_unique<GmvIMEHandlerXP>(this, window_);
        handler_->SetMovie(movie_);
        langBar_ = std::make_unique<GmvIMELangBarXP>(this);
    }
    // Success needs a language bar whose Init passed. A language bar exists only alongside a
    // handler, so handler_ is set inside this branch.
    initialised_ = langBar_ && langBar_->Init();
    if (initialised_) {
        currentKind_ = langBar_->GetCurrentKind();
        handler_->SetKind(currentKind_);
        SetLanguageFromMask(langBar_->GetCurrentLanguage());
    }
    return initialised_;
}

// The comparison must run before the base call replaces the active movie.
void GmvIME::SetActiveMovie(MovieImpl* movie) {
    const bool changed = movie != GetActiveMovie();
    GmvIMEManager::SetActiveMovie(movie);
    LoadCandidateList();
    candidateErrorReported_ = false;
    // The candidate-list error can be logged again after every call, but the disabled notice only
    // when the movie changes.
    if (changed) disabledReported_ = false;
    movie_ = movie;
    if (handler_) handler_->SetMovie(movie);
    if (!movie) return;
    const char* os = windowsKind_ == Windows_Vista ? "Vista" : windowsKind_ == Windows_XP ? "XP" : "Undetermined";
    GmvHostValue value;
    value.type = GmvHostValue::String;
    value.payload.text = os;
    movie->SetVariable("_global.gfx_ime_os_version", value, 1);
}

// Later tests override earlier ones. For example, mask 0x10000100 matches both the English and the
// 0xF00 test, so the result is Japanese.
void GmvIME::SetLanguageFromMask(int32_t mask) {
    const char* name = "Unknown";
    if (mask & 0x10000000) name = "English";
    if (mask & 0xF00) name = "Japanese";
    if (mask & 0xF000) name = "Korean";
    if (mask & 0xFF0000) name = "Chinese (Simplified)";
    if (mask & 0xF) name = "Chinese (Traditional)";
    languageName_ = name;
    OnSwitchLanguage(name);
}

void GmvIME::SetCurrentKind(int32_t kind) {
    currentKind_ = kind;
    if (handler_) handler_->SetKind(kind);
}

void GmvIME::SetIMEFileVersion(uint32_t version) {
    imeFileVersion_ = version;
    if (handler_) handler_->SetIMEFileVersion(version);
}

uint32_t GmvIME::HandleIMEEvent(MovieImpl* movie, const GmvInputEvent& event) {
    // When initialisation failed, the notice is logged once per movie change and every event
    // returns 0.
    if (!initialised_) {
        if (movie && !disabledReported_) {
            LogToMovie(movie, "Failure in obtaining list of installed IMEs! IME is disabled\n");
            disabledReported_ = true;
        }
        return 0;
    }
    if (!handler_) return 1;
    if (!IsMovieActive(movie)) return 0;
    if (langBar_) SetCurrentKind(langBar_->GetCurrentKind());
    const uint32_t message = event.message;
    const bool option = event.option != 0;
    if (message == WM_IME_STARTCOMPOSITION) return handler_->OnStartComposition(event.wParam, event.lParam, option);
    if (message == WM_IME_SETCONTEXT) return 2;
    // After a language change the composition is finalised and the kind refreshed. Processing then
    // continues, and unless a key preview handles it, the switch below returns 0 for this message.
    if (message == WM_INPUTLANGCHANGE) {
        if (langBar_) langBar_->OnInputLanguageChange(HKL(event.lParam));
        handler_->FinalizeComposition();
        SetCurrentKind(langBar_ ? langBar_->GetCurrentKind() : currentKind_);
    }
    if (message == WM_IME_NOTIFY && event.wParam == IMN_SETCONVERSIONMODE && langBar_)
        langBar_->UpdateConversionStatus(-1);

    // Events reach the handler only when the focused text field accepts IME input.
    GCountedRef<GmvTextField> field = FocusedTextField(movie);
    if (!field || !field->AcceptsIME()) return 0;

    // Key-preview events pass only key-down, key-up and left-button-up messages to the handler,
    // and only while a supported kind is active and IME focus is on.
    if (event.keyPreview == 1) {
        if (handler_->GetKind() == GmvIMEKind::Unsupported || !IsFocusIMEActive()) return 0;
        if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONUP) {
            handler_->OnKeyEvent(event);
            return 2;
        }
        return 0;
    }
    if (currentKind_ == GmvIMEKind::Unsupported) return 0;
    switch (message) {
    case WM_IME_ENDCOMPOSITION:
        handler_->OnEndComposition(event.wParam, event.lParam, option);
        return 1;
    case WM_IME_COMPOSITION:
        handler_->OnComposition(event.wParam, event.lParam, event.option);
        return 2;
    case WM_IME_CHAR:
        // The character already came as the result string.
        return 2;
    case WM_IME_NOTIFY:
        switch (event.wParam) {
        case IMN_CHANGECANDIDATE:
        case IMN_CLOSECANDIDATE:
        case IMN_OPENCANDIDATE:
        case IMN_PRIVATE: {
            GString error;
            // The candidate-list error is logged at most once until SetActiveMovie clears the
            // flag; the flag is set even when there was no error.
            if (!candidateErrorReported_ && GetCandidateListError(&error)) LogToMovie(movie, error.ToCStr());
            candidateErrorReported_ = true;
            return handler_->OnCandidateNotify(WM_IME_NOTIFY, event.wParam, event.lParam, 1) ? 2 : 0;
        }
        case IMN_SETOPENSTATUS: {
            // Falls back to the window given at construction when the event carries none. The
            // context is released only if one was obtained.
            const HWND window = event.window ? reinterpret_cast<HWND>(event.window) : window_;
            if (const HIMC himc = ImmGetContext(window)) {
                open_ = ImmGetOpenStatus(himc);
                handler_->SetOpenFlag(open_);
                if (langBar_ && languageName_ == "Japanese") langBar_->UpdateConversionStatus(-1);
                ImmReleaseContext(window, himc);
            }
            break;
        }
        case IMN_SETCONVERSIONMODE:
            if (langBar_) langBar_->UpdateConversionStatus(-1);
            break;
        default: break;
        }
        // Every notify code not returned above ends here and returns 1.
        handler_->OnOtherNotify(WM_IME_NOTIFY, event.wParam, event.lParam);
        return 1;
    default: return 0;
    }
}

// Each command is logged to the movie before dispatch. Null command or parameter is treated as an
// empty string.
void GmvIME::HandleIMECommand(MovieImpl* movie, const char* command, const char* parameter) {
    const std::string c = command ? command : "";
    const char* p = parameter ? parameter : "";
    if (movie) LogToMovie(movie, ("imecommand: '" + c + "' '" + p + "'\n").c_str());
    if (c == "CandidateList_OnItemSelect") {
        // strtol yields 0 for a non-numeric parameter, so item 0 is selected.
        if (handler_) handler_->SelectCandidate(int32_t(std::strtol(p, nullptr, 10)));
    } else if (c == "CandidateList_OnSetItemDataMap") {
        if (handler_) handler_->DispatchListCommand(movie, command, p);
    } else if (c == "StatusWindow_OnInit") {
        if (langBar_) langBar_->RefreshIMEName();
    } else if (c == "LangBar_OnInit") {
        OnSwitchLanguage(languageName_.ToCStr());
        OnDisplayStatusWindow();
        SetConversionMode(-1);
    } else if (c == "LangBar_OnSelectInputLang") {
        OnRemoveStatusWindow();
        if (langBar_) langBar_->SelectInputLanguage(p);
    } else if (c == "LangBar_GetIMENames") {
        // Japanese always sends the IME names. Korean and both Chinese languages send them only
        // when some exist, and English removes the status window.
        if (!langBar_) return;
        const int32_t language = langBar_->GetCurrentLanguage();
        if (language == GmvIMELanguage::Japanese) {
            OnSetSupportedIMEs(langBar_->IMENames(language).c_str());
        } else if (language == GmvIMELanguage::Korean || language == GmvIMELanguage::SimpChinese ||
                   language == GmvIMELanguage::TradChinese) {
            if (langBar_->HasIMENames(language)) OnSetSupportedIMEs(langBar_->IMENames(language).c_str());
        } else if (language == GmvIMELanguage::English) {
            OnRemoveStatusWindow();
        }
    } else if (c == "LangBar_OnSelectIME") {
        if (!langBar_) return;
        langBar_->SelectIME(p);
        if (langBar_->GetCurrentLanguage() == GmvIMELanguage::TradChinese) OnDisplayStatusWindow();
        if (languageName_ == "Japanese" || languageName_ == "Korean") {
            OnDisplayStatusWindow();
            langBar_->UpdateConversionStatus(-1);
        }
    } else if (c == "LangBar_GetInstalledLanguages") {
        if (langBar_) OnSetSupportedLanguages(langBar_->GetInstalledLanguages().c_str());
    } else {
        // Any unlisted command finalises the composition first, then goes to the language bar with
        // its parameter.
        OnFinalizeComposition();
        if (langBar_) langBar_->OnStatusWindowCommand(c.c_str(), p);
    }
}
