/*
 * The intro flow's three steps are the language choice, the timed logos and the switch to the
 * lobby. QelGameIntro owns one object per step in a map keyed by step number. It keeps itself in a
 * file-wide pointer for Instance() and the static message hook, and it listens to the screen fade.
 * Steps reach the intro only through QelIntroStepControl, so a step finishes by calling NextStep.
 * SetStep ends the old step's object before it begins the new one and stamps the start time the
 * logo timing counts from.
 */
#include "game/shell/QelGameIntro.h"

#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUINamePadContainer.h"

#include <cstdlib>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/world/QelFlashMovie.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelWinMain.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "platform/window/WinMessages.h"

namespace {

// Set by each intro's constructor, and cleared only by the destructor of the intro it still points
// at, so an older intro's destruction does not drop a newer one.
QelGameIntro* g_intro = nullptr;

// The value of the leading decimal number of a text, as the C runtime's _wtoi reads it:
// blanks, a sign, digits; 0 when there are none.
int32_t LeadingNumber(const MoString& text) {
    // Only spaces and tabs count as blanks. Examples: "12" gives 12, " -7x" gives -7, "" or "abc"
    // gives 0, and a run of digits past 2147483647 stays at 2147483647.
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Clamping on each digit keeps the 64-bit sum from overflowing on any number of digits,
        // and the clamped value still fits int32_t after negation.
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    }
    return int32_t(negative ? -value : value);
}

// The view options and the draw group of the intro's movies.
constexpr int32_t kLanguageViewOption = 0;
constexpr int32_t kLogoViewOption = 1;
constexpr int32_t kIntroDrawGroup = 1;

}  // namespace

// ---- Steps -------------------------------------------------------------------------------

QelFlashMovie* QelIntroStep::LoadMovie(const char* name, QelActionScriptCallback* owner) {
    // Null when no game object exists, which each caller's Show then treats as a step without a
    // movie.
    QelGame* game = QelGame::Instance();
    return game ? game->LoadInterfaceMovie(name, owner, true) : nullptr;
}

// With a game the release goes through it with the step's own pointer; without one the pointer is
// only dropped.
void QelIntroStep::ReleaseMovie() {
    QelGame* game = QelGame::Instance();
    if (game)
        game->ReleaseInterfaceMovie(movie_);
    else
        movie_ = nullptr;
}

// ---- Language step ---------------------------------------------------------------------

void QelIntroLanguageStep::Begin() {
    // Without its movie the step shows nothing and the intro stays here; closing the
    // window ends the game.
    Show(LoadMovie("selectedlanguage", this));
}

void QelIntroLanguageStep::End() { ReleaseMovie(); }

// movie_ is stored even when it is null, so a failed load leaves the step without a movie rather
// than with an older one.
void QelIntroLanguageStep::Show(QelFlashMovie* movie) {
    movie_ = movie;
    if (!movie_) return;
    movie_->SetDrawGroup(kIntroDrawGroup);
    movie_->SetHideBackground(1);
    movie_->SetScaleMode(kLanguageViewOption);
    const QelClientProperty* properties = QelClientProperty::Instance();
    // Type 3 offers every language, type 2 those of the region.
    movie_->InvokeArgs("ChangeLanguageType", "%d", properties && properties->allLanguages ? 3 : 2);
    const int32_t language = DefaultLanguage();
    movie_->InvokeArgs("SetDefaultLang", "%d", language);
    DeveloperAutoSelect(language);
}

// A code matches only if it equals an entry exactly, for example "ENG" gives index 2. A nonzero
// options language such as 5 then overrides the INI, while 0 in the options counts as unset and
// leaves the INI's choice.
int32_t QelIntroLanguageStep::DefaultLanguage() {
    int32_t language = 0;
    if (const QelClientProperty* properties = QelClientProperty::Instance()) {
        static constexpr const char16_t* kCodes[] = {u"KOR", u"JPN", u"ENG", u"CHN", u"TWN",
                                                     u"GER", u"TUR", u"FRA", u"RUS", u"USA"};
        const MoString code = properties->GetPropIniString(u"LANGUAGE", u"GAME");
        for (int32_t i = 0; i < int32_t(std::size(kCodes)); ++i)
            if (code == kCodes[i]) language = i;
    }
    if (const QelGameOption* options = QelGameOption::Instance(); options && options->language != 0)
        language = int32_t(options->language);
    return language;
}

