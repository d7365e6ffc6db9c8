// The dialog registry and the dialog classes against a real window manager whose dialogs have
// no movie of their own (no world): their functions go to a recording main movie.
#include <gtest/gtest.h>

#include <memory>

#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiCountBox.h"
#include "game/gui/QelGuiCountBoxDlg.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNotice.h"
#include "game/character/CharacterTestSupport.h"
#include "game/item/QelItemManager.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

using namespace guitest;

namespace {

// The store of the dialogs' tests: item 42, a general item, while a case asks for it.
using RecordingItems = QelItemManager;

// The item is made and inserted with the same type value, so FindItem(42) finds it for the rows
// whose argument kind is 1.
void PutItem42(QelItemManager& items) { items.InsertItem(QelItemFactory::Create(0x064a0001, 42), 0x064a0001); }

// A real QelGuiWindowMgr whose main movie and chat record into calls; the globals g_spGuiWindowMgr
// and g_pItemMgr point at the fixture's members during each test and are cleared in TearDown.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Texts that are absent show their keys, so tests see keys.
        GetProgramSwitches().developerMode = true;
        // Tests read and set the game's flow and input lock through this object.
        game = std::make_unique<QelGame>();
        windows.m_pMainMovie = &main;
        // No window here owns the tooltip (a closing owner would hide it).
        windows.GetToolTip()->m_nOwnerPlace = 999;
        windows.m_pChatWindowMgr = &chat;
        // The main movie hands its commands to the manager, so main.Send reaches the dialogs'
        // handlers.
        main.SetCommandHandler(&windows);
        g_spGuiWindowMgr = &windows;
        g_pItemMgr = &items;
    }
    void TearDown() override {
        // The globals are cleared before the game is reset, so none of them points at a destroyed
        // object afterwards.
        g_pItemMgr = nullptr;
        g_spGuiWindowMgr = nullptr;
        game.reset();
        // Undoes the developer mode set in SetUp.
        GetProgramSwitches().Reset();
    }
    // The flow id without making the flow's object.
    void SetFlow(int32_t flow) {
        // SetFlowEntry returns the previous entry; it is emptied while SetNextGameFlow runs and
        // restored right after.
        const QelGame::FlowEntry saved = QelGame::SetFlowEntry(flow, {});
        game->SetNextGameFlow(flow);
        QelGame::SetFlowEntry(flow, saved);
    }
    // The callback records "name code" and the argument it read through the dialog.
    QelGuiMsgDlg::Callback Record(const std::string& name) {
        // The name is captured by value because the callback is stored in the dialog and runs
        // after Record returns.
        return [this, name](int32_t code, QelGuiMsgDlg* dialog) {
            results.push_back(name + " " + std::to_string(code));
            // A null dialog records a null argument.
            arguments.push_back(dialog ? dialog->GetCallbackArg() : nullptr);
        };
    }

    // Starting at 5000 ticks; the time-out tests advance or reset it.
    plat::TestClock clock{5000};
    CapturedLog log;
    std::unique_ptr<QelGame> game;
    Calls calls;
    // Declared after calls so the recorders can append to it; members are destroyed in reverse, so
    // windows goes before main and chat.
    ReplyingMovie main{&calls};
    RecordingChat chat{&calls};
    RecordingItems items;
    QelGuiWindowMgr windows;
    std::vector<std::string> results;
    std::vector<void*> arguments;
};

// Dialogs are registered by text and id. Showing "A" again returns the same dialog; showing "B"
// closes "A", so one is open. m_ModalState[0] is 1 while a message dialog is open. GetMsgDlg finds
// registered dialogs open or not and logs an error for an unknown text.
TEST_F(Dialogs, TheSameTextGivesTheSameDialogAndOneIsOpen) {
    QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(log.Count("Initialize Fail"), 1u) << "no world: no own movie";
    EXPECT_EQ(a->GetType(), 10);
    EXPECT_TRUE(a->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0], 1);
    EXPECT_EQ(windows.ShowMsgDlg(u"A", 10), a);
    QelGuiMsgDlg* b = windows.ShowMsgDlg(u"B", 11);
    EXPECT_NE(b, a);
    EXPECT_FALSE(a->IsOpen());
    EXPECT_TRUE(b->IsOpen());
    EXPECT_EQ(windows.GetOpenMsgDlg(), b);
    EXPECT_EQ(windows.GetMsgDlg(u"A"), a) << "registered, open or not";
    EXPECT_EQ(windows.GetMsgDlg(u"none"), nullptr);
    EXPECT_EQ(log.Count("QelGuiWindowMgr::GetMsgDlg find error msg -> none"), 1u);
    // The functions went to the main movie.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "MsgDlgOpen(A,10)"), calls.end());
    // The short form uses id 2.
    EXPECT_EQ(windows.ShowMsgDlg(u"C")->GetType(), 2);
}

