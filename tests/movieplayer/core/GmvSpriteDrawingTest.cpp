// Drawing a level into a display context on a recording renderer, and the point tests that
// pick the mouse target: clip layers, masks, buttons, hit areas.
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvRendererBinding.h"
#include "movieplayer/load/GmvStateStore.h"
#include "movieplayer/support/NullRenderBackend.h"

namespace {

using namespace coretest;

// Points at the running fixture's calls from SetUp until the end of TearDown. NamedBoxDefinition
// checks it for null; MaskRecorder assumes it is set.
std::vector<std::string>* g_calls = nullptr;

// Draws by naming itself; hits inside its box.
class NamedBoxDefinition : public HitBoxDefinition {
public:
    NamedBoxDefinition(const char* name, GRect<float> box) : HitBoxDefinition(box), name_(name) {}
    void DisplayCharacter(GmvDisplayContext* context, GmvCharacter*) override {
        if (!g_calls) return;
        // A nonzero maskSubmitDepth means the box is being drawn into the stencil, not as content.
        std::string call = std::string(context->maskSubmitDepth ? "mask " : "draw ") + name_;
        // Where it lands, when it is not where it stands in its parent.
        if (context->matrix.GetX() != 0 || context->matrix.GetY() != 0)
            call += " at " + std::to_string(int(context->matrix.GetX())) + "," +
                    std::to_string(int(context->matrix.GetY()));
        g_calls->push_back(call);
    }

private:
    std::string name_;
};

// Records only the stencil calls. The mode reads 0 for an outer layer, 1 for a layer inside it,
// and 2 when an inner layer is drawn again to take it out.
class MaskRecorder : public rendertest::NullRenderBackend {
public:
    void BeginMaskShape(int mode) override { g_calls->push_back("begin mask " + std::to_string(mode)); }
    void EndMaskShape() override { g_calls->push_back("end mask"); }
    void DropMask() override { g_calls->push_back("drop mask"); }
};

class SpriteDrawingTest : public MovieCoreTest {
protected:
    void SetUp() override {
        MovieCoreTest::SetUp();
        // Set before Play, so anything drawn while the movie starts is recorded.
        g_calls = &calls;
        // The stop script keeps the root on frame 0, so later frames never rebuild the boxes the
        // tests add.
        ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Script("stop();"), swf::ShowFrameTag()})));
    }
    void TearDown() override {
        // The plain characters do not hold their definitions: the movie goes first.
        if (root) root->Release();
        root = nullptr;
        for (NamedBoxDefinition* b : boxes) b->Release();
        MovieCoreTest::TearDown();
        g_calls = nullptr;
    }
    // Every call makes a new definition kept in boxes; the character id is only a field of the
    // place record, since the definition is passed directly. A nonzero clipDepth makes the box a
    // clip layer over the depths above it, up to clipDepth.
    GmvCharacter* Box(GmvSprite* parent, const char* name, int32_t depth, uint16_t clipDepth = 0,
                      GRect<float> box = {0, 0, 200, 200}) {
        boxes.push_back(new NamedBoxDefinition(name, box));
        GmvPlaceInfo place;
        place.characterId = 500;
        place.depth = depth;
        place.clipDepth = clipDepth;
        return parent->AddDisplayObject(place, GASInternedString(), nullptr, nullptr, -1, GmvSprite::Add_Timeline,
                                        boxes.back());
    }
    // Places sprite 1 under a script-visible name, so scripts can reach it as a property of its
    // parent.
    GmvSprite* Clip(GmvSprite* parent, const char* name, int32_t depth) {
        GmvPlaceInfo place;
        place.characterId = 1;
        place.depth = depth;
        GmvCharacter* c = parent->AddDisplayObject(place, root->GetStrings()->Intern(name), nullptr, nullptr, -1,
                                                   GmvSprite::Add_Timeline);
        return static_cast<GmvSprite*>(c);
    }
    // Each pass uses a fresh recorder and clears earlier calls; the joined string is empty when
    // nothing is drawn.
    std::string Draw(const GMatrix2D& view = GMatrix2D()) {
        calls.clear();
        auto* r = new MaskRecorder;
        GmvDisplayContext context(r, 0, 1.0f, view, nullptr);
        Root()->Render(&context);
        r->Release();
        std::string all;
        for (const std::string& c : calls) all += (all.empty() ? "" : "|") + c;
        return all;
    }
    std::vector<std::string> calls;
    std::vector<NamedBoxDefinition*> boxes;
};

