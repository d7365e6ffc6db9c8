/*
 * These tests pin the base behaviours of characters as seen through small stub subclasses. They
 * cover a fresh character's defaults, single unload, the one-point hit cache, object interface
 * defaults, script character flags and change notification, transparency, freezing geometry when
 * timeline control is given up, transforms and blend modes taken from parents, root options, a
 * plain character that forwards to its definition, and the event and placement records. The stubs
 * fill only what their bases leave abstract, and their HandleEvent probes record the event ids
 * that reach them. The tests build roots from the script test support and release every counted
 * object they create.
 */
#include <gtest/gtest.h>

#include "movieplayer/core/GmvButtonInstance.h"
#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/core/GmvEventDesc.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/support/ScriptTestCore.h"
#include "movieplayer/script/GASObjectInterface.h"

namespace {

using scripttest::TestMovieRoot;

// Each class below supplies only what its base leaves abstract.
class PlainTestCharacter : public GmvCharacter {
public:
    using GmvCharacter::GmvCharacter;
    GmvCharDefinition* QueryDefinition() const override { return nullptr; }
    // A probe of what reaches the character's own handler.
    bool HandleEvent(const GmvEventDesc& event) override {
        events.push_back(event.id);
        return true;
    }
    // Ids in arrival order, so an event delivered twice would show up twice.
    std::vector<uint32_t> events;
};

class MinimalSprite : public GmvSprite {
public:
    // Uses id 7. A child built with a null root falls back to the base lookup, and the transform
    // test relies on that to reach the parent's root.
    MinimalSprite(GmvScriptCharacter* parent, MovieImpl* root) : GmvSprite(nullptr, parent, 7), root_(root) {}
    MovieImpl* QueryMovieRoot() const override { return root_ ? root_ : GmvSprite::QueryMovieRoot(); }
    GmvCharDefinition* QueryDefinition() const override { return nullptr; }
    void FireUnloadEvent() override {}
    void AssignName(const GASInternedString&) override {}
    void AssignPlacedName(const GASInternedString&) override {}
    bool PrepareUnload() override { return true; }
    bool QueryTabbable() const override { return false; }
    void OnFocusChange(int, GmvScriptCharacter*, uint32_t) override {}
    void CopyPlacementExtras(GmvScriptCharacter*) override {}
    bool WriteStandardMember(int, const GASScriptValue&, bool) override { return false; }
    bool ReadStandardMember(int, GASScriptValue*, bool) override { return false; }
    bool ExecuteEvent(const GmvEventDesc&) override { return false; }
    bool InvokeFunction(const GASScriptValue&, const GASScriptValue*, uint32_t) override { return false; }
    bool InvokeNative(GASNativeCallback, const GASScriptValue*, uint32_t) override { return false; }
    bool HasLooped() const override { return false; }
    void CallFrame(uint32_t) override {}
    GmvCharacter* FindInChildren(GmvSpriteChildQuery*) override { return nullptr; }
    void OnStageStateChange(int) override {}
    bool SetMember(const GASStringContext&, const GASInternedString&, const GASScriptValue&, uint8_t) override {
        return false;
    }
    bool GetMemberInEnv(GASRunEnvironment*, const GASInternedString&, GASScriptValue*) override { return false; }
    bool FindMember(const GASStringContext&, const GASInternedString&, GASScriptValue*) override { return false; }
    bool DeleteMember(const GASStringContext&, const GASInternedString&) override { return false; }
    bool SetMemberFlags(const GASStringContext&, const GASInternedString&, uint8_t) override { return false; }
    void VisitMembers(const GASStringContext&, GASMemberVisitor*, uint32_t) override {}
    bool HasMember(const GASStringContext&, const GASInternedString&, bool) override { return false; }
    bool SetMemberRaw(const GASStringContext&, const GASInternedString&, const GASScriptValue&, uint8_t) override {
        return false;
    }
    bool GetMember(const GASStringContext&, const GASInternedString&, GASScriptValue*) override { return false; }
    void SetPrototype(const GASStringContext&, GASScriptObject*) override {}