// Showing B while A has the focus calls A's callback with 7 while A is still open, then closes A,
// and closing clears that callback.
TEST_F(Dialogs, TheFocusedDialogHearsSevenBeforeTheNewOneOpens) {
    QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
    a->m_Callback = [&](int32_t code, QelGuiMsgDlg* dialog) {
        results.push_back("A " + std::to_string(code) + (dialog->IsOpen() ? " open" : " closed"));
    };
    QelGuiMsgDlg* b = windows.ShowMsgDlg(u"B", 11);
    EXPECT_EQ(results, (std::vector<std::string>{"A 7 open"}));
    EXPECT_FALSE(a->HasFocus());
    EXPECT_TRUE(b->HasFocus());
    EXPECT_EQ(windows.GetFocusMsgDlg(), b);
    EXPECT_FALSE(a->HasResultCallback()) << "closing forgets the callback";
}

// The same id 10 with a new text reuses the dialog and replaces its text. Both texts then find it,
// and one dialog stays registered.
TEST_F(Dialogs, ANewTextReusesTheDialogOfItsId) {
    QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
    QelGuiMsgDlg* again = windows.ShowMsgDlg(u"Other", 10);
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->GetText(), u"Other");
    EXPECT_EQ(windows.GetMsgDlg(u"A"), a);
    EXPECT_EQ(windows.GetMsgDlg(u"Other"), a);
    EXPECT_EQ(windows.GetMsgDlgs().size(), 1u);
}

// A dialog can be closed by its text, by the dialog itself, or by tag; an empty text is ignored.
// Each close here brings m_ModalState[0] back to 0.
TEST_F(Dialogs, ClosingByTextDialogAndTag) {
    QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
    windows.CloseMsgDlg(MoString());
    EXPECT_TRUE(a->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0], 1) << "an empty text changes nothing";
    windows.CloseMsgDlg(u"A");
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0], 0);
    windows.ShowMsgDlg(u"A", 10);
    windows.CloseMsgDlg(a);
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0], 0);

    QelGuiMsgDlg* b = windows.ShowMsgDlg(u"B", 11);
    b->SetTag(77);
    EXPECT_EQ(windows.FindMsgDlgByTag(77), b);
    EXPECT_EQ(windows.FindMsgDlgByTag(78), nullptr);
    windows.CloseMsgDlgByTag(77);
    EXPECT_FALSE(b->IsOpen());
    EXPECT_FALSE(windows.IsMsgDlgOpen());
    EXPECT_EQ(windows.GetOpenMsgDlg(), nullptr);
}

