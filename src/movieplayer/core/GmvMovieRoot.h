#pragma once
// The movie root that plays: the levels (each a root clip), the frame clock, the interval
// timers, the action queue, the pending removals and the advance lists, in the movie's own
// heap, with the string table, collector and global scope its scripts share. It is also
// what the interpreter asks of the root (`GASMovieRequests`). Input, focus, the view, the
// host's variables and calls and the load queue answer as a movie without them answers.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "movieplayer/core/GmvFocus.h"
#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/core/GmvInputRing.h"
#include "movieplayer/core/GmvLoadProgress.h"
#include "movieplayer/core/GmvMouseState.h"
#include "movieplayer/core/GmvMovieClock.h"
#include "movieplayer/core/GmvScriptActionQueue.h"
#include "movieplayer/core/GmvStageMapping.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GHeapEngine.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASStringTable.h"
#include "movieplayer/script/GmvKeyStateTable.h"
#include "movieplayer/ime/GmvIMMFunctions.h"

class GmvCharacterRef;
class GmvCommandHandler;
class GmvAdvanceable;
class GmvDisplayContext;
class GmvFontResolver;
class GmvImeController;
struct GmvMemoryParams;
class GmvTextFormatCache;
class GmvFontStates;
class GmvLoadQueue;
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

class GmvMovieRoot : public MovieImpl, public GASMovieRequests, public GASRootServices {
public:
    static constexpr uint32_t kSoftLimit = 0x20000;

    // The movie heap named after the file, the root built in it and level 0 placed; null
    // when the binding has no definition or the heap cannot be made. With `firstTick` the
    // first frame is prepared at once.
    static GmvMovieRoot* CreateInstance(GmvMovieBinding* binding, bool firstTick = true);
    // The heap made by the parameters' description (options OR 0x3, and 0x1000 for a
    // thread-safe load), starting at the soft limit; the limit handler grows it by the
    // parameters' factor up to their maximum.
    static GmvMovieRoot* CreateInstance(GmvMovieBinding* binding, const GmvMemoryParams& params, bool firstTick);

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
    // 11 to 25 and 46: the host's variables and calls.
    bool HasVariable(const char* path) override;
    void MakeString(GmvHostValue* out, const char* text) override;
    void MakeWideString(GmvHostValue* out, const char16_t* text) override;
    void MakeObject(GmvHostValue* out, const char* classPath, const GmvHostValue* args, uint32_t count) override;
    void MakeArray(GmvHostValue* out) override;
    void MakeFunction(GmvHostValue* out, GmvHostFunctionHandler* handler, void* userData) override;
    bool SetVariable(const char* path, const GmvHostValue& value, int setMode) override;
    bool GetVariable(GmvHostValue* out, const char* path) override;
    bool SetArrayItems(int elementType, const char* path, uint32_t firstIndex, const void* data, uint32_t count,
                       int setMode) override;
    bool SetArrayLength(const char* path, uint32_t length, int setMode) override;
    uint32_t GetArrayLength(const char* path) override;
    bool GetArrayItems(int elementType, const char* path, uint32_t firstIndex, void* data, uint32_t count) override;
    bool CallPath(const char* path, GmvHostValue* result, const char* format, ...) override;
    bool CallPathValues(const char* path, GmvHostValue* result, const GmvHostValue* args, uint32_t count) override;
    bool CallPathArgs(const char* path, GmvHostValue* result, const char* format, va_list args) override;
    // The calls with the result as a script value.
    bool CallValues(const char* path, GASScriptValue* answer, const GmvHostValue* args, uint32_t count);
    bool CallPathTyped(const char* path, GASScriptValue* result, const char* format,
                       const std::vector<GASHostValue>& args);
    // Answers as text, kept until the next of these three calls on this movie; null on
    // failure, which leaves the previous text.
    const char* GetVariableText(const char* path);
    const char* InvokeText(const char* path, const char* format, ...);
    // InvokeText with the arguments already typed by the format.
    const char* InvokeTypedText(const char* path, const char* format, const std::vector<GASHostValue>& args);
    const char* InvokeArgsText(const char* path, const GmvHostValue* args, uint32_t count);
    void SetCallResult(const GmvHostValue& value) override;
    // A later host call of `name` runs the function with `thisValue` as `this`.
    void RegisterCallback(const GASInternedString& name, const GASScriptValue& thisValue,
                          const GASScriptValue& function);
    void RememberSticky(const char* path, const GASScriptValue& value, int setMode);
    void ApplySticky(GmvSprite* sprite) { sticky_.Apply(sprite); }
    void ClearSticky() { sticky_.Clear(); }
    const GmvStickyTable& GetStickyTable() const { return sticky_; }
    // What the host's last SetCallResult left for the running external call.
    GASScriptValue* GetExternalCallValue() { return &externalCallValue_; }
    // ExternalInterface: the host's handler is its state 9 when that is an external-call
    // handler; callbacks land in the registry the host calls by path.
    GmvExternalCallHandler* GetExternalCallHandler() override;
    GASScriptValue* GetExternalCallResult() override { return &externalCallValue_; }
    void RegisterExternalCallback(const GASInternedString& name, const GASScriptValue& thisValue,
                                  const GASFuncRef& function) override;

