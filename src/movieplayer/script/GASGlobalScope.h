#pragma once
// The script world of one movie root: `_global` with the global functions, the built-in
// classes (made the first time a script uses them), the packages, the table of classes
// registered for library symbols, the standard-member names of characters, and the
// execution budget every entry into script draws on.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASScriptObject.h"

class MovieImpl;

// One entry of a native method table; the table ends with a null name.
struct GASNativeMethod {
    const char* name;
    GASNativeCallback callback;
};

// Built-in class ids are the numbers of the class names among the built-in strings.
enum GASClassId : int {
    GASClass_Object = 1,
    GASClass_Array = 2,
    GASClass_String = 3,
    GASClass_Number = 4,
    GASClass_Boolean = 5,
    GASClass_MovieClip = 6,
    GASClass_Function = 7,
    GASClass_Sound = 8,
    GASClass_Button = 9,
    GASClass_TextField = 10,
    GASClass_Color = 11,
    GASClass_Transform = 12,
    GASClass_Matrix = 13,
    GASClass_Point = 14,
    GASClass_Rectangle = 15,
    GASClass_ColorTransform = 16,
    GASClass_capabilities = 17,
    GASClass_Stage = 18,
    GASClass_AsBroadcaster = 19,
    GASClass_Date = 20,
    GASClass_Selection = 21,
    GASClass_IME = 22,
    GASClass_XML = 23,
    GASClass_XMLNode = 24,
    GASClass_Math = 25,
    GASClass_Key = 26,
    GASClass_Mouse = 27,
    GASClass_ExternalInterface = 28,
    GASClass_MovieClipLoader = 29,
    GASClass_BitmapData = 30,
    GASClass_LoadVars = 31,
    GASClass_TextFormat = 32,
    GASClass_StyleSheet = 33,
    GASClass_NetConnection = 34,
    GASClass_NetStream = 35,
    GASClass_Video = 36,
    GASClass_BitmapFilter = 37,
    GASClass_DropShadowFilter = 38,
    GASClass_GlowFilter = 39,
    GASClass_BlurFilter = 40,
    GASClass_TextSnapshot = 41,
    GASClass_SharedObject = 42,
    GASClass_LocManager = 43,
    GASClass_Last = 43,
};

class GASGlobalScope;
// Makes a class: its constructor (returned with one reference), its prototype stored
// under the class id, the constructor stored in its container.
using GASClassFactory = GASScriptObject* (*)(GASGlobalScope* scope, GASScriptObject* container,
                                            const GASInternedString& name);

// The global object: "gfxExtensions" and its version member answer from the scope.
class GASGlobalObject : public GASScriptObject {
public:
    GASGlobalObject(const GASStringContext& context, GASGlobalScope* scope);
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;
    void DetachScope() { scope_ = nullptr; }

private:
    GASGlobalScope* scope_;  // not counted: the scope owns this object
};

// A class prototype: its constructor links and the interfaces it implements.
class GASPrototypeObject : public GASScriptObject {
public:
    using GASScriptObject::GASScriptObject;
    bool IsPrototypeObject() const override { return true; }
    void AddInterface(const GASStringContext& context, int index, GASScriptObject* interfaceFunction) override;
    // Resizes the interface list; entries start empty.
    void SetInterfaceCount(int count);
    const std::vector<GASScriptObject*>* GetInterfaces() const override { return &interfaces_; }
    void VisitChildren(int op) override;
    void Finalize() override;
    ~GASPrototypeObject() override;

private:
    std::vector<GASScriptObject*> interfaces_;  // counted function objects, or null
};

class GASGlobalScope : public GRefCountImpl {
public:
    // The version the scope's own set-up compares names with.
    static constexpr uint8_t kSetupVersion = 8;
    // What "gfxVersion" reads while the extensions are on.
    static constexpr const char* kExtensionsVersion = "3.1.82";

    GASGlobalScope(MovieImpl* owner, GASStringTable* strings, GASRefCountCollector* collector);
    ~GASGlobalScope() override;

    void Init(MovieImpl* owner);
    // Keeps "gfxPlayer", "gfxLanguage" and "gfxArg" in a new `_global` when asked, and
    // forgets every class.
    void Reset(bool keepGlobal);

    GASStringContext Context() const { return GASStringContext(strings_, collector_, kSetupVersion, nullptr); }
    GASStringTable* GetStrings() const { return strings_; }
    GASRefCountCollector* GetCollector() const { return collector_; }
    MovieImpl* GetOwner() const { return owner_; }
    GASScriptObject* GetGlobal() const { return global_; }
    const GASInternedString& GetBuiltin(int n) const { return strings_->GetBuiltin(n); }

    GASScriptObject* GetBuiltinPrototype(int classId);
    GASScriptObject* GetBuiltinPrototypeRef(GASRunEnvironment* env, int classId);
    void SetBuiltinPrototype(int classId, GASScriptObject* prototype);
    // The constructor of a lazily registered class, made on first use; null for none.
    GASScriptObject* GetOrCreateClass(const GASInternedString& name);
    void RegisterLazyClass(GASScriptObject* container, const GASInternedString& name, GASClassFactory factory);
    void AddNativeMethods(GASObjectInterface* object, const GASNativeMethod* table, uint8_t flags);
    // A native function with `Function.prototype` (one reference).
    GASNativeFunction* MakeNativeFunction(GASNativeCallback callback);
    GASScriptObject* GetPackage(GASScriptObject* start, GASScriptObject* prototype, const char* dottedName);

    bool SetRegisteredClass(const GASStringContext& context, const GASInternedString& symbol, const GASFuncRef& function);
    bool GetRegisteredClass(const GASStringContext& context, const GASInternedString& symbol, GASFuncRef* out);
    // Removes the class registered for the name; true whether or not there was one (the
    // table no longer holds it either way).
    bool RemoveRegisteredClass(const GASStringContext& context, const GASInternedString& symbol);

    GASInternedString FindClassName(GASRunEnvironment* env, GASObjectInterface* object);

    uint8_t GetExtensionsState() const { return extensions_; }
    void SetExtensionsState(uint8_t state) { extensions_ = state; }

    GASExecutionBudget budget;

private:
    struct ClassEntry {
        GASInternedString name;
        GASClassFactory factory;
        GASScriptObject* constructor;  // counted once made
    };
    struct RegisteredClass {
        GASInternedString symbol;
        GASScriptValue function;
    };
    void ReleaseTables();

    MovieImpl* owner_;
    GASStringTable* strings_;
    GASRefCountCollector* collector_;
    GASScriptObject* global_ = nullptr;  // counted
    std::vector<std::pair<int, GASScriptObject*>> prototypes_;  // counted
    std::vector<ClassEntry> classes_;
    std::vector<RegisteredClass> registered_;
    uint8_t extensions_ = 0;
};

// The lazily made classes of `_global`, in the order they are registered. Each class adds
// its line here when it exists; a class that is not in the table reads undefined.
struct GASLazyClassEntry {
    const char* package;  // null for `_global`
    const char* name;
    GASClassFactory factory;
};
extern const GASLazyClassEntry kGASLazyClasses[];
extern const size_t kGASLazyClassCount;