// With its live marks damaged the dialog still says it is open. The manager no longer reports it
// as the open one, and Close and OnDialogCallback record nothing.
TEST_F(Dialogs, AnOpenDialogWithDamagedMarksIsNotTheOpenOne) {
    QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
    a->DamageLiveMarks();
    EXPECT_TRUE(a->IsOpen());
    EXPECT_EQ(windows.GetOpenMsgDlg(), nullptr);
    // Every operation of a dialog without its marks does nothing.
    calls.clear();
    a->Close();
    EXPECT_TRUE(a->IsOpen());
    EXPECT_FALSE(a->OnDialogCallback(&main, "MsgDlg", "first@A"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Dialogs, CallbacksThatShowDialogsFromInsideTheWalks) {
    // A time-out callback and a replaced dialog's callback each show a new text: every dialog
    // is visited once, the new one waits for the next walk.
    QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
    // SetTimeOut arms a deadline kTimeOutMs ahead; reaching it answers code 8.
    a->SetTimeOut();
    a->m_Callback = [&](int32_t code, QelGuiMsgDlg*) {
        results.push_back("A " + std::to_string(code));
        QelGuiMsgDlg* made = windows.ShowMsgDlg(u"From A", 20);
        made->SetTimeOut();
        made->m_Callback = Record("FromA");
    };
    // Exactly the time-out elapses, so the next Update fires A once.
    clock.Advance(QelGuiBaseDlg::kTimeOutMs);
    windows.Update();
    EXPECT_EQ(results, (std::vector<std::string>{"A 8"}));
    QelGuiMsgDlg* fromA = windows.GetMsgDlg(u"From A");
    ASSERT_NE(fromA, nullptr);
    EXPECT_TRUE(fromA->IsOpen());
    // "From A" was armed at the current tick during the first walk, so a second Update at the same
    // tick doesn't fire it.
    windows.Update();
    EXPECT_EQ(results.size(), 1u) << "its deadline is still ahead";

    // Showing "C" first calls the focused "From A" with 7, whose callback shows "From code 7". C's
    // own open runs after that, so C ends up the one open dialog.
    fromA->m_Callback = [&](int32_t code, QelGuiMsgDlg*) {
        results.push_back("FromA " + std::to_string(code));
        windows.ShowMsgDlg(u"From code 7", 30);
    };
    windows.ShowMsgDlg(u"C", 40);
    EXPECT_EQ(results.back(), "FromA 7");
    EXPECT_TRUE(windows.GetMsgDlg(u"C")->IsOpen());
    EXPECT_FALSE(windows.GetMsgDlg(u"From code 7")->IsOpen());
    EXPECT_EQ(windows.GetOpenMsgDlg(), windows.GetMsgDlg(u"C"));
}

TEST_F(Dialogs, TheTimeOutAnswersEightOnceAlsoAcrossAWrapOfTheTickCount) {
    // The second start is 100 ticks below 0xFFFFFFFF, so the deadline lies past the 32-bit wrap.
    for (uint64_t start : {uint64_t(5000), uint64_t(0xFFFFFFFFull - 100)}) {
        SCOPED_TRACE(start);
        clock.SetTicks(start);
        results.clear();
        QelGuiMsgDlg* a = windows.ShowMsgDlg(u"A", 10);
        a->SetTimeOut();
        a->m_Callback = Record("A");
        // One tick short of the deadline nothing fires; the next tick fires 8 once. The extra
        // Update repeats nothing, as the time-out is reset to 0.
        clock.Advance(QelGuiBaseDlg::kTimeOutMs - 1);
        windows.Update();
        EXPECT_TRUE(results.empty());
        clock.Advance(1);
        windows.Update();
        windows.Update();
        EXPECT_EQ(results, (std::vector<std::string>{"A 8"}));
        EXPECT_FALSE(a->IsOpen());
        EXPECT_EQ(a->GetTimeOut(), 0u);
    }
}

// Each row shows a dialog of the type, sets the argument, sends "button@text" and checks the code
// and the argument the callback read. For example, "first" answers 0 on type 0, 1 on types 1, 2
// and 5, and nothing on type 3. "second" answers 0, "third" 5 and an unknown button 1.
TEST_F(Dialogs, TheButtonsAnswerByTypeAndArgument) {
    struct Case {
        int32_t type;
        const char* button;
        // 1 calls SetItemArg(42); 0, 3 and 4 go through SetCallbackArg, with null for 0 and
        // &callerValue otherwise.
        int32_t kind;  // -1: no argument set
        bool itemPresent;
        std::vector<std::string> expected;
        // Kind 0 makes the callback read the dialog itself, kind 1 the item 42, kinds 3 and 4 the
        // caller's pointer.
        int argument;  // 0 none, 1 the dialog, 2 the item, 3 the caller's value
    };
    const Case cases[] = {
        {0, "first", -1, false, {"cb 0"}, 0},
        {2, "first", -1, false, {"cb 1"}, 0},
        {1, "first", -1, false, {"cb 1"}, 0},
        {5, "first", -1, false, {"cb 1"}, 0},
        {3, "first", -1, false, {}, 0},
        {2, "second", -1, false, {"cb 0"}, 0},
        {0, "third", -1, false, {"cb 5"}, 0},
        {0, "stray", -1, false, {"cb 1"}, 0},
        {0, "first", 0, false, {"cb 0"}, 1},
        {0, "stray", 0, false, {"cb 1"}, 1},
        {0, "first", 1, true, {"cb 0"}, 2},
        {0, "second", 1, true, {"cb 0"}, 2},
        {0, "first", 1, false, {}, 0},
        {0, "stray", 1, false, {}, 0},
        {0, "first", 4, false, {"cb 0"}, 3},
        {0, "first", 3, false, {"cb 0"}, 3},
    };
    // Static so one address serves every row.
    static int callerValue = 0;
    PutItem42(items);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " type " + std::to_string(c.type) + " kind " + std::to_string(c.kind));
        results.clear();
        arguments.clear();
        // Item 42 is present only in rows marked itemPresent.
        items.DeleteAll();
        if (c.itemPresent) PutItem42(items);
        // Rows of the same type share the text, so they reuse one dialog.
        QelGuiMsgDlg* dialog = windows.ShowMsgDlg(u"Question " + Utf8ToWide(std::to_string(c.type).c_str()), c.type);
        dialog->m_Callback = Record("cb");
        if (c.kind == 1)
            dialog->SetItemArg(42);
        else if (c.kind >= 0)
            dialog->SetCallbackArg(c.kind == 0 ? nullptr : &callerValue, c.kind);
        // The dialog is addressed by its own text after the '@'.
        const std::string args = std::string(c.button) + "@" + plat::Utf16ToUtf8Lossy(dialog->GetText());
        const bool answer = dialog->OnDialogCallback(&main, "MsgDlg", args.c_str());
        EXPECT_EQ(results, c.expected);
        // Only kind 1 without the item makes the call return false; no callback runs then.
        EXPECT_EQ(answer, !(c.kind == 1 && !c.itemPresent));
        // The dialog closes in every row, also where no callback ran.
        EXPECT_FALSE(dialog->IsOpen());
        if (!c.expected.empty()) {
            void* expected = c.argument == 1   ? static_cast<void*>(dialog)
                             : c.argument == 2 ? static_cast<void*>(items.FindItem(42))
                             : c.argument == 3 ? static_cast<void*>(&callerValue)
                                               : nullptr;
            ASSERT_EQ(arguments.size(), 1u);
            EXPECT_EQ(arguments[0], expected);
        }
    }
}