    // 26 to 32: the view (GmvMovieView.cpp).
    void SetViewFrame(const GmvViewFrame& frame) override;
    void GetViewFrame(GmvViewFrame* out) const override { *out = viewFrame_; }
    void SetFitMode(int mode) override;
    int GetFitMode() const override { return fitMode_; }
    void SetStageAlign(int alignment) override;
    int GetStageAlign() const override { return stageAlign_; }
    void GetVisibleStage(GRect<float>* out) const override;
    void GetSafeArea(GRect<float>* out) const override { *out = safeArea_; }
    void SetSafeArea(const GRect<float>& area) override { safeArea_ = area; }
    // 35 to 41
    void Rewind() override;
    float Tick(float elapsedSeconds, int catchUpFrames) override;
    // Levels from the lowest, then the top-most characters (GmvMovieView.cpp).
    void DrawFrame() override;
    void PauseTime(bool pause) override;
    void SetBackgroundColor(const GColor& color) override { background_ = color; }
    void SetBackdropAlpha(float alpha) override;
    float GetBackdropAlpha() const override;
    // 42 to 45: input (GmvMovieInput.cpp).
    uint32_t DeliverEvent(const GmvInputEvent& event) override;
    void QueryMouse(uint32_t pointer, float* x, float* y, uint32_t* buttons) const override;
    void FeedMouse(float x, float y, uint32_t buttons, uint32_t pointer) override;
    bool TestPoint(float x, float y, int testMode) override;
    // 47 to 49
    void* GetHostData() const override { return hostData_; }
    void SetHostData(void* data) override { hostData_ = data; }
    bool SetDisplayHook(const char* path, GmvDisplayHook hook, void* data) override;
    // 52 to 59
    uint32_t SetPointerCount(uint32_t count) override;
    uint32_t GetPointerCount() const override { return pointerCount_; }
    GMemoryHeap* GetHeap() const override { return heap_; }
    void CollectNow() override;
    void LocalRectToScreen(GRect<float>* out, const GRect<float>& rect, const GMatrix2D& matrix) override;
    void LocalPointToScreen(GPoint<float>* out, const GPoint<float>& point, const GMatrix2D& matrix) override;
    bool PathPointToScreen(const char* path, const GPoint<float>& point, GPoint<float>* out,
                           const GMatrix2D& matrix) override;

