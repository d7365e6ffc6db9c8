/*
 * Builds and keeps the script world of one movie root. Init makes the global object and links the
 * Object and Function prototypes and constructors to each other. It then adds the global functions
 * and the key object, creates the package objects, and stores a placeholder for each lazily made
 * class; GetOrCreateClass runs that class's factory the first time it is asked for. Prototypes sit
 * in a counted id table that GetBuiltinPrototype fills through GetOrCreateClass when an id is
 * missing. The scope owns the global object, which reads the extensions switch back from the
 * scope, so DetachScope always comes before the global's release.
 */
#include "movieplayer/script/GASGlobalScope.h"

#include <cstring>
#include <string>

#include "movieplayer/core/GmvMovieClipMethods.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBitmapData.h"
#include "movieplayer/script/GASBitmapFilters.h"
#include "movieplayer/script/GASBooleanObject.h"
#include "movieplayer/script/GASButtonClass.h"
#include "movieplayer/script/GASColorObject.h"
#include "movieplayer/script/GASCoreClasses.h"
#include "movieplayer/script/GASDateObject.h"
#include "movieplayer/script/GASExternalInterface.h"
#include "movieplayer/script/GASGeomClasses.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/script/GASKeyObject.h"
#include "movieplayer/script/GASLoaders.h"
#include "movieplayer/script/GASMath.h"
#include "movieplayer/script/GASMouse.h"
#include "movieplayer/script/GASNumberObject.h"
#include "movieplayer/script/GASSelection.h"
#include "movieplayer/script/GASSharedObject.h"
#include "movieplayer/script/GASStage.h"
#include "movieplayer/script/GASStringObject.h"
#include "movieplayer/script/GASSystemObjects.h"
#include "movieplayer/text/GASTextFormatObject.h"
#include "movieplayer/text/GASTextSnapshotObject.h"
#include "movieplayer/text/GmvTextField.h"

// The registration order is fixed: in `_global` Math, Array, Number, String, Boolean, Color,
// Button, MovieClipLoader, LoadVars, Stage, Selection, AsBroadcaster, Mouse, TextField,
// TextFormat, TextSnapshot, Date, SharedObject; then "flash.geom" Transform, Matrix, Point,
// Rectangle, ColorTransform; "System" capabilities, IME; "flash.external" ExternalInterface;
// "flash.display" BitmapData; "flash.filters" BitmapFilter, DropShadowFilter, GlowFilter,
// BlurFilter. Classes are added in blocks, each in that order; no script sees the order, as
// every member of `_global` is hidden.
const GASLazyClassEntry kGASLazyClasses[] = {
    {nullptr, "Array", &GASMakeArrayClass},
    // The wrappers, Math, Color, the view, focus and input objects and the host channel.
    {nullptr, "Math", &GASMakeMathClass},
    {nullptr, "Number", &GASMakeNumberClass},
    {nullptr, "String", &GASMakeStringClass},
    {nullptr, "Boolean", &GASMakeBooleanClass},
    {nullptr, "Color", &GASMakeColorClass},
    {nullptr, "Button", &GASMakeButtonClass},
    {nullptr, "Stage", &GASMakeStageClass},
    {nullptr, "Selection", &GASMakeSelectionClass},
    {nullptr, "AsBroadcaster", &GASMakeAsBroadcasterClass},
    {nullptr, "Mouse", &GASMakeMouseClass},
    {nullptr, "TextField", &GASMakeTextFieldClass},
    {nullptr, "TextFormat", &GASMakeTextFormatClass},
    {nullptr, "MovieClip", &GmvMakeMovieClipClass},
    {"flash.external", "ExternalInterface", &GASMakeExternalInterfaceClass},
    // flash.geom, Date, SharedObject, System, filters, BitmapData and the loaders.
    {nullptr, "MovieClipLoader", &GASMakeMovieClipLoaderClass},
    {nullptr, "LoadVars", &GASMakeLoadVarsClass},
    {nullptr, "TextSnapshot", &GASMakeTextSnapshotClass},
    {nullptr, "Date", &GASMakeDateClass},
    {nullptr, "SharedObject", &GASMakeSharedObjectClass},
    {"flash.geom", "Transform", &GASMakeTransformClass},
    {"flash.geom", "Matrix", &GASMakeMatrixClass},
    {"flash.geom", "Point", &GASMakePointClass},
    {"flash.geom", "Rectangle", &GASMakeRectangleClass},
    {"flash.geom", "ColorTransform", &GASMakeColorTransformClass},
    {"System", "capabilities", &GASMakeCapabilitiesClass},
    {"System", "IME", &GASMakeIMEClass},
    {"flash.display", "BitmapData", &GASMakeBitmapDataClass},
    {"flash.filters", "BitmapFilter", &GASMakeBitmapFilterClass},
    {"flash.filters", "DropShadowFilter", &GASMakeDropShadowFilterClass},
    {"flash.filters", "GlowFilter", &GASMakeGlowFilterClass},
    {"flash.filters", "BlurFilter", &GASMakeBlurFilterClass},
};
// The element count of the table, 32 as listed; Init and GetOrCreateClass loop over it by this
// count, so a new line in the table needs no other change.
const size_t kGASLazyClassCount = sizeof(kGASLazyClasses) / sizeof(kGASLazyClasses[0]);

