// The window's input-method messages composing into a focused text field through the
// installed manager: Korean insert steps, clauses of a Japanese composition, the focus
// rules, the script operations and the System.IME events scripts hear.
#include "movieplayer/ime/GmvIME.h"

#include <string>

#include "movieplayer/core/GmvIMECandidateListStyle.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/font/FontTestSupport.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/ime/GmvIMEHandler.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/ime/GmvIMELangBar.h"
#include "movieplayer/ime/GmvIMETable.h"
#include "movieplayer/text/GmvTextEditor.h"
#include "movieplayer/text/GmvTextField.h"
#include "platform/input/Ime.h"
#include "platform/input/Keyboard.h"
#include "platform/input/KeyboardLayouts.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "swf/Fonts.h"

namespace imetest {

using namespace coretest;

// Character ids of the movie: the font is 1, the field named "field" is 2, "other" is kFieldId + 1
// and the language-bar sprite is kFieldId + 2.
constexpr uint16_t kFontId = 1;
constexpr uint16_t kFieldId = 2;
// Layout handles installed in SetUp; the tests below read kind 0x2000 for kKorean and 0x400 for
// kJapanese once each is active.
constexpr plat::HKL kKorean = 0xE0010412;
constexpr plat::HKL kJapanese = 0xE0010411;
constexpr plat::HKL kBig5 = 0xE0020404;  // a known input method of the unsupported kind

// A movie with an input field "field" bound to "v" (and optionally a second one "other"),
// a headless window whose input-method messages go to the movie, and the manager over it.
class IMETest : public MovieCoreTest {
protected:
    // Layouts are installed before the window system starts, and the active one is saved so that
    // TearDown can restore it for the next test.
    void SetUp() override {
        MovieCoreTest::SetUp();
        plat::InstallKeyboardLayouts({{0x04090409, "US", ""},
                                      {kKorean, "Korean Input System (IME 2000)", "imekr61.ime"},
                                      {kJapanese, "Microsoft IME", "imjp81.ime"},
                                      {kBig5, "Chinese (Traditional) - Big5 Code", ""}});
        previousLayout = plat::GetKeyboardLayout(0);
        ASSERT_TRUE(plat::StartWindowSystem(plat::WindowBackendKind::Headless));
        plat::WNDCLASSEXW cls;
        cls.lpszClassName = u"IMETestWindow";
        // Every input-method message that MakeInputEvent accepts goes to the root movie, and the
        // movie's code is recorded in results. Only code 2 returns 0 at once; codes 0 and 1 still
        // reach DefWindowProcW. Until Start has played a movie, root is null and nothing is
        // delivered.
        cls.lpfnWndProc = [this](plat::HWND h, uint32_t m, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            GmvInputEvent e;
            if (root && GmvIME::MakeInputEvent(h, m, w, l, &e)) {
                const uint32_t code = root->DeliverEvent(e);
                results.push_back(code);
                if (code == 2) return 0;
            }
            return plat::DefWindowProcW(h, m, w, l);
        };
        ASSERT_TRUE(plat::RegisterClassExW(cls));
        hwnd = plat::CreateWindowExW(0, u"IMETestWindow", u"Test", plat::WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                     0, 0, nullptr);
        ASSERT_NE(hwnd, nullptr);
        plat::ShowWindow(hwnd, plat::SW_SHOW);
        // Drains what showing the window queued, so that the first Pump of a test handles only
        // that test's own messages.
        Pump();
    }
    // Root is released before the manager the fixture created. A test that releases root itself
    // sets it to null, so it is not released twice. The saved layout is restored before the window
    // system stops, and the installed layouts are cleared so that the next test installs its own.
    void TearDown() override {
        if (root) root->Release();
        root = nullptr;
        if (ime) ime->Release();
        plat::ActivateKeyboardLayout(previousLayout, 0);
        plat::StopWindowSystem();
        plat::UnregisterClassW(u"IMETestWindow");
        plat::ResetKeyboardLayouts();
        MovieCoreTest::TearDown();
    }
    // Dispatching calls the window procedure above synchronously, so when Pump returns every
    // queued message has been delivered and its code appended to results.
    void Pump() {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::TranslateMessage(&m);
            plat::DispatchMessageW(&m);
        }
    }
    static swf::EditTextTag Field(uint16_t id, const char* variable) {
        swf::EditTextTag e;
        e.id = id;
        // Bounds are in twips, 20 to a pixel. The 4000-twip width gives the 200-pixel field edge
        // that the composition-rectangle test expects, and the 240-twip font height is 12 pixels.
        e.bounds = {0, 4000, 0, 400};
        e.fontId = kFontId;
        e.fontHeight = 240;
        e.variableName = variable;
        return e;
    }
    // Plays the movie, installs the manager, gives the movie the keyboard and focuses "field".
    GmvTextField* Start(const std::string& script = "", bool initialise = true, bool withBar = false,
                        bool install = true) {
        // Built once and shared by every test; both fields draw with it.
        static const swf::FontTag font = fonttest::DejaVuSubset(3, kFontId, fonttest::LatinCodes());
        // The second field, "other", sits at depth 2, moved 1000 twips (50 pixels) down, below the
        // first field's 400-twip height.
        swf::PlaceTag second = PlaceAt(2, kFieldId + 1, "other");
        second.matrix = swf::Matrix{};
        second.matrix->translateY = 1000;
        // The two fields are bound to the variables v and w; the first one is placed at depth 1
        // under the name "field".
        std::vector<swf::Tag> tags = {swf::DefineFont2(font), swf::DefineEditText(Field(kFieldId, "v")),
                                      swf::DefineEditText(Field(kFieldId + 1, "w")),
                                      swf::PlaceObject2(PlaceAt(1, kFieldId, "field"), 8), swf::PlaceObject2(second, 8)};
        // The bar sprite is placed at depth 5 and has a single empty frame.
        if (withBar) {
            // A clip of the input-method movie's kind: its language bar.
            tags.push_back(swf::DefineSprite(kFieldId + 2, {swf::ShowFrameTag()}));
            tags.push_back(swf::PlaceObject2(PlaceAt(5, kFieldId + 2, "bar"), 8));
        }
        if (!script.empty()) tags.push_back(Script(script));
        tags.push_back(swf::ShowFrameTag());
        // A movie that fails to play makes Start return null, which the tests' ASSERT_TRUE catches
        // before any manager exists.
        if (!Play(MovieOf(std::move(tags)))) return nullptr;
        if (install) {
            // The manager is built over the test window, and Init's result is kept in initialised,
            // which stays false when no layouts are installed. AssignState makes the manager the
            // movie's input-method controller; with install = false the movie has none.
            ime = new GmvIME(hwnd);
            if (initialise) initialised = ime->Init(0);
            root->AssignState(State_ImeController, ime);
        }
        // The movie takes the keyboard before a field is focused; root->SetFocus then makes the
        // field at depth 1 the one that compositions go into.
        root->DeliverEvent(Event(GmvInputEvent::SetFocus));
        GmvTextField* f = FieldNamed(1);
        if (f) root->SetFocus(f);
        // Runs whatever the focus change queued, so that Start returns with nothing pending.
        root->ExecuteActionQueue();
        return f;
    }
    GmvTextField* FieldNamed(uint16_t depth) const {
        // Null when there is no root movie, nothing at that depth, or the character there is not a
        // text field; the cast happens only after that type check.
        GmvCharacter* c = Root() ? Root()->GetDisplayList().GetCharacterAtDepth(depth) : nullptr;
        return c && c->QueryObjectType() == GASObjectType_TextField ? static_cast<GmvTextField*>(c) : nullptr;
    }
    static GmvInputEvent Event(uint32_t type) {
        GmvInputEvent e;
        e.type = type;
        return e;
    }
    static bool BlockCursor(GmvTextField* f) {
        // False when the field has no editor yet; otherwise tests the input-method cursor flag of
        // the editor.
        return f->GetEditor() && (f->GetEditor()->GetFlags() & GmvTextEditor::Flag_ImeCursor);
    }
    static std::string Text(GmvTextField* f) {
        // Converted through ToCStr, so tests can compare the text with plain string literals.
        const GString s = f->GetText(false);
        return s.ToCStr();
    }
    // A repeatable sequence of numbers below n.
    static auto Random(uint32_t seed) {
        // Advances a copy of the seed owned by the lambda with a linear congruential step, takes
        // bits 16 to 30 (at most 32767) and reduces them modulo n. From seed 0 the first step
        // gives 12345, whose bits from 16 up are 0, so the first result is 0 for any n. The same
        // seed gives the same sequence, which keeps the random tests repeatable; n must be above
        // zero.
        return [seed](uint32_t n) mutable {
            seed = seed * 1103515245u + 12345u;
            return ((seed >> 16) & 0x7FFF) % n;
        };
    }
    void Activate(plat::HKL layout) {
        // Pumps right away, so the manager has seen the layout change before the test reads
        // GetCurrentKind or composes.
        plat::ActivateKeyboardLayout(layout, 0);
        Pump();
    }

