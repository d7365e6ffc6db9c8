/*
 * Implements the script SharedObject class, which holds named data that the movie requests layer
 * can load from and save to a persistent store. getLocal joins the local path and name into a key
 * and checks the constructor's cache. On a miss it builds an object, validates the name, and has
 * the store replay saved data through a Loader into a fresh data object. Only a successful load is
 * cached. flush and clear walk that data through GASSharedDataWriter into a store writer, and
 * getSize walks it through GASSharedDataSizer. Scripts cannot assign the data member directly, so
 * SetData is the only way to replace it.
 */
#include "movieplayer/script/GASSharedObject.h"

#include <charconv>
#include <cstring>

#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASMovieRequests.h"

namespace {

// GASNewClassObject and the GASThisAs checks both use this name, so getLocal goes through the
// class registered under it.
constexpr const char* kClassName = "SharedObject";

// The constructor of the class, which also keeps every shared object handed out, by
// "localPath:name", for the life of the global scope.
class SharedObjectConstructor : public GASNativeFunction {
public:
    using GASNativeFunction::GASNativeFunction;
    // The scan is linear over all entries and compares interned keys. Entries are removed only
    // when the constructor is finalized.
    GASScriptObject* Find(const GASInternedString& key) const {
        for (const auto& [k, v] : cache_)
            if (k == key) return v.GetObjectRaw();
        return nullptr;
    }
    // Does not check for duplicates, so getLocal always calls Find first.
    void Insert(const GASInternedString& key, GASScriptObject* object) { cache_.emplace_back(key, GASScriptValue(object)); }
    // Reporting the cached values to the collector keeps every cached shared object reachable
    // through the constructor.
    void VisitChildren(int op) override {
        GASNativeFunction::VisitChildren(op);
        for (const auto& entry : cache_) GASRefCountCollector::VisitValue(entry.second, op);
    }
    // The base class finalizes first. Then the cached values drop their references and the cache
    // is emptied.
    void Finalize() override {
        GASNativeFunction::Finalize();
        for (auto& entry : cache_) entry.second.DropRefsSkippingObjects();
        cache_.clear();
    }

private:
    std::vector<std::pair<GASInternedString, GASScriptValue>> cache_;
};

// Returns an empty reference when the root has no movie requests or no state bag, and callers test
// for this.
GmvStateRef FetchState(GASRunEnvironment* env, uint32_t type) {
    GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
    GmvStateBag* bag = requests ? requests->GetStateBag() : nullptr;
    return bag ? bag->FetchState(type) : GmvStateRef();
}

// Both casts rely on the bag handing back the state type that was asked for.
GmvSharedObjectStore* StoreOf(const GmvStateRef& state) { return static_cast<GmvSharedObjectStore*>(state.Get()); }
GmvFileOpener* OpenerOf(const GmvStateRef& state) { return static_cast<GmvFileOpener*>(state.Get()); }

// Builds the data tree a store replays.
class Loader : public GmvSharedDataVisitor {
public:
    // The root data object is always the bottom of stack_, so properties with no open object land
    // on it.
    Loader(GASRunEnvironment* env, GASScriptObject* root) : env_(env) { stack_.emplace_back(root); }
    // Begin returns to the root, so a replay that starts over nests from the root again.
    void Begin() override {
        stack_.resize(1);
        topIsArray_ = false;
    }
    void PushObject(const char* name) override { Push(name, "Object", false); }
    void PushArray(const char* name) override { Push(name, "Array", true); }
    // A boolean is true only when the text starts with "true". Numbers that fail to parse become
    // 0. Unknown types leave the value unset but still store it under the name.
    void AddProperty(const char* name, const char* text, int type) override {
        GASScriptValue value;
        switch (type) {
        case Type_Null: value.SetNull(); break;
        case Type_Boolean: value.SetBool(std::strncmp(text, "true", 4) == 0); break;
        case Type_Number: value.SetNumber(GASSharedNumberValue(text)); break;
        case Type_String: value.SetString(env_->GetStrings()->Intern(text)); break;
        default: break;
        }
        Store(name, value);
    }
    void PopObject() override {
        // The root stays, however often a store pops.
        if (stack_.size() > 1) stack_.pop_back();
        // The top can only be an array when the popped-to value is an Array object. For the root
        // data object, which is a plain Object, this gives false.
        GASScriptObject* top = stack_.back().GetObjectRaw();
        topIsArray_ = top && top->GetObjectType() == GASObjectType_Array;
    }
    void PopArray() override { PopObject(); }
    void End() override {}

private:
    // The new object is stored in the current top before it becomes the new top. Example:
    // PushObject("a") then AddProperty("x") yields data.a.x. If creation fails, nothing is pushed,
    // and the matching pop removes the enclosing level instead.
    void Push(const char* name, const char* className, bool isArray) {
        GASScriptObject* made = GASNewClassObject(env_, nullptr, className);
        if (!made) return;
        GASScriptValue value(made);
        made->Release();
        Store(name, value);
        stack_.push_back(value);
        topIsArray_ = isArray;
    }
    // Inside an array, values are appended in replay order and names are ignored. Elsewhere the
    // name becomes the member, and a null name becomes the empty name.
    void Store(const char* name, const GASScriptValue& value) {
        GASScriptObject* top = stack_.back().GetObjectRaw();
        if (!top) return;
        if (topIsArray_ && top->GetObjectType() == GASObjectType_Array) {
            static_cast<GASArrayObject*>(top)->PushBack(value);
            return;
        }
        top->SetMember(env_->GetContext(), env_->GetStrings()->Intern(name ? name : ""), value, 0);
    }

