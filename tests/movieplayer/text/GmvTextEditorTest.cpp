// The editor over a laid-out view: keys through the default key map, typing, the mouse,
// the clipboard, the caret's blink and the composition string.
#include "movieplayer/text/GmvTextEditor.h"

#include <gtest/gtest.h>

#include "LayoutTestSupport.h"
#include "movieplayer/kernel/GTimer.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/text/GmvTextClipboard.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextKeyMap.h"
#include "platform/time/Clock.h"

namespace {

using layouttest::LayoutTest;
using texttest::Paragraphs;
using texttest::Show;

// Key codes by value, as the default key map binds them; 'A', 'C' and 'V' are used as plain
// character codes.
enum : int32_t { VK_BACK = 8, VK_RETURN = 13, VK_SHIFT = 16, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_RIGHT = 39,
                 VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46 };
// Modifier bits with the same values the key map lookups use.
enum : uint32_t { Shift = 1, Ctrl = 2 };

// Each test gets a fresh clipboard, a default key map and a selectable editor attached to the
// LayoutTest view, and every change notification is counted in changes.
class TextEditorTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        clipboard = GCountedRef<GmvTextClipboard>::Adopt(new GmvTextClipboard);
        // InitDefaults returns the map itself, which lets the new map be filled and adopted in one
        // expression.
        keys = GCountedRef<GmvTextKeyMap>::Adopt((new GmvTextKeyMap)->InitDefaults());
        editor = GCountedRef<GmvTextEditor>::Adopt(new GmvTextEditor(view.Get(), clipboard.Get(), keys.Get()));
        editor->SetSelectable(true);
        // The handler receives &changes as its user pointer and increments it once per text-change
        // notification.
        editor->SetTextChangedHandler([](void* user) { ++*static_cast<int*>(user); }, &changes);
        view->SetEditor(editor.Get());
    }
    void TearDown() override {
        // The editor is detached from the view before the references are cleared, so the view is
        // never left pointing at an editor that is being torn down.
        view->SetEditor(nullptr);
        editor.Clear();
        keys.Clear();
        clipboard.Clear();
        LayoutTest::TearDown();
    }
    // Replacing the view's text directly bypasses the editor, so OnDocumentChanged is called to
    // resync it.
    void Text(const char* text) {
        view->SetText(text);
        editor->OnDocumentChanged();
    }
    std::string Get() {
        GString s;
        view->GetText(&s);
        return s.ToCStr();
    }
    void Type(const std::u16string& s) {
        for (char16_t c : s) editor->OnChar(c);
    }
    // Wraps Shift-modified presses in Shift press and release events, because the key map enters
    // selection mode on a Shift press and leaves it on a Shift release.
    void Key(int32_t key, uint32_t modifiers = 0) {
        if (modifiers & Shift) editor->OnKeyDown(VK_SHIFT, Shift);
        editor->OnKeyDown(key, modifiers);
        if (modifiers & Shift) editor->OnKeyUp(VK_SHIFT, 0);
    }
    std::pair<size_t, size_t> Selection() { return {editor->GetSelectionBegin(), editor->GetSelectionEnd()}; }

    GCountedRef<GmvTextClipboard> clipboard;
    GCountedRef<GmvTextKeyMap> keys;
    GCountedRef<GmvTextEditor> editor;
    int changes = 0;
};

// Count of changes: 4 typed characters (the two control characters add nothing), 1 backspace, 1
// delete and 3 overwritten characters make 9; the initial Text call is not counted.
TEST_F(TextEditorTest, TypingDeletingAndOverwriting) {
    Text("");
    Type(u"ab\x01\x1F" u"cd");  // control characters are not typed
    EXPECT_EQ(Get(), "abcd");
    EXPECT_EQ(editor->GetCursorPos(), 4u);
    Key(VK_LEFT);
    Key(VK_LEFT);
    // After two Left presses the cursor is at 2 in "abcd", so Backspace removes 'b'.
    Key(VK_BACK);
    EXPECT_EQ(Get(), "acd");
    // The cursor is now at 1 in "acd", so Delete removes 'c'.
    Key(VK_DELETE);
    EXPECT_EQ(Get(), "ad");
    editor->SetOverwrite(true);
    Type(u"XYZ");
    // In overwrite mode, X replaces the 'd' at position 1 of "ad", and Y and Z extend the text
    // once the end is reached.
    EXPECT_EQ(Get(), "aXYZ");
    EXPECT_EQ(changes, 9);

    // Read-only blocks both typing and deleting; the text stays "aXYZ".
    editor->SetReadOnly(true);
    Type(u"q");
    Key(VK_BACK);
    EXPECT_EQ(Get(), "aXYZ");
}

