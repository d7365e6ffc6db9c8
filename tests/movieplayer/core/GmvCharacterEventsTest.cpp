// Clip events, references and the display list's relations in a real movie: the order of a
// frame's scripts, onUnload parking, hit areas, replacement, duplication, names and paths.
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvMouseState.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

class CharacterEventsTest : public MovieCoreTest {
protected:
    // Shorthand over PlaceAt. Tests that need clip handlers first give the returned tag's
    // clipActions a value, then wrap it in PlaceObject2.
    static swf::PlaceTag At(uint16_t depth, uint16_t id, const char* name) { return PlaceAt(depth, id, name); }
    // Builds one clip-event record from the compiled source. events is a bit mask, so one record
    // can cover several events; the test of handler functions relies on this.
    swf::ClipEvent Event(uint32_t events, const std::string& source) {
        swf::ClipEvent e;
        e.events = events;
        e.actions = Compile(source);
        return e;
    }
    // GetMember and DeleteMember take this context together with a name interned by S in the
    // root's string table.
    GASStringContext Context() { return Root()->QueryEnvironment()->GetContext(); }
    GASInternedString S(const char* text) { return root->GetStrings()->Intern(text); }
};

// The expected trace fixes the order inside the first root frame. The clip's Initialize handler
// runs first, then sprite 1's DoInitAction, then the root frame script, then the clip's Load
// handler, and last the child's own first-frame script.
TEST_F(CharacterEventsTest, TheScriptsOfAFrameRunInTheirOrder) {
    auto p = At(1, 1, "c");
    // clipActions starts empty and must be given a value before handlers are appended through it.
    p.clipActions = swf::ClipActions{};
    p.clipActions->events.push_back(Event(GmvEvent_Initialize, "trace('initialize');"));
    p.clipActions->events.push_back(Event(GmvEvent_Load, "trace('clip onLoad');"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {Script("trace('child frame');"), swf::ShowFrameTag()}),
                              swf::DoInitAction(1, Compile("trace('init action');")), Script("trace('root frame');"),
                              swf::PlaceObject2(p, 8), swf::ShowFrameTag()})));
    EXPECT_EQ(TraceText(), "initialize|init action|root frame|clip onLoad|child frame");
}

TEST_F(CharacterEventsTest, ClipEventHandlersAreFunctionsCalledOnTheirClip) {
    // One record for two events: each event gets the function; `var` in a handler writes
    // the clip's variable (a handler has no locals of its own), and `this` is the clip.
    auto p = At(1, 1, "a");
    p.clipActions = swf::ClipActions{};
    p.clipActions->events.push_back(
        Event(GmvEvent_Load | GmvEvent_MouseDown, "var seen = this._name; trace(typeof arguments + ' ' + seen);"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* a = Child(Root(), "a");
    ASSERT_TRUE(a);
    // The Load half already ran during Play: typeof arguments gave undefined, and seen came from
    // this._name.
    EXPECT_EQ(TraceText(), "undefined a");
    for (uint32_t id : {GmvEvent_Load, GmvEvent_MouseDown})
        EXPECT_TRUE(a->HasClipEventHandler(GmvEventDesc(id))) << id;
    // Handlers are found per event bit, so the combined mask that registered them matches none.
    EXPECT_FALSE(a->HasClipEventHandler(GmvEventDesc(GmvEvent_Load | GmvEvent_MouseDown)));
    GASScriptValue seen;
    // GetMember finding seen shows that the handler's var was written onto the clip itself.
    ASSERT_TRUE(a->GetMember(Context(), S("seen"), &seen));
    EXPECT_STREQ(seen.ToString(Root()->QueryEnvironment()).ToCStr(), "a");
    ClearLog();
    // A duplicate takes the handlers and runs them as itself.
    ASSERT_TRUE(a->DuplicateCharacter(S("b"), GmvSprite::ScriptDepthToInternal(5), nullptr));
    // The queue is drained so that anything the duplication queued has run before the log is read.
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(TraceText(), "undefined b");
}

// Handlers added by AddClipEventHandler run in the order they were added, and all before the
// onEnterFrame method set by script. Event id 0 is its own key, so it reaches only g, which was
// added under it.
TEST_F(CharacterEventsTest, HandlersAddedByTheCoreRunInOrderAndIdZeroFindsOnlyItsOwn) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("stop(); _root.f = function() { trace('f ' + this._name); };"
                                     "_root.g = function() { trace('g'); };"
                                     "a.onEnterFrame = function() { trace('method'); };"),
                              swf::ShowFrameTag()})));
    GmvSprite* a = Child(Root(), "a");
    ASSERT_TRUE(a);
    GASScriptValue f, g;
    ASSERT_TRUE(Root()->GetMember(Context(), S("f"), &f));
    ASSERT_TRUE(Root()->GetMember(Context(), S("g"), &g));
    a->AddClipEventHandler(GmvEventDesc(GmvEvent_EnterFrame), f);
    a->AddClipEventHandler(GmvEventDesc(GmvEvent_EnterFrame), g);
    // g is registered a second time under id 0; this entry does not fire for EnterFrame, which
    // traces g only once.
    a->AddClipEventHandler(GmvEventDesc(0), g);
    ClearLog();
    EXPECT_TRUE(a->ExecuteEvent(GmvEventDesc(GmvEvent_EnterFrame)));
    EXPECT_EQ(TraceText(), "f a|g|method");
    ClearLog();
    EXPECT_TRUE(a->ExecuteEvent(GmvEventDesc(0)));
    EXPECT_EQ(TraceText(), "g");
    ClearLog();
    // rollOverCount 1 marks the event as coming from another mouse, and none of the three handlers
    // answers it. The return value is not checked here.
    GmvEventDesc second(GmvEvent_EnterFrame);
    second.rollOverCount = 1;
    a->ExecuteEvent(second);
    EXPECT_EQ(TraceText(), "") << "a further mouse runs no handler again";
}

