// Input from the host: the queue that keeps every button and key but only each pointer's
// last position, the event records' answer codes, pointer state, and the tick's input step
// reaching clip events and the Key and Mouse listeners.
#include "movieplayer/core/GmvCommandHandler.h"
#include "movieplayer/core/GmvHostEventHandler.h"
#include "movieplayer/core/GmvImeController.h"
#include "movieplayer/core/GmvTextFieldMembers.h"
#include "movieplayer/core/GmvInputEvent.h"
#include "movieplayer/core/GmvInputRing.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/shape/ShapeTestSupport.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// Each case feeds one ring and pops it in order. Button and wheel records queue in arrival order.
// A position update stays pending and comes out after the queued records, with only the latest one
// kept. A button or wheel record that carries a position replaces the pending move, but a button
// carrying kNoPosition leaves it in place.
TEST(InputRingTest, MovesCoalesceBehindQueuedRecords) {
    struct Case {
        const char* name;
        void (*feed)(GmvInputRing&);
        std::vector<std::pair<int, float>> expected;  // pointer kind, x
    } cases[] = {
        {"a move then a press delivers only the press",
         [](GmvInputRing& q) {
             q.AddPointerPosition(0, {10, 0});
             q.AddPointerButton(0, {20, 0}, 1, false);
         },
         {{GmvInputRecord::Press, 20}}},
        {"two moves deliver the last",
         [](GmvInputRing& q) {
             q.AddPointerPosition(0, {10, 0});
             q.AddPointerPosition(0, {30, 0});
         },
         {{GmvInputRecord::Move, 30}}},
        {"three moves and a button record: the button first, the last move after it",
         [](GmvInputRing& q) {
             q.AddPointerPosition(1, {1, 0});
             q.AddPointerPosition(1, {2, 0});
             q.AddPointerButton(0, {5, 0}, 1, true);
             q.AddPointerPosition(1, {3, 0});
         },
         {{GmvInputRecord::Release, 5}, {GmvInputRecord::Move, 3}}},
        {"a button without a position keeps the pending move",
         [](GmvInputRing& q) {
             q.AddPointerPosition(0, {7, 0});
             q.AddPointerButton(0, {GmvInputRing::kNoPosition, 0}, 2, false);
         },
         {{GmvInputRecord::Press, GmvInputRing::kNoPosition}, {GmvInputRecord::Move, 7}}},
        {"a wheel record cancels the pending move",
         [](GmvInputRing& q) {
             q.AddPointerPosition(0, {7, 0});
             q.AddPointerWheel(0, {8, 0}, -2.7f);
         },
         {{GmvInputRecord::Wheel, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmvInputRing q;
        c.feed(q);
        GmvInputRecord r;
        // Pops exactly as many records as the case expects; the checks after the loop then prove
        // that nothing else was queued.
        for (const auto& [kind, x] : c.expected) {
            ASSERT_TRUE(q.Pop(&r));
            EXPECT_EQ(r.pointerKind, kind);
            EXPECT_EQ(r.position.x, x);
            if (kind == GmvInputRecord::Wheel) {
                // -2.7 becomes -2, so the delta is truncated toward zero, not rounded.
                EXPECT_EQ(r.wheelDelta, -2);
            }
        }
        EXPECT_FALSE(q.Pop(&r));
        EXPECT_TRUE(q.IsEmpty());
    }
}

// One hundred key records fill the ring. A further record keeps the count at 100 by dropping the
// oldest (key 1), so the records come out as keys 2 to 100 and then the pointer record.
TEST(InputRingTest, FullRingDropsTheOldest) {
    GmvInputRing q;
    for (int i = 0; i < 100; ++i) q.AddKey(uint16_t(i + 1), 0, 0, true, 0);
    EXPECT_EQ(q.GetCount(), 100u);
    q.AddPointerButton(0, {0, 0}, 1, false);
    EXPECT_EQ(q.GetCount(), 100u);
    GmvInputRecord r;
    ASSERT_TRUE(q.Pop(&r));
    EXPECT_EQ(r.keyCode, 2) << "the first key record went";
    // These 98 pops take keys 3 through 100, which leaves r holding key 100.
    for (int i = 0; i < 98; ++i) ASSERT_TRUE(q.Pop(&r));
    EXPECT_EQ(r.keyCode, 100);
    ASSERT_TRUE(q.Pop(&r));
    EXPECT_EQ(r.kind, GmvInputRecord::Kind_Pointer);
    EXPECT_FALSE(q.Pop(&r));
}

// Wheel deltas are clamped to a signed byte: 1e9 gives 127, -1e9 gives -128, and NaN gives 0.
TEST(InputRingTest, HugeWheelDeltasStayInAByte) {
    for (float delta : {1e9f, -1e9f, std::nanf("")}) {
        GmvInputRing q;
        q.AddPointerWheel(0, {0, 0}, delta);
        GmvInputRecord r;
        ASSERT_TRUE(q.Pop(&r));
        // NaN compares false both ways, so for the NaN case the expected value works out to 0.
        EXPECT_EQ(r.wheelDelta, delta > 0 ? 127 : delta < 0 ? -128 : 0);
    }
}

class MovieInputTest : public MovieCoreTest {
protected:
    // Wrapper with defaults: pointer 0, button 0, at the origin unless given.
    static GmvInputEvent Event(uint32_t type, float x = 0, float y = 0, uint32_t pointer = 0, uint32_t button = 0) {
        return PointerInput(type, x, y, pointer, button);
    }
    static GmvInputEvent Key(uint32_t type, uint32_t code, uint32_t wide = 0, uint8_t modifiers = 0) {
        return KeyInput(type, code, wide, modifiers);
    }
    // A 200 × 200 view for the 100 × 100 stage, so a view coordinate is twice the stage
    // coordinate. For example, a view x of 50 lands on stage x 25.
    static GmvViewFrame View2x() {
        GmvViewFrame v;
        v.Width = v.Height = 200;
        return v;
    }
    // A 100 × 100 stage shown at its own size.
    swf::Movie Small(std::vector<swf::Tag> tags) {
        swf::Movie m = MovieOf(std::move(tags));
        // Stage bounds are in twips, 20 per pixel: 100 pixels are 2000.
        m.stage = swf::Rect{0, 100 * 20, 0, 100 * 20};
        return m;
    }
};

// All cases run in order on one root and check the value DeliverEvent returns. Focus is held at
// the start, so accepted input answers 3. A second pointer is refused while only one pointer is
// set, and so are button 16 and unknown types. After kill focus even a move answers 0, and set
// focus answers 1 and leaves focus held.
TEST_F(MovieInputTest, AnswerCodes) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    struct Case {
        const char* name;
        GmvInputEvent event;
        uint32_t code;
    } cases[] = {
        {"move", Event(GmvInputEvent::MouseMove, 1, 1), 3},
        {"press", Event(GmvInputEvent::MouseDown, 1, 1), 3},
        {"wheel", Event(GmvInputEvent::MouseWheel), 3},
        {"move for pointer 1 with one pointer", Event(GmvInputEvent::MouseMove, 1, 1, 1), 0},
        {"press for pointer 1 with one pointer", Event(GmvInputEvent::MouseDown, 1, 1, 1), 0},
        {"button 16", Event(GmvInputEvent::MouseDown, 1, 1, 0, 16), 0},
        {"key down", Key(GmvInputEvent::KeyDown, 65, 'a'), 3},
        {"key up", Key(GmvInputEvent::KeyUp, 65), 3},
        {"character", Key(GmvInputEvent::Character, 'b'), 3},
        {"unknown type", Event(7), 0},
        {"input method without a controller", Event(GmvInputEvent::InputMethod), 0},
        {"kill focus", Event(GmvInputEvent::KillFocus), 0},
        {"move without focus", Event(GmvInputEvent::MouseMove, 1, 1), 0},
        {"set focus", Event(GmvInputEvent::SetFocus), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(root->DeliverEvent(c.event), c.code) << c.name;
    EXPECT_TRUE(root->HasInputFocus());
}

// The listener is added after the key records are delivered but before the tick. It still hears
// all three, so key records wait in the ring until the tick's input step.
TEST_F(MovieInputTest, KeyDownQueuesACharacterOnlyForPrintables) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    root->DeliverEvent(Key(GmvInputEvent::KeyDown, 46, 0x7F));
    root->DeliverEvent(Key(GmvInputEvent::KeyDown, 8, 0x08));
    // The modifier bits set the toggled state of Caps Lock and Scroll Lock and leave Num Lock
    // untoggled.
    root->DeliverEvent(Key(GmvInputEvent::KeyDown, 65, 'A', GmvInputEvent::Mod_CapsLock | GmvInputEvent::Mod_ScrollLock));
    GmvKeyStateTable* keys = root->GetKeyStateTable();
    EXPECT_TRUE(keys->IsToggled(GmvKeyStateTable::kCapsLock));
    EXPECT_TRUE(keys->IsToggled(GmvKeyStateTable::kScrollLock));
    EXPECT_FALSE(keys->IsToggled(GmvKeyStateTable::kNumLock));
    EXPECT_TRUE(keys->IsKeyDown(65));
    Run("var n = 0; var o = {}; o.onKeyDown = function() { trace('down ' + Key.getCode()); }; Key.addListener(o);");
    ClearLog();
    // A zero-length tick still runs the input step.
    Tick(0);
    EXPECT_EQ(TraceText(), "down 46|down 8|down 65");
}

// The tick of about 83 ms is longer than the 10 ms interval, yet "timer" is traced once, before
// the key listener and before onEnterFrame.
TEST_F(MovieInputTest, TimersFireBeforeTheTickHandlesInputAndInputBeforeTheFrameStep) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    Run("var o = {}; o.onKeyDown = function() { trace('key'); }; Key.addListener(o);"
        "setInterval(function() { trace('timer'); }, 10);"
        "_root.onEnterFrame = function() { trace('frame'); };");
    ClearLog();
    root->DeliverEvent(Key(GmvInputEvent::KeyDown, 65, 'a'));
    Tick(1.0f / 12);
    EXPECT_EQ(TraceText(), "timer|key|frame");
}

// With two pointers, each keeps its own position. Pointer 1 only moved, and pointer 0's press
// carries its position, so each query returns its own pointer's values.
TEST_F(MovieInputTest, PointersAndKillFocus) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    root->SetPointerCount(2);
    root->DeliverEvent(Event(GmvInputEvent::MouseMove, 10, 20, 1));
    root->DeliverEvent(Event(GmvInputEvent::MouseDown, 30, 40, 0));
    Tick(0);
    float x = -1, y = -1;
    uint32_t buttons = 0;
    root->QueryMouse(0, &x, &y, &buttons);
    EXPECT_FLOAT_EQ(x, 30);
    EXPECT_FLOAT_EQ(y, 40);
    EXPECT_EQ(buttons, 1u);
    root->QueryMouse(1, &x, &y, &buttons);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 20);
    // FeedMouse replaces the button mask of pointer 0 as a whole, so the earlier 1 becomes 0x4.
    root->FeedMouse(5, 5, 0x4, 0);
    Tick(0);
    root->QueryMouse(0, &x, &y, &buttons);
    EXPECT_EQ(buttons, 0x4u) << "the left button was released and the third pressed";
    // Kill focus clears the buttons, resets the position to 0 and clears the key state table.
    root->DeliverEvent(Event(GmvInputEvent::KillFocus));
    root->QueryMouse(0, &x, &y, &buttons);
    EXPECT_EQ(buttons, 0u);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FALSE(root->GetKeyStateTable()->IsKeyDown(65));
}