    // What the interpreter asks of the root.
    void OnFSCommand(MovieImpl* root, const char* command, const char* argument) override;
    // The load queue's requests (GmvLoadQueue.cpp): a target text naming a level by number
    // or "_level<n>", else a character by path.
    void LoadMovie(const char* target, const char* url, GASRunEnvironment* env, int method) override;
    void LoadVariables(const char* target, const char* url, int method) override;
    void LoadClip(const char* url, GmvScriptCharacter* target, int level, GASObjectInterface* loader) override;
    void LoadVariablesInto(const char* url, GASObjectInterface* object) override;
    void LoadStyleSheet(const char* url, GASObjectInterface* styleSheet, GmvStyleSheetLoader* loader) override;
    GmvLoadQueue* GetLoadQueue() const { return loadQueue_; }
    // How far the movies of the clips have loaded; brought up to date with the load queue.
    GmvLoadProgressList& GetLoadProgressList() { return loadProgress_; }
    // Carries out the queued loads; the tick calls it after each action-queue drain.
    void ProcessLoadQueue();
    // The base part of the root movie's file URL (up to its last slash); false and empty
    // when there is no root or the URL has no folder.
    bool GetBaseURL(GString* out) const;
    // The binding of the root movie (level 0's, once a load replaced it).
    GmvMovieBinding* GetRootBinding() const { return binding_.Get(); }
    // Keeps the character where it is from pointer 0 unless its centre is locked to it.
    void StartDrag(const DragRecord& drag) override;
    // The grab offset of a drag: the dragged character's translation less pointer 0 in its
    // parent's space, so that it keeps its place under the pointer; none with lock centre.
    void StartDragOffset(DragRecord* drag, bool lockCenter);
    void EndDrag() override { drag_ = DragRecord(); }
    bool GetFrameCounts(GmvSprite* sprite, uint32_t* total, uint32_t* loaded) override;
    uint64_t GetPlayTime() override { return GetTimerMilliseconds(); }
    uint64_t GetTimerClock() override { return movieClockMs; }
    int32_t AddIntervalTimer(GASScriptTimer* timer) override;
    void ClearIntervalTimer(int32_t id) override;
    void QueueActions(GmvSprite* sprite, GASActionBlock* block, int priority) override;
    GmvStateBag* GetStateBag() override;
    void GetViewport(GmvViewportRecord* out) override;
    GASRootServices* GetRootServices() override { return this; }

    // What the built-in classes ask of the root.
    GmvSprite* GetLevelMovie(int level) override { return std::as_const(*this).GetLevelMovie(level); }
    GRect<float> GetVisibleFrameRect() const override { return mapping_.visible; }
    GRect<float> GetSafeRect() const override { return safeArea_; }
    GRect<float> GetOriginalFrameRect() const override;
    GmvKeyStateTable* GetKeyStateTable() override { return &keys_; }
    // To the host's event handler (state 7); false without one.
    bool SendCursorEvent(const GmvCursorEvent& event) override;
    // The cursor of a mouse: to the host when it changes.
    void SetCursorType(uint32_t pointer, int cursorType);
    uint32_t GetMouseCount() const override { return pointerCount_; }
    bool GetMouseState(uint32_t pointer, float* xTwips, float* yTwips, uint32_t* buttons) const override;
    // The mouse state of a controller (0 to 3); null for other numbers.
    GmvMouseState* GetMouseState(uint32_t controller) {
        return controller < GmvInputRing::kPointerCount ? &pointers_[controller].state : nullptr;
    }
    void SetMouseListener(GASMouseListener* listener) override { mouseListener_ = listener; }
    GASMouseListener* GetMouseListener() const override { return mouseListener_; }
    GmvScriptCharacter* GetTopMostEntity(float xTwips, float yTwips, bool testAll) override;

