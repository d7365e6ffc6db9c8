/*
 * Tests state storage and the loader's state sets. GmvStateStore files each state under the type
 * the state reports. It asks a delegate bag only for types it lacks, and FetchStates fills only
 * empty slots. GmvLoadStateSet copies its states from a GmvLoaderCore when it is made, so later
 * changes to the core do not reach it. Its import clone keeps the shared services but drops
 * movie-specific state. Further tests cover URL rules, file opening and its logged errors, the
 * image maker choice, and jobs registered in their core and abandoned through a job manager.
 */
#include "movieplayer/load/GmvStateStore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "LoadTestSupport.h"
#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvDebugOutputLog.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadJob.h"
#include "movieplayer/load/GmvUrlComposer.h"
#include "platform/process/Process.h"

namespace {

using loadtest::LoadTest;
using loadtest::MemoryFile;
using loadtest::Own;
using loadtest::RecordingLog;

// A state of any type.
class PlainState : public GmvStateRefBase {
public:
    // Accepts any type code, so tests can file states under types that have no class of their own.
    explicit PlainState(uint32_t type) : GmvStateRefBase(type) {}
};

// A bag that counts how often it is asked.
class CountingBag : public GmvStateBag {
public:
    // Forwards everything to its own store. Each FetchState or FetchStates call adds one to
    // fetches, however many types it asks for.
    void AssignState(uint32_t type, GmvStateRefBase* state) override { store->AssignState(type, state); }
    GmvStateRef FetchState(uint32_t type) override {
        ++fetches;
        return store->FetchState(type);
    }
    void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) override {
        ++fetches;
        store->FetchStates(states, types, count);
    }
    GCountedRef<GmvStateStore> store = Own(new GmvStateStore);
    int fetches = 0;
};

TEST_F(LoadTest, AStateIsStoredUnderItsOwnType) {
    auto store = Own(new GmvStateStore);
    auto maker = Own(new GmvImageMaker);
    // The type passed is ignored in favour of the maker's own type, so the FileOpener slot stays
    // empty.
    store->AssignState(State_FileOpener, maker.Get());
    EXPECT_EQ(store->FetchState(State_ImageMaker).Get(), maker.Get());
    EXPECT_FALSE(store->FetchState(State_FileOpener));
    // The two references are the test's and the store's.
    EXPECT_EQ(maker->GetRefCount(), 2);

    // A second state of the type replaces the first and lets it go.
    auto other = Own(new GmvImageMaker(true));
    store->AssignState(State_ImageMaker, other.Get());
    EXPECT_EQ(maker->GetRefCount(), 1);
    // The maker made with true is the one that reports keeping CPU images.
    EXPECT_EQ(store->FetchStateAs<GmvImageMaker>(State_ImageMaker)->KeepsCpuImages(), true);

    // Removing a type that is not there changes nothing.
    store->AssignState(State_Log, nullptr);
    // Assigning null to an absent type leaves the count at 1.
    EXPECT_EQ(store->GetStateCount(), 1u);
    store->AssignState(State_ImageMaker, nullptr);
    EXPECT_EQ(store->GetStateCount(), 0u);
    EXPECT_EQ(other->GetRefCount(), 1);
}

TEST_F(LoadTest, AStoreAsksItsDelegateOnlyForWhatItLacks) {
    auto loader = Own(new CountingBag);
    auto opener = Own(new GmvFileOpener);
    loader->AssignState(0, opener.Get());
    auto movie = Own(new GmvStateStore(loader.Get()));
    // The movie store has no opener of its own, so it asks the delegate once.
    EXPECT_EQ(movie->FetchState(State_FileOpener).Get(), opener.Get());
    EXPECT_EQ(loader->fetches, 1);

    auto own = Own(new GmvFileOpener);
    movie->AssignState(0, own.Get());
    EXPECT_EQ(movie->FetchState(State_FileOpener).Get(), own.Get());
    // With its own opener, the movie store answers without asking the delegate.
    EXPECT_EQ(loader->fetches, 1);
    EXPECT_FALSE(movie->FetchState(State_JobManager));
    // A type missing from both the store and the delegate still costs one delegate fetch and gives
    // an empty ref.
    EXPECT_EQ(loader->fetches, 2);
}

