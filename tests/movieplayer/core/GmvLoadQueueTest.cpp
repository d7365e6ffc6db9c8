// Loads that scripts ask for, carried out by the tick: movies into levels and in place of
// clips (with the ".gfx" twin and image URLs), variables files into clips, levels and
// LoadVars objects, the MovieClipLoader's events, and the messages of failed loads.
#include <cstring>
#include <random>
#include <thread>

#include "movieplayer/core/GmvLoadQueue.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvImageLoading.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/load/GmvLoadJob.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvHostValue.h"

namespace {

using namespace coretest;

// Answers every URL with a small image and remembers what it was asked.
class RecordingImageLoader : public GmvImageLoader {
public:
    // Every URL gets a new placeholder image, so no image load ever fails.
    GImageTextureHolder* LoadImage(const char* url) override {
        urls.push_back(url);
        return MakePlaceholderImage();
    }
    std::vector<std::string> urls;
};

// Holds the jobs it is given until the test runs or drops them, in the order given.
class HeldJobManager : public GmvJobManager {
public:
    // Jobs that were never finished still hold the reference AddJob took.
    ~HeldJobManager() override {
        for (GmvLoadJob* j : jobs) j->Release();
    }
    // Accepting the job means the queue leaves it to the manager and does not load it itself in
    // the tick.
    bool AddJob(GmvLoadJob* job) override {
        job->AddRef();
        jobs.push_back(job);
        return true;
    }
    void AbandonJob(GmvLoadJob*) override {}
    // Runs (or drops) the job at an index and lets go of it.
    void Finish(size_t index, bool run = true) {
        GmvLoadJob* job = jobs[index];
        jobs.erase(jobs.begin() + long(index));
        if (run)
            job->Execute();
        else
            job->OnDropped(true);
        job->Release();
    }
    // Jobs run from the front, in the order they were added.
    void RunAll() {
        while (!jobs.empty()) Finish(0);
    }
    std::vector<GmvLoadJob*> jobs;
};

// Runs the one job it takes on a thread of its own; the test waits for it with Join.
class OneThreadJobManager : public GmvJobManager {
public:
    // Destroying a std::thread that can still be joined terminates the program, so the destructor
    // joins first.
    ~OneThreadJobManager() override { Join(); }
    bool AddJob(GmvLoadJob* job) override {
        // While a worker thread has not been joined, further jobs are refused. A refused load then
        // happens in the tick.
        if (worker.joinable()) return false;
        job->AddRef();
        // The thread keeps the job's reference until Execute returns.
        worker = std::thread([job] {
            job->Execute();
            job->Release();
        });
        return true;
    }
    void AbandonJob(GmvLoadJob*) override {}
    void Join() {
        if (worker.joinable()) worker.join();
    }
    std::thread worker;
};

class LoadQueueTest : public MovieCoreTest {
protected:
    // A movie of one frame running the script, then stopping.
    swf::Movie ScriptMovie(const std::string& source, uint8_t version = 8) {
        // The stop keeps each movie on its one frame, so its script runs only once.
        return MovieOf({Script(source + "\nstop();", version), swf::ShowFrameTag()}, version);
    }
    // The movie is built into bytes and served by the opener under this path.
    void AddFile(const std::string& path, const swf::Movie& movie) { opener->files[path] = loadtest::Build(movie); }
    void AddText(const std::string& path, const std::vector<uint8_t>& bytes) { opener->files[path] = bytes; }
    // Character 1 is placed at the given depth under the given instance name.
    static swf::Tag Place(uint16_t depth, const char* name) { return swf::PlaceObject2(PlaceAt(depth, 1, name), 8); }
    static std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
};

TEST_F(LoadQueueTest, UrlRules) {
    const struct {
        const char* url;
        bool image;
    } images[] = {{"img://a", true}, {"IMG://a", true}, {"imgps://a", true}, {"ImGpS://a", true},
                  {"image://a", false}, {"xmg://a", false}, {"", false}, {"img:/", false}};
    for (const auto& c : images) EXPECT_EQ(GmvLoadQueue::IsImageUrl(c.url), c.image) << c.url;
    const struct {
        const char* url;
        const char* twin;
    } twins[] = {{"a.swf", "a.gfx"}, {"ui/B.SWF", "ui/B.gfx"}, {".swf", ""}, {"a.swf2", ""}, {"a.gfx", ""}};
    // The twin replaces a final ".swf", in any case, with ".gfx". A bare ".swf", any other
    // extension, or a name already ending in ".gfx" has no twin.
    for (const auto& c : twins) EXPECT_EQ(GmvLoadQueue::GfxTwin(c.url), c.twin) << c.url;
}

TEST_F(LoadQueueTest, LevelLoadRunsTheSecondMovieAndAppliesStickyVariables) {
    AddFile("second.swf", ScriptMovie("trace('second ' + this.v + ' ' + _level0.marker);"));
    ASSERT_TRUE(Play(ScriptMovie("var marker = 'm'; loadMovieNum('second.swf', 1); trace('asked');"), false));
    GmvHostValue v;
    v.type = GmvHostValue::Number;
    v.payload.d = 7;
    // Level 1 does not exist yet, so this mode-2 set fails and is kept. It is applied when the
    // tick places the loaded movie, before that movie's script reads `this.v`.
    root->SetVariable("_level1.v", v, 2);
    Frames(1);
    ASSERT_NE(root->GetLevelMovie(1), nullptr);
    EXPECT_EQ(TraceText(), "asked|second 7 m");
    // The level's clip is no character of a timeline, and its first frame has run already.
    EXPECT_EQ(root->GetLevelMovie(1)->GetId(), GmvSprite::kAnyCharacter);
    // The tick that placed the level also clears the levels-changed flag.
    EXPECT_FALSE(root->HasFlag(MovieImpl::Flag_LevelsChanged));
    EXPECT_EQ(opener->OpenCount("second.swf"), 1);
}

TEST_F(LoadQueueTest, GfxTwinFirstThenTheSwf) {
    // A GFX movie loads the twin when there is one, else the movie itself.
    AddFile("b.swf", ScriptMovie("trace('swf b');"));
    AddFile("c.swf", ScriptMovie("trace('swf c');"));
    AddFile("c.gfx", ScriptMovie("trace('gfx c');"));
    swf::Movie main = ScriptMovie("loadMovieNum('b.swf', 1); loadMovieNum('c.swf', 2);");
    // Only a movie with the GFX signature looks for twins.
    main.signature = swf::Signature::GFX;
    ASSERT_TRUE(Play(main));
    Frames(1);
    EXPECT_EQ(TraceText(), "swf b|gfx c");
    // b.gfx is tried, is not found, and b.swf is loaded instead. c.gfx exists, so c.swf is never
    // opened. A missing twin is not logged as an error.
    EXPECT_EQ(opener->OpenCount("b.gfx"), 1);
    EXPECT_EQ(opener->OpenCount("c.swf"), 0);
    EXPECT_FALSE(log->Has(LogKind_Error, "Error loading URL")) << log->All();

    // A plain movie never looks for the twin.
    opener->opens.clear();
    ASSERT_TRUE(Play(ScriptMovie("loadMovieNum('b.swf', 1);")));
    Frames(1);
    EXPECT_EQ(opener->OpenCount("b.gfx"), 0);
}

TEST_F(LoadQueueTest, ImageUrlsGoThroughTheImageLoader) {
    ASSERT_TRUE(Play(ScriptMovie("loadMovieNum('IMG://icon', 1); loadMovieNum('image://icon', 2);"), false));
    GCountedRef<RecordingImageLoader> images = loadtest::Own(new RecordingImageLoader);
    // The image loader is assigned after the script has queued its loads but before the tick, and
    // the tick uses it.
    root->AssignState(State_ImageLoader, images.Get());
    Frames(1);
    ASSERT_EQ(images->urls.size(), 1u);
    EXPECT_EQ(images->urls[0], "IMG://icon");
    GmvSprite* level1 = root->GetLevelMovie(1);
    ASSERT_NE(level1, nullptr) << log->All();
    // The image level holds one character, the shape that shows the image.
    EXPECT_EQ(level1->GetDisplayList().GetCount(), 1u);
    // The other one is an ordinary URL that no file answers.
    EXPECT_EQ(opener->OpenCount("image://icon"), 1);
    EXPECT_TRUE(log->Has(LogKind_Error, "Error loading URL \"image://icon\"\n")) << log->All();
    EXPECT_EQ(root->GetLevelMovie(2), nullptr);
}

TEST_F(LoadQueueTest, ImageUrlsShowTheImageSmoothedOrPointSampled) {
    ASSERT_TRUE(Play(ScriptMovie("loadMovieNum('img://a', 1); loadMovieNum('ImgPs://b', 2);"), false));
    GCountedRef<RecordingImageLoader> images = loadtest::Own(new RecordingImageLoader);
    root->AssignState(State_ImageLoader, images.Get());
    Frames(1);
    const struct {
        int level;
        uint32_t fill;
    } cases[] = {{1, GmvShapeFillStyle::Type_ClippedBitmap}, {2, GmvShapeFillStyle::Type_ClippedBitmapHard}};
    for (const auto& c : cases) {
        GmvSprite* level = root->GetLevelMovie(c.level);
        ASSERT_NE(level, nullptr) << log->All();
        GmvCharacter* shown = level->GetDisplayList().GetCharacterAtDepth(1);
        ASSERT_NE(shown, nullptr);
        auto* definition = dynamic_cast<GmvShapeDefinition*>(shown->QueryDefinition());
        ASSERT_NE(definition, nullptr);
        uint32_t count = 0;
        const GmvShapeFillStyle* fills = definition->GetShape()->GetFillStyles(&count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(uint32_t(fills[0].Type), c.fill) << c.level;
    }
}

TEST_F(LoadQueueTest, ImageUrlWithoutImageLoaderFails) {
    // Without an image loader, an image URL logs an error and no level is created.
    ASSERT_TRUE(Play(ScriptMovie("loadMovieNum('img://icon', 1);")));
    Frames(1);
    EXPECT_TRUE(log->Has(LogKind_Error, "LoadMovieImageCallback failed to load image \"img://icon\"\n")) << log->All();
    EXPECT_EQ(root->GetLevelMovie(1), nullptr);
}

// A main movie with a clip "holder" (character 1) and a listener that traces every event.
constexpr const char* kListener = R"(
    var loader = new MovieClipLoader();
    var heard = {};
    heard.onLoadStart = function (t) { trace('start ' + t); };
    heard.onLoadProgress = function (t, l, n) { trace('progress ' + t + ' ' + (l == n) + ' ' + (n > 0)); };
    heard.onLoadComplete = function (t, s) { trace('complete ' + t + ' ' + s); };
    heard.onLoadInit = function (t) { trace('init ' + t + ' ' + t.inner); };
    heard.onLoadError = function (t, e, s) { trace('error ' + t + ' ' + e + ' ' + s); };
    loader.addListener(heard);
)";

TEST_F(LoadQueueTest, LoadClipCallsTheListenerInOrder) {
    AddFile("inner.swf", ScriptMovie("var inner = 'here'; trace('first frame');"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"),
                              Script(std::string(kListener) + "loader.loadClip('inner.swf', holder); stop();"),
                              swf::ShowFrameTag()})));
    Frames(1);
    // Progress reports loaded equal to total and more than 0. Complete comes with status 0 before
    // the loaded movie's first frame runs, and init comes after it, when `inner` is already set.
    EXPECT_EQ(TraceText(), "start _level0.holder|progress _level0.holder true true|complete _level0.holder 0|"
                           "first frame|init _level0.holder here");
    GmvSprite* holder = Child(Root(), "holder");
    ASSERT_NE(holder, nullptr);
    // The loaded movie takes the holder's place at depth 1 and remembers the URL it came from.
    EXPECT_EQ(holder->GetDepth(), 1);
    EXPECT_STREQ(holder->GetBinding()->GetSourceUrl(), "inner.swf");
}