// Enter sends MsgDlgOnKeyPressed(enter) and answers 1. "MsgDlgOk" closes without a callback and
// drops the pending move. "onCheckField" sets g_bGuiMouseTaken. "StopDragDlg" clears the manager's
// drag flag.
TEST_F(Dialogs, TheOtherMessageDialogCommandsAndTheEnterKey) {
    QelGuiMsgDlg* dialog = windows.ShowMsgDlg(u"A", 0);
    dialog->m_Callback = Record("A");
    dialog->SetPendingMove(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(dialog->HasPendingMove());
    calls.clear();
    EXPECT_EQ(dialog->OnCountBoxOk(), 1);
    EXPECT_EQ(calls, Calls{"MsgDlgOnKeyPressed(enter)"});
    EXPECT_TRUE(dialog->OnDialogCallback(&main, "MsgDlgOk", ""));
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_FALSE(dialog->HasPendingMove());
    g_bGuiMouseTaken = 0;
    EXPECT_TRUE(dialog->OnDialogCallback(&main, "onCheckField", ""));
    EXPECT_EQ(g_bGuiMouseTaken, 1);
    g_bGuiMouseTaken = 0;
    windows.m_bDialogDrag = 1;
    EXPECT_TRUE(dialog->OnDialogCallback(&main, "StopDragDlg", ""));
    EXPECT_EQ(windows.m_bDialogDrag, 0);
    // A dialog that may not close stays open.
    windows.ShowMsgDlg(u"A", 0);
    // CloseAllMsgDlg skips a dialog that may not close.
    dialog->SetCloseAllowed(false);
    windows.CloseAllMsgDlg();
    EXPECT_TRUE(dialog->IsOpen());
    dialog->SetCloseAllowed(true);
    windows.CloseAllMsgDlg();
    EXPECT_FALSE(dialog->IsOpen());
}

TEST_F(Dialogs, TheRoutesOfTheMainMovieReachTheDialogs) {
    QelGuiMsgDlg* dialog = windows.ShowMsgDlg(u"Quit?", 2);
    dialog->m_Callback = Record("quit");
    // Without a '@' the send fails and the dialog stays open; an unknown text after '@' still
    // answers true.
    EXPECT_FALSE(main.Send("MsgDlg", "first")) << "one field";
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_TRUE(main.Send("MsgDlg", "second@Quit?"));
    EXPECT_EQ(results, (std::vector<std::string>{"quit 0"}));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(main.Send("MsgDlg", "first@unknown"));

    // Escape leaves the windows alone while a message dialog is open.
    TestWindow window(&windows, &calls, "w");
    window.Open(true, 300);
    windows.ShowMsgDlg(u"Quit?", 2);
    // Escape answers true but leaves the window open while a message dialog is open; with none
    // open it closes the window.
    EXPECT_TRUE(windows.CloseLastOpenedWindow());
    EXPECT_TRUE(window.IsOpen());
    windows.CloseAllMsgDlg();
    EXPECT_TRUE(windows.CloseLastOpenedWindow());
    EXPECT_FALSE(window.IsOpen());
}

// Outside the zone flow an input dialog closes the open message dialog. m_ModalState[1] counts the
// open input dialog. CloseAllInputDlg forgets the texts, yet showing the same id again returns the
// same dialog with the new text.
TEST_F(Dialogs, TheInputDialogsOfTheRegistry) {
    // Outside the zone flow every dialog closes first.
    QelGuiMsgDlg* message = windows.ShowMsgDlg(u"M", 3);
    QelGuiInputDlg* input = windows.ShowInputDlg(u"Name?", 16, 5, false);
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(message->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0], 0);
    EXPECT_EQ(windows.m_ModalState[1], 1);
    EXPECT_TRUE(input->IsOpen());
    EXPECT_EQ(input->GetFirstParam(), 16);
    EXPECT_EQ(input->GetSecondParam(), 5);
    EXPECT_EQ(windows.GetInputDlg(u"Name?"), input);
    EXPECT_EQ(windows.GetOpenInputDlg(), input);
    // No game runs the zone flow: nothing was shown on the main movie.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InputDlgOpen(Name?,16,5,0)"), 0);

    windows.CloseAllInputDlg();
    EXPECT_FALSE(input->IsOpen());
    EXPECT_EQ(windows.GetInputDlg(u"Name?"), nullptr) << "the texts are forgotten";
    EXPECT_EQ(windows.GetOpenInputDlg(), nullptr);
    EXPECT_EQ(windows.ShowInputDlg(u"Other", 8, 5, true), input) << "the dialog stays for its id";
    EXPECT_EQ(input->GetText(), u"Other");
    EXPECT_TRUE(input->IsNumericOnly());
    windows.CloseInputDlg(u"Other");
    EXPECT_FALSE(input->IsOpen());
    EXPECT_EQ(windows.m_ModalState[1], 0);

    windows.ShowInputDlg(u"Other", 8, 5, true);
    windows.ShowMsgDlg(u"M", 3);
    // CloseAllDialogs closes both kinds and leaves both modal counters at 0.
    windows.CloseAllDialogs();
    EXPECT_FALSE(input->IsOpen());
    EXPECT_FALSE(message->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0] + windows.m_ModalState[1], 0);
}