    // Keyboard focus (GmvFocus.cpp). A script's focus: null removes it.
    GmvScriptCharacter* GetFocusedCharacter() override;
    // Whether the character holds the focus; a focused character that has gone holds none.
    bool IsFocusedCharacter(const GmvCharacter* character) { return character && GetFocusedCharacter() == character; }
    void SetFocus(GmvScriptCharacter* character) override;
    // As for a key press (9 Tab, 37 to 40 arrows) from `start` (the focus when null).
    GmvScriptCharacter* MoveFocus(int key, bool shift, GmvScriptCharacter* start, bool includeAll) override;
    GmvSprite* GetModalClip() override;
    void SetModalClip(GmvSprite* clip) override;
    void QueueNativeCall(GmvSprite* target, GASNativeCallback callback, const std::vector<GASScriptValue>& args) override;
    void CompleteFocusChange(GmvScriptCharacter* character, int32_t method) override;
    // A focus change by mouse (method 1) or keyboard (2), carried out with the queued actions.
    void SetFocus(GmvScriptCharacter* character, GmvScriptCharacter* target, int method);
    // The switch itself, with the kill-focus and set-focus events and the Selection broadcast.
    void ChangeFocus(GmvScriptCharacter* character, int method);
    void FocusFromScript(GmvScriptCharacter* character);
    void TabFromScript();
    // Tab and, while the rectangle shows, the arrows of a key-down (kind 5) into the request.
    void ProcessFocusKey(uint32_t code, int kind, uint8_t modifiers, GmvFocusRequest* request);
    void ApplyFocusRequest(GmvFocusRequest* request);
    void BuildTabList(bool includeAll);
    void PrepareFocusRequest(GmvFocusRequest* request, bool includeAll);
    void DropTabList();
    const GmvTabbableList& GetTabList() const { return tabList_; }
    // The yellow frame on the inside edge of the focused character's bounds.
    void DrawFocusRect(GmvDisplayContext* context);

    // The character under a stage point (twips): the top-most list first, then the levels
    // from the highest; mode 1 takes any character, not only those taking the mouse. The
    // character to ignore is passed over (a clip asking what lies under it).
    GmvScriptCharacter* FindTopmostEntity(const GPoint<float>& point, int mode, const GmvCharacter* ignore = nullptr);
    // Window pixels to stage twips, by the view mapping.
    GPoint<float> WindowToStage(float x, float y) const;
    // The movie's states are those of its binding: the host installs its handlers here.
    void AssignState(uint32_t type, GmvStateRefBase* state);

    // Levels, sorted by number; level 0 is the root.
    GmvSprite* GetLevelMovie(int level) const;
    GmvSprite* GetRoot() const { return GetLevelMovie(0); }
    // The system's input-method entry points of the movie's own Korean composition.
    GmvIMMFunctions& GetIMMFunctions() { return imm_; }
    // The level at an index of the sorted list, with its number; null past the end.
    GmvSprite* GetLevelAt(size_t index, int* number) const {
        if (index >= levels_.size()) return nullptr;
        if (number) *number = levels_[index].number;
        return levels_[index].sprite;
    }
    // Places a clip as a level (one reference taken); false when the level is taken.
    bool SetLevelMovie(int level, GmvSprite* sprite);
    // Unloads and drops a level's clip (level 0 takes every level with it); false for a
    // level other than 0 that does not exist.
    bool UnloadLevel(int level);
    size_t GetLevelCount() const { return levels_.size(); }
    float GetFrameTime() const { return frameTime_; }
    // Frames per second of level 0 (12 without one); the frame time is its inverse.
    float GetFrameRate() const { return frameRate_; }

    // The level number of "_level<n>" (any letter case unless case-sensitive), -1 when the
    // text names none; digits alone are read up to the first other character. `end` gets
    // where the number ended.
    static int ParseLevelNumber(const char* text, const char** end, bool caseSensitive);
    // The character a path names from the root clip of level 0 ("_level0.a.b", "_level3").
    GmvCharacter* FindTarget(const char* path);
    // Hands the character a path names two words it keeps as one (the host's use); false
    // when the path names no character.
    bool SetCharacterValuePair(const char* path, uint32_t first, uint32_t second);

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