TEST_F(LoadQueueTest, ListenerErrors) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"),
                              Script(std::string(kListener) +
                                     "loader.loadClip('missing.swf', holder); loader.loadClip('', 3); stop();"),
                              swf::ShowFrameTag()})));
    Frames(1);
    // A file that cannot be found gives URLNotFound on the holder. An empty URL with a level
    // number as target gives "Unknown error" with an undefined target.
    EXPECT_EQ(TraceText(), "error _level0.holder URLNotFound 0|error undefined Unknown error 0");
    EXPECT_TRUE(log->Has(LogKind_Error, "Error loading URL \"missing.swf\"\n")) << log->All();
    // The clip that was not loaded is replaced by an empty one under its name.
    GmvSprite* holder = Child(Root(), "holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetFrameCount(), 1u);
}

TEST_F(LoadQueueTest, TwoLoadsIntoOneClipInOneFramePlaceOnlyTheSecond) {
    AddFile("one.swf", ScriptMovie("trace('one');"));
    AddFile("two.swf", ScriptMovie("trace('two');"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"),
                              Script("loadMovie('one.swf', holder); loadMovie('two.swf', holder); stop();"),
                              swf::ShowFrameTag()})));
    Frames(1);
    // The second load into the same clip supersedes the first before the tick, so one.swf is never
    // even opened.
    EXPECT_EQ(TraceText(), "two");
    EXPECT_EQ(opener->OpenCount("one.swf"), 0);
    EXPECT_STREQ(Child(Root(), "holder")->GetBinding()->GetSourceUrl(), "two.swf");
}

