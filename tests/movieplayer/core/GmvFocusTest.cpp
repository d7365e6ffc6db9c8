// Keyboard focus in playing movies: Tab order (tab indexes, else reading order), arrow
// navigation with its column memory, the focus rectangle, the modal clip, the Selection
// options and focus by mouse.
#include <memory>
#include <string>
#include <vector>

#include "movieplayer/core/DrawTestSupport.h"
#include "movieplayer/core/GmvButtonInstance.h"
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/support/NullRenderBackend.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace coretest;

// A box in pixels on the stage.
struct Box {
    // `name` becomes the instance name of the placement; the other fields are in stage pixels.
    const char* name;
    int x, y, width, height;
};

class FocusTest : public DrawingMovieTest {
protected:
    // Buttons of a 20-pixel square scaled to each box, placed in order on a 200-pixel stage;
    // `inClip` puts the ones from that index into a clip "m".
    // `asClips` places clips of the square instead of buttons.
    void PlayButtons(const std::vector<Box>& boxes, size_t inClip = SIZE_MAX, bool asClips = false) {
        swf::Shape s;
        s.fills = {swf::FillStyle::Solid({200, 0, 0, 255})};
        // The square is 400 twips, so it is 20 pixels before scaling.
        s.records = shapetest::Square(0, 0, 400, 1);
        swf::ButtonTag b;
        b.id = 2;
        swf::ButtonRecord r;
        r.characterId = 1;
        r.states = 0x0F;
        b.records = {r};
        std::vector<swf::Tag> tags = {shapetest::ShapeTag(1, 3, s, {0, 400, 0, 400})};
        if (asClips)
            tags.push_back(swf::DefineSprite(2, {swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8), swf::ShowFrameTag()}));
        else
            tags.push_back(swf::DefineButton(b));
        std::vector<swf::Tag> clipTags;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& box = boxes[i];
            // Depths run from 1 in order of the list, inside "m" as well as on the root.
            swf::PlaceTag place = PlaceAt(uint16_t(i + 1), 2, box.name);
            // The scale is 16.16 fixed point over the square's 20 pixels: a 30-pixel width gives
            // 30 * 65536 / 20 = 98304, that is 1.5; the offset is converted to twips.
            place.matrix = swf::Matrix::Scale(box.width * 0x10000 / 20, box.height * 0x10000 / 20, box.x * 20,
                                              box.y * 20);
            (i >= inClip ? clipTags : tags).push_back(swf::PlaceObject2(place, 8));
        }
        if (inClip != SIZE_MAX) {
            clipTags.push_back(swf::ShowFrameTag());
            tags.push_back(swf::DefineSprite(3, clipTags));
            // "m" goes at depth 100, above every root placement the tests make.
            tags.push_back(swf::PlaceObject2(PlaceAt(100, 3, "m"), 8));
        }
        tags.push_back(Script("stop();"));
        tags.push_back(swf::ShowFrameTag());
        swf::Movie m = MovieOf(std::move(tags));
        // 4000 twips is the 200-pixel stage.
        m.stage = swf::Rect{0, 4000, 0, 4000};
        ASSERT_TRUE(Play(m));
    }
    // The focused character's name, "" without focus.
    std::string Focused() {
        GmvScriptCharacter* f = root->GetFocusedCharacter();
        GmvCharacterRef* ref = f ? f->GetCharacterRef() : nullptr;
        // A focused character without a character ref also reads as "".
        return ref ? ref->name.ToCStr() : "";
    }
    std::string Key(uint32_t code, uint8_t modifiers = 0) {
        // The log is cleared first, so TraceText afterwards shows only what this key press caused.
        ClearLog();
        GmvInputEvent e = KeyInput(GmvInputEvent::KeyDown, code, 0, modifiers);
        root->DeliverEvent(e);
        root->DeliverEvent(KeyInput(GmvInputEvent::KeyUp, code, 0, modifiers));
        // The tick and the action queue run before focus is read, so queued focus changes and
        // their handlers have taken effect.
        Tick(0);
        root->ExecuteActionQueue();
        return Focused();
    }
    std::string TabOrder() {
        // The list is dropped right after reading; otherwise it would be kept to the end of the
        // tick and reused by the next request.
        root->BuildTabList(false);
        std::string order;
        for (GmvScriptCharacter* c : root->GetTabList().items)
            order += c->GetCharacterRef() ? c->GetCharacterRef()->name.ToCStr() : "?";
        root->DropTabList();
        return order;
    }
    void Focus(const char* name) {
        Run(std::string("Selection.setFocus(") + name + ");");
        // The action queue is run so the focus change that setFocus queues is applied before the
        // test goes on.
        root->ExecuteActionQueue();
    }

};

