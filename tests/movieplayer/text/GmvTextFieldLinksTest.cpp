// Links of a text field under the mouse: "asfunction:" calls on release, the
// "asfunctionmouseover:" calls on entry, roll-out and click, the hand cursor, and a field
// that takes no mouse letting it through.
#include "movieplayer/text/GmvTextField.h"

#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextEditor.h"

namespace textlinkstest {

// Fixture for links under the mouse, with helpers that play a link field and trace the functions
// its links call.
class TextLinksTest : public fieldtest::FieldScriptTest {
protected:
    // A read-only, not selectable HTML field whose first word is the link, and functions on
    // the root that trace their calls.
    GmvTextField* PlayLink(const std::string& url) {
        // The field takes no edits or selection, so mouse input over it reaches the link handling.
        swf::EditTextTag e = Field();
        e.readOnly = e.noSelect = true;
        e.html = true;
        e.initialText = "<a href='" + url + "'>linkword</a> and plain text";
        // doIt traces its argument count and first argument, and hoverRollOut its argument count.
        // The traces show which arguments each kind of link passes.
        GmvTextField* f = PlayField(
            "function doIt(a) { trace('doIt ' + arguments.length + ' ' + a); }"
            "function hover(a) { trace('hover ' + a); } function hoverRollOut() { trace('out ' + arguments.length); }"
            "function hoverClick(a) { trace('click ' + a); }",
            8, e);
        UseViewFrame();
        return f;
    }
};

// A comma separates the function name from one string argument; without it the call gets none. A
// missing function or a plain address traces nothing.
TEST_F(TextLinksTest, AsfunctionCallsOnRelease) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"asfunction:doIt,42", "doIt 1 42"},
        {"asfunction:doIt", "doIt 0 undefined"},
        {"asfunction:missing,1", ""},
        {"http://example.com", ""},
    };
    for (const Case& c : cases) {
        GmvTextField* f = PlayLink(c.url);
        ASSERT_TRUE(f) << c.url;
        // Drops the traces of playing so only those from the mouse remain.
        ClearLog();
        Mouse(10, 8);
        // Hovering sets the flag and the hand cursor for every url here, even for a link that
        // calls nothing.
        EXPECT_TRUE(f->HasFieldFlag(GmvTextField::Field_LinkHovered)) << c.url;
        EXPECT_EQ(f->QueryCursorType(), GmvCursor_Hand) << c.url;
        Mouse(10, 8, 1);
        Mouse(10, 8, 0);
        EXPECT_EQ(TraceText(), c.expected) << c.url;
    }
}

// Entry calls the named function with the link's argument and moving within the link does not
// repeat it. Leaving calls the name with RollOut appended, with no arguments. A click calls the
// name with Click appended, with the same argument.
TEST_F(TextLinksTest, MouseOverLinks) {
    GmvTextField* f = PlayLink("asfunctionmouseover:hover,7");
    ASSERT_TRUE(f);
    ClearLog();
    Mouse(10, 8);   // onto the link
    Mouse(14, 8);   // within it
    Mouse(300, 300);  // off the field
    EXPECT_EQ(TraceText(), "hover 7|out 0");
    ClearLog();
    Mouse(10, 8);
    Mouse(10, 8, 1);
    Mouse(10, 8, 0);
    EXPECT_EQ(TraceText(), "hover 7|click 7");
    // A release outside any link calls nothing.
    ClearLog();
    // x 190 is past the link but still on the field, so the hover flag is cleared and no click is
    // traced.
    Mouse(190, 8);
    Mouse(190, 8, 1);
    Mouse(190, 8, 0);
    EXPECT_FALSE(f->HasFieldFlag(GmvTextField::Field_LinkHovered));
    EXPECT_EQ(TraceText().find("click"), std::string::npos) << TraceText();
}

