// Calls and construction: invoking function objects with the arguments on the stack, the
// function stack, `arguments` and `super` made on demand, `new`, primitive wrappers and
// member reads that run getters and "__resolve" handlers; script-defined functions.
#include <cmath>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASDefinedFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASRootServices.h"

GASMovieRequests::~GASMovieRequests() = default;
GmvStyleSheetLoader::~GmvStyleSheetLoader() = default;
// The default loader's hooks do nothing: no sheet is read and no notice is sent.
void GmvStyleSheetLoader::ReadStyleSheet(const char*, GmvLoadStateSet*) {}
void GmvStyleSheetLoader::NotifyStyleSheet(GASRunEnvironment*, GASObjectInterface*) {}

// A null root yields null, and so does GASGetRootServices through it.
GASMovieRequests* GASGetMovieRequests(MovieImpl* root) { return root ? root->scriptRequests : nullptr; }

GASRootServices::~GASRootServices() = default;
GASMouseListener::~GASMouseListener() = default;
GASReplayState::~GASReplayState() = default;
GmvExternalCallHandler::~GmvExternalCallHandler() = default;

GASRootServices* GASGetRootServices(MovieImpl* root) {
    GASMovieRequests* requests = GASGetMovieRequests(root);
    return requests ? requests->GetRootServices() : nullptr;
}

GASGlobalScope* GASRunEnvironment::GetGlobalScope() const {
    MovieImpl* root = GetMovieRoot();
    return root ? root->globalScope : nullptr;
}

void GASRunEnvironment::PushFunction(GASScriptObject* function) {
    // Each pushed function is referenced once and released in PopFunction; a null entry is still
    // pushed so distances stay aligned.
    if (function) function->AddRef();
    functionStack_.push_back(function);
}

void GASRunEnvironment::PopFunction() {
    // Popping an empty stack does nothing.
    if (functionStack_.empty()) return;
    GASScriptObject* f = functionStack_.back();
    functionStack_.pop_back();
    if (f) f->Release();
}

GASScriptObject* GASRunEnvironment::GetFunction(uint32_t distance) const {
    if (distance >= functionStack_.size()) return nullptr;
    // Distance 0 is the innermost function; e.g. with three entries, distance 1 is index 1. Any
    // distance past the bottom answers null.
    return functionStack_[functionStack_.size() - 1 - distance];
}

bool GASRunEnvironment::InvokeFunction(const GASFuncRef& function, GASObjectInterface* thisObject,
                                       GASScriptValue* result, int count, int firstArg,
                                       const GASInternedString& methodName, const GASFuncRef* thisFunction) {
    // The result is cleared first, so a call on a non-function leaves it undefined and answers
    // false.
    if (result) result->SetUndefined();
    GASScriptObject* object = function.function;
    if (!object || object->GetObjectType() != GASObjectType_Function) return false;
    GASFunctionObject* callee = static_cast<GASFunctionObject*>(object);
    GASScriptValue answer;
    // The callee and its closure stay alive for the call even when it drops their last
    // holder.
    callee->AddRef();
    GASScriptObject* bound = function.bound;
    if (bound) bound->AddRef();
    GASCallContext call(&answer, thisObject, this, count, firstArg);
    call.function = function;
    call.methodName = methodName;
    if (thisFunction) call.thisFunction = *thisFunction;
    // The callee writes into a local value; it is copied to `result` only after both references
    // are dropped.
    callee->Invoke(call);
    if (bound) bound->Release();
    callee->Release();
    if (result) *result = answer;
    return true;
}

GASScriptObject* GASFunctionObject::CreateInstance(GASRunEnvironment* env) {
    GMemoryHeap* heap = GetCollector() ? GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    // The instance has no prototype; NewObject sets it.
    return new (heap) GASScriptObject(env->GetContext(), nullptr);
}

GASScriptObject* GASNativeFunction::CreateInstance(GASRunEnvironment* env) {
    // A class factory, such as Boolean's MakeInstance, decides the instance type; without one, a
    // bare native function object with no prototype is made.
    if (factory_) return factory_(env);
    GMemoryHeap* heap = GetCollector() ? GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    return new (heap) GASNativeFunction(env->GetContext(), nullptr);
}