    // A probe of what reaches the clip's own handler.
    bool HandleEvent(const GmvEventDesc& event) override {
        lastEvent = event.id;
        return true;
    }
    // Stays 0 until an event arrives.
    uint32_t lastEvent = 0;

private:
    MovieImpl* root_;
};

// Every member operation fails or does nothing, so the test reads only the interface's own
// defaults.
class MinimalObject : public GASObjectInterface {
public:
    bool SetMember(const GASStringContext&, const GASInternedString&, const GASScriptValue&, uint8_t) override {
        return false;
    }
    bool GetMemberInEnv(GASRunEnvironment*, const GASInternedString&, GASScriptValue*) override { return false; }
    bool FindMember(const GASStringContext&, const GASInternedString&, GASScriptValue*) override { return false; }
    bool DeleteMember(const GASStringContext&, const GASInternedString&) override { return false; }
    bool SetMemberFlags(const GASStringContext&, const GASInternedString&, uint8_t) override { return false; }
    void VisitMembers(const GASStringContext&, GASMemberVisitor*, uint32_t) override {}
    bool HasMember(const GASStringContext&, const GASInternedString&, bool) override { return false; }
    bool SetMemberRaw(const GASStringContext&, const GASInternedString&, const GASScriptValue&, uint8_t) override {
        return false;
    }
    bool GetMember(const GASStringContext&, const GASInternedString&, GASScriptValue*) override { return false; }
    void SetPrototype(const GASStringContext&, GASScriptObject*) override {}
};

// Compares all six entries exactly, the scale and skew terms as well as the translation.
bool IsIdentity(const GMatrix2D& m) {
    return m.M[0][0] == 1 && m.M[0][1] == 0 && m.M[0][2] == 0 && m.M[1][0] == 0 && m.M[1][1] == 1 && m.M[1][2] == 0;
}

class CharacterContractTest : public kerneltest::KernelTest {};

TEST_F(CharacterContractTest, FreshCharacterAnswersTheBaseBehaviours) {
    PlainTestCharacter* c = new PlainTestCharacter(nullptr, 12);
    EXPECT_EQ(c->GetId(), 12u);
    EXPECT_EQ(c->GetDepth(), -1);
    EXPECT_EQ(c->GetCreateFrame(), 0u);
    EXPECT_EQ(c->GetRatio(), 0.0f);
    EXPECT_EQ(c->GetStateFlags(), 0u);
    EXPECT_TRUE(IsIdentity(c->GetMatrix()));
    for (int ch = 0; ch < 4; ++ch) {
        // Each channel's multiply term is 1 and its add term is 0.
        EXPECT_EQ(c->GetColorTransform().M[ch][0], 1.0f);
        EXPECT_EQ(c->GetColorTransform().M[ch][1], 0.0f);
    }
    EXPECT_TRUE(c->QueryVisible());
    EXPECT_EQ(c->QueryBlendMode(), 0);
    EXPECT_TRUE(c->QueryTimelineControl());
    EXPECT_EQ(c->QueryObjectType(), GASObjectType_Character);
    GRect<float> bounds{1, 2, 3, 4};
    // Returns the pointer it was given and zeroes the rectangle even under a scaling matrix; top
    // is not checked.
    EXPECT_EQ(c->ComputeBounds(&bounds, GMatrix2D(2, 0, 5, 0, 2, 5)), &bounds);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.right, 0);
    EXPECT_EQ(bounds.bottom, 0);
    EXPECT_FALSE(c->HitTestLocalPoint(GPoint<float>{0, 0}, 0));
    // Without a parent every parent-forwarded query answers null.
    EXPECT_EQ(c->QueryMovieRoot(), nullptr);
    EXPECT_EQ(c->QueryBindingMovie(), nullptr);
    EXPECT_EQ(c->QueryLevelRoot(0), nullptr);
    EXPECT_EQ(c->QueryScriptRoot(false), nullptr);
    EXPECT_EQ(c->QueryEnvironment(), nullptr);
    EXPECT_EQ(c->QueryLog(), nullptr);
    EXPECT_TRUE(c->QueryScriptErrorsShown());
    c->SetLocalMatrix(GMatrix2D(1, 0, 40, 0, 1, 60));
    GMatrix2D world;
    c->ComputeWorldMatrix(&world);
    EXPECT_EQ(world.GetX(), 40);
    // The local translate of (40, 60) shows in the world matrix but not in the matrix to the
    // level, which stays identity.
    c->GetMatrixToLevel(&world);
    EXPECT_TRUE(IsIdentity(world));
    c->Release();
}