// Windows virtual-key codes for Tab and the four arrows; kShift is the modifier bit Key passes
// with them.
constexpr uint32_t kTab = 9, kUp = 38, kDown = 40, kLeft = 37, kRight = 39;
constexpr uint8_t kShift = 0x1;

TEST_F(FocusTest, TabWalksTheListAndWraps) {
    // a and b share the top row and c lies below, so reading order is a, b, c.
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}, {"c", 0, 40, 20, 20}});
    EXPECT_EQ(TabOrder(), "abc");
    EXPECT_EQ(Key(kTab), "a") << "no focus: Tab takes the first entry";
    EXPECT_EQ(Key(kTab), "b");
    EXPECT_EQ(Key(kTab), "c");
    EXPECT_EQ(Key(kTab), "a") << "wraps at the end";
    EXPECT_EQ(Key(kTab, kShift), "c") << "and backwards at the start";
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    Run("Selection.setFocus(null);");
    EXPECT_EQ(Key(kTab, kShift), "c") << "no focus: Shift+Tab takes the last entry";
}

TEST_F(FocusTest, NoEntryTakingFocusLeavesItUnchanged) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    // With both buttons out of the list, neither Tab nor a held focus can move anywhere.
    Run("a.tabEnabled = false; b.tabEnabled = false;");
    EXPECT_EQ(TabOrder(), "");
    EXPECT_EQ(Key(kTab), "");
    Focus("b");
    EXPECT_EQ(Key(kTab), "b");
}

TEST_F(FocusTest, TabIndexesOrderTheListAndEqualOnesKeepCollectionOrder) {
    PlayButtons({{"p", 0, 0, 20, 20}, {"q", 40, 0, 20, 20}, {"r", 80, 0, 20, 20}, {"s", 120, 0, 20, 20},
                 {"t", 160, 0, 20, 20}});
    // Sorted by index, ties in collection order: q and s at 1, then p and r at 2.
    Run("p.tabIndex = 2; q.tabIndex = 1; r.tabIndex = 2; s.tabIndex = 1;");
    EXPECT_EQ(TabOrder(), "qspr") << "t has no tab index and is left out";
}

TEST_F(FocusTest, ReadingOrderTakesTopsWithinTwentyTwipsAsOneRow) {
    struct {
        const char* name;
        int rightTop, leftTop;
        const char* order;
    } cases[] = {
        {"a pixel lower is the same row", 0, 1, "lr"},
        {"two pixels lower is the next row", 0, 2, "rl"},
        {"the same top", 5, 5, "lr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The right button is placed first so that collection order alone would give "rl"; one
        // pixel is 20 twips and still one row, two pixels is 40 and starts the next.
        PlayButtons({{"r", 100, c.rightTop, 20, 20}, {"l", 0, c.leftTop, 20, 20}});
        EXPECT_EQ(TabOrder(), c.order);
    }
}

TEST_F(FocusTest, RepeatedDownPressesKeepTheColumn) {
    // a starts a 20-pixel column; c is a wide row below it; d lies in the column further
    // down, e out of the column but nearer.
    PlayButtons({{"a", 0, 0, 20, 10}, {"c", 0, 20, 90, 10}, {"e", 60, 35, 20, 10}, {"d", 0, 40, 20, 10}});
    // From a the first Down press fixes a's 20-pixel column, and the second press keeps searching
    // in it.
    Focus("a");
    EXPECT_EQ(Key(kDown), "c");
    EXPECT_EQ(Key(kDown), "d") << "the column of the first press";
    Focus("c");
    EXPECT_EQ(Key(kDown), "e") << "a first press from c measures from all of c";
    EXPECT_EQ(Key(kUp), "c");
    EXPECT_EQ(Key(kLeft), "c") << "nothing to the left";
    EXPECT_EQ(Key(kRight), "c") << "e lies right of c's right edge only in part";
}

TEST_F(FocusTest, ArrowsNeedTheRectangleAndTabShowsItAgain) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    Focus("a");
    // A mouse move hides the rectangle while the focus stays on a.
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseMove, 150, 150));
    Tick(0);
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_FocusRectShown)) << "a mouse move hides the rectangle";
    EXPECT_EQ(Key(kRight), "a") << "arrows do nothing while it is hidden";
    // Tab moves the focus and shows the rectangle again, so the following Left arrow works.
    EXPECT_EQ(Key(kTab), "b");
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    EXPECT_EQ(Key(kLeft), "a");
}