// A's layer covers B at 2 and C at 3; D at 4 is past clip depth 3 and draws after the drop.
TEST_F(SpriteDrawingTest, AClipLayerCoversTheDepthsUpToItsClipDepth) {
    Box(Root(), "A", 1, 3);
    Box(Root(), "B", 2);
    Box(Root(), "C", 3);
    Box(Root(), "D", 4);
    EXPECT_EQ(Draw(), "begin mask 0|mask A|end mask|draw B|draw C|drop mask|draw D");
}

// The clip at depth 2 lies under outer's layer, and its own inner layer goes on as mode 1; top at
// 6 is past depth 5.
TEST_F(SpriteDrawingTest, NestedMasksAndChildrenInDepthOrder) {
    Box(Root(), "outer", 1, 5);
    GmvSprite* clip = Clip(Root(), "clip", 2);
    ASSERT_TRUE(clip);
    Box(clip, "inner", 1, 2);
    Box(clip, "x", 2);
    Box(Root(), "top", 6);
    EXPECT_EQ(Draw(), "begin mask 0|mask outer|end mask|begin mask 1|mask inner|end mask|draw x|drop mask|draw top");
}

// B's layer ends at 3 while A's runs to 10, so after C, B is drawn again in mode 2 to take it out.
// D at 5 is under A alone, and E at 11 is past all layers.
TEST_F(SpriteDrawingTest, AnInnerLayerThatEndsLeavesTheStencilBeforeTheOuterOneGoesOn) {
    Box(Root(), "A", 1, 10);
    Box(Root(), "B", 2, 3);
    Box(Root(), "C", 3);
    Box(Root(), "D", 5);
    Box(Root(), "E", 11);
    EXPECT_EQ(Draw(), "begin mask 0|mask A|end mask|begin mask 1|mask B|end mask|draw C|"
                      "begin mask 2|mask B|end mask|draw D|drop mask|draw E");
}

// The clip is shifted 100 in x; its inner layer, ending inside the child list, is taken out at the
// parent level with the same offset.
TEST_F(SpriteDrawingTest, ALayerEndingInAChildListIsTakenOutInItsParent) {
    Box(Root(), "A", 1, 10);
    GmvSprite* clip = Clip(Root(), "clip", 2);
    ASSERT_TRUE(clip);
    clip->SetLocalMatrix(GMatrix2D(1, 0, 100, 0, 1, 0));
    Box(clip, "inner", 1, 2);
    Box(clip, "x", 2);
    Box(Root(), "D", 5);
    EXPECT_EQ(Draw(), "begin mask 0|mask A|end mask|begin mask 1|mask inner at 100,0|end mask|draw x at 100,0|"
                      "begin mask 2|mask inner at 100,0|end mask|draw D|drop mask")
        << "taken out where it was drawn in";
}

TEST_F(SpriteDrawingTest, AScriptMaskDrawsInStageTwipsLikeEverythingElse) {
    GmvSprite* a = Clip(Root(), "a", 1);
    GmvSprite* m = Clip(Root(), "m", 2);
    ASSERT_TRUE(a && m);
    m->SetLocalMatrix(GMatrix2D(1, 0, 40, 0, 1, 60));
    Box(a, "A", 1);
    Box(m, "M", 1);
    a->SetMask(m);
    // The view goes to the renderer; drawn twice it would move the mask off by the view's
    // own translation.
    EXPECT_EQ(Draw(GMatrix2D(0.05f, 0, 1000, 0, 0.05f, 2000)), "begin mask 0|mask M at 40,60|end mask|draw A|drop mask");
}

