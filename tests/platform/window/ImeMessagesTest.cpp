// Compositions of the platform's input method reported as input-method messages, scripted or,
// on SDL's dummy video driver, pushed as SDL2's own text events.
#include "platform/input/Ime.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/input/Keyboard.h"
#include "platform/process/LastError.h"
#include "platform/process/Module.h"
#include "platform/window/HeadlessWindowFixture.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

using namespace plat;
using plattest::HeadlessWindowTest;

// One record per input-method or character message, holding the composition, the result and the
// caret read from the window's context while that message was handled.
struct ImeSeen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    std::u16string composition;
    std::u16string result;
    int32_t cursor;
};

// Asks for the size in bytes with a null buffer, then reads into bytes / 2 UTF-16 units and
// expects the same byte count back. A size of zero or an error value gives an empty string; one
// syllable is 2 bytes, so one unit.
std::u16string ReadString(HIMC himc, uint32_t index) {
    const int32_t bytes = ImmGetCompositionStringW(himc, index, nullptr, 0);
    if (bytes <= 0) return {};
    std::u16string s(size_t(bytes) / 2, u'\0');
    EXPECT_EQ(ImmGetCompositionStringW(himc, index, s.data(), uint32_t(bytes)), bytes);
    return s;
}

// Adds a hook to the headless window fixture that snapshots each composition and character message
// into ime, and keeps the keyboard layout that was active before the test.
class ImeTest : public HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        // Saved so that TearDown can put back the layout, and the layout a test activates does not
        // reach later tests.
        previousLayout = GetKeyboardLayout(0);
        // The hook returns false, so the message still goes to DefWindowProcW, whose default
        // processing turns a result into WM_IME_CHAR and then WM_CHAR.
        hook = [this](HWND h, uint32_t m, WPARAM w, LPARAM l, LRESULT*) {
            if (m == WM_IME_STARTCOMPOSITION || m == WM_IME_COMPOSITION || m == WM_IME_ENDCOMPOSITION ||
                m == WM_IME_CHAR || m == WM_CHAR) {
                HIMC himc = ImmGetContext(h);
                ime.push_back({m, w, l, ReadString(himc, GCS_COMPSTR), ReadString(himc, GCS_RESULTSTR),
                               ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0)});
                ImmReleaseContext(h, himc);
            }
            return false;
        };
    }
    void TearDown() override {
        // Restored before the base TearDown stops the window system.
        ActivateKeyboardLayout(previousLayout, 0);
        HeadlessWindowTest::TearDown();
    }
    std::vector<ImeSeen> ime;
    HKL previousLayout = 0;
};

// Three updates and a commit make eight messages: the start, one composition per update, the
// result, the end, then the result typed as WM_IME_CHAR and WM_CHAR.
TEST_F(ImeTest, KoreanCompositionFromStartToResult) {
    ActivateKeyboardLayout(0x04120412, 0);
    headless::Compose(u"\u314e");  // ㅎ
    headless::Compose(u"\ud558");  // 하
    headless::Compose(u"\ud55c");  // 한
    headless::Commit(u"\ud55c");
    Pump();
    // Each update uses the insert form: it replaces the one character being composed, which wParam
    // carries, and leaves the caret where it is.
    const uint32_t insert = GCS_COMPSTR | GCS_COMPATTR | CS_INSERTCHAR | CS_NOMOVECARET;
    ASSERT_EQ(ime.size(), 8u);
    EXPECT_EQ(ime[0].message, WM_IME_STARTCOMPOSITION);
    const char16_t steps[] = {u'\u314e', u'\ud558', u'\ud55c'};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ime[1 + i].message, WM_IME_COMPOSITION);
        EXPECT_EQ(ime[1 + i].wParam, WPARAM(steps[i]));
        EXPECT_EQ(uint32_t(ime[1 + i].lParam), insert);
        EXPECT_EQ(ime[1 + i].composition, std::u16string(1, steps[i]));
    }
    EXPECT_EQ(ime[4].message, WM_IME_COMPOSITION);
    // The result message carries only GCS_RESULTSTR, and the composition read while it is handled
    // is already empty.
    EXPECT_EQ(uint32_t(ime[4].lParam), GCS_RESULTSTR);
    EXPECT_EQ(ime[4].result, u"\ud55c");
    EXPECT_EQ(ime[4].composition, u"");
    EXPECT_EQ(ime[5].message, WM_IME_ENDCOMPOSITION);
    // Default processing types the result after the composition: WM_IME_CHAR, then WM_CHAR.
    EXPECT_EQ(ime[6].message, WM_IME_CHAR);
    EXPECT_EQ(ime[6].wParam, WPARAM(u'\ud55c'));
    EXPECT_EQ(ime[7].message, WM_CHAR);
    EXPECT_EQ(ime[7].wParam, WPARAM(u'\ud55c'));
}