TEST_F(TextEditorTest, TypingStopsAtTheMaximumLength) {
    Text("");
    view->SetMaxLength(5);
    Type(u"abcdefgh");
    EXPECT_EQ(Get(), "abcde");
    EXPECT_EQ(editor->GetCursorPos(), 5u);
    // With the field already at its 5-character limit, the pasted "123" leaves the text unchanged.
    clipboard->SetText(u"123");
    Key('V', Ctrl);
    EXPECT_EQ(Get(), "abcde");
}

TEST_F(TextEditorTest, KeysMoveTheCursorAndSelection) {
    Text("hello world\nsecond");
    // "hello world\nsecond" has 18 characters; its line break is at 11 and the second line starts
    // at 12.
    editor->SetCursorPos(2, false);
    Key(VK_RIGHT, Shift);
    Key(VK_RIGHT, Shift);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>{2, 4}));
    Key(VK_LEFT);  // collapses to the left end without moving further
    EXPECT_EQ(editor->GetCursorPos(), 2u);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>{2, 2}));
    Key(VK_END);
    // End stops at 11, before the line break, not after it.
    EXPECT_EQ(editor->GetCursorPos(), 11u);
    Key(VK_HOME, Ctrl);
    EXPECT_EQ(editor->GetCursorPos(), 0u);
    Key(VK_END, Ctrl);
    EXPECT_EQ(editor->GetCursorPos(), 18u);
    Key(VK_HOME);
    EXPECT_EQ(editor->GetCursorPos(), 12u);
    // Down on the last line has no line below it, so the cursor goes to the end of the text.
    Key(VK_DOWN);  // on the last line: the end of the text
    EXPECT_EQ(editor->GetCursorPos(), 18u);
    Key('A', Ctrl);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>{0, 18}));
    // The key map binds Shift+Delete to cut, so the whole selected text moves to the clipboard.
    Key(VK_DELETE, Shift);  // cuts
    EXPECT_EQ(Get(), "");
    EXPECT_EQ(Show(std::u16string(clipboard->GetText(), clipboard->GetTextLength())), "hello world\nsecond");
}

TEST_F(TextEditorTest, EnterOnlyInMultilineFieldsAndBackspaceAtABullet) {
    Text("ab");
    editor->SetCursorPos(1, false);
    // Splitting "ab" at 1 gives "a\nb"; once multiline is turned off, the same key leaves the text
    // alone.
    Key(VK_RETURN);
    EXPECT_EQ(Get(), "a\nb");
    view->SetMultiline(false);
    Key(VK_RETURN);
    EXPECT_EQ(Get(), "a\nb");

    view->SetMultiline(true);
    view->SetHtml("<li>one</li>");
    editor->OnDocumentChanged();
    const std::string before = Get();
    editor->SetCursorPos(0, false);
    // Backspace at the start of a bullet paragraph removes no characters; it clears the bullet
    // format instead.
    Key(VK_BACK);
    EXPECT_EQ(Get(), before);
    const GmvTextParaFormat* pf = nullptr;
    view->GetDocument()->GetFormatsAt(0, nullptr, &pf);
    ASSERT_NE(pf, nullptr);
    EXPECT_FALSE(pf->IsBullet());
}