// Each handler fires only for the key its record names. The record with keyCode 18 answers a
// key-down of code 9 with no character. The record for 'a' answers code 65 typed as 'a'. Code 66
// typed as 'b' reaches neither.
TEST_F(CharacterEventsTest, KeyPressHandlersOfAClipTakeTheirKey) {
    auto p = At(1, 1, "c");
    p.clipActions = swf::ClipActions{};
    swf::ClipEvent tab = Event(GmvEvent_KeyPress, "trace('tab');");
    tab.keyCode = 18;
    swf::ClipEvent letter = Event(GmvEvent_KeyPress, "trace('a');");
    letter.keyCode = 'a';
    p.clipActions->events = {tab, letter};
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    struct {
        uint32_t code, wide;
        const char* traces;
    } cases[] = {{9, 0, "tab"}, {65, 'a', "a"}, {66, 'b', ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traces);
        ClearLog();
        GmvInputEvent e = KeyInput(GmvInputEvent::KeyDown, c.code, c.wide);
        // characterByte is set to the wide character cut to one byte; for the first case both are
        // 0.
        e.characterByte = uint8_t(c.wide);
        root->DeliverEvent(e);
        // Handlers count only after the delivered key has gone through a zero-length tick and the
        // action queue has been drained.
        Tick(0);
        root->GetActionQueue().ExecuteAll();
        EXPECT_EQ(TraceText(), c.traces);
    }
}

// Removing a clip that has an Unload handler does not unload it at once. It moves to depth
// -depth-1, so 3 becomes -4, and stays in the display list. It is marked unloaded and dropped only
// after the queue runs its handler and ProcessUnloadQueue runs.
TEST_F(CharacterEventsTest, AnOnUnloadClipWaitsBelowTheStageForItsHandler) {
    auto p = At(3, 1, "c");
    p.clipActions = swf::ClipActions{};
    p.clipActions->events.push_back(Event(GmvEvent_Unload, "trace('bye ' + this._name);"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* c = Child(Root(), "c");
    ASSERT_TRUE(c);
    // The extra reference keeps c readable after the display list drops it; the Release at the end
    // balances it.
    c->AddRef();
    ClearLog();
    Root()->RemoveDisplayObject(3, GmvSprite::kAnyCharacter);
    EXPECT_EQ(c->GetDepth(), -4) << "parked at -depth-1";
    EXPECT_EQ(Root()->GetDisplayList().GetCharacterAtDepth(-4), c);
    EXPECT_FALSE(c->HasStateFlag(GmvCharacter::State_Unloaded));
    root->GetActionQueue().ExecuteAll();
    root->ProcessUnloadQueue();
    EXPECT_EQ(TraceText(), "bye c");
    EXPECT_TRUE(c->HasStateFlag(GmvCharacter::State_Unloaded));
    EXPECT_EQ(Root()->GetDisplayList().GetCount(), 0u);
    c->Release();
}

// AddDisplayObject at depth 1, which old already holds, puts new there and sends old through the
// unload path. Its Unload handler therefore runs once both queues are processed.
TEST_F(CharacterEventsTest, AScriptPlacementOverAnOccupiedDepthUnloadsTheOccupant) {
    auto p = At(1, 1, "old");
    p.clipActions = swf::ClipActions{};
    p.clipActions->events.push_back(Event(GmvEvent_Unload, "trace('old unloaded');"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(p, 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    ClearLog();
    GmvPlaceInfo place;
    place.characterId = 1;
    place.depth = 1;
    ASSERT_TRUE(Root()->AddDisplayObject(place, S("new"), nullptr, nullptr, -1, 0));
    root->GetActionQueue().ExecuteAll();
    root->ProcessUnloadQueue();
    EXPECT_EQ(TraceText(), "old unloaded");
    EXPECT_TRUE(Child(Root(), "new"));
    EXPECT_FALSE(Child(Root(), "old"));
}

// Naming a child hitArea links the pair both ways: the parent's GetHitArea returns the child, and
// the child's GetHitAreaOwner returns the parent.
TEST_F(CharacterEventsTest, ANamedHitAreaChildBecomesItsParentsHitArea) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(2, {swf::ShowFrameTag()}),
                              swf::DefineSprite(1, {swf::PlaceObject2(At(1, 2, "hitArea"), 8), swf::ShowFrameTag()}),
                              swf::PlaceObject2(At(1, 1, "owner"), 8), swf::ShowFrameTag()})));
    GmvSprite* owner = Child(Root(), "owner");
    ASSERT_TRUE(owner);
    GmvSprite* area = Child(owner, "hitArea");
    ASSERT_TRUE(area);
    EXPECT_EQ(owner->GetHitArea(), area);
    EXPECT_EQ(area->GetHitAreaOwner(), owner);
}