TEST_F(FocusTest, SelectionOptions) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    Run("_global.gfxExtensions = true;");
    Focus("a");
    Run("Selection.disableFocusKeys = true;");
    EXPECT_EQ(Key(kTab), "a") << "focus keys off";
    // With auto-release off, a mouse move leaves the rectangle shown, so the arrow checks below
    // run with it visible.
    Run("Selection.disableFocusKeys = false; Selection.disableFocusAutoRelease = true;");
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseMove, 150, 150));
    Tick(0);
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown)) << "moves no longer hide the rectangle";
    Run("a._focusrect = false;");
    EXPECT_EQ(Key(kRight), "a") << "a focused character without a rectangle takes no arrows";
    Run("Selection.alwaysEnableArrowKeys = true;");
    EXPECT_EQ(Key(kRight), "b") << "unless the option says so";
}

TEST_F(FocusTest, TheModalClipLimitsTheList) {
    // Index 1 starts the clip: a stays on the root while x and y go into "m".
    PlayButtons({{"a", 0, 0, 20, 20}, {"x", 40, 0, 20, 20}, {"y", 80, 0, 20, 20}}, 1);
    EXPECT_EQ(TabOrder(), "axy");
    // Setting modalClip limits the Tab list to the clip's children, and Tab wraps within them.
    Run("_global.gfxExtensions = true; Selection.modalClip = m;");
    EXPECT_EQ(TabOrder(), "xy");
    EXPECT_EQ(Key(kTab), "x");
    EXPECT_EQ(Key(kTab), "y");
    EXPECT_EQ(Key(kTab), "x");
    Run("trace(Selection.modalClip == m); Selection.modalClip = null;");
    EXPECT_EQ(TraceText(), "true");
    EXPECT_EQ(TabOrder(), "axy");
}

// A character that answers as a text field.
class FieldLike : public GmvSprite {
public:
    using GmvSprite::GmvSprite;
    // Reporting the text field type is enough for the focus code to treat this sprite as a text
    // field.
    int QueryObjectType() const override { return GASObjectType_TextField; }
};

TEST_F(FocusTest, ATextFieldTakesFocusWithoutTheRectangle) {
    PlayButtons({{"a", 0, 0, 20, 20}});
    auto* field = new FieldLike(binding.Get(), Root(), 900);
    // Focusing a text field from script leaves the rectangle hidden; the following focus on button
    // a shows it.
    root->FocusFromScript(field);
    EXPECT_EQ(root->GetFocusedCharacter(), field);
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    Focus("a");
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    field->Release();
}

TEST_F(FocusTest, ClipsJoinTheTabListByHandlersMembersAndClass) {
    const char* const kHandler = "function() {}";
    struct {
        const char* name;
        std::string script;
        const char* order;
    } cases[] = {
        {"plain clips are not listed", "", ""},
        {"a press handler makes a clip act as a button", std::string("a.onPress = ") + kHandler + ";", "a"},
        {"tabEnabled set on the clip", "b.tabEnabled = true;", "b"},
        {"tabEnabled false wins over handlers", std::string("a.onRelease = ") + kHandler + "; a.tabEnabled = false;",
         ""},
        {"an invisible clip is not listed", std::string("a.onPress = ") + kHandler + "; a._visible = false;", ""},
        {"a tab index above 0", "b.tabIndex = 3;", "b"},
        {"the class's tabEnabled", "MovieClip.prototype.tabEnabled = true;", "ab"},
        {"a disabled clip no longer acts as a button", std::string("a.onPress = ") + kHandler + "; a.enabled = false;",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case plays the movie anew with two clips, so only the case's own script decides the
        // order.
        PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}}, SIZE_MAX, true);
        Run(c.script);
        EXPECT_EQ(TabOrder(), c.order);
    }
}

