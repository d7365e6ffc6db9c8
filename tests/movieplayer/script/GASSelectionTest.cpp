// The Selection object: focus through the root, the focused text field's selection, the
// focus options and functions of the extensions, onSetFocus and the queued focus change.
#include "movieplayer/script/GASSelection.h"

#include <gtest/gtest.h>

#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::InterpreterTest;
using scripttest::TestRootServices;
using scripttest::TestSprite;

// Adds btn and field under the root and registers field as the services' text field. Caret and
// selection queries reflect the services' values only while that field has focus.
class SelectionTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        button = movie->Root()->AddChild("btn");
        field = movie->Root()->AddChild("field");
        Services().textField = field;
    }
    TestRootServices& Services() { return movie->requests.services; }
    TestSprite* button = nullptr;
    TestSprite* field = nullptr;
};

// Focus starts as null. setFocus accepts a clip or a path string. A path that names nothing still
// returns true but leaves focus null. setFocus with no argument returns false, and calling
// Selection itself as a function returns null.
TEST_F(SelectionTest, SetFocusAndGetFocus) {
    RunScript(R"(
        trace(Selection.getFocus());
        trace(Selection.setFocus(btn));
        trace(Selection.getFocus());
        trace(Selection.setFocus(null));
        trace(Selection.getFocus());
        trace(Selection.setFocus('btn'));
        trace(Selection.getFocus());
        trace(Selection.setFocus('nothing'));
        trace(Selection.getFocus());
        trace(Selection.setFocus());
        trace(Selection());
    )");
    EXPECT_EQ(TraceText(), "null|true|_level0.btn|true|null|true|_level0.btn|true|null|false|null");
}

// Before focus, all three indices read -1. Once field is focused they come from the services: 3,
// 1, 4. setSelection() with no arguments selects 0 to 2147483647, and setSelection(2, 5) is
// written back to the services. While btn has focus the caret reads -1, and setSelection(7, 8)
// leaves the services' selectionBegin at 2.
TEST_F(SelectionTest, CaretAndSelectionOfTheFocusedField) {
    Services().caret = 3;
    Services().selectionBegin = 1;
    Services().selectionEnd = 4;
    RunScript(R"(
        trace(Selection.getCaretIndex() + ' ' + Selection.getBeginIndex() + ' ' + Selection.getEndIndex());
        Selection.setFocus(field);
        trace(Selection.getCaretIndex() + ' ' + Selection.getBeginIndex() + ' ' + Selection.getEndIndex());
        Selection.setSelection();
        trace(Selection.getBeginIndex() + ' ' + Selection.getEndIndex());
        Selection.setSelection(2, 5);
        trace(Selection.getBeginIndex() + ' ' + Selection.getEndIndex());
        Selection.setFocus(btn);
        Selection.setSelection(7, 8);
        trace(Selection.getCaretIndex());
    )");
    EXPECT_EQ(TraceText(), "-1 -1 -1|3 1 4|0 2147483647|2 5|-1");
    EXPECT_EQ(Services().selectionBegin, 2);
}

TEST_F(SelectionTest, FocusOptionsAndModalClipWithTheExtensions) {
    // disableFocusKeys reads true both before and after gfxExtensions is set.
    // alwaysEnableArrowKeys reads undefined after being set. modalClip starts null, takes a clip,
    // and goes back to null when given a number.
    RunScript(R"(
        Selection.disableFocusKeys = true;
        trace(Selection.disableFocusKeys);
        _global.gfxExtensions = true;
        Selection.disableFocusKeys = true;
        trace(Selection.disableFocusKeys);
        Selection.alwaysEnableArrowKeys = true;
        Selection.alwaysEnableArrowKeys = false;
        trace(Selection.alwaysEnableArrowKeys);
        trace(Selection.modalClip);
        Selection.modalClip = btn;
        trace(Selection.modalClip);
        Selection.modalClip = 5;
        trace(Selection.modalClip);
    )");
    EXPECT_EQ(TraceText(), "true|true|undefined|null|_level0.btn|null");
    // These check two 2-bit fields of movie->flags after the script: the one at bit 30 holds 1,
    // the one at bit 24 holds 0.
    EXPECT_EQ((movie->flags >> 30) & 3u, 1u);
    EXPECT_EQ((movie->flags >> 24) & 3u, 0u);
    // The root's own setting 2 reads false.
    movie->flags = (movie->flags & ~(3u << 22)) | (2u << 22);
    ClearLog();
    RunScript("trace(Selection.disableFocusAutoRelease);");
    EXPECT_EQ(TraceText(), "false");
}

// Each captureFocus returns the services' moveFocusAnswer. The first call records a move with key
// 9. moveFocus with an unknown direction or with no arguments returns undefined and records
// nothing. 'ShiftTab' records key 9 with shift, starts at btn and has the search flag set. 'up'
// records key 38 and starts from field, the focus left by the previous move. captureFocus(false)
// counts one focus release.
TEST_F(SelectionTest, CaptureAndMoveFocus) {
    Services().moveFocusAnswer = field;
    RunScript(R"(
        _global.gfxExtensions = true;
        trace(Selection.captureFocus());
        trace(Selection.moveFocus('sideways'));
        trace(Selection.moveFocus('ShiftTab', btn, true));
        trace(Selection.moveFocus('up'));
        trace(Selection.moveFocus());
        trace(Selection.captureFocus(false));
    )");
    EXPECT_EQ(TraceText(), "_level0.field|undefined|_level0.field|_level0.field|undefined|_level0.field");
    ASSERT_EQ(Services().focusMoves.size(), 3u);
    EXPECT_EQ(Services().focusMoves[0].key, 9);
    EXPECT_EQ(Services().focusMoves[1].key, 9);
    EXPECT_TRUE(Services().focusMoves[1].shift);
    EXPECT_EQ(Services().focusMoves[1].start, button);
    EXPECT_TRUE(Services().focusMoves[1].search);
    EXPECT_EQ(Services().focusMoves[2].key, 38);
    EXPECT_EQ(Services().focusMoves[2].start, field);
    EXPECT_EQ(Services().focusReleases, 1);
}

TEST_F(SelectionTest, OnSetFocusAndTheQueuedFocusChange) {
    // With no listener registered yet, this notification produces no trace.
    GASSelection::NotifySetFocus(Env(), nullptr, button);
    RunScript(R"(
        var l = { onSetFocus: function(a, b) { trace('focus ' + a + ' ' + b); } };
        Selection.addListener(l);
    )");
    // Listeners receive the old and the new focus, and a null old focus prints as null.
    GASSelection::NotifySetFocus(Env(), nullptr, button);
    GASSelection::NotifySetFocus(Env(), button, field);
    EXPECT_EQ(TraceText(), "focus null _level0.btn|focus _level0.btn _level0.field");
    // Queued focus changes reach the services only when the native queue runs. They then complete
    // in queue order, and a null target is kept.
    GASSelection::QueueFocusChange(Env(), button, 3);
    GASSelection::QueueFocusChange(Env(), nullptr, 0);
    EXPECT_TRUE(Services().focusCompletions.empty());
    Services().RunNativeQueue();
    ASSERT_EQ(Services().focusCompletions.size(), 2u);
    EXPECT_EQ(Services().focusCompletions[0].first, button);
    EXPECT_EQ(Services().focusCompletions[0].second, 3);
    EXPECT_EQ(Services().focusCompletions[1].first, nullptr);
}

}  // namespace