// Both moves are delivered before one tick and coalesce, so onMouseMove fires once. The second
// press (button 1) reaches no Mouse listener.
TEST_F(MovieInputTest, ClipEventsAndMouseListeners) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    Run("var m = {};"
        "m.onMouseDown = function() { trace('down'); };"
        "m.onMouseUp = function() { trace('up'); };"
        "m.onMouseMove = function() { trace('move'); };"
        "Mouse.addListener(m);");
    ClearLog();
    root->DeliverEvent(Event(GmvInputEvent::MouseMove, 50, 60));
    root->DeliverEvent(Event(GmvInputEvent::MouseMove, 55, 65));
    Tick(0);
    root->DeliverEvent(Event(GmvInputEvent::MouseDown, 55, 65));
    root->DeliverEvent(Event(GmvInputEvent::MouseDown, 55, 65, 0, 1));
    root->DeliverEvent(Event(GmvInputEvent::MouseUp, 55, 65));
    Tick(0);
    EXPECT_EQ(TraceText(), "move|down|up") << "one move for two, and the right button unheard without the extensions";
}

// _xmouse and _ymouse follow pointer 0. A press updates them as a move does, because it carries
// its position.
TEST_F(MovieInputTest, MouseMembersFollowThePrimaryPointer) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    root->DeliverEvent(Event(GmvInputEvent::MouseMove, 30, 40));
    Tick(0);
    Run("trace(_root._xmouse + ',' + _root._ymouse);");
    root->DeliverEvent(Event(GmvInputEvent::MouseDown, 70, 10));
    Tick(0);
    Run("trace(_root._xmouse + ',' + _root._ymouse);");
    EXPECT_EQ(TraceText(), "30,40|70,10");
}