void GASNativeFunction::Invoke(const GASCallContext& call) {
    // Without a callback the call leaves the result as it is.
    if (!callback_) return;
    if (GASSuperProxy* super = GASAsSuperProxy(call.thisObject)) {
        // Native methods work on the real object behind `super`.
        GASCallContext inner(call);
        const GASScriptValue keep = super->GetRealThisValue();  // alive for the call
        inner.thisObject = super->GetRealThis(call.env);
        callback_(inner);
        return;
    }
    callback_(call);
}

GASSuperProxy::GASSuperProxy(const GASStringContext& context, GASScriptObject* searchPrototype,
                             const GASScriptValue& realThis, const GASScriptValue& constructor)
    : GASScriptObject(context, searchPrototype), realThis_(realThis), constructor_(constructor) {}

void GASSuperProxy::GetConstructor(const GASStringContext&, GASFuncRef* out) {
    *out = constructor_.GetType() == GASScriptValue::FunctionRef ? constructor_.GetFuncRefRaw() : GASFuncRef();
}

void GASSuperProxy::VisitChildren(int op) {
    GASScriptObject::VisitChildren(op);
    // Both held values are reported to the collector so the real object and constructor stay
    // reachable through the proxy.
    GASRefCountCollector::VisitValue(realThis_, op);
    GASRefCountCollector::VisitValue(constructor_, op);
}

void GASSuperProxy::Finalize() {
    GASScriptObject::Finalize();
    realThis_.DropRefsSkippingObjects();
    constructor_.DropRefsSkippingObjects();
}

GASObjectInterface* GASSuperProxy::GetRealThis(GASRunEnvironment* env) const { return realThis_.ToObjectInterface(env); }

// Recognised by the object's tag, not its object type; null and other objects give null.
GASSuperProxy* GASAsSuperProxy(GASObjectInterface* object) {
    return object && object->QueryObjectTag() == GASSuperProxy::kTag
               ? static_cast<GASSuperProxy*>(static_cast<GASScriptObject*>(object))
               : nullptr;
}

GASScriptValue GASMakeSuperProxy(GASRunEnvironment* env, const GASScriptValue& thisValue,
                                 const GASInternedString& methodName) {
    GASObjectInterface* self = thisValue.ToObjectInterface(env);
    // No `super` for a value that is no object, or for an object without a prototype: both answer
    // undefined.
    if (!self) return GASScriptValue();
    GASScriptValue realThis = thisValue;
    // A `super` taken inside a `super` call keeps the original object as `this`, not the outer
    // proxy.
    if (GASSuperProxy* outer = GASAsSuperProxy(self)) realThis = outer->GetRealThisValue();
    GASScriptObject* holder = self->GetPrototype();
    if (!holder) return GASScriptValue();
    const GASStringContext context = env->GetContext();
    // With no method name, or when the name is found on no prototype within kMaxPrototypeDepth,
    // the holder stays the object's own prototype.
    if (!methodName.IsEmpty()) {
        // The prototype that holds the running method: `super` starts above it.
        GASScriptObject* p = holder;
        for (int depth = 0; p && depth < GASScriptObject::kMaxPrototypeDepth; ++depth) {
            GASScriptValue found;
            if (p->FindMember(context, methodName, &found)) {
                holder = p;
                break;
            }
            p = p->GetPrototype();
        }
    }
    GASScriptValue constructor;
    // The holder's __constructor__, possibly inherited, is what `super()` calls. For example, if
    // B.prototype was made by `new A()`, NewObject set its __constructor__ to A.
    holder->GetMember(context, env->GetBuiltin(GASBuiltin___constructor__), &constructor);
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    // Lookups through the proxy begin one level above the holder, so `super.m()` skips the running
    // method's own level.
    GASSuperProxy* proxy = new (heap) GASSuperProxy(context, holder->GetPrototype(), realThis, constructor);
    if (!proxy) return GASScriptValue();
    GASScriptValue value(static_cast<GASScriptObject*>(proxy));
    // The creation reference is dropped once the returned value holds the proxy.
    proxy->Release();
    return value;
}