TEST_F(FocusTest, TabChildrenAndFocusEnabledAreStatesOfTheClip) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"x", 40, 0, 20, 20}, {"y", 80, 0, 20, 20}}, 1);
    // Neither property has been set, so both read as undefined.
    Run("trace(m.tabChildren); trace(m.focusEnabled);");
    EXPECT_EQ(TraceText(), "undefined|undefined");
    EXPECT_EQ(TabOrder(), "axy");
    ClearLog();
    // The stored value reads back as the boolean false, not as 0.
    Run("m.tabChildren = 0; trace(m.tabChildren);");
    EXPECT_EQ(TraceText(), "false");
    EXPECT_EQ(TabOrder(), "a") << "the clip's children are left out";
    // m's own true keeps its children in, but the level root now reads false from the class and
    // leaves out everything.
    Run("m.tabChildren = true; MovieClip.prototype.tabChildren = false;");
    EXPECT_EQ(TabOrder(), "") << "the level root reads its class's value";
    Run("_root.tabChildren = true;");
    EXPECT_EQ(TabOrder(), "axy") << "a clip's own value wins over its class";
    // The class value is restored so the setFocus checks below do not depend on it.
    Run("MovieClip.prototype.tabChildren = true;");

    // Selection.setFocus asks whether a clip accepts focus.
    ClearLog();
    // Without focusEnabled and without button handlers, setFocus refuses m and returns false.
    Run("trace(Selection.setFocus(m)); m.focusEnabled = true; trace(Selection.setFocus(m)); trace(m.focusEnabled);");
    EXPECT_EQ(TraceText(), "false|true|true");
    // Only after the queue runs does m actually hold the focus.
    root->ExecuteActionQueue();
    EXPECT_EQ(Focused(), "m");
    ClearLog();
    Run("m.focusEnabled = false; m.onPress = function() {}; trace(Selection.setFocus(m));");
    EXPECT_EQ(TraceText(), "true") << "a clip acting as a button takes focus anyway";
}

TEST_F(FocusTest, AClipActingAsAButtonRollsOverWithTheKeyboardFocus) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}}, SIZE_MAX, true);
    Run("a.onRollOver = function() { trace('a over'); }; a.onRollOut = function() { trace('a out'); };"
        "b.onRollOver = function() { trace('b over'); };");
    // Tabbing onto a clip acting as a button fires its roll-over, and tabbing away fires its
    // roll-out before the next clip's roll-over.
    EXPECT_EQ(Key(kTab), "a");
    EXPECT_EQ(TraceText(), "a over");
    EXPECT_EQ(Key(kTab), "b");
    EXPECT_EQ(TraceText(), "a out|b over");
    Run("b.onPress = function() { trace('b press'); }; b.onRelease = function() { trace('b release'); };");
    Key(13);
    EXPECT_EQ(TraceText(), "b press|b release") << "Enter presses the focused clip";
    Key(65);
    EXPECT_EQ(TraceText(), "") << "other keys do not";
}

// A character that will not give the focus up.
class Clinging : public GmvSprite {
public:
    using GmvSprite::GmvSprite;
    // Always listed and always willing to take the focus, but it declines every loss and records
    // the next character and the method it was asked with.
    bool QueryTabbable() const override { return true; }
    bool QueryFocusEnabled() const override { return true; }
    bool OnKeyboardFocusLost(GmvScriptCharacter* next, uint32_t method) override {
        asked.push_back({next, method});
        return false;
    }
    struct Ask {
        GmvScriptCharacter* next;
        uint32_t method;
    };
    std::vector<Ask> asked;
};