TEST_F(TextLinksTest, AFieldWithoutMouseLetsItThroughToButtonClips) {
    swf::EditTextTag e = Field();
    e.readOnly = e.noSelect = true;
    e.initialText = "plain";
    // Built once and kept, as the movie refers to it while playing.
    static const swf::FontTag font = fonttest::DejaVuSubset(3, kFontId, fonttest::LatinCodes());
    // The field inside a clip "holder" on the root.
    const swf::Tag holder = swf::DefineSprite(5, {swf::PlaceObject2(PlaceAt(1, kFieldId, "tf"), 8), swf::ShowFrameTag()});
    ASSERT_TRUE(Play(MovieOf({swf::DefineFont2(font), swf::DefineEditText(e), holder,
                              swf::PlaceObject2(PlaceAt(1, 5, "holder"), 8), swf::ShowFrameTag()})));
    GmvSprite* clip = Child(Root(), "holder");
    ASSERT_TRUE(clip);
    GmvCharacter* c = clip->GetDisplayList().GetCharacterAtDepth(1);
    ASSERT_TRUE(c && c->QueryObjectType() == GASObjectType_TextField);
    auto* f = static_cast<GmvTextField*>(c);
    // With no handler on the holder, a point on the field finds nothing.
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, false, nullptr), nullptr);
    Run("holder.onPress = function() {};");
    // Once holder has onPress the field hands the hit to it. Passing the clip as the third
    // argument gives null, and true as the second makes the field itself the target.
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, false, nullptr), clip);
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, false, clip), nullptr);
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, true, nullptr), f);
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100000, 100}, false, nullptr), nullptr);
}

// A press in a selectable field starts a mouse selection that keeps following the pointer past the
// field's edges.
TEST_F(TextLinksTest, ASelectionDragGoesOnOutsideTheField) {
    swf::EditTextTag e = Field();
    e.initialText = "abcdef";
    GmvTextField* f = PlayField("", 8, e);
    ASSERT_TRUE(f);
    UseViewFrame();
    GmvTextEditor* editor = f->GetEditController();
    ASSERT_TRUE(editor);
    Mouse(9, 8, 1);     // pressed before the first character
    Mouse(400, 8, 1);   // dragged past the field's right edge
    EXPECT_EQ(editor->GetSelectionBegin(), 0u);
    // Dragged past the right edge, the selection runs to the end of "abcdef", 6.
    EXPECT_EQ(editor->GetSelectionEnd(), 6u) << "the drag follows the mouse outside the field";
    Mouse(400, 300, 0);  // released outside
    EXPECT_FALSE(editor->GetFlags() & GmvTextEditor::Flag_MouseSelecting);
    // A press off the field takes the focus, so dragging back over the text selects nothing.
    Mouse(400, 300, 1);  // a press elsewhere takes the focus and the selection away
    Mouse(20, 8, 1);
    EXPECT_FALSE(editor->GetFlags() & GmvTextEditor::Flag_MouseSelecting);
    EXPECT_EQ(editor->GetSelectionEnd(), 0u) << "a drag begun elsewhere does not select here";
    Mouse(20, 8, 0);
}

}  // namespace textlinkstest

