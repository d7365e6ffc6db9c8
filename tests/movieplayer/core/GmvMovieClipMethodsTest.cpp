// The MovieClip methods as scripts call them on clips of a played movie: the timeline,
// attaching and creating clips, depths, bounds, points and hit tests, drag and masks.
#include "movieplayer/core/GmvMovieClipMethods.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieLoadData.h"

namespace {

using namespace coretest;

class MovieClipMethodsTest : public MovieCoreTest {
protected:
    // The root holds "mc" (a clip of four frames, labelled "four" on the last, stopped on
    // the first) at depth 1 and "other" at depth 2 (holding "inner"); the clip exports as
    // "piece". Each frame of mc traces its number when the action queue runs it.
    void SetUp() override {
        // The base fixture's setup runs first; the movie below is built and played through its
        // helpers.
        MovieCoreTest::SetUp();
        std::vector<swf::Tag> frames;
        for (int i = 1; i <= 4; ++i) {
            // The label goes in before the fourth frame's script and show-frame tag, so "four"
            // names frame 4 and gotoAndStop('four') lands there.
            if (i == 4) frames.push_back(swf::FrameLabel("four"));
            // Frame 1 also stops the clip, so mc rests on frame 1. Frame 2, for example, gets only
            // "trace('frame 2');".
            frames.push_back(Script("trace('frame " + std::to_string(i) + "');" + (i == 1 ? " stop();" : "")));
            frames.push_back(swf::ShowFrameTag());
        }
        // Sprite 1 is the four-frame clip. Sprite 2 places sprite 1 as "inner" at depth 1. The
        // root places sprite 1 as "mc" at depth 1 and sprite 2 as "other" at depth 2. If playing
        // fails, the fixture stops here.
        ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, frames), swf::DefineSprite(2, {Place(1, 1, "inner"),
                                                                                     swf::ShowFrameTag()}),
                                  swf::ExportAssets({{1, "piece"}}), Place(1, 1, "mc"), Place(2, 2, "other"),
                                  Script("stop();"), swf::ShowFrameTag()})));
        // Drops the messages from loading and playing the first frame, so each test's log checks
        // see only its own output.
        ClearLog();
    }
    // Argument order is depth, then character id: Place(2, 2, "other") puts sprite 2 at depth 2.
    // The second argument to PlaceObject2 is 8 for every placement here.
    static swf::Tag Place(uint16_t depth, uint16_t id, const char* name) {
        return swf::PlaceObject2(PlaceAt(depth, id, name), 8);
    }
    // Runs the script and answers its trace lines.
    std::string Traced(const std::string& source) {
        // Clearing first keeps earlier traces out of the answer. Each trace call becomes one part
        // of the text, and the expectations show the parts joined by '|'.
        ClearLog();
        Run(source);
        return TraceText();
    }
};

// Calling MovieClip as a function on a clip answers that clip, while on a plain object it answers
// undefined.
TEST_F(MovieClipMethodsTest, TheClassAndItsPrototype) {
    EXPECT_EQ(Traced("trace(typeof MovieClip); trace(mc instanceof MovieClip); trace(mc.useHandCursor);"
                     "trace(typeof mc.gotoAndStop); trace(MovieClip.call(mc) == mc);"
                     "trace(MovieClip.call({}));"),
              "function|true|true|function|true|undefined");
}