// ReplaceChild hands the old clip's depth 4, matrix, color transform and name to the new clip. It
// also repoints the old clip's character ref at the new clip.
TEST_F(CharacterEventsTest, ReplaceChildHandsOverDepthTransformsAndName) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(4, 1, "a"), 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* old = Child(Root(), "a");
    ASSERT_TRUE(old);
    old->SetLocalMatrix(GMatrix2D(1, 0, 40, 0, 1, 60));
    GmvColorTransform cx;
    cx.M[0][0] = 0.5f;
    old->SetColorTransform(cx);
    // The ref is held past the replacement so the test can check which clip it points to
    // afterwards.
    GmvCharacterRef* ref = old->GetCharacterRef();
    ref->AddRef();
    GmvSprite* loaded = new GmvSprite(binding->GetDefinition(), binding.Get(), root, Root(), 0, true);
    ASSERT_TRUE(Root()->ReplaceChild(old, loaded));
    EXPECT_EQ(loaded->GetDepth(), 4);
    EXPECT_EQ(loaded->GetMatrix().GetX(), 40.0f);
    EXPECT_EQ(loaded->GetColorTransform().M[0][0], 0.5f);
    EXPECT_EQ(Child(Root(), "a"), loaded);
    EXPECT_EQ(ref->character, loaded) << "old references reach the new clip";
    // This release balances the AddRef taken before the replacement.
    ref->Release();
    loaded->Release();
}

// Internal depth 0x7EFFFFFD and the internal form of script depth 2 accept a duplicate, while
// 0x7EFFFFFE and -1 make DuplicateCharacter return null. An accepted duplicate sits at exactly the
// internal depth that was asked for.
TEST_F(CharacterEventsTest, DuplicationDepths) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("stop();"), swf::ShowFrameTag()})));
    GmvSprite* a = Child(Root(), "a");
    ASSERT_TRUE(a);
    const struct {
        int32_t depth;
        bool made;
    } cases[] = {{0x7EFFFFFD, true}, {0x7EFFFFFE, false}, {-1, false}, {GmvSprite::ScriptDepthToInternal(2), true}};
    for (const auto& k : cases) {
        GmvScriptCharacter* d = a->DuplicateCharacter(S("copy"), k.depth, nullptr);
        EXPECT_EQ(d != nullptr, k.made) << k.depth;
        if (d) {
            EXPECT_EQ(d->GetDepth(), k.depth);
        }
    }
}

// Writing _name changes the ref's path to _level0.z, and FindTarget resolves that path.
TEST_F(CharacterEventsTest, NamesPathsAndUnloadedClips) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("stop(); a._name = 'z';"), swf::ShowFrameTag()})));
    GmvSprite* z = Child(Root(), "z");
    ASSERT_TRUE(z);
    EXPECT_STREQ(z->GetCharacterRef()->path.ToCStr(), "_level0.z");
    EXPECT_EQ(root->FindTarget("_level0.z"), z);
    // lone is constructed directly and never added to a display list. After FireUnloadEvent it
    // still has a ref, and that ref's name is empty.
    GmvSprite* lone = new GmvSprite(binding->GetDefinition(), binding.Get(), root, Root(), 0);
    lone->FireUnloadEvent();
    ASSERT_TRUE(lone->GetCharacterRef());
    EXPECT_TRUE(lone->GetCharacterRef()->name.IsEmpty());
    lone->Release();
}