TEST_F(FocusTest, ACharacterThatRefusesToLoseFocusKeepsIt) {
    PlayButtons({{"a", 0, 0, 20, 20}});
    auto* clinging = new Clinging(binding.Get(), Root(), 900);
    // Nothing held the focus, so taking it asks no one.
    root->FocusFromScript(clinging);
    ASSERT_EQ(root->GetFocusedCharacter(), clinging);
    EXPECT_TRUE(clinging->asked.empty()) << "nobody held the focus before";

    Key(kTab);
    EXPECT_EQ(root->GetFocusedCharacter(), clinging) << "Tab";
    Focus("a");
    EXPECT_EQ(root->GetFocusedCharacter(), clinging) << "script";
    // The press at (5, 5) px lands on button a.
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseDown, 5, 5));
    Tick(0);
    root->ExecuteActionQueue();
    EXPECT_EQ(root->GetFocusedCharacter(), clinging) << "a press";
    // Tab, the script and the press each ask at least once; Tab and the script both ask with
    // method 2.
    ASSERT_GE(clinging->asked.size(), 3u);
    EXPECT_EQ(clinging->asked[0].method, 2u);
    EXPECT_EQ(clinging->asked[1].method, 2u);

    // Focusing again shows the rectangle, which the mouse move below then tries to hide.
    root->FocusFromScript(clinging);
    ASSERT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    clinging->asked.clear();
    // A mouse move asks with no next character and method 1; since the answer is no, the rectangle
    // stays.
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseMove, 150, 150));
    Tick(0);
    EXPECT_TRUE(root->HasFlag(MovieImpl::Flag_FocusRectShown)) << "it declines to lose focus to the mouse";
    ASSERT_EQ(clinging->asked.size(), 1u);
    EXPECT_EQ(clinging->asked[0].next, nullptr);
    EXPECT_EQ(clinging->asked[0].method, 1u);
    clinging->Release();
}

TEST_F(FocusTest, MoveFocusByScriptTakesArrowsOnlyWhileTheRectangleIsShown) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    Run("_global.gfxExtensions = true;");
    Focus("a");
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseMove, 150, 150));
    Tick(0);
    ASSERT_FALSE(root->HasFlag(MovieImpl::Flag_FocusRectShown));
    ClearLog();
    // moveFocus with an arrow does nothing and returns undefined while the rectangle is hidden.
    Run("trace(Selection.moveFocus('right'));");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "undefined");
    EXPECT_EQ(Focused(), "a");
    ClearLog();
    // 'tab' works regardless, returns the newly focused character, and shows the rectangle again.
    Run("trace(Selection.moveFocus('tab'));");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "_level0.b");
    EXPECT_EQ(Focused(), "b");
    ClearLog();
    Run("trace(Selection.moveFocus('left'));");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "_level0.a") << "Tab showed the rectangle again";
}

TEST_F(FocusTest, TheTabListLivesUntilTheEndOfTheTick) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    // moveFocus builds the Tab list itself and leaves it in place for the rest of the tick.
    Run("_global.gfxExtensions = true; Selection.moveFocus('tab');");
    EXPECT_EQ(root->GetTabList().items.size(), 2u) << "built by the request, kept for the tick";
    root->ExecuteActionQueue();
    ClearLog();
    // Hiding b does not change the kept list, so Tab from a still reaches b.
    Run("b._visible = false; trace(Selection.moveFocus('tab'));");
    EXPECT_EQ(TraceText(), "_level0.b") << "the same list serves the tick's later requests";
    Tick(0);
    EXPECT_TRUE(root->GetTabList().items.empty()) << "dropped at the end of the tick";
    root->ExecuteActionQueue();
    // The new list has only a, since b is now invisible, so Tab goes to a.
    EXPECT_EQ(Key(kTab), "a") << "the next tick builds a new list";
}

TEST_F(FocusTest, EventsOfAFocusChange) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    Run("var l = {}; l.onSetFocus = function(o, n) { trace('moved ' + o._name + ' ' + n._name); };"
        "Selection.addListener(l);"
        "a.onKillFocus = function(n) { trace('a lost to ' + n._name); };"
        "b.onSetFocus = function(o) { trace('b got from ' + o._name); };");
    // The trace order expected below is the old character's onKillFocus, then the new one's
    // onSetFocus, then the Selection listeners.
    Focus("a");
    ClearLog();
    Key(kTab);
    EXPECT_EQ(TraceText(), "a lost to b|b got from a|moved a b");
}