namespace {

// The members the game places in `_global` that survive a restart of the world.
const char* const kKeptGlobals[] = {"gfxPlayer", "gfxLanguage", "gfxArg"};
// Written with the extensions version while gfxExtensions is on, and deleted when it is turned
// off.
const char* const kVersionMember = "gfxVersion";
// Init creates these before the lazy classes, so each package exists even before any of its
// classes is used; GetPackage splits a dotted name, so "flash.geom" makes `flash` and then `geom`
// inside it.
const char* const kPackages[] = {"flash.geom", "System", "flash.external", "flash.display", "flash.filters"};

// Every allocation here goes to the collector's heap, or to the global heap when there is no
// collector or it has no heap.
GMemoryHeap* HeapOf(GASRefCountCollector* collector) {
    return collector && collector->GetHeap() ? collector->GetHeap() : GMemoryHeap::GetGlobalHeap();
}

// Records each visited member's name and flags so Init can change the flags after the walk rather
// than during it.
class FlagAdder : public GASMemberVisitor {
public:
    explicit FlagAdder(std::vector<std::pair<GASInternedString, uint8_t>>* out) : out_(out) {}
    void Visit(const GASInternedString& name, const GASScriptValue&, uint8_t flags) override {
        out_->emplace_back(name, flags);
    }

private:
    std::vector<std::pair<GASInternedString, uint8_t>>* out_;
};

// Finds the first member of `_global` that holds the object itself, directly or as a function, or
// a function whose prototype is the object. For example, a member "Array" holding a function whose
// prototype is the object yields "Array.prototype".
class ValueFinder : public GASMemberVisitor {
public:
    ValueFinder(GASRunEnvironment* env, GASObjectInterface* object) : env_(env), object_(object) {}
    void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t) override {
        // Once a name is found, later members are ignored, so the first match in visit order wins.
        if (!found.IsEmpty()) return;
        GASObjectInterface* held = value.GetObjectRaw();
        // A function reference keeps its object in the reference, not in the raw object slot.
        if (value.GetType() == GASScriptValue::FunctionRef) held = value.GetFuncRefRaw().function;
        if (held && held == object_) {
            found = name;
            return;
        }
        // The prototype is looked up only after the direct comparison failed for this member.
        if (value.GetType() == GASScriptValue::FunctionRef && value.GetFuncRefRaw().function) {
            GASScriptValue prototype;
            GASScriptObject* f = value.GetFuncRefRaw().function;
            if (f->FindMember(env_->GetContext(), env_->GetBuiltin(GASBuiltin_prototype), &prototype) &&
                prototype.GetObjectRaw() == object_) {
                std::string text(name.ToCStr());
                text += ".prototype";
                found = env_->GetStrings()->Intern(text.c_str());
            }
        }
    }
    GASInternedString found;

private:
    GASRunEnvironment* env_;
    GASObjectInterface* object_;
};