TEST_F(LoadTest, FetchStatesFillsOnlyEmptyEntries) {
    auto loader = Own(new CountingBag);
    auto store = Own(new GmvStateStore(loader.Get()));
    auto opener = Own(new GmvFileOpener);
    auto maker = Own(new GmvImageMaker);
    auto delegated = Own(new PlainState(State_ImportVisitor));
    auto mine = Own(new PlainState(State_FileOpener));
    store->AssignState(0, opener.Get());
    store->AssignState(0, maker.Get());
    loader->AssignState(0, delegated.Get());

    const uint32_t types[] = {State_FileOpener, State_ImageMaker, State_ImportVisitor, State_Binding22};
    GmvStateRef out[4];
    out[0] = GmvStateRef(mine.Get());
    // The store fills slot 1 from itself. It then makes one delegate call for what is still empty:
    // the delegate supplies ImportVisitor and leaves Binding22 empty.
    store->FetchStates(out, types, 4);
    EXPECT_EQ(out[0].Get(), mine.Get());  // filled by the caller: left alone
    EXPECT_EQ(out[1].Get(), maker.Get());
    EXPECT_EQ(out[2].Get(), delegated.Get());
    EXPECT_FALSE(out[3]);
    EXPECT_EQ(loader->fetches, 1);
}

struct UrlCase {
    const char* url;
    bool absolute;
};
// Empty, slash-led, backslash-led and scheme or drive URLs are absolute, because a colon followed
// by a slash or backslash counts. A colon followed by anything else, or one after a slash, does
// not count.
const UrlCase kUrlCases[] = {
    {"", true},          {"/ui/b.swf", true}, {"\\ui\\b.swf", true}, {"C:\\b.swf", true},
    {"http://h/b.swf", true}, {"b.swf", false}, {"ui/b.swf", false},  {"ui\\b.swf", false},
    {"a:b.swf", false},  // a colon not followed by a slash
    {"dir/c:/x.swf", false},
};

TEST(GmvUrl, AbsoluteUrls) {
    for (const UrlCase& c : kUrlCases) EXPECT_EQ(IsAbsoluteUrl(c.url), c.absolute) << c.url;
    // Null is treated as absolute, like the empty string.
    EXPECT_TRUE(IsAbsoluteUrl(nullptr));
}

struct ComposeCase {
    const char* url;
    const char* parent;
    const char* composed;
};
// A relative URL is joined to its parent with "/" unless the parent already ends in "/" or "\".
// Absolute URLs, and any URL with an empty parent, pass through unchanged.
const ComposeCase kComposeCases[] = {
    {"b.swf", "ui", "ui/b.swf"},       {"b.swf", "ui/", "ui/b.swf"},  {"b.swf", "ui\\", "ui\\b.swf"},
    {"C:\\b.swf", "ui", "C:\\b.swf"}, {"C:\\b.swf", "", "C:\\b.swf"}, {"b.swf", "", "b.swf"},
};

TEST_F(LoadTest, TheDefaultCompositionReadsRelativeUrlsFromTheParentsFolder) {
    for (const ComposeCase& c : kComposeCases) {
        GmvURLLocation where;
        where.LocationKind = GmvURLLocation::Kind_Import;
        where.Url = c.url;
        where.ParentPath = c.parent;
        GString out;
        Gmv_ComposeUrlDefault(&out, where);
        EXPECT_STREQ(out.ToCStr(), c.composed) << c.url << " in " << c.parent;
    }
}

// Composes by its own rule.
class UpperComposer : public GmvUrlComposer {
public:
    // Upper-cases the URL and ignores the parent, which makes its use easy to spot.
    void ComposeUrl(GString* out, const GmvURLLocation& location) override { *out = location.Url.ToUpper(); }
};

class StateSet : public LoadTest {
protected:
    // Each test gets a core over a new library, with a RecordingLog assigned. TearDown releases
    // these in reverse order of creation.
    void SetUp() override {
        LoadTest::SetUp();
        library = Own(new GmvResourceLibrary(false));
        core = Own(new GmvLoaderCore(library->GetTable(), false));
        log = Own(new RecordingLog);
        core->AssignState(0, log.Get());
    }
    void TearDown() override {
        log.Clear();
        core.Clear();
        library.Clear();
        LoadTest::TearDown();
    }
    GCountedRef<GmvResourceLibrary> library;
    GCountedRef<GmvLoaderCore> core;
    GCountedRef<RecordingLog> log;
};

TEST_F(StateSet, TheCoreStartsWithTheDebugOutputLog) {
    // A core without an assigned log already holds one that writes to the platform debug output.
    auto fresh = Own(new GmvLoaderCore(library->GetTable(), false));
    GmvStateRef state = fresh->FetchState(State_Log);
    ASSERT_TRUE(state);
    std::string seen;
    // Debug output is captured only while the two messages are written, and the previous sink is
    // restored before any check.
    plat::DebugSink previous = plat::SetDebugOutputSink([&](std::string_view text) { seen += text; });
    static_cast<GmvLogSink*>(state.Get())->LogError("Error: %s %d\n", "x", 7);
    const std::string long_(3000, 'a');
    static_cast<GmvLogSink*>(state.Get())->LogMessage("%s", long_.c_str());
    plat::SetDebugOutputSink(previous);
    EXPECT_EQ(seen.substr(0, 11), "Error: x 7\n");
    // 11 characters come from the error line. The 3000-character message arrives as 2047.
    EXPECT_EQ(seen.size(), 11u + 2047u);  // a long message is cut to the buffer
}

