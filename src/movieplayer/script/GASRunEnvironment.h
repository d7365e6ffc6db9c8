#pragma once
// Where every piece of script runs: the value stack, the four global registers, the local
// registers of running functions (counted from the end), activation frames, the function
// stack, try records and the pending exception, the target character with its SWF
// version, the call depth that bounds recursion, and the two script log channels. Each
// scriptable character owns one.
#include <cstdint>
#include <span>
#include <vector>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/script/GASStringContext.h"
#include "movieplayer/script/GASValueStack.h"
#include "platform/text/Format.h"

class GMemoryHeap;
class GmvScriptCharacter;
struct GASHostValue;
class MovieImpl;

// Where the interpreter's messages say they come from.
struct GASActionLogContext {
    GmvLogSink* log = nullptr;  // not counted
    GString sourceName;
    bool appendSource = false;
};

// One open try block of a running action block.
struct GASTryRecord {
    uint32_t recordPos = 0;  // where the Try record starts in the block's data
    uint32_t bodyStart = 0;
    int32_t stackTopIndex = -1;
};

// An object a With block runs on. The top bit of `end` is set for a plain script object
// and clear for a character; the rest is where the block ends.
struct GASWithEntry {
    GASObjectInterface* object = nullptr;
    uint32_t end = 0;
    GASScriptValue holder;  // keeps `object` alive while the entry exists
};
using GASWithStack = std::vector<GASWithEntry>;

// The argument block of the variable lookups.
struct GASVariableRequest {
    enum Flags : uint32_t {
        Skip_Frames = 0x1,
        Skip_SpecialNames = 0x2,
        No_Message = 0x4,
    };
    GASInternedString name;
    GASScriptValue* value = nullptr;            // may be null for an existence test
    const GASWithStack* withStack = nullptr;
    GmvScriptCharacter** ownerCharacter = nullptr;
    GASScriptValue* owner = nullptr;             // the object or character holding the member
    uint32_t flags = 0;
};

// The local variables of one function call, with what `arguments` is built from.
class GASActivationFrame : public GASScriptObject {
public:
    GASActivationFrame(const GASStringContext& context) : GASScriptObject(context, nullptr) {}
    ~GASActivationFrame() override;
    // The slot of a local variable of this frame, or null.
    GASScriptValue* FindLocal(const GASStringContext& context, const GASInternedString& name) {
        Member* m = FindOwn(context, name);
        return m ? &m->value : nullptr;
    }
    void VisitChildren(int op) override;
    void Finalize() override;
    // Clears the frame for the next call when nothing but its environment holds it (no
    // closure captured it, the collector has not buffered it, script gave it nothing that
    // an empty frame lacks). False, and the frame unchanged, otherwise.
    bool ResetForReuse();
    GASScriptObject* parent = nullptr;      // counted: the closure's frame
    GASScriptValue thisValue;
    GASRunEnvironment* callerEnv = nullptr;
    int32_t argCount = 0;
    int32_t firstArgIndex = -1;
    GASScriptValue callee;
    GASScriptValue caller;
    GASInternedString methodName;  // the member the call was read under; empty for none
};

class GASRunEnvironment {
public:
    enum Flags : uint8_t {
        Flag_InCatch = 0x1,
        Flag_InvalidTarget = 0x2,
    };
    static constexpr uint16_t kMaxCallDepth = 255;

    GASRunEnvironment(GASStringTable* strings, GASRefCountCollector* collector);
    GASRunEnvironment(const GASRunEnvironment&) = delete;
    GASRunEnvironment& operator=(const GASRunEnvironment&) = delete;
    virtual ~GASRunEnvironment();
    // False while the target's movie suppresses action errors.
    virtual bool IsActionErrorsEnabled() const;

    GASStringContext GetContext() { return GASStringContext(strings_, collector_, version_, this); }
    GASStringTable* GetStrings() const { return strings_; }
    GASRefCountCollector* GetCollector() const { return collector_; }
    const GASInternedString& GetBuiltin(int number) const { return strings_->GetBuiltin(number); }
    uint8_t GetVersion() const { return version_; }

    // The target and its movie's SWF version.
    void SetTarget(GmvScriptCharacter* target, uint8_t version);
    void SetInvalidTarget(GmvScriptCharacter* target, uint8_t version);
    GmvScriptCharacter* GetTarget() const { return target_; }
    bool IsTargetInvalid() const { return (flags_ & Flag_InvalidTarget) != 0; }
    MovieImpl* GetMovieRoot() const;
    // For frame and event actions (kinds 0 and 3): the target left the display list (depth
    // below -1); for any kind: its unload has fired.
    bool IsTargetGone(int kind) const;
    GmvLogSink* GetLog() const;
    // "_global" (counted); null until the global scope made it.
    void SetGlobalObject(GASScriptObject* global);
    GASScriptObject* GetGlobalObject() const { return global_; }