// Random streams cover unknown types, pointer and button numbers beyond those accepted, positions
// off the stage and extreme wheel deltas. The test passes when nothing crashes or hangs.
TEST_F(MovieInputTest, SeededRandomEventStreams) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    Run("var m = {}; m.onMouseDown = function() {}; Mouse.addListener(m);"
        "var k = {}; k.onKeyDown = function() {}; Key.addListener(k);");
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Shifting out the low 8 bits drops the least random bits of this linear congruential
        // step.
        return seed >> 8;
    };
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 60; ++i) {
            GmvInputEvent e;
            e.type = next() % 16;
            e.pointer = next() % 6;
            e.button = next() % 20;
            e.x = float(int(next() % 4000) - 2000);
            e.y = float(int(next() % 4000) - 2000);
            e.keyCode = next() % 300;
            e.wideCharacter = next() % 200;
            e.modifiers = uint8_t(next());
            e.wheelDelta = float(int(next() % 1000) - 500);
            root->DeliverEvent(e);
            // Focus is restored at once, so the rest of the stream is not refused for lack of
            // focus.
            if (e.type == GmvInputEvent::KillFocus) root->DeliverEvent(Event(GmvInputEvent::SetFocus));
        }
        // In rounds 0, 10, 20 and 30, the pointer count is set to 1 to 4.
        if (round % 10 == 0) root->SetPointerCount(1 + next() % 4);
        Tick(1.0f / 12);
    }
    SUCCEED();
}