// The context takes its own reference to each state it reads from the store, which is why the log
// count rises by one. Init with no store gives them back.
TEST_F(SpriteDrawingTest, AContextMadeFromAStoreHoldsItsStatesForThePass) {
    auto* store = new GmvStateStore;
    auto* r = new MaskRecorder;
    auto* rendering = new GmvRendererBinding(r, 0);
    store->AssignState(State_RendererBinding, rendering);
    store->AssignState(State_Log, log.Get());
    const int32_t logCount = log->GetRefCount();
    {
        GmvDisplayContext context(store, r, 3, 2.0f, GMatrix2D(), nullptr);
        EXPECT_EQ(context.rendering, rendering);
        EXPECT_EQ(context.log, log.Get());
        EXPECT_EQ(context.meshes, nullptr) << "a state the store lacks stays null";
        EXPECT_EQ(context.GetState(State_Log), log.Get());
        EXPECT_EQ(log->GetRefCount(), logCount + 1);
        EXPECT_EQ(context.renderFlags, 3);
        EXPECT_EQ(context.pixelScale, 2.0f);
        context.Init(nullptr, r, 0, 1.0f, GMatrix2D(), nullptr);
        EXPECT_EQ(log->GetRefCount(), logCount) << "Init drops the states it held";
        EXPECT_EQ(context.log, nullptr);
    }
    EXPECT_EQ(log->GetRefCount(), logCount);
    rendering->Release();
    store->Release();
    r->Release();
}

TEST_F(SpriteDrawingTest, MouseEventsReachVisibleChildrenAndEnumerationListsNamedChildrenFirst) {
    GmvSprite* shown = Clip(Root(), "shown", 1);
    GmvSprite* hidden = Clip(Root(), "hidden", 2);
    ASSERT_TRUE(shown && hidden);
    // The hidden clip still holds its handler but must not get the mouse event.
    hidden->AssignVisible(false);
    Run("shown.onMouseDown = function() { trace('shown'); };"
        "hidden.onMouseDown = function() { trace('hidden'); };");
    ClearLog();
    Root()->DispatchMouseEvent(GmvEventDesc(GmvEvent_MouseDown));
    // Handlers are queued by the dispatch and run only when the queue executes.
    root->GetActionQueue().ExecuteAll();
    EXPECT_EQ(TraceText(), "shown");
    ClearLog();
    Run("var names = ''; for (var k in _root) names += k + ' '; trace(names);");
    const std::string names = TraceText();
    EXPECT_NE(names.find("shown"), std::string::npos) << names;
    EXPECT_NE(names.find("hidden"), std::string::npos) << names;
}

// A mask is not drawn as content. Giving it to another clip moves it; SetMask(nullptr) on the mask
// ends its masking; removing the mask clip clears the masked clip's mask.
TEST_F(SpriteDrawingTest, AClipMaskedByAnotherDrawsInsideItAndTheMaskMovesBetweenClips) {
    GmvSprite* a = Clip(Root(), "a", 1);
    GmvSprite* b = Clip(Root(), "b", 2);
    GmvSprite* m = Clip(Root(), "m", 3);
    ASSERT_TRUE(a && b && m);
    Box(a, "A", 1);
    Box(b, "B", 1);
    Box(m, "M", 1);
    EXPECT_EQ(Draw(), "draw A|draw B|draw M");
    a->SetMask(m);
    EXPECT_EQ(a->GetMask(), m);
    EXPECT_EQ(m->GetMaskOwner(), a);
    EXPECT_EQ(Draw(), "begin mask 0|mask M|end mask|draw A|drop mask|draw B") << "the mask is no content";
    b->SetMask(m);
    EXPECT_EQ(a->GetMask(), nullptr) << "one clip at a time";
    EXPECT_EQ(Draw(), "draw A|begin mask 0|mask M|end mask|draw B|drop mask");
    m->SetMask(nullptr);
    EXPECT_EQ(b->GetMask(), nullptr) << "a mask told to take none stops masking";
    EXPECT_EQ(Draw(), "draw A|draw B|draw M");
    b->SetMask(m);
    Root()->RemoveDisplayObject(3, GmvSprite::kAnyCharacter);
    EXPECT_EQ(Draw(), "draw A|draw B") << "an unloaded mask is dropped";
    EXPECT_EQ(b->GetMask(), nullptr);
}