TEST_F(CharacterContractTest, UnloadFiresOnceAndLeavesTheTopmostList) {
    TestMovieRoot* movie = new TestMovieRoot(7);
    scripttest::TestSprite* level = movie->AddLevel(0);
    PlainTestCharacter* c = new PlainTestCharacter(level, 4);
    // The extra reference stands for the topmost list's hold, taking the count to 2.
    c->AddRef();
    movie->topmost.PushBack(c);
    c->SetStateFlag(GmvCharacter::State_Topmost, true);
    c->FireUnloadEvent();
    // The second call must not fire again, and only one Unload is recorded.
    c->FireUnloadEvent();
    EXPECT_EQ(c->events, std::vector<uint32_t>{GmvEvent_Unload});
    EXPECT_TRUE(c->HasStateFlag(GmvCharacter::State_Unloaded));
    EXPECT_FALSE(c->HasStateFlag(GmvCharacter::State_Topmost));
    EXPECT_EQ(movie->topmost.GetSize(), 0u);
    // Back to 1, so leaving the topmost list dropped the reference taken for it.
    EXPECT_EQ(c->GetRefCount(), 1);
    c->Release();
    movie->Release();
}

TEST_F(CharacterContractTest, HitCacheKeepsOnePointAndItsAnswer) {
    PlainTestCharacter* c = new PlainTestCharacter(nullptr, 1);
    EXPECT_FALSE(c->IsHitCached(5, 5));
    c->CacheHit(5, 5, true);
    EXPECT_TRUE(c->IsHitCached(5, 5));
    EXPECT_FALSE(c->IsHitCached(5, 6));
    EXPECT_TRUE(c->HasStateFlag(GmvCharacter::State_HitHit));
    // A new point replaces the cached one, and the hit and missed flags switch with its answer.
    c->CacheHit(5, 6, false);
    EXPECT_TRUE(c->HasStateFlag(GmvCharacter::State_HitMissed));
    EXPECT_FALSE(c->HasStateFlag(GmvCharacter::State_HitHit));
    c->ClearHitCache();
    EXPECT_FALSE(c->IsHitCached(5, 6));
    c->Release();
}

TEST_F(CharacterContractTest, ObjectInterfaceDefaults) {
    MinimalObject object;
    EXPECT_EQ(object.GetObjectType(), GASObjectType_None);
    EXPECT_EQ(object.GetTextValue(nullptr), nullptr);
    EXPECT_TRUE(object.GetFunctionRef().IsEmpty());
    EXPECT_EQ(object.QueryObjectTag(), 0);
    EXPECT_FALSE(object.IsPrototypeObject());
    EXPECT_EQ(object.GetPrototype(), nullptr);
    TestMovieRoot* movie = new TestMovieRoot(7);
    const GASStringContext context(&movie->strings, &movie->collector, 7);
    EXPECT_FALSE(object.IsInstanceOf(context, nullptr, false));
    // The interface's default watch and unwatch refuse; the test expects false from both.
    EXPECT_FALSE(object.Watch(context, movie->strings.Intern("x"), GASFuncRef(), GASScriptValue()));
    EXPECT_FALSE(object.Unwatch(context, movie->strings.Intern("x")));
    GASFuncRef constructor;
    object.GetConstructor(context, &constructor);
    EXPECT_TRUE(constructor.IsEmpty());
    movie->Release();
}