    plat::HWND hwnd = nullptr;
    GmvIME* ime = nullptr;
    bool initialised = false;
    plat::HKL previousLayout = 0;
    // Codes the movie returned for each delivered message, in order; tests clear the vector before
    // the steps they check.
    std::vector<uint32_t> results;
};

TEST_F(IMETest, InitChoosesTheWindowMessageFlavourAndPublishesIt) {
    // Start("", true) initialises the manager; with the three input methods installed, Init
    // succeeds and chooses the XP flavour.
    ASSERT_TRUE(Start("", true));
    EXPECT_TRUE(initialised);
    EXPECT_EQ(ime->GetWindowsKind(), GmvIME::Windows_XP);
    ASSERT_TRUE(ime->GetHandler());
    // The installed-languages check below reads the bar. The names are joined by @@ with one after
    // the last, and the Big5 layout counts as Chinese (Traditional) even though its kind is
    // unsupported.
    ASSERT_TRUE(ime->GetLanguageBar());
    // The chosen flavour is published to scripts as _global.gfx_ime_os_version.
    Run("trace(_global.gfx_ime_os_version);");
    EXPECT_EQ(TraceText(), "XP");
    // The plain English layout's handle is not its registry id, so only the input methods count.
    EXPECT_EQ(ime->GetLanguageBar()->GetInstalledLanguages(), "Japanese@@Korean@@Chinese (Traditional)@@");
}

TEST_F(IMETest, KoreanSyllablesAreInsertedWithABlockCursorThenCommitted) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    Activate(kKorean);
    // The Korean layout's kind, and the language name that comes with the same activation.
    EXPECT_EQ(ime->GetCurrentKind(), 0x2000);
    EXPECT_EQ(ime->GetLanguageName(), "Korean");
    const char16_t steps[] = {u'\u314e', u'\ud558', u'\ud55c'};  // ㅎ 하 한
    // Each step replaces the one-character composition, so its length stays 1 at position 0 and
    // nothing reaches the text until the commit.
    for (char16_t c : steps) {
        plat::headless::Compose(std::u16string(1, c));
        Pump();
        EXPECT_EQ(f->GetCompositionStringLength(), 1u);
        EXPECT_EQ(f->GetCompositionStringPosition(), 0);
        EXPECT_EQ(Text(f), "") << "composed, not yet in the text";
        ASSERT_TRUE(f->GetEditor());
        EXPECT_TRUE(BlockCursor(f)) << "the block cursor over the syllable";
    }
    // Cleared so that results holds only the commit's messages and the repeated character below.
    results.clear();
    plat::headless::Commit(u"\ud55c");
    Pump();
    EXPECT_EQ(f->GetText(false), GString("\ud55c"));
    EXPECT_FALSE(BlockCursor(f));
    EXPECT_EQ(ime->GetLastResult(), GString("\ud55c"));
    // The result is eaten and its character comes no more; one that does is eaten too, so
    // the syllable is not typed twice.
    EXPECT_EQ(results, (std::vector<uint32_t>{2, 1}));
    // Posts the committed syllable again as a character message; code 2 means the movie takes it
    // without typing it.
    plat::PostMessageW(hwnd, plat::WM_IME_CHAR, 0xd55c, 1);
    Pump();
    EXPECT_EQ(results.back(), 2u);
    // Running the queue shows that the extra character added no second syllable, and the bound
    // variable v holds the committed text.
    root->ExecuteActionQueue();
    EXPECT_EQ(f->GetText(false), GString("\ud55c"));
    Run("trace(v);");
    EXPECT_EQ(TraceText(), "\ud55c");
}

TEST_F(IMETest, JapaneseClausesAreHighlightedAndTheClauseOffsetFollowsTheTarget) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    Activate(kJapanese);
    // The Japanese layout's kind, 0x400.
    EXPECT_EQ(ime->GetCurrentKind(), 0x400);
    // Attributes 0 0 1 1 0: the selected span is the target clause.
    plat::headless::Compose(u"\u304b\u3093 \u3078\u3093", 2, 2);
    Pump();
    EXPECT_EQ(f->GetCompositionStringLength(), 5u);
    // The field and the handler count the same five characters, the space included.
    EXPECT_EQ(ime->GetHandler()->GetCompositionLength(), 5);
    EXPECT_EQ(ime->GetHandler()->GetClauseOffset(), 3);
    // The commit replaces the whole composition with its result.
    plat::headless::Commit(u"\u6f22\u5b57");
    Pump();
    EXPECT_EQ(f->GetText(false), GString("\u6f22\u5b57"));
    // A second composition appends.
    plat::headless::Compose(u"\u3042");
    // Queued with the composition above and handled in order by one Pump; the result goes after
    // the existing text.
    plat::headless::Commit(u"\u3042");
    Pump();
    EXPECT_EQ(f->GetText(false), GString("\u6f22\u5b57\u3042"));
}

TEST_F(IMETest, SpacesOfTheCompositionAreShownAsNoBreakSpaces) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    Activate(kJapanese);
    // An ASCII space and an ideographic space. Shown as no-break spaces they still count as one
    // character each, which gives 4.
    plat::headless::Compose(u"a b\u3000");
    Pump();
    ASSERT_EQ(f->GetCompositionStringLength(), 4u);
    // An empty composition ends the current one, and without a result nothing is inserted.
    plat::headless::Compose(u"");
    Pump();
    EXPECT_EQ(f->GetCompositionStringLength(), 0u);
    EXPECT_EQ(Text(f), "") << "an ended composition without result leaves the text";
}

TEST_F(IMETest, FocusMovingBetweenFieldsFinalizesAndReportsNothing) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    Activate(kJapanese);
    plat::headless::Compose(u"\u3042");
    Pump();
    ASSERT_TRUE(ime->GetComposingField());
    GmvTextField* other = FieldNamed(2);
    ASSERT_TRUE(other);
    // Focus moves to depth 2 while the first field is composing; running the queue and pumping
    // lets the manager react before the checks.
    root->SetFocus(other);
    root->ExecuteActionQueue();
    Pump();
    EXPECT_FALSE(ime->GetComposingField()) << "the composition ended with the focus";
    EXPECT_EQ(f->GetText(false), GString("\u3042")) << "completed into the first field";
    EXPECT_EQ(Text(other), "");
}

// Records what the manager reports, over the real XP manager.
class AllowedRecorder : public GmvIME {
public:
    using GmvIME::GmvIME;
    // Appends "1" or "0" for each report and then lets the base class act, so the manager keeps
    // its usual behaviour.
    void OnIMEAllowedChanged(bool allowed) override {
        reports += allowed ? "1" : "0";
        GmvIME::OnIMEAllowedChanged(allowed);
    }
    std::string reports;
};

