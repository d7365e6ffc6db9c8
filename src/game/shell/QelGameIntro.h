#pragma once
// The intro, the first flow of the game: the player chooses the text language in the movie
// "selectedlanguage", everything that depends on the language is loaded (fonts, the client
// base data, the client text tables), the company and studio logos of "IntroCompanyLogo"
// are shown, and the game moves on to the lobby. It runs as three numbered steps, driven by
// the logic tick, the movies' commands and the Escape key.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/world/QelActionScriptCallback.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelScreenFade.h"
#include "platform/window/WinTypes.h"

class QelFlashMovie;

// What the steps and the screen fade know of the intro.
class QelIntroStepControl : public QelScreenFadeListener {
public:
    // After every step change; nothing happens.
    virtual void StepChanged() {}
    // The next step.
    virtual void NextStep() = 0;

    // A finished fade in changes nothing; a finished fade out moves on.
    void OnFadeInFinished() override { StepChanged(); }
    void OnFadeOutFinished() override { NextStep(); }
};

class QelIntroStep {
public:
    explicit QelIntroStep(QelIntroStepControl& control) : control_(control) {}
    virtual ~QelIntroStep() = default;
    QelIntroStep(const QelIntroStep&) = delete;
    QelIntroStep& operator=(const QelIntroStep&) = delete;

    virtual void Begin() = 0;
    virtual void End() = 0;
    // The logic tick, with the step's start and the logo step's length.
    virtual void Update(uint32_t startMs, uint32_t durationMs) = 0;

    QelFlashMovie* GetMovie() const { return movie_; }

protected:
    // A movie of the game's world whose commands go to `owner`.
    static QelFlashMovie* LoadMovie(const char* name, QelActionScriptCallback* owner);
    // Releases the step's movie, if any, and forgets it.
    void ReleaseMovie();

    QelIntroStepControl& control_;
    QelFlashMovie* movie_ = nullptr;
};

// Step 1: the language choice.
class QelIntroLanguageStep : public QelIntroStep, public QelActionScriptCallback {
public:
    using QelIntroStep::QelIntroStep;
    // Shows "selectedlanguage"; without it the intro stays here.
    void Begin() override;
    // Releases the movie.
    void End() override;
    void Update(uint32_t, uint32_t) override {}
    // The rest of Begin with the movie it loaded: the movie's settings, the languages it
    // offers and its default language, then the developer's automatic choice. Nothing
    // without a movie.
    void Show(QelFlashMovie* movie);
    // "SelectedLang" with the language's index as the first "@" field: the language's fonts,
    // the options' language, the client base data, the text tables, the untranslated-name
    // report, then the logos. Any other command does nothing. Always false (0).
    bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) override;

    // The language the movie offers first: the index of "Prop.ini"'s LANGUAGE code (0 for
    // none of the ten), unless the options hold a language other than 0.
    static int32_t DefaultLanguage();
    // The developer's start: Shift held turns the automatic login off for the run; in
    // developer mode with it still on and "USERID" of "AUTOLOGIN" readable, the language is
    // chosen at once.
    void DeveloperAutoSelect(int32_t language);
};

// Step 2: the company and studio logos.
class QelIntroLogoStep : public QelIntroStep, public QelActionScriptCallback {
public:
    using QelIntroStep::QelIntroStep;
    // Shows "IntroCompanyLogo"; without it the timing runs all the same.
    void Begin() override;
    // Releases the movie.
    void End() override;
    // The rest of Begin with the movie it loaded: its settings and logo type.
    void Show(QelFlashMovie* movie);
    // Moves on after `durationMs`; the logos appear after 500 ms and 3500 ms.
    void Update(uint32_t startMs, uint32_t durationMs) override;
    bool OnActionScriptCallback(QelFlashMovie*, const char*, const char*) override { return false; }

    int32_t GetPhase() const { return phase_; }

private:
    int32_t phase_ = 0;
};

// Step 3: on to the lobby.
class QelIntroFinishStep : public QelIntroStep {
public:
    using QelIntroStep::QelIntroStep;
    void Begin() override;
    void End() override {}
    void Update(uint32_t, uint32_t) override {}
};

class QelGameIntro : public QelGameFlow, public QelIntroStepControl {
public:
    static constexpr int32_t kLanguageStep = 1;
    static constexpr int32_t kLogoStep = 2;
    static constexpr int32_t kFinishStep = 3;
    static constexpr uint32_t kLogoDurationMs = 7000;
    // Escape skips the logos only after this long.
    static constexpr uint32_t kEscapeAfterMs = 4999;

    // Becomes Instance() and the screen fade's listener (the fade must exist).
    QelGameIntro();
    ~QelGameIntro() override;
    static QelGameIntro* Instance();
    // The intro's message hook: its window message operation, false without an intro.
    static bool MessageHook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

    bool Enter() override { return true; }
    void Leave() override;
    void RenderStep() override {}
    void Update() override;
    // Escape released (key up or system key up) more than 4999 ms into the logo step moves
    // on. Never consumes the message.
    bool OnWindowMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) override;

    void SetStep(int32_t step);
    void NextStep() override;
    // The view option of the current step's movie: 0 for the language movie, 1 for the
    // logos; nothing in another step or without a movie. Also after a change of the window's
    // size.
    void ApplyViewOption();

    int32_t GetStep() const { return step_; }
    uint32_t GetStepStart() const { return stepStart_; }
    QelIntroStep* GetStepObject(int32_t step) const;

private:
    int32_t step_ = 0;
    std::map<int32_t, std::unique_ptr<QelIntroStep>> steps_;
    uint32_t stepStart_ = 0;
    uint32_t logoDuration_ = kLogoDurationMs;
};