// In the zone flow the message dialog stays open and the input dialog talks to the main movie.
// Opening sends SetInputDlgSetMsg then InputDlgOpen with the numeric flag as 0. Closing sends
// InputDlgClose, SetFocus and InputTextKillFocus.
TEST_F(Dialogs, InTheZoneFlowTheInputDialogLeavesMessagesOpenAndUsesTheMainMovie) {
    SetFlow(QelGame::kFlowZone);
    QelGuiMsgDlg* message = windows.ShowMsgDlg(u"M", 3);
    calls.clear();
    QelGuiInputDlg* input = windows.ShowInputDlg(u"Name?", 16, 5, false);
    EXPECT_TRUE(message->IsOpen());
    EXPECT_TRUE(input->IsOpen());
    EXPECT_EQ(calls, (Calls{"SetInputDlgSetMsg(Name?)", "InputDlgOpen(Name?,16,5,0)"}));
    calls.clear();
    input->Close();
    EXPECT_EQ(calls, (Calls{"InputDlgClose(Name?)", "SetFocus()", "InputTextKillFocus()"}));
    EXPECT_EQ(input->OnCountBoxOk(), 0) << "no own movie";
    SetFlow(QelGame::kFlowNone);
}

// A numeric dialog restricts its field on onInit. "ok" with no text or "12a" posts chat messages
// with id 3 and clears the field without a callback. "120" answers "120 0", closes and drops the
// callback. Text after the title keeps its '@'. Cancel gives an empty text and 1.
TEST_F(Dialogs, TheInputDialogsCommands) {
    QelGuiInputDlg* input = windows.ShowInputDlg(u"Count?", 4, 7, true);
    std::vector<std::string> texts;
    input->SetTextCallback([&](const MoString& text, int32_t result, QelGuiInputDlg*) {
        texts.push_back(plat::Utf16ToUtf8Lossy(text) + " " + std::to_string(result));
    });
    calls.clear();
    EXPECT_TRUE(main.Send("InputDlg@onInit", "Count?"));
    EXPECT_EQ(calls, Calls{"mc_InputDlg.InputRestrictNumber()"});
    calls.clear();
    EXPECT_FALSE(main.Send("InputDlg@ok", "Count?"));
    EXPECT_FALSE(main.Send("InputDlg@ok", "Count?@12a"));
    EXPECT_EQ(calls, (Calls{"chat-id 3 IDS_INPUT_CONTENTSL", "chat-id 3 IDS_INPUT_CONTENT_ONLYNUM",
                            "mc_InputDlg.ClearInput()"}));
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(input->IsOpen());
    EXPECT_TRUE(main.Send("InputDlg@ok", "Count?@120"));
    EXPECT_EQ(texts, (std::vector<std::string>{"120 0"}));
    EXPECT_FALSE(input->IsOpen());
    EXPECT_FALSE(input->HasTextCallback());

    windows.ShowInputDlg(u"Name?", 16, 8, false);
    QelGuiInputDlg* name = windows.GetInputDlg(u"Name?");
    name->SetTextCallback([&](const MoString& text, int32_t result, QelGuiInputDlg*) {
        texts.push_back(plat::Utf16ToUtf8Lossy(text) + " " + std::to_string(result));
    });
    EXPECT_TRUE(main.Send("InputDlg@ok", "Name?@a@b"));
    EXPECT_EQ(texts.back(), "a@b 0") << "the entered text keeps its @";
    windows.ShowInputDlg(u"Name?", 16, 8, false);
    name->SetTextCallback([&](const MoString& text, int32_t result, QelGuiInputDlg*) {
        texts.push_back(plat::Utf16ToUtf8Lossy(text) + " " + std::to_string(result));
    });
    EXPECT_TRUE(main.Send("InputDlg@cancel", "Name?@typed"));
    EXPECT_EQ(texts.back(), " 1");
    EXPECT_FALSE(main.Send("InputDlg@ok", "Nobody@x")) << "no dialog of the text";
    EXPECT_FALSE(name->OnDialogCallback(&main, "InputDlg", "Name?")) << "no event";
}

TEST_F(Dialogs, TheInputDialogsTextFocus) {
    QelGuiInputDlg* input = windows.ShowInputDlg(u"Name?", 16, 8, false);
    calls.clear();
    // Gaining focus records SetFlashTextFocus(1) then InputTextKillFocus().
    EXPECT_TRUE(input->OnDialogCallback(&main, "TextFucusInput@1", "typed"));
    EXPECT_TRUE(windows.HasTextFocus());
    EXPECT_EQ(calls, (Calls{"SetFlashTextFocus(1)", "InputTextKillFocus()"}));
    // While the dialog is open the focus stays.
    EXPECT_TRUE(input->OnDialogCallback(&main, "TextFucusInput@0", ""));
    EXPECT_TRUE(windows.HasTextFocus());
    windows.CloseAllInputDlg();
    windows.SetTextFocus(true);
    calls.clear();
    // While the game's input lock is set the focus isn't dropped; once cleared it is, recording
    // SetFlashTextFocus(0).
    game->m_bInputLock = 1;
    EXPECT_TRUE(input->OnDialogCallback(&main, "TextFucusInput@0", ""));
    EXPECT_TRUE(windows.HasTextFocus()) << "the input lock keeps it";
    game->m_bInputLock = 0;
    EXPECT_TRUE(input->OnDialogCallback(&main, "TextFucusInput@0", ""));
    EXPECT_FALSE(windows.HasTextFocus());
    EXPECT_EQ(calls, Calls{"SetFlashTextFocus(0)"});
}