TEST_F(LoadQueueTest, ALoadIntoALevelsRootClipReplacesTheLevel) {
    AddFile("next.swf", ScriptMovie("trace('next ' + _root.marker);", 7));
    // Calling loadMovie on a level's root clip replaces the whole level.
    ASSERT_TRUE(Play(ScriptMovie("var marker = 'old'; this.loadMovie('next.swf');")));
    Frames(1);
    // The old root's variables are gone, so `marker` is undefined.
    EXPECT_EQ(TraceText(), "next undefined");
    ASSERT_NE(Root(), nullptr);
    EXPECT_STREQ(Root()->GetBinding()->GetSourceUrl(), "next.swf");
    // The level now plays the loaded movie, whose version is 7.
    EXPECT_EQ(root->GetDefinition()->GetVersion(), 7u);
}

TEST_F(LoadQueueTest, EmptyUrlUnloadsLevels) {
    AddFile("third.swf", ScriptMovie(""));
    ASSERT_TRUE(Play(ScriptMovie("loadMovieNum('third.swf', 3);")));
    Frames(1);
    ASSERT_NE(root->GetLevelMovie(3), nullptr);
    // An empty URL in loadClip unloads level 3 and reports "Unknown error" to the listener.
    Run(std::string(kListener) + "loader.loadClip('', 3);");
    Frames(1);
    EXPECT_EQ(root->GetLevelMovie(3), nullptr);
    EXPECT_EQ(TraceText(), "error undefined Unknown error 0");

    // Level 0 takes the other levels with it.
    Run("loadMovieNum('third.swf', 5); unloadMovieNum(0);");
    Frames(1);
    EXPECT_EQ(root->GetLevelMovie(0), nullptr);
    EXPECT_EQ(root->GetLevelCount(), 0u);
    EXPECT_TRUE(log->Has(LogKind_Message, "_level0 unloaded - no further playback possible\n")) << log->All();
}