TEST_F(TextEditorTest, ClipboardRoundTripsPlainAndRich) {
    view->SetHtml("<b>bold</b> plain");
    editor->OnDocumentChanged();
    // Selects "bold"; with the rich clipboard off, the copy stores plain text only.
    editor->SetSelection(0, 4);
    Key(VK_INSERT, Ctrl);
    EXPECT_EQ(clipboard->GetStyledText(), nullptr);
    editor->SetSelection(10, 10);
    // Pastes at 10, the end of "bold plain", so the pasted "bold" occupies 10 to 14 and position
    // 11 is not bold.
    Key('V', Ctrl);
    EXPECT_EQ(Get(), "bold plainbold");
    GmvTextCharFormat f;
    const GmvTextCharFormat* at = nullptr;
    view->GetDocument()->GetFormatsAt(11, &at, nullptr);
    EXPECT_FALSE(at->IsBold());

    // With the rich clipboard on, the copy stores styled text as well, and pasting at 14 carries
    // the bold format (checked at position 15).
    editor->SetRichClipboard(true);
    editor->SetSelection(0, 4);
    Key('C', Ctrl);
    ASSERT_NE(clipboard->GetStyledText(), nullptr);
    editor->SetSelection(14, 14);
    Key(VK_INSERT, Shift);
    EXPECT_EQ(Get(), "bold plainboldbold");
    view->GetDocument()->GetFormatsAt(15, &at, nullptr);
    EXPECT_TRUE(at->IsBold());

    // A password field refuses to copy, so the clipboard keeps the "kept" set just before.
    view->SetPassword(true);
    clipboard->SetText(u"kept");
    editor->SetSelection(0, 4);
    Key('C', Ctrl);
    EXPECT_EQ(Show(std::u16string(clipboard->GetText(), clipboard->GetTextLength())), "kept");
}

TEST_F(TextEditorTest, DoubleAndTripleClicksWithin300Milliseconds) {
    Text("one two three\nnext");
    GRect<float> box;
    // Character 5 is the 'w' of "two"; each click lands 2 units inside its box.
    ASSERT_TRUE(view->GetCharBoundaries(5, &box));
    const float x = box.left + 2, y = box.top + 2;
    editor->OnMouseDown(x, y, 1, 1000);
    editor->OnMouseUp(x, y, 0);
    EXPECT_EQ(Selection().first, Selection().second);
    // Times are in milliseconds: 200 after the first press gives a double click that selects "two"
    // (4 to 7).
    editor->OnMouseDown(x, y, 1, 1200);
    editor->OnMouseUp(x, y, 0);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>{4, 7}));
    // 250 after the second press gives a triple click that selects the first line, 0 to 14.
    editor->OnMouseDown(x, y, 1, 1450);
    editor->OnMouseUp(x, y, 0);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>{0, 14}));  // with its line break
    // Too late for another multiple click: a single click again.
    editor->OnMouseDown(x, y, 1, 1800);
    editor->OnMouseUp(x, y, 0);
    EXPECT_EQ(Selection().first, Selection().second);
}

TEST_F(TextEditorTest, TheCaretBlinksWithTheClock) {
    // A test clock drives GTimer; the lambda turns its ticks into the seconds Advance takes.
    plat::TestClock clock(5000);
    Text("abc");
    editor->OnFocus(true, false);
    auto now = [] { return double(GTimer::GetTicks()) / 1e6; };
    editor->Advance(now());
    EXPECT_TRUE(editor->IsCaretShown());
    // The caret is shown at 0 and 400 clock units, hidden at 600, and shown again at 1200.
    clock.Advance(400);
    editor->Advance(now());
    EXPECT_TRUE(editor->IsCaretShown());
    clock.Advance(200);
    editor->Advance(now());
    EXPECT_FALSE(editor->IsCaretShown());
    clock.Advance(600);
    editor->Advance(now());
    EXPECT_TRUE(editor->IsCaretShown());

    // Refocusing with the second argument true keeps the caret visible even at a time when it
    // would otherwise have blinked off.
    editor->OnFocus(true, true);  // kept shown for one more period
    clock.Advance(600);
    editor->Advance(now());
    EXPECT_TRUE(editor->IsCaretShown());
}