    GASValueStack& Stack() { return stack_; }
    void Push(const GASScriptValue& v) { stack_.Push(v); }
    void Drop(uint32_t n) { stack_.PopN(n); }

    GASScriptValue& GetGlobalRegister(int r) { return globalRegisters_[r & 3]; }
    // Register r of the innermost function: element count - r - 1. Out of range, the
    // message is logged and a scratch slot answers (reads undefined, writes go nowhere).
    GASScriptValue& GetLocalRegister(uint32_t r);
    void PushLocalRegisters(uint32_t n);
    void PopLocalRegisters(uint32_t n);
    uint32_t GetLocalRegisterCount() const { return localRegisters_.Size(); }

    GASActivationFrame* PushActivationFrame();
    void SetFrameCount(uint32_t n);
    uint32_t GetFrameCount() const { return uint32_t(frames_.size()); }
    GASActivationFrame* GetFrame(uint32_t distance) const;

    // Nested calls of script functions and of conversions that run script.
    uint16_t GetCallDepth() const { return callDepth_; }
    // False, without counting, when the depth is already at the limit.
    bool EnterCall();
    void LeaveCall() { --callDepth_; }

    GASScriptValue& PendingException() { return pendingException_; }
    bool HasPendingException() const { return !pendingException_.IsUnset(); }
    // Action blocks running on this environment; the outermost block's end drops an
    // exception nobody caught.
    void EnterBlock() { ++nesting_; }
    void LeaveBlock();
    std::vector<GASTryRecord>& TryStack() { return tryStack_; }
    // Set while a finally block runs.
    void SetInCatch(bool on) { flags_ = on ? uint8_t(flags_ | Flag_InCatch) : uint8_t(flags_ & ~Flag_InCatch); }

    void SetLogContext(GASActionLogContext* context) { logContext_ = context; }
    GASActionLogContext* GetLogContext() const { return logContext_; }
    template <class... Args>
    void LogScriptError(plat::AFormat<Args...> format, const Args&... args) {
        const auto packed = plat::MakeFormatArgs(args...);
        LogScript(LogKind_ScriptError, format.Get(), packed);
    }
    template <class... Args>
    void LogScriptWarning(plat::AFormat<Args...> format, const Args&... args) {
        const auto packed = plat::MakeFormatArgs(args...);
        LogScript(LogKind_ScriptWarning, format.Get(), packed);
    }
    void LogScript(int kind, const char* format, std::span<const plat::FormatArg> args);

    // Calls a function with `count` arguments (the first given first); the result lands in
    // *result. False when the value is no function.
    bool CallFunction(const GASFuncRef& function, GASObjectInterface* thisObject, GASScriptValue* result,
                      const GASScriptValue* args, int count);
    bool CallFunctionValue(const GASScriptValue& function, GASObjectInterface* thisObject, GASScriptValue* result,
                           const GASScriptValue* args, int count);
    // Calls with the arguments already on the value stack: the first at `firstArg`, later
    // ones below it. The result slot is set to undefined first. False when `function` is
    // empty or no function object.
    bool InvokeFunction(const GASFuncRef& function, GASObjectInterface* thisObject, GASScriptValue* result,
                        int count, int firstArg, const GASInternedString& methodName = GASInternedString(),
                        const GASFuncRef* thisFunction = nullptr);

    // The functions running on this environment, innermost last; each holds a count.
    void PushFunction(GASScriptObject* function);
    void PopFunction();
    GASScriptObject* GetFunction(uint32_t distance) const;
    uint32_t GetFunctionCount() const { return uint32_t(functionStack_.size()); }

    // Construction: an instance of the constructor's class with its prototype and
    // "__constructor__", constructed with the arguments on the stack (firstArg -1: the
    // top). One reference to the caller; null when the class makes none.
    GASScriptObject* NewObject(const GASFuncRef& constructor, int count, int firstArg);
    GASScriptObject* NewObjectByName(GASObjectInterface* object, const GASInternedString& name, int count,
                                     int firstArg);
    // A Boolean, Number or String wrapper of the stack value at that distance; undefined
    // for other values.
    GASScriptValue WrapPrimitive(uint32_t distance);
    // GetMemberInEnv with property getters and "__resolve" handlers run.
    bool GetMemberResolved(GASObjectInterface* object, const GASInternedString& name, GASScriptValue* out);

