/*
 * Converts script values into host values for the embedding application and implements the
 * ExternalInterface class. Host values that hold references are marked managed and owned by one
 * shared ScriptValueInterface. That owner adds and drops references on their interned strings,
 * objects, character handles or wide-text blocks, so GASReleaseHostValue must be called on each
 * converted value. Call converts its arguments this way, passes them to the root's external call
 * handler, and copies the answer the handler leaves in the services' result slot. AddCallback
 * registers a name, an instance and a function with the root services, and the "available" static
 * is computed on every read.
 */
#include "movieplayer/script/GASExternalInterface.h"

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvHostValue.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/kernel/GUtf8.h"

GmvValueInterface::~GmvValueInterface() = default;

namespace {

// A wide text handed to the host: counted, holding the interned string it was made from;
// the host value points at the text, which ends the block.
struct WideStringHolder {
    int32_t count;
    GASInternedStringNode* string;
    char16_t text[1];

    // Recovers the block's start from the text pointer a host value holds, by subtracting the
    // field's offset.
    static WideStringHolder* OfText(const char16_t* text) {
        return reinterpret_cast<WideStringHolder*>(reinterpret_cast<char*>(const_cast<char16_t*>(text)) -
                                                   offsetof(WideStringHolder, text));
    }
};

WideStringHolder* MakeWideHolder(GMemoryHeap* heap, GASInternedStringNode* node) {
    const char* utf8 = node ? node->text : "";
    const size_t bytes = node ? node->length : 0;
    // One UTF-16 unit per UTF-8 byte is always enough, plus a terminator. The string is then cut
    // to the decoded length.
    std::u16string units(bytes + 1, u'\0');
    units.resize(GUtf8::DecodeBytes(units.data(), utf8, bytes));
    // The block holds the header and the text with its terminator. On allocation failure it
    // returns null and takes no reference.
    void* block = heap->Alloc(offsetof(WideStringHolder, text) + (units.size() + 1) * sizeof(char16_t));
    if (!block) return nullptr;
    WideStringHolder* holder = static_cast<WideStringHolder*>(block);
    // The holder's first count belongs to the host value it is being made for.
    holder->count = 1;
    holder->string = node;
    if (node) node->AddRef();
    std::memcpy(holder->text, units.c_str(), (units.size() + 1) * sizeof(char16_t));
    return holder;
}

// One reference more or less on a managed value's payload; the wide holder goes with its last.
void CountManaged(GmvHostValue* value, bool add) {
    if (!value->IsManaged()) return;
    switch (value->GetType()) {
    case GmvHostValue::String:
        if (GASInternedStringNode* node = value->payload.string) add ? node->AddRef() : node->Release();
        break;
    case GmvHostValue::WideString:
        if (value->payload.wideText) {
            WideStringHolder* holder = WideStringHolder::OfText(value->payload.wideText);
            if (add) {
                ++holder->count;
            } else if (--holder->count <= 0) {
                if (holder->string) holder->string->Release();
                GMemoryHeap::FreeBlock(holder);
            }
        }
        break;
    case GmvHostValue::Object:
    case GmvHostValue::Array:
        if (GASScriptObject* object = value->payload.object) add ? object->AddRef() : object->Release();
        break;
    case GmvHostValue::DisplayObject:
        if (GmvCharacterRef* ref = value->payload.character) add ? ref->AddRef() : ref->Release();
        break;
    default:
        break;
    }
}

// The owner of the managed values the script engine hands out.
class ScriptValueInterface : public GmvValueInterface {
public:
    void AddRefManaged(GmvHostValue* value) override { CountManaged(value, true); }
    void ReleaseManaged(GmvHostValue* value) override {
        if (!value->IsManaged()) return;
        CountManaged(value, false);
        *value = GmvHostValue();
    }
};

// The one owner of every managed value made in this file; it has no state of its own.
ScriptValueInterface g_scriptValues;

void SetManaged(GmvHostValue* out, uint32_t type) {
    out->owner = &g_scriptValues;
    out->type = type | GmvHostValue::Flag_Managed;
}

// Both number forms become Number and function references become Object; every other script type
// is sent as String.
uint32_t NaturalType(const GASScriptValue& value) {
    switch (value.GetType()) {
    case GASScriptValue::Undefined: return GmvHostValue::Undefined;
    case GASScriptValue::Null: return GmvHostValue::Null;
    case GASScriptValue::Boolean: return GmvHostValue::Boolean;
    case GASScriptValue::Number:
    case GASScriptValue::Integer: return GmvHostValue::Number;
    case GASScriptValue::Object:
    case GASScriptValue::FunctionRef: return GmvHostValue::Object;
    case GASScriptValue::Character: return GmvHostValue::DisplayObject;
    default: return GmvHostValue::String;
    }
}

}  // namespace