TEST_F(IMETest, APressOnTheLanguageBarKeepsTheCompositionAndEmptyStageEndsItOnce) {
    // Starts with the bar sprite and the fixture's own manager. The recorder below replaces that
    // manager as the movie's controller, and TearDown still releases the fixture's one.
    GmvTextField* f = Start("bar.isLanguageBar = false;", true, true);
    ASSERT_TRUE(f);
    auto* recorder = new AllowedRecorder(hwnd);
    recorder->Init(0);
    root->AssignState(State_ImeController, recorder);
    // Sent again so that the new controller sees the movie take the keyboard before anything is
    // composed.
    root->DeliverEvent(Event(GmvInputEvent::SetFocus));
    Activate(kJapanese);
    plat::headless::Compose(u"\u3042");
    Pump();
    ASSERT_EQ(recorder->GetComposingField(), f);
    GmvSprite* bar = Child(Root(), "bar");
    ASSERT_TRUE(bar);
    // When focus leaves f for the bar sprite, the call returns f and the composition stays.
    EXPECT_EQ(recorder->OnFocusChange(root, f, nullptr, bar), f) << "the language bar keeps the focus";
    EXPECT_EQ(recorder->GetComposingField(), f);
    // When focus leaves f for the root movie, the call returns null and ends the composition; the
    // identical call after it changes nothing, so the recorder holds a single "0".
    EXPECT_EQ(recorder->OnFocusChange(root, f, nullptr, Root()), nullptr);
    EXPECT_FALSE(recorder->GetComposingField());
    EXPECT_EQ(recorder->OnFocusChange(root, f, nullptr, Root()), nullptr);
    EXPECT_EQ(recorder->reports, "0") << "reported once, on the real change";
    // Focus arriving at f again is reported as "1".
    EXPECT_EQ(recorder->OnFocusChange(root, nullptr, f, nullptr), f);
    EXPECT_EQ(recorder->reports, "01");
    struct Path {
        const char* path;
        bool kept;
    } const paths[] = {{"_level9999.list", true}, {"_level9997", true}, {"_level9998.x", true}, {"_level0.a", false}};
    // Only the union of the three path checks is pinned: levels 9999, 9997 and 9998 belong to the
    // input method, and _level0 does not.
    for (const Path& p : paths) {
        EXPECT_EQ(recorder->IsCandidateListPath(p.path) || recorder->IsIMEWindowPathA(p.path) ||
                      recorder->IsIMEWindowPathB(p.path),
                  p.kept)
            << p.path;
    }
    // Root is released first, as in TearDown; setting it to null keeps TearDown from releasing it
    // again.
    root->Release();
    root = nullptr;
    recorder->Release();
}

TEST_F(IMETest, ARefusedConversionModeLeavesTheOpenStatus) {
    ASSERT_TRUE(Start());
    Activate(kKorean);
    // The input method is switched off first, so that the refused mode can be seen not to switch
    // it back on.
    ASSERT_TRUE(ime->SetEnabled(false));
    EXPECT_FALSE(ime->GetEnabled());
    EXPECT_FALSE(ime->SetConversionMode(22)) << "a Japanese mode on the Korean layout";
    EXPECT_FALSE(ime->GetEnabled()) << "the refusal does not switch the input method on";
    // Mode 50 is accepted on the Korean layout, switches the input method on and reads back as
    // KOREAN; mode 0 is accepted too.
    EXPECT_TRUE(ime->SetConversionMode(50));
    EXPECT_TRUE(ime->GetEnabled());
    EXPECT_EQ(ime->GetConversionMode(), GString("KOREAN"));
    EXPECT_TRUE(ime->SetConversionMode(0));
    EXPECT_EQ(ime->GetConversionMode(), GString("ALPHANUMERIC_FULL"));
    Activate(kJapanese);
    struct Mode {
        int32_t mode;
        const char* name;
    } const modes[] = {{4, "JAPANESE_HIRAGANA"}, {8, "JAPANESE_KATAKANA_FULL"}, {22, "JAPANESE_KATAKANA_HALF"},
                       {0, "ALPHANUMERIC_FULL"}, {1, "ALPHANUMERIC_HALF"}};
    // On the Japanese layout each of these modes is accepted and reads back under its own name.
    for (const Mode& m : modes) {
        EXPECT_TRUE(ime->SetConversionMode(m.mode)) << m.mode;
        EXPECT_EQ(ime->GetConversionMode(), GString(m.name)) << m.mode;
    }
    // Once the Japanese layout is active, the Korean mode is refused.
    EXPECT_FALSE(ime->SetConversionMode(50));
    GString language;
    // Fills the out-parameter with the active layout's language.
    ime->GetInputLanguage(&language);
    EXPECT_EQ(language, GString("Japanese"));
}

TEST_F(IMETest, ScriptsReachTheInstalledManagerAndHearItsEventsInOrder) {
    ASSERT_TRUE(Start("var seen = '';"
                      "var l = new Object();"
                      "l.onIMEComposition = function(t) { seen += 'c:' + t + ';'; };"
                      "l.onSwitchLanguage = function(t) { seen += 's:' + t + ';'; };"
                      "l.onDisplayStatusWindow = function() { seen += 'd:' + arguments.length + ';'; };"
                      "System.IME.addListener(l);"));
    // Activating the layout raises the switch-language event, and composing and committing raise
    // the composition event; the direct OnDisplayStatusWindow call then raises the status-window
    // event.
    Activate(kKorean);
    plat::headless::Compose(u"\u314e");
    plat::headless::Commit(u"\u314e");
    Pump();
    ime->OnDisplayStatusWindow();
    Run("trace(seen);");
    EXPECT_EQ(TraceText(), "") << "nothing until the queue runs";
    ClearLog();
    // The queue delivers the events in the order they happened; the status-window handler receives
    // no arguments, hence d:0.
    root->ExecuteActionQueue();
    Run("trace(seen);");
    EXPECT_EQ(TraceText(), "s:Korean;c:\u314e;d:0;");
    ClearLog();
    // TraceText joins the three traces with |: the conversion mode set from the script succeeds,
    // and the mode and the enabled state read back.
    Run("trace(System.IME.setConversionMode(System.IME.KOREAN)); trace(System.IME.getConversionMode());"
        "trace(System.IME.getEnabled());");
    EXPECT_EQ(TraceText(), "true|KOREAN|true");
}

TEST_F(IMETest, WithoutLayoutsTheInputMethodIsDisabledAndSaysSoOncePerActivation) {
    // Replaces SetUp's layouts with none before Start, so that Init fails.
    plat::InstallKeyboardLayouts({});
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    EXPECT_FALSE(initialised);
    ClearLog();
    // Three start-composition messages are sent, yet the failure is written to the log only once.
    for (int i = 0; i < 3; ++i) {
        plat::PostMessageW(hwnd, plat::WM_IME_STARTCOMPOSITION, 0, 0);
        Pump();
    }
    size_t lines = 0;
    for (const auto& m : log->messages)
        lines += m.text.find("Failure in obtaining list of installed IMEs! IME is disabled") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    // Every message came back as code 0 and so went on to DefWindowProcW.
    for (uint32_t r : results) EXPECT_EQ(r, 0u);
}

TEST_F(IMETest, ImeCommandsOfTheLanguageBar) {
    ASSERT_TRUE(Start("var seen = ''; var l = new Object();"
                      "l.onSetSupportedIMEs = function(t) { seen += 'i:' + t + ';'; };"
                      "l.onRemoveStatusWindow = function() { seen += 'r;'; };"
                      "System.IME.addListener(l);"));
    Activate(kJapanese);
    root->ExecuteActionQueue();
    ime->HandleIMECommand(root, "LangBar_GetIMENames", "");
    Activate(kKorean);
    ime->HandleIMECommand(root, "LangBar_GetIMENames", "");
    // The list command is written to the log with its name and parameter, each in quotes.
    ime->HandleIMECommand(root, "CandidateList_OnItemSelect", "abc");
    root->ExecuteActionQueue();
    Run("trace(seen);");
    // Each switch takes the status window away before it names the new input method.
    EXPECT_EQ(TraceText(), "r;i:Microsoft IME@@;r;i:Korean Input System (IME 2000)@@;");
    EXPECT_TRUE(log->Has(LogKind_Message, "imecommand: 'CandidateList_OnItemSelect' 'abc'"));
}