// Builds `arguments` or `super` the first time a body reads the name and stores it on the
// innermost frame so later reads find it there. False for any other name, or when nothing can be
// built.
bool GASRunEnvironment::MakeCallLocal(const GASInternedString& name, GASScriptValue* out) {
    GASActivationFrame* frame = GetFrame(0);
    if (!frame) return false;
    const GASStringContext context = GetContext();
    // A frame that recorded no call (a DefineFunction2 body) builds no `arguments`.
    if (version_ > 4 && !frame->callee.IsUndefined() && context.NamesEqual(name, GetBuiltin(GASBuiltin_arguments))) {
        GASRunEnvironment* caller = frame->callerEnv ? frame->callerEnv : this;
        GASArrayObject* array = GASNewArray(this);
        if (!array) return false;
        for (int i = 0; i < frame->argCount; ++i) {
            // Arguments lie downward from firstArgIndex on the caller's stack; e.g. firstArgIndex
            // 7 with three arguments reads 7, 6 and 5, and an index outside the stack gives
            // undefined.
            const int index = frame->firstArgIndex - i;
            if (index >= 0 && index <= caller->Stack().TopIndex()) array->PushBack(caller->Stack().At(uint32_t(index)));
            else array->PushBack(GASScriptValue());
        }
        const uint8_t hidden = GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly;
        array->SetMemberRaw(context, GetBuiltin(GASBuiltin_callee), frame->callee, hidden);
        GASScriptValue caller2 = frame->caller;
        // A top-level call, with no caller recorded, shows caller as null rather than undefined.
        if (caller2.IsUndefined()) caller2.SetNull();
        array->SetMemberRaw(context, GetBuiltin(GASBuiltin_caller), caller2, hidden);
        GASScriptValue value(static_cast<GASScriptObject*>(array));
        array->Release();
        frame->SetMemberRaw(context, name, value, 0);
        *out = value;
        return true;
    }
    if (version_ > 5 && context.NamesEqual(name, GetBuiltin(GASBuiltin_super))) {
        // A frame without `this` gets no `super`.
        if (frame->thisValue.IsUndefined()) return false;
        GASScriptValue value = GASMakeSuperProxy(this, frame->thisValue, frame->methodName);
        if (value.IsUndefined()) return false;
        frame->SetMemberRaw(context, name, value, 0);
        *out = value;
        return true;
    }
    return false;
}