TEST_F(CharacterContractTest, ScriptCharacterStartsVisibleEnabledAndUnderTheTimeline) {
    TestMovieRoot* movie = new TestMovieRoot(7);
    EXPECT_EQ(movie->flags, 0x40180u);
    EXPECT_TRUE(movie->HasInputFocus());
    MinimalSprite* sprite = new MinimalSprite(nullptr, movie);
    EXPECT_EQ(sprite->GetFlags(), 0x5011u);
    EXPECT_TRUE(sprite->HasStateFlag(GmvCharacter::State_Script));
    EXPECT_EQ(sprite->QueryObjectType(), GASObjectType_Sprite);
    EXPECT_EQ(sprite->GetObjectType(), GASObjectType_Sprite);
    EXPECT_TRUE(sprite->QueryVisible());
    EXPECT_TRUE(sprite->QueryTimelineControl());
    EXPECT_EQ(sprite->QueryCursorType(), GmvCursor_Arrow);
    // True with nothing defined; setting Flag_FocusRectDefined without a value makes it false.
    EXPECT_TRUE(sprite->QueryFocusRect());  // its own script root, nothing defined
    sprite->SetFlag(GmvScriptCharacter::Flag_FocusRectDefined, true);
    EXPECT_FALSE(sprite->QueryFocusRect());

    // Clears any earlier change. The sequence below shows that false reads without clearing and
    // true reads and clears.
    movie->TakeChangedFlag(true);
    sprite->AssignVisible(false);
    EXPECT_FALSE(sprite->QueryVisible());
    EXPECT_TRUE(movie->TakeChangedFlag(false));
    EXPECT_TRUE(movie->TakeChangedFlag(true));
    EXPECT_FALSE(movie->TakeChangedFlag(false));

    // NoteRenderChange(6) reads back as 2, not as the value given.
    sprite->NoteRenderChange(6);
    EXPECT_EQ(sprite->QueryRenderChange(), 2u);
    // Each dispatcher reaches HandleEvent with its own id, recorded in lastEvent.
    sprite->DispatchLoadProgress();
    EXPECT_EQ(sprite->lastEvent, 0x80002u);
    sprite->DispatchSockXML();
    EXPECT_EQ(sprite->lastEvent, 0x80007u);
    sprite->FireLoadEvent();
    EXPECT_EQ(sprite->lastEvent, uint32_t(GmvEvent_Load));
    sprite->Release();
    movie->Release();
}

TEST_F(CharacterContractTest, TransparencyFlagFollowsTheAlphaTerms) {
    TestMovieRoot* movie = new TestMovieRoot(7);
    MinimalSprite* sprite = new MinimalSprite(nullptr, movie);
    const struct {
        float multiply, add;
        bool transparent;
    } cases[] = {{0.0005f, 0.5f, true}, {0.0005f, 1.0f, false}, {0.5f, 0.0f, false}, {-0.0005f, -0.5f, true}};
    for (const auto& c : cases) {
        GmvColorTransform cx;
        cx.M[3][0] = c.multiply;
        cx.M[3][1] = c.add;
        sprite->SetColorTransform(cx);
        EXPECT_EQ(sprite->HasFlag(GmvScriptCharacter::Flag_Transparent), c.transparent) << c.multiply << " " << c.add;
    }
    sprite->Release();
    movie->Release();
}

