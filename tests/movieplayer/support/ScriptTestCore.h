#pragma once
// A small scripted movie core for the script, shape and text tests that run before the
// movie core exists: a root with levels and its flag word, sprites with named children,
// their own run environments and SWF versions, and a log that records every message.
// Everything here stands in for the movie core; none of it enters the program.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvStateStore.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GmvKeyStateTable.h"
#include "movieplayer/script/GASScriptTimer.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/script/GASStringTable.h"

namespace scripttest {

using loadtest::RecordingLog;

class TestMovieRoot;

// The record-and-replay state as a table of parameters.
class TestReplay : public GASReplayState {
public:
    bool IsReplaying() const override { return replaying; }
    bool GetParameter(const char* name, std::string* out) const override;
    void SetParameter(const char* name, const std::string& text) override { parameters[name] = text; }
    bool replaying = false;
    std::map<std::string, std::string> parameters;
};

// The keyboard, mice, view, focus, text selection, replay and host handler of the root,
// scripted: tests set what the root answers and read what it was asked.
class TestRootServices : public GASRootServices {
public:
    struct Mouse {
        float x = 0, y = 0;  // twips
        uint32_t buttons = 0;
    };
    struct TopMostQuery {
        float x, y;
        bool testAll;
    };
    struct FocusMove {
        int key;
        bool shift;
        GmvScriptCharacter* start;
        bool search;
    };
    struct NativeCall {
        GmvSprite* target;
        GASNativeCallback function;
        std::vector<GASScriptValue> args;
    };
    TestRootServices();
    ~TestRootServices() override;
    // Drops every script value held here (before the movie's objects go).
    void Clear();

    GmvSprite* GetLevelMovie(int level) override;
    GmvKeyStateTable* GetKeyStateTable() override { return keys; }
    GASReplayState* GetReplayState() override { return replayInstalled ? &replay : nullptr; }
    uint32_t GetMouseCount() const override { return uint32_t(mice.size()); }
    bool GetMouseState(uint32_t index, float* x, float* y, uint32_t* buttons) const override;
    bool SendCursorEvent(const GmvCursorEvent& event) override;
    void SetMouseListener(GASMouseListener* listener) override { mouseListener = listener; }
    GASMouseListener* GetMouseListener() const override { return mouseListener; }
    GmvScriptCharacter* GetTopMostEntity(float x, float y, bool testAll) override {
        topMostQueries.push_back({x, y, testAll});
        return topMost;
    }
    GRect<float> GetVisibleFrameRect() const override { return visibleFrame; }
    GRect<float> GetSafeRect() const override { return safeRect; }
    GRect<float> GetOriginalFrameRect() const override { return originalFrame; }
    GmvScriptCharacter* GetFocusedCharacter() override { return focused; }
    void SetFocus(GmvScriptCharacter* character) override {
        focused = character;
        focusSets.push_back(character);
    }
    GmvScriptCharacter* MoveFocus(int key, bool shift, GmvScriptCharacter* start, bool search) override;
    void ReleaseCapturedFocus() override { ++focusReleases; }
    GmvSprite* GetModalClip() override { return modalClip; }
    void SetModalClip(GmvSprite* clip) override { modalClip = clip; }
    void QueueNativeCall(GmvSprite* target, GASNativeCallback function,
                         const std::vector<GASScriptValue>& args) override {
        nativeQueue.push_back({target, function, args});
    }
    void CompleteFocusChange(GmvScriptCharacter* character, int32_t number) override {
        focusCompletions.emplace_back(character, number);
    }
    bool GetTextSelection(GmvScriptCharacter* field, int32_t* caret, int32_t* begin, int32_t* end) override;
    bool SetTextSelection(GmvScriptCharacter* field, int32_t begin, int32_t end) override;
    GmvExternalCallHandler* GetExternalCallHandler() override { return externalHandler; }
    GASScriptValue* GetExternalCallResult() override { return &externalResult; }
    void RegisterExternalCallback(const GASInternedString& name, const GASScriptValue& instance,
                                  const GASFuncRef& function) override;
    // Runs the queued native calls on their targets' environments.
    void RunNativeQueue();