// Both compositions are queued before any message is dispatched. Each result still reads its own
// syllable in order, so every message keeps the composition it was made for.
TEST_F(ImeTest, EachQueuedMessageReadsTheCompositionItWasMadeFor) {
    ActivateKeyboardLayout(0x04120412, 0);
    headless::Compose(u"\ud55c");
    headless::Commit(u"\ud55c");
    headless::Compose(u"\uae00");
    headless::Commit(u"\uae00");  // 글
    Pump();  // all eight messages were queued before the first was taken
    std::u16string results;
    for (const ImeSeen& s : ime)
        if (s.message == WM_IME_COMPOSITION && (s.lParam & GCS_RESULTSTR)) results += s.result;
    EXPECT_EQ(results, u"\ud55c\uae00");
}

TEST_F(ImeTest, JapaneseCompositionCarriesCaretAndTargetClause) {
    ActivateKeyboardLayout(0x04110411, 0);
    headless::Compose(u"\u306b\u307b\u3093\u3054", 2, 2);  // にほんご, the caret after にほ
    Pump();
    // Only the start and one composition message come. With a caret given, the form carries the
    // caret and the change start instead of the insert flags.
    ASSERT_EQ(ime.size(), 2u);
    EXPECT_EQ(uint32_t(ime[1].lParam), GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS | GCS_DELTASTART);
    EXPECT_EQ(ime[1].cursor, 2);
    HIMC himc = ImmGetContext(hwnd);
    uint8_t attrs[4];
    // There is one attribute byte per character, four in all: the first is plain input and the
    // last two belong to the target clause.
    ASSERT_EQ(ImmGetCompositionStringW(himc, GCS_COMPATTR, attrs, sizeof attrs), 4);
    EXPECT_EQ(attrs[0], ATTR_INPUT);
    EXPECT_EQ(attrs[2], ATTR_TARGET_CONVERTED);
    EXPECT_EQ(attrs[3], ATTR_TARGET_CONVERTED);
    // A buffer too small takes whole characters only.
    char16_t two[3] = {};
    // Five bytes hold two whole units and half a third. The half is not written, so 4 comes back
    // and the buffer holds the first two characters.
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPSTR, two, 5), 4);
    EXPECT_EQ(std::u16string(two, 2), u"\u306b\u307b");
    // An index the context does not answer gives IMM_ERROR_GENERAL rather than zero.
    EXPECT_EQ(ImmGetCompositionStringW(himc, 0x40000, nullptr, 0), IMM_ERROR_GENERAL);
}

TEST_F(ImeTest, ScriptedAttributesAndTheInsertFormWhateverTheLayout) {
    ActivateKeyboardLayout(0x04090409, 0);
    // Attributes shorter than the text: the rest are input.
    headless::ComposeAttributed(u"abcde", 9, {0, 0, 1, 1});
    // The inserted character arrives as one more composition message in the insert form, making
    // three with the start and the attributed update.
    headless::InsertCharacter(u'\ud55c');
    Pump();
    ASSERT_EQ(ime.size(), 3u);
    EXPECT_EQ(uint32_t(ime[1].lParam), GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS | GCS_DELTASTART);
    // A caret of 9 on five characters is placed at 5.
    EXPECT_EQ(ime[1].cursor, 5) << "a caret beyond the end is at the end";
    EXPECT_EQ(uint32_t(ime[2].lParam), GCS_COMPSTR | GCS_COMPATTR | CS_INSERTCHAR | CS_NOMOVECARET);
    EXPECT_EQ(ime[2].wParam, WPARAM(u'\ud55c'));
    HIMC himc = ImmGetContext(hwnd);
    ime.clear();
    // The application sets the composition itself.
    const std::u16string text = u"xyz";
    // The length is in bytes: 6 bytes is the three units of xyz.
    EXPECT_TRUE(ImmSetCompositionStringW(himc, SCS_SETSTR, text.data(), 6, nullptr, 0));
    // An index other than SCS_SETSTR is refused, as is a null context.
    EXPECT_FALSE(ImmSetCompositionStringW(himc, 1, text.data(), 6, nullptr, 0));
    EXPECT_FALSE(ImmSetCompositionStringW(0, SCS_SETSTR, text.data(), 6, nullptr, 0));
    Pump();
    ASSERT_FALSE(ime.empty());
    EXPECT_EQ(ime.back().message, WM_IME_COMPOSITION);
    // After Pump the application's composition arrives as an ordinary composition message, with
    // the caret at its end, 3.
    EXPECT_EQ(ime.back().composition, u"xyz");
    EXPECT_EQ(ime.back().cursor, 3);
    ImmReleaseContext(hwnd, himc);
}

