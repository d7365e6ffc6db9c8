// Links of a text field under the mouse: "asfunction:" calls on release, the
// "asfunctionmouseover:" calls on entry, roll-out and click, the hand cursor, and a field
// that takes no mouse letting it through.
#include "movieplayer/text/GmvTextField.h"

#include <string>

#include "FieldScriptTestSupport.h"
#include "movieplayer/core/GmvMovieRoot.h"

namespace textlinkstest {

class TextLinksTest : public fieldtest::FieldScriptTest {
protected:
    // A read-only, not selectable HTML field whose first word is the link, and functions on
    // the root that trace their calls.
    GmvTextField* PlayLink(const std::string& url) {
        swf::EditTextTag e = Field();
        e.readOnly = e.noSelect = true;
        e.html = true;
        e.initialText = "<a href='" + url + "'>linkword</a> and plain text";
        GmvTextField* f = PlayField(
            "function doIt(a) { trace('doIt ' + arguments.length + ' ' + a); }"
            "function hover(a) { trace('hover ' + a); } function hoverRollOut() { trace('out ' + arguments.length); }"
            "function hoverClick(a) { trace('click ' + a); }",
            8, e);
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = 550;
        frame.BufferHeight = frame.Height = 400;
        root->SetViewFrame(frame);
        return f;
    }
    // The pointer moved to the pixel, with the button state, and the tick that delivers it.
    void Mouse(float x, float y, uint32_t buttons = 0) {
        root->FeedMouse(x, y, buttons, 0);
        Tick(1.0f / 12);
    }
};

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
        ClearLog();
        Mouse(10, 8);
        EXPECT_TRUE(f->HasFieldFlag(GmvTextField::Field_LinkHovered)) << c.url;
        EXPECT_EQ(f->QueryCursorType(), GmvCursor_Hand) << c.url;
        Mouse(10, 8, 1);
        Mouse(10, 8, 0);
        EXPECT_EQ(TraceText(), c.expected) << c.url;
    }
}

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
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, false, nullptr), nullptr);
    Run("holder.onPress = function() {};");
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, false, nullptr), clip);
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, false, clip), nullptr);
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100, 100}, true, nullptr), f);
    EXPECT_EQ(f->FindMouseTarget(GPoint<float>{100000, 100}, false, nullptr), nullptr);
}

}  // namespace textlinkstest