TEST_F(LoadQueueTest, WithAJobManagerFilesLoadInJobsPlacedInTheirOrder) {
    AddFile("one.swf", ScriptMovie("trace('one');"));
    AddFile("two.swf", ScriptMovie("trace('two');"));
    AddText("v.txt", Bytes("k=4"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"), Script("stop();"),
                              swf::ShowFrameTag()})));
    GCountedRef<HeldJobManager> manager = loadtest::Own(new HeldJobManager);
    root->AssignState(State_JobManager, manager.Get());
    Run("loadVariablesNum('v.txt', 0); loadMovie('one.swf', holder); loadMovie('two.swf', holder);"
        "var lv = new LoadVars(); lv.onLoad = function (ok) { trace('lv ' + ok + ' ' + this.k); }; lv.load('v.txt');");
    // Each of the four loads becomes its own job, including the load that will be superseded.
    ASSERT_EQ(manager->jobs.size(), 4u);
    Frames(1);
    EXPECT_EQ(TraceText(), "");
    // A finished variables job waits while a movie job still loads.
    manager->Finish(0);
    manager->Finish(2);
    Frames(1);
    Run("trace('k ' + k);");
    EXPECT_EQ(TraceText(), "k undefined");
    // Clearing the log means the next trace check sees only what comes after this point.
    ClearLog();
    // This runs one.swf, whose result is thrown away because two.swf superseded it.
    manager->Finish(0);
    Frames(1);
    EXPECT_EQ(TraceText(), "");
    manager->RunAll();
    Frames(1);
    // Once the last movie job has run, the waiting results are applied in the order the loads were
    // asked for.
    EXPECT_EQ(TraceText(), "two|lv true 4") << log->All();
    Run("trace('k ' + k);");
    EXPECT_EQ(Traces().back(), "k 4");
    EXPECT_STREQ(Child(Root(), "holder")->GetBinding()->GetSourceUrl(), "two.swf");
    // The superseded load still read its file, unheard.
    EXPECT_EQ(opener->OpenCount("one.swf"), 1);
}