    GASRunEnvironment* env_;
    // The stack holds values, not raw pointers, so each open object stays referenced while
    // children are added.
    std::vector<GASScriptValue> stack_;
    bool topIsArray_ = false;
};

// Objects nested deeper than this are left out of stored data: each level is a native frame
// of the walk.
constexpr int kMaxDataDepth = 256;

// Feeds a tree to a writer; an object met again is left out, so cycles end.
class GASSharedDataWriter : public GASMemberVisitor {
public:
    // Marking the root as seen means any member that points back to the data root is skipped.
    GASSharedDataWriter(GASRunEnvironment* env, GmvSharedDataVisitor* out, GASScriptObject* root)
        : env_(env), out_(out) {
        seen_.insert(root);
    }
    // Anything that is not undefined, null, boolean, number, string or object is dropped.
    void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t) override {
        const char* n = name.ToCStr();
        switch (value.GetType()) {
        case GASScriptValue::Undefined: out_->AddProperty(n, "", GmvSharedDataVisitor::Type_Undefined); break;
        case GASScriptValue::Null: out_->AddProperty(n, "", GmvSharedDataVisitor::Type_Null); break;
        case GASScriptValue::Boolean:
            out_->AddProperty(n, value.GetBoolRaw() ? "true" : "false", GmvSharedDataVisitor::Type_Boolean);
            break;
        case GASScriptValue::Number:
        case GASScriptValue::Integer:
            // Integers and doubles alike are written as number text from GASSharedNumberText,
            // which GASSharedNumberValue reads back on load.
            out_->AddProperty(n, GASSharedNumberText(value.ToNumber(env_)).c_str(), GmvSharedDataVisitor::Type_Number);
            break;
        case GASScriptValue::String:
            out_->AddProperty(n, value.ToString(env_).ToCStr(), GmvSharedDataVisitor::Type_String);
            break;
        case GASScriptValue::Object: {
            GASScriptObject* object = value.GetObjectRaw();
            // A null object, one beyond the depth limit, or one already visited is skipped
            // entirely, and not even its name is written. A second reference to a shared object
            // therefore vanishes from the stored data.
            if (!object || depth_ >= kMaxDataDepth || !seen_.insert(object).second) break;
            const bool isArray = object->GetObjectType() == GASObjectType_Array;
            if (isArray) out_->PushArray(n);
            else out_->PushObject(n);
            // depth_ counts open levels. With 256 already open, deeper objects are left out.
            ++depth_;
            object->VisitMembers(env_->GetContext(), this, 0);
            --depth_;
            if (isArray) out_->PopArray();
            else out_->PopObject();
            break;
        }
        default: break;
        }
    }

private:
    GASRunEnvironment* env_;
    GmvSharedDataVisitor* out_;
    std::unordered_set<const GASScriptObject*> seen_;
    int depth_ = 0;
};

