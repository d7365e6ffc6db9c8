#pragma once
// One playing instance of a loaded movie, as the game holds it for every interface movie.
// The operations keep their order: it is the host's calling interface. The movie core
// builds the levels, clock, input, focus, queues and view behind them; the fields below are
// what characters read of their root.
#include <cstdarg>
#include <cstdint>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/kernel/GColor.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/script/GASInternedString.h"

class GMemoryHeap;
class GmvHostFunctionHandler;
class GmvHostValue;
struct GmvIMECandidateListStyle;
struct GmvInputEvent;
struct GmvViewFrame;
class GASMovieRequests;

class MovieImpl : public GRefCountImpl {
public:
    // The flag word.
    enum Flags : uint32_t {
        Flag_ViewFrameSet = 0x1,
        Flag_InAdvance = 0x2,
        Flag_VerboseActions = 0x4,
        Flag_ActionLog1 = 0x8,
        Flag_ActionLog2 = 0x10,
        Flag_ActionLog3 = 0x20,
        Flag_QuietActionErrors = 0x40,
        Flag_RecheckPointers = 0x80,
        Flag_LevelsChanged = 0x100,
        Flag_Advanced = 0x200,
        Flag_DisplayChanged = 0x400,
        Flag_NoInvisibleAdvance = 0x800,
        Flag_ScriptCursor = 0x1000,
        Flag_FocusRectShown = 0x10000,
        Flag_BackgroundFromFile = 0x20000,
        Flag_HasFocus = 0x40000,
        Flag_RebuildAdvanceLists = 0x80000,
        Flag_Paused = 0x100000,
        Flags_Initial = 0x40180,
    };
    enum PlayState : int {
        Play_Playing = 0,
        Play_Stopped = 1,
    };

    MovieImpl() = default;

    // The operations whose groups are not built yet answer as a movie without a root does:
    // false, 0 or nothing, never as if they had worked.