TEST_F(ImeTest, AScriptedReadingIsAnsweredInBothFormsUntilTheCompositionChanges) {
    ActivateKeyboardLayout(0x08040804, 0);
    // The fourth argument gives the composition a reading, so its message carries GCS_COMPREADSTR
    // as well.
    headless::ComposeAttributed(u"\u4f60", 1, {ATTR_TARGET_CONVERTED}, u"n\u01d0");
    Pump();
    ASSERT_EQ(ime.size(), 2u);
    EXPECT_EQ(uint32_t(ime[1].lParam), GCS_COMPREADSTR | GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS | GCS_DELTASTART);
    HIMC himc = ImmGetContext(hwnd);
    EXPECT_EQ(ReadString(himc, GCS_COMPREADSTR), u"n\u01d0");
    char utf8[8] = {};
    // The A form counts UTF-8 bytes: one for n and two for the second character make 3, both for
    // the size and for the copy.
    EXPECT_EQ(ImmGetCompositionStringA(himc, GCS_COMPREADSTR, nullptr, 0), 3);
    EXPECT_EQ(ImmGetCompositionStringA(himc, GCS_COMPREADSTR, utf8, sizeof(utf8)), 3);
    EXPECT_EQ(std::string(utf8, 3), "n\xc7\x90");
    // A result has no reading, so its size is 0.
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_RESULTREADSTR, nullptr, 0), 0) << "results carry no reading";

    // Each composition brings its own reading: none from the platform's input method, none
    // when the application sets the composition.
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"platform", [] { headless::Compose(u"\u4f60\u597d"); }},
        {"application", [&] {
             // First comes a composition with a reading of its own, taken by Pump. Then the
             // application sets xyz, and that earlier reading must go with it.
             headless::ComposeAttributed(u"\u4f60", 1, {}, u"ni");
             Pump();
             const std::u16string text = u"xyz";
             EXPECT_TRUE(ImmSetCompositionStringW(himc, SCS_SETSTR, text.data(), 6, nullptr, 0));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ime.clear();
        step.step();
        Pump();
        ASSERT_FALSE(ime.empty());
        // The last message is the one made for the step's final composition, and it must not name
        // a reading.
        EXPECT_EQ(uint32_t(ime.back().lParam) & GCS_COMPREADSTR, 0u);
        // Both forms must report no reading left in the context.
        EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPREADSTR, nullptr, 0), 0);
        EXPECT_EQ(ImmGetCompositionStringA(himc, GCS_COMPREADSTR, nullptr, 0), 0);
    }
    ImmReleaseContext(hwnd, himc);
}