GASScriptObject* GASRunEnvironment::NewObject(const GASFuncRef& constructor, int count, int firstArg) {
    // A negative firstArg means the arguments start at the stack top.
    if (firstArg < 0) firstArg = stack_.TopIndex();
    GASScriptObject* ctorObject = constructor.function;
    if (!ctorObject || ctorObject->GetObjectType() != GASObjectType_Function) return nullptr;
    const GASStringContext context = GetContext();
    GASGlobalScope* scope = GetGlobalScope();
    // new Object(x): a primitive gets its wrapper, an object is itself.
    if (count == 1 && global_) {
        GASScriptValue objectCtor;
        if (global_->GetMember(context, GetBuiltin(GASBuiltin_Object), &objectCtor) &&
            objectCtor.GetType() == GASScriptValue::FunctionRef && objectCtor.GetFuncRefRaw().function == ctorObject &&
            firstArg >= 0 && firstArg <= stack_.TopIndex()) {
            const GASScriptValue& arg = stack_.At(uint32_t(firstArg));
            if (arg.IsPrimitive() && !arg.IsNull()) {
                // Without its wrapper class the call goes on as for any other argument.
                const GASScriptValue wrapped = WrapPrimitive(uint32_t(stack_.TopIndex() - firstArg));
                if (GASScriptObject* made = wrapped.ToObject(this)) {
                    // As with CreateInstance, the returned object carries one reference for the
                    // caller to release.
                    made->AddRef();
                    return made;
                }
            } else if (arg.GetType() == GASScriptValue::Object || arg.GetType() == GASScriptValue::FunctionRef) {
                GASScriptObject* made = arg.ToObject(this);
                if (made) made->AddRef();
                return made;
            } else if (arg.GetType() == GASScriptValue::Character) {
                // A clip stands for itself; its script object is what `new` hands back.
                GmvScriptCharacter* c = arg.ToCharacter(this);
                GASScriptObject* made = c ? c->QueryScriptObject() : nullptr;
                if (made) made->AddRef();
                return made;
            }
        }
    }
    GASScriptValue prototypeValue;
    ctorObject->GetMember(context, GetBuiltin(GASBuiltin_prototype), &prototypeValue);
    GASScriptObject* prototype = prototypeValue.ToObject(this);
    // A constructor without an object prototype makes instances of Object's prototype.
    if (!prototype && scope) prototype = scope->GetBuiltinPrototype(GASClass_Object);
    GASFunctionObject* factory = static_cast<GASFunctionObject*>(ctorObject);
    // The prototype's `constructor`, when it is a function, chooses the instance type. A script
    // class whose prototype's constructor is a native class therefore gets that native type's
    // instances, while `constructor` below still runs as given.
    if (prototype) {
        GASScriptValue protoCtor;
        if (prototype->GetMember(context, GetBuiltin(GASBuiltin_constructor), &protoCtor) &&
            protoCtor.GetType() == GASScriptValue::FunctionRef) {
            GASScriptObject* f = protoCtor.GetFuncRefRaw().function;
            if (f && f->GetObjectType() == GASObjectType_Function) factory = static_cast<GASFunctionObject*>(f);
        }
    }
    GASScriptObject* instance = factory->CreateInstance(this);
    // A null instance is logged with the class names of both the factory and the constructor, and
    // `new` answers null.
    if (!instance) {
        GASScriptValue factoryValue(static_cast<GASScriptObject*>(factory));
        GASScriptValue ctorValue(ctorObject);
        const GASInternedString factoryName = scope ? scope->FindClassName(this, factory) : GetBuiltin(GASBuiltin_Unknown);
        const GASInternedString ctorName = scope ? scope->FindClassName(this, ctorObject) : GetBuiltin(GASBuiltin_Unknown);
        LogScriptError("Error: %s::CreateNewObject returned NULL during creation of %s class instance.\n",
                       factoryName.ToCStr(), ctorName.ToCStr());
        return nullptr;
    }
    // The prototype and __constructor__ are set before the constructor body runs, so the body can
    // already use its methods and `super`; the body's return value is discarded.
    if (prototype) instance->SetPrototype(context, prototype);
    GASScriptValue ctorValue;
    ctorValue.SetFunctionRef(constructor);
    instance->SetMemberRaw(context, GetBuiltin(GASBuiltin___constructor__), ctorValue,
                           GASMember_DontEnum | GASMember_DontDelete);
    GASScriptValue ignored;
    InvokeFunction(constructor, instance, &ignored, count, firstArg);
    return instance;
}

GASScriptObject* GASRunEnvironment::NewObjectByName(GASObjectInterface* object, const GASInternedString& name,
                                                    int count, int firstArg) {
    if (!object) return nullptr;
    GASScriptValue ctor;
    // Null when the member is missing or is no function.
    if (!object->GetMember(GetContext(), name, &ctor) || !ctor.IsFunction()) return nullptr;
    return NewObject(ctor.ToFunctionRef(this), count, firstArg);
}

GASScriptValue GASRunEnvironment::WrapPrimitive(uint32_t distance) {
    // `distance` counts from the stack top; a missing slot or a missing global object gives
    // undefined.
    GASScriptValue* v = stack_.GetAt(distance);
    if (!v || !global_) return GASScriptValue();
    int classId;
    switch (v->GetType()) {
    case GASScriptValue::Boolean: classId = GASClass_Boolean; break;
    case GASScriptValue::Number:
    case GASScriptValue::Integer: classId = GASClass_Number; break;
    case GASScriptValue::String: classId = GASClass_String; break;
    // Only booleans, numbers and strings are wrapped; any other type gives undefined.
    default: return GASScriptValue();
    }
    const int index = stack_.TopIndex() - int(distance);
    GASScriptObject* made = NewObjectByName(global_, GetBuiltin(classId), 1, index);
    GASScriptValue result;
    if (made) {
        result.SetObject(made);
        // The returned value holds the wrapper, so the creation reference from NewObject is
        // dropped.
        made->Release();
    }
    return result;
}