    // The game's calls: the function at `name` (a path) runs with its owner as `this`
    // (else `thisObject`). Invoke takes the arguments already on the stack; InvokeParsed
    // pushes the typed arguments by the format ("%b %d %f %hf %s %ls %n %u"), where a value
    // whose type does not match its letter is logged and passed as undefined. False when
    // the name names no function.
    bool Invoke(const char* name, GASScriptValue* result, GASObjectInterface* thisObject, int count, int firstArg);
    bool InvokeParsed(const char* name, GASScriptValue* result, GASObjectInterface* thisObject, const char* format,
                      std::span<const GASHostValue> args);
    bool CallWithFormat(const GASScriptValue& function, GASScriptValue* result, GASObjectInterface* thisObject,
                        const char* format, std::span<const GASHostValue> args, const char* methodName);

    // The movie's global scope (through the target's movie root), or null.
    GASGlobalScope* GetGlobalScope() const;
    // `arguments` or `super` of the innermost call, made the first time a script reads it.
    bool MakeCallLocal(const GASInternedString& name, GASScriptValue* out);

    // A native function object around the callback, as a function value.
    GASScriptValue MakeNativeFunction(GASNativeCallback callback);

    // Variable lookup: the with-stack, the activation frames, the target, "_root",
    // "_global" and "_levelN", then _global's members; names with ':', '/' or '.' are paths.
    bool GetVariable(const GASInternedString& name, GASScriptValue* out, const GASWithStack* withStack = nullptr,
                     GmvScriptCharacter** ownerCharacter = nullptr, GASScriptValue* owner = nullptr,
                     uint32_t flags = 0);
    bool GetVariableWithPath(GASVariableRequest& request);
    bool GetVariableRaw(GASVariableRequest& request);
    // With `lastName`, the last component is not looked up: the value is what holds it.
    bool GetVariableByPath(GASVariableRequest& request, bool charactersOnly, GASInternedString* lastName);
    bool SetVariable(const GASInternedString& name, const GASScriptValue& value, const GASWithStack* withStack = nullptr,
                     bool reportFailure = true);
    bool SetVariableRaw(const GASInternedString& name, const GASScriptValue& value, const GASWithStack* withStack);
    bool FindVariable(const GASInternedString& name, const GASWithStack* withStack, GASScriptValue* out);
    GASObjectInterface* FindVariableOwner(const GASInternedString& name, const GASWithStack* withStack);
    GASScriptValue* FindLocalVariable(const GASInternedString& name);
    void SetLocal(const GASInternedString& name, const GASScriptValue& value);
    void DeclareLocal(const GASInternedString& name);
    void SetLocalOrExisting(const GASInternedString& name, const GASScriptValue& value);
    // A character from a target path ("/a/b", "a.b", "../c"); flag 4 keeps the message back.
    GmvScriptCharacter* FindTargetByPath(const GASInternedString& path, uint32_t flags = 0);
    GmvScriptCharacter* ResolveTargetValue(const GASScriptValue& value);
    // A sprite's frame from a number (n names frame n - 1) or a text "path:label".
    bool ResolveFrame(const GASScriptValue& value, GmvScriptCharacter** character, uint32_t* frame);
    // 0 not special, 1 resolved, 2 special but missing.
    int GetSpecialName(GASVariableRequest& request);
    static bool IsPath(const GASInternedString& name);

private:
    GASStringTable* strings_;
    GASRefCountCollector* collector_;
    GASValueStack stack_;
    GASScriptValue globalRegisters_[4];
    GASValueArray localRegisters_;
    GASScriptValue scratchRegister_;
    GmvScriptCharacter* target_ = nullptr;
    GASScriptObject* global_ = nullptr;
    uint8_t version_ = 0;
    std::vector<GASScriptObject*> functionStack_;
    GASActionLogContext* logContext_ = nullptr;
    std::vector<GASTryRecord> tryStack_;
    GASScriptValue pendingException_ = GASScriptValue::MakeUnset();
    int32_t nesting_ = 0;
    uint16_t callDepth_ = 0;
    uint8_t flags_ = 0;
    std::vector<GASActivationFrame*> frames_;
    // Frames of finished calls kept for the next ones: most calls capture nothing, and a
    // fresh frame costs a heap block and a member table each time.
    static constexpr size_t kMaxSpareFrames = 8;
    std::vector<GASActivationFrame*> spareFrames_;
};