namespace textlinkstylestest {

class LinkStylesTest : public fieldtest::FieldScriptTest {
protected:
    GmvTextField* PlayStyled(const std::string& css) {
        swf::EditTextTag e = Field();
        e.readOnly = e.noSelect = true;
        // The plain text reads "link plain two": the first link is characters 0 to 3 and the
        // second starts at 11.
        GmvTextField* f = PlayField("var ss = new TextField.StyleSheet(); ss.parseCSS(\"" + css + "\");"
                                    "tf.styleSheet = ss; tf.html = true;"
                                    "tf.htmlText = \"<a href='http://x'>link</a> plain <a href='http://y'>two</a>\";",
                                    8, e);
        UseViewFrame();
        return f;
    }
    // Masks off the alpha byte. A character without a format gives a value that none of the
    // expected colours equals.
    static uint32_t ColorAt(GmvTextField* f, size_t i) {
        const GmvTextCharFormat* cf = nullptr;
        f->GetView()->GetDocument()->GetFormatsAt(i, &cf, nullptr);
        return cf ? cf->GetColor() & 0xFFFFFFu : 0xDEADu;
    }
};

// Three states of a link coloured apart, so each state can be read back from the first character.
constexpr const char* kCss = "a{color:#0000FF} a:hover{color:#FF0000} a:active{color:#00FF00}";

TEST_F(LinkStylesTest, LinksAreCollectedAndStyled) {
    GmvTextField* f = PlayStyled(kCss);
    ASSERT_TRUE(f);
    const GmvTextRangeArray& links = f->GetLinkRanges();
    ASSERT_EQ(links.GetCount(), 2u);
    EXPECT_EQ(links.At(0).Start, 0);
    EXPECT_EQ(links.At(0).Length, 4);
    EXPECT_EQ(links.At(1).Start, 11);
    EXPECT_EQ(ColorAt(f, 0), 0x0000FFu);
    // Character 5, the 'p' of "plain", keeps the default black.
    EXPECT_EQ(ColorAt(f, 5), 0x000000u);
}

TEST_F(LinkStylesTest, HoverAndPressUnderTheMouse) {
    GmvTextField* f = PlayStyled(kCss);
    ASSERT_TRUE(f);
    Mouse(10, 8);
    EXPECT_EQ(ColorAt(f, 0), 0xFF0000u) << "a:hover";
    // Only the link under the mouse changes. The second link keeps its base look.
    EXPECT_EQ(ColorAt(f, 11), 0x0000FFu);
    Mouse(10, 8, 1);
    EXPECT_EQ(ColorAt(f, 0), 0x00FF00u) << "a:active";
    Mouse(10, 8, 0);
    EXPECT_EQ(ColorAt(f, 0), 0xFF0000u) << "back to a:hover";
    Mouse(300, 300);
    EXPECT_EQ(ColorAt(f, 0), 0x0000FFu) << "the base look";
    // Pressed, then released outside: the base look and no current link.
    Mouse(10, 8);
    Mouse(10, 8, 1);
    Mouse(300, 300, 1);
    Mouse(300, 300, 0);
    // Releasing off the link after a press restores the base look rather than a:hover.
    EXPECT_EQ(ColorAt(f, 0), 0x0000FFu);
}

TEST_F(LinkStylesTest, TwoControllersAndAMissingHoverStyle) {
    GmvTextField* f = PlayStyled(kCss);
    ASSERT_TRUE(f);
    // In the view's twips, on the first link.
    const GPoint<float> onLink{200, 160};  // twips in the view
    // Each controller index hovers on its own; the link keeps a:hover while any of them is over
    // it.
    f->ChangeLinkState(GmvTextField::Link_RollOver, 0, &onLink);
    f->ChangeLinkState(GmvTextField::Link_RollOver, 1, &onLink);
    EXPECT_EQ(ColorAt(f, 0), 0xFF0000u);
    f->ChangeLinkState(GmvTextField::Link_RollOut, 0, nullptr);
    EXPECT_EQ(ColorAt(f, 0), 0xFF0000u) << "the second still hovers";
    f->ChangeLinkState(GmvTextField::Link_RollOut, 1, nullptr);
    EXPECT_EQ(ColorAt(f, 0), 0x0000FFu);
    // An index no controller has leaves the colours as they were.
    f->ChangeLinkState(GmvTextField::Link_RollOver, 7, &onLink);  // no such controller
    EXPECT_EQ(ColorAt(f, 0), 0x0000FFu);

    f = PlayStyled("a{color:#0000FF}");
    ASSERT_TRUE(f);
    f->ChangeLinkState(GmvTextField::Link_RollOver, 0, &onLink);
    EXPECT_EQ(ColorAt(f, 0), 0x0000FFu) << "no a:hover: unchanged";
}

}  // namespace textlinkstylestest
