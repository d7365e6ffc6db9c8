/*
 * Picks the action budget an environment draws on, guards nested bodies against that budget, and
 * keeps a block's constant pool and its entry into execution. Gmv_GetExecutionBudget returns the
 * global scope's budget, or one static budget when there is no scope. A GASNestedBody takes one
 * call level in the environment and one body level in the budget for its lifetime, and gives both
 * back when destroyed. An action block holds a reference on its action data and builds its pool
 * once, from the first ConstantPool record it meets. Each execution is handed to a GASActionRunner
 * built on the native stack.
 */
#include "movieplayer/script/GASActionBlock.h"

#include <cstring>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/GASActionRunner.h"
#include "movieplayer/script/GASGlobalScope.h"

GASExecutionBudget* Gmv_GetExecutionBudget(GASRunEnvironment* env) {
    // A null environment also falls through to the shared budget below.
    if (GASGlobalScope* scope = env ? env->GetGlobalScope() : nullptr) return &scope->budget;
    // Environments of a movie without a global scope share one budget; scripts run on the
    // advancing thread only.
    static GASExecutionBudget shared;
    return &shared;
}

GASNestedBody::GASNestedBody(GASRunEnvironment* env, const char* what)
    : env_(env), budget_(Gmv_GetExecutionBudget(env)) {
    if (budget_->exhausted) return;
    // The environment's call slot is taken first. If the body limit then refuses, the slot is
    // given back, so a body that does not run leaves both counts as they were.
    const bool envRoom = env_->EnterCall();
    if (envRoom && budget_->bodyDepth < budget_->bodyLimit) {
        ++budget_->bodyDepth;
        entered_ = true;
        return;
    }
    if (envRoom) env_->LeaveCall();
    // The limit reported is the body limit when the environment had room, and the environment's
    // call depth otherwise. For example, with bodyDepth at 500 of 500 the line names 500.
    env_->LogScriptError("Error: %s nests deeper than %u bodies and is not run\n", what,
                         unsigned(envRoom ? budget_->bodyLimit : GASRunEnvironment::kMaxCallDepth));
}

GASNestedBody::~GASNestedBody() {
    // Only an entered body took counts. Undoing them for a refused body would drive bodyDepth
    // below its true value.
    if (!entered_) return;
    --budget_->bodyDepth;
    env_->LeaveCall();
}

GASActionBlock::GASActionBlock(GASActionData* data) : data_(data) { data_->AddRef(); }

GASActionBlock::~GASActionBlock() { data_->Release(); }

void GASActionBlock::ProcessConstantPool(GASRunEnvironment* env, uint32_t position, uint32_t end, bool errorsEnabled) {
    // A second call for the same record does nothing, so a loop that passes the ConstantPool
    // record again keeps the pool built the first time. A record at any other position is refused,
    // and the first pool stays.
    if (poolPosition_ == int64_t(position)) return;
    if (poolPosition_ >= 0) {
        if (errorsEnabled)
            env->LogScriptError("Error: ProcessDeclDict(%d, %d) - DeclDict was already processed at %d\n",
                                int(position), int(end), int(poolPosition_));
        return;
    }
    poolPosition_ = position;
    const uint8_t* bytes = data_->GetBytes();
    end = end < data_->GetLength() ? end : data_->GetLength();
    // The payload starts after the code byte and the two length bytes. Its first two bytes are the
    // little-endian entry count; for example, bytes 02 00 give two strings.
    uint32_t p = position + 3;
    if (p + 2 > end) {
        pool_.clear();
        return;
    }
    const uint32_t count = uint32_t(bytes[p]) | (uint32_t(bytes[p + 1]) << 8);
    p += 2;
    pool_.assign(count, env->GetBuiltin(GASBuiltin_Empty));
    const GASInternedString invalid = env->GetStrings()->Intern("<invalid>");
    bool overrun = false;
    for (uint32_t i = 0; i < count; ++i) {
        // A string with no NUL before the clipped end marks that entry and every later one
        // '<invalid>'. Pool indexes past the damage therefore still resolve to a string.
        const void* nul = p < end ? std::memchr(bytes + p, 0, end - p) : nullptr;
        if (!nul) {
            overrun = true;
            for (uint32_t j = i; j < count; ++j) pool_[j] = invalid;
            break;
        }
        const uint32_t length = uint32_t(static_cast<const uint8_t*>(nul) - (bytes + p));
        pool_[i] = env->GetStrings()->Intern(reinterpret_cast<const char*>(bytes + p), length);
        p += length + 1;
    }
    if (overrun && errorsEnabled) env->LogScriptError("Error: Action buffer dict length exceeded\n");
}

void GASActionBlock::Execute(GASRunEnvironment* env, uint32_t start, uint32_t length, GASScriptValue* result,
                             const GASWithStack* withStack, int kind) {
    GmvScriptCharacter* target = env->GetTarget();
    if (target) {
        // A frame or event script whose character sits at a depth below -1 does not run.
        // GASExec_EventRemoved skips this depth test, so only the unloaded flag stops it.
        const bool removed = (kind == GASExec_Frame || kind == GASExec_Event) && target->GetDepth() < -1;
        if (removed || target->HasStateFlag(GmvCharacter::State_Unloaded)) return;
    }
    AddRef();  // a script may drop the last holder of the block while it runs
    {
        GASActionRunner runner(this, env, start, length, result, withStack, kind);
        runner.Run();
    }
    Release();
}