TEST_F(ImeTest, AScriptedCandidateListIsReadAsTheSystemsRecord) {
    std::vector<uint32_t> notes;
    // This hook replaces the fixture's, so ime stays empty and only the wParam of each
    // WM_IME_NOTIFY is kept.
    hook = [&](HWND, uint32_t m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_IME_NOTIFY) notes.push_back(uint32_t(w));
        return false;
    };
    HIMC himc = ImmGetContext(hwnd);
    EXPECT_EQ(ImmGetCandidateListW(himc, 0, nullptr, 0), 0u) << "the platform's input method gives none";
    // Scripts three candidates with selection 1 and page size 9, as read back below.
    headless::SetCandidates(1, 0, 9, {u"\u6f22\u5b57", u"\u611f\u3058", u"x"});
    Pump();
    const uint32_t size = ImmGetCandidateListW(himc, 0, nullptr, 0);
    // The record is a 24-byte header of six 32-bit fields and three 4-byte offsets. Each candidate
    // follows with its terminator: two characters plus one is 6 bytes, twice, and x plus one is 4,
    // making 52 bytes.
    ASSERT_EQ(size, 24u + 12u + 6u + 6u + 4u);
    // Kept in 32-bit words so the record is aligned; size / 4 + 1 words are at least size bytes.
    std::vector<uint32_t> words(size / 4 + 1);
    auto* list = reinterpret_cast<CANDIDATELIST*>(words.data());
    // A buffer one byte short gets nothing, and 0 comes back.
    EXPECT_EQ(ImmGetCandidateListW(himc, 0, list, size - 1), 0u) << "too small";
    ASSERT_EQ(ImmGetCandidateListW(himc, 0, list, size), size);
    EXPECT_EQ(list->dwSize, size);
    EXPECT_EQ(list->dwCount, 3u);
    EXPECT_EQ(list->dwSelection, 1u);
    EXPECT_EQ(list->dwPageSize, 9u);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(list);
    // The strings follow one another: 24 + 12 is 36, then 36 + 6 is 42, and 42 + 6 is 48.
    const uint32_t offsets[] = {36, 42, 48};
    const std::u16string items[] = {u"\u6f22\u5b57", u"\u611f\u3058", u"x"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->dwOffset[i], offsets[i]);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(base + list->dwOffset[i])), items[i]);
    }
    // Both requests are accepted and recorded in order. Index 3 of three candidates is refused and
    // not recorded.
    EXPECT_TRUE(ImmNotifyIME(himc, NI_SELECTCANDIDATESTR, 0, 2));
    EXPECT_TRUE(ImmNotifyIME(himc, NI_SETCANDIDATE_PAGESTART, 0, 1));
    EXPECT_FALSE(ImmNotifyIME(himc, NI_SELECTCANDIDATESTR, 0, 3)) << "past the last candidate";
    EXPECT_EQ(ImmScriptedCandidateRequests(hwnd), (std::vector<std::string>{"select 2", "page 1"}));
    ImmGetCandidateListW(himc, 0, list, size);
    // The accepted requests also change the list that is read back.
    EXPECT_EQ(list->dwSelection, 2u);
    EXPECT_EQ(list->dwPageStart, 1u);
    headless::CloseCandidates();
    Pump();
    // After closing, the list has size 0 and a selection is refused.
    EXPECT_EQ(ImmGetCandidateListW(himc, 0, nullptr, 0), 0u);
    EXPECT_FALSE(ImmNotifyIME(himc, NI_SELECTCANDIDATESTR, 0, 0));
    // There is one open, one change for each accepted request and the close; the refused request
    // sends no note.
    EXPECT_EQ(notes, (std::vector<uint32_t>{IMN_OPENCANDIDATE, IMN_CHANGECANDIDATE, IMN_CHANGECANDIDATE,
                                            IMN_CLOSECANDIDATE}));
    ImmReleaseContext(hwnd, himc);
}

TEST_F(ImeTest, EmptyEditingCancelsTheComposition) {
    // An empty update ends the composition. The third message is a composition with lParam 0, then
    // the end comes, and nothing is typed.
    headless::Compose(u"a");
    headless::Compose(u"");
    Pump();
    ASSERT_EQ(ime.size(), 4u);
    EXPECT_EQ(ime[2].message, WM_IME_COMPOSITION);
    EXPECT_EQ(ime[2].lParam, 0);
    EXPECT_EQ(ime[3].message, WM_IME_ENDCOMPOSITION);
}