bool GASRunEnvironment::GetMemberResolved(GASObjectInterface* object, const GASInternedString& name,
                                          GASScriptValue* out) {
    if (!object) return false;
    GASScriptValue holder;
    // Keeps the owner alive while getters or handlers run, in case they drop its last holder.
    holder.SetObjectInterface(object);  // holds the owner for the read
    if (!object->GetMemberInEnv(this, name, out)) {
        // A failed lookup can still report a "__resolve" handler, which then supplies the value;
        // any other failure answers undefined and false.
        if (out->GetType() != GASScriptValue::ResolveHandler) {
            out->SetUndefined();
            return false;
        }
    }
    GASObjectInterface* self = object;
    // Characters pass themselves as the character type, so getters and handlers see the clip as
    // `this`.
    if (GmvScriptCharacter* c = object->GetObjectType() >= GASObjectType_Sprite &&
                                        object->GetObjectType() <= GASObjectType_LastCharacter
                                    ? static_cast<GmvScriptCharacter*>(object)
                                    : nullptr)
        self = c;
    if (out->GetType() == GASScriptValue::Property) {
        const GASScriptValue property = *out;
        GASScriptValue read;
        // A getter/setter property is read by running its getter on the owner; its result replaces
        // the property.
        property.GetPropertyValue(this, self, &read);
        *out = read;
        return true;
    }
    if (out->GetType() == GASScriptValue::ResolveHandler) {
        const GASScriptValue handler = *out;
        const GASScriptValue argument(name);
        GASScriptValue result;
        // The handler gets the missing name as its only argument, and its result is the member's
        // value.
        CallFunctionValue(handler, self, &result, &argument, 1);
        *out = result;
        return true;
    }
    return true;
}

// Script-defined functions.

GASDefinedFunction::GASDefinedFunction(GASRunEnvironment* env, GASActionBlock* block, uint32_t start, uint32_t length,
                                       const GASWithStack& scopeChain, int kind)
    : GASFunctionObject(env->GetContext(), nullptr),
      block_(block),
      scopeChain_(scopeChain),
      start_(start),
      length_(length),
      kind_(kind) {
    // The block is referenced for the function's whole life and released in the destructor.
    block_->AddRef();
    // Only real functions record the clip they were defined in; clip-event handlers always run in
    // the caller's environment.
    if (kind == GASExec_Function || kind == GASExec_Function2) {
        if (GmvScriptCharacter* target = env->GetTarget()) target_.SetObjectInterface(target);
    }
}

GASDefinedFunction::~GASDefinedFunction() { block_->Release(); }

void GASDefinedFunction::VisitChildren(int op) {
    GASFunctionObject::VisitChildren(op);
    GASRefCountCollector::VisitValue(target_, op);
    for (const GASWithEntry& e : scopeChain_) GASRefCountCollector::VisitValue(e.holder, op);
}

void GASDefinedFunction::Finalize() {
    GASFunctionObject::Finalize();
    target_.DropRefsSkippingObjects();
    for (GASWithEntry& e : scopeChain_) {
        e.holder.DropRefsSkippingObjects();
        // The raw object pointer is cleared along with the holder so no entry points at a
        // finalized object.
        e.object = nullptr;
    }
}

GASScriptObject* GASDefinedFunction::CreateInstance(GASRunEnvironment* env) {
    GMemoryHeap* heap = GetCollector() ? GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    return new (heap) GASScriptObject(env->GetContext(), nullptr);
}

GASRunEnvironment* GASDefinedFunction::GetEnvironment(GASRunEnvironment* callerEnv) const {
    // Runs in the defining clip's environment, falling back to the caller's when the clip is gone,
    // has no environment, or is unloaded.
    GmvScriptCharacter* c = target_.ToCharacter(callerEnv);
    GASRunEnvironment* env = c ? c->QueryEnvironment() : nullptr;
    if (!env) return callerEnv;
    GmvScriptCharacter* t = env->GetTarget();
    if (t && t->HasStateFlag(GmvCharacter::State_Unloaded)) return callerEnv;
    return env;
}