TEST_F(MovieClipMethodsTest, GotoTakesDigitStringsAsFrameNumbers) {
    // Surrounding spaces and a sign still read as a number. '3a' is neither a number nor a label,
    // so the clip stays on 1. A fractional 2.9 drops to frame 2.
    const struct {
        const char* call;
        int frame;  // 1-based, after the call
    } cases[] = {
        {"mc.gotoAndStop('3')", 3},
        {"mc.gotoAndStop(' +3 ')", 3},
        {"mc.gotoAndStop('3a')", 1},
        {"mc.gotoAndStop('four')", 4},
        {"mc.gotoAndStop(2.9)", 2},
    };
    for (const auto& c : cases) {
        // Resetting to frame 1 before each case means a refused goto shows up as frame 1.
        Run("mc.gotoAndStop(1);");
        EXPECT_EQ(Traced(std::string(c.call) + "; trace(mc._currentframe);"), std::to_string(c.frame)) << c.call;
    }
    Run("mc.gotoAndStop(1);");
    // Both calls lack their argument, so neither moves the clip. Each call logs one script error,
    // which gives the count of two below.
    EXPECT_EQ(Traced("mc.gotoAndPlay(); mc.gotoAndStop(); trace(mc._currentframe);"), "1");
    EXPECT_EQ(log->Count(LogKind_ScriptError), 2u) << log->All();
    EXPECT_TRUE(log->Has(LogKind_ScriptError, "Error: _level0.mc, Gmv_SpriteGotoAndPlay needs one arg\n"));
    // Trace: gotoAndPlay(3) gives 3, nextFrame gives 4, and the four prevFrame calls go 3, 2, 1,
    // then stay on 1 rather than wrapping.
    EXPECT_EQ(Traced("mc.gotoAndPlay(3); trace(mc._currentframe); mc.nextFrame(); trace(mc._currentframe);"
                     "mc.prevFrame(); mc.prevFrame(); mc.prevFrame(); mc.prevFrame(); trace(mc._currentframe);"),
              "3|4|1");
    // The frames' actions run with the next drain of the action queue.
    Frames(1);
    ClearLog();
    Run("mc.gotoAndStop(3);");
    // Only "frame 3" appears: the goto ran that frame's action on the next drain, and gotoAndStop
    // keeps the clip from moving on to frame 4.
    Frames(1);
    EXPECT_EQ(TraceText(), "frame 3");
}

TEST_F(MovieClipMethodsTest, AttachMovieDepthsAndInitObject) {
    // Script depths map to internal ones by adding 16384. So -16384 becomes 0 (accepted, see
    // below) and -16385 becomes -1, which the warning rejects. Calls with a fifth argument, no
    // depth or an unknown export all answer undefined.
    EXPECT_EQ(Traced("var a = _root.attachMovie('piece', 'a', -16385); trace(a);"
                     "var b = _root.attachMovie('piece', 'b', -16384, {v: 1}); trace(b + ' ' + b.getDepth() + ' ' + b.v);"
                     "var c = _root.attachMovie('piece', 'c', 5, {v: 1}, 9); trace(c.v);"
                     "trace(_root.attachMovie('nothing', 'd', 6)); trace(_root.attachMovie('piece', 'e'));"),
              "undefined|_level0.b -16384 1|undefined|undefined|undefined");
    EXPECT_TRUE(log->Has(LogKind_ScriptWarning,
                         "Error: _level0.attachMovie(\"piece\") failed - depth (-1) must be >= 0\n"))
        << log->All();
    EXPECT_TRUE(log->Has(LogKind_ScriptWarning,
                         "Error: _level0.attachMovie() failed - export name \"nothing\" is not found.\n"));
    GmvSprite* b = Child(Root(), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetDepth(), 0);
    // A clip made by attachMovie is not under timeline control.
    EXPECT_FALSE(b->QueryTimelineControl());
}

TEST_F(MovieClipMethodsTest, RemoveMovieClipNeedsAScriptDepth) {
    // mc was placed by the timeline at internal depth 1, which is script depth -16383, so removal
    // is refused and mc stays.
    EXPECT_EQ(Traced("mc.removeMovieClip(); trace(typeof mc);"), "movieclip");
    EXPECT_TRUE(log->Has(LogKind_ScriptWarning, "_level0.mc.removeMovieClip() failed - depth must be >= 0\n"))
        << log->All();
    // Once swapDepths(0) gives mc a non-negative script depth, removeMovieClip takes it off the
    // root.
    EXPECT_EQ(Traced("mc.swapDepths(0); trace(mc.getDepth()); mc.removeMovieClip(); trace(typeof _root.mc);"),
              "0|undefined");
}

TEST_F(MovieClipMethodsTest, NextHighestDepth) {
    // With only timeline children at negative script depths the answer is 0. After a clip is made
    // at 7 it becomes 8.
    EXPECT_EQ(Traced("trace(_root.getNextHighestDepth()); trace(other.inner.getNextHighestDepth());"
                     "_root.createEmptyMovieClip('e', 7); trace(_root.getNextHighestDepth());"),
              "0|0|8");
}