TEST_F(ImeTest, ApplicationCompletesOrCancelsWhatTheWindowHasSeen) {
    struct Case {
        uint32_t action;
        std::u16string result;
    };
    // CPS_COMPLETE commits what the window last saw and types it; CPS_CANCEL drops it, and nothing
    // is typed.
    for (const Case& c : {Case{CPS_COMPLETE, u"\u4e2d"}, Case{CPS_CANCEL, u""}}) {
        ime.clear();
        headless::Compose(u"\u4e2d");
        Pump();
        // This second update is queued but not dispatched before ImmNotifyIME, and the peek below
        // removes nothing.
        headless::Compose(u"\u4e2d\u6587");  // still queued when the application acts
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        HIMC himc = ImmGetContext(hwnd);
        // Acting on the context drops the queued update, so exactly one end arrives in each case.
        ASSERT_TRUE(ImmNotifyIME(himc, NI_COMPOSITIONSTR, c.action, 0));
        Pump();
        std::u16string typed;
        int ends = 0;
        for (const ImeSeen& s : ime) {
            if (s.message == WM_CHAR) typed += char16_t(s.wParam);
            if (s.message == WM_IME_ENDCOMPOSITION) ++ends;
            EXPECT_NE(s.composition, u"\u4e2d\u6587");  // the dropped update never arrives
        }
        EXPECT_EQ(typed, c.result);
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(ImeTest, TextWithoutCompositionArrivesAsCharacters) {
    // Text outside a composition comes as WM_CHAR, one per character: two for "ok", with no
    // composition messages.
    headless::Text(u"ok");
    Pump();
    ASSERT_EQ(ime.size(), 2u);
    EXPECT_EQ(ime[0].message, WM_CHAR);
    EXPECT_EQ(ime[0].wParam, WPARAM(u'o'));
}

TEST_F(ImeTest, ContextStatusFormsAndAssociation) {
    // The window's context exists from the start and is open.
    HIMC himc = ImmGetContext(hwnd);
    ASSERT_NE(himc, 0u);
    EXPECT_TRUE(ImmGetOpenStatus(himc));
    ASSERT_TRUE(ImmSetOpenStatus(himc, false));
    // Closing the context turns the backend's text input off, and opening it turns it back on.
    EXPECT_FALSE(headless::TextInputOn());
    ImmSetOpenStatus(himc, true);
    EXPECT_TRUE(headless::TextInputOn());
    ASSERT_TRUE(ImmSetConversionStatus(himc, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, 0));
    uint32_t conv = 0, sentence = 1;
    ASSERT_TRUE(ImmGetConversionStatus(himc, &conv, &sentence));
    EXPECT_EQ(conv, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
    // The status changes post WM_IME_NOTIFY, seen once Pump dispatches them: one note for each
    // open-status change and one for the conversion mode.
    Pump();
    std::vector<WPARAM> notes;
    for (const auto& s : Input())
        if (s.message == WM_IME_NOTIFY) notes.push_back(s.wParam);
    EXPECT_EQ(notes, (std::vector<WPARAM>{IMN_SETOPENSTATUS, IMN_SETOPENSTATUS, IMN_SETCONVERSIONMODE}));

    // The client hides the system's windows off-screen: kept, but the platform's are not moved.
    COMPOSITIONFORM off{CFS_FORCE_POSITION, {-500, -500}, {}};
    ASSERT_TRUE(ImmSetCompositionWindow(himc, &off));
    COMPOSITIONFORM back{};
    ASSERT_TRUE(ImmGetCompositionWindow(himc, &back));
    EXPECT_EQ(back.ptCurrentPos.x, -500);
    // The composition window's position is stored, but the backend's text-input rectangle does not
    // move.
    EXPECT_EQ(headless::TextInputRect().left, 0);
    CANDIDATEFORM cand{0, CFS_CANDIDATEPOS, {40, 60}, {}};
    // A candidate window at CFS_CANDIDATEPOS moves the text-input rectangle's corner to the given
    // point, 40 and 60.
    ASSERT_TRUE(ImmSetCandidateWindow(himc, &cand));
    EXPECT_EQ(headless::TextInputRect().left, 40);
    EXPECT_EQ(headless::TextInputRect().top, 60);
    CANDIDATEFORM bad{4, 0, {}, {}};
    // A form with index 4 is refused.
    EXPECT_FALSE(ImmSetCandidateWindow(himc, &bad));

    // Associating no context detaches it: the window has none and the old handle reads as closed.
    // IACE_DEFAULT gives the same handle back.
    ASSERT_TRUE(ImmAssociateContextEx(hwnd, 0, 0));
    EXPECT_EQ(ImmGetContext(hwnd), 0u);
    EXPECT_FALSE(ImmGetOpenStatus(himc));
    ASSERT_TRUE(ImmAssociateContextEx(hwnd, 0, IACE_DEFAULT));
    EXPECT_EQ(ImmGetContext(hwnd), himc);
}

TEST_F(ImeTest, LanguageChangeIsAnnounced) {
    // Activated and pumped first, so the change below starts from a known layout and the earlier
    // messages are cleared.
    ActivateKeyboardLayout(0x04090409, 0);
    Pump();
    seen.clear();
    // ActivateKeyboardLayout returns the layout it replaces and posts one WM_INPUTLANGCHANGE with
    // the new layout as lParam.
    EXPECT_EQ(ActivateKeyboardLayout(0x04120412, 0), HKL(0x04090409));
    Pump();
    ASSERT_EQ(Messages(), std::vector<uint32_t>{WM_INPUTLANGCHANGE});
    EXPECT_EQ(Input()[0].lParam, LPARAM(0x04120412));
    EXPECT_EQ(GetKeyboardLayout(0) & 0xFFFF, 0x0412u);
}

}  // namespace

namespace {

// What the composition handlers ask of the keyboard: key presses put back into the input,
// the characters of a key, and which messages belong to input methods.
TEST_F(ImeTest, KeysSentAsInputReachTheFocusedWindow) {
    // A press and a release go as two records. SendInput returns how many it sent, and they come
    // as WM_KEYDOWN and WM_KEYUP once Pump runs.
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = '3';
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = '3';
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
    Pump();
    std::vector<std::pair<uint32_t, WPARAM>> keys;
    for (const auto& s : seen)
        if (s.message == WM_KEYDOWN || s.message == WM_KEYUP) keys.emplace_back(s.message, s.wParam);
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, WPARAM>>{{WM_KEYDOWN, '3'}, {WM_KEYUP, '3'}}));
    // A wrong record size or an input that is not a key sends nothing.
    EXPECT_EQ(SendInput(1, inputs, 4), 0u);
    inputs[0].type = 0;
    EXPECT_EQ(SendInput(1, inputs, sizeof(INPUT)), 0u);
}

TEST(ImeKeys, CharactersOfKeysAndMessagesOfInputMethods) {
    struct Case {
        uint32_t vk;
        bool shift, caps;
        std::u16string typed;
    };
    const Case cases[] = {
        {'J', false, false, u"j"}, {'J', true, false, u"J"}, {'J', false, true, u"J"},
        {'3', false, false, u"3"}, {VK_BACK, false, false, u"\b"}, {VK_SHIFT, false, false, u""},
    };
    for (const Case& c : cases) {
        uint8_t state[256] = {};
        // The state array uses bit 0x80 for a key held and bit 1 for a toggle on, so Shift and
        // Caps Lock each type J.
        if (c.shift) state[VK_SHIFT] = 0x80;
        if (c.caps) state[VK_CAPITAL] = 1;
        char16_t buffer[20] = {};
        const int n = ToUnicodeEx(c.vk, 0, state, buffer, 20, 0, 0x04090409);
        // n counts the units written, and a negative return is read as none.
        EXPECT_EQ(std::u16string(buffer, size_t(std::max(n, 0))), c.typed) << c.vk;
    }
    char16_t one[1];
    uint8_t state[256] = {};
    // A buffer of size 0 takes nothing, and 0 comes back.
    EXPECT_EQ(ToUnicodeEx('A', 0, state, one, 0, 0, 0), 0) << "no room";
    // The five input-method messages count as UI messages, while WM_KEYDOWN and WM_IME_CHAR do
    // not.
    for (uint32_t m : {WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_IME_NOTIFY, WM_IME_SETCONTEXT})
        EXPECT_TRUE(ImmIsUIMessageW(nullptr, m, 0, 0)) << m;
    EXPECT_FALSE(ImmIsUIMessageW(nullptr, WM_KEYDOWN, 0, 0));
    EXPECT_FALSE(ImmIsUIMessageW(nullptr, WM_IME_CHAR, 0, 0));
    EXPECT_EQ(ImmGetProperty(0xE0010411, IGP_PROPERTY) & IME_PROP_CANDLIST_START_FROM_1, 0u);
}

}  // namespace

