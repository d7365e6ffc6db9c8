// Around the execution loop: saving and restoring the environment around a block, try
// records and the routing of thrown values, and the action budget running out. The loop
// itself lives with the actions (GASActions.cpp), whose switch it takes in line.
#include <cmath>
#include <cstring>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/GASActionRunner.h"

namespace {

// The Try record's payload, read again wherever a try record is handled.
struct TryInfo {
    uint8_t flags = 0;
    uint32_t trySize = 0, catchSize = 0, finallySize = 0;
    bool catchInRegister = false;
    uint8_t catchRegister = 0;
    const char* catchName = "";
    uint32_t catchNameLength = 0;
    bool HasCatch() const { return (flags & 1) != 0; }
    bool HasFinally() const { return (flags & 2) != 0; }
};

TryInfo ReadTry(const uint8_t* bytes, uint32_t dataLength, uint32_t recordPos) {
    TryInfo t;
    const uint32_t length = uint32_t(bytes[recordPos + 1]) | (uint32_t(bytes[recordPos + 2]) << 8);
    const uint32_t end = recordPos + 3 + length < dataLength ? recordPos + 3 + length : dataLength;
    GASPayloadReader r(bytes, recordPos + 3, end);
    t.flags = r.U8();
    t.trySize = r.U16();
    t.catchSize = r.U16();
    t.finallySize = r.U16();
    t.catchInRegister = (t.flags & 4) != 0;
    if (t.catchInRegister) t.catchRegister = r.U8();
    else t.catchName = r.String(&t.catchNameLength);
    return t;
}

}  // namespace

const char* GASPayloadReader::String(uint32_t* length) {
    static const char kEmpty[] = "";
    if (pos_ >= end_) {
        overrun_ = true;
        *length = 0;
        return kEmpty;
    }
    const char* text = reinterpret_cast<const char*>(bytes_ + pos_);
    const void* nul = std::memchr(text, 0, end_ - pos_);
    if (!nul) {
        // The text is used only through its length; it ends the record.
        *length = end_ - pos_;
        overrun_ = true;
        pos_ = end_;
        return text;
    }
    *length = uint32_t(static_cast<const char*>(nul) - text);
    pos_ += *length + 1;
    return text;
}

GASActionRunner::GASActionRunner(GASActionBlock* block, GASRunEnvironment* env, uint32_t start, uint32_t length,
                                 GASScriptValue* result, const GASWithStack* withStack, int kind)
    : block_(block),
      env_(env),
      bytes_(block->data_->GetBytes()),
      dataLength_(block->data_->GetLength()),
      pos_(start),
      result_(result),
      kind_(kind),
      budget_(Gmv_GetExecutionBudget(env)) {
    end_ = start >= dataLength_ ? start : start + (length < dataLength_ - start ? length : dataLength_ - start);
    env_->EnterBlock();
    if (withStack) with_ = *withStack;
    entryTarget_ = env_->GetTarget();
    entryVersion_ = env_->GetVersion();
    entryInvalid_ = env_->IsTargetInvalid();
    entryLogContext_ = env_->GetLogContext();
    logContext_.log = env_->GetLog();
    env_->SetLogContext(&logContext_);
    errorsEnabled_ = env_->IsActionErrorsEnabled();
    tryBase_ = env_->TryStack().size();
    stackBase_ = env_->Stack().Size();
    if (budget_->entryDepth++ == 0) {
        budget_->remaining = budget_->actionsLimit;
        // Once the tick's share is spent, the entries left in the tick do not run.
        budget_->exhausted = budget_->tickSpent;
    }
}

GASActionRunner::~GASActionRunner() {
    if (budget_->exhausted) {
        // An abandoned entry leaves the environment as a normal exit does, with nothing
        // pending and no value left behind.
        if (env_->Stack().Size() > stackBase_) env_->Stack().PopN(env_->Stack().Size() - stackBase_);
        if (env_->HasPendingException()) env_->PendingException().SetUnset();
        env_->SetInCatch(false);
    }
    env_->LeaveBlock();
    if (entryInvalid_) env_->SetInvalidTarget(entryTarget_, entryVersion_);
    else env_->SetTarget(entryTarget_, entryVersion_);
    env_->SetLogContext(entryLogContext_);
    if (--budget_->entryDepth == 0) budget_->exhausted = false;
}

uint32_t GASActionRunner::Count(const GASScriptValue& value, uint32_t reserved) {
    const double d = value.ToNumber(env_);
    if (!(d > 0) || std::isinf(d)) return 0;
    const uint32_t size = env_->Stack().Size();
    const uint32_t available = size > reserved ? size - reserved : 0;
    return d >= double(available) ? available : uint32_t(d);
}

