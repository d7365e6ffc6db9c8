#pragma once
// Action records as a movie carries them (frame scripts, class set-up scripts, button and
// clip-event actions) and the loop that runs them on an environment: control flow, With
// blocks, try/catch/finally with the routing of thrown values, the constant pool, and the
// action budget that keeps a looping script from freezing the player.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASInternedString.h"
#include "movieplayer/script/GASRunEnvironment.h"

// The bytes of one action stream, shared by every block, function and tag that points into
// it.
class GASActionData : public GRefCountImpl {
public:
    GASActionData(const uint8_t* bytes, uint32_t length) : bytes_(bytes, bytes + length) {}
    const uint8_t* GetBytes() const { return bytes_.data(); }
    uint32_t GetLength() const { return uint32_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

// How a block runs: the last argument of every execution.
enum GASExecKind : int {
    GASExec_Frame = 0,         // frame, button or queued actions
    GASExec_Function = 1,      // body of a DefineFunction function
    GASExec_Function2 = 2,     // body of a DefineFunction2 function (local registers)
    GASExec_Event = 3,         // clip-event handler
    GASExec_EventRemoved = 4,  // clip-event handler that may run on a removed clip
};

// Entries from outside into script share one count of executed actions, all entries of one
// movie tick share a second, and script-function bodies (with the catch and finally
// sections and the frame calls that nest like them) nest only so deep across all clips of
// a movie. The values live here and nowhere else; a working movie never comes near any.
struct GASExecutionBudget {
    static constexpr uint32_t kActionsPerEntry = 4000000;
    static constexpr uint32_t kActionsPerTick = 8000000;
    // Each nested body costs native stack: the deepest path from one body into the next
    // (a sortOn whose field converts through a script toString) takes about 13 KB in the
    // sanitizer build, so 500 bodies stay well inside an 8 MB stack.
    static constexpr uint32_t kMaxNestedBodies = 500;

    uint32_t entryDepth = 0;     // blocks running, over all environments
    uint32_t remaining = 0;      // actions left to the current entry
    uint32_t bodyDepth = 0;      // nested bodies running, over all environments
    bool exhausted = false;      // the current entry is being abandoned
    uint32_t actionsLimit = kActionsPerEntry;
    uint32_t bodyLimit = kMaxNestedBodies;
    // The tick's share: every entry while the movie ticks draws on it; once it is spent the
    // entries left in the tick are stopped, and the next tick starts afresh. Calls between
    // ticks have their per-entry count only.
    uint32_t tickRemaining = kActionsPerTick;
    uint32_t tickLimit = kActionsPerTick;
    bool inTick = false;
    bool tickSpent = false;
    void StartTick() {
        tickRemaining = tickLimit;
        inTick = true;
        tickSpent = false;
    }
    void EndTick() {
        inTick = false;
        tickSpent = false;
    }
};

// A body nesting inside the running script: a catch or finally section, a frame run by
// the Call action. It counts against the environment's call depth and the movie's body
// limit; past either it does not run, and `what` names it in the one error line.
class GASNestedBody {
public:
    GASNestedBody(GASRunEnvironment* env, const char* what);
    ~GASNestedBody();
    GASNestedBody(const GASNestedBody&) = delete;
    GASNestedBody& operator=(const GASNestedBody&) = delete;
    bool Entered() const { return entered_; }

private:
    GASRunEnvironment* env_;
    GASExecutionBudget* budget_;
    bool entered_ = false;
};

class GASActionBlock : public GRefCountImpl {
public:
    explicit GASActionBlock(GASActionData* data);
    ~GASActionBlock() override;

    GASActionData* GetData() const { return data_; }
    // Runs the records from `start` up to start + min(length, data length).
    void Execute(GASRunEnvironment* env, uint32_t start, uint32_t length, GASScriptValue* result,
                 const GASWithStack* withStack, int kind);
    void ExecuteAll(GASRunEnvironment* env) { Execute(env, 0, data_->GetLength(), nullptr, nullptr, GASExec_Frame); }
    // Builds the pool from the ConstantPool record at `position` (payload to `end`).
    void ProcessConstantPool(GASRunEnvironment* env, uint32_t position, uint32_t end, bool errorsEnabled);
    const std::vector<GASInternedString>& GetConstantPool() const { return pool_; }

private:
    friend class GASActionRunner;
    GASActionData* data_;  // counted
    std::vector<GASInternedString> pool_;
    int64_t poolPosition_ = -1;
};

// The budget of the movie the environment plays in.
GASExecutionBudget* Gmv_GetExecutionBudget(GASRunEnvironment* env);