void GASDefinedFunction::Invoke(const GASCallContext& call) {
    GASRunEnvironment* env = GetEnvironment(call.env);
    GASExecutionBudget* budget = Gmv_GetExecutionBudget(env);
    // An exhausted budget skips the body and leaves the result untouched.
    if (budget->exhausted) return;
    if (!env->EnterCall()) return;  // 255 bodies nested on one environment: undefined
    // The nesting check comes after EnterCall, so this path must call LeaveCall itself.
    if (budget->bodyDepth >= budget->bodyLimit) {
        env->LeaveCall();
        env->LogScriptError("Error: %u script function calls are nested; the call returns undefined\n",
                            unsigned(budget->bodyLimit));
        return;
    }
    ++budget->bodyDepth;
    // Keeps the function alive until the call finishes, even if the body drops its last holder.
    AddRef();
    // The frame count before Prepare, which Cleanup restores to discard every frame the call
    // added.
    const uint32_t frameCount = env->GetFrameCount();
    GASScriptValue superValue;
    Prepare(env, call, &superValue);
    GASScriptValue result;
    block_->Execute(env, start_, length_, &result, &scopeChain_, kind_);
    *call.result = result;
    Cleanup(env, frameCount);
    --budget->bodyDepth;
    env->LeaveCall();
    Release();
}