TEST_F(StateSet, ASetTakesItsStatesOnceAndTheImportCopyKeepsTheServices) {
    auto composer = Own(new UpperComposer);
    auto options = Own(new GmvParseOptions(1));
    auto root35 = Own(new PlainState(State_MovieRoot35));
    core->AssignState(0, composer.Get());
    core->AssignState(0, options.Get());
    core->AssignState(0, root35.Get());
    // The set takes its states from the core now.
    auto set = Own(new GmvLoadStateSet(core.Get()));
    // States assigned later do not reach a set already made.
    core->AssignState(State_Log, nullptr);
    // Removing the log from the core after this does not change the set's log.
    EXPECT_EQ(set->GetLog(), log.Get());
    EXPECT_EQ(set->GetParseOptions(), options.Get());
    EXPECT_EQ(set->GetBindStates()->GetUrlComposer(), composer.Get());
    EXPECT_EQ(set->GetResourceTable(), library->GetTable());
    EXPECT_EQ(set->GetState(State_MovieRoot35), root35.Get());

    GmvURLLocation where;
    where.Url = "ui/b.swf";
    GString composed;
    // Composition goes through the composer held in the set's bind states.
    set->ComposeUrl(&composed, where);
    EXPECT_STREQ(composed.ToCStr(), "UI/B.SWF");

    // The base directory is the URL up to and including its last "/" or "\". A URL with neither
    // gives an empty directory, as the last check shows.
    set->RememberUrlDirectory("ui\\menu/main.swf");
    EXPECT_STREQ(set->GetBaseDirectory().ToCStr(), "ui\\menu/");
    set->SetOnThread(true);
    // The clone shares the log, options, core and composer, but has its own bind states. It drops
    // MovieRoot35, the base directory and the on-thread flag.
    auto copy = Own(set->CloneForImport());
    EXPECT_EQ(copy->GetLog(), log.Get());
    EXPECT_EQ(copy->GetParseOptions(), options.Get());
    EXPECT_EQ(copy->GetLoaderCore(), core.Get());
    EXPECT_NE(copy->GetBindStates(), set->GetBindStates());
    EXPECT_EQ(copy->GetBindStates()->GetUrlComposer(), composer.Get());
    EXPECT_FALSE(copy->GetState(State_MovieRoot35));
    EXPECT_TRUE(copy->GetBaseDirectory().IsEmpty());
    EXPECT_FALSE(copy->IsOnThread());

    set->RememberUrlDirectory("main.swf");
    EXPECT_TRUE(set->GetBaseDirectory().IsEmpty());
}

// Opens files from memory; names that begin with "missing" do not exist.
class MemoryOpener : public GmvFileOpener {
public:
    // Paths starting with "missing" give null. Any other path gives a three-byte memory file that
    // keeps the path.
    GFile* OpenFile(const char* path, int, int) override {
        if (std::string(path).rfind("missing", 0) == 0) return nullptr;
        return new MemoryFile({1, 2, 3}, path);
    }
};

TEST_F(StateSet, OpeningFilesAndItsMessages) {
    {
        auto set = Own(new GmvLoadStateSet(core.Get()));
        // With no opener, OpenFile returns null and logs an error that says so. LoadFlag_QuietOpen
        // suppresses that message.
        EXPECT_EQ(set->OpenFile("a.swf", 0), nullptr);
        EXPECT_TRUE(log->Has(16, "Error: GmvLoader failed to open 'a.swf', GmvFileOpener not installed\n"));
        log->messages.clear();
        EXPECT_EQ(set->OpenFile("a.swf", LoadFlag_QuietOpen), nullptr);
        EXPECT_TRUE(log->messages.empty());
    }
    // The opener is assigned to the core, so only sets made after this see it.
    core->AssignState(0, Own(new MemoryOpener).Get());
    auto set = Own(new GmvLoadStateSet(core.Get()));
    auto file = Own(set->OpenFile("ui/a.swf", 0));
    ASSERT_TRUE(file);
    EXPECT_STREQ(file->GetPath(), "ui/a.swf");
    EXPECT_EQ(set->OpenFile("missing.swf", 0), nullptr);
    // With an opener installed, a missing file logs the shorter message, without the "not
    // installed" clause.
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader failed to open 'missing.swf'\n"));
    log->messages.clear();
    EXPECT_EQ(set->OpenFile("missing.swf", LoadFlag_QuietOpen), nullptr);
    EXPECT_TRUE(log->messages.empty());
}