// Adds up the size estimate; like the writer it walks every object once.
class GASSharedDataSizer : public GASMemberVisitor {
public:
    // The root is marked seen first, just as the writer does, so the size matches what a save
    // would walk.
    GASSharedDataSizer(GASRunEnvironment* env, GASScriptObject* root) : env_(env) { seen_.insert(root); }
    // Example: {a: 5, bb: "xyz"} gives 1 + 4 + 2 + 3 = 10. Each name counts its byte length. A
    // number adds 4, a string adds its byte length, and a boolean or null adds only its name.
    void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t) override {
        total += int32_t(std::strlen(name.ToCStr()));
        switch (value.GetType()) {
        case GASScriptValue::Number:
        case GASScriptValue::Integer: total += 4; break;
        case GASScriptValue::String: total += int32_t(std::strlen(value.ToString(env_).ToCStr())); break;
        case GASScriptValue::Object: {
            GASScriptObject* object = value.GetObjectRaw();
            if (object && depth_ < kMaxDataDepth && seen_.insert(object).second) {
                ++depth_;
                object->VisitMembers(env_->GetContext(), this, 0);
                --depth_;
            }
            break;
        }
        default: break;
        }
    }
    int32_t total = 0;

private:
    GASRunEnvironment* env_;
    std::unordered_set<const GASScriptObject*> seen_;
    int depth_ = 0;
};

// Characters a name may not hold: punctuation that paths and URLs give a meaning, and the
// Unicode spaces.
bool IsRefused(uint32_t c) {
    // Only the low 16 bits are tested, so a code point above 0xFFFF is judged by those bits.
    c &= 0xFFFF;
    // The zero check is needed because strchr matches the terminating null, which would otherwise
    // refuse character 0.
    if (c < 0x80 && c && std::strchr("\"#%&',:;<>?\\~", int(c))) return true;
    // This covers the tab through carriage-return controls, the space, the no-break space, and the
    // listed Unicode spaces and separators.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x3000;
}

// Used both as the class's instance factory and for plain calls of the constructor.
GASScriptObject* MakeSharedObject(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASSharedObject(env);
}

void SharedObjectConstructorBody(const GASCallContext& call) {
    // When this is already a shared object, as with new SharedObject(), it is returned. Any other
    // call builds a fresh one.
    if (call.thisObject && call.thisObject->GetObjectType() == GASObjectType_SharedObject) {
        call.result->SetObject(static_cast<GASSharedObject*>(call.thisObject));
        return;
    }
    GASSetResultObject(call, MakeSharedObject(call.env));
}

// Saves the object's data through a writer of the store, when there is a store.
void Save(GASRunEnvironment* env, GASSharedObject* object) {
    // Without a store, nothing is saved and no error is reported. The file opener may be absent
    // and is passed along as the bag gave it.
    const GmvStateRef store = FetchState(env, State_SharedObjectStore);
    if (!store) return;
    const GmvStateRef opener = FetchState(env, State_FileOpener);
    GmvSharedDataVisitor* writer =
        StoreOf(store)->OpenWriter(object->GetName(), object->GetLocalPath(), OpenerOf(opener));
    if (!writer) return;
    object->WriteData(env, writer);
    writer->Release();
}