TEST_F(LoadQueueTest, AMovieJobOnAnotherThread) {
    AddFile("far.swf", ScriptMovie("trace('far ' + _level0.marker);"));
    ASSERT_TRUE(Play(ScriptMovie("var marker = 'here';"), false));
    GCountedRef<OneThreadJobManager> manager = loadtest::Own(new OneThreadJobManager);
    root->AssignState(State_JobManager, manager.Get());
    // The first goes to the thread; the manager refuses the second, which loads in the tick.
    Run("loadMovieNum('far.swf', 2); loadMovieNum('far.swf', 3);");
    // Joining before the tick makes sure the threaded job has finished and its result is ready for
    // the tick to place.
    manager->Join();
    Frames(1);
    EXPECT_EQ(TraceText(), "far here|far here");
    EXPECT_NE(root->GetLevelMovie(2), nullptr);
    EXPECT_NE(root->GetLevelMovie(3), nullptr);
}

TEST_F(LoadQueueTest, ADroppedJobIsAFailedLoad) {
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"), Script("stop();"),
                              swf::ShowFrameTag()})));
    GCountedRef<HeldJobManager> manager = loadtest::Own(new HeldJobManager);
    root->AssignState(State_JobManager, manager.Get());
    Run(std::string(kListener) + "loader.loadClip('some.swf', holder); loader.loadClip('', 4);");
    // The empty-URL unload gets no job, so only the file load is held.
    ASSERT_EQ(manager->jobs.size(), 1u);
    // The job is dropped without running. The tick treats this as a failed load and reports it
    // after the empty-URL error.
    manager->Finish(0, false);
    Frames(1);
    EXPECT_EQ(TraceText(), "error undefined Unknown error 0|error _level0.holder URLNotFound 0");
    EXPECT_TRUE(log->Has(LogKind_Error, "Error loading URL \"some.swf\"\n")) << log->All();
}

TEST_F(LoadQueueTest, VariablesFilesByByteOrderMark) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"le.txt", {0xFF, 0xFE, 'a', 0, '=', 0, 'L', 0, 0xE9, 0}},
        {"be.txt", {0xFE, 0xFF, 0, 'a', 0, '=', 0, 'B', 0, 0xE9}},
        {"u8.txt", {0xEF, 0xBB, 0xBF, 'a', '=', 'U', 0xC3, 0xA9}},
        {"plain.txt", Bytes("a=P%C3%A9&b=x+y%2")},
    };
    // Three files start with different byte order marks, and one is plain URL-encoded text. All
    // four should give the same value for `a`.
    for (const auto& f : files) AddText(f.name, f.bytes);
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "le"), Place(2, "be"),
                              Place(3, "u8"), Place(4, "plain"),
                              Script("loadVariables('le.txt', le); loadVariables('be.txt', be);"
                                     "loadVariables('u8.txt', u8); loadVariables('plain.txt', plain);"
                                     "loadVariablesNum('plain.txt', 2); stop();"),
                              swf::ShowFrameTag()})));
    Frames(1);
    Run("trace(le.a + ' ' + be.a + ' ' + u8.a + ' ' + plain.a + ' ' + plain.b + ' ' + _level2.a);");
    // In the plain file `+` stays a plus, and an escape that is cut short stays as written.
    // loadVariablesNum also creates level 2 to hold the variables.
    EXPECT_EQ(TraceText(), "L\xC3\xA9 B\xC3\xA9 U\xC3\xA9 P\xC3\xA9 x+y%2 P\xC3\xA9");
}