// ShowAFKModal reuses the open away input: its old callback hears 1, then it reopens with its
// title and the given text. On "ok" the text is filtered, and "a bad day" becomes a request of "a
// *** day" with true. Cancel requests nothing.
TEST_F(Dialogs, TheAwayInputFiltersTheTextForTheLocalPlayer) {
    // In the zone flow the open input stays open, with the callbacks it had.
    SetFlow(QelGame::kFlowZone);
    QelGuiInputDlg* input = windows.ShowInputDlg(u"IDS_INPUT_AFK_MSG", 20, 1, false);
    input->m_Callback = [&](int32_t code, QelGuiInputDlg*) { results.push_back("earlier " + std::to_string(code)); };
    input->SetTextCallback([](const MoString&, int32_t, QelGuiInputDlg*) {});
    calls.clear();
    windows.ShowAFKModal(u"gone");
    EXPECT_EQ(results, (std::vector<std::string>{"earlier 1"}));
    EXPECT_EQ(calls, (Calls{"SetInputDlgSetMsg(IDS_INPUT_AFK_MSG)", "InputDlgOpen(IDS_INPUT_AFK_MSG,20,1,0)",
                            "mc_InputDlg.InputDlgTitle(IDS_INPUT_AFK_MSG,IDS_CHAT_AFK)",
                            "mc_InputDlg.InputDlgInputText(IDS_INPUT_AFK_MSG,gone)"}));
    EXPECT_EQ(input->GetFirstParam(), 20);
    calls.clear();
    // The local character with id 7 records each away request as a flag and a text.
    auto* me = static_cast<chartest::TestMyCharacter*>(game->SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(7)));
    EXPECT_TRUE(main.Send("InputDlg@ok", "IDS_INPUT_AFK_MSG@a bad day"));
    EXPECT_EQ(calls.front(), "filter a bad day");
    ASSERT_EQ(me->afkRequests.size(), 1u);
    EXPECT_TRUE(me->afkRequests[0].first);
    EXPECT_EQ(me->afkRequests[0].second, u"a *** day");
    // A cancel requests nothing.
    windows.ShowAFKModal(u"gone");
    EXPECT_TRUE(main.Send("InputDlg@cancel", "IDS_INPUT_AFK_MSG@"));
    EXPECT_EQ(me->afkRequests.size(), 1u);
    SetFlow(QelGame::kFlowNone);
}

// Opening a window closes the password input only while m_ModalState[1] is set, posting
// IDS_CLOSE_WINDOW to chat with id 3. With the counter at 0 it stays open. CloseRvRPasswordDlg
// closes it directly.
TEST_F(Dialogs, AnOpeningWindowClosesTheFocusedPasswordInput) {
    QelGuiInputDlg* password = windows.ShowInputDlg(u"IDS_RVREVENT_INPUT_PASSWORD", 8, 9, true);
    TestWindow window(&windows, &calls, "w");
    // The password dialog opening itself keeps it.
    EXPECT_TRUE(password->IsOpen());
    windows.m_ModalState[1] = 0;
    window.Open(true, 300);
    EXPECT_TRUE(password->IsOpen()) << "without the input focus";
    windows.m_ModalState[1] = 1;
    calls.clear();
    window.Open(true, 300);
    EXPECT_FALSE(password->IsOpen());
    EXPECT_EQ(windows.m_ModalState[1], 0);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "chat-id 3 IDS_CLOSE_WINDOW"), calls.end());

    windows.ShowInputDlg(u"IDS_RVREVENT_INPUT_PASSWORD", 8, 9, true);
    windows.CloseRvRPasswordDlg();
    EXPECT_FALSE(password->IsOpen());
}

