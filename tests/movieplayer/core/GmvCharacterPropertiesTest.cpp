// Standard members of clips in a real movie: the transform properties through the
// geometry record, name lookup rules, flag-backed members, read-only and invalid numbers.
#include <cmath>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/shape/ShapeTestSupport.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

// Each test gets clip c at depth 1 of the root, holding shape 3 at its own depth 1. The shape's
// bounds of 0..2000 by 0..1000 twips make c 100 by 50 pixels at unit scale, at 20 twips per pixel.
class PropertiesTest : public MovieCoreTest {
protected:
    void SetUp() override {
        MovieCoreTest::SetUp();
        swf::PlaceTag box;
        box.characterId = 3;
        box.depth = 1;
        swf::PlaceTag clip;
        clip.characterId = 1;
        clip.depth = 1;
        clip.name = "c";
        ASSERT_TRUE(Play(MovieOf({shapetest::ShapeTag(3, 1, swf::Shape{}, {0, 2000, 0, 1000}),
                                  swf::DefineSprite(1, {swf::PlaceObject2(box, 8), swf::ShowFrameTag()}),
                                  swf::PlaceObject2(clip, 8), Script("stop();"), swf::ShowFrameTag()})));
        c = Child(Root(), "c");
        ASSERT_TRUE(c);
        ClearLog();
    }
    // Returns a standard member as a double, reading Integer and Number values alike; a
    // non-numeric value comes back as NaN.
    double Read(int number) {
        GASScriptValue v;
        EXPECT_TRUE(c->ReadStandardMember(number, &v, false)) << number;
        return v.IsNumeric() ? (v.GetType() == GASScriptValue::Integer ? v.GetIntRaw() : v.GetNumberRaw()) : NAN;
    }
    void Write(int number, double value) {
        GASScriptValue v;
        v.SetNumber(value);
        EXPECT_TRUE(c->WriteStandardMember(number, v, false)) << number;
    }
    GmvSprite* c = nullptr;
};

// Member 0 reads whole twips in pixels. A translation of 10.7 twips reads as 10 twips, or 0.5.
// Writing 0.04 pixels, which is 0.8 twips, stores translation 0 and gives c a geometry record.
TEST_F(PropertiesTest, PositionsInWholeTwips) {
    c->SetLocalMatrix(GMatrix2D(1, 0, 10.7f, 0, 1, 0));
    EXPECT_DOUBLE_EQ(Read(0), 0.5);
    Write(0, 0.04);
    EXPECT_EQ(c->GetMatrix().GetX(), 0.0f);
    EXPECT_TRUE(c->HasGeometry());
}

// The first write copies the current matrix into the geometry record, so member 2 reads 200 at
// scale 2. A later SetLocalMatrix with scale 3 and x 100 does not change that reading. Writing 150
// then scales from the frozen 2 to 1.5, yet keeps the live x of 100.
TEST_F(PropertiesTest, TheFirstWriteFreezesTheTimelineGeometry) {
    c->SetLocalMatrix(GMatrix2D(2, 0, 0, 0, 2, 0));
    Write(0, 5);
    EXPECT_DOUBLE_EQ(Read(2), 200);
    c->SetLocalMatrix(GMatrix2D(3, 0, 100, 0, 3, 0));
    EXPECT_DOUBLE_EQ(Read(2), 200) << "the record keeps what the first write saw";
    Write(2, 150);
    EXPECT_NEAR(c->GetMatrix().M[0][0], 1.5f, 1e-5) << "scales start from the frozen matrix, not the later one";
    EXPECT_EQ(c->GetMatrix().GetX(), 100.0f);
}

// Members 20 and 21 map the root's mouse through c's matrix, which has translation 100 and scale
// 2. The origin maps to (0-100)/2 = -50 twips, or -2.5 pixels. The point (300,140) maps to
// (100,70) twips, or 5 and 3.5 pixels.
TEST_F(PropertiesTest, MouseCoordinatesAreTheRootsMouseInTheClipsSpace) {
    c->SetLocalMatrix(GMatrix2D(2, 0, 100, 0, 2, 0));
    EXPECT_DOUBLE_EQ(Read(20), -2.5) << "the mouse starts at the stage origin";
    root->SetMousePosition(GPoint<float>{300, 140});
    EXPECT_DOUBLE_EQ(Read(20), 5.0);
    EXPECT_DOUBLE_EQ(Read(21), 3.5);
}