TEST_F(MovieInputTest, PointerRecordsReachTheClipUnderThePointer) {
    // A 40-pixel box in a clip at (20, 20); the stage is shown at twice its size.
    ASSERT_TRUE(Play(Small({swf::DefineSprite(1, {swf::ShowFrameTag()}), Script("stop();"), swf::ShowFrameTag()})));
    GmvPlaceInfo place;
    place.characterId = 1;
    place.depth = 1;
    // Translation of 400 twips puts the clip at stage pixel (20, 20).
    place.matrix = GMatrix2D(1, 0, 400, 0, 1, 400);
    place.flags = GmvPlaceInfo::Has_Matrix;
    auto* c = static_cast<GmvSprite*>(Root()->AddDisplayObject(place, root->GetStrings()->Intern("c"), nullptr, nullptr,
                                                               -1, GmvSprite::Add_Timeline));
    ASSERT_TRUE(c);
    // An 800-twip box, 40 pixels, so the clip covers stage pixels 20 to 60. The box is added as
    // the clip's child, since sprite 1 has no content of its own.
    auto* box = new HitBoxDefinition(GRect<float>{0, 0, 800, 800});
    place.characterId = 500;
    place.matrix = GMatrix2D();
    ASSERT_TRUE(c->AddDisplayObject(place, GASInternedString(), nullptr, nullptr, -1, GmvSprite::Add_Timeline, box));
    // tell gives c a handler under each name that traces that name.
    Run("function tell(n) { c[n] = function() { trace(n); }; }"
        "tell('onRollOver'); tell('onRollOut'); tell('onPress'); tell('onRelease');"
        "c.onMouseDown = function() { trace('clip mouse down'); };");
    root->SetViewFrame(View2x());
    auto* cursors = new CursorRecorder;
    // The recorder collects cursor changes; the test releases its own reference once the steps are
    // done.
    root->AssignState(State_MovieRoot7, cursors);
    Tick(0);
    const std::string hand = "12:1:0";
    // Pointer x and y are view pixels. A view x of 10 is stage x 5, outside the clip. A view x of
    // 50 is stage 25, inside it. A view x of 150 is stage 75, outside it again.
    struct Step {
        GmvInputEvent event;
        const char* traces;
        std::string cursor;
    } steps[] = {
        {Event(GmvInputEvent::MouseMove, 10, 10), "", ""},
        {Event(GmvInputEvent::MouseMove, 50, 50), "onRollOver", hand},
        {Event(GmvInputEvent::MouseDown, 60, 60), "clip mouse down|onPress", ""},
        {Event(GmvInputEvent::MouseUp, 60, 60), "onRelease", ""},
        {Event(GmvInputEvent::MouseMove, 150, 150), "onRollOut", "12:0:0"},
    };
    for (const Step& step : steps) {
        ClearLog();
        cursors->events.clear();
        // Every step is accepted with 3.
        EXPECT_EQ(root->DeliverEvent(step.event), 3u);
        Tick(0);
        // Clip handlers run from the action queue, so it is flushed before the traces are read.
        root->ExecuteActionQueue();
        EXPECT_EQ(TraceText(), step.traces) << step.event.type << " at " << step.event.x;
        EXPECT_EQ(cursors->events, step.cursor) << step.event.type << " at " << step.event.x;
    }
    cursors->Release();
    // The clip asks for cursor type 1 until useHandCursor is set false, and then for 0.
    EXPECT_EQ(c->QueryCursorType(), 1);
    Run("c.useHandCursor = false;");
    EXPECT_EQ(c->QueryCursorType(), 0);
    EXPECT_EQ(Root()->QueryCursorType(), 0) << "a level root keeps the arrow";
    // The clip comes to the pointer, which does not move: the tick after a frame finds it
    // under it.
    ClearLog();
    // The pointer stays at stage (75, 75). Moving the clip to 70 makes it cover 70 to 110, so the
    // pointer is under it. Moving it back to 20 makes it cover 20 to 60 again. The log is not
    // cleared in between, so the traces add up.
    Run("c._x = 70; c._y = 70;");
    Frames(1);
    Tick(0);
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "onRollOver");
    Run("c._x = 20; c._y = 20;");
    Frames(1);
    Tick(0);
    root->ExecuteActionQueue();
    EXPECT_EQ(TraceText(), "onRollOver|onRollOut");
    // GetTopMostEntity takes stage twips: 600 is stage pixel 30, inside the clip, and the clip
    // itself is found, not the box under it. TestPoint takes view pixels, so 50 is inside and 150
    // is outside.
    EXPECT_EQ(root->GetTopMostEntity(30 * 20, 30 * 20, false), c);
    EXPECT_TRUE(root->TestPoint(50, 50, 0));
    EXPECT_FALSE(root->TestPoint(150, 150, 0));
    // The root is released before the box that its clip's child was made from.
    root->Release();
    root = nullptr;
    box->Release();
}