TEST_F(TextEditorTest, TheCaretBoxTakesItsColourFromTheTextAndAHighlightOverIt) {
    Text("abc");
    GRect<float> box;
    editor->OnFocus(false, false);
    EXPECT_FALSE(editor->GetCaretBox(&box)) << "hidden";
    editor->OnFocus(true, false);
    editor->SetCursorPos(1, false);
    ASSERT_TRUE(editor->GetCaretBox(&box));
    GRect<float> inLine;
    ASSERT_TRUE(editor->GetCursorRect(1, &inLine));
    // The caret box is the in-line cursor rectangle shifted by the view's 40-unit inset, and 20
    // units wide.
    EXPECT_EQ(box.left, inLine.left + 40) << "moved by the view's inset";
    EXPECT_EQ(box.right - box.left, 20.0f);
    EXPECT_EQ(editor->GetCaretColor(), 0xFF000000u);

    GmvTextCharFormat red;
    red.SetColor(0xFF0000);
    view->SetTextFormat(red, 0, 3);
    ASSERT_TRUE(editor->GetCaretBox(&box));
    // The red text colour 0xFF0000 comes back with full alpha as 0xFFFF0000, and a highlight's
    // text colour over the caret position takes precedence over it.
    EXPECT_EQ(editor->GetCaretColor(), 0xFFFF0000u);
    GmvTextHighlightRange over;
    over.Start = over.AdjustedStart = 1;
    over.Length = over.AdjustedLength = 1;
    over.TextColor = 0xFF00FF00u;
    over.Flags = GmvTextHighlightRange::Flag_TextColor;
    editor->GetHighlights().CreateNew(over);
    ASSERT_TRUE(editor->GetCaretBox(&box));
    EXPECT_EQ(editor->GetCaretColor(), 0xFF00FF00u);

    // In IME cursor mode a highlight with the block-caret id replaces the caret box; leaving the
    // mode removes that highlight. Read-only hides the caret entirely.
    editor->SetImeCursorMode(true);
    EXPECT_FALSE(editor->GetCaretBox(&box)) << "the block caret stands in";
    EXPECT_TRUE(editor->GetHighlights().GetById(GmvTextEditor::kBlockCaretId));
    editor->SetImeCursorMode(false);
    EXPECT_FALSE(editor->GetHighlights().GetById(GmvTextEditor::kBlockCaretId));
    EXPECT_TRUE(editor->GetCaretBox(&box));
    editor->SetReadOnly(true);
    EXPECT_FALSE(editor->GetCaretBox(&box));
}

TEST_F(TextEditorTest, TheCursorDoesNotStopInsideAnImageThatStandsForSeveralCharacters) {
    auto image = GCountedRef<GmvTextImageDesc>::Adopt(new GmvTextImageDesc);
    image->ScreenWidth = image->ScreenHeight = 200;
    auto table = GCountedRef<GmvTextImageSubstitutions>::Adopt(new GmvTextImageSubstitutions);
    // ":-)" (3 characters) is shown as one image, so in "a:-)b" it covers positions 1 to 4.
    ASSERT_TRUE(table->Add(u":-)", 3, image.Get()));
    view->SetImageSubstitutions(table.Get());
    Text("a:-)b");
    // Moving forward from 0 to 2 would stop inside the image, so the cursor moves on to 4; moving
    // back from 4 to 3 snaps to 1.
    editor->SetCursorPos(2, false);
    EXPECT_EQ(editor->GetCursorPos(), 4u) << "forwards: past the image";
    editor->SetCursorPos(3, false);
    EXPECT_EQ(editor->GetCursorPos(), 1u) << "backwards: before it";
    editor->SetCursorPos(5, false);
    Key(VK_LEFT);
    EXPECT_EQ(editor->GetCursorPos(), 4u);
    Key(VK_LEFT);
    EXPECT_EQ(editor->GetCursorPos(), 1u) << "one key steps over the whole image";
    // Clears the table from the view before the local table reference goes away.
    view->SetImageSubstitutions(nullptr);
}