    TestMovieRoot* root = nullptr;
    GmvKeyStateTable* keys;  // one reference
    TestReplay replay;
    bool replayInstalled = false;
    std::vector<Mouse> mice{Mouse()};
    bool userEventHandler = false;
    std::vector<GmvCursorEvent> cursorEvents;
    GASMouseListener* mouseListener = nullptr;
    GmvScriptCharacter* topMost = nullptr;
    std::vector<TopMostQuery> topMostQueries;
    GRect<float> visibleFrame{0, 0, 11000, 8000};
    GRect<float> safeRect;
    GRect<float> originalFrame{0, 0, 11000, 8000};
    // Characters are not counted: the tests' sprites outlive them.
    GmvScriptCharacter* focused = nullptr;
    std::vector<GmvScriptCharacter*> focusSets;
    std::vector<FocusMove> focusMoves;
    GmvScriptCharacter* moveFocusAnswer = nullptr;
    int focusReleases = 0;
    GmvSprite* modalClip = nullptr;
    std::vector<NativeCall> nativeQueue;
    std::vector<std::pair<GmvScriptCharacter*, int32_t>> focusCompletions;
    // The one scripted text field: the character that stands for it and its selection.
    GmvScriptCharacter* textField = nullptr;
    int32_t caret = 0, selectionBegin = 0, selectionEnd = 0;
    GmvExternalCallHandler* externalHandler = nullptr;
    GASScriptValue externalResult;
    struct Callback {
        std::string name;
        GASScriptValue instance;
        GASScriptValue function;
    };
    std::vector<Callback> externalCallbacks;
};

// What the interpreter asks of the root, recorded: FSCommands, loads, drags, queued
// blocks; frame counts by sprite; play time from the kernel timer (tests drive the
// platform clock); timers kept as the movie root keeps them.
class TestRequests : public GASMovieRequests {
public:
    struct Load {
        std::string target, url;
        int method;
        bool variables;
    };
    struct Queued {
        GmvSprite* sprite;
        GASActionBlock* block;  // counted
        int priority;
    };
    TestRequests();
    ~TestRequests() override;
    void OnFSCommand(MovieImpl*, const char* command, const char* argument) override {
        fsCommands.emplace_back(command, argument);
    }
    void LoadMovie(const char* target, const char* url, GASRunEnvironment*, int method) override {
        loads.push_back({target, url, method, false});
    }
    void LoadVariables(const char* target, const char* url, int method) override {
        loads.push_back({target, url, method, true});
    }
    void StartDrag(const DragRecord& drag) override { drags.push_back(drag); }
    void EndDrag() override { ++endDrags; }
    bool GetFrameCounts(GmvSprite* sprite, uint32_t* total, uint32_t* loaded) override;
    uint64_t GetPlayTime() override;
    int32_t AddIntervalTimer(GASScriptTimer* timer) override;
    void ClearIntervalTimer(int32_t id) override;
    void QueueActions(GmvSprite* sprite, GASActionBlock* block, int priority) override;
    GASRootServices* GetRootServices() override { return &services; }
    // The player states tests install, the viewport they set, the loads of the queue.
    struct ClipLoad {
        std::string url;
        GmvScriptCharacter* target;  // not counted
        int level;
        GASScriptValue loader;
    };
    GmvStateBag* GetStateBag() override { return states.Get(); }
    void GetViewport(GmvViewportRecord* out) override {
        if (hasViewport) *out = viewport;
    }
    void LoadClip(const char* url, GmvScriptCharacter* target, int level, GASObjectInterface* loader) override;
    void LoadVariablesInto(const char* url, GASObjectInterface* object) override;
    void LoadStyleSheet(const char* url, GASObjectInterface* object, GmvStyleSheetLoader* loader) override;
    // One advance: every active timer that is due runs, inactive ones go.
    void AdvanceTimers(float frameSeconds);
    // Runs and drops the queued blocks, lower priority numbers first.
    void RunQueue();