constexpr int kBuiltinNoInvisibleAdvance = 70;

// A value's truth for native writes that may come without a running environment.
bool TruthOf(const GASStringContext& context, const GASScriptValue& value) {
    // With a running environment the script's own conversion decides.
    if (context.env) return value.ToBool(context.env);
    // Without one, booleans keep their value, numbers are true when not zero, and any other value,
    // strings and objects included, is true unless it is undefined or null.
    if (value.GetType() == GASScriptValue::Boolean) return value.GetBoolRaw();
    if (value.IsNumeric()) return value.ToNumber(nullptr) != 0;
    return !value.IsUndefined() && !value.IsNull();
}

// The instance factory of the Object constructor: a plain object made with a null prototype on the
// environment collector's heap.
GASScriptObject* MakePlainObject(GASRunEnvironment* env) {
    return new (HeapOf(env->GetCollector())) GASScriptObject(env->GetContext(), nullptr);
}

}  // namespace

// The global object.

GASGlobalObject::GASGlobalObject(const GASStringContext& context, GASGlobalScope* scope)
    : GASScriptObject(context, nullptr), scope_(scope) {}

// gfxExtensions reads from the scope's state: 1 gives true, 2 gives false, and 0 (never set, or
// cleared by Reset) reports the member as missing.
bool GASGlobalObject::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    if (scope_ && name == context.GetBuiltin(GASBuiltin_gfxExtensions)) {
        switch (scope_->GetExtensionsState()) {
        case 1: out->SetBool(true); return true;
        case 2: out->SetBool(false); return true;
        default: return false;
        }
    }
    return GASScriptObject::GetMember(context, name, out);
}

bool GASGlobalObject::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    // Sends the same name to GetMember so that reads with and without an environment give the same
    // answer.
    if (scope_ && name == env->GetBuiltin(GASBuiltin_gfxExtensions)) return GetMember(env->GetContext(), name, out);
    return GASScriptObject::GetMemberInEnv(env, name, out);
}

bool GASGlobalObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                const GASScriptValue& value, uint8_t newMemberFlags) {
    // Writing gfxExtensions sets the scope state to 1 or 2 and writes or deletes gfxVersion to
    // match. The name itself then holds only an unset value, so reads depend on the scope state
    // alone.
    if (scope_ && name == context.GetBuiltin(GASBuiltin_gfxExtensions)) {
        const bool on = TruthOf(context, value);
        scope_->SetExtensionsState(on ? 1 : 2);
        const GASInternedString version = context.strings->Intern(kVersionMember);
        if (on) GASScriptObject::SetMemberRaw(context, version, GASScriptValue(context.strings->Intern(
                                                                    GASGlobalScope::kExtensionsVersion)), 0);
        else GASScriptObject::DeleteMember(context, version);
        return GASScriptObject::SetMemberRaw(context, name, GASScriptValue::MakeUnset(), newMemberFlags);
    }
    // While the state is 1, a write to the built-in name with this constant's number also sets the
    // owner's flag from the value's truth. The value is still stored normally below; with the
    // state at 0 or 2 the write only stores it.
    if (scope_ && scope_->GetExtensionsState() == 1 && name == context.GetBuiltin(kBuiltinNoInvisibleAdvance)) {
        if (MovieImpl* owner = scope_->GetOwner())
            owner->SetFlag(MovieImpl::Flag_NoInvisibleAdvance, TruthOf(context, value));
    }
    return GASScriptObject::SetMember(context, name, value, newMemberFlags);
}

// Prototype objects.

