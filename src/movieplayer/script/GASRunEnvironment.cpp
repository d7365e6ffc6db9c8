/*
 * Implements the activation frames' part in counting and collection, and the run environment's own
 * bookkeeping: its target, the "_global" object, local registers, the stack of activation frames
 * with a small pool of spare ones, call depth, block nesting, script logging and calls of function
 * values. Frames come from the spare pool first and go back to it at SetFrameCount when
 * ResetForReuse accepts them; otherwise they are released. CallFunction pushes its arguments onto
 * the value stack and hands them to InvokeFunction.
 */
#include "movieplayer/script/GASRunEnvironment.h"

#include <cstring>
#include <string>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"

// The field is cleared before the release, so anything that runs while the parent goes sees no
// parent here.
GASActivationFrame::~GASActivationFrame() {
    if (GASScriptObject* p = parent) {
        parent = nullptr;
        p->Release();
    }
}

// Each counted child the collector must reach: the base object's members, the closure's parent
// frame and the three values.
void GASActivationFrame::VisitChildren(int op) {
    GASScriptObject::VisitChildren(op);
    GASRefCountCollector::VisitObject(parent, op);
    GASRefCountCollector::VisitValue(thisValue, op);
    GASRefCountCollector::VisitValue(callee, op);
    GASRefCountCollector::VisitValue(caller, op);
}

// The parent and the object references inside the values were reached by the visits, so they are
// dropped here without another release.
void GASActivationFrame::Finalize() {
    GASScriptObject::Finalize();
    parent = nullptr;
    thisValue.DropRefsSkippingObjects();
    callee.DropRefsSkippingObjects();
    caller.DropRefsSkippingObjects();
}

// Only a frame held by nothing but this environment (count 1, not buffered, black) and left as
// plain as a new one is cleared; for example, a table of capacity 40 exceeds 32, so the frame is
// refused and released instead.
bool GASActivationFrame::ResetForReuse() {
    // A frame with a large table gives it back rather than keeping it for small calls.
    constexpr size_t kMaxKeptCapacity = 32;
    if (GetRefCount() != 1 || IsBuffered() || GetColor() != Color_Black || watches_ || hasProperties_ ||
        hasListeners_ || prototype_ || !resolveHandler_.IsUndefined() || members_.Capacity() > kMaxKeptCapacity)
        return false;
    members_.RemoveAll();
    if (GASScriptObject* p = parent) {
        parent = nullptr;
        p->Release();
    }
    thisValue.SetUndefined();
    callee.SetUndefined();
    caller.SetUndefined();
    methodName = GASInternedString();
    callerEnv = nullptr;
    argCount = 0;
    firstArgIndex = -1;
    return true;
}

GASRunEnvironment::GASRunEnvironment(GASStringTable* strings, GASRefCountCollector* collector)
    : strings_(strings), collector_(collector), stack_(this) {}

// Frames go after the functions and before the spares, because SetFrameCount(0) may still move
// frames into spareFrames_; releasing the spares first would leak those.
GASRunEnvironment::~GASRunEnvironment() {
    while (!functionStack_.empty()) PopFunction();
    SetFrameCount(0);
    for (GASActivationFrame* frame : spareFrames_) frame->Release();
    spareFrames_.clear();
    SetGlobalObject(nullptr);
}

// Without a movie root, errors stay enabled.
bool GASRunEnvironment::IsActionErrorsEnabled() const {
    const MovieImpl* root = GetMovieRoot();
    return !(root && root->HasFlag(MovieImpl::Flag_QuietActionErrors));
}

void GASRunEnvironment::SetTarget(GmvScriptCharacter* target, uint8_t version) {
    target_ = target;
    version_ = version;
    flags_ &= uint8_t(~Flag_InvalidTarget);
}

void GASRunEnvironment::SetInvalidTarget(GmvScriptCharacter* target, uint8_t version) {
    target_ = target;
    version_ = version;
    flags_ |= Flag_InvalidTarget;
}

MovieImpl* GASRunEnvironment::GetMovieRoot() const { return target_ ? target_->QueryMovieRoot() : nullptr; }
// With kind 0 and depth -2 the target counts as gone; with kind 1 at the same depth, only the
// unload flag decides.
bool GASRunEnvironment::IsTargetGone(int kind) const {
    if (!target_) return true;
    if ((kind == 0 || kind == 3) && target_->GetDepth() < -1) return true;
    return target_->HasStateFlag(GmvCharacter::State_Unloaded);
}

GmvLogSink* GASRunEnvironment::GetLog() const { return target_ ? target_->QueryLog() : nullptr; }

// The new object is counted before the old one is released, so setting the current global again
// never frees it.
void GASRunEnvironment::SetGlobalObject(GASScriptObject* global) {
    if (global) global->AddRef();
    GASScriptObject* old = global_;
    global_ = global;
    if (old) old->Release();
}

// Registers count from the end: with 3 elements, r 0 is element 2 and r 2 is element 0.
GASScriptValue& GASRunEnvironment::GetLocalRegister(uint32_t r) {
    const uint32_t count = localRegisters_.Size();
    if (r < count) return localRegisters_[count - r - 1];
    if (GmvLogSink* log = GetLog())
        log->LogError("Invalid local register %d, stack only has %d entries\n", int(r), int(count));
    // The original went on with global register 0 and overwrote it; a stray register
    // reads undefined here and takes writes that go nowhere.
    scratchRegister_.SetUndefined();
    return scratchRegister_;
}

void GASRunEnvironment::PushLocalRegisters(uint32_t n) { localRegisters_.ResizeUndefined(localRegisters_.Size() + n); }
// Popping more than exist leaves zero registers.
void GASRunEnvironment::PopLocalRegisters(uint32_t n) {
    const uint32_t count = localRegisters_.Size();
    localRegisters_.ResizeUndefined(n > count ? 0 : count - n);
}