    // The shared text formats, made on first use; the heap-limit handler purges them.
    GmvTextFormatCache* GetTextFormatCache();
    GmvTextFormatCache* PeekTextFormatCache() const { return textFormatCache_; }
    void PurgeTextFormatCache();

    // The objects stepped with the ticks (counted while registered).
    void AddAdvanceable(GmvAdvanceable* object);
    void RemoveAdvanceable(GmvAdvanceable* object);
    size_t GetAdvanceableCount() const { return advanceables_.size(); }

    // The movie root's list operations that characters use.
    void AddToAllList(GmvScriptCharacter* character);
    void RemoveFromAllList(GmvScriptCharacter* character);
    void AddToAdvanceList(GmvScriptCharacter* character);
    void RemoveFromAdvanceList(GmvScriptCharacter* character);
    void UpdateAdvanceMembership(GmvScriptCharacter* character);

    GASStringTable* GetStrings() { return &strings_; }
    GASRefCountCollector* GetCollector() { return &collector_; }
    GmvHeapLimitHandler* GetLimitHandler() const { return limitHandler_; }
    GmvFontResolver* GetFontResolver() const { return fontResolver_; }
    GmvFontStates* GetFontStates() const { return fontStates_; }
    const GColor& GetBackgroundColor() const { return background_; }
    const DragRecord& GetDrag() const { return drag_; }
    // The primary mouse in stage twips, as the input step last saw it: pointer 0's record,
    // which the input step keeps, so that _xmouse follows the mouse.
    const GPoint<float>& GetMousePosition() const { return pointers_[0].position; }
    void SetMousePosition(const GPoint<float>& twips) { pointers_[0].position = twips; }
    // The FSCommand handler of the current tick (state 8), or null.
    GmvStateRefBase* GetCommandHandler() const { return commandHandler_.Get(); }

    // The stage as the view shows it; recomputed on every change of the view's inputs.
    const GmvStageMapping& GetStageMapping() const { return mapping_; }
    // The movie's frame rectangle in twips; false without a definition.
    bool GetStageRect(GRect<float>* out) const;

    uint64_t movieClockMs = 0;
    float accumulatedTime = 0;

private:
    struct Level {
        int number;
        GmvSprite* sprite;  // counted
    };
    void FetchTickStates();
    void ReleaseTickStates();
    // Steps the advanceable set, dropping the objects that stopped, and lowers `nextDue` to
    // the earliest step the others ask for.
    void StepAdvanceables(double* nextDue);
    void ClearAdvanceables();
    // States 28, 34 and 35 learn of the global scope when level 0 is placed.
    void NotifyLevelZeroStates();
    void RunAfterStep();
    void RecomputeStageMapping();
    // The input step of a tick: the queued records turned into clip, key, mouse and button
    // events.
    void ProcessInput();
    // The shortened text field under a pointer that moved, told to the host as it is entered
    // and left (or pressed on).
    void TrackRollOverText(const GPoint<float>& position, bool moved, uint32_t clipEvent);
    void SendRollOverCommand(GmvScriptCharacter* field, const char* command);
    // The view frame a movie shows its stage in until the host sets one.
    void SetDefaultViewFrame();
    // The Selection options: two-bit fields of the flag word (1 true, 2 false, 0 unset).
    static constexpr int kOptionAutoRelease = 22;
    static constexpr int kOptionFocusKeys = 30;
    uint32_t FocusOption(int shift) const;
    // A left press moves the focus to the pressed character when it takes focus.
    void FocusOnPress(GmvScriptCharacter* focused, GmvScriptCharacter* pressed);
    // What Rewind resets of the input: focus state, mouse listener, keys, pointers.
    void ResetInputState();
    // The input-method controller (state 27) when one is installed, else empty.
    GmvStateRef FetchImeController();
    // Korean input without an input-method manager: the syllable being built shown in the
    // focused field under a block cursor, the result committed (src/movieplayer/ime).
    uint32_t HandleKoreanIMEEvent(const GmvInputEvent& event);
    // True when the controller was bound to this movie and now is not.
    bool UnbindImeController();
    void RebindImeController();
    // Whether the old focus lets the focus go to next by a method (1 mouse, 2 keys or script);
    // only children are asked.
    static bool MayLoseFocus(GmvScriptCharacter* old, GmvScriptCharacter* next, int method);
    void StepTab(GmvFocusRequest* request, bool backwards);
    void StepArrow(GmvFocusRequest* request, int key);
    // What Rewind clears of the focus: modal clip, tab list, navigation memory, options.
    void ResetFocusState();