TEST_F(IMETest, CommittingWithoutAComposingFieldLeavesNoCompositionBehind) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    // With no composition in progress, a commit still inserts its text into the focused field.
    ime->CommitText(u"abc", -1);
    EXPECT_EQ(Text(f), "abc");
    EXPECT_FALSE(ime->GetComposingField());
    EXPECT_EQ(f->GetCompositionStringPosition(), -1) << "the string made for the commit is gone";
    ime->HighlightCompositionString(0, 1, 7);  // no composing field: nothing happens
}

TEST_F(IMETest, WithoutAManagerTheMovieComposesKoreanItself) {
    // install = false: the movie has no input-method controller and handles the messages itself.
    GmvTextField* f = Start("", true, false, false);
    ASSERT_TRUE(f);
    Activate(kJapanese);
    results.clear();
    plat::headless::Compose(u"\u3042");
    Pump();
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0})) << "other languages are not handled";
    // Ends the Japanese composition before the layout switches.
    plat::headless::Compose(u"");
    Pump();
    Activate(kKorean);
    results.clear();
    plat::headless::Compose(u"\u314e");
    // Two composition steps before one Pump; the field shows only the latest syllable.
    plat::headless::Compose(u"\ud55c");
    Pump();
    EXPECT_EQ(f->GetCompositionStringLength(), 1u);
    EXPECT_TRUE(BlockCursor(f));
    plat::headless::Commit(u"\ud55c");
    Pump();
    EXPECT_FALSE(BlockCursor(f));
    EXPECT_EQ(f->GetText(false), GString("\ud55c"));
    plat::PostMessageW(hwnd, plat::WM_IME_CHAR, 0xd55c, 1);
    Pump();
    // Every message since the clear, the trailing character message included, came back as code 2.
    EXPECT_EQ(results, (std::vector<uint32_t>{2, 2, 2, 2, 2, 2}));
    root->ExecuteActionQueue();
    EXPECT_EQ(f->GetText(false), GString("\ud55c")) << "the character is not typed twice";
}

TEST_F(IMETest, WithoutTheSystemsInputMethodLibraryTheMovieSaysSoOnceAndComposesNothing) {
    GmvTextField* f = Start("", true, false, false);
    ASSERT_TRUE(f);
    // By default the input-method functions are looked up in the system's library.
    EXPECT_TRUE(root->GetIMMFunctions().ImmGetCompositionStringW) << "found in the system's library";
    // Loading from a library that does not exist leaves the function pointers null.
    root->GetIMMFunctions().Load("no-such-imm.dll");
    EXPECT_FALSE(root->GetIMMFunctions().ImmGetContext);
    ClearLog();
    Activate(kKorean);
    results.clear();
    plat::headless::Compose(u"\u314e");
    plat::headless::Commit(u"\ud55c");
    Pump();
    // Every message returns 0 and goes on to DefWindowProcW; the error line is logged once and no
    // composition reaches the field.
    for (uint32_t r : results) EXPECT_EQ(r, 0u);
    size_t lines = 0;
    for (const auto& m : log->messages) lines += m.text == "Error: IMM32.DLL is not available, error code = 0x7E\n";
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(f->GetCompositionStringLength(), 0u);
}

TEST_F(IMETest, TheSystemsWindowsGoOutOfSightUnlessTheKindIsUnsupported) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    // Reads where the system's composition window was placed, through the input-context calls.
    auto compositionWindowAt = [&]() {
        plat::COMPOSITIONFORM form{};
        const plat::HIMC himc = plat::ImmGetContext(hwnd);
        plat::ImmGetCompositionWindow(himc, &form);
        plat::ImmReleaseContext(hwnd, himc);
        return std::make_pair(form.ptCurrentPos.x, form.ptCurrentPos.y);
    };
    Activate(kJapanese);
    results.clear();
    plat::headless::Compose(u"\u3042");
    Pump();
    // For a supported kind the system's window is moved to (-1000, -1000), out of sight, and the
    // first message returns code 1.
    EXPECT_EQ(compositionWindowAt(), std::make_pair(-1000, -1000));
    EXPECT_EQ(results.front(), 1u);
    GRect<float> field, cursor;
    // The field's rectangle spans 0 to 200 pixels, the 4000-twip width set in Field.
    ASSERT_TRUE(ime->GetCompositionRects(&field, &cursor, 0));
    EXPECT_EQ(field.left, 0.f);
    EXPECT_EQ(field.right, 200.f);
    plat::headless::Commit(u"\u3042");
    Pump();
    // After the commit and the finalisation no field is composing, so no rectangles are given.
    ime->FinalizeComposition();
    EXPECT_FALSE(ime->GetCompositionRects(nullptr, nullptr, 0)) << "no composing field any more";

    // Big5 is installed but of the unsupported kind: the system's window stays at the caret, at
    // non-negative coordinates, and both messages return 0.
    Activate(kBig5);
    EXPECT_EQ(ime->GetCurrentKind(), GmvIMEKind::Unsupported);
    results.clear();
    plat::headless::Compose(u"\u4e2d");
    Pump();
    const auto at = compositionWindowAt();
    EXPECT_GE(at.first, 0) << "at the caret, drawn by the input method itself";
    EXPECT_GE(at.second, 0);
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0})) << "its compositions are left to it";
}

// The candidate-list movie: loaded once into level 9999, its state and path published to the
// movie; a missing file leaves everything as it was, a damaged one is not tried again.
TEST_F(IMETest, TheCandidateListMovieLoadsOnceIntoLevel9999) {
    ASSERT_TRUE(Start());
    // Clears the log first, so that TraceText returns only the two globals, joined by |.
    auto state = [&]() {
        ClearLog();
        Run("trace(_global.gfx_ime_candidate_list_state); trace(_global.gfx_ime_candidate_list_path);");
        return TraceText();
    };
    // IME.swf is not in the opener yet: nothing is requested and neither global is set.
    EXPECT_FALSE(ime->LoadCandidateList()) << "no such file";
    EXPECT_EQ(state(), "undefined|undefined");
    opener->files["IME.swf"] = loadtest::Build(MovieOf({Script("function CreateList() { trace('list'); }"),
                                                        swf::ShowFrameTag()}));
    // The first call after the file appears starts the load and returns false; the next call
    // returns true without starting a second load.
    EXPECT_FALSE(ime->LoadCandidateList()) << "asked for, not there yet";
    EXPECT_TRUE(ime->LoadCandidateList()) << "one load only";
    // State 1 while the load is pending; the path is published only when the load finishes.
    EXPECT_EQ(state(), "1|undefined");
    EXPECT_FALSE(ime->IsCandidateListLoaded());
    // One frame at 12 frames per second completes the load: state 2, path IME.swf and a movie at
    // level 9999.
    Tick(1.0f / 12);
    EXPECT_EQ(state(), "2|IME.swf");
    EXPECT_TRUE(ime->IsCandidateListLoaded());
    EXPECT_TRUE(root->GetLevelMovie(9999));
    // Once the list has loaded, the call keeps returning true and no error is reported.
    EXPECT_TRUE(ime->LoadCandidateList());
    EXPECT_FALSE(ime->GetCandidateListError(nullptr));
}