// HandleEvent accepts the EnterFrame event. The clip is removed before the queue runs, so its
// onEnterFrame never traces.
TEST_F(CharacterEventsTest, AnEventLeftForAnUnloadedClipIsDropped) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("stop(); a.onEnterFrame = function() { trace('enter'); };"),
                              swf::ShowFrameTag()})));
    GmvSprite* a = Child(Root(), "a");
    ASSERT_TRUE(a);
    ClearLog();
    EXPECT_TRUE(a->HandleEvent(GmvEventDesc(GmvEvent_EnterFrame)));
    Root()->RemoveDisplayObject(1, GmvSprite::kAnyCharacter);
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(TraceText(), "");
    EXPECT_FALSE(a == nullptr);
}

// The sprite labels frame 0 _up and frame 1 _over and has no _down. RollOver moves it to _over.
// Press leaves the frame there while onPress still runs from the queue. RollOut returns it to _up.
TEST_F(CharacterEventsTest, ButtonLikeLabelsAndAMissingDownFrame) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {Script("stop();"), swf::FrameLabel("_up"), swf::ShowFrameTag(),
                                                    swf::FrameLabel("_over"), swf::ShowFrameTag()}),
                              swf::PlaceObject2(At(1, 1, "b"), 8),
                              Script("stop(); b.onPress = function() { trace('pressed'); };"), swf::ShowFrameTag()})));
    GmvSprite* b = Child(Root(), "b");
    ASSERT_TRUE(b);
    ClearLog();
    b->HandleEvent(GmvEventDesc(GmvEvent_RollOver));
    EXPECT_EQ(b->QueryCurrentFrame(), 1);
    b->HandleEvent(GmvEventDesc(GmvEvent_Press));
    EXPECT_EQ(b->QueryCurrentFrame(), 1) << "no _down frame: the clip stays";
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(TraceText(), "pressed");
    b->HandleEvent(GmvEventDesc(GmvEvent_RollOut));
    EXPECT_EQ(b->QueryCurrentFrame(), 0);
}

// The value stored in _root.r while the first a held depth 1 still compares equal to the a placed
// there again after the removal. Reading _name through it gives that clip's name.
TEST_F(CharacterEventsTest, AnOldReferenceReachesTheClipPlacedAgain) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("_root.r = a;"), swf::ShowFrameTag(), swf::RemoveObject2(1), swf::ShowFrameTag(),
                              swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("stop(); trace(_root.r == a); trace(_root.r._name);"), swf::ShowFrameTag()})));
    // Two more frames run the removal and then the second placement together with its script.
    Frames(2);
    EXPECT_EQ(TraceText(), "true|a");
}

TEST_F(CharacterEventsTest, OldReferencesFollowRenamesAndNestedPaths) {
    // Held, then renamed: the holder's path follows the new name.
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::PlaceObject2(At(1, 1, "a"), 8),
                              Script("_root.r = a; a._name = 'z';"), swf::ShowFrameTag(), swf::RemoveObject2(1),
                              swf::ShowFrameTag(), swf::PlaceObject2(At(1, 1, "z"), 8),
                              Script("stop(); trace(_root.r == z); trace(_root.r._name);"), swf::ShowFrameTag()})));
    Frames(2);
    EXPECT_EQ(TraceText(), "true|z");

    // Held only a frame after its placement, below a named parent.
    ClearLog();
    // The log was cleared, so only the second movie's traces are compared. The reference is taken
    // in its second frame, and _target reports it in slash syntax as /a/b.
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}),
                              swf::DefineSprite(2, {swf::PlaceObject2(At(1, 1, "b"), 8), swf::ShowFrameTag()}),
                              swf::PlaceObject2(At(1, 2, "a"), 8), swf::ShowFrameTag(),
                              Script("_root.r = a.b; trace(_root.r._target);"), swf::ShowFrameTag(),
                              swf::RemoveObject2(1), swf::ShowFrameTag(), swf::PlaceObject2(At(1, 2, "a"), 8),
                              Script("stop(); trace(_root.r == a.b);"), swf::ShowFrameTag()})));
    // Three frames carry the movie through the capture script, the removal, and the new placement
    // with its check.
    Frames(3);
    EXPECT_EQ(TraceText(), "/a/b|true");
}

}  // namespace