TEST_F(CharacterContractTest, GivingUpTimelineControlFreezesTheGeometry) {
    TestMovieRoot* movie = new TestMovieRoot(7);
    MinimalSprite* sprite = new MinimalSprite(nullptr, movie);
    sprite->SetLocalMatrix(GMatrix2D(2, 0, 100.7f, 0, 3, -40.2f));
    // No geometry exists while the timeline is in control.
    EXPECT_FALSE(sprite->HasGeometry());
    movie->TakeChangedFlag(true);
    // Giving up control captures the geometry and marks the root changed.
    sprite->AssignTimelineControl(false);
    EXPECT_TRUE(sprite->HasGeometry());
    EXPECT_FALSE(sprite->QueryTimelineControl());
    EXPECT_TRUE(movie->TakeChangedFlag(false));
    // A later timeline matrix does not move the start the scripts work from.
    sprite->SetLocalMatrix(GMatrix2D());
    GmvCharGeometry g;
    sprite->GetGeometry(&g);
    // 100.7 reads as 100 and -40.2 as -40, a 2 and 3 scale become 200 and 300, and the start
    // matrix keeps 100.7 exactly.
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, -40);
    EXPECT_DOUBLE_EQ(g.xScale, 200.0);
    EXPECT_DOUBLE_EQ(g.yScale, 300.0);
    EXPECT_EQ(g.startMatrix.GetX(), 100.7f);
    sprite->Release();
    movie->Release();
}

TEST_F(CharacterContractTest, TransformsAndBlendModesComeDownThroughTheParents) {
    TestMovieRoot* movie = new TestMovieRoot(7);
    MinimalSprite* parent = new MinimalSprite(nullptr, movie);
    MinimalSprite* child = new MinimalSprite(parent, nullptr);
    parent->SetLocalMatrix(GMatrix2D(2, 0, 10, 0, 2, 20));
    child->SetLocalMatrix(GMatrix2D(1, 0, 5, 0, 1, 5));
    GMatrix2D world;
    child->ComputeWorldMatrix(&world);
    EXPECT_EQ(world.GetX(), 20);  // 2 * 5 + 10
    // 2 * 5 + 20.
    EXPECT_EQ(world.GetY(), 30);
    child->GetMatrixToLevel(&world);
    // Only the child's own translate of 5 remains; the parent's matrix is left out.
    EXPECT_EQ(world.GetX(), 5);
    EXPECT_EQ(child->QueryMovieRoot(), movie);

    GmvColorTransform half;
    half.M[3][0] = 0.5f;
    parent->SetColorTransform(half);
    child->SetColorTransform(half);
    GmvColorTransform worldColor;
    child->GetWorldColorTransform(&worldColor);
    // The alpha multipliers compose, 0.5 * 0.5.
    EXPECT_FLOAT_EQ(worldColor.M[3][0], 0.25f);

    const struct {
        int parentMode, childMode, active;
    } cases[] = {{0, 0, 0}, {5, 1, 5}, {5, 7, 7}, {2, 0, 2}, {1, 2, 1}};
    for (const auto& c : cases) {
        parent->AssignBlendMode(c.parentMode);
        child->AssignBlendMode(c.childMode);
        EXPECT_EQ(child->GetActiveBlendMode(), c.active) << c.parentMode << "/" << c.childMode;
    }
    child->Release();
    parent->Release();
    movie->Release();
}

TEST_F(CharacterContractTest, MovieRootOptionsReachItsCharacters) {
    TestMovieRoot* movie = new TestMovieRoot(7);
    MinimalSprite* sprite = new MinimalSprite(nullptr, movie);
    EXPECT_FALSE(sprite->QueryVerboseAction());
    movie->SetVerboseActions(true);
    EXPECT_TRUE(sprite->QueryVerboseAction());
    // Errors are shown until the root is set to quiet them, and the log is the root's own pointer.
    EXPECT_TRUE(sprite->QueryScriptErrorsShown());
    movie->SetQuietActionErrors(true);
    EXPECT_FALSE(sprite->QueryScriptErrorsShown());
    EXPECT_EQ(sprite->QueryLog(), movie->log);
    // Called only to be run; its result is not checked.
    movie->ReservedHook(1, 2);
    sprite->Release();
    movie->Release();
}