namespace {

TEST_F(ImeTest, TheInputMethodLibraryAndTheCodePageForms) {
    // The library handle's exports resolve to the functions this program links, so the A form
    // looked up equals &ImmGetCompositionStringA.
    HMODULE imm = LoadLibraryA("IMM32.DLL");
    ASSERT_TRUE(imm);
    using GetString = int32_t (*)(HIMC, uint32_t, void*, uint32_t);
    auto getA = reinterpret_cast<GetString>(GetProcAddress(imm, "ImmGetCompositionStringA"));
    ASSERT_EQ(getA, &ImmGetCompositionStringA);
    for (const char* name : {"ImmGetContext", "ImmReleaseContext", "ImmGetCompositionStringW", "ImmIsUIMessageA",
                             "ImmIsUIMessageW", "ImmGetDefaultIMEWnd"})
        EXPECT_TRUE(GetProcAddress(imm, name)) << name;
    // A name the library does not export gives null and sets the last error to kErrorProcNotFound.
    EXPECT_FALSE(GetProcAddress(imm, "ImmGetCandidateListW")) << "only what the movie looks up";
    EXPECT_EQ(GetLastError(), kErrorProcNotFound);
    EXPECT_TRUE(FreeLibrary(imm));
    // An unknown library gives null and kErrorModNotFound.
    EXPECT_FALSE(LoadLibraryA("no-such-imm.dll"));
    EXPECT_EQ(GetLastError(), kErrorModNotFound);

    // "aé" with the caret after the é: three bytes, attributes per byte, the caret at byte 3.
    headless::ComposeAttributed(u"a\u00e9", 2, {ATTR_INPUT, ATTR_TARGET_CONVERTED});
    Pump();
    HIMC himc = ImmGetContext(hwnd);
    char text[8] = {};
    // In UTF-8 a is one byte and é two, so the composition is 3 bytes.
    EXPECT_EQ(getA(himc, GCS_COMPSTR, nullptr, 0), 3);
    // A two-byte buffer gets two bytes back: a and the first byte of é.
    EXPECT_EQ(getA(himc, GCS_COMPSTR, text, 2), 2) << "cut to the buffer";
    EXPECT_EQ(getA(himc, GCS_COMPSTR, text, sizeof(text)), 3);
    EXPECT_EQ(std::string(text, 3), "a\xc3\xa9");
    uint8_t attributes[3] = {};
    // Attributes are given per byte, so é's attribute repeats for both of its bytes: 0, 1, 1.
    EXPECT_EQ(getA(himc, GCS_COMPATTR, attributes, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(attributes, attributes + 3), (std::vector<uint8_t>{0, 1, 1}));
    // The caret after two characters lands at byte 1 + 2 = 3.
    EXPECT_EQ(getA(himc, GCS_CURSORPOS, nullptr, 0), 3);
    EXPECT_EQ(getA(himc, 0x12345, nullptr, 0), IMM_ERROR_GENERAL);
    ImmReleaseContext(hwnd, himc);
    EXPECT_EQ(ImmGetDefaultIMEWnd(hwnd), nullptr);
}

// Like ImeSeen but with the attribute bytes and without the caret.
struct SdlSeen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    std::u16string composition;
    std::vector<uint8_t> attributes;
    std::u16string result;
};

// Asks for the size first; an error value is clamped to 0, which leaves the vector empty and skips
// the second call.
std::vector<uint8_t> ReadAttributes(HIMC himc) {
    std::vector<uint8_t> a(size_t(std::max(ImmGetCompositionStringW(himc, GCS_COMPATTR, nullptr, 0), 0)));
    if (!a.empty()) ImmGetCompositionStringW(himc, GCS_COMPATTR, a.data(), uint32_t(a.size()));
    return a;
}

// Runs the SDL backend on SDL's dummy video driver with one popup window, whose procedure records
// input-method and character messages before default processing. SDL text events pushed into SDL's
// queue can then be followed to window messages.
class SdlDummyImeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept so that TearDown can restore it, or unset the variable when it was
        // empty.
        const char* old = std::getenv("SDL_VIDEODRIVER");
        savedDriver = old ? old : "";
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        previousLayout = GetKeyboardLayout(0);
        // The layout is set before the window system starts; the second test switches to another.
        ActivateKeyboardLayout(0x04110411, 0);
        // GTEST_SKIP ends SetUp with started false, so TearDown only restores the layout and the
        // environment.
        if (!StartWindowSystem(WindowBackendKind::Sdl)) GTEST_SKIP() << "SDL2 has no dummy video driver here";
        started = true;
        WNDCLASSEXW cls;
        cls.lpszClassName = u"SdlDummyIme";
        cls.lpfnWndProc = [this](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_IME_STARTCOMPOSITION || m == WM_IME_COMPOSITION || m == WM_IME_ENDCOMPOSITION ||
                m == WM_IME_CHAR || m == WM_CHAR || m == WM_IME_NOTIFY) {
                HIMC himc = ImmGetContext(h);
                seen.push_back({m, w, l, ReadString(himc, GCS_COMPSTR), ReadAttributes(himc),
                                ReadString(himc, GCS_RESULTSTR)});
                ImmReleaseContext(h, himc);
            }
            return DefWindowProcW(h, m, w, l);
        };
        ASSERT_TRUE(RegisterClassExW(cls));
        hwnd = CreateWindowExW(0, u"SdlDummyIme", u"Lorvane", WS_POPUP, 0, 0, 320, 240, nullptr, 0, 0, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        Pump();
        // The dummy driver has no window manager to hand the window the keyboard: say it as
        // SDL would.
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        // The focus event must name the window by SDL's id for it.
        e.window.windowID = SDL_GetWindowID(OnlyWindow());
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        Pump();
        ASSERT_EQ(GetActiveWindow(), hwnd);
        // Drops the messages from creation and focus, so each test sees only its own.
        seen.clear();
    }
    void TearDown() override {
        if (started) {
            if (hwnd) DestroyWindow(hwnd);
            StopWindowSystem();
            UnregisterClassW(u"SdlDummyIme");
        }
        ActivateKeyboardLayout(previousLayout, 0);
        if (savedDriver.empty()) unsetenv("SDL_VIDEODRIVER"); else setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    }
    // The test's window is SDL's only one; SDL numbers windows from 1.
    static SDL_Window* OnlyWindow() {
        // Scans ids 1 to 63 and returns the first window found.
        for (uint32_t id = 1; id < 64; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
        return nullptr;
    }
    // Unlike the fixture's Pump, this one does not treat WM_QUIT on its own.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    static void PushEditing(const char* utf8, int start, int length) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        // The event is zeroed and strncpy copies at most one byte less than the array, so the text
        // keeps a terminator; longer text is cut.
        std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
        e.edit.start = start;
        e.edit.length = length;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    static void PushText(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> m;
        for (const SdlSeen& s : seen) m.push_back(s.message);
        return m;
    }

    std::string savedDriver;
    HKL previousLayout = 0;
    bool started = false;
    HWND hwnd = nullptr;
    std::vector<SdlSeen> seen;
};