void GASDefinedFunction::Prepare(GASRunEnvironment* env, const GASCallContext& call, GASScriptValue* superValue) {
    const GASStringContext context = env->GetContext();
    // Pushed first so GetFunction(1) during the body is the calling function.
    env->PushFunction(this);
    // A clip-event handler has no locals of its own: its names live on the clip.
    GASActivationFrame* frame = nullptr;
    if (kind_ == GASExec_Function || kind_ == GASExec_Function2) frame = env->PushActivationFrame();
    else env->SetFrameCount(env->GetFrameCount() + 1);
    if (frame && call.function.bound) {
        // A bound closure becomes the frame's parent scope and takes a reference for it.
        call.function.bound->AddRef();
        frame->parent = call.function.bound;
    }
    GASScriptValue thisValue;
    if (call.thisObject) thisValue.SetObjectInterface(call.thisObject);
    GASScriptValue effectiveThis = thisValue;
    if (GASSuperProxy* super = GASAsSuperProxy(call.thisObject)) effectiveThis = super->GetRealThisValue();
    // Reads argument i from the caller's stack below firstArgIndex; missing or out-of-stack
    // arguments are undefined.
    auto argument = [&](int i) -> GASScriptValue {
        if (i >= call.argCount) return GASScriptValue();
        const int index = call.firstArgIndex - i;
        if (index < 0 || index > call.env->Stack().TopIndex()) return GASScriptValue();
        return call.env->Stack().At(uint32_t(index));
    };
    // What `super` and `arguments` are built from when the body reads them by name. A
    // DefineFunction2 body has them only as the locals and registers its flags ask for.
    const int version = env->GetVersion();
    // The data MakeCallLocal needs: `super` data from version 6, and `arguments` data from version
    // 5, matching its gates.
    if (frame && kind_ != GASExec_Function2) {
        if (version >= 6) {
            frame->thisValue = thisValue;
            frame->methodName = call.methodName;
        }
        if (version >= 5) {
            frame->callerEnv = call.env;
            frame->argCount = call.argCount;
            frame->firstArgIndex = call.firstArgIndex;
            frame->callee.SetObject(this);
            if (GASScriptObject* caller = env->GetFunction(1)) frame->caller.SetObject(caller);
            else frame->caller.SetNull();
        }
    }
    if (kind_ != GASExec_Function2) {
        env->SetLocal(env->GetBuiltin(GASBuiltin_this), effectiveThis);
        // Parameters without a matching argument are set to undefined.
        for (size_t i = 0; i < parameters.size(); ++i) env->SetLocal(parameters[i].name, argument(int(i)));
        return;
    }
    // A parameter with register 0 becomes a named local; one whose register is beyond
    // registerCount is dropped.
    env->PushLocalRegisters(registerCount);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& p = parameters[i];
        if (p.reg && p.reg < registerCount) env->GetLocalRegister(p.reg) = argument(int(i));
        else if (p.reg) continue;  // a register the function does not have
        else env->SetLocal(p.name, argument(int(i)));
    }
    // Preloads fill registers from 1 in a fixed order: this, arguments, super, _root, _parent,
    // _global. Each set flag uses the next number even past registerCount, so Preload_This with
    // Preload_Global gives r1 and r2.
    uint32_t reg = 1;
    auto nextRegister = [&](const GASScriptValue& v) {
        if (reg < registerCount) env->GetLocalRegister(reg) = v;
        ++reg;
    };
    // `super` is made only when the body may read it.
    if ((flags & Preload_Super) || !(flags & Suppress_Super))
        *superValue = GASMakeSuperProxy(env, thisValue, call.methodName);
    if (flags & Preload_This) nextRegister(effectiveThis);
    if (!(flags & Suppress_This)) env->SetLocal(env->GetBuiltin(GASBuiltin_this), effectiveThis);
    // One array serves both the register and the local, but callee and caller are added only when
    // the local is exposed.
    if ((flags & Preload_Arguments) || !(flags & Suppress_Arguments)) {
        GASScriptValue args;
        if (GASArrayObject* array = GASNewArray(env)) {
            for (int i = 0; i < call.argCount; ++i) array->PushBack(argument(i));
            args.SetObject(array);
            array->Release();
        }
        if (flags & Preload_Arguments) nextRegister(args);
        if (!(flags & Suppress_Arguments)) {
            if (GASScriptObject* array = args.ToObject(env)) {
                const uint8_t hidden = GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly;
                array->SetMemberRaw(context, env->GetBuiltin(GASBuiltin_callee), GASScriptValue(this), hidden);
                GASScriptValue caller;
                if (GASScriptObject* f = env->GetFunction(1)) caller.SetObject(f);
                else caller.SetNull();
                array->SetMemberRaw(context, env->GetBuiltin(GASBuiltin_caller), caller, hidden);
            }
            env->SetLocal(env->GetBuiltin(GASBuiltin_arguments), args);
        }
    }
    if (flags & Preload_Super) nextRegister(*superValue);
    if (!(flags & Suppress_Super)) env->SetLocal(env->GetBuiltin(GASBuiltin_super), *superValue);
    GmvScriptCharacter* target = env->GetTarget();
    if (flags & Preload_Root) {
        GASScriptValue root;
        // `_root` is level 0 of the target; with no target the register gets undefined.
        if (GmvScriptCharacter* r = target ? target->QueryLevelRoot(0) : nullptr) root.SetObjectInterface(r);
        nextRegister(root);
    }
    if (flags & Preload_Parent) {
        GASScriptValue parent;
        // `_parent` is looked up like a variable, silently, so a clip without a parent gives
        // undefined.
        env->GetVariable(env->GetBuiltin(GASBuiltin__parent), &parent, nullptr, nullptr, nullptr,
                         GASVariableRequest::No_Message);
        nextRegister(parent);
    }
    if (flags & Preload_Global) {
        GASScriptValue global;
        if (env->GetGlobalObject()) global.SetObject(env->GetGlobalObject());
        nextRegister(global);
    }
}

void GASDefinedFunction::Cleanup(GASRunEnvironment* env, uint32_t frameCount) {
    // Closures made during the call no longer see its `this` and `super`.
    if (GASActivationFrame* frame = env->GetFrame(0)) {
        const GASStringContext context = env->GetContext();
        if (kind_ != GASExec_Function2 || !(flags & Suppress_This))
            if (GASScriptValue* slot = frame->FindLocal(context, env->GetBuiltin(GASBuiltin_this))) slot->SetUndefined();
        if (kind_ != GASExec_Function2 || !(flags & Suppress_Super))
            if (GASScriptValue* slot = frame->FindLocal(context, env->GetBuiltin(GASBuiltin_super))) slot->SetUndefined();
    }
    // Restoring the count drops the activation frame or frame slot Prepare added.
    env->SetFrameCount(frameCount);
    if (kind_ == GASExec_Function2) env->PopLocalRegisters(registerCount);
    // Popped last, matching Prepare's first push.
    env->PopFunction();
}