    std::vector<std::pair<std::string, std::string>> fsCommands;
    std::vector<Load> loads;
    std::vector<DragRecord> drags;
    int endDrags = 0;
    std::map<const GmvSprite*, std::pair<uint32_t, uint32_t>> frameCounts;
    std::vector<Queued> queue;
    std::vector<GASScriptTimer*> timers;  // owned
    TestRootServices services;
    uint64_t startTicks;
    GCountedRef<GmvStateStore> states = GCountedRef<GmvStateStore>::Adopt(new GmvStateStore());
    bool hasViewport = false;
    GmvViewportRecord viewport;
    std::vector<ClipLoad> clipLoads;
    std::vector<std::pair<std::string, GASScriptValue>> variableLoads;
    std::vector<std::pair<std::string, GASScriptValue>> styleSheetLoads;
    std::vector<GCountedRef<GmvStyleSheetLoader>> styleSheetLoaders;
    int32_t timerCounter = 0;
};

// A movie clip with children by name, members in a plain script object, and its own
// environment.
class TestSprite : public GmvSprite {
public:
    TestSprite(TestMovieRoot* root, GmvScriptCharacter* parent, const char* name, uint8_t version);
    ~TestSprite() override;

    // Adds a named child clip; the parent owns it.
    TestSprite* AddChild(const char* name, uint8_t version = 0);
    TestSprite* FindChild(const std::string& name) const;
    // Takes a child off the clip and drops the clip's reference (it goes unless held).
    void RemoveChild(TestSprite* child);

    // The character interface as the test needs it.
    GmvCharDefinition* QueryDefinition() const override { return nullptr; }
    GmvMovieBinding* QueryBindingMovie() const override;
    // The clip's own rectangle (twips), moved by the matrix it is asked with.
    GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) override {
        matrix.EncloseTransform(out, localBounds);
        return out;
    }
    MovieImpl* QueryMovieRoot() const override;
    GmvSprite* QueryLevelRoot(int level) const override;
    GmvSprite* QueryScriptRoot(bool) const override;
    GASRunEnvironment* QueryEnvironment() const override { return env_.get(); }
    void FireUnloadEvent() override { SetStateFlag(State_Unloaded, true); }
    void AssignName(const GASInternedString& name) override { AssignNameReference(name); }
    void AssignPlacedName(const GASInternedString& name) override { AssignNameReference(name); }
    bool PrepareUnload() override { return true; }
    bool QueryTabbable() const override { return false; }
    // Test clips stand in for any character that takes focus.
    bool QueryFocusEnabled() const override { return true; }
    void OnFocusChange(int, GmvScriptCharacter*, uint32_t) override {}
    void CopyPlacementExtras(GmvScriptCharacter*) override {}
    bool WriteStandardMember(int, const GASScriptValue&, bool) override { return false; }
    bool ReadStandardMember(int, GASScriptValue*, bool) override { return false; }
    bool ExecuteEvent(const GmvEventDesc&) override { return false; }
    bool InvokeFunction(const GASScriptValue&, const GASScriptValue*, uint32_t) override { return false; }
    bool InvokeNative(GASNativeCallback, const GASScriptValue*, uint32_t) override { return false; }
    bool HasLooped() const override { return false; }
    // The timeline as scripts drive it: each jump, play state and called frame is recorded.
    void CallFrame(uint32_t frame) override { timeline.push_back("call " + std::to_string(frame)); }
    int QueryCurrentFrame() const override { return int(currentFrame); }
    void JumpToFrame(uint32_t frame) override {
        currentFrame = frame;
        timeline.push_back("goto " + std::to_string(frame));
    }
    void AssignPlayState(int state) override { timeline.push_back(state == 0 ? "play" : "stop"); }
    GmvCharacter* FindInChildren(GmvSpriteChildQuery*) override { return nullptr; }
    void OnStageStateChange(int) override {}
    bool FindLabeledFrame(const char* label, uint32_t* frame, bool acceptNumbers) override;
    GmvCharacter* ResolvePathPart(const GASInternedString& name, bool levelNames) override;