void GASToHostValue(GASRunEnvironment* env, const GASScriptValue& value, GmvHostValue* out) {
    // A caller can request a type by setting Flag_Requested along with that type in out. The type
    // must be read here, because the release below resets out.
    const uint32_t target =
        (out->type & GmvHostValue::Flag_Requested) ? out->GetType() : NaturalType(value);
    GASReleaseHostValue(out);
    switch (target) {
    case GmvHostValue::Undefined:
    case GmvHostValue::Null:
        out->type = target;
        return;
    case GmvHostValue::Boolean:
        out->type = GmvHostValue::Boolean;
        out->payload.b = value.ToBool(env);
        return;
    case GmvHostValue::Number:
        out->type = GmvHostValue::Number;
        out->payload.d = value.ToNumber(env);
        return;
    case GmvHostValue::WideString: {
        const GASInternedString text = value.ToString(env);
        WideStringHolder* holder = MakeWideHolder(GASHeapOf(env), text.GetNode());
        // On allocation failure, out stays in the empty state left by its release.
        if (!holder) return;
        SetManaged(out, GmvHostValue::WideString);
        out->payload.wideText = holder->text;
        return;
    }
    case GmvHostValue::Object:
    case GmvHostValue::Array: {
        GASScriptObject* object = value.ToObject(env);
        if (!object) return;
        object->AddRef();
        // Array or Object is chosen from the object itself, so a requested Array can come back as
        // Object.
        SetManaged(out, object->GetObjectType() == GASObjectType_Array ? GmvHostValue::Array : GmvHostValue::Object);
        out->payload.object = object;
        return;
    }
    case GmvHostValue::DisplayObject: {
        GmvCharacterRef* ref = value.GetCharacterRefRaw();
        // Values that hold no character handle are resolved to a character, and its handle is used
        // when there is one.
        if (!ref)
            if (GmvScriptCharacter* character = value.ToCharacter(env)) ref = character->GetCharacterRef();
        if (!ref) return;
        ref->AddRef();
        SetManaged(out, GmvHostValue::DisplayObject);
        out->payload.character = ref;
        return;
    }
    case GmvHostValue::String: {
        GASInternedString text = value.ToString(env);
        GASInternedStringNode* node = text.GetNode();
        // A null node still makes a managed String, with a null payload that CountManaged skips.
        if (node) node->AddRef();
        SetManaged(out, GmvHostValue::String);
        out->payload.string = node;
        return;
    }
    default:
        // Type codes 9 to 15 name nothing to convert into.
        return;
    }
}

void GASReleaseHostValue(GmvHostValue* value) {
    // Unmanaged values, and managed ones without an owner, are just reset.
    if (value->IsManaged() && value->owner) value->owner->ReleaseManaged(value);
    else *value = GmvHostValue();
}