TEST_F(LoadQueueTest, LoadVarsOnRealFiles) {
    AddText("vars.txt", Bytes("name=ann&n=3"));
    AddText("empty.txt", {});
    ASSERT_TRUE(Play(ScriptMovie(R"(
        function watch(v, label) {
            v.onData = function (src) { trace(label + ' data ' + (src === undefined ? 'none' : '[' + src + ']'));
                                        LoadVars.prototype.onData.call(this, src); };
            v.onLoad = function (ok) { trace(label + ' load ' + ok + ' ' + this.name); };
        }
        var a = new LoadVars(); watch(a, 'a'); a.load('vars.txt');
        var b = new LoadVars(); watch(b, 'b'); b.load('absent.txt');
        var c = new LoadVars(); watch(c, 'c'); c.load('empty.txt');
    )")));
    Frames(1);
    // onData receives the raw text: undefined when the file cannot be opened, and an empty string
    // for an empty file. The prototype's onData then parses the text and calls onLoad, which
    // reports true for the empty file and false for the absent one.
    EXPECT_EQ(TraceText(), "a data [name=ann&n=3]|a load true ann|b data none|b load false undefined|c data []|"
                           "c load true undefined");
    Run("trace(a.getBytesLoaded() + ' ' + a.n + ' ' + a.loaded + ' ' + b.loaded + ' ' + c.loaded);");
    // "name=ann&n=3" is 12 bytes, which is what getBytesLoaded reports.
    EXPECT_EQ(Traces().back(), "12 3 true false true");
}

TEST_F(LoadQueueTest, UnopenableAndEmptyVariablesFilesIntoClips) {
    AddText("empty.txt", {});
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "a"), Place(2, "b"),
                              Script("a.x = 1; b.x = 2; loadVariables('absent.txt', a); loadVariables('empty.txt', b);"
                                     "stop();"),
                              swf::ShowFrameTag()})));
    Frames(1);
    // A file that cannot be opened or is empty leaves the variables already in the clip as they
    // were.
    Run("trace(a.x + ' ' + b.x);");
    EXPECT_EQ(TraceText(), "1 2");
}

TEST_F(LoadQueueTest, BaseUrlOfTheRootMovie) {
    GString base;
    ASSERT_TRUE(Play(ScriptMovie("")));
    // A movie played from memory has no base URL, and the string is left empty.
    EXPECT_FALSE(root->GetBaseURL(&base));
    EXPECT_STREQ(base.ToCStr(), "");
    opener->files["ui/menu.swf"] = loadtest::Build(ScriptMovie("loadMovieNum('part.swf', 1);"));
    AddFile("ui/part.swf", ScriptMovie("trace('part');"));
    binding = loader->LoadMovie("ui/menu.swf", 3);
    ASSERT_TRUE(binding);
    // The old root is released before a new one is made for the movie loaded from "ui/menu.swf".
    root->Release();
    root = GmvMovieRoot::CreateInstance(binding.Get());
    ASSERT_TRUE(root->GetBaseURL(&base));
    // The base is the loaded movie's path up to its last slash, and the relative 'part.swf'
    // resolves to "ui/part.swf".
    EXPECT_STREQ(base.ToCStr(), "ui/");
    Frames(1);
    EXPECT_EQ(TraceText(), "part");
}

// Remembers what it was asked to read and for which object.
class RecordingStyleSheetLoader : public GmvStyleSheetLoader {
public:
    // Records the URL, the target's `name` member, and whether a state set was passed.
    void LoadStyleSheet(GASRunEnvironment* env, GASObjectInterface* target, const char* url,
                        GmvLoadStateSet* states) override {
        GASScriptValue name;
        target->GetMember(env->GetContext(), env->GetStrings()->Intern("name"), &name);
        loads.push_back(std::string(url) + " for " + name.ToString(env).ToCStr() + (states ? "" : " without states"));
    }
    std::vector<std::string> loads;
};