TEST_F(SdlDummyImeTest, EditingAndTextEventsBecomeACompositionAndItsResult) {
    // "にほんご" with "ほん" selected (SDL counts in characters): the selection is the target clause.
    PushEditing("\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94", 1, 2);
    Pump();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}));
    EXPECT_EQ(uint32_t(seen[1].lParam), GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS | GCS_DELTASTART);
    EXPECT_EQ(seen[1].composition, u"\u306b\u307b\u3093\u3054");
    // Start 1 and length 2 select characters 1 and 2, which become the target clause; the others
    // are input.
    EXPECT_EQ(seen[1].attributes, (std::vector<uint8_t>{ATTR_INPUT, ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED,
                                                        ATTR_INPUT}));
    HIMC himc = ImmGetContext(hwnd);
    // The caret sits at the editing start, 1.
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0), 1);
    EXPECT_EQ(ImmGetCandidateListW(himc, 0, nullptr, 0), 0u) << "SDL2 gives no candidates";
    EXPECT_EQ(ImmGetCompositionStringW(himc, GCS_COMPREADSTR, nullptr, 0), 0) << "nor readings";
    ImmReleaseContext(hwnd, himc);

    seen.clear();
    PushText("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");  // 日本語
    Pump();
    // Default processing turns the result into WM_IME_CHAR, and each of those into WM_CHAR.
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_IME_CHAR, WM_IME_CHAR,
                                                 WM_IME_CHAR, WM_CHAR, WM_CHAR, WM_CHAR}));
    // The result message comes first. Then seen[2] to seen[4] are the three WM_IME_CHARs in order,
    // and seen[5] to seen[7] the WM_CHARs.
    EXPECT_EQ(uint32_t(seen[0].lParam), GCS_RESULTSTR);
    EXPECT_EQ(seen[0].result, u"\u65e5\u672c\u8a9e");
    EXPECT_EQ(seen[2].wParam, WPARAM(u'\u65e5'));
    EXPECT_EQ(seen[4].wParam, WPARAM(u'\u8a9e'));
    EXPECT_EQ(seen[7].wParam, WPARAM(u'\u8a9e'));
    // Checked over all eight messages.
    for (const SdlSeen& s : seen) EXPECT_NE(s.message, WM_IME_NOTIFY) << "no candidate list opens";

    // Text without a composition is typed as characters.
    seen.clear();
    PushText("a");
    Pump();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_CHAR}));
    EXPECT_EQ(seen[0].wParam, WPARAM(u'a'));
}