GASPrototypeObject::~GASPrototypeObject() {
    // Drops the one reference held for each interface, last entry first.
    for (auto it = interfaces_.rbegin(); it != interfaces_.rend(); ++it)
        if (*it) (*it)->Release();
}

void GASPrototypeObject::SetInterfaceCount(int count) {
    // A negative count is treated as zero. Shrinking releases the dropped entries before the
    // resize, and growing fills with null.
    if (count < 0) count = 0;
    for (size_t i = size_t(count); i < interfaces_.size(); ++i)
        if (interfaces_[i]) interfaces_[i]->Release();
    interfaces_.resize(size_t(count), nullptr);
}

void GASPrototypeObject::AddInterface(const GASStringContext& context, int index, GASScriptObject* interfaceFunction) {
    // Ignored for a null function or an index outside the list, so SetInterfaceCount must come
    // first. Also ignored when the function has no prototype or the prototype is not an object.
    if (!interfaceFunction || index < 0 || size_t(index) >= interfaces_.size()) return;
    GASScriptValue prototype;
    if (!interfaceFunction->GetMember(context, context.GetBuiltin(GASBuiltin_prototype), &prototype)) return;
    GASScriptObject* p = prototype.GetObjectRaw();
    if (!p) return;
    // The prototype object, not the function, is stored. AddRef comes before releasing the old
    // entry, so storing the same object again keeps it alive.
    p->AddRef();
    if (interfaces_[size_t(index)]) interfaces_[size_t(index)]->Release();
    interfaces_[size_t(index)] = p;
}

void GASPrototypeObject::VisitChildren(int op) {
    GASScriptObject::VisitChildren(op);
    // Reports each interface to the collector so references through the list are seen.
    for (GASScriptObject* i : interfaces_) GASRefCountCollector::VisitObject(i, op);
}

void GASPrototypeObject::Finalize() {
    GASScriptObject::Finalize();
    // Emptied here, so the destructor has nothing left to release after finalizing.
    interfaces_.clear();
}

// The scope.

GASGlobalScope::GASGlobalScope(MovieImpl* owner, GASStringTable* strings, GASRefCountCollector* collector)
    : owner_(owner), strings_(strings), collector_(collector) {
    // The scope is usable once constructed; after Reset, Init can be called again with a new
    // owner.
    Init(owner);
}

GASGlobalScope::~GASGlobalScope() {
    ReleaseTables();
    if (global_) {
        // Detached before release, so a global object still held elsewhere no longer reaches this
        // scope.
        static_cast<GASGlobalObject*>(global_)->DetachScope();
        global_->Release();
        global_ = nullptr;
    }
}

void GASGlobalScope::ReleaseTables() {
    // Drops one reference per prototype and per constructor that was made; entries never made hold
    // null.
    for (auto& [id, prototype] : prototypes_) prototype->Release();
    prototypes_.clear();
    for (ClassEntry& e : classes_)
        if (e.constructor) e.constructor->Release();
    classes_.clear();
    registered_.clear();
}