void SharedObjectGetLocal(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    if (call.argCount < 1) return;
    GASGlobalScope* scope = env->GetGlobalScope();
    if (!scope) return;
    const GASInternedString name = call.Arg(0).ToString(env);
    // Example: name "game" with path "/a" gives the key "/a:game". Without a path, the key becomes
    // the builtin empty string followed by ":game".
    const GASInternedString path = call.argCount > 1 ? call.Arg(1).ToString(env) : env->GetBuiltin(GASBuiltin_Empty);
    const std::string keyText = std::string(path.ToCStr()) + ":" + name.ToCStr();
    const GASInternedString key = env->GetStrings()->Intern(keyText.c_str());
    GASScriptObject* ctorObject = scope->GetOrCreateClass(env->GetBuiltin(GASClass_SharedObject));
    SharedObjectConstructor* ctor = dynamic_cast<SharedObjectConstructor*>(ctorObject);
    if (!ctor) return;
    // A cached hit returns the same object for every later getLocal with the same key, before any
    // name check.
    if (GASScriptObject* cached = ctor->Find(key)) {
        call.result->SetObject(cached);
        return;
    }
    // From here on, every failure leaves null as the result, and nothing is cached.
    call.result->SetNull();
    GASScriptObject* made = GASNewClassObject(env, nullptr, kClassName);
    if (!made) return;
    GASScriptValue holder(made);
    made->Release();
    // The holder keeps the new object alive across the checks below, even after its own reference
    // is released.
    if (made->GetObjectType() != GASObjectType_SharedObject) return;
    GASSharedObject* object = static_cast<GASSharedObject*>(made);
    // This check also records the name and path that the store calls below read back.
    if (!object->IsValidName(name.ToCStr(), path.ToCStr())) return;
    GASScriptObject* data = GASNewClassObject(env, nullptr, "Object");
    if (!data) return;
    GASScriptValue dataHolder(data);
    data->Release();
    const GmvStateRef store = FetchState(env, State_SharedObjectStore);
    if (!store) return;
    const GmvStateRef opener = FetchState(env, State_FileOpener);
    Loader* loader = new Loader(env, data);
    // The loader replays any saved data into the new data object. Only when the store reports
    // success is the object given its data and cached.
    const bool loaded = StoreOf(store)->LoadSharedObject(object->GetName(), object->GetLocalPath(), loader,
                                                         OpenerOf(opener));
    loader->Release();
    if (!loaded) return;
    object->SetData(env, data);
    ctor->Insert(key, object);
    call.result->SetObject(object);
}

void SharedObjectFlush(const GASCallContext& call) {
    // GASThisAs yields null when this is not a shared object, so flush does nothing in that case.
    GASSharedObject* self = GASThisAs<GASSharedObject>(call, GASObjectType_SharedObject, kClassName);
    if (self) Save(call.env, self);
}

void SharedObjectClear(const GASCallContext& call) {
    GASSharedObject* self = GASThisAs<GASSharedObject>(call, GASObjectType_SharedObject, kClassName);
    if (!self) return;
    // Replacing data with a new empty Object and saving right away empties the stored copy too.
    GASScriptObject* data = GASNewClassObject(call.env, nullptr, "Object");
    if (!data) return;
    self->SetData(call.env, data);
    data->Release();
    Save(call.env, self);
}

void SharedObjectGetSize(const GASCallContext& call) {
    GASSharedObject* self = GASThisAs<GASSharedObject>(call, GASObjectType_SharedObject, kClassName);
    if (self) call.result->SetInt(self->GetSize(call.env));
}

const GASNativeMethod kSharedObjectMethods[] = {
    {"clear", &SharedObjectClear},
    {"flush", &SharedObjectFlush},
    {"getSize", &SharedObjectGetSize},
    {nullptr, nullptr},
};

const GASNativeMethod kSharedObjectStatics[] = {
    {"getLocal", &SharedObjectGetLocal},
    {nullptr, nullptr},
};

// The prototype is itself an empty shared object that answers as a prototype.
class SharedObjectPrototype : public GASSharedObject {
public:
    using GASSharedObject::GASSharedObject;
    bool IsPrototypeObject() const override { return true; }
};

}  // namespace

// Out-of-line defaulted destructors for the two store interfaces.
GmvSharedDataVisitor::~GmvSharedDataVisitor() = default;
GmvSharedObjectStore::~GmvSharedObjectStore() = default;