TEST_F(FocusTest, ALeftPressFocusesTheButton) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    Focus("a");
    // (45, 5) px lies on b, which spans 40 to 60; the last argument selects a button other than
    // the left one.
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseDown, 45, 5, 0, 1));
    Tick(0);
    root->ExecuteActionQueue();
    EXPECT_EQ(Focused(), "a") << "the right button does not move the focus";
    root->DeliverEvent(PointerInput(GmvInputEvent::MouseDown, 45, 5));
    Tick(0);
    root->ExecuteActionQueue();
    EXPECT_EQ(Focused(), "b");
    // Focus given by a pointer press leaves the rectangle hidden.
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_FocusRectShown)) << "the pointer moved there";
}

TEST_F(FocusTest, TheFocusRectangleIsDrawnAsTwelveYellowVertices) {
    PlayButtons({{"a", 10, 20, 30, 40}});
    drawing = std::make_unique<RecordedDrawing>(root);
    root->DrawFrame();
    // The frame drawn without focus is the baseline the rectangle's triangles are counted against.
    const int without = drawing->DrawnTriangles();
    Focus("a");
    root->DrawFrame();
    // The rectangle adds eight triangles, two for each of its four sides.
    EXPECT_EQ(drawing->DrawnTriangles(), without + 8);
    Run("a._focusrect = false;");
    root->DrawFrame();
    EXPECT_EQ(drawing->DrawnTriangles(), without) << "not for a character that wants no rectangle";
}

TEST_F(FocusTest, FocusRectangleGeometry) {
    PlayButtons({{"a", 10, 20, 30, 40}});
    Focus("a");
    struct Recorder : rendertest::NullRenderBackend {
        // Only vertex arrays of format 1 are kept, read as int16 x, y pairs, so `vertices` holds 2
        // * count values.
        void SetVertexArray(const void* v, int count, int format, void*) override {
            if (v && format == 1) vertices.assign(static_cast<const int16_t*>(v), static_cast<const int16_t*>(v) + 2 * count);
        }
        void SetIndexArray(const void* i, int count, int, void*) override {
            if (i) indices.assign(static_cast<const uint16_t*>(i), static_cast<const uint16_t*>(i) + count);
        }
        void SetFillColor(uint32_t argb) override { color = argb; }
        void DrawTriangles(int, int, int vertexCount, int, int count) override {
            drawnVertices = vertexCount;
            triangles = count;
        }
        std::vector<int16_t> vertices;
        std::vector<uint16_t> indices;
        uint32_t color = 0;
        int drawnVertices = 0, triangles = 0;
    };
    // The recorder is released by hand at the end of the test.
    auto* r = new Recorder;
    // An identity matrix at scale 1 leaves the vertices in the box's twips.
    GmvDisplayContext context(r, 0, 1.0f, GMatrix2D(), nullptr);
    root->DrawFocusRect(&context);
    // The box is 200, 400 to 800, 1200 twips; the frame is 40 twips wide inside it.
    const std::vector<int16_t> expected = {200, 400, 800, 400,  200, 440,  800,  440, 240, 440, 200, 1160,
                                           240, 1160, 760, 440, 760, 1160, 800, 1160, 200, 1200, 800, 1200};
    EXPECT_EQ(r->vertices, expected);
    // Each pair of triangles is one side: top 0-3, left 2, 4, 5, 6, right 7, 3, 8, 9, bottom 5, 9,
    // 10, 11, sharing corner vertices.
    EXPECT_EQ(r->indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 4, 5, 5, 4, 6, 7, 3, 8, 8, 3, 9, 5, 9, 10,
                                                 10, 9, 11}));
    // Opaque yellow in ARGB.
    EXPECT_EQ(r->color, 0xFFFFFF00u);
    EXPECT_EQ(r->drawnVertices, 12);
    EXPECT_EQ(r->triangles, 8);
    r->Release();
}

TEST_F(FocusTest, ScriptMovesTheFocus) {
    PlayButtons({{"a", 0, 0, 20, 20}, {"b", 40, 0, 20, 20}});
    // With nothing focused, moveFocus('tab') takes the first entry, a, and returns it.
    Run("_global.gfxExtensions = true; trace(Selection.moveFocus('tab')._name);");
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "a");
    // TabFromScript then steps on from a to b once the queue runs.
    root->TabFromScript();
    root->ExecuteActionQueue();
    EXPECT_EQ(Focused(), "b");
}

}  // namespace