TEST_F(IMETest, AFailedCandidateListLoadIsReportedAndNotRetried) {
    ASSERT_TRUE(Start());
    // Six bytes that the loader fails on, chosen as the list path by SetCandidateListPath.
    opener->files["broken.swf"] = {'F', 'W', 'S', 9, 1, 2};
    ime->SetCandidateListPath("broken.swf");
    // The first call starts the load; after the frame in which the load fails, the second call
    // returns false as well.
    EXPECT_FALSE(ime->LoadCandidateList());
    Tick(1.0f / 12);
    EXPECT_FALSE(ime->LoadCandidateList());
    EXPECT_FALSE(ime->IsCandidateListLoaded());
    GString error;
    ASSERT_TRUE(ime->GetCandidateListError(&error));
    // rfind at position 0 checks a prefix, because the message goes on after "at : ".
    EXPECT_EQ(std::string(error.ToCStr()).rfind("Error in loading candidate list from broken.swf at : ", 0), 0u)
        << error.ToCStr();
    ClearLog();
    Run("trace(_global.gfx_ime_candidate_list_state);");
    // The failure is published as state -1.
    EXPECT_EQ(TraceText(), "-1");
    // The first candidate notification of the activation writes it to the movie's log.
    Activate(kJapanese);
    ClearLog();
    // Two candidate notifications in the same activation, yet only one log line.
    plat::PostMessageW(hwnd, plat::WM_IME_NOTIFY, plat::IMN_OPENCANDIDATE, 0);
    plat::PostMessageW(hwnd, plat::WM_IME_NOTIFY, plat::IMN_CHANGECANDIDATE, 0);
    Pump();
    size_t lines = 0;
    for (const auto& m : log->messages) lines += m.text.find("Error in loading candidate list") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// Random input-method messages and composition states never hurt the manager or the field:
// attributes shorter than the text, carets beyond it, messages that claim data the context
// does not hold, layouts switched in the middle.
TEST_F(IMETest, RandomMessagesAndStatesLeaveAConsistentField) {
    GmvTextField* f = Start();
    ASSERT_TRUE(f);
    auto next = Random(2024);
    // 0xE0080404 is not installed in this fixture, so some switches go to a layout that was never
    // installed.
    const plat::HKL layouts[] = {kKorean, kJapanese, 0x04090409, 0xE0080404};
    const uint32_t messages[] = {plat::WM_IME_STARTCOMPOSITION, plat::WM_IME_COMPOSITION, plat::WM_IME_ENDCOMPOSITION,
                                 plat::WM_IME_NOTIFY, plat::WM_IME_CHAR, plat::WM_IME_SETCONTEXT};
    for (int step = 0; step < 600; ++step) {
        std::u16string text;
        // Up to 11 characters; about one in four is a space, and the others are among the 80
        // characters from U+3041.
        for (uint32_t i = next(12); i > 0; --i) text += char16_t(next(4) ? 0x3041 + next(80) : u' ');
        switch (next(8)) {
        case 0: Activate(layouts[next(4)]); break;
        case 1: {
            std::vector<uint8_t> attributes;
            for (uint32_t i = next(16); i > 0; --i) attributes.push_back(uint8_t(next(7)));
            // Up to 15 attributes of 0 to 6, so there may be fewer or more attributes than
            // characters, and a caret from -2 to 17, which may fall outside the text.
            plat::headless::ComposeAttributed(text, int32_t(next(20)) - 2, attributes);
            break;
        }
        // One of the 100 characters from U+AC00, sent as typed input.
        case 2: plat::headless::InsertCharacter(char16_t(0xAC00 + next(100))); break;
        case 3: plat::headless::Commit(text); break;
        case 4: plat::headless::Compose(u""); break;
        case 5: {
            const uint32_t m = messages[next(6)];
            // Raw messages with any 16-bit wParam; lParam is either below 0x8000 or a multiple of
            // 0x800 up to 0x7800.
            plat::PostMessageW(hwnd, m, next(0x10000), plat::LPARAM(next(2) ? next(0x8000) : (next(0x10) << 11)));
            break;
        }
        case 6: ime->FinalizeComposition(); break;
        // Value 7 of next(8): a status-window or language-bar command, as the movie would send it.
        default: ime->HandleIMECommand(root, next(2) ? "StatusWindow_OnShape" : "LangBar_GetIMENames", "true"); break;
        }
        // Messages and queued script work are handled at every step, so each step starts from a
        // settled state.
        Pump();
        root->ExecuteActionQueue();
    }
    // Whatever happened, finishing leaves no composition behind and the field editable.
    ime->FinalizeComposition();
    Pump();
    EXPECT_FALSE(ime->GetComposingField());
    EXPECT_EQ(f->GetCompositionStringPosition(), -1);
    f->SetText("ok", false);
    EXPECT_EQ(Text(f), "ok");
}

// A candidate-list movie that traces every call it receives, loaded into level 9999 the way
// the game loads its own.
class CandidateListTest : public IMETest {
protected:
    static constexpr plat::HKL kPinyin = 0xE00E0804;        // kind 0x40000
    static constexpr plat::HKL kGooglePinyin = 0xE0210804;  // kind 0x110000, selects by number
    static constexpr plat::HKL kNewPhonetic = 0xE0080404;   // kind 2
    static constexpr plat::HKL kNewChangJie = 0xE0090404;   // kind 4
    static constexpr plat::HKL kPinyin2007 = 0xE0110804;    // kind 0x70000, paged by its keys
    static constexpr plat::HKL kJJ = 0xE0120804;            // kind 0xC10000, ends on Escape
    static constexpr plat::HKL kQuanPin = 0xE0130804;       // kind 0x10000, shows the system's reading

    // Installs a larger set of layouts over SetUp's before Start. The list movie is then loaded as
    // IME.swf and one frame is played so that the load completes.
    GmvTextField* StartWithList() {
        plat::InstallKeyboardLayouts({{0x04090409, "US", ""},
                                      {kKorean, "Korean Input System (IME 2000)", "imekr61.ime"},
                                      {kJapanese, "Microsoft IME", "imjp81.ime"},
                                      {kPinyin, "Chinese (Simplified) - Microsoft Pinyin IME 3.0", "pintlgnt.ime"},
                                      {kGooglePinyin, "\u8c37\u6b4c\u62fc\u97f3\u8f93\u5165\u6cd5", "GOOGLEPINYIN2.IME"},
                                      {kNewPhonetic, "Chinese (Traditional) - New Phonetic", "TINTLGNT.IME"},
                                      {kNewChangJie, "Chinese (Traditional) - New ChangJie", "CINTLGNT.IME", 0x00040004},
                                      {kPinyin2007, "Microsoft Pinyin IME 2007", "IMSC12li.IME"},
                                      {kJJ, "JJ Pinyin 5", "JJ.IME"},
                                      {kQuanPin, "Chinese (Simplified) - QuanPin", "winpy.ime"}});
        GmvTextField* f = Start();
        if (!f) return nullptr;
        // The list movie consists only of the kListMovie script and one frame.
        opener->files["IME.swf"] = loadtest::Build(MovieOf({Script(kListMovie), swf::ShowFrameTag()}));
        ime->LoadCandidateList();
        Tick(1.0f / 12);
        // Null if the list movie did not load, which the tests' ASSERT_TRUE turns into a failure.
        if (!ime->IsCandidateListLoaded()) return nullptr;
        // The handler calls the list movie at _level9999.
        EXPECT_EQ(ime->GetHandler()->GetCandidateListPath(), GString("_level9999"));
        ClearLog();
        return f;
    }
    // The calls the list movie traced since the last look.
    std::string Calls() {
        const std::string text = TraceText();
        ClearLog();
        return text;
    }
    static std::vector<std::u16string> Numbered(int n) {
        std::vector<std::u16string> items;
        // Items are "c" followed by a letter from a: item 9 is "cj" and item 17 is "cr", the rows
        // the Japanese paging test expects on its second page.
        for (int i = 0; i < n; ++i) items.push_back(u"c" + std::u16string(1, char16_t(u'a' + i)));
        return items;
    }
    void Key(uint8_t vk) {
        // A key preview delivered straight to the movie, down and then up, bypassing the window
        // queue; lParam carries the key's scan code from bit 16.
        GmvInputEvent e = Event(GmvInputEvent::InputMethod);
        e.keyPreview = 1;
        e.message = plat::WM_KEYDOWN;
        e.wParam = vk;
        e.lParam = plat::LPARAM(plat::MapVirtualKeyW(vk, plat::MAPVK_VK_TO_VSC) << 16);
        root->DeliverEvent(e);
        e.message = plat::WM_KEYUP;
        root->DeliverEvent(e);
    }
    // A composition step of a phonetic input method: the keys go to the reading.
    void Reading(uint8_t vk) {
        Key(vk);
        plat::PostMessageW(hwnd, plat::WM_IME_COMPOSITION, 0x3000, plat::LPARAM(plat::GCS_COMPATTR));
        Pump();
    }

    // Each entry point traces its name and arguments, so Calls reads back the order and the values
    // of every call the handler makes into the list movie, including the methods of candidateList.
    static constexpr const char* kListMovie =
        "function CreateList(rows, one) { trace('CreateList ' + rows + ' ' + one); }"
        "function RemoveList() { trace('RemoveList'); }"
        "function RepositionCandWindow(x, y, h) { trace('RepositionCandWindow'); }"
        "function DisplayInputWindow(t, x, y, h) { trace('DisplayInputWindow ' + t + ' ' + h); }"
        "function RemoveInputWindow() { trace('RemoveInputWindow'); }"
        "function SetCandidateListProps(a, b, c, d, e, f, g) {"
        "  trace('SetCandidateListProps ' + [a, b, c, d, e, f, g].join(' ')); }"
        "function SetReadingWindowProps(a, b, c) { trace('SetReadingWindowProps ' + [a, b, c].join(' ')); }"
        "var candidateList = new Object();"
        "candidateList.ClearList = function() { trace('ClearList'); };"
        "candidateList.SelectDataItem = function(n) { trace('SelectDataItem ' + n); };"
        "candidateList.Add = function(a, b, c) { trace('Add ' + a + ' ' + b + ' ' + c); };"
        "candidateList.SetList = function() { trace('SetList'); };";
};

TEST_F(CandidateListTest, AJapaneseListIsPagedByNineAndSelectedFromTheMovieOrByKeys) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    Activate(kJapanese);
    // Both , and : separate names, and a name may repeat, so "Value,ID:Value" gives three names.
    ime->HandleIMECommand(root, "CandidateList_OnSetItemDataMap", "Value,ID:Value");
    EXPECT_EQ(ime->GetHandler()->GetCandidateList().GetMemberNames(),
              (std::vector<GString>{GString("Value"), GString("ID"), GString("Value")}));
    ClearLog();
    // Attributes 0 0 1 1 2 with the caret at 5 put the clause offset at 3.
    plat::headless::ComposeAttributed(u"\u304b\u3093\u3058\u3078\u3093", 5, {0, 0, 1, 1, 2});
    Pump();
    EXPECT_EQ(ime->GetHandler()->GetClauseOffset(), 3);
    ClearLog();
    // Selection 12 of 20 with pages of 9: the page starts at 9 and its row 3 is selected.
    plat::headless::SetCandidates(12, 0, 9, Numbered(20));
    Pump();
    EXPECT_EQ(ime->GetHandler()->GetPageStart(), 9);
    EXPECT_EQ(ime->GetHandler()->GetVisibleRows(), 9);
    // The list is rebuilt from scratch: removed, created with 9 rows, cleared, selected at row 3
    // (12 - 9), filled with the nine items from index 9 together with their row numbers, and
    // finished with SetList.
    EXPECT_EQ(Calls(), "RemoveList|CreateList 9 0|ClearList|SelectDataItem 3|Add cj 0 cj|Add ck 1 ck|Add cl 2 cl|"
                       "Add cm 3 cm|Add cn 4 cn|Add co 5 co|Add cp 6 cp|Add cq 7 cq|Add cr 8 cr|SetList");
    EXPECT_EQ(results.back(), 2u) << "the list is the movie's; the system draws none";

    // The movie picks row 1: the input method is told to select the page's second candidate.
    ime->HandleIMECommand(root, "CandidateList_OnItemSelect", "1");
    Pump();
    // The scripted context records the requests: row 1 of the page that starts at 9 is candidate
    // 10, and the page is then requested again at 9.
    const std::vector<std::string> asked = plat::ImmScriptedCandidateRequests(hwnd);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[asked.size() - 2], "select 10");
    EXPECT_EQ(asked.back(), "page 9");
    // The change of selection made the movie rebuild its rows, now with row 1 selected.
    EXPECT_NE(Calls().find("SelectDataItem 1|Add cj 0 cj"), std::string::npos) << "the change refreshed the rows";

    // A key-up while the list is shown moves it to the target clause, once.
    Key('X');
    // The key-up makes only the reposition call, and afterwards the handler no longer counts the
    // list as shown.
    EXPECT_EQ(Calls(), "RepositionCandWindow");
    EXPECT_FALSE(ime->GetHandler()->IsCandidateListShown());

    // Closing the candidates removes the list from the list movie.
    plat::headless::CloseCandidates();
    Pump();
    EXPECT_EQ(Calls(), "RemoveList");
    plat::headless::Commit(u"\u6f22\u5b57");
    Pump();
    EXPECT_EQ(f->GetText(false), GString("\u6f22\u5b57"));
}

