#pragma once
// The movie root that plays: the levels (each a root clip), the frame clock, the interval
// timers, the action queue, the pending removals and the advance lists, in the movie's own
// heap, with the string table, collector and global scope its scripts share. It is also
// what the interpreter asks of the root (`GASMovieRequests`). Input, focus, the view, the
// host's variables and calls and the load queue answer as a movie without them answers.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvScriptActionQueue.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GHeapEngine.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/script/GASCollector.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASStringTable.h"

class GmvCommandHandler;
class GmvFontResolver;
class GmvFontStates;
class GmvMovieRoot;
class GmvSprite;

// Grows the movie heap's limit in steps of the footprint times a factor, collecting the
// script garbage when the heap grew by a step since the last collection.
class GmvHeapLimitHandler : public GHeapLimitHandler {
public:
    GmvHeapLimitHandler(GmvMovieRoot* root, size_t maximum, float factor) : root_(root), maximum_(maximum), factor_(factor) {}
    bool OnLimitReached(GMemoryHeap* heap, size_t extraBytes) override;
    // Lowers the limit by a released segment while it lies above the configured limit.
    void OnSegmentReleased(GMemoryHeap* heap, size_t bytes) override { OnFreeSegment(heap, bytes); }
    void OnFreeSegment(GMemoryHeap* heap, size_t bytes);
    // After an unload without URL and at Rewind: purge, collect, remember the footprint.
    void Reset(GMemoryHeap* heap);

    size_t GetLimit() const { return limit_; }
    void SetLimit(size_t limit) { limit_ = limit; }
    size_t GetLastCollectFootprint() const { return lastCollectFootprint_; }
    size_t GetRememberedLimit() const { return rememberedLimit_; }
    void SetConfiguredLimit(size_t limit) { configuredLimit_ = limit; }

protected:
    // The heap's footprint and the collection; tests give their own.
    virtual size_t Footprint(GMemoryHeap* heap);
    virtual void CollectGarbage();
    void Collect(GMemoryHeap* heap);

private:
    GmvMovieRoot* root_;
    size_t maximum_;
    float factor_;
    size_t lastCollectFootprint_ = 0;
    size_t limit_ = 0x20000;
    size_t configuredLimit_ = 0x20000;
    size_t rememberedLimit_ = 0;
};

class GmvMovieRoot : public MovieImpl, public GASMovieRequests {
public:
    static constexpr uint32_t kSoftLimit = 0x20000;

    // The movie heap named after the file, the root built in it and level 0 placed; null
    // when the binding has no definition or the heap cannot be made. With `firstTick` the
    // first frame is prepared at once.
    static GmvMovieRoot* CreateInstance(GmvMovieBinding* binding, bool firstTick = true);

    GmvMovieRoot(GMemoryHeap* heap, GmvMovieBinding* binding);
    ~GmvMovieRoot() override;

    // 2 to 10: the root clip's.
    GmvMovieBinding* GetDefinition() const override;
    uint32_t GetCurrentRootFrame() const override;
    bool HasRootLooped() const override;
    void GotoRootFrame(uint32_t frame) override;
    bool GotoLabeledFrame(const char* label, int offset) override;
    void SetRootPlayState(int state) override;
    int GetRootPlayState() const override;
    void SetRootVisible(bool visible) override;
    bool IsRootVisible() const override;
    // 11 to 27: the host's variables and calls and the view frame keep MovieImpl's answers.
    void SetFitMode(int mode) override { fitMode_ = mode; }
    int GetFitMode() const override { return fitMode_; }
    void SetStageAlign(int alignment) override { stageAlign_ = alignment; }
    int GetStageAlign() const override { return stageAlign_; }
    void GetVisibleStage(GRect<float>* out) const override { *out = GRect<float>(); }
    void GetSafeArea(GRect<float>* out) const override { *out = safeArea_; }
    void SetSafeArea(const GRect<float>& area) override { safeArea_ = area; }
    // 35 to 41
    void Rewind() override;
    float Tick(float elapsedSeconds, int catchUpFrames) override;
    void PauseTime(bool pause) override;
    void SetBackgroundColor(const GColor& color) override { background_ = color; }
    void SetBackdropAlpha(float alpha) override;
    float GetBackdropAlpha() const override;
    // 42 to 46 keep MovieImpl's answers.
    void QueryMouse(uint32_t, float* x, float* y, uint32_t* buttons) const override;
    // 47 to 49
    void* GetHostData() const override { return hostData_; }
    void SetHostData(void* data) override { hostData_ = data; }
    bool SetDisplayHook(const char* path, GmvDisplayHook hook, void* data) override;
    // 52 to 59
    uint32_t SetPointerCount(uint32_t count) override;
    uint32_t GetPointerCount() const override { return pointerCount_; }
    GMemoryHeap* GetHeap() const override { return heap_; }
    void CollectNow() override;
    void LocalRectToScreen(GRect<float>* out, const GRect<float>& rect, const GMatrix2D&) override { *out = rect; }
    void LocalPointToScreen(GPoint<float>* out, const GPoint<float>& point, const GMatrix2D&) override { *out = point; }
    bool PathPointToScreen(const char*, const GPoint<float>&, GPoint<float>*, const GMatrix2D&) override { return false; }