TEST_F(LoadQueueTest, StyleSheetsAreReadByTheirLoaderDuringTheTick) {
    opener->files["ui/menu.swf"] = loadtest::Build(ScriptMovie("var sheet = {name: 'menu sheet'};"));
    binding = loader->LoadMovie("ui/menu.swf", 3);
    ASSERT_TRUE(binding);
    // The root is made directly from the binding, without playing a frame, so the queued requests
    // stay unread until the tick.
    root = GmvMovieRoot::CreateInstance(binding.Get());
    GCountedRef<RecordingStyleSheetLoader> sheets = loadtest::Own(new RecordingStyleSheetLoader);
    GASRunEnvironment* env = Root()->QueryEnvironment();
    GASScriptValue sheet;
    ASSERT_TRUE(Root()->GetMember(env->GetContext(), env->GetStrings()->Intern("sheet"), &sheet));
    root->LoadStyleSheet("menu.css", sheet.ToObjectInterface(env), sheets.Get());
    root->LoadStyleSheet("", sheet.ToObjectInterface(env), sheets.Get());
    root->LoadStyleSheet("none.css", sheet.ToObjectInterface(env), nullptr);
    EXPECT_TRUE(sheets->loads.empty());
    Frames(1);
    // The request with a URL is resolved against the base "ui/". The empty URL and the request
    // without a loader are dropped.
    EXPECT_EQ(sheets->loads, (std::vector<std::string>{"ui/menu.css for menu sheet"}));
}

// Reads on the job's thread and tells the object on the host thread, recording both.
class BackgroundStyleSheetLoader : public RecordingStyleSheetLoader {
public:
    // Returning true moves the reading into a job. ReadStyleSheet then runs when the job executes,
    // and NotifyStyleSheet runs in a later tick on the host side.
    bool ReadsInBackground() const override { return true; }
    void ReadStyleSheet(const char* url, GmvLoadStateSet* states) override {
        loads.push_back(std::string("read ") + url + (states ? "" : " without states"));
    }
    void NotifyStyleSheet(GASRunEnvironment* env, GASObjectInterface* target) override {
        GASScriptValue name;
        target->GetMember(env->GetContext(), env->GetStrings()->Intern("name"), &name);
        loads.push_back(std::string("notify ") + name.ToString(env).ToCStr());
    }
};

TEST_F(LoadQueueTest, StyleSheetsReadInJobsWhenTheirLoaderCan) {
    ASSERT_TRUE(Play(ScriptMovie("var sheet = {name: 'menu sheet'};")));
    GCountedRef<HeldJobManager> manager = loadtest::Own(new HeldJobManager);
    root->AssignState(State_JobManager, manager.Get());
    GCountedRef<BackgroundStyleSheetLoader> background = loadtest::Own(new BackgroundStyleSheetLoader);
    GCountedRef<RecordingStyleSheetLoader> hostOnly = loadtest::Own(new RecordingStyleSheetLoader);
    GASRunEnvironment* env = Root()->QueryEnvironment();
    GASScriptValue sheet;
    ASSERT_TRUE(Root()->GetMember(env->GetContext(), env->GetStrings()->Intern("sheet"), &sheet));
    root->LoadStyleSheet("menu.css", sheet.ToObjectInterface(env), background.Get());
    root->LoadStyleSheet("", sheet.ToObjectInterface(env), background.Get());
    root->LoadStyleSheet("plain.css", sheet.ToObjectInterface(env), hostOnly.Get());
    // Only the loader that reads in the background gets a job, and only for a URL.
    ASSERT_EQ(manager->jobs.size(), 1u);
    Frames(1);
    EXPECT_EQ(hostOnly->loads, (std::vector<std::string>{"plain.css for menu sheet"}));
    EXPECT_TRUE(background->loads.empty());
    manager->RunAll();
    // The read happens when the job runs, but nobody is told yet. Here there is no base URL, so
    // the URL arrives as it was given.
    EXPECT_EQ(background->loads, (std::vector<std::string>{"read menu.css"}));
    Frames(1);
    // The next tick delivers the notification to the target object.
    EXPECT_EQ(background->loads, (std::vector<std::string>{"read menu.css", "notify menu sheet"}));
}