// The clip starts at x = 40 pixels and the pointer at (50, 10), so the drag offset is (-10, -10).
// Moving the pointer to (70, 10) puts the clip at (60, 0). With lockCenter, the clip's origin goes
// to the pointer itself, (20, 30).
TEST_F(MovieInputTest, DraggedClipKeepsItsOffsetFromThePointer) {
    swf::PlaceTag clip;
    clip.depth = 1;
    clip.characterId = 1;
    clip.name = "c";
    clip.matrix = swf::Matrix::Translate(40 * 20, 0);
    ASSERT_TRUE(Play(Small({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(clip, 8), Script("stop();"),
                            swf::ShowFrameTag()})));
    auto moveTo = [this](float x, float y) {
        root->DeliverEvent(Event(GmvInputEvent::MouseMove, x, y));
        Tick(0);
    };
    moveTo(50, 10);
    GASMovieRequests::DragRecord drag;
    drag.character = Child(Root(), "c");
    root->StartDrag(drag);
    moveTo(70, 10);
    Run("trace(c._x + ',' + c._y);");
    root->EndDrag();
    drag.lockCenter = true;
    root->StartDrag(drag);
    moveTo(20, 30);
    Run("trace(c._x + ',' + c._y);");
    EXPECT_EQ(TraceText(), "60,0|20,30");
}