// The sentinel text stays when there are no client properties, which blocks the automatic choice.
void QelIntroLanguageStep::DeveloperAutoSelect(int32_t language) {
    MoString userId = u"Error : ReadIni";
    if (const QelClientProperty* properties = QelClientProperty::Instance())
        userId = properties->GetPropIniString(u"USERID", u"AUTOLOGIN");
    ProgramSwitches& switches = GetProgramSwitches();
    // Either Shift key counts, read from the high bit of the asynchronous key state; once switched
    // off here, automatic login stays off for the rest of the run.
    if (switches.autoLogin && (plat::GetAsyncKeyState(plat::VK_SHIFT) & 0x8000)) switches.autoLogin = false;
    if (!IsDeveloperMode() || !switches.autoLogin || userId == u"Error : ReadIni") return;
    const std::string number = plat::FormatA("%d", language);
    // Feeds the movie's own command with no movie and the number as text, so language 2 goes in as
    // "SelectedLang" with "2" and takes the same path as a click.
    OnActionScriptCallback(nullptr, "SelectedLang", number.c_str());
}

bool QelIntroLanguageStep::OnActionScriptCallback(QelFlashMovie*, const char* command, const char* arguments) {
    // The arguments are split on "@" before the command is checked, so "3@x" gives the fields "3"
    // and "x" and selects language 3.
    const MoStringVector fields = SplitString(AnsiToWide(arguments), u"@", 0);
    if (!command || std::string_view(command) != "SelectedLang") return false;
    const int32_t language = fields.empty() ? 0 : LeadingNumber(fields[0]);
    QelClientProperty* properties = QelClientProperty::Instance();
    // Fonts for the chosen language load first, then the name pads, the options' language, the
    // base data and the text tables. The game's fonts are initialised last.
    if (properties) properties->LoadFonts(language);
    // The name pads speak the chosen language from now on.
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance())
        if (QelUINamePadContainer* pads = root->GetNamePadContainer()) pads->LoadNamePadFont();
    if (QelGameOption* options = QelGameOption::Instance()) options->language = uint32_t(language);
    QelGame* game = QelGame::Instance();
    if (game && game->GetExcelData()) game->GetExcelData()->InitCBD();
    QelLogPrintf(u"Load Event Strings");
    if (properties) properties->LoadTextTables(language);
    QelLogPrintf(u"Success to load Event Strings");
    if (game) {
        game->ReportUntranslatedNames();
        game->InitFont();
    }
    // This moves to the logo step, whose SetStep ends this step and releases the very movie whose
    // command is being handled.
    control_.NextStep();
    return false;
}

// ---- Logo step -------------------------------------------------------------------------

void QelIntroLogoStep::Begin() { Show(LoadMovie("IntroCompanyLogo", this)); }

void QelIntroLogoStep::End() { ReleaseMovie(); }

void QelIntroLogoStep::Show(QelFlashMovie* movie) {
    movie_ = movie;
    if (!movie_) return;
    movie_->SetDrawGroup(kIntroDrawGroup);
    movie_->SetHideBackground(1);
    movie_->InvokeArgs("LogoType", "%d", 1);
    if (QelGameIntro* intro = QelGameIntro::Instance()) intro->ApplyViewOption();
}

// Elapsed time is unsigned, so a wrapped clock still counts forward. With start 1000 and now 1600,
// t is 600 and the company logo shows. The studio logo shows once t is past 3500 and the step
// moves on at 7000. A tick that first sees t = 4000 in phase 0 shows only the company logo; the
// studio logo waits for the next tick.
void QelIntroLogoStep::Update(uint32_t startMs, uint32_t durationMs) {
    const uint32_t t = plat::TimeGetTime() - startMs;
    if (t >= durationMs) {
        control_.NextStep();
        return;
    }
    // One logo a tick at most; without the movie the phases advance all the same.
    if (phase_ == 0) {
        if (t > 500) {
            if (movie_) movie_->Invoke("CompanyLogoShow");
            phase_ = 1;
        }
    } else if (phase_ == 1) {
        if (t > 3500) {
            if (movie_) movie_->Invoke("StudioLogoShow");
            phase_ = 2;
        }
    }
}

// ---- Finish step -----------------------------------------------------------------------