TEST_F(CandidateListTest, ChinesePagingFollowsTheKind) {
    struct Case {
        plat::HKL layout;
        int32_t kind;
        uint32_t selection, pageStart, pageSize, count;
        int32_t wantStart, wantRows;
        const char* selected;
    };
    // Rows shown are the items after the page start, capped by the page size: 12 - 9 = 3, 4 - 0 =
    // 4, and 20 - 9 = 11 capped at 9. The selected row is the selection minus the start: 2, 0 and
    // 4.
    const Case cases[] = {
        // The list's own page start; the last page shows what is left.
        {kPinyin, 0x40000, 11, 9, 9, 12, 9, 3, "SelectDataItem 2"},
        {kPinyin, 0x40000, 0, 0, 9, 4, 0, 4, "SelectDataItem 0"},
        {kGooglePinyin, 0x110000, 13, 9, 9, 20, 9, 9, "SelectDataItem 4"},
    };
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Activate(c.layout);
        ASSERT_EQ(ime->GetCurrentKind(), c.kind);
        // A two-character target clause with the caret at its end, before the candidates arrive.
        plat::headless::ComposeAttributed(u"ni", 2, {1, 1});
        Pump();
        ClearLog();
        plat::headless::SetCandidates(c.selection, c.pageStart, c.pageSize, Numbered(int(c.count)));
        Pump();
        EXPECT_EQ(ime->GetHandler()->GetPageStart(), c.wantStart);
        EXPECT_EQ(ime->GetHandler()->GetVisibleRows(), c.wantRows);
        EXPECT_EQ(ime->GetHandler()->GetCandidateList().GetItemCount(), size_t(c.wantRows));
        EXPECT_NE(Calls().find(c.selected), std::string::npos);
        // Closing the candidates and committing means the next case starts with neither a list nor
        // a composition.
        plat::headless::CloseCandidates();
        plat::headless::Commit(u"x");
        Pump();
    }
}

TEST_F(CandidateListTest, AnInputMethodThatSelectsByNumberGetsTheDigitKey) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    Activate(kGooglePinyin);
    plat::headless::ComposeAttributed(u"ni", 2, {1, 1});
    plat::headless::SetCandidates(0, 0, 9, Numbered(5));
    Pump();
    std::vector<uint32_t> keys;
    plat::MSG m;
    // Row 2 of the movie is the third candidate, so the digit key '3' is posted to the window. The
    // loop below takes the posted key messages off the queue before any Pump can dispatch them.
    ime->HandleIMECommand(root, "CandidateList_OnItemSelect", "2");
    while (plat::PeekMessageW(&m, hwnd, plat::WM_KEYDOWN, plat::WM_KEYUP, plat::PM_REMOVE)) keys.push_back(uint32_t(m.wParam));
    EXPECT_EQ(keys, (std::vector<uint32_t>{'3'}));
    EXPECT_TRUE(plat::ImmScriptedCandidateRequests(hwnd).empty()) << "not selected through the context";
}