    // 1
    ~MovieImpl() override;
    // 2: level 0's definition (not counted).
    virtual GmvMovieBinding* GetDefinition() const = 0;
    // 3
    virtual uint32_t GetCurrentRootFrame() const = 0;
    // 4
    virtual bool HasRootLooped() const = 0;
    // 5
    virtual void GotoRootFrame(uint32_t frame) = 0;
    // 6
    virtual bool GotoLabeledFrame(const char* label, int offset) = 0;
    // 7
    virtual void SetRootPlayState(int state) = 0;
    // 8
    virtual int GetRootPlayState() const = 0;
    // 9
    virtual void SetRootVisible(bool visible) = 0;
    // 10
    virtual bool IsRootVisible() const = 0;
    // 11
    virtual bool HasVariable(const char* path);
    // 12 to 16: host values that wrap new script values.
    virtual void MakeString(GmvHostValue* out, const char* text);
    virtual void MakeWideString(GmvHostValue* out, const char16_t* text);
    // Without a class path a plain object; a dotted path is read from `_global`.
    virtual void MakeObject(GmvHostValue* out, const char* classPath, const GmvHostValue* args, uint32_t count);
    virtual void MakeArray(GmvHostValue* out);
    virtual void MakeFunction(GmvHostValue* out, GmvHostFunctionHandler* handler, void* userData);
    // 17
    virtual bool SetVariable(const char* path, const GmvHostValue& value, int setMode);
    // 18
    virtual bool GetVariable(GmvHostValue* out, const char* path);
    // 19
    virtual bool SetArrayItems(int elementType, const char* path, uint32_t firstIndex, const void* data,
                               uint32_t count, int setMode);
    // 20
    virtual bool SetArrayLength(const char* path, uint32_t length, int setMode);
    // 21: 0 when the path names no array.
    virtual uint32_t GetArrayLength(const char* path);
    // 22
    virtual bool GetArrayItems(int elementType, const char* path, uint32_t firstIndex, void* data,
                               uint32_t count);
    // 23
    virtual bool CallPath(const char* path, GmvHostValue* result, const char* format, ...);
    // 24
    virtual bool CallPathValues(const char* path, GmvHostValue* result, const GmvHostValue* args,
                                uint32_t count);
    // 25
    virtual bool CallPathArgs(const char* path, GmvHostValue* result, const char* format, va_list args);
    // 26
    virtual void SetViewFrame(const GmvViewFrame& frame);
    // 27
    virtual void GetViewFrame(GmvViewFrame* out) const;
    // 28: 0 to 3.
    virtual void SetFitMode(int mode) = 0;
    // 29
    virtual int GetFitMode() const = 0;
    // 30: 0 to 8.
    virtual void SetStageAlign(int alignment) = 0;
    // 31
    virtual int GetStageAlign() const = 0;
    // 32: pixels.
    virtual void GetVisibleStage(GRect<float>* out) const = 0;
    // 33
    virtual void GetSafeArea(GRect<float>* out) const = 0;
    // 34
    virtual void SetSafeArea(const GRect<float>& area) = 0;
    // 35
    virtual void Rewind() = 0;
    // 36: seconds until the next tick is due.
    virtual float Tick(float elapsedSeconds, int catchUpFrames) = 0;
    // 37
    virtual void DrawFrame();
    // 38
    virtual void PauseTime(bool pause) = 0;
    // 39
    virtual void SetBackgroundColor(const GColor& color) = 0;
    // 40: 0 to 1.
    virtual void SetBackdropAlpha(float alpha) = 0;
    // 41
    virtual float GetBackdropAlpha() const = 0;
    // 42: the handled code.
    virtual uint32_t DeliverEvent(const GmvInputEvent& event);
    // 43
    virtual void QueryMouse(uint32_t pointer, float* x, float* y, uint32_t* buttons) const = 0;
    // 44
    virtual void FeedMouse(float x, float y, uint32_t buttons, uint32_t pointer);
    // 45
    virtual bool TestPoint(float x, float y, int testMode);
    // 46
    virtual void SetCallResult(const GmvHostValue& value);
    // 47
    virtual void* GetHostData() const = 0;
    // 48
    virtual void SetHostData(void* data) = 0;
    // 49
    virtual bool SetDisplayHook(const char* path, GmvDisplayHook hook, void* data) = 0;
    // 50
    virtual bool HasInputFocus() const;
    // 51
    virtual bool TakeChangedFlag(bool clear);
    // 52: at most 4.
    virtual uint32_t SetPointerCount(uint32_t count) = 0;
    // 53
    virtual uint32_t GetPointerCount() const = 0;
    // 54: keeps its place; does nothing.
    virtual void ReservedHook(uintptr_t first, uintptr_t second);
    // 55
    virtual GMemoryHeap* GetHeap() const = 0;
    // 56
    virtual void CollectNow() = 0;
    // 57
    virtual void LocalRectToScreen(GRect<float>* out, const GRect<float>& rect, const GMatrix2D& matrix) = 0;
    // 58
    virtual void LocalPointToScreen(GPoint<float>* out, const GPoint<float>& point, const GMatrix2D& matrix) = 0;
    // 59
    virtual bool PathPointToScreen(const char* path, const GPoint<float>& point, GPoint<float>* out,
                                   const GMatrix2D& matrix) = 0;
    // 60
    virtual void SetVerboseActions(bool on);
    // 61
    virtual void SetQuietActionErrors(bool on);

    // Puts a character into the top-most list in display order (one count taken); level
    // roots and characters already listed are left out.
    void AddTopmost(GmvCharacter* character);
    // Takes a character out of the top-most list (dropping the list's count) when present.
    void RemoveTopmost(GmvCharacter* character);

    // The candidate-list style: copied into the movie (made in its heap on first use), and
    // read back as all zeros while the movie has none.
    void SetIMECandidateListStyle(const GmvIMECandidateListStyle& style);
    void GetIMECandidateListStyle(GmvIMECandidateListStyle* out) const;
    void FreeIMECandidateListStyle();

    // "instance1", "instance2" ... for characters made without a name.
    GASInternedString NextInstanceName(GASStringTable* strings);

    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

    uint32_t flags = Flags_Initial;
    // Heads of the list of all script characters and of the advance list.
    GmvScriptCharacter* allListHead = nullptr;
    GmvScriptCharacter* advanceListHead = nullptr;
    // The log state of the current advance (not counted here); null when none.
    GmvLogSink* log = nullptr;
    // The movie's global scope; null until the script engine made it.
    GASGlobalScope* globalScope = nullptr;
    // What the interpreter asks of the root (loads, FSCommands, drag, timers); not owned.
    GASMovieRequests* scriptRequests = nullptr;
    uint32_t instanceNameCounter = 0;
    // Frames the movie has advanced: characters outside the advance list (static text) tell
    // from it whether a frame passed since they were last drawn.
    uint32_t frameAdvanceCount = 0;
    // Characters being made inside the making of another (GmvCreationScope).
    uint32_t creationNesting = 0;
    // Characters drawn above all levels, in display order; one count each.
    GmvArrayStorage<GmvCharacter*> topmost;

private:
    GmvIMECandidateListStyle* imeCandidateStyle_ = nullptr;  // in the movie heap; null until set
};
