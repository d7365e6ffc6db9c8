// Clips of exported sprites take the class registered for their export name: the
// prototype first, then onConstruct, the init object's members and the constructor, all
// before the frame's own scripts.
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

class ClipConstructionTest : public MovieCoreTest {
protected:
    // Wraps a placement of character `id` at `depth`, named `name`, in a PlaceObject2 tag; the
    // trailing 8 is passed through as it stands.
    static swf::Tag Place(uint16_t depth, uint16_t id, const char* name) {
        return swf::PlaceObject2(PlaceAt(depth, id, name), 8);
    }
    // Names are interned in the root's string table so they can be passed to GetMember and
    // DuplicateCharacter as GAS strings.
    GASInternedString S(const char* text) { return root->GetStrings()->Intern(text); }
    // Sprite 1 exported as "Widget" with class W registered in its init actions; sprite 2
    // plain.
    std::vector<swf::Tag> Classes() {
        // The constructor traces `k`, so "k=5" in a trace shows the init object's members were set
        // before it ran, and `hello` on a clip shows the prototype was applied.
        return {swf::DefineSprite(1, {swf::ShowFrameTag()}), swf::DefineSprite(2, {swf::ShowFrameTag()}),
                swf::ExportAssets({{1, "Widget"}}),
                swf::DoInitAction(1, Compile("function W() { trace('ctor ' + this._name + ' k=' + this.k); }"
                                             "W.prototype.hello = function() { return 'hi ' + this._name; };"
                                             "Object.registerClass('Widget', W);"))};
    }
    // Returns nullptr when the root has no member of that name, otherwise the member's value
    // converted to an object.
    GASObjectInterface* RootMember(const char* name) {
        GASScriptValue v;
        if (!Root()->GetMember(Root()->QueryEnvironment()->GetContext(), S(name), &v)) return nullptr;
        return v.ToObjectInterface(Root()->QueryEnvironment());
    }
};

// The init actions run before the first frame's placement, so the constructor's trace comes before
// the frame script's; `k` is undefined because a timeline placement brings no init object.
TEST_F(ClipConstructionTest, AClassRegisteredByTheInitActionsConstructsTheFirstFramesClip) {
    auto tags = Classes();
    tags.push_back(Place(1, 1, "a"));
    tags.push_back(Script("trace(a.hello()); stop();"));
    tags.push_back(swf::ShowFrameTag());
    ASSERT_TRUE(Play(MovieOf(tags)));
    EXPECT_EQ(TraceText(), "ctor a k=undefined|hi a");
}

// The class is registered on frame one but "b" is placed on frame two, so the registration must
// already be in effect when a later placement looks up the export name.
TEST_F(ClipConstructionTest, ALaterPlacementFindsTheClassAtOnce) {
    auto tags = Classes();
    tags.push_back(swf::ShowFrameTag());
    tags.push_back(Script("trace('frame ' + b.hello()); stop();"));
    tags.push_back(Place(2, 1, "b"));
    tags.push_back(Place(3, 2, "plain"));
    tags.push_back(swf::ShowFrameTag());
    ASSERT_TRUE(Play(MovieOf(tags)));
    // Frame one's output is dropped so only the second frame's construction and script show in the
    // trace.
    ClearLog();
    Frames(1);
    EXPECT_EQ(TraceText(), "ctor b k=undefined|frame hi b");
    ASSERT_TRUE(Child(Root(), "plain"));
    GASScriptValue hello;
    EXPECT_FALSE(Child(Root(), "plain")->GetMember(Root()->QueryEnvironment()->GetContext(), S("hello"), &hello))
        << "an unexported clip keeps the plain prototype";
}

// Both sprites are placed on frame one; the frame script then makes the init object that both
// duplications receive.
TEST_F(ClipConstructionTest, DuplicationCopiesTheInitObjectBeforeTheConstructorRuns) {
    auto tags = Classes();
    tags.push_back(Place(1, 1, "a"));
    tags.push_back(Place(2, 2, "p"));
    tags.push_back(Script("_root.init = {k: 5}; stop();"));
    tags.push_back(swf::ShowFrameTag());
    ASSERT_TRUE(Play(MovieOf(tags)));
    GASObjectInterface* init = RootMember("init");
    ASSERT_TRUE(init);
    ClearLog();
    // The construction trace is read without ticking, so the constructor must already have run
    // inside DuplicateCharacter.
    GmvScriptCharacter* copy = Child(Root(), "a")->DuplicateCharacter(S("copy"), 16400, init);
    ASSERT_TRUE(copy);
    EXPECT_EQ(TraceText(), "ctor copy k=5") << "a script placement runs its construction at once";
    // Sprite 2 has no registered class, yet the init object's `k` still has to land on the copy.
    GmvScriptCharacter* plain = Child(Root(), "p")->DuplicateCharacter(S("plainCopy"), 16401, init);
    ASSERT_TRUE(plain);
    GASScriptValue k;
    ASSERT_TRUE(plain->GetMember(Root()->QueryEnvironment()->GetContext(), S("k"), &k));
    EXPECT_EQ(k.ToNumber(Root()->QueryEnvironment()), 5.0) << "without a class the members are copied alone";
}

// The init actions of imported movies run in the importing clip, an import's own imports
// first where they stand among its init actions; a class registered there constructs the
// importer's own clip exported under the class's name.
TEST_F(ClipConstructionTest, ImportedMoviesRunTheirInitActionsInTheImportingClip) {
    // base.swf exports sprite 3 as "Base" with an init action that only traces, so its output
    // marks when the import's own imports run.
    opener->files["base.swf"] = loadtest::Build(MovieOf({swf::DefineSprite(3, {swf::ShowFrameTag()}),
                                                          swf::ExportAssets({{3, "Base"}}),
                                                          swf::DoInitAction(3, Compile("trace('base init');")),
                                                          swf::ShowFrameTag()}));
    auto lib = Classes();
    // The import of Base is put before the class's init actions, so "base init" must be traced
    // before W is registered and constructs anything.
    lib.insert(lib.begin(), swf::ImportAssets("base.swf", {{9, "Base"}}));
    lib.push_back(swf::ShowFrameTag());
    opener->files["lib.swf"] = loadtest::Build(MovieOf(lib));
    // The main movie imports "Widget" from lib.swf but places its own sprite 7, exported under the
    // same name; the class lib.swf registered must still construct "w".
    ASSERT_TRUE(Play(MovieOf({swf::ImportAssets("lib.swf", {{40, "Widget"}}), swf::DefineSprite(7, {swf::ShowFrameTag()}),
                              swf::ExportAssets({{7, "Widget"}}), Place(1, 7, "w"),
                              Script("trace(w.hello()); stop();"), swf::ShowFrameTag()})));
    EXPECT_EQ(TraceText(), "base init|ctor w k=undefined|hi w");
}

}  // namespace
