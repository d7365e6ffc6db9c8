#pragma once
// One execution of an action block: the loop, its saved environment state and the action
// handlers. Lives on the native stack for the length of the execution.
#include <cstdint>

#include "movieplayer/script/GASActionBlock.h"

// Bounded reads of one record's payload: a field that would run past the record's end
// reads as zero (or an empty string) and marks the reader as overrun.
class GASPayloadReader {
public:
    GASPayloadReader(const uint8_t* bytes, uint32_t position, uint32_t end) : bytes_(bytes), pos_(position), end_(end) {}
    uint8_t U8() {
        if (pos_ + 1 > end_) return Overran();
        return bytes_[pos_++];
    }
    uint16_t U16() {
        if (pos_ + 2 > end_) return Overran();
        const uint16_t v = uint16_t(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32() {
        if (pos_ + 4 > end_) return Overran();
        const uint32_t v = uint32_t(bytes_[pos_]) | (uint32_t(bytes_[pos_ + 1]) << 8) |
                           (uint32_t(bytes_[pos_ + 2]) << 16) | (uint32_t(bytes_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    // The NUL-terminated text at the position; without a NUL before the end, the rest of
    // the record (and the reader is overrun).
    const char* String(uint32_t* length);
    uint32_t Position() const { return pos_; }
    bool Overrun() const { return overrun_; }
    bool AtEnd() const { return pos_ >= end_; }

private:
    uint8_t Overran() {
        overrun_ = true;
        pos_ = end_;
        return 0;
    }

    const uint8_t* bytes_;
    uint32_t pos_;
    uint32_t end_;
    bool overrun_ = false;
};

class GASActionRunner {
public:
    GASActionRunner(GASActionBlock* block, GASRunEnvironment* env, uint32_t start, uint32_t length,
                    GASScriptValue* result, const GASWithStack* withStack, int kind);
    ~GASActionRunner();
    void Run();

private:
    // The stack as actions see it: reads and pops below the bottom give undefined.
    GASScriptValue& At(uint32_t distance) {
        if (GASScriptValue* v = env_->Stack().GetAt(distance)) return *v;
        scratch_.SetUndefined();
        return scratch_;
    }
    GASScriptValue Pop() {
        GASValueStack& stack = env_->Stack();
        if (stack.Size() == 0) return GASScriptValue();
        // The slot is discarded: its value moves out with its counts.
        GASScriptValue v(std::move(stack.Top()));
        stack.Pop();
        return v;
    }
    void Drop(uint32_t n) {
        GASValueStack& stack = env_->Stack();
        stack.PopN(n < stack.Size() ? n : stack.Size());
    }
    // The two operands of a binary action: the left one stays on the stack and takes the
    // result. False when fewer than two values are there.
    bool Operands(GASScriptValue** left, GASScriptValue** right) {
        GASValueStack& stack = env_->Stack();
        if (stack.Size() < 2) return false;
        *right = &stack.Top();
        *left = stack.GetAt(1);
        return true;
    }
    void Push(const GASScriptValue& value) { env_->Push(value); }
    // A count taken from the stack: NaN, infinite and negative counts are 0, and no count
    // exceeds the `available` values present.
    uint32_t Count(const GASScriptValue& value, uint32_t reserved);

    // Taken in line by Run: one switch per action, no call.
    inline void DispatchShort(uint8_t code);
    inline void DispatchLong(uint8_t code, uint32_t payload, uint32_t payloadEnd);
    // Drops the try records whose try body the position has left.
    void LeaveFinishedTryBodies();
    // Logs why the budget stops the entry and marks it abandoned.
    void StopForBudget();
    uint32_t HandleException();
    void CheckException() {
        if (env_->HasPendingException()) next_ = HandleException();
    }
    void CheckTargetGone() {
        if (env_->IsTargetGone(kind_)) next_ = end_;
    }
    void CloseTryRecords();
    void RunSection(uint32_t start, uint32_t length);

    // Actions that need more than a line.
    void DoWith(const GASScriptValue& value, uint32_t size);
    void DoTry();
    void DoPush(uint32_t payload, uint32_t payloadEnd);
    void DoDefineFunction(uint32_t payload, uint32_t payloadEnd, bool second);
    void DoCallFunction();
    void DoCallMethod();
    void DoNewObject();
    void DoNewMethod();
    void DoGetMember();
    void DoSetMember();
    void DoInitArray();
    void DoInitObject();
    void DoEnumerate(bool second);
    void DoTypeOf();
    void DoSetTarget(const GASInternedString& path);
    void DoSetTarget2();
    void DoGetURL(const char* url, const char* target, int flags, bool second);
    void DoStartDrag();
    void DoWaitForFrame(const GASScriptValue* frameValue, uint32_t frame, uint32_t skip);
    void DoGotoFrame2(uint8_t flags, uint32_t bias);
    void DoDelete(bool second);
    void DoStringExtract(bool multibyte);
    void DoInstanceOf(bool cast);
    void DoImplements();
    void DoExtends();
    GASScriptValue& Register(uint32_t r) {
        if (r < 4 && kind_ != GASExec_Function2) return env_->GetGlobalRegister(int(r));
        return OtherRegister(r);
    }
    // A function's local register, or the scratch value for a register that does not exist.
    GASScriptValue& OtherRegister(uint32_t r);
    void ChangeTarget(GmvScriptCharacter* character, bool invalid);

    GASActionBlock* block_;
    GASRunEnvironment* env_;
    const uint8_t* bytes_;
    uint32_t dataLength_;
    uint32_t pos_;
    uint32_t next_ = 0;
    uint32_t end_;
    GASScriptValue* result_;
    GASWithStack with_;
    int kind_;
    GASExecutionBudget* budget_;
    // What the exit restores.
    GmvScriptCharacter* entryTarget_;
    uint8_t entryVersion_;
    bool entryInvalid_;
    GASActionLogContext* entryLogContext_;
    GASActionLogContext logContext_;
    size_t tryBase_;
    uint32_t stackBase_;
    bool errorsEnabled_;
    bool jumpedOut_ = false;
    GASScriptValue scratch_;
};