TEST_F(TextEditorTest, SelectionColoursFollowTheFocus) {
    const GmvTextHighlightRange* sel = editor->GetHighlights().GetById(GmvTextEditor::kSelectionId);
    ASSERT_NE(sel, nullptr);
    // Unfocused, the selection background is grey 0xFF808080; with focus it is black under white
    // text, and it turns grey again once focus leaves.
    EXPECT_EQ(sel->BackgroundColor, 0xFF808080u);
    editor->OnFocusIn();
    EXPECT_EQ(editor->GetHighlights().GetById(GmvTextEditor::kSelectionId)->BackgroundColor, 0xFF000000u);
    EXPECT_EQ(editor->GetSelectionTextColor(), 0xFFFFFFFFu);
    editor->OnFocusOut();
    EXPECT_EQ(editor->GetSelectionBackgroundColor(), 0xFF808080u);
}

TEST_F(TextEditorTest, CompositionIsShownUntilCommittedWithinTheMaximumLength) {
    Text("abcdef");
    view->SetMaxLength(8);
    editor->SetSelection(1, 4);
    editor->SetCursorPos(3, false);
    // The composition starts at the cursor position 3, not at either end of the selection.
    GmvTextCompositionString* comp = editor->CreateCompositionString();
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->GetPosition(), 3u);
    comp->SetText(u"XYZ");
    // Composed text does not enter the document: it stays "abcdef" until the composition is
    // committed.
    EXPECT_EQ(Get(), "abcdef");
    // The selection contains the insertion point: it grows over the composition.
    editor->SetSelection(1, 4);
    EXPECT_EQ(editor->GetHighlights().GetById(GmvTextEditor::kSelectionId)->AdjustedLength, 6u);
    EXPECT_EQ(editor->MapPosition(5), 8u);
    EXPECT_EQ(view->GetLineLength(0), 9);  // laid out with the composition inside

    // Ten clauses are accepted and the eleventh is refused.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(comp->HighlightClause(i % 3, 1, i % 5));
    EXPECT_FALSE(comp->HighlightClause(0, 1, 0));  // an eleventh clause
    EXPECT_EQ(comp->GetClauseCount(), 10u);

    editor->SetCursorPos(3, false);
    // The limit is 8 and the text holds 6, so only "12" of "12345" fits: it returns 2 and the
    // cursor moves from 3 to 5.
    EXPECT_EQ(editor->CommitComposition(u"12345", -1), 2u);
    EXPECT_EQ(Get(), "abc12def");
    EXPECT_EQ(comp->GetLength(), 0u);
    EXPECT_EQ(editor->GetCursorPos(), 5u);
    const size_t before = editor->GetHighlights().GetCount();
    editor->ReleaseCompositionString();
    // Releasing the composition removes ten highlights, as many as the clauses added.
    EXPECT_EQ(editor->GetHighlights().GetCount(), before - 10);
}

TEST_F(TextEditorTest, AnEditableLineScrollsAheadWhenTheCursorPassesTheRightEdge) {
    // Replaces the fixture's view with one 100 units wide, single line and without wrapping, and
    // attaches a second editor to it.
    view = MakeView(100, "DejaVu Sans", 12, false, false);
    editor->SetReadOnly(false);
    GCountedRef<GmvTextEditor> e =
        GCountedRef<GmvTextEditor>::Adopt(new GmvTextEditor(view.Get(), clipboard.Get(), keys.Get()));
    view->SetEditor(e.Get());
    e->SetSelectable(true);
    view->SetText("a fairly long single line of text that runs past the edge");
    e->SetCursorPos(view->GetLength(), false);
    // Putting the cursor past the right edge scrolls horizontally far enough that the caret is
    // inside the visible width; going back to 0 resets the scroll to 0.
    EXPECT_GT(view->GetHScroll(), 0u);
    GRect<float> caret;
    ASSERT_TRUE(e->GetCursorRect(view->GetLength(), &caret));
    EXPECT_LT(caret.left, view->GetLineBuffer().GetVisibleWidth());
    e->SetCursorPos(0, false);
    EXPECT_EQ(view->GetHScroll(), 0u);
    // Reattaches the fixture's editor so the new view does not keep the local editor attached
    // after e goes out of scope.
    view->SetEditor(editor.Get());
}