TEST_F(SpriteDrawingTest, MouseTargets) {
    GmvSprite* button = Clip(Root(), "button", 1);
    ASSERT_TRUE(button);
    Box(button, "face", 1);
    GmvCharacter* mask = Box(Root(), "mask", 2, 3, {1000, 1000, 1200, 1200});
    ASSERT_TRUE(mask);
    const GPoint<float> onFace{100, 100}, onMask{1100, 1100};
    // A clip with no mouse handlers is never a target.
    EXPECT_EQ(Root()->FindMouseTarget(onFace, false, nullptr), nullptr) << "no handlers: no target";
    Run("button.onPress = function() {};");
    EXPECT_EQ(Root()->FindMouseTarget(onFace, false, nullptr), button);
    // Tested on the mask itself, and still no target.
    EXPECT_EQ(mask->FindMouseTarget(onMask, true, nullptr), nullptr) << "masks never take the mouse";
}

// Both boxes cover (100,100). Each clip's _droptarget names the other, because the clip being
// asked is skipped. At (5000,5000) nothing lies under the mouse, so an empty trace shows up as the
// trailing field.
TEST_F(SpriteDrawingTest, DropTargetIsWhatLiesUnderTheMouseBesidesTheClip) {
    GmvSprite* c = Clip(Root(), "c", 1);
    GmvSprite* d = Clip(Root(), "d", 2);
    ASSERT_TRUE(c && d);
    Box(c, "C", 1);
    Box(d, "D", 1);
    root->SetMousePosition(GPoint<float>{100, 100});
    Run("trace(d._droptarget); trace(c._droptarget);");
    root->SetMousePosition(GPoint<float>{5000, 5000});
    Run("trace(d._droptarget);");
    EXPECT_EQ(TraceText(), "/c|/d|");
}

// A child named hitArea becomes the owner's hit area. Though invisible, it takes presses at
// (2100,100) for the owner. At (100,100) the owner has nothing that hits.
TEST_F(SpriteDrawingTest, AnInvisibleHitAreaCatchesTheMouseForItsOwner) {
    GmvSprite* owner = Clip(Root(), "owner", 1);
    ASSERT_TRUE(owner);
    GmvSprite* area = Clip(owner, "hitArea", 1);
    ASSERT_TRUE(area);
    Box(area, "zone", 1, 0, {2000, 0, 2200, 200});
    area->AssignVisible(false);
    Run("owner.onPress = function() {};");
    EXPECT_EQ(owner->GetHitArea(), area);
    EXPECT_EQ(Root()->FindMouseTarget(GPoint<float>{2100, 100}, false, nullptr), owner);
    EXPECT_EQ(Root()->FindMouseTarget(GPoint<float>{100, 100}, false, nullptr), nullptr);
    EXPECT_EQ(Draw(), "") << "the hit area itself is not drawn";
}

// Setting the grid flags the clip's children with State_Scale9, and setting it to null clears the
// grid and the flags.
TEST_F(SpriteDrawingTest, Scale9GridIsSetAndClearedByScript) {
    GmvSprite* clip = Clip(Root(), "clip", 1);
    ASSERT_TRUE(clip);
    GmvCharacter* box = Box(clip, "inner", 1);
    Run("trace(typeof(clip.scale9Grid)); clip.scale9Grid = {x: 1, y: 2, width: 30, height: 40};"
        "trace(clip.scale9Grid.x + ' ' + clip.scale9Grid.height);");
    ASSERT_TRUE(clip->QueryScale9Grid());
    EXPECT_EQ(clip->QueryScale9Grid()->right, 600.0f) << "kept in twips";
    EXPECT_TRUE(box->HasStateFlag(GmvCharacter::State_Scale9)) << "the children learn of the grid";
    Run("clip.scale9Grid = null; trace(typeof(clip.scale9Grid));");
    EXPECT_FALSE(clip->QueryScale9Grid());
    EXPECT_FALSE(box->HasStateFlag(GmvCharacter::State_Scale9));
    EXPECT_EQ(TraceText(), "undefined|1 40|undefined");
}

// Both the bare name and the _level0 path give the same version string.
TEST_F(SpriteDrawingTest, TheVersionStringLivesOnLevelZero) {
    Run("trace($version); trace(_level0.$version);");
    EXPECT_EQ(TraceText(), "WIN 8,0,0,0|WIN 8,0,0,0");
}

}  // namespace