namespace {

// Places sprites a and b at depths 1 and 2 and gives each a tracing handler for every button
// event. Tests then drive them through a GmvMouseState whose topmost clip and button mask are set
// by Pass. The proxies the mouse state holds are cleared in TearDown before the movie goes away.
class MouseEventsTest : public coretest::MovieCoreTest {
protected:
    void SetUp() override {
        MovieCoreTest::SetUp();
        auto at = [](uint16_t depth, const char* name) {
            swf::PlaceTag p;
            p.depth = depth;
            p.characterId = 1;
            p.name = name;
            return swf::PlaceObject2(p, 8);
        };
        ASSERT_TRUE(Play(MovieOf(
            {swf::DefineSprite(1, {swf::ShowFrameTag()}), at(1, "a"), at(2, "b"),
             Script("stop();"),
             swf::ShowFrameTag()})));
        a = Child(Root(), "a");
        b = Child(Root(), "b");
        ASSERT_TRUE(a && b);
        // tell builds a closure for each clip and name, so every trace names the clip and the
        // event it was installed under.
        Run("function tell(c, n) { c[n] = function() { trace(c._name + ' ' + n); }; }"
            "var names = ['onRollOver', 'onRollOut', 'onPress', 'onRelease', 'onReleaseOutside', 'onDragOver',"
            " 'onDragOut'];"
            "for (var i = 0; i < names.length; i++) { tell(a, names[i]); tell(b, names[i]); }");
        ClearLog();
    }
    void TearDown() override {
        // The weak proxies live in the movie's heap.
        mouse.SetTopmost(nullptr);
        mouse.SetActive(nullptr);
        MovieCoreTest::TearDown();
    }
    // One mouse step: set the clip under the mouse and the held buttons, let GenerateMouseEvents
    // turn the change into events, then run the queued handlers so the log is complete.
    void Pass(GmvScriptCharacter* under, uint32_t buttons) {
        mouse.SetTopmost(under);
        mouse.SetButtons(buttons);
        mouse.GenerateMouseEvents(0);
        root->GetActionQueue().ExecuteAll();
    }
    GmvMouseState mouse;
    GmvSprite* a = nullptr;
    GmvSprite* b = nullptr;
};

// Rolling onto a, pressing, leaving with the button held and releasing away from it gives over,
// press, drag-out and release-outside. Afterwards no clip is active and a's roll-over count is
// back to 0.
TEST_F(MouseEventsTest, PressLeaveAndReleaseOutside) {
    Pass(a, 0);
    Pass(a, 1);
    Pass(nullptr, 1);
    Pass(nullptr, 0);
    EXPECT_EQ(TraceText(), "a onRollOver|a onPress|a onDragOut|a onReleaseOutside");
    EXPECT_EQ(mouse.GetActive(), nullptr);
    EXPECT_EQ(a->GetRollOverCount(), 0);
}

// With both clips tracked as menus, dragging a press from a onto b hands activity to b. The
// release there gives b onRelease, and b stays active.
TEST_F(MouseEventsTest, MenusHandTheActiveButtonOver) {
    a->SetFlag(GmvScriptCharacter::Flag_TrackAsMenu, true);
    b->SetFlag(GmvScriptCharacter::Flag_TrackAsMenu, true);
    Pass(a, 0);
    Pass(a, 1);
    Pass(b, 1);
    Pass(b, 0);
    EXPECT_EQ(TraceText(), "a onRollOver|a onPress|a onDragOut|b onDragOver|b onRelease");
    EXPECT_EQ(mouse.GetActive(), b);
}

}  // namespace

namespace {

// With gfxExtensions on, a declares both mouse and count and traces for both events, (0,0) and
// (1,1). b declares only mouse and traces for the (0,0) event alone.
TEST_F(MouseEventsTest, ASecondMouseReachesOnlyHandlersThatTakeItsCount) {
    Run("_global.gfxExtensions = true;"
        "a.onRollOver = function(mouse, count) { trace('a ' + mouse + ' ' + count); };"
        "b.onRollOver = function(mouse) { trace('b ' + mouse); };");
    for (GmvSprite* c : {a, b}) {
        c->ExecuteEvent(GmvEventDesc(GmvEvent_RollOver, 0, 0));
        c->ExecuteEvent(GmvEventDesc(GmvEvent_RollOver, 1, 1));
    }
    EXPECT_EQ(TraceText(), "a 0 0|a 1 1|b 0");
}

}  // namespace
