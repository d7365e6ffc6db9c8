// The action queue over clips of a real movie: list order, generations, the entries a run
// adds, the free list's bound, unloaded targets.
#include "movieplayer/core/GmvScriptActionQueue.h"

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASActionBlock.h"

namespace {

using namespace coretest;

class ActionQueueTest : public MovieCoreTest {
protected:
    // Each test starts from a one-frame movie stopped by script, with an empty log. SetUp also
    // points current at this fixture so that QueueZero can reach it.
    void SetUp() override {
        MovieCoreTest::SetUp();
        ASSERT_TRUE(Play(MovieOf({Script("stop();"), swf::ShowFrameTag()})));
        ClearLog();
        current = this;
    }
    void TearDown() override {
        current = nullptr;
        MovieCoreTest::TearDown();
    }
    void Queue(int list, const std::string& source, GmvScriptCharacter* target = nullptr) {
        // Queues compiled actions at the end of the given list, aimed at target or at the root
        // when none is given. The block's own reference is released once the entry holds the
        // actions.
        GASActionBlock* block = Block(source);
        GmvScriptActionQueue::Entry* e = Q().InsertEntry(list);
        ASSERT_TRUE(e);
        e->kind = GmvScriptActionQueue::Kind_Actions;
        e->SetTarget(target ? target : Root());
        e->SetActions(block);
        block->Release();
    }
    GmvScriptActionQueue& Q() { return root->GetActionQueue(); }

    // QueueZero is a plain function pointer, so it reaches the fixture through current, which
    // SetUp sets and TearDown clears.
    static inline ActionQueueTest* current = nullptr;
    static inline bool newGeneration = false;
    // A native entry on list 3 that queues "zero" on list 0 while it runs.
    static void QueueZero(const GASCallContext&) {
        if (newGeneration) current->Q().NewGeneration();
        current->Queue(0, "trace('zero');");
    }
};

// Lists run from lowest to highest whatever order they were queued in, and entries in one list
// keep their queuing order: 1, 1, 3, 5 here.
TEST_F(ActionQueueTest, ListsRunInOrderAndEntriesInQueuingOrder) {
    Queue(5, "trace('five');");
    Queue(1, "trace('one a');");
    Queue(3, "trace('three');");
    Queue(1, "trace('one b');");
    Q().ExecuteAll();
    EXPECT_EQ(TraceText(), "one a|one b|three|five");
    EXPECT_TRUE(Q().IsEmpty());
}

TEST_F(ActionQueueTest, WorkQueuedOnListZeroWhileListThreeRuns) {
    for (bool generation : {false, true}) {
        ClearLog();
        newGeneration = generation;
        // The native entry is queued first on list 3, so it runs before the 'three' entry queued
        // after it.
        GmvScriptActionQueue::Entry* e = Q().InsertEntry(3);
        e->kind = GmvScriptActionQueue::Kind_Native;
        e->SetTarget(Root());
        e->native = &QueueZero;
        Queue(3, "trace('three');");
        Q().ExecuteAll();
        // Without a new generation, work added to list 0 while list 3 runs waits until 'three' has
        // run. With a new generation, it runs first.
        EXPECT_EQ(TraceText(), generation ? "zero|three" : "three|zero") << generation;
    }
}

TEST_F(ActionQueueTest, ExecuteGenerationRunsOnlyItsOwnEntries) {
    Queue(4, "trace('old');");
    uint32_t previous = 0;
    // NewGeneration returns the new generation's id and writes the one it replaced into previous.
    // EndSession(previous) returns to that generation after 'new' has been queued under id.
    const uint32_t id = Q().NewGeneration(&previous);
    Queue(4, "trace('new');");
    Q().EndSession(previous);
    Q().ExecuteGeneration(id);
    EXPECT_EQ(TraceText(), "new");
    // The log is not cleared, so ExecuteAll adds 'old' after 'new'.
    Q().ExecuteAll();
    EXPECT_EQ(TraceText(), "new|old");
}

TEST_F(ActionQueueTest, AtMostFiftyEntriesAreKeptForReuse) {
    // Fifty-one event entries are queued, one more than the free list keeps once they have run.
    for (int i = 0; i < 51; ++i) {
        GmvScriptActionQueue::Entry* e = Q().InsertEntry(2);
        e->kind = GmvScriptActionQueue::Kind_Event;
        e->SetTarget(Root());
        e->event = GmvEventDesc(GmvEvent_Data);
    }
    Q().ExecuteAll();
    EXPECT_EQ(Q().GetFreeCount(), 50u);
    Queue(1, "trace('reused');");
    // Queuing takes one entry from the free list, leaving 49.
    EXPECT_EQ(Q().GetFreeCount(), 49u);
    Q().DropAll();
    // The data events on the root traced nothing.
    EXPECT_EQ(TraceText(), "");
}

TEST_F(ActionQueueTest, AnUnloadedTargetIsSkipped) {
    // A clip built directly with the root as its parent. It is released at the end.
    GmvSprite* clip = new GmvSprite(binding->GetDefinition(), binding.Get(), root, Root(), 9);
    Queue(4, "trace('gone');", clip);
    Queue(4, "trace('here');");
    // Unloading the clip after its entry was queued makes ExecuteAll skip that entry.
    clip->FireUnloadEvent();
    Q().ExecuteAll();
    EXPECT_EQ(TraceText(), "here");
    clip->Release();
}

TEST_F(ActionQueueTest, FindEntryComparesKindTargetAndKey) {
    GmvScriptActionQueue::Entry* e = Q().InsertEntry(4);
    e->kind = GmvScriptActionQueue::Kind_Event;
    e->SetTarget(Root());
    e->event = GmvEventDesc(GmvEvent_KeyPress);
    e->event.keyCode = 13;
    // A stack entry used only as a pattern. FindEntry must match its kind, target and key code
    // within the list searched.
    GmvScriptActionQueue::Entry pattern;
    pattern.kind = GmvScriptActionQueue::Kind_Event;
    pattern.target = Root();
    pattern.event = GmvEventDesc(GmvEvent_KeyPress);
    pattern.event.keyCode = 13;
    EXPECT_EQ(Q().FindEntry(4, pattern), e);
    pattern.event.keyCode = 32;
    EXPECT_EQ(Q().FindEntry(4, pattern), nullptr);
    EXPECT_EQ(Q().FindEntry(3, pattern), nullptr);
    pattern.target = nullptr;
    Q().DropAll();
}

}  // namespace