// A text field as the roll-over search sees it: object type 4, a box, its full text and
// whether dots were added. It has no timeline of its own.
class DottedField : public GmvSprite, public GmvTextFieldMembers {
public:
    DottedField(GmvMovieBinding* binding, GmvMovieRoot* root, GmvScriptCharacter* parent, uint32_t id,
                GRect<float> box, const char* fullText, bool dots)
        : GmvSprite(nullptr, binding, root, parent, id), box_(box), text_(fullText), dots_(dots) {}
    int QueryObjectType() const override { return GASObjectType_TextField; }
    // Tests the point against the box in local coordinates, edges included.
    bool HitTestLocalPoint(const GPoint<float>& p, uint32_t) override {
        return p.x >= box_.left && p.x <= box_.right && p.y >= box_.top && p.y <= box_.bottom;
    }
    // Fills out with the box's bounds under m and returns the same pointer.
    GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& m) override {
        m.EncloseTransform(out, box_);
        return out;
    }
    GString GetFullText() const override { return text_; }
    bool HasAddedDots() const override { return dots_; }

private:
    GRect<float> box_;
    GString text_;
    bool dots_;
};

// Creates DottedField instances for the roll-over tests. It keeps only the text pointer, so the
// text must outlive every instance; the tests pass string literals.
class DottedFieldDefinition : public HitBoxDefinition {
public:
    DottedFieldDefinition(GRect<float> box, const char* text, bool dots)
        : HitBoxDefinition(box), box_(box), text_(text), dots_(dots) {}
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override {
        // The field gets the movie root that its parent reports.
        auto* root = static_cast<GmvMovieRoot*>(parent->QueryMovieRoot());
        return new DottedField(binding, root, parent, id, box_, text_, dots_);
    }

private:
    GRect<float> box_;
    const char* text_;
    bool dots_;
};

// The stage is shown at its own size, so an event x of 10 is 200 twips, inside the first field.
// Edges count as hits, so the boxes end at 399, 799 and 1199 to avoid sharing an edge. Only fields
// that have both a full text and added dots produce commands. A left press ends the roll-over
// without a move, and the next field entered after the press sends nothing.
TEST_F(MovieInputTest, RollOverCommandsOfShortenedFields) {
    ASSERT_TRUE(Play(Small({Script("stop();"), swf::ShowFrameTag()})));
    // Fields side by side, 20 pixels wide each: two with full texts, one without, one
    // without dots.
    DottedFieldDefinition* definitions[] = {
        new DottedFieldDefinition({0, 0, 399, 400}, "alpha full", true),
        new DottedFieldDefinition({400, 0, 799, 400}, "beta full", true),
        new DottedFieldDefinition({800, 0, 1199, 400}, "", true),
        new DottedFieldDefinition({1200, 0, 1599, 400}, "plain", false),
    };
    for (int i = 0; i < 4; ++i) {
        GmvPlaceInfo place;
        // Ids 600 and up are not used by the movie; each definition is passed in directly.
        place.characterId = uint16_t(600 + i);
        place.depth = 1 + i;
        ASSERT_TRUE(Root()->AddDisplayObject(place, GASInternedString(), nullptr, nullptr, -1, GmvSprite::Add_Timeline,
                                             definitions[i]));
    }
    auto* commands = new CommandRecorder;
    root->AssignState(State_FSCommandHandler, commands);
    struct Step {
        const char* name;
        GmvInputEvent event;
        const char* sent;
    } steps[] = {
        {"onto the first", Event(GmvInputEvent::MouseMove, 10, 10), "MouseRollOver_3dotAddedText alpha full"},
        {"within it", Event(GmvInputEvent::MouseMove, 12, 10), ""},
        {"straight onto the second", Event(GmvInputEvent::MouseMove, 30, 10),
         "MouseRollOut_3dotAddedText alpha full|MouseRollOver_3dotAddedText beta full"},
        {"a right press", Event(GmvInputEvent::MouseDown, GmvInputRing::kNoPosition, 0, 0, 1), ""},
        {"a left press", Event(GmvInputEvent::MouseDown, GmvInputRing::kNoPosition, 0, 0, 0),
         "MouseRollOut_3dotAddedText beta full"},
        {"the left release", Event(GmvInputEvent::MouseUp, GmvInputRing::kNoPosition, 0, 0, 0), ""},
        {"onto the field without full text", Event(GmvInputEvent::MouseMove, 50, 10), ""},
        {"onto the field without dots", Event(GmvInputEvent::MouseMove, 70, 10), ""},
        {"back onto the first", Event(GmvInputEvent::MouseMove, 10, 10), "MouseRollOver_3dotAddedText alpha full"},
        {"off every field", Event(GmvInputEvent::MouseMove, 90, 90), "MouseRollOut_3dotAddedText alpha full"},
    };
    for (const Step& step : steps) {
        commands->commands.clear();
        root->DeliverEvent(step.event);
        Tick(0);
        EXPECT_EQ(commands->commands, step.sent) << step.name;
    }
    commands->Release();
    root->Release();
    root = nullptr;
    // The definitions are released only after the root that holds their instances.
    for (DottedFieldDefinition* d : definitions) d->Release();
}