GASSharedObject::GASSharedObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {}

GASSharedObject::GASSharedObject(const GASStringContext& context, GASScriptObject* prototype)
    : GASScriptObject(context, prototype) {}

// Assigning data from a script is swallowed but reports success. Only SetData, which writes raw,
// can replace it.
bool GASSharedObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                const GASScriptValue& value, uint8_t newMemberFlags) {
    // Compared by the movie's rule, so no letter case of the name gets past.
    if (context.NamesEqual(name, context.strings->Intern("data"))) return true;
    return GASScriptObject::SetMember(context, name, value, newMemberFlags);
}

// Each UTF-8 character of the name is decoded and tested. The first refused one rejects the name
// and leaves the stored name and path unchanged. The path is not checked, and an empty name
// passes.
bool GASSharedObject::IsValidName(const char* name, const char* localPath) {
    for (const char* p = name; *p;)
        if (IsRefused(GUtf8::DecodeNextChar(&p))) return false;
    name_ = GString(name);
    localPath_ = GString(localPath);
    return true;
}

// The raw set bypasses the data guard in SetMember.
void GASSharedObject::SetData(GASRunEnvironment* env, GASScriptObject* data) {
    GASScriptObject::SetMemberRaw(env->GetContext(), env->GetStrings()->Intern("data"), GASScriptValue(data), 0);
}

// Begin and End are always sent as a pair, even when data is not an object. The root's members
// become top-level properties, with no enclosing push.
void GASSharedObject::WriteData(GASRunEnvironment* env, GmvSharedDataVisitor* writer) {
    if (!writer) return;
    GASScriptValue data;
    GetMember(env->GetContext(), env->GetStrings()->Intern("data"), &data);
    GASScriptObject* root = data.ToObject(env);
    writer->Begin();
    if (root) {
        GASSharedDataWriter walker(env, writer, root);
        root->VisitMembers(env->GetContext(), &walker, 0);
    }
    writer->End();
}

// A missing or non-object data gives 0.
int32_t GASSharedObject::GetSize(GASRunEnvironment* env) {
    GASScriptValue data;
    GetMember(env->GetContext(), env->GetStrings()->Intern("data"), &data);
    GASScriptObject* root = data.ToObject(env);
    if (!root) return 0;
    GASSharedDataSizer sizer(env, root);
    root->VisitMembers(env->GetContext(), &sizer, 0);
    return sizer.total;
}

// std::to_chars without a format gives the shortest text that reads back to the same double, for
// example 0.1 as "0.1". 64 bytes is enough for any double.
std::string GASSharedNumberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// std::from_chars accepts neither leading whitespace nor a plus sign, so both are skipped first. "
// +2.5" gives 2.5, and "abc" gives 0. The prefix is parsed, so "3x" gives 3.
double GASSharedNumberValue(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    if (*text == '+') ++text;
    double value = 0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc() ? value : 0;
}

GASScriptObject* GASMakeSharedObjectClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    SharedObjectConstructor* ctor = new (GASHeapOf(scope))
        SharedObjectConstructor(context, &SharedObjectConstructorBody, scope->GetBuiltinPrototype(GASClass_Function));
    if (!ctor) return nullptr;
    // The factory makes new SharedObject() build a GASSharedObject, which the constructor body
    // then returns as it stands.
    ctor->SetInstanceFactory(&MakeSharedObject);
    // getLocal lives on the constructor itself and is read-only, non-enumerable and undeletable.
    scope->AddNativeMethods(ctor, kSharedObjectStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    GASScriptObject* prototype =
        new (GASHeapOf(scope)) SharedObjectPrototype(context, scope->GetBuiltinPrototype(GASClass_Object));
    // clear, flush and getSize go on the prototype as non-enumerable members.
    return GASEndClass(scope, container, name, GASClass_SharedObject, ctor, prototype, kSharedObjectMethods,
                       GASMember_DontEnum);
}