// A spare frame was already cleared by ResetForReuse, so it goes back on the stack as it is; on a
// failed allocation frames_ is left unchanged and null answers.
GASActivationFrame* GASRunEnvironment::PushActivationFrame() {
    if (!spareFrames_.empty()) {
        GASActivationFrame* frame = spareFrames_.back();
        spareFrames_.pop_back();
        frames_.push_back(frame);
        return frame;
    }
    GMemoryHeap* heap = collector_ ? collector_->GetHeap() : GMemoryHeap::GetGlobalHeap();
    void* block = heap ? heap->Alloc(sizeof(GASActivationFrame)) : nullptr;
    if (!block) return nullptr;
    GASActivationFrame* frame = new (block) GASActivationFrame(GetContext());
    frames_.push_back(frame);
    return frame;
}

// Shrinking skips null entries and keeps at most kMaxSpareFrames reusable frames; growing pads
// with null entries.
void GASRunEnvironment::SetFrameCount(uint32_t n) {
    while (frames_.size() > n) {
        GASActivationFrame* frame = frames_.back();
        frames_.pop_back();
        if (!frame) continue;
        if (spareFrames_.size() < kMaxSpareFrames && frame->ResetForReuse()) spareFrames_.push_back(frame);
        else frame->Release();
    }
    while (frames_.size() < n) frames_.push_back(nullptr);
}

// Distance 0 is the innermost frame.
GASActivationFrame* GASRunEnvironment::GetFrame(uint32_t distance) const {
    if (distance >= frames_.size()) return nullptr;
    return frames_[frames_.size() - 1 - distance];
}

// Callers pair LeaveCall only with a true answer here.
bool GASRunEnvironment::EnterCall() {
    if (callDepth_ >= kMaxCallDepth) return false;
    ++callDepth_;
    return true;
}

// The count is set back to zero in case a LeaveBlock without an EnterBlock took it below.
void GASRunEnvironment::LeaveBlock() {
    if (--nesting_ > 0) return;
    nesting_ = 0;
    // Nothing caught it: the exception ends with the outermost block.
    if (HasPendingException()) pendingException_.SetUnset();
    flags_ &= uint8_t(~Flag_InCatch);
}

void GASRunEnvironment::LogScript(int kind, const char* format, std::span<const plat::FormatArg> args) {
    GASActionLogContext* context = logContext_;
    GmvLogSink* log = context ? context->log : GetLog();
    if (!log) return;
    // The message is formatted with its own arguments first; the source name is then added
    // as plain text, so a '%' in either never reaches a format again.
    std::string message = plat::VFormatToStringA(format, args);
    // The trailing newline is removed so it does not land before the " : " and the source name;
    // the formatter's own "\n" ends the line.
    if (context && context->appendSource) {
        if (!message.empty() && message.back() == '\n') message.pop_back();
        char buffer[256];
        GmvMessageFormatter formatter(buffer, sizeof(buffer));
        formatter.Parse("{0} : {1}\n");
        formatter.BindString(message.c_str(), message.size());
        formatter.BindString(context->sourceName);
        formatter.Finalize();
        log->LogMessageByType(kind, "%s", static_cast<const char*>(buffer));
        return;
    }
    log->LogMessageByType(kind, "%s", message.c_str());
}

// Pushing from the last argument down leaves args[0] at TopIndex, which InvokeFunction takes as
// the first argument; the count pushed is popped afterwards.
bool GASRunEnvironment::CallFunction(const GASFuncRef& function, GASObjectInterface* thisObject,
                                     GASScriptValue* result, const GASScriptValue* args, int count) {
    GASScriptObject* object = function.function;
    if (!object || object->GetObjectType() != GASObjectType_Function) return false;
    // Arguments go on the stack last first, so the first one ends on top.
    for (int i = count; i-- > 0;) stack_.Push(args[i]);
    GASScriptValue answer;
    InvokeFunction(function, thisObject, &answer, count, stack_.TopIndex());
    stack_.PopN(uint32_t(count));
    // True is answered whenever the value is a function object, even if InvokeFunction reports
    // failure; *result is written only when a slot was given.
    if (result) *result = answer;
    return true;
}

// A built-in class is first turned into a function reference; function references and resolve
// handlers use their raw reference.
bool GASRunEnvironment::CallFunctionValue(const GASScriptValue& function, GASObjectInterface* thisObject,
                                          GASScriptValue* result, const GASScriptValue* args, int count) {
    if (function.GetType() == GASScriptValue::BuiltinClass)
        return CallFunction(function.ToFunctionRef(this), thisObject, result, args, count);
    if (function.GetType() != GASScriptValue::FunctionRef && function.GetType() != GASScriptValue::ResolveHandler)
        return false;
    return CallFunction(function.GetFuncRefRaw(), thisObject, result, args, count);
}

// A missing heap or a failed allocation answers the default value.
GASScriptValue GASRunEnvironment::MakeNativeFunction(GASNativeCallback callback) {
    GMemoryHeap* heap = collector_ ? collector_->GetHeap() : GMemoryHeap::GetGlobalHeap();
    void* block = heap ? heap->Alloc(sizeof(GASNativeFunction)) : nullptr;
    if (!block) return GASScriptValue();
    GASNativeFunction* function = new (block) GASNativeFunction(GetContext(), callback);
    GASScriptValue value;
    value.SetObject(function);
    // A new collectable starts with a count of 1 and SetObject adds one, so after this release the
    // value is the only owner.
    function->Release();  // the value holds it now
    return value;
}