    // The object face: members live in the sprite's own script object.
    bool SetMember(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v, uint8_t f) override {
        return object_->SetMember(c, n, v, f);
    }
    bool GetMemberInEnv(GASRunEnvironment* e, const GASInternedString& n, GASScriptValue* out) override {
        return GetMember(e->GetContext(), n, out);
    }
    bool FindMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) override {
        return object_->FindMember(c, n, out);
    }
    bool DeleteMember(const GASStringContext& c, const GASInternedString& n) override { return object_->DeleteMember(c, n); }
    bool SetMemberFlags(const GASStringContext& c, const GASInternedString& n, uint8_t f) override {
        return object_->SetMemberFlags(c, n, f);
    }
    void VisitMembers(const GASStringContext& c, GASMemberVisitor* v, uint32_t f) override { object_->VisitMembers(c, v, f); }
    bool HasMember(const GASStringContext& c, const GASInternedString& n, bool p) override { return object_->HasMember(c, n, p); }
    bool SetMemberRaw(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v, uint8_t f) override {
        return object_->SetMemberRaw(c, n, v, f);
    }
    // Named children read as members, before the clip's own members.
    bool GetMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) override {
        if (TestSprite* child = FindChild(n.ToCStr())) {
            out->SetObjectInterface(child);
            return true;
        }
        return object_->GetMember(c, n, out);
    }
    void SetPrototype(const GASStringContext& c, GASScriptObject* p) override { object_->SetPrototype(c, p); }
    GASScriptObject* QueryScriptObject() override { return object_; }

    // Frame labels FindLabeledFrame knows.
    std::map<std::string, uint32_t> labels;
    uint32_t currentFrame = 0;
    std::vector<std::string> timeline;
    GRect<float> localBounds;
    std::vector<TestSprite*> children;  // one reference each

private:
    TestMovieRoot* root_;
    std::unique_ptr<GASRunEnvironment> env_;
    GASScriptObject* object_;
};

// The movie root with levels, its flag word and a recording log; owns the string table
// and the collector the whole movie shares.
class TestMovieRoot : public MovieImpl {
public:
    explicit TestMovieRoot(uint8_t version = 7);
    ~TestMovieRoot() override;

    // The script world: a global scope whose `_global` every level's environment uses.
    void InstallGlobalScope();

    // Level n's root clip, made on first use.
    TestSprite* AddLevel(int level, uint8_t version = 0);
    TestSprite* GetLevel(int level) const;
    TestSprite* Root() const { return GetLevel(0); }

    GASStringTable strings;
    GASRefCountCollector collector;
    RecordingLog* recordingLog;
    uint8_t version;
    GASScriptObject* global = nullptr;
    GASGlobalScope* scope = nullptr;
    TestRequests requests;
    // The movie every clip answers as its own; none unless a test loads one.
    GCountedRef<GmvMovieBinding> binding;