void QelIntroFinishStep::Begin() {
    // The fade listener is detached before the switch, so a later fade-out no longer advances the
    // intro. SetNextGameFlow then calls this intro's Leave from inside this Begin.
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance())
        for (const char16_t* name : {u"companylogo", u"teamlogo", u"prologue"}) root->RemoveElement(name);
    if (QelScreenFade* fade = QelScreenFade::Instance()) fade->SetListener(nullptr);
    if (QelGame* game = QelGame::Instance()) game->SetNextGameFlow(QelGame::kFlowLobby);
}

// ---- The intro -------------------------------------------------------------------------

QelGameIntro::QelGameIntro() {
    // step_ starts at 0, which has no step object, so the first SetStep(kLanguageStep) ends
    // nothing and begins the language step.
    g_intro = this;
    steps_[kLanguageStep] = std::make_unique<QelIntroLanguageStep>(*this);
    steps_[kLogoStep] = std::make_unique<QelIntroLogoStep>(*this);
    steps_[kFinishStep] = std::make_unique<QelIntroFinishStep>(*this);
    if (QelScreenFade* fade = QelScreenFade::Instance()) fade->SetListener(this);
}

// The fade listener is detached only while it still points at this intro, so another listener is
// left alone.
QelGameIntro::~QelGameIntro() {
    if (QelScreenFade* fade = QelScreenFade::Instance(); fade && fade->GetListener() == this)
        fade->SetListener(nullptr);
    steps_.clear();
    if (g_intro == this) g_intro = nullptr;
}

QelGameIntro* QelGameIntro::Instance() { return g_intro; }

// Static so the flow table can hold it as a plain function; it reaches whichever intro g_intro
// holds.
bool QelGameIntro::MessageHook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    return g_intro && g_intro->OnWindowMessage(hwnd, message, wParam, lParam);
}

QelIntroStep* QelGameIntro::GetStepObject(int32_t step) const {
    const auto at = steps_.find(step);
    return at == steps_.end() ? nullptr : at->second.get();
}

// Only the two logo elements are removed here; the finish step's Begin also removes "prologue".
void QelGameIntro::Leave() {
    if (QelGUIRootContainer* root = QelGUIRootContainer::GetInstance())
        for (const char16_t* name : {u"companylogo", u"teamlogo"}) root->RemoveElement(name);
}

// The language step is ticked with zeros and the finish step not at all, since only the logo step
// uses time.
void QelGameIntro::Update() {
    if (step_ == kLogoStep) {
        if (QelIntroStep* logo = GetStepObject(kLogoStep)) logo->Update(stepStart_, logoDuration_);
    } else if (step_ == kLanguageStep) {
        if (QelIntroStep* language = GetStepObject(kLanguageStep)) language->Update(0, 0);
    }
}

bool QelGameIntro::OnWindowMessage(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    // The elapsed time is unsigned; from 5000 ms into the logos, Escape jumps from step 2 to step
    // 3, two seconds before the logos end by themselves.
    if ((message == plat::WM_KEYUP || message == plat::WM_SYSKEYUP) && wParam == plat::VK_ESCAPE &&
        step_ == kLogoStep && plat::TimeGetTime() - stepStart_ > kEscapeAfterMs)
        SetStep(step_ + 1);
    return false;
}

// step_ changes before End and Begin, so a Begin that calls ApplyViewOption sees its own step. The
// start is stamped after Begin, so loading time is not counted against the logos. A number without
// a step object, such as 4, only ends the old step and keeps the old start.
void QelGameIntro::SetStep(int32_t step) {
    QelIntroStep* previous = GetStepObject(step_);
    QelIntroStep* next = GetStepObject(step);
    step_ = step;
    if (previous) previous->End();
    if (next) {
        next->Begin();
        stepStart_ = plat::TimeGetTime();
    }
    StepChanged();
}

// Called from the logo step's Show while that step begins; this works because SetStep has already
// set step_.
void QelGameIntro::ApplyViewOption() {
    QelIntroStep* step = GetStepObject(step_);
    QelFlashMovie* movie = step ? step->GetMovie() : nullptr;
    if (!movie) return;
    if (step_ == kLanguageStep)
        movie->SetScaleMode(kLanguageViewOption);
    else if (step_ == kLogoStep)
        movie->SetScaleMode(kLogoViewOption);
}

// The start is zeroed first and restamped only when the next step has an object.
void QelGameIntro::NextStep() {
    stepStart_ = 0;
    SetStep(step_ + 1);
}