// A definition 100 x 50 twips at the origin that hits inside its left half exactly.
class BoxDefinition : public GmvCharDefinition {
public:
    void GetCharacterBounds(GRect<float>* out) override { *out = GRect<float>{0, 0, 100, 50}; }
    void GetCharacterRectBounds(GRect<float>* out) override { *out = GRect<float>{0, 0, 100, 50}; }
    bool HitTestCharacter(const GPoint<float>& p, bool exact, GmvCharacter*) override {
        // The exact test ends at x = 50, the rough one at x = 100.
        return p.x >= 0 && p.y >= 0 && p.y <= 50 && p.x <= (exact ? 50 : 100);
    }
    void DisplayCharacter(GmvDisplayContext*, GmvCharacter* c) override { drawn = c; }
    GmvCharacter* drawn = nullptr;
};

class PlainCharacterTest : public kerneltest::KernelTest {};

TEST_F(PlainCharacterTest, ForwardsBoundsHitsAndDrawingToItsDefinition) {
    BoxDefinition* definition = new BoxDefinition;
    GmvPlainCharacter* c = new GmvPlainCharacter(definition, nullptr, 3);  // used as it stands
    GRect<float> r;
    // Scale 2 and translate (10, 20) map {0, 0, 100, 50} to left 10, top 20, right 2 * 100 + 10 =
    // 210 and bottom 2 * 50 + 20 = 120.
    c->ComputeBounds(&r, GMatrix2D(2, 0, 10, 0, 2, 20));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 210);
    EXPECT_EQ(r.bottom, 120);
    EXPECT_TRUE(c->HitTestLocalPoint(GPoint<float>{75, 10}, 0));
    // (75, 10) lies in the right half: it hits with 0 but not with 1, so 1 asks the definition for
    // an exact test.
    EXPECT_FALSE(c->HitTestLocalPoint(GPoint<float>{75, 10}, 1));
    EXPECT_TRUE(c->HitTestLocalPoint(GPoint<float>{25, 10}, 3));
    // Render hands the character itself to the definition's DisplayCharacter.
    c->Render(nullptr);
    EXPECT_EQ(definition->drawn, c);
    c->Release();
    definition->Release();
}

TEST(GmvEventDescTest, BuiltFromAnIdOrWithAMouse) {
    const GmvEventDesc plain(GmvEvent_Press);
    // An id alone leaves the key code 0, the mouse index 255 and the roll-over count 0.
    EXPECT_EQ(plain.id, 0x400u);
    EXPECT_EQ(plain.keyCode, 0);
    EXPECT_EQ(plain.mouseIndex, 255);
    EXPECT_EQ(plain.rollOverCount, 0);
    const GmvEventDesc rolled(GmvEvent_RollOver, 1, 2);
    EXPECT_EQ(rolled.mouseIndex, 1);
    EXPECT_EQ(rolled.rollOverCount, 2);
}

TEST(GmvPlaceInfoTest, DuplicationRecordFlagsOnlyWhatIsGiven) {
    GmvColorTransform cx;
    const GmvPlaceInfo info(5, 16390, true, cx, true, GMatrix2D(), 0.5f, 3, false, 0);
    // Both the matrix and the color transform were flagged as given, so only those two flags are
    // set, and filters start empty.
    EXPECT_EQ(info.flags, uint32_t(GmvPlaceInfo::Has_Matrix | GmvPlaceInfo::Has_ColorTransform));
    EXPECT_EQ(info.ratio, 0.5f);
    EXPECT_EQ(info.clipDepth, 3);
    EXPECT_EQ(info.filters.Get(), nullptr);
    const GmvPlaceInfo blended(5, 1, false, cx, false, GMatrix2D(), 0, 0, true, 4);
    // Only the blend flag is set, because only the blend boolean was true.
    EXPECT_EQ(blended.flags, uint32_t(GmvPlaceInfo::Has_BlendMode));
    EXPECT_EQ(blended.blendMode, 4);
}

}  // namespace