TEST_F(CandidateListTest, PhoneticKeysBuildTheReadingOfTheInputWindow) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    // New Phonetic is kind 2; its composition starts as one ideographic space with attribute 0.
    Activate(kNewPhonetic);
    ASSERT_EQ(ime->GetCurrentKind(), 2);
    plat::headless::ComposeAttributed(u"\u3000", 1, {0});
    Pump();
    // 5, J and 3: initial, medial and tone; the final slot stays a space.
    for (uint8_t vk : {uint8_t('5'), uint8_t('J'), uint8_t('3')}) Reading(vk);
    EXPECT_EQ(ime->GetHandler()->GetReading(), u"\u3113\u3128 \u02c7");
    const std::string calls = Calls();
    // In the last DisplayInputWindow call, the text must be the reading followed by a space and
    // then the height argument.
    EXPECT_EQ(calls.substr(calls.rfind("DisplayInputWindow")).rfind("DisplayInputWindow \u3113\u3128 \u02c7 ", 0), 0u)
        << calls;
    plat::headless::Commit(u"\u4e2d");
    Pump();

    // New ChangJie 4.4: six letters give at most five radicals.
    Activate(kNewChangJie);
    // New ChangJie is kind 4, and it starts from the same one-space composition.
    ASSERT_EQ(ime->GetCurrentKind(), 4);
    plat::headless::ComposeAttributed(u"\u3000", 1, {0});
    Pump();
    for (uint8_t vk : {uint8_t('A'), uint8_t('B'), uint8_t('C'), uint8_t('D'), uint8_t('E'), uint8_t('F')}) Reading(vk);
    EXPECT_EQ(ime->GetHandler()->GetReading(), u"\u65e5\u6708\u91d1\u6728\u6c34");
    // Its private notifications of the reading are the movie's, not the system's (version
    // 4.4 of this input method, read from its file).
    results.clear();
    // A private notification with lParam 1 comes back as code 2, so the movie takes it.
    plat::PostMessageW(hwnd, plat::WM_IME_NOTIFY, plat::IMN_PRIVATE, 1);
    Pump();
    EXPECT_EQ(results, (std::vector<uint32_t>{2}));
    // Backspace and the input method's deleted-reading notice take the last radical away.
    ClearLog();
    Key(plat::VK_BACK);
    plat::PostMessageW(hwnd, plat::WM_IME_NOTIFY, plat::IMN_PRIVATE, 18);
    Pump();
    EXPECT_EQ(ime->GetHandler()->GetReading(), u"\u65e5\u6708\u91d1\u6728");
    // The input window is shown again, with the four radicals that are left.
    EXPECT_NE(Calls().find("DisplayInputWindow \u65e5\u6708\u91d1\u6728 0"), std::string::npos);
}

TEST_F(CandidateListTest, TheSystemsReadingIsShownInTheInputWindow) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    Activate(kQuanPin);
    ASSERT_EQ(ime->GetCurrentKind(), 0x10000);
    ClearLog();
    // The last argument is the reading that the system reports together with the composition.
    plat::headless::ComposeAttributed(u"\u4f60\u597d", 2, {1, 1}, u"nihao");
    Pump();
    EXPECT_EQ(ime->GetHandler()->GetReading(), u"nihao");
    std::string calls = Calls();
    ASSERT_NE(calls.find("DisplayInputWindow"), std::string::npos) << calls;
    // The last input-window call starts with that reading and a space.
    EXPECT_EQ(calls.substr(calls.rfind("DisplayInputWindow")).rfind("DisplayInputWindow nihao ", 0), 0u) << calls;

    // A composition that brings no reading takes the input window away.
    plat::headless::ComposeAttributed(u"\u4f60\u597d", 2, {1, 1});
    Pump();
    EXPECT_TRUE(ime->GetHandler()->GetReading().empty());
    calls = Calls();
    // The same composition without a reading removes the input window and shows none.
    EXPECT_NE(calls.find("RemoveInputWindow"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("DisplayInputWindow"), std::string::npos) << calls;
    plat::headless::Commit(u"\u4f60\u597d");
    Pump();
    EXPECT_EQ(f->GetText(false), GString("\u4f60\u597d"));
}

TEST_F(CandidateListTest, StylesAndListCommandsReachTheMovie) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    GmvIMECandidateListStyle style;
    style.textColor = 0xFF0000;
    style.presentMask = GmvIMECandidateListStyle::Has_TextColor;
    // Only the text colour is present, so the movie gets 0xFF0000 (16711680) and -1 in the six
    // other list slots and in all three reading-window slots.
    ime->GetHandler()->SetCandidateListStyle(style);
    EXPECT_EQ(Calls(), "SetCandidateListProps 16711680 -1 -1 -1 -1 -1 -1|SetReadingWindowProps -1 -1 -1");

    struct MapCase {
        const char* parameter;
        std::vector<GString> names;
    };
    const MapCase maps[] = {
        {"", {}},
        {"Value", {GString("Value")}},
        {",ID", {GString(",ID")}},  // the first character is never a separator
        {"ID,", {GString("ID"), GString("")}},
    };
    GmvIMECandidateList& list = ime->GetHandler()->GetCandidateList();
    // Each command replaces the member names: an empty parameter gives no names, and a trailing
    // comma gives an empty last name.
    for (const MapCase& m : maps) {
        EXPECT_TRUE(ime->GetHandler()->DispatchListCommand(root, "CandidateList_OnSetItemDataMap", m.parameter));
        EXPECT_EQ(list.GetMemberNames(), m.names) << m.parameter;
    }
    // The parameter is parsed as the list's visible count.
    EXPECT_TRUE(ime->GetHandler()->DispatchListCommand(root, "CandidateList_OnSetVisibleCount", "7"));
    EXPECT_EQ(list.GetVisibleCount(), 7);
    // Commands the dispatcher does not take return false, and OnInitialize is one of them.
    EXPECT_FALSE(ime->GetHandler()->DispatchListCommand(root, "CandidateList_OnInitialize", ""));
    EXPECT_FALSE(ime->GetHandler()->DispatchListCommand(root, "Nothing", ""));
    // Without a loaded list movie nothing is called, but the model still follows.
    ime->GetHandler()->SetCandidateListPath(nullptr);
    ClearLog();
    list.AddItem("x");
    list.Refresh();
    ime->GetHandler()->SetCandidateListStyle(style);
    EXPECT_EQ(Calls(), "");
}

TEST_F(CandidateListTest, TheGlobalInputMethodFunctionsGoThroughTheInstalledManager) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    Activate(kKorean);
    ClearLog();
    // The global script functions reach the same manager. getInputLanguage names the active layout
    // and imecommand sets the data map. The style setter passes the colour 0x1FF0000 through as
    // 33488896 and the font size 14.7 as 14.
    Run("trace(getInputLanguage());"
        "imecommand('CandidateList_OnSetItemDataMap', 'ID');"
        "setIMECandidateListStyle({textColor: 0x1FF0000, fontSize: 14.7, readingWindowFontSize: NaN});"
        "var s = getIMECandidateListStyle(); trace(s.textColor + ' ' + s.fontSize + ' ' + s.readingWindowFontSize);");
    // Read back, the colour keeps only its low 24 bits (0x1FF0000 becomes 0xFF0000 = 16711680),
    // and the NaN reading-window size reads as undefined.
    EXPECT_EQ(TraceText(), "Korean|SetCandidateListProps 33488896 -1 -1 -1 14 -1 -1|SetReadingWindowProps -1 -1 -1|"
                           "16711680 14 undefined");
    EXPECT_EQ(ime->GetHandler()->GetCandidateList().GetMemberNames(), (std::vector<GString>{GString("ID")}));
    GmvIMECandidateListStyle kept;
    root->GetIMECandidateListStyle(&kept);
    // The NaN left the reading-window size out, so the kept style has only text colour and font
    // size.
    EXPECT_EQ(kept.presentMask, uint32_t(GmvIMECandidateListStyle::Has_TextColor | GmvIMECandidateListStyle::Has_FontSize));
}