// With count 1, minimum 1 and maximum 10, the number after '@' is the shown count. "Plus@4" sets
// 5, and "Plus@10" would give 11, so nothing. "Minus@5" sets 4, and "Minus@1" would give 0, so
// nothing. Missing or malformed numbers do nothing. "Ok@11" and "Ok@0" post too-many and
// too-small; "Ok@6" sets 6 and closes.
TEST_F(Dialogs, TheCountBoxDialogKeepsItsCountWithinTheLimits) {
    QelGuiCountBoxDlg box(&windows);
    box.Init();
    EXPECT_EQ(box.GetWindowName(), u"CountBoxDlg");
    box.SetMinimum(1);
    box.SetMaximum(300);
    EXPECT_EQ(box.GetMaximum(), 255) << "a split moves at most one byte of items";
    box.SetMaximum(10);
    box.SetCount(1);
    box.OpenForSplit(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(box.IsOpen());
    EXPECT_EQ(box.OnCountBoxOk(), 1);
    struct Case {
        const char* args;
        std::vector<std::string> expected;
        bool open;
    };
    const Case cases[] = {
        {"Plus@10", {}, true},
        {"Plus@4", {"SetCountText(5)"}, true},
        {"Minus@1", {}, true},
        {"Minus@5", {"SetCountText(4)"}, true},
        {"Plus", {}, true},
        {"Plus@", {}, true},
        {"Plus@x", {}, true},
        {"Plus@70000", {}, true},
        {"Plus@-1", {}, true},
        {"Plus@7x", {}, true},
        {"Ok@11", {"chat-id 3 IDS_BUY_MSG_BOX_TOO_MANY_ITEM"}, true},
        {"Ok@0", {"chat-id 3 IDS_BUY_MSG_BOX_TOO_SMALL_ITEM"}, true},
        {"Unknown@3", {}, true},
        {"Ok@6", {"SetCountText(6)", "ClearCountBox()"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        calls.clear();
        box.OnActionScriptCallback(u"", c.args);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(box.IsOpen(), c.open);
    }
    EXPECT_EQ(box.GetCount(), 6);
    // 600 is cut to 255 as well, so "Ok@300" is too many and the box stays open.
    box.SetMaximum(600);
    box.OpenForSplit(1, 2, 3, 4, 5, 6);
    calls.clear();
    box.OnActionScriptCallback(u"", "Ok@300");
    EXPECT_EQ(calls, Calls{"chat-id 3 IDS_BUY_MSG_BOX_TOO_MANY_ITEM"});
    EXPECT_TRUE(box.IsOpen());
    box.OnActionScriptCallback(u"", "Close");
    EXPECT_FALSE(box.IsOpen());
    EXPECT_EQ(box.OnCountBoxOk(), 0);
}

// Across 2000 rounds, commands and arguments are glued from pieces, including stray '@', non-ASCII
// bytes, "65536" and empty strings, then sent to every handler. Passing means no handler crashes
// or hangs.
TEST_F(Dialogs, HostileCommandsOnlyGetAnswers) {
    QelGuiMsgDlg* message = windows.ShowMsgDlg(u"M", 2);
    QelGuiInputDlg* input = windows.ShowInputDlg(u"I", 5, 6, true);
    QelGuiCountBoxDlg box(&windows);
    box.Init();
    box.SetMaximum(20);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        // A fixed seed makes each run send the same sequence; the low 8 bits are dropped.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const char* pieces[] = {"MsgDlg", "InputDlg", "@", "ok", "cancel", "onInit", "first", "second", "third",
                            "TextFucusInput", "1", "0", "M", "I", "Plus", "Minus", "Ok", "Close", "\xff", "-",
                            "65536", "", "@@", "\xe2\x82"};
    for (int round = 0; round < 2000; ++round) {
        std::string command, arguments;
        for (uint32_t n = next() % 5; n > 0; --n) command += pieces[next() % std::size(pieces)];
        for (uint32_t n = next() % 5; n > 0; --n) arguments += pieces[next() % std::size(pieces)];
        if (next() % 3 == 0) {
            // A callback that shows its own dialog again, so a reply can run while that dialog is
            // being shown.
            message->m_Callback = [&](int32_t, QelGuiMsgDlg*) { windows.ShowMsgDlg(u"M", 2); };
            windows.ShowMsgDlg(u"M", 2);
        }
        if (next() % 3 == 0) windows.ShowInputDlg(u"I", 5, 6, true);
        message->OnDialogCallback(&main, command.c_str(), arguments.c_str());
        input->OnDialogCallback(&main, command.c_str(), arguments.c_str());
        box.OnActionScriptCallback(u"", arguments.c_str());
        windows.OnActionScriptCallback(&main, command.c_str(), arguments.c_str());
        calls.clear();
    }
    SUCCEED();
}

}  // namespace

namespace {

// A count box of the tests: it records the codes its clip's commands give.
class TestCountBox : public QelGuiCountBox {
public:
    // codes_ is not owned and must outlive the box.
    TestCountBox(QelGuiWindowMgr* owner, std::vector<std::string>* codes) : QelGuiCountBox(owner), codes_(codes) {}
    // Only names the box and sets m_bInit; the name shows up in "OpenCountBox(TestCountBox,1)".
    void Init() override {
        m_strWindowName = u"TestCountBox";
        m_bInit = 1;
    }
    // Records "code count" in place of acting on the command.
    void OnCountBoxCommand(int32_t code, uint16_t count) override {
        codes_->push_back(std::to_string(code) + " " + std::to_string(count));
    }

private:
    std::vector<std::string>* codes_;
};

// Before Init, SetRange(30) gives minimum 1 and count 1, and SetCount(7) sends nothing and reads
// back 1 until Init applies 7. Close gives 50054 with count 0; Plus, Minus and Ok give 50050,
// 50051 and 50052 with the parsed count. Counts outside 0..65535, malformed counts or missing
// counts give nothing.
TEST_F(Dialogs, TheCountBoxTurnsItsClipsCommandsIntoCodes) {
    std::vector<std::string> codes;
    TestCountBox box(&windows, &codes);
    box.SetRange(30);
    EXPECT_EQ(box.GetMinimum(), 1);
    EXPECT_EQ(box.GetCount(), 1) << "the minimum before Init";
    box.SetCount(7);
    EXPECT_TRUE(calls.empty()) << "no count text before Init";
    EXPECT_EQ(box.GetCount(), 1);
    box.Init();
    EXPECT_EQ(box.GetCount(), 7);

    struct Case {
        std::vector<MoString> args;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {{u"Close"}, {"50054 0"}},
        {{u"Plus", u"4"}, {"50050 4"}},
        {{u"Minus", u"65535"}, {"50051 65535"}},
        {{u"Ok", u"0"}, {"50052 0"}},
        {{u"Plus"}, {}},
        {{u"Ok", u""}, {}},
        {{u"Ok", u"x"}, {}},
        {{u"Ok", u"70000"}, {}},
        {{u"Ok", u"-1"}, {}},
        {{u"Ok", u"7x"}, {}},
        {{u"Other", u"3"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        codes.clear();
        box.HandleMovieCommand(c.args);
        EXPECT_EQ(codes, c.codes) << (c.args.empty() ? std::string("(none)") : U8(c.args[0]));
    }
    calls.clear();
    box.HandleMovieCommand({u"onInit"});
    // onInit sends the range as minimum 1 and maximum 30.
    EXPECT_EQ(calls, Calls{"SetCountboxRange(1,30)"});

    EXPECT_EQ(box.OnCountBoxOk(), 0) << "closed";
    calls.clear();
    box.SetOpenFlag(true);
    // OpenWithMove keeps the places (source 1, target y 6) and makes the box the manager's current
    // count box.
    box.OpenWithMove(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(windows.m_pCurrentCountBox, &box);
    EXPECT_EQ(box.GetSourcePlace(), 1u);
    EXPECT_EQ(box.GetTargetY(), 6);
    EXPECT_EQ(calls, Calls{"OpenCountBox(TestCountBox,1)"});
    calls.clear();
    EXPECT_EQ(box.OnCountBoxOk(), 1);
    box.SetCount(9);
    // Clear sends the current count 9, clears the clip, and the manager drops the box as current.
    box.Clear();
    EXPECT_EQ(calls, (Calls{"mc_countbox.OnOkButtonClick()", "SetCountText(9)", "ClearCountBox()"}));
    EXPECT_EQ(windows.m_pCurrentCountBox, nullptr);

    // Hostile argument lists only give codes.
    uint32_t seed = 99;
    const MoString pieces[] = {u"Plus", u"Minus", u"Ok", u"Close", u"onInit", u"", u"-", u"65536", u"12", u"\xD800"};
    for (int round = 0; round < 500; ++round) {
        std::vector<MoString> args;
        // The top three bits give 0 to 7 arguments per round.
        for (uint32_t n = (seed = seed * 1103515245u + 12345u) >> 29; n > 0; --n)
            args.push_back(pieces[((seed = seed * 1103515245u + 12345u) >> 8) % std::size(pieces)]);
        box.HandleMovieCommand(args);
    }
}

// Before windows.Init there is no count-box dialog, so its route answers false. "TextFucusInput@1"
// keeps the argument as the focus text; losing focus is refused while an input dialog is open and
// accepted after it closes.
TEST_F(Dialogs, TheManagersRoutesOfTheCountBoxDialogAndTheInputFocus) {
    EXPECT_FALSE(main.Send("CountBoxDlg", "Close")) << "no count-box dialog without Init";
    QelGuiInputDlg* input = windows.ShowInputDlg(u"Name?", 16, 8, false);
    EXPECT_FALSE(main.Send("InputDlg@ok", "")) << "no dialog of the empty text";
    calls.clear();
    EXPECT_TRUE(main.Send("TextFucusInput@1", "typed"));
    EXPECT_EQ(windows.GetFocusText(), u"typed");
    EXPECT_TRUE(main.Send("TextFucusInput@0", ""));
    EXPECT_TRUE(windows.HasTextFocus()) << "an open input dialog keeps the focus";
    input->Close();
    EXPECT_TRUE(main.Send("TextFucusInput@0", ""));
    EXPECT_FALSE(windows.HasTextFocus());
}

// windows.Init makes the count-box dialog and the notice reachable by their rows. Clear closes
// every dialog, zeroes both modal counters and drops the notice, yet keeps the registered message
// dialog, logging its end once.
TEST_F(Dialogs, ClearClosesTheDialogsAndKeepsThemForTheNextInit) {
    windows.Init();
    QelGuiMsgDlg* message = windows.ShowMsgDlg(u"M", 3);
    QelGuiInputDlg* input = windows.ShowInputDlg(u"I", 3, 4, false);
    windows.ShowMsgDlg(u"M", 3);
    auto* box = dynamic_cast<QelGuiCountBoxDlg*>(windows.GetRow(QelGuiWindowMgr::kRowCountBox));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetWindowName(), u"CountBoxDlg");
    EXPECT_TRUE(main.Send("CountBoxDlg", "Close"));
    ASSERT_NE(windows.GetNotice(), nullptr);
    EXPECT_EQ(windows.GetNotice(), static_cast<QelGuiNotice*>(windows.GetRow(QelGuiWindowMgr::kRowNotice)));
    EXPECT_TRUE(main.Send("GameNotice@Anything", "x"));
    windows.Clear();
    EXPECT_FALSE(message->IsOpen());
    EXPECT_FALSE(input->IsOpen());
    EXPECT_EQ(windows.m_ModalState[0] + windows.m_ModalState[1], 0);
    EXPECT_EQ(windows.GetNotice(), nullptr);
    EXPECT_EQ(windows.GetMsgDlg(u"M"), message);
    EXPECT_EQ(log.Count("QelGuiWindowMgr::Clear  Dialog Clear End"), 1u);
}

}  // namespace