// Member 10 reads back folded by whole turns: 270 reads -90, 540 reads 180 and -190 reads 170,
// while 45 stays as it is.
TEST_F(PropertiesTest, RotationsComeBackIntoHalfATurn) {
    const struct {
        double written, read;
    } cases[] = {{270, -90}, {540, 180}, {-190, 170}, {45, 45}};
    for (const auto& k : cases) {
        Write(10, k.written);
        EXPECT_NEAR(Read(10), k.read, 1e-9) << k.written;
    }
}

// Writing member 2 as -50 stores a mirrored -0.5 and reads back -50, while member 8 reads 50.
// Writing member 8 as 100 makes the stored scale positive again and reads back close to 100.
TEST_F(PropertiesTest, NegativeScalesMirrorAndWidthRestoresThem) {
    Write(2, -50);
    EXPECT_DOUBLE_EQ(Read(2), -50);
    EXPECT_NEAR(c->GetMatrix().M[0][0], -0.5f, 1e-6);
    EXPECT_DOUBLE_EQ(Read(8), 50) << "the box is 100 pixels wide";
    Write(8, 100);
    EXPECT_GT(c->GetMatrix().M[0][0], 0.0f) << "both stored scales come out positive";
    EXPECT_NEAR(Read(8), 100, 0.05);
}

// This sprite has no content, so its bounds are empty and writing member 8 as 30 sets the x scale
// to 0.
TEST_F(PropertiesTest, WidthOfEmptyBoundsIsAZeroScale) {
    GmvSprite* empty = new GmvSprite(binding->GetDefinition(), binding.Get(), root, Root(), 5);
    GASScriptValue v;
    v.SetNumber(30);
    EXPECT_TRUE(empty->WriteStandardMember(8, v, false));
    EXPECT_EQ(empty->GetMatrix().M[0][0], 0.0f);
    empty->Release();
}

// _X and _Alpha reach the standard _x and _alpha. _Parent and BlendMode act as ordinary members:
// _Parent holds the number 3, and blendMode still reads normal.
TEST_F(PropertiesTest, NamesAndScriptAccess) {
    Run("c._X = 7; c._Alpha = 50; c._Parent = 3; c.BlendMode = 'x';"
        "trace(c._x + ' ' + c._alpha + ' ' + typeof(c._Parent) + ' ' + c.BlendMode + ' ' + c.blendMode);");
    EXPECT_EQ(TraceText(), "7 50 number x normal");
}

// tabEnabled starts undefined and _focusrect null, and both read back as written. blendMode turns
// 20 into hardlight and accepts a name only with the exact case, so 'Multiply' leaves hardlight in
// place.
TEST_F(PropertiesTest, FlagBackedMembers) {
    Run("trace(typeof(c.tabEnabled)); trace(c._focusrect); c.tabEnabled = true; c._focusrect = false;"
        "trace(c.tabEnabled + ' ' + c._focusrect);"
        "c.useHandCursor = false; trace(c.useHandCursor);"
        "c.blendMode = 20; trace(c.blendMode); c.blendMode = 'Multiply'; trace(c.blendMode);"
        "c.blendMode = 'multiply'; trace(c.blendMode);");
    EXPECT_EQ(TraceText(), "undefined|null|true false|false|hardlight|hardlight|multiply");
    const GASStringContext context = Root()->QueryEnvironment()->GetContext();
    // Deleting useHandCursor succeeds and makes member 31 unreadable again, while _x cannot be
    // deleted.
    EXPECT_TRUE(c->DeleteMember(context, root->GetStrings()->Intern("useHandCursor")));
    GASScriptValue v;
    EXPECT_FALSE(c->ReadStandardMember(31, &v, false)) << "undefined again: left to the ordinary members";
    EXPECT_FALSE(c->DeleteMember(context, root->GetStrings()->Intern("_x")));
}