    GMemoryHeap* heap_;
    GCountedRef<GmvMovieBinding> binding_;
    GASStringTable strings_;
    GASRefCountCollector collector_;
    GmvScriptActionQueue actionQueue_;
    std::vector<Level> levels_;
    float frameTime_ = 1.0f / 12.0f;
    float frameRate_ = 12.0f;
    GmvMovieClock movieClock_;  // what movieClockMs is worked out from
    uint64_t startTimeMs_ = 0;
    uint64_t pauseStartMs_ = 0;
    std::vector<GASScriptTimer*> timers_;  // owned
    int32_t lastTimerId_ = 0;
    std::vector<GmvCharacter*> pendingRemovals_;  // counted
    GmvHeapLimitHandler* limitHandler_ = nullptr;
    GmvFontStates* fontStates_ = nullptr;     // counted
    GmvFontResolver* fontResolver_ = nullptr;  // counted
    GmvIMMFunctions imm_;  // the Korean composition's entry points
    std::vector<GmvAdvanceable*> advanceables_;  // counted
    std::vector<GmvScriptCharacter*> advanceScratch_;  // AdvanceCharacters' storage
    GmvTextFormatCache* textFormatCache_ = nullptr;  // owned, made on first use
    GmvStateRef soundSupport_;                    // state 34, during a tick
    GmvStateRef hostEventHandler_;
    GmvStateRef commandHandler_;
    GmvStateRef externalHandler_;
    GmvStateRef logState_;
    GColor background_{0, 0, 0, 255};
    GRect<float> safeArea_;
    DragRecord drag_;
    void* hostData_ = nullptr;
    // Texts handed to the host by the last array read: valid until the next one.
    std::vector<std::string> resultTexts_;
    std::u16string resultWide_;
    GASInternedString resultText_;
    GmvStickyTable sticky_;
    GmvCallbackRegistry callbacks_;
    GASScriptValue externalCallValue_;
    uint32_t pointerCount_ = 1;
    int fitMode_ = 1;
    int stageAlign_ = 0;
    GmvViewFrame viewFrame_;
    GmvStageMapping mapping_;
    struct Pointer {
        GmvMouseState state;
        GPoint<float> position;  // twips
        int cursorType = 0;
        uint8_t flags = 0;
    };
    enum PointerFlags : uint8_t { Pointer_HasTopmost = 0x1, Pointer_HadTopmost = 0x2, Pointer_Moved = 0x8,
                                  Pointer_Updated = 0x10 };
    Pointer pointers_[GmvInputRing::kPointerCount];
    GmvInputRing input_;
    GmvKeyStateTable keys_;
    GASMouseListener* mouseListener_ = nullptr;
    GmvScriptCharacter* rolledOverField_ = nullptr;  // counted
    GmvLoadQueue* loadQueue_ = nullptr;               // owned
    GmvLoadProgressList loadProgress_;
    GWeakRef<GmvCharacter> focused_;
    GmvCharacterRef* modalClip_ = nullptr;  // counted
    GmvTabbableList tabList_;
    uint8_t tabListState_ = 0;  // 0 not built, 1 built, 3 built with every focus-enabled character
    uint16_t navKey_ = 0;
    GRect<float> navRect_;
};