// The square is 800 twips, 40 pixels. The button covers pixels 0 to 40 at the top left. The clip
// is moved by 1200 twips, so it covers 60 to 100. The field sits at y 60, 20 pixels wide. With Tab
// and Enter, the key listener's trace comes between the button's press and release.
TEST_F(MovieInputTest, ButtonsClipsKeysAndCommandsEndToEnd) {
    // A button "go" at the top left, a clip at the top right, a shortened field below: all
    // trace their events; the button's release and the Enter key send FSCommands.
    swf::Shape square;
    square.fills = {swf::FillStyle::Solid({0, 128, 255, 255})};
    square.records = shapetest::Square(0, 0, 800, 1);
    swf::ButtonTag go;
    go.id = 10;
    swf::ButtonRecord face;
    face.characterId = 1;
    go.records = {face};
    swf::ButtonCondAction release;
    release.conditions = 0x08;
    release.actions = Compile("fscommand('clicked', 'go'); trace('go released');");
    go.conditions = {release};
    swf::PlaceTag clip = PlaceAt(2, 20, "clip");
    clip.matrix = swf::Matrix::Translate(1200, 0);
    ASSERT_TRUE(Play(Small({shapetest::ShapeTag(1, 3, square, {0, 800, 0, 800}), swf::DefineButton(go),
                            swf::DefineSprite(20, {swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8), swf::ShowFrameTag()}),
                            swf::PlaceObject2(PlaceAt(1, 10, "go"), 8), swf::PlaceObject2(clip, 8),
                            Script("stop();"
                                   "go.onRollOver = function() { trace('go over'); };"
                                   "go.onPress = function() { trace('go press'); };"
                                   "clip.onRollOver = function() { trace('clip over'); };"
                                   "clip.onRollOut = function() { trace('clip out'); };"
                                   "clip.onPress = function() { trace('clip press'); };"
                                   "clip.onRelease = function() { fscommand('clipped', this._name); };"
                                   "var keys = {}; keys.onKeyDown = function() {"
                                   "  trace('key ' + Key.getCode());"
                                   "  if (Key.getCode() == 13) fscommand('enter', '1'); };"
                                   "Key.addListener(keys);"),
                            swf::ShowFrameTag()})));
    auto* field = new DottedFieldDefinition({0, 0, 400, 400}, "the whole text", true);
    GmvPlaceInfo place;
    place.characterId = 700;
    place.depth = 3;
    // The sixth argument is the y translation, as in the clip placement of the earlier test: 1200
    // twips puts the field at stage y 60.
    place.matrix = GMatrix2D(1, 0, 0, 0, 1, 1200);
    place.flags = GmvPlaceInfo::Has_Matrix;
    ASSERT_TRUE(Root()->AddDisplayObject(place, GASInternedString(), nullptr, nullptr, -1, GmvSprite::Add_Timeline,
                                         field));
    auto* commands = new CommandRecorder;
    root->AssignState(State_FSCommandHandler, commands);
    struct Step {
        const char* name;
        GmvInputEvent event;
        const char* traces;
        const char* sent;
    } steps[] = {
        {"onto the button", Event(GmvInputEvent::MouseMove, 10, 10), "go over", ""},
        {"press it", Event(GmvInputEvent::MouseDown, 10, 10), "go press", ""},
        {"release it", Event(GmvInputEvent::MouseUp, 10, 10), "go released", "clicked go"},
        {"onto the clip", Event(GmvInputEvent::MouseMove, 70, 10), "clip over", ""},
        {"press the clip", Event(GmvInputEvent::MouseDown, 70, 10), "clip press", ""},
        {"release the clip", Event(GmvInputEvent::MouseUp, 70, 10), "", "clipped clip"},
        {"onto the shortened field", Event(GmvInputEvent::MouseMove, 10, 70), "clip out",
         "MouseRollOver_3dotAddedText the whole text"},
        {"Tab to the button", Key(GmvInputEvent::KeyDown, 9), "key 9|go over", ""},
        {"Enter on it", Key(GmvInputEvent::KeyDown, 13), "go press|key 13|go released", "enter 1|clicked go"},
        {"off everything", Event(GmvInputEvent::MouseMove, 95, 95), "", "MouseRollOut_3dotAddedText the whole text"},
    };
    for (const Step& step : steps) {
        ClearLog();
        commands->commands.clear();
        root->DeliverEvent(step.event);
        // Each step ticks one frame's time, and its traces and commands are read straight after.
        Tick(1.0f / 12.0f);
        EXPECT_EQ(TraceText(), step.traces) << step.name;
        EXPECT_EQ(commands->commands, step.sent) << step.name;
    }
    commands->Release();
    root->Release();
    root = nullptr;
    field->Release();
}