TEST_F(CandidateListTest, TheListMovieDrawsWithTheFontOfTheFieldBeingEdited) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    const GCountedRef<GmvFontResource> fieldFont = f->GetFontResource();
    ASSERT_TRUE(fieldFont);
    GmvFontResolver* resolver = root->GetFontResolver();
    ASSERT_TRUE(resolver);
    // Resolves the list movie's font name and returns the resource behind it; the handle is
    // released, and the raw resource pointer is kept only to compare with.
    auto candidateFont = [&]() {
        GmvFontHandle* h = resolver->CreateFontHandle("$IMECandidateListFont", 0);
        GmvFontResource* r = h ? h->GetFontResource() : nullptr;
        if (h) h->Release();
        return r;
    };
    EXPECT_EQ(candidateFont(), fieldFont.Get()) << "given when the list movie loaded";
    // The list movie is pinned in the library: pinning it again adds nothing.
    GmvMovieDefinition* definition = root->GetLevelMovie(9999)->GetBinding()->GetDefinition();
    // The definition behind the list movie at level 9999 must come from a library for the pinning
    // check.
    ASSERT_TRUE(definition && definition->GetLibrary());
    const int32_t references = definition->GetRefCount();
    // Pinning a definition that is already pinned leaves its reference count as it was.
    definition->GetLibrary()->PinResource(definition);
    EXPECT_EQ(definition->GetRefCount(), references);
    // Clears the candidate font, so that the next checks see who sets it again.
    resolver->SetIMECandidateFont(nullptr);
    // Only level 9999 takes it; focusing a field hands it over again.
    root->GetRoot()->RegisterCandidateListFont(fieldFont.Get());
    // Registering the font through the root movie does not give it to the list movie.
    EXPECT_NE(candidateFont(), fieldFont.Get());
    // Focusing the second field, which draws with the same font, gives that font to the list movie
    // again.
    root->SetFocus(FieldNamed(2));
    EXPECT_EQ(candidateFont(), fieldFont.Get());
}

TEST_F(CandidateListTest, AnInputMethodIsSelectedByItsKindName) {
    ASSERT_TRUE(StartWithList());
    GmvIMELangBarXP* bar = ime->GetLanguageBar();
    // The kind name selects the installed New ChangJie layout, which is active after a Pump.
    EXPECT_TRUE(bar->SelectIMEByKindName("GmvIME_Ch_Trad_NewChangJie"));
    Pump();
    EXPECT_EQ(plat::GetKeyboardLayout(0), kNewChangJie);
    EXPECT_EQ(ime->GetCurrentKind(), 4);
    // A known kind name with no installed layout and an unknown name are both refused, and the
    // active layout stays as it was.
    EXPECT_FALSE(bar->SelectIMEByKindName("GmvIME_Ch_Trad_Phonetic")) << "not installed";
    EXPECT_FALSE(bar->SelectIMEByKindName("NoSuchKind"));
    EXPECT_EQ(plat::GetKeyboardLayout(0), kNewChangJie);
}

TEST_F(CandidateListTest, PageKeysAndTheEscapeOfTheInputMethodsThatNeedThem) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    Activate(kPinyin2007);
    ASSERT_EQ(ime->GetCurrentKind(), 0x70000);
    plat::headless::ComposeAttributed(u"ni", 2, {1, 1});
    plat::headless::SetCandidates(0, 0, 9, Numbered(20));
    Pump();
    // Page Down asks the context for the next page of 9 and the handler's page start follows; Page
    // Up goes back to 0.
    Key(plat::VK_NEXT);
    Pump();
    EXPECT_EQ(plat::ImmScriptedCandidateRequests(hwnd).back(), "page 9") << "one page per press";
    EXPECT_EQ(ime->GetHandler()->GetPageStart(), 9);
    Key(plat::VK_PRIOR);
    Pump();
    EXPECT_EQ(plat::ImmScriptedCandidateRequests(hwnd).back(), "page 0");
    plat::headless::Commit(u"x");
    Pump();

    // JJ is kind 0xC10000: finalising its composition posts a single Escape key-down and removes
    // the list.
    Activate(kJJ);
    ASSERT_EQ(ime->GetCurrentKind(), 0xC10000);
    plat::headless::ComposeAttributed(u"ni", 2, {1, 1});
    Pump();
    ClearLog();
    std::vector<uint32_t> keys;
    ime->FinalizeComposition();
    plat::MSG m;
    // Only WM_KEYDOWN messages are taken off the queue.
    while (plat::PeekMessageW(&m, hwnd, plat::WM_KEYDOWN, plat::WM_KEYDOWN, plat::PM_REMOVE))
        keys.push_back(uint32_t(m.wParam));
    EXPECT_EQ(keys, (std::vector<uint32_t>{plat::VK_ESCAPE}));
    EXPECT_EQ(Calls(), "RemoveList");
}

// Random lists (selections and page starts past the end, pages of 0), keys, notifications
// and selections from the movie never hurt the handler, the list movie or the field.
TEST_F(CandidateListTest, RandomListsKeysAndSelectionsLeaveAConsistentField) {
    GmvTextField* f = StartWithList();
    ASSERT_TRUE(f);
    auto next = Random(54);
    const plat::HKL layouts[] = {kJapanese, kPinyin, kGooglePinyin, kNewPhonetic, kNewChangJie, kKorean};
    const uint8_t keys[] = {'A', 'J', '5', '3', plat::VK_BACK, plat::VK_SPACE, plat::VK_ESCAPE, plat::VK_NEXT};
    for (int step = 0; step < 500; ++step) {
        // next(9) picks one of nine actions, and the value 8 falls through to the commit.
        switch (next(9)) {
        case 0: Activate(layouts[next(6)]); break;
        case 1: {
            std::vector<uint8_t> attributes;
            for (uint32_t i = next(8); i > 0; --i) attributes.push_back(uint8_t(next(5)));
            // Three characters, a caret from -1 to 4, and up to 7 attributes of 0 to 4.
            plat::headless::ComposeAttributed(u"\u3000ab", int32_t(next(6)) - 1, attributes);
            break;
        }
        // Selections and page starts up to 29, pages of 0 to 11 rows, and lists of 0 to 19 items.
        case 2: plat::headless::SetCandidates(next(30), next(30), next(12), Numbered(int(next(20)))); break;
        case 3: plat::headless::CloseCandidates(); break;
        case 4: Key(keys[next(8)]); break;
        case 5:
            // wParam 0x3000 or 0, with either the attribute flag or the caret and delta flags.
            plat::PostMessageW(hwnd, plat::WM_IME_COMPOSITION, next(2) ? 0x3000 : 0,
                               plat::LPARAM(next(2) ? plat::GCS_COMPATTR : plat::GCS_CURSORPOS | plat::GCS_DELTASTART));
            break;
        case 6: plat::PostMessageW(hwnd, plat::WM_IME_NOTIFY, plat::IMN_PRIVATE, plat::LPARAM(next(30))); break;
        // Rows from -5 to 14 are selected from the movie, beyond the list's ends in either
        // direction.
        case 7: ime->HandleIMECommand(root, "CandidateList_OnItemSelect", std::to_string(int(next(20)) - 5).c_str()); break;
        default: plat::headless::Commit(u"z"); break;
        }
        Pump();
        root->ExecuteActionQueue();
        // The trace log is cleared at every step, so it does not grow over the 500 steps.
        ClearLog();
    }
    // Finalising at the end must leave no composition, whatever state the steps left behind.
    ime->FinalizeComposition();
    Pump();
    EXPECT_EQ(f->GetCompositionStringPosition(), -1);
}

}  // namespace imetest