void GASGlobalScope::Init(MovieImpl* owner) {
    owner_ = owner;
    const GASStringContext context = Context();
    GMemoryHeap* heap = HeapOf(collector_);
    // After Reset with keepGlobal, the new global holding the kept members is reused here.
    if (!global_) global_ = new (heap) GASGlobalObject(context, this);
    if (!global_) return;
    // Object and Function first: every other object links to their prototypes.
    GASPrototypeObject* objectProto = new (heap) GASPrototypeObject(context, nullptr);
    SetBuiltinPrototype(GASClass_Object, objectProto);
    GASPrototypeObject* functionProto = new (heap) GASPrototypeObject(context, objectProto);
    SetBuiltinPrototype(GASClass_Function, functionProto);
    // MakeNativeFunction takes Function.prototype from the table, so these calls must come after
    // SetBuiltinPrototype for Function.
    GASNativeFunction* objectCtor = MakeNativeFunction(&GASObjectConstructor);
    GASNativeFunction* functionCtor = MakeNativeFunction(&GASFunctionConstructor);
    objectCtor->SetInstanceFactory(&MakePlainObject);
    AddNativeMethods(objectProto, kGASObjectMethods, GASMember_DontEnum);
    AddNativeMethods(objectCtor, kGASObjectStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    AddNativeMethods(functionProto, kGASFunctionMethods, GASMember_DontEnum);
    const uint8_t links = GASMember_DontEnum | GASMember_DontDelete;
    // Each prototype's constructor member and each constructor's prototype member point at each
    // other, and scripts can neither enumerate nor delete these links.
    objectProto->SetMemberRaw(context, GetBuiltin(GASBuiltin_constructor), GASScriptValue(objectCtor), links);
    objectCtor->SetMemberRaw(context, GetBuiltin(GASBuiltin_prototype), GASScriptValue(objectProto), links);
    functionProto->SetMemberRaw(context, GetBuiltin(GASBuiltin_constructor), GASScriptValue(functionCtor), links);
    functionCtor->SetMemberRaw(context, GetBuiltin(GASBuiltin_prototype), GASScriptValue(functionProto), links);
    // SetBuiltinPrototype took its own references, so the table now keeps both prototypes alive.
    objectProto->Release();
    functionProto->Release();
    // The global functions, in their fixed order.
    AddNativeMethods(global_, kGASGlobalFunctions, 0);
    global_->SetMemberRaw(context, GetBuiltin(GASBuiltin_Object), GASScriptValue(objectCtor), 0);
    global_->SetMemberRaw(context, GetBuiltin(GASBuiltin_Function), GASScriptValue(functionCtor), 0);
    // `_global` now holds both constructors, so the local references go.
    objectCtor->Release();
    functionCtor->Release();
    // The keyboard's object exists from the start: the movie root's key events reach it.
    if (GASKeyObject* key = GASMakeKeyObject(this)) {
        global_->SetMemberRaw(context, GetBuiltin(GASClass_Key), GASScriptValue(static_cast<GASScriptObject*>(key)), 0);
        key->Release();
    }
    // The lazily made classes, then the packages and theirs.
    for (const char* package : kPackages) GetPackage(global_, GetBuiltinPrototype(GASClass_Object), package);
    for (size_t i = 0; i < kGASLazyClassCount; ++i) {
        const GASLazyClassEntry& e = kGASLazyClasses[i];
        GASScriptObject* container =
            e.package ? GetPackage(global_, GetBuiltinPrototype(GASClass_Object), e.package) : global_;
        // RegisterLazyClass ignores a name that is already registered.
        if (container) RegisterLazyClass(container, strings_->Intern(e.name), e.factory);
    }
    // Nothing of the built-in world shows in a for-in over `_global`.
    std::vector<std::pair<GASInternedString, uint8_t>> members;
    FlagAdder adder(&members);
    global_->VisitMembers(context, &adder, GASVisit_Hidden);
    // The loop covers the global functions, the constructors, the key object, the placeholders and
    // the package roots such as "flash" and "System".
    for (auto& [name, flags] : members) global_->SetMemberFlags(context, name, uint8_t(flags | GASMember_DontEnum));
}

void GASGlobalScope::Reset(bool keepGlobal) {
    const GASStringContext context = Context();
    // The tables are emptied first, so every class is made again after the next Init.
    ReleaseTables();
    GASScriptObject* old = global_;
    global_ = nullptr;
    // A new global is made only when asked and when there was one. It gets just the kept names
    // that existed; a missing name is not created.
    if (keepGlobal && old) {
        GMemoryHeap* heap = HeapOf(collector_);
        global_ = new (heap) GASGlobalObject(context, this);
        for (const char* name : kKeptGlobals) {
            GASScriptValue v;
            const GASInternedString n = strings_->Intern(name);
            if (global_ && old->GetMember(context, n, &v)) global_->SetMemberRaw(context, n, v, 0);
        }
    }
    if (old) {
        static_cast<GASGlobalObject*>(old)->DetachScope();
        old->Release();
    }
    // The new global stays unfilled until Init, which reuses it and rebuilds the prototypes.
    extensions_ = 0;
    owner_ = nullptr;
}

GASScriptObject* GASGlobalScope::GetBuiltinPrototype(int classId) {
    // Found in the table first.
    for (auto& [id, prototype] : prototypes_)
        if (id == classId) return prototype;
    // Outside the id range there is no class to make.
    if (classId <= 0 || classId > GASClass_Last) return nullptr;
    // Makes the class named by the built-in string with this number, expecting its factory to
    // store the prototype. An id whose name has no lazy entry gives null.
    if (!GetOrCreateClass(GetBuiltin(classId))) return nullptr;
    for (auto& [id, prototype] : prototypes_)
        if (id == classId) return prototype;
    return nullptr;
}

GASScriptObject* GASGlobalScope::GetBuiltinPrototypeRef(GASRunEnvironment* env, int classId) {
    // Prefers the prototype reachable through `_global`'s constructor, so a script that replaced
    // the constructor or its prototype gets its own. It falls back to the table when that path
    // yields no object.
    if (global_ && classId > 0 && classId <= GASClass_Last) {
        GASScriptValue ctor;
        const GASStringContext context = env->GetContext();
        if (global_->GetMember(context, GetBuiltin(classId), &ctor) && ctor.GetType() == GASScriptValue::FunctionRef) {
            GASScriptValue prototype;
            GASScriptObject* f = ctor.GetFuncRefRaw().function;
            if (f && f->GetMember(context, GetBuiltin(GASBuiltin_prototype), &prototype))
                if (GASScriptObject* p = prototype.GetObjectRaw()) return p;
        }
    }
    return GetBuiltinPrototype(classId);
}

void GASGlobalScope::SetBuiltinPrototype(int classId, GASScriptObject* prototype) {
    // AddRef comes before the old entry's release, so setting the same object again is harmless.
    // An id already present is replaced in place, and a new id is appended.
    if (prototype) prototype->AddRef();
    for (auto& [id, p] : prototypes_) {
        if (id != classId) continue;
        if (p) p->Release();
        p = prototype;
        return;
    }
    prototypes_.emplace_back(classId, prototype);
}

GASScriptObject* GASGlobalScope::GetOrCreateClass(const GASInternedString& name) {
    for (ClassEntry& e : classes_) {
        if (e.name != name) continue;
        // A factory whose table line names a package makes its class inside that package;
        // otherwise the class goes in `_global`. The last matching line wins.
        if (!e.constructor) {
            GASScriptObject* container = global_;
            for (size_t i = 0; i < kGASLazyClassCount; ++i)
                if (kGASLazyClasses[i].factory == e.factory && kGASLazyClasses[i].package)
                    container = GetPackage(global_, GetBuiltinPrototype(GASClass_Object), kGASLazyClasses[i].package);
            // A factory that fails leaves null, so the next call tries again. The constructor is
            // returned without an extra reference.
            e.constructor = e.factory(this, container, name);
        }
        return e.constructor;
    }
    return nullptr;
}

void GASGlobalScope::RegisterLazyClass(GASScriptObject* container, const GASInternedString& name,
                                       GASClassFactory factory) {
    for (const ClassEntry& e : classes_)
        if (e.name == name) return;
    classes_.push_back({name, factory, nullptr});
    GASScriptValue lazy;
    // A placeholder value carrying the class name, which stands in the container until the class
    // is made.
    lazy.SetBuiltinClass(name);
    container->SetMemberRaw(Context(), name, lazy, 0);
}

GASNativeFunction* GASGlobalScope::MakeNativeFunction(GASNativeCallback callback) {
    GASScriptObject* functionProto = nullptr;
    // Before Function.prototype is in the table, the function gets a null prototype.
    for (auto& [id, p] : prototypes_)
        if (id == GASClass_Function) functionProto = p;
    return new (HeapOf(collector_)) GASNativeFunction(Context(), callback, functionProto);
}

void GASGlobalScope::AddNativeMethods(GASObjectInterface* object, const GASNativeMethod* table, uint8_t flags) {
    const GASStringContext context = Context();
    // Stops at the entry with a null name; a function that could not be made is skipped.
    for (const GASNativeMethod* m = table; m->name; ++m) {
        GASNativeFunction* f = MakeNativeFunction(m->callback);
        if (!f) continue;
        object->SetMemberRaw(context, strings_->Intern(m->name), GASScriptValue(static_cast<GASScriptObject*>(f)),
                             flags);
        // The member now holds the function, so the creation reference is dropped.
        f->Release();
    }
}

GASScriptObject* GASGlobalScope::GetPackage(GASScriptObject* start, GASScriptObject* prototype,
                                            const char* dottedName) {
    const GASStringContext context = Context();
    GASScriptObject* current = start;
    const char* p = dottedName;
    // Walks the dotted name one segment at a time, reusing a member that holds an object and
    // otherwise writing a new object with the given prototype. For "flash.filters" with `flash`
    // present, only `filters` is made; an empty name returns the start object.
    while (current && *p) {
        const char* dot = std::strchr(p, '.');
        size_t length = dot ? size_t(dot - p) : std::strlen(p);
        // A segment is interned from at most 255 characters, but the walk still moves past its
        // full length.
        const GASInternedString part = strings_->Intern(p, length > 255 ? 255 : length);
        GASScriptValue v;
        if (current->GetMember(context, part, &v) && v.GetObjectRaw()) {
            current = v.GetObjectRaw();
        } else {
            GASScriptObject* made = new (HeapOf(collector_)) GASScriptObject(context, prototype);
            if (!made) return nullptr;
            current->SetMemberRaw(context, part, GASScriptValue(made), 0);
            made->Release();
            current = made;
        }
        p += length;
        if (*p == '.') ++p;
    }
    return current;
}

bool GASGlobalScope::SetRegisteredClass(const GASStringContext& context, const GASInternedString& symbol,
                                        const GASFuncRef& function) {
    GASScriptValue value(function);
    // Names are compared by the context's NamesEqual. A match is replaced in place, otherwise the
    // entry is appended, and the call always reports success.
    for (RegisteredClass& r : registered_) {
        if (!context.NamesEqual(r.symbol, symbol)) continue;
        r.function = value;
        return true;
    }
    registered_.push_back({symbol, value});
    return true;
}

bool GASGlobalScope::GetRegisteredClass(const GASStringContext& context, const GASInternedString& symbol,
                                        GASFuncRef* out) {
    // `out` is left untouched when no entry matches.
    for (RegisteredClass& r : registered_) {
        if (!context.NamesEqual(r.symbol, symbol)) continue;
        *out = r.function.GetFuncRefRaw();
        return true;
    }
    return false;
}

bool GASGlobalScope::RemoveRegisteredClass(const GASStringContext& context, const GASInternedString& symbol) {
    // SetRegisteredClass never adds a second entry for the same name, so removing the first match
    // is enough.
    for (auto it = registered_.begin(); it != registered_.end(); ++it) {
        if (!context.NamesEqual(it->symbol, symbol)) continue;
        registered_.erase(it);
        break;
    }
    // A name that had no class ends as asked, too.
    return true;
}

GASInternedString GASGlobalScope::FindClassName(GASRunEnvironment* env, GASObjectInterface* object) {
    // The Unknown built-in name is returned when there is no global, no object or no match.
    if (!global_ || !object) return GetBuiltin(GASBuiltin_Unknown);
    ValueFinder finder(env, object);
    global_->VisitMembers(env->GetContext(), &finder, GASVisit_Hidden);
    return finder.found.IsEmpty() ? GetBuiltin(GASBuiltin_Unknown) : finder.found;
}