    // What the interpreter asks of the root.
    void OnFSCommand(MovieImpl* root, const char* command, const char* argument) override;
    void LoadMovie(const char*, const char*, GASRunEnvironment*, int) override {}
    void LoadVariables(const char*, const char*, int) override {}
    void StartDrag(const DragRecord& drag) override { drag_ = drag; }
    void EndDrag() override { drag_ = DragRecord(); }
    bool GetFrameCounts(GmvSprite* sprite, uint32_t* total, uint32_t* loaded) override;
    uint64_t GetPlayTime() override { return GetTimerMilliseconds(); }
    uint32_t NextRandom() override;
    int32_t AddIntervalTimer(GASScriptTimer* timer) override;
    void ClearIntervalTimer(int32_t id) override;
    void QueueActions(GmvSprite* sprite, GASActionBlock* block, int priority) override;
    GmvStateBag* GetStateBag() override;
    // The movie's states are those of its binding: the host installs its handlers here.
    void AssignState(uint32_t type, GmvStateRefBase* state);

    // Levels, sorted by number; level 0 is the root.
    GmvSprite* GetLevelMovie(int level) const;
    GmvSprite* GetRoot() const { return GetLevelMovie(0); }
    // Places a clip as a level (one reference taken), replacing that level's clip.
    void SetLevelMovie(int level, GmvSprite* sprite);
    // Unloads and drops a level's clip.
    void UnloadLevel(int level);
    size_t GetLevelCount() const { return levels_.size(); }
    float GetFrameTime() const { return frameTime_; }

    // The level number of "_level<n>" (any letter case unless case-sensitive), -1 when the
    // text names none; digits alone are read up to the first other character. `end` gets
    // where the number ended.
    static int ParseLevelNumber(const char* text, const char** end, bool caseSensitive);
    // The character a path names from the root clip of level 0 ("_level0.a.b", "_level3").
    GmvCharacter* FindTarget(const char* path);

    void ClearAllIntervalTimers();
    uint64_t GetTimerMilliseconds();
    // Steps the characters of the advance list; rebuilds it first when asked to.
    void AdvanceCharacters(bool newFrame, float fraction);
    // Rebuilds the advance list from the all-characters list.
    void UpdateAdvanceList();
    // Characters whose removal waits for the end of the step (one reference each).
    void AddPendingRemoval(GmvCharacter* character);
    void ProcessUnloadQueue();
    GmvScriptActionQueue& GetActionQueue() { return actionQueue_; }
    void ExecuteActionQueue() { actionQueue_.ExecuteAll(); }
    void ForceCollectGarbage() { CollectNow(); }

    // The movie root's list operations that characters use.
    void AddToAllList(GmvScriptCharacter* character);
    void RemoveFromAllList(GmvScriptCharacter* character);
    void AddToAdvanceList(GmvScriptCharacter* character);
    void RemoveFromAdvanceList(GmvScriptCharacter* character);
    void UpdateAdvanceMembership(GmvScriptCharacter* character);

    GASStringTable* GetStrings() { return &strings_; }
    GASCollector* GetCollector() { return &collector_; }
    GmvHeapLimitHandler* GetLimitHandler() const { return limitHandler_; }
    GmvFontResolver* GetFontResolver() const { return fontResolver_; }
    const GColor& GetBackgroundColor() const { return background_; }
    const DragRecord& GetDrag() const { return drag_; }
    // The primary mouse in stage twips, as the input step last saw it.
    const GPoint<float>& GetMousePosition() const { return mousePosition_; }
    void SetMousePosition(const GPoint<float>& twips) { mousePosition_ = twips; }
    // The FSCommand handler of the current tick (state 8), or null.
    GmvStateRefBase* GetCommandHandler() const { return commandHandler_.Get(); }

    uint64_t movieClockMs = 0;
    float accumulatedTime = 0;

private:
    GPoint<float> mousePosition_{0, 0};
    struct Level {
        int number;
        GmvSprite* sprite;  // counted
    };
    void FetchTickStates();
    void ReleaseTickStates();
    void StepAdvanceables() {}
    void RunAfterStep();

    GMemoryHeap* heap_;
    GCountedRef<GmvMovieBinding> binding_;
    GASStringTable strings_;
    GASCollector collector_;
    GmvScriptActionQueue actionQueue_;
    std::vector<Level> levels_;
    float frameTime_ = 1.0f / 12.0f;
    uint64_t startTimeMs_ = 0;
    uint64_t pauseStartMs_ = 0;
    std::vector<GASScriptTimer*> timers_;  // owned
    int32_t lastTimerId_ = 0;
    std::vector<GmvCharacter*> pendingRemovals_;  // counted
    GmvHeapLimitHandler* limitHandler_ = nullptr;
    GmvFontStates* fontStates_ = nullptr;     // counted
    GmvFontResolver* fontResolver_ = nullptr;  // counted
    GmvStateRef hostEventHandler_;
    GmvStateRef commandHandler_;
    GmvStateRef externalHandler_;
    GmvStateRef logState_;
    GColor background_{0, 0, 0, 255};
    GRect<float> safeArea_;
    DragRecord drag_;
    void* hostData_ = nullptr;
    uint32_t pointerCount_ = 1;
    uint32_t random_ = 0x12345678;
    int fitMode_ = 1;
    int stageAlign_ = 0;
};