TEST_F(MovieClipMethodsTest, SwapDepths) {
    // Swapping with other.inner, which has a different parent, leaves both at -16383. Swapping
    // with the sibling other exchanges -16383 and -16382. Of the two string targets, exactly one
    // takes effect and swaps back. -20000 is refused, so mc keeps 40.
    EXPECT_EQ(Traced("mc.swapDepths(other.inner); trace(mc.getDepth() + ' ' + other.inner.getDepth());"
                     "mc.swapDepths(other); trace(mc.getDepth() + ' ' + other.getDepth());"
                     "mc.swapDepths('_parent.other'); mc.swapDepths('other'); trace(mc.getDepth() + ' ' + other.getDepth());"
                     "mc.swapDepths(40); trace(mc.getDepth()); mc.swapDepths(-20000); trace(mc.getDepth());"),
              "-16383 -16383|-16382 -16383|-16383 -16382|40|40");
    GmvSprite* mc = Child(Root(), "mc");
    ASSERT_NE(mc, nullptr);
    // At script depth 40 mc is the deepest child, so it ends up last in the root's display list.
    EXPECT_EQ(Root()->GetDisplayList().GetAt(Root()->GetDisplayList().GetCount() - 1), mc);
}

TEST_F(MovieClipMethodsTest, CreateEmptyMovieClipAndTextFieldChecks) {
    // A new empty clip has one frame. Without a depth, or at -16385, nothing is made.
    // createTextField with only five arguments, or with a depth of -16385, answers undefined.
    EXPECT_EQ(Traced("var e = _root.createEmptyMovieClip('e', 3); trace(e + ' ' + e.getDepth() + ' ' + e._totalframes);"
                     "trace(_root.createEmptyMovieClip('f')); trace(_root.createEmptyMovieClip('g', -16385));"
                     "trace(_root.createTextField('t', 4, 1, 2, 3));"
                     "trace(_root.createTextField('t', -16385, 1, 2, 3, 4));"),
              "_level0.e 3 1|undefined|undefined|undefined|undefined");
    GmvSprite* e = Child(Root(), "e");
    ASSERT_NE(e, nullptr);
    // Clips from createEmptyMovieClip carry the load data's empty-sprite id and are not timeline
    // controlled.
    EXPECT_EQ(e->GetId(), GmvMovieLoadData::kEmptySpriteId);
    EXPECT_FALSE(e->QueryTimelineControl());
    EXPECT_EQ(Child(Root(), "g"), nullptr);

    // With its six arguments the field is made, placed and answered; a second one at the
    // same depth takes its place.
    EXPECT_EQ(Traced("var first = _root.createTextField('t', 4, 1, 2, 30, 40);"
                     "trace(first + ' ' + first._x + ' ' + first._y + ' ' + first._width + ' ' + first._height);"
                     "var second = _root.createTextField('u', 4, 0, 0, 10, 10); trace(second + ' ' + _root.t);"
                     "trace(_root.createTextField.call({}, 'v', 5, 0, 0, 10, 10));"),
              "_level0.t 1 2 30 40|_level0.u undefined|undefined");
    // The field at script depth 4 is now "u", which replaced "t", and it uses the load data's
    // empty text-field id.
    GmvCharacter* field = Root()->GetDisplayList().GetCharacterAtDepth(GmvSprite::ScriptDepthToInternal(4));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->QueryObjectType(), GASObjectType_TextField);
    EXPECT_EQ(field->GetId(), GmvMovieLoadData::kEmptyTextFieldId);
}

TEST_F(MovieClipMethodsTest, LocalToGlobalAndBack) {
    // With _x 10, _y 20 and _xscale 200, point (1, 2) maps to (1*2+10, 2+20) = (12, 22), and
    // globalToLocal brings it back. A non-numeric x leaves the point untouched. Neither call
    // returns a value.
    EXPECT_EQ(Traced("mc._x = 10; mc._y = 20; mc._xscale = 200; var p = {x: 1, y: 2}; mc.localToGlobal(p);"
                     "trace(p.x + ' ' + p.y); mc.globalToLocal(p); trace(p.x + ' ' + p.y);"
                     "var q = {x: 'a', y: 2}; mc.localToGlobal(q); trace(q.x + ' ' + q.y);"
                     "trace(mc.localToGlobal(p));"),
              "12 22|1 2|a 2|undefined");
}

