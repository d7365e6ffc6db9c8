#pragma once
// The input-method manager of a window: routes the window's input-method messages to its
// composition handler and language bar, answers the script operations through them and
// takes the commands the input-method movies send with imecommand. The platform answers as
// the XP-class system, so the window-message handler and language bar are the ones built.
#include <cstdint>
#include <memory>

#include "movieplayer/core/GmvImeController.h"
#include "movieplayer/kernel/GString.h"
#include "platform/window/WinTypes.h"

class GmvIMEHandlerXP;
class GmvIMELangBarXP;

class GmvIME : public GmvImeController {
public:
    // Windows kinds.
    enum : int32_t { Windows_XP = 0, Windows_Vista = 1, Windows_2000 = 2, Windows_9x = 3, Windows_Unknown = -1 };

    explicit GmvIME(plat::HWND window);
    ~GmvIME() override;

    bool SetConversionMode(int32_t mode) override;
    GString GetConversionMode() override;
    bool SetEnabled(bool enabled) override;
    bool GetEnabled() override;
    void GetInputLanguage(GString* out) override;
    bool SetCompositionString(const char* text) override;
    bool Init(int32_t platformArgument) override;
    void SetActiveMovie(MovieImpl* movie) override;
    bool IsCandidateListPath(const char* path) override;
    bool IsIMEWindowPathA(const char* path) override;
    bool IsIMEWindowPathB(const char* path) override;
    uint32_t HandleIMEEvent(MovieImpl* movie, const GmvInputEvent& event) override;
    void HandleIMECommand(MovieImpl* movie, const char* command, const char* parameter) override;
    void OnFinalizeComposition() override;
    void OnIMEAllowedChanged(bool allowed) override;
    void OnCandidateListLoaded(const char* path) override;
    void OnCandidateListStyleChanged(const GmvIMECandidateListStyle& style) override;
    void OnActiveMovieCleared() override;
    // The record the host hands the movie for a window message that belongs to input
    // methods; false for any other message.
    static bool MakeInputEvent(plat::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                               GmvInputEvent* out);
    // The system's kind (XP-class here); Windows_Unknown before Init.
    int32_t GetWindowsKind() const { return windowsKind_; }

    void SetLanguageFromMask(int32_t languageMask);
    void SetCurrentKind(int32_t kind);
    void SetIMEFileVersion(uint32_t version);
    void SetLastResult(const char* text) { lastResult_ = text ? text : ""; }
    const GString& GetLastResult() const { return lastResult_; }
    const GString& GetLanguageName() const { return languageName_; }
    int32_t GetCurrentKind() const { return currentKind_; }
    plat::HWND GetWindow() const { return window_; }
    bool IsInitialised() const { return initialised_; }
    GmvIMEHandlerXP* GetHandler() const { return handler_.get(); }
    GmvIMELangBarXP* GetLanguageBar() const { return langBar_.get(); }

private:
    plat::HWND window_;
    int32_t platformArgument_ = 0;
    std::unique_ptr<GmvIMEHandlerXP> handler_;
    std::unique_ptr<GmvIMELangBarXP> langBar_;
    bool candidateErrorReported_ = false;
    // The "disabled" line is written once per activation of a movie, not for every key.
    bool disabledReported_ = false;
    int32_t currentKind_ = 0x2000000;
    GString languageName_ = "Unknown";
    GString lastResult_;
    MovieImpl* movie_ = nullptr;
    bool open_ = false;
    bool initialised_ = false;
    int32_t windowsKind_ = Windows_Unknown;
    uint32_t imeFileVersion_ = 0;
};