    GmvMovieBinding* GetDefinition() const override { return nullptr; }
    uint32_t GetCurrentRootFrame() const override { return 0; }
    bool HasRootLooped() const override { return false; }
    void GotoRootFrame(uint32_t) override {}
    bool GotoLabeledFrame(const char*, int) override { return false; }
    void SetRootPlayState(int) override {}
    int GetRootPlayState() const override { return Play_Stopped; }
    void SetRootVisible(bool) override {}
    bool IsRootVisible() const override { return false; }
    bool HasVariable(const char*) override { return false; }
    void MakeString(GmvHostValue*, const char*) override {}
    void MakeWideString(GmvHostValue*, const char16_t*) override {}
    void MakeObject(GmvHostValue*, const char*, const GmvHostValue*, uint32_t) override {}
    void MakeArray(GmvHostValue*) override {}
    void MakeFunction(GmvHostValue*, GmvHostFunctionHandler*, void*) override {}
    bool SetVariable(const char*, const GmvHostValue&, int) override { return false; }
    bool GetVariable(GmvHostValue*, const char*) override { return false; }
    bool SetArrayItems(int, const char*, uint32_t, const void*, uint32_t, int) override { return false; }
    bool SetArrayLength(const char*, uint32_t, int) override { return false; }
    uint32_t GetArrayLength(const char*) override { return 0; }
    bool GetArrayItems(int, const char*, uint32_t, void*, uint32_t) override { return false; }
    bool CallPath(const char*, GmvHostValue*, const char*, ...) override { return false; }
    bool CallPathValues(const char*, GmvHostValue*, const GmvHostValue*, uint32_t) override { return false; }
    bool CallPathArgs(const char*, GmvHostValue*, const char*, va_list) override { return false; }
    void SetViewFrame(const GmvViewFrame&) override {}
    void GetViewFrame(GmvViewFrame*) const override {}
    void SetFitMode(int mode) override { fitMode = mode; }
    int GetFitMode() const override { return fitMode; }
    void SetStageAlign(int alignment) override { stageAlign = alignment; }
    int GetStageAlign() const override { return stageAlign; }
    int fitMode = 1;
    int stageAlign = 0;
    void GetVisibleStage(GRect<float>* out) const override { *out = GRect<float>(); }
    void GetSafeArea(GRect<float>* out) const override { *out = GRect<float>(); }
    void SetSafeArea(const GRect<float>&) override {}
    void Rewind() override {}
    float Tick(float, int) override { return 0; }
    void DrawFrame() override {}
    void PauseTime(bool) override {}
    void SetBackgroundColor(const GColor&) override {}
    void SetBackdropAlpha(float) override {}
    float GetBackdropAlpha() const override { return 1; }
    uint32_t DeliverEvent(const GmvInputEvent&) override { return 0; }
    void QueryMouse(uint32_t, float*, float*, uint32_t*) const override {}
    void FeedMouse(float, float, uint32_t, uint32_t) override {}
    bool TestPoint(float, float, int) override { return false; }
    void SetCallResult(const GmvHostValue&) override {}
    void* GetHostData() const override { return nullptr; }
    void SetHostData(void*) override {}
    bool SetDisplayHook(const char*, GmvDisplayHook, void*) override { return false; }
    uint32_t SetPointerCount(uint32_t count) override { return count; }
    uint32_t GetPointerCount() const override { return 1; }
    GMemoryHeap* GetHeap() const override { return GMemoryHeap::GetGlobalHeap(); }
    void CollectNow() override { collector.ForceCollect(); }
    void LocalRectToScreen(GRect<float>*, const GRect<float>&, const GMatrix2D&) override {}
    void LocalPointToScreen(GPoint<float>*, const GPoint<float>&, const GMatrix2D&) override {}
    bool PathPointToScreen(const char*, const GPoint<float>&, GPoint<float>*, const GMatrix2D&) override { return false; }

private:
    std::map<int, TestSprite*> levels_;
};

// The kernel started, a root with level 0 and the environment of level 0.
class ScriptTest : public kerneltest::KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void MakeMovie(uint8_t version);
    GASRunEnvironment* Env() const { return movie->Root()->QueryEnvironment(); }
    GASStringContext Context() const { return Env()->GetContext(); }
    GASInternedString S(const char* text) const { return movie->strings.Intern(text); }

    TestMovieRoot* movie = nullptr;
};

// Runs assembled and compiled action blocks on the scripted core with a global scope, and
// reads back the trace lines.
class InterpreterTest : public ScriptTest {
protected:
    static constexpr int kTraceKind = 34;
    void SetUp() override;
    // A fresh movie of that version with its global scope.
    void MakeScriptMovie(uint8_t version);
    // The block of assembler text (the test fails on a text the assembler refuses).
    GASActionBlock* AssembleBlock(const std::string& text);
    GASActionBlock* BlockOf(const std::vector<uint8_t>& bytes);
    void RunAsm(const std::string& text, TestSprite* sprite = nullptr);
    void RunBytes(const std::vector<uint8_t>& bytes, TestSprite* sprite = nullptr);
    void RunScript(const std::string& source, TestSprite* sprite = nullptr);
    // Trace lines without their line feeds, and the count of a log kind.
    std::vector<std::string> Traces() const;
    std::string TraceText() const;
    size_t CountKind(int kind) const { return movie->recordingLog->Count(kind); }
    bool Logged(int kind, const std::string& part) const { return movie->recordingLog->Has(kind, part); }
    void ClearLog() { movie->recordingLog->messages.clear(); }
    GASScriptValue Global(const char* name);

    uint8_t version = 8;
};

}  // namespace scripttest