TEST_F(StateSet, TheDefaultOpenerReadsSystemFiles) {
    // Writes a real three-byte file in the temporary directory for the default opener to read.
    const std::string path = ::testing::TempDir() + "gmv_opener_test.bin";
    {
        std::ofstream f(path, std::ios::binary);
        f << "FWS";
    }
    auto opener = Own(new GmvFileOpener);
    auto file = Own(opener->OpenFileLogged(path.c_str(), log.Get()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetLength(), 3);
    EXPECT_GT(opener->GetModifyTime(path.c_str()), 0);
    std::remove(path.c_str());
    // Once the file is removed, the modify time reads -1 and opening fails with a logged message.
    EXPECT_EQ(opener->GetModifyTime(path.c_str()), -1);
    EXPECT_EQ(opener->OpenFileLogged(path.c_str(), log.Get()), nullptr);
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader failed to open '" + path + "'\n"));
}

TEST_F(StateSet, TheImageMakerIsChosenByItsByteAndTheFlags) {
    {
        // The core's own maker, which makes textures while loading.
        auto set = Own(new GmvLoadStateSet(core.Get()));
        // The core's own maker is present from the start and does not keep CPU images.
        GmvImageMaker* standard = set->ChooseImageMaker(0);
        ASSERT_TRUE(standard);
        EXPECT_FALSE(standard->KeepsCpuImages());
    }
    {
        // Removing the core's maker leaves a set made afterwards with none to choose.
        core->AssignState(State_ImageMaker, nullptr);
        auto set = Own(new GmvLoadStateSet(core.Get()));
        EXPECT_EQ(set->ChooseImageMaker(0), nullptr);
    }
    auto maker = Own(new GmvImageMaker(false));
    core->AssignState(0, maker.Get());
    auto set = Own(new GmvLoadStateSet(core.Get()));
    EXPECT_EQ(set->ChooseImageMaker(0), maker.Get());
    // LoadFlag_NoImageMaker gives null even when a maker is installed.
    EXPECT_EQ(set->ChooseImageMaker(LoadFlag_NoImageMaker), nullptr);
    core->AssignState(0, Own(new GmvImageMaker(true)).Get());
    auto keeping = Own(new GmvLoadStateSet(core.Get()));
    // A maker that keeps CPU images is not chosen with flags of 0.
    EXPECT_EQ(keeping->ChooseImageMaker(0), nullptr);
}

class NullJob : public GmvLoadJob {
public:
    // Constructing a job with a set registers it in the set's core, as the job counts below show.
    explicit NullJob(GmvLoadStateSet* states) : GmvLoadJob(Job_Image, states) {}
    void Execute() override {}
};

class RecordingManager : public GmvJobManager {
public:
    // Records every job offered and reports the current accept value.
    bool AddJob(GmvLoadJob* job) override {
        added.push_back(job);
        return accept;
    }
    void AbandonJob(GmvLoadJob* job) override { abandoned.push_back(job); }
    bool accept = true;
    std::vector<GmvLoadJob*> added, abandoned;
};

TEST_F(StateSet, JobsAreListedInTheirCoreAndAbandonedThroughTheManager) {
    auto set = Own(new GmvLoadStateSet(core.Get()));
    auto first = Own(new NullJob(set.Get()));
    // Without a job manager AddJob fails, but the job is still counted in the core.
    EXPECT_FALSE(set->AddJob(first.Get()));  // no job manager
    {
        auto second = Own(new NullJob(set.Get()));
        EXPECT_EQ(core->GetJobCount(), 2u);
    }
    // Destroying the second job at the end of its scope removes it from the core.
    EXPECT_EQ(core->GetJobCount(), 1u);

    core->AbandonJobs();  // no manager: nothing happens
    // AbandonJobs does nothing without a manager, so the job stays listed.
    EXPECT_EQ(core->GetJobCount(), 1u);

    auto manager = Own(new RecordingManager);
    core->AssignState(0, manager.Get());
    auto managed = Own(new GmvLoadStateSet(core.Get()));
    auto third = Own(new NullJob(managed.Get()));
    EXPECT_TRUE(managed->AddJob(third.Get()));
    manager->accept = false;
    // A refused add leaves third registered in the core, so both remaining jobs are abandoned
    // below.
    EXPECT_FALSE(managed->AddJob(third.Get()));
    core->AbandonJobs();
    ASSERT_EQ(manager->abandoned.size(), 2u);
    // Jobs are handed to the manager newest first, each once, and the core's list is empty
    // afterwards.
    EXPECT_EQ(manager->abandoned[0], third.Get());  // the newest first
    EXPECT_EQ(manager->abandoned[1], first.Get());
    EXPECT_EQ(core->GetJobCount(), 0u);
}

}  // namespace