TEST_F(LoadQueueTest, MovieJobsTellTheListenerStepByStep) {
    // Without the extensions the clip starts once it has all come; with them as soon as its
    // first frame is there, before the load is reported complete.
    const struct {
        const char* extensions;
        const char* expected;
    } cases[] = {
        {"false", "start _level0.holder|progress _level0.holder true true|complete _level0.holder 0|"
                  "first frame|init _level0.holder here"},
        {"true", "start _level0.holder|progress _level0.holder true true|first frame|init _level0.holder here|"
                 "complete _level0.holder 0"},
    };
    for (const auto& c : cases) {
        AddFile("inner.swf", ScriptMovie("var inner = 'here'; trace('first frame');"));
        ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"),
                                  Script(std::string("_global.gfxExtensions = ") + c.extensions + ";" + kListener +
                                         "stop();"),
                                  swf::ShowFrameTag()})));
        GCountedRef<HeldJobManager> manager = loadtest::Own(new HeldJobManager);
        root->AssignState(State_JobManager, manager.Get());
        Run("loader.loadClip('inner.swf', holder);");
        // With a job manager the load waits for its job, so ticking before RunAll reports nothing.
        ASSERT_EQ(manager->jobs.size(), 1u);
        Frames(1);
        EXPECT_EQ(TraceText(), "");
        manager->RunAll();
        Frames(1);
        EXPECT_EQ(TraceText(), c.expected) << c.extensions;
        GmvSprite* holder = Child(Root(), "holder");
        ASSERT_NE(holder, nullptr);
        // In both cases the loaded clip is left free to advance.
        EXPECT_FALSE(holder->HasFlag(GmvScriptCharacter::Flag_NoAdvance));
        ClearLog();
    }
}

TEST_F(LoadQueueTest, BytesLoadedComeFromTheNearestLoadProgressRecord) {
    // The padding makes inner.swf a different size from the main movie, so the byte counts can
    // tell the two movies apart.
    AddFile("inner.swf", ScriptMovie("var padding = 'a longer script than the main movie has, for another size';"));
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "holder"), Place(2, "plain"),
                              Script("loadMovie('inner.swf', holder); stop();"), swf::ShowFrameTag()})));
    Frames(1);
    Run("holder.createEmptyMovieClip('made', 1);"
        "trace(_root.getBytesLoaded() == _root.getBytesTotal());"
        "trace(plain.getBytesLoaded() == _root.getBytesLoaded());"
        "trace(holder.getBytesLoaded() == holder.getBytesTotal());"
        "trace(holder.getBytesLoaded() != _root.getBytesLoaded());"
        "trace(holder.made.getBytesLoaded() == holder.getBytesLoaded());");
    EXPECT_EQ(TraceText(), "true|true|true|true|true");
    // One record for each movie: the clips of one movie share it.
    EXPECT_EQ(root->GetLoadProgressList().GetCount(), 2u);
    Run("unloadMovie(holder);");
    // After the unload and two ticks, only the main movie's record is left.
    Frames(2);
    EXPECT_EQ(root->GetLoadProgressList().GetCount(), 1u);
}

TEST_F(LoadQueueTest, CorruptVariablesFilesDoNotHurt) {
    std::mt19937 random(49);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Play(MovieOf({swf::DefineSprite(1, {swf::ShowFrameTag()}), Place(1, "t"), Script("stop();"),
                              swf::ShowFrameTag()})));
    for (int round = 0; round < 40; ++round) {
        bytes.resize(random() % 64);
        // About a quarter of the bytes are drawn from the variables separators, so the parser
        // meets many splits and escapes.
        for (uint8_t& b : bytes) b = uint8_t(random() % 4 == 0 ? "%&=+"[random() % 4] : random());
        // Every third round starts with the same two bytes as the mark in be.txt, which sends the
        // bytes down the two-byte text path.
        if (round % 3 == 0 && bytes.size() >= 2) {
            bytes[0] = 0xFE;
            bytes[1] = 0xFF;
        }
        AddText("junk.txt", bytes);
        // The same bytes are read both into a clip and by a LoadVars object. Only that nothing
        // crashes is checked.
        Run("loadVariables('junk.txt', t); var lv = new LoadVars(); lv.load('junk.txt');");
        Frames(1);
    }
    SUCCEED();
}

}  // namespace