TEST_F(MovieClipMethodsTest, HitTestWithTheShapeFlag) {
    // A triangle: the corner (5, 95) lies in the bounding box but outside the shape.
    Run("var d = _root.createEmptyMovieClip('d', 1); d._x = 100; d.beginFill(0xFF0000);"
        "d.moveTo(0, 0); d.lineTo(100, 0); d.lineTo(100, 100); d.endFill();");
    // In local terms (190, 10) is (90, 10), which is inside the triangle. Without the shape flag,
    // (105, 95) tests only the box, so it is true. Calling hitTest with no arguments answers
    // false.
    EXPECT_EQ(Traced("trace(d.hitTest(190, 10, true) + ' ' + d.hitTest(105, 95, true) + ' ' + d.hitTest(105, 95) +"
                     "' ' + d.hitTest(300, 10, false) + ' ' + d.hitTest(300, 10, true) + ' ' + d.hitTest());"),
              "true false true false false false");
    // getBounds in the clip's own space spans 0 to 100, and against _root it is shifted by _x to
    // 100 to 200. getRect answers 0 0 for this drawn shape.
    EXPECT_EQ(Traced("var e = _root.createEmptyMovieClip('e', 2); trace(e.hitTest(0, 0) + ' ' + d.hitTest(e));"
                     "var b = d.getBounds(); trace(b.xMin + ' ' + b.xMax + ' ' + b.yMin + ' ' + b.yMax);"
                     "var g = d.getBounds(_root); trace(g.xMin + ' ' + g.xMax);"
                     "var r = d.getRect(); trace(r.xMin + ' ' + r.xMax);"),
              "false false|0 100 0 100|100 200|0 0");
}

TEST_F(MovieClipMethodsTest, DragAndMask) {
    Run("mc.startDrag(true, 1, 2, 3, 4);");
    // The drag bounds are stored times 20, so left 1 becomes 20 and bottom 4 becomes 80.
    const GASMovieRequests::DragRecord& drag = root->GetDrag();
    EXPECT_EQ(drag.character, Child(Root(), "mc"));
    EXPECT_TRUE(drag.lockCenter);
    EXPECT_TRUE(drag.constrain);
    EXPECT_FLOAT_EQ(drag.left, 20);
    EXPECT_FLOAT_EQ(drag.bottom, 80);
    // stopDrag called on a different clip still ends mc's drag.
    Run("other.stopDrag();");
    EXPECT_EQ(root->GetDrag().character, nullptr);
    Run("mc.startDrag();");
    // With no arguments, startDrag locks nothing and sets no constraint.
    EXPECT_FALSE(root->GetDrag().lockCenter);
    EXPECT_FALSE(root->GetDrag().constrain);

    Run("mc.setMask(other);");
    EXPECT_EQ(Child(Root(), "mc")->GetMask(), Child(Root(), "other"));
    // Passing null takes the mask off again.
    Run("mc.setMask(null);");
    EXPECT_EQ(Child(Root(), "mc")->GetMask(), nullptr);
}

TEST_F(MovieClipMethodsTest, SmallAnswers) {
    // getInstanceAtDepth answers undefined where nothing sits, as in mc at -16384. On the root,
    // -16383 (internal 1) answers mc. The duplicate gets the new name and the script depth it
    // asked for.
    EXPECT_EQ(Traced("trace(mc.getSWFVersion() + ' ' + (mc.getBytesTotal() > 0) + ' ' +"
                     "(mc.getBytesLoaded() == mc.getBytesTotal()));"
                     "trace(mc.getInstanceAtDepth(-16384)); trace(_root.getInstanceAtDepth(-16383));"
                     "trace(mc.getTextSnapshot().getCount()); mc.attachAudio(); trace(mc.attachBitmap({}, 1));"
                     "var d = mc.duplicateMovieClip('copy', 9); trace(d + ' ' + d.getDepth());"),
              "8 true true|undefined|_level0.mc|0|undefined|_level0.copy 9");
    EXPECT_TRUE(log->Has(LogKind_ScriptError, "Error: _level0.mc.attachAudio() needs one Argument\n")) << log->All();
    EXPECT_TRUE(log->Has(LogKind_ScriptWarning,
                         "Error: _level0.mc.attachBitmap() failed - the argument is not a BitmapData.\n"));
}

// An audio source as the sound and video side would make one.
class AudioSource : public GASScriptObject {
public:
    using GASScriptObject::GASScriptObject;
    // {} and 5 are refused below while this object is recorded, so this reported type is what sets
    // it apart.
    int GetObjectType() const override { return 34; }
};

// Remembers the audio sources handed to it with their clips.
class RecordingVideoSupport : public GmvVideoSupport {
public:
    void LoadVideoTag(GmvLoadRun*, const GmvTagDesc&) override {}
    // Each accepted attach arrives here with its source and the clip it was called on.
    void AttachAudio(GASObjectInterface* source, GmvScriptCharacter* clip) override {
        attached.emplace_back(source, clip);
    }
    std::vector<std::pair<GASObjectInterface*, GmvScriptCharacter*>> attached;
};