TEST_F(TextEditorTest, SelectionBackgroundsAreDrawnOverTheSelectedGlyphs) {
    Text("first line\nsecond line");
    editor->OnFocusIn();
    // Selection 6 to 17 spans "line" on the first line and "second" on the second.
    editor->SetSelection(6, 17);  // "line" on the first line, "second" on the next
    GmvShapeMeshProvider shape;
    const GRect<float> field{40, 40, 8040, 4040};
    // Geometry is placed in the field rectangle, whose left and top are at 40.
    editor->GetHighlights().BuildGeometry(&shape, view->GetLineBuffer(), field, 0, 0, 0);
    GRect<float> bounds;
    shape.ComputeBounds(&bounds);
    const float firstWord = float(Width(u"first "));
    // The bounds reach the field's left edge because "second" starts its line, extend past the
    // width of "first ", and go below the first line's height.
    EXPECT_NEAR(bounds.left, 40, 1);  // "second" starts the second line
    EXPECT_NEAR(bounds.top, 40, 1);
    EXPECT_GT(bounds.right, 40 + firstWord);
    EXPECT_GT(bounds.bottom, 40 + float(LineHeight()));

    // Nothing selected: nothing drawn.
    editor->SetSelection(3, 3);
    editor->GetHighlights().BuildGeometry(&shape, view->GetLineBuffer(), field, 0, 0, 0);
    shape.ComputeBounds(&bounds);
    EXPECT_FALSE(bounds.right > bounds.left);
}

TEST_F(TextEditorTest, RandomKeyCharacterAndMouseSequencesKeepTheEditorInTheText) {
    const int32_t keyCodes[] = {VK_BACK, VK_RETURN, VK_SHIFT, 33, 34, VK_END, VK_HOME, VK_LEFT, 38, VK_RIGHT,
                                VK_DOWN, VK_INSERT, VK_DELETE, 'A', 'C', 'V', 'X', 7, 300};
    uint32_t seed = 12345;
    // Linear congruential generator; the low 8 bits are dropped before reducing modulo n.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 4; ++round) {
        view->SetHtml("<p>first <b>line</b></p><li>bullet</li><p>third</p>");
        // Round 1 sets a limit of 20, round 2 is single-line, round 3 uses overwrite mode, and
        // rounds 0 and 2 use the rich clipboard.
        view->SetMaxLength(round == 1 ? 20 : 0);
        view->SetMultiline(round != 2);
        editor->SetOverwrite(round == 3);
        editor->SetRichClipboard(round % 2 == 0);
        editor->OnDocumentChanged();
        uint32_t time = 0;
        for (int step = 0; step < 300; ++step) {
            switch (next(6)) {
            case 0:
            case 1:
                // The codes 7 and 300 have no binding, and a modifier value of 3 sets both Shift
                // and Ctrl.
                editor->OnKeyDown(keyCodes[next(sizeof keyCodes / sizeof keyCodes[0])], next(4));
                break;
            case 2:
                editor->OnKeyUp(keyCodes[next(sizeof keyCodes / sizeof keyCodes[0])], next(4));
                break;
            case 3:
                // Two times in three the character is a lowercase letter; otherwise it is any
                // value below 0x11000, control characters included.
                editor->OnChar(next(3) ? u'a' + next(26) : next(0x11000));
                break;
            case 4:
                time += next(400);
                // Coordinates run from -500 to 8499 and from -200 to 1799, so many presses fall
                // outside the text.
                editor->OnMouseDown(float(next(9000)) - 500, float(next(2000)) - 200, next(3), time);
                break;
            default:
                editor->OnMouseMove(float(next(9000)) - 500, float(next(2000)) - 200);
                editor->OnMouseUp(0, 0, next(2));
                break;
            }
            // After every step the cursor and both selection ends must stay within the current
            // text length.
            const size_t length = view->GetLength();
            ASSERT_LE(editor->GetCursorPos(), length);
            ASSERT_LE(editor->GetSelectionBegin(), length);
            ASSERT_LE(editor->GetSelectionEnd(), length);
            if (round == 1) {
                ASSERT_LE(length, 20u + 17u);  // never grows past its start or the limit
            }
        }
    }
}

}  // namespace