// Writes what the movie asks of the input-method controller; answers messages with a code.
class ImeRecorder : public GmvImeController {
public:
    GString GetConversionMode() override { return GString(""); }
    bool GetEnabled() override { return true; }
    bool SetCompositionString(const char*) override { return false; }
    bool SetConversionMode(int32_t) override { return false; }
    bool SetEnabled(bool) override { return false; }
    bool IsBoundTo(const MovieImpl* movie) const override { return movie == bound; }
    void OnMovieFocus(MovieImpl* movie, bool gained) override {
        Note(gained ? "focus" : "blur");
        if (gained) bound = movie;
    }
    void Unbind() override {
        Note("unbind");
        bound = nullptr;
    }
    void Rebind(MovieImpl* movie) override {
        auto* root = dynamic_cast<GmvMovieRoot*>(movie);
        Note(root && root->GetLevelMovie(0) ? "rebind to level 0" : "rebind without level 0");
        bound = movie;
    }
    uint32_t HandleInputEvent(MovieImpl*, const GmvInputEvent& e) override {
        Note("message " + std::to_string(e.message));
        return e.message == 0x10F ? kUsed : 0;
    }
    void OnMousePress(MovieImpl*, GmvScriptCharacter*) override { Note("press"); }
    GmvScriptCharacter* RedirectFocus(MovieImpl*, GmvScriptCharacter*, GmvScriptCharacter* next,
                                      GmvScriptCharacter*) override {
        Note("redirect");
        return next;
    }
    // Appends to calls, separated by "|", so a whole call sequence can be compared as one string.
    void Note(const std::string& what) { calls += (calls.empty() ? "" : "|") + what; }
    const MovieImpl* bound = nullptr;
    std::string calls;
};

// The controller is notified of every input-method message, used or not, and of a right press.
// Rewind unbinds and then rebinds the controller while level 0 exists, and kill focus reports
// blur. Releasing the root unbinds once more, so the recorder is released last.
TEST_F(MovieInputTest, InputMethodRecordsGoToTheController) {
    ASSERT_TRUE(Play(Small({swf::ShowFrameTag()})));
    GmvInputEvent message = Event(GmvInputEvent::InputMethod);
    message.message = 0x10F;
    EXPECT_EQ(root->DeliverEvent(message), 0u) << "without a controller the message is not used";
    auto* ime = new ImeRecorder;
    root->AssignState(State_ImeController, ime);
    EXPECT_EQ(root->DeliverEvent(Event(GmvInputEvent::SetFocus)), 1u);
    EXPECT_EQ(root->DeliverEvent(message), uint32_t(GmvImeController::kUsed));
    message.message = 0x100;
    EXPECT_EQ(root->DeliverEvent(message), 0u);
    root->DeliverEvent(Event(GmvInputEvent::MouseDown, 5, 5, 0, 1));
    Tick(0);
    root->Rewind();
    root->DeliverEvent(Event(GmvInputEvent::KillFocus));
    EXPECT_EQ(ime->calls, "focus|message 271|message 256|press|unbind|rebind to level 0|blur");
    root->Release();
    root = nullptr;
    EXPECT_EQ(ime->calls, "focus|message 271|message 256|press|unbind|rebind to level 0|blur|unbind")
        << "the movie lets the controller go when it is destroyed";
    ime->Release();
}

}  // namespace