void GASActionRunner::LeaveFinishedTryBodies() {
    // A try record guards its try body only: once execution has left the body (into the
    // finally block in line, or past it), a throw there must not reach the same catch
    // again, and the finally block must not run a second time when the block ends.
    std::vector<GASTryRecord>& tries = env_->TryStack();
    while (tries.size() > tryBase_) {
        const GASTryRecord& top = tries.back();
        const TryInfo t = ReadTry(bytes_, dataLength_, top.recordPos);
        if (pos_ >= top.bodyStart && pos_ < top.bodyStart + t.trySize) break;
        tries.pop_back();
    }
}

void GASActionRunner::StopForBudget() {
    budget_->exhausted = true;
    GString name;
    if (GmvScriptCharacter* root = entryTarget_ ? entryTarget_->QueryScriptRoot(true) : nullptr)
        root->BuildTargetPath(&name);
    if (budget_->remaining == 0) {
        env_->LogScriptError("Error: the script of movie '%s' ran %u actions without finishing and was stopped\n",
                             name.ToCStr(), unsigned(budget_->actionsLimit));
    } else {
        budget_->tickSpent = true;
        env_->LogScriptError(
            "Error: the scripts of movie '%s' ran %u actions in one tick; the rest of the tick's scripts "
            "are stopped\n",
            name.ToCStr(), unsigned(budget_->tickLimit));
    }
}

void GASActionRunner::CloseTryRecords() {
    std::vector<GASTryRecord>& tries = env_->TryStack();
    while (tries.size() > tryBase_) {
        const GASTryRecord record = tries.back();
        tries.pop_back();
        const int32_t top = env_->Stack().TopIndex();
        if (top > record.stackTopIndex) env_->Stack().PopN(uint32_t(top - record.stackTopIndex));
        if (budget_->exhausted) continue;
        const TryInfo t = ReadTry(bytes_, dataLength_, record.recordPos);
        if (!t.HasFinally()) continue;
        env_->SetInCatch(true);
        RunSection(record.bodyStart + t.trySize + t.catchSize, t.finallySize);
        env_->SetInCatch(false);
    }
}

void GASActionRunner::RunSection(uint32_t start, uint32_t length) {
    // A catch block may jump back to its own Try: each throw then nests one more section.
    GASNestedBody nested(env_, "a catch or finally block");
    if (nested.Entered()) block_->Execute(env_, start, length, result_, &with_, kind_);
}

uint32_t GASActionRunner::HandleException() {
    bool caught = false;
    uint32_t continuation = end_;
    std::vector<GASTryRecord>& tries = env_->TryStack();
    while (env_->HasPendingException()) {
        if (budget_->exhausted || tries.size() <= tryBase_) return end_;
        const GASTryRecord record = tries.back();
        tries.pop_back();
        const int32_t top = env_->Stack().TopIndex();
        if (top > record.stackTopIndex) env_->Stack().PopN(uint32_t(top - record.stackTopIndex));
        const TryInfo t = ReadTry(bytes_, dataLength_, record.recordPos);
        if (t.HasCatch()) {
            const GASScriptValue exception = env_->PendingException();
            const uint32_t frames = env_->GetFrameCount();
            if (t.catchInRegister) {
                Register(t.catchRegister) = exception;
            } else {
                GASActivationFrame* outer = env_->GetFrame(0);
                if (GASActivationFrame* frame = env_->PushActivationFrame()) {
                    if (outer) outer->AddRef();
                    frame->parent = outer;
                }
                env_->SetLocalOrExisting(env_->GetStrings()->Intern(t.catchName, t.catchNameLength), exception);
            }
            env_->PendingException().SetUnset();
            env_->SetInCatch(false);
            RunSection(record.bodyStart + t.trySize, t.catchSize);
            if (t.catchInRegister) Register(t.catchRegister).SetUndefined();
            else env_->SetFrameCount(frames);
            caught = true;
        }
        if (t.HasFinally() && !budget_->exhausted) {
            env_->SetInCatch(true);
            RunSection(record.bodyStart + t.trySize + t.catchSize, t.finallySize);
            env_->SetInCatch(false);
        }
        if (t.HasCatch()) continuation = record.bodyStart + t.trySize + t.catchSize + t.finallySize;
    }
    return caught ? continuation : end_;
}

GASScriptValue& GASActionRunner::OtherRegister(uint32_t r) {
    if (kind_ == GASExec_Function2) return env_->GetLocalRegister(r);
    scratch_.SetUndefined();
    return scratch_;
}