// An invalid number fails and logs with message kind 32 when the last argument is true. With
// false, the read-only _parent write returns true and logs a kind 33 warning instead.
TEST_F(PropertiesTest, ReadOnlyAndInvalidNumbers) {
    GASScriptValue v;
    v.SetNumber(1);
    EXPECT_FALSE(c->WriteStandardMember(22, v, true));
    EXPECT_TRUE(log->Has(32, "Invalid SetProperty request, property number 22\n")) << log->All();
    EXPECT_FALSE(c->ReadStandardMember(40, &v, true));
    EXPECT_TRUE(log->Has(32, "Invalid GetProperty query, property number 40\n")) << log->All();
    EXPECT_TRUE(c->WriteStandardMember(22, v, false));
    EXPECT_TRUE(log->Has(33, "Attempt to write read-only property c._parent, ignored\n")) << log->All();
}

// _currentframe counts from 1, and _target gives the slash path /c.
TEST_F(PropertiesTest, SpriteMembers) {
    Run("trace(c._currentframe + ' ' + c._totalframes + ' ' + c._framesloaded + ' ' + c._name + ' ' + c._target);");
    EXPECT_EQ(TraceText(), "1 1 1 c /c");
}

// LookupStandardMember maps an interned name to its member number, and names that match none give
// -1. GetStandardMemberName returns an empty string for 108.
TEST_F(PropertiesTest, MemberNamesFindTheirNumbersByTheirMarks) {
    const GASStringContext context = Root()->QueryEnvironment()->GetContext();
    const struct {
        const char* name;
        int number;
    } cases[] = {{"_x", 0},           {"_X", 0},          {"_YMOUSE", 21},      {"_parent", 22},    {"_Parent", -1},
                 {"blendMode", 23},   {"BlendMode", -1},  {"useHandCursor", 31}, {"menu", 32},     {"scale9Grid", 36},
                 {"hitTestDisable", 69}, {"topmostLevel", 88}, {"noAdvance", 89}, {"$version", 107}, {"foo", -1},
                 {"_foo", -1},        {"", -1}};
    for (const auto& k : cases)
        EXPECT_EQ(GmvScriptCharacter::LookupStandardMember(context, root->GetStrings()->Intern(k.name)), k.number)
            << k.name;
    EXPECT_STREQ(GmvScriptCharacter::GetStandardMemberName(89), "noAdvance");
    EXPECT_STREQ(GmvScriptCharacter::GetStandardMemberName(108), "");
}

// focusEnabled and tabChildren start undefined, and 1 and 0 are stored as states 1 and 2. hitArea
// accepts a clip but is cleared by a number. hitTestDisable keeps the string 'x' without setting
// its flag, and menu stores 'm'.
TEST_F(PropertiesTest, ClipMembersAboveTheCommonOnes) {
    Run("trace(typeof(c.focusEnabled) + ' ' + typeof(c.tabChildren));"
        "c.focusEnabled = 1; c.tabChildren = 0; trace(c.focusEnabled + ' ' + c.tabChildren);"
        "trace(typeof(c.hitArea)); _root.hitArea = c; trace(_root.hitArea == c);"
        "_root.hitArea = 5; trace(_root.hitArea);"
        "c.hitTestDisable = 'x'; trace(c.hitTestDisable);"
        "c._x = 5; trace(c.transform.matrix.tx); trace(typeof(c.$version)); c.menu = 'm'; trace(c.menu);");
    EXPECT_EQ(TraceText(), "undefined undefined|true false|undefined|true|5|x|5|undefined|m");
    EXPECT_EQ(c->GetFocusEnabledState(), 1);
    EXPECT_EQ(c->GetTabChildrenState(), 2);
    EXPECT_EQ(Root()->GetHitArea(), nullptr) << "a number clears the hit area";
    EXPECT_FALSE(c->HasFlag(GmvScriptCharacter::Flag_HitTestDisable));
}