TEST_F(SdlDummyImeTest, KoreanSyllablesAreInsertedAndAnEmptyEditEndsWithoutResult) {
    ActivateKeyboardLayout(0x04120412, 0);
    // Pumped and cleared so that the layout change's messages are not counted.
    Pump();
    seen.clear();
    // With start and length 0 under this layout, each editing event is an insert-form update that
    // carries its syllable in wParam.
    PushEditing("\xe3\x85\x8e", 0, 0);  // ㅎ
    PushEditing("\xed\x95\x98", 0, 0);  // 하
    Pump();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION}));
    for (size_t i : {size_t(1), size_t(2)})
        EXPECT_EQ(uint32_t(seen[i].lParam), GCS_COMPSTR | GCS_COMPATTR | CS_INSERTCHAR | CS_NOMOVECARET);
    EXPECT_EQ(seen[2].wParam, WPARAM(u'\ud558'));
    EXPECT_EQ(seen[2].composition, u"\ud558");

    seen.clear();
    // An empty editing event ends the composition: a composition with lParam 0, then the end, with
    // no result string.
    PushEditing("", 0, 0);
    Pump();
    ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
    EXPECT_EQ(seen[0].lParam, 0);
    EXPECT_TRUE(seen[0].result.empty()) << "nothing was committed";
}

}  // namespace