namespace {

bool IsAvailableName(const GASStringContext& context, const GASInternedString& name) {
    // The name is compared under the context's own name rules rather than by identity.
    return context.NamesEqual(name, context.CreateString("available"));
}

bool HandlerInstalled(MovieImpl* root) {
    GASRootServices* services = GASGetRootServices(root);
    return services && services->GetExternalCallHandler();
}

void Call(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    MovieImpl* root = env->GetMovieRoot();
    GASRootServices* services = GASGetRootServices(root);
    GmvExternalCallHandler* handler = services ? services->GetExternalCallHandler() : nullptr;
    // With no handler installed, the result is left unchanged.
    if (!handler) {
        env->LogScriptWarning("Warning: ExternalInterface.call - handler is not installed.\n");
        return;
    }
    // A missing or empty name is passed to the handler as a null pointer below.
    const GASInternedString name = call.argCount > 0 ? call.Arg(0).ToString(env) : env->GetBuiltin(GASBuiltin_Empty);
    const uint32_t count = call.argCount > 1 ? uint32_t(call.argCount - 1) : 0;
    // Up to kFixedArgs arguments live on the stack, and more go in a heap block. The heap slots
    // are constructed empty first, because GASToHostValue releases whatever is already in its
    // target.
    GmvHostValue fixed[GASExternalInterfaceStatics::kFixedArgs];
    GmvHostValue* args = fixed;
    if (count > GASExternalInterfaceStatics::kFixedArgs) {
        void* block = GASHeapOf(env)->Alloc(sizeof(GmvHostValue) * count);
        if (!block) return;
        args = static_cast<GmvHostValue*>(block);
        for (uint32_t i = 0; i < count; ++i) new (&args[i]) GmvHostValue();
    }
    for (uint32_t i = 0; i < count; ++i) GASToHostValue(env, call.Arg(int(i) + 1), &args[i]);
    GASScriptValue* answer = services->GetExternalCallResult();
    // Clearing the slot first means a handler that sets no answer yields undefined, not an earlier
    // call's answer.
    if (answer) answer->SetUndefined();
    handler->Callback(root, name.IsEmpty() ? nullptr : name.ToCStr(), args, count);
    // The host's handler may have replaced the services or the slot; read them again.
    services = GASGetRootServices(root);
    answer = services ? services->GetExternalCallResult() : nullptr;
    if (answer) *call.result = *answer;
    // The arguments are released once the handler returns, so a handler that keeps a value must
    // take its own reference.
    for (uint32_t i = 0; i < count; ++i) GASReleaseHostValue(&args[i]);
    if (args != fixed) GMemoryHeap::FreeBlock(args);
}

void AddCallback(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // Fewer than three arguments register nothing and leave the result unchanged.
    if (call.argCount < 3) return;
    GASRootServices* services = GASGetRootServices(env->GetMovieRoot());
    const GASInternedString name = call.Arg(0).ToString(env);
    GASScriptValue function = call.Arg(2);  // holds the reference for the registration
    GASScriptValue instance;
    if (call.Arg(1).GetType() == GASScriptValue::Character) {
        // The character's handle: the registration does not keep the character alive.
        instance = call.Arg(1);
    } else if (GASScriptObject* object = call.Arg(1).ToObject(env)) {
        // Other values are converted to an object, or registered with a null instance when they
        // yield none.
        instance.SetObject(object);
    } else {
        instance.SetNull();
    }
    if (services) services->RegisterExternalCallback(name, instance, function.ToFunctionRef(env));
    // The result is true even when the root has no services and nothing was registered.
    call.result->SetBool(true);
}

const GASNativeMethod kStatics[] = {
    {"addCallback", &AddCallback},
    {"call", &Call},
    {nullptr, nullptr},
};

// Instance factory: new instances use the ExternalInterface prototype when a global scope exists,
// and no prototype otherwise.
GASScriptObject* MakeInstance(GASRunEnvironment* env) {
    GASGlobalScope* scope = env->GetGlobalScope();
    return new (GASHeapOf(env)) GASScriptObject(
        env->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_ExternalInterface) : nullptr);
}

}  // namespace

bool GASExternalInterfaceStatics::GetMember(const GASStringContext& context, const GASInternedString& name,
                                            GASScriptValue* out) {
    // "available" is answered on every read, so it reflects handlers installed or removed after
    // the class was made.
    if (IsAvailableName(context, name)) {
        out->SetBool(HandlerInstalled(context.env ? context.env->GetMovieRoot() : nullptr));
        return true;
    }
    return GASNativeFunction::GetMember(context, name, out);
}

bool GASExternalInterfaceStatics::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name,
                                                 GASScriptValue* out) {
    // The same check for reads made through an environment.
    if (IsAvailableName(env->GetContext(), name)) {
        out->SetBool(HandlerInstalled(env->GetMovieRoot()));
        return true;
    }
    return GASNativeFunction::GetMemberInEnv(env, name, out);
}

GASScriptObject* GASMakeExternalInterfaceClass(GASGlobalScope* scope, GASScriptObject* container,
                                               const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    // The statics object is a function whose own call does nothing; it carries the static methods
    // and the instance factory.
    GASExternalInterfaceStatics* statics = new (GASHeapOf(scope))
        GASExternalInterfaceStatics(context, &GASNativeNothing, scope->GetBuiltinPrototype(GASClass_Function));
    if (!statics) return nullptr;
    statics->SetInstanceFactory(&MakeInstance);
    // A placeholder for "available"; reads of that name are answered by GetMember and
    // GetMemberInEnv before any stored value is consulted.
    statics->SetMemberCStr(context, "available", GASScriptValue::MakeUnset());
    scope->AddNativeMethods(statics, kStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    GASPrototypeObject* prototype =
        new (GASHeapOf(scope)) GASPrototypeObject(context, scope->GetBuiltinPrototype(GASClass_Object));
    return GASPublishClass(scope, container, name, GASClass_ExternalInterface, statics, prototype);
}