// topmostLevel and noAdvance change nothing until _global.gfxExtensions is true. After that they
// add c to root->topmost and set its flags, and writing false undoes both.
TEST_F(PropertiesTest, ExtensionMembersTakeEffectOnlyWithTheSwitchOn) {
    Run("c.topmostLevel = true; c.noAdvance = true;");
    EXPECT_EQ(root->topmost.GetSize(), 0u);
    EXPECT_FALSE(c->HasFlag(GmvScriptCharacter::Flag_NoAdvance));
    ClearLog();
    Run("_global.gfxExtensions = true; c.topmostLevel = true; c.noAdvance = true; c.hitTestDisable = true;"
        "trace(c.hitTestDisable + ' ' + c.topmostLevel);");
    EXPECT_EQ(TraceText(), "true true");
    ASSERT_EQ(root->topmost.GetSize(), 1u);
    EXPECT_EQ(root->topmost[0], c);
    EXPECT_TRUE(c->HasStateFlag(GmvCharacter::State_Topmost));
    EXPECT_TRUE(c->HasFlag(GmvScriptCharacter::Flag_NoAdvance));
    EXPECT_TRUE(c->HasFlag(GmvScriptCharacter::Flag_HitTestDisable));
    Run("c.topmostLevel = false; c.noAdvance = false;");
    EXPECT_EQ(root->topmost.GetSize(), 0u);
    EXPECT_FALSE(c->HasFlag(GmvScriptCharacter::Flag_NoAdvance));
}

// _url turns backslashes into forward slashes and percent-escapes the space and each UTF-8 byte of
// the name.
TEST_F(PropertiesTest, UrlIsEscapedWithForwardSlashes) {
    const char* path = "dir\\my movie\xC3\xA9.swf";
    opener->files[path] = loadtest::Build(MovieOf({Script("trace(_url);"), swf::ShowFrameTag()}));
    binding = loader->LoadMovie(path, 3);
    ASSERT_TRUE(binding);
    // The fixture's root is replaced by one built for the loaded movie, whose first frame traces
    // _url.
    root->Release();
    root = GmvMovieRoot::CreateInstance(binding.Get(), true);
    ASSERT_TRUE(root);
    const std::string url = Traces().back();
    EXPECT_NE(url.find("dir/my%20movie%C3%A9.swf"), std::string::npos) << url;
}

// _lockroot reads false at first and true once written, and the write sets Sprite_LockRoot in the
// sprite flags.
TEST_F(PropertiesTest, LockRootIsReadAndWrittenAsAClipFlag) {
    Run("trace(c._lockroot); c._lockroot = true; trace(c._lockroot);");
    EXPECT_EQ(TraceText(), "false|true");
    EXPECT_TRUE(c->GetSpriteFlags() & GmvSprite::Sprite_LockRoot);
}

// With M[3][0] at 0.0005, setting M[3][1] to 0.5 sets Flag_Transparent and 1.0 clears it. The
// world x applies the parent after the child: 2*5 + 10 = 20.
TEST_F(PropertiesTest, TransparencyAndWorldTransformsOfNestedClips) {
    GmvColorTransform cx;
    cx.M[3][0] = 0.0005f;
    cx.M[3][1] = 0.5f;
    c->SetColorTransform(cx);
    EXPECT_TRUE(c->HasFlag(GmvScriptCharacter::Flag_Transparent));
    cx.M[3][1] = 1.0f;
    c->SetColorTransform(cx);
    EXPECT_FALSE(c->HasFlag(GmvScriptCharacter::Flag_Transparent));
    Root()->SetLocalMatrix(GMatrix2D(2, 0, 10, 0, 2, 0));
    c->SetLocalMatrix(GMatrix2D(1, 0, 5, 0, 1, 0));
    GMatrix2D world;
    c->ComputeWorldMatrix(&world);
    EXPECT_EQ(world.GetX(), 20.0f);
}

}  // namespace