TEST_F(MovieClipMethodsTest, AttachAudioHandsAudioSourcesToTheVideoSupport) {
    GASRunEnvironment* env = Root()->QueryEnvironment();
    // The source is built on the root's heap and made reachable from scripts as _root.source.
    auto* source = new (root->GetHeap()) AudioSource(env->GetContext(), nullptr);
    Root()->SetMember(env->GetContext(), env->GetStrings()->Intern("source"), GASScriptValue(source), 0);
    source->Release();
    // Without the state the source goes nowhere.
    Run("mc.attachAudio(source);");
    GCountedRef<RecordingVideoSupport> video = loadtest::Own(new RecordingVideoSupport);
    // From here on the root has a video support to hand audio sources to.
    root->AssignState(State_MovieRoot35, video.Get());
    EXPECT_EQ(Traced("trace(mc.attachAudio(source)); mc.attachAudio({}); mc.attachAudio(5);"), "undefined");
    // Only one record appears: the call made before the state was assigned is absent, and {} and 5
    // are not passed on.
    ASSERT_EQ(video->attached.size(), 1u);
    EXPECT_EQ(video->attached[0].first, static_cast<GASObjectInterface*>(source));
    EXPECT_EQ(video->attached[0].second, Child(Root(), "mc"));
}

TEST_F(MovieClipMethodsTest, AttachBitmapMakesAClipHoldingTheImage) {
    // Without an image loader the placeholder picture stands in.
    EXPECT_EQ(Traced("var bmp = flash.display.BitmapData.loadBitmap('img://pic');"
                     "trace(mc.attachBitmap(bmp, 3, 'auto', true)); trace(mc.attachBitmap(bmp, -16385));"
                     "trace(mc.attachBitmap(new flash.display.BitmapData(2, 2), 4));"),
              "undefined|undefined|undefined");
    EXPECT_TRUE(log->Has(LogKind_ScriptWarning, "Error: _level0.mc.attachBitmap() failed - depth (-1) must be >= 0\n"))
        << log->All();
    GmvSprite* mc = Child(Root(), "mc");
    // The holder sits at script depth 3 as a clip with one child, the image shape, which has
    // non-empty bounds.
    GmvCharacter* holder = mc->GetDisplayList().GetCharacterAtDepth(GmvSprite::ScriptDepthToInternal(3));
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->QueryObjectType(), GASObjectType_Sprite);
    auto* clip = static_cast<GmvSprite*>(holder);
    ASSERT_EQ(clip->GetDisplayList().GetCount(), 1u);
    GRect<float> bounds;
    clip->ComputeBounds(&bounds, GMatrix2D());
    EXPECT_GT(bounds.right, bounds.left);
    // Attaching a bitmap takes mc out of timeline control.
    EXPECT_FALSE(mc->QueryTimelineControl());
    // The image shape outlives the script's BitmapData.
    Run("bmp = undefined;");
    // After the script drops its only reference and a collection runs, the shape's bounds are
    // still non-empty.
    root->CollectNow();
    clip->ComputeBounds(&bounds, GMatrix2D());
    EXPECT_GT(bounds.right, bounds.left);
}

TEST_F(MovieClipMethodsTest, LoadsGoThroughTheQueue) {
    opener->files["inner.swf"] = loadtest::Build(MovieOf({Script("trace('inner'); stop();"), swf::ShowFrameTag()}));
    // The variables file's body is the text "k=4".
    opener->files["v.txt"] = {'k', '=', '4'};
    // Both loads wait in the queue, so the trace runs before either has happened.
    EXPECT_EQ(Traced("mc.loadMovie('inner.swf'); other.loadVariables('v.txt', 'POST'); trace('queued');"), "queued");
    Frames(1);
    // After one frame, other has read k as 4 and mc holds the one-frame inner movie.
    EXPECT_EQ(Traced("trace(other.k + ' ' + mc._totalframes); mc.unloadMovie();"), "4 1");
    Frames(1);
    GmvSprite* mc = Child(Root(), "mc");
    ASSERT_NE(mc, nullptr);
    // After unloadMovie and another frame, mc still exists but carries the empty-sprite id.
    EXPECT_EQ(mc->GetId(), GmvMovieLoadData::kEmptySpriteId);
}

}  // namespace
