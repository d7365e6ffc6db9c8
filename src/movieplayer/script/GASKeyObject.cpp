/*
 * Implements the script Key object, which remembers the last key event reported by the movie
 * root's key state table and rebroadcasts key down and key up to its listeners through the level-0
 * movie's environment. It is installed as the table's listener when made, and both Finalize and
 * the destructor detach it, only if the table still points at it. Script methods find the object
 * by its tag, read live key state from the table and return the remembered code and character.
 * Creation also sets the key-code constants, the working methods and a class prototype whose
 * methods do nothing.
 */
#include "movieplayer/script/GASKeyObject.h"

#include "movieplayer/core/GmvEventDesc.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASEventId.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASRunEnvironment.h"

GASKeyObject::GASKeyObject(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root)
    : GASNativeFunction(context, nullptr, prototype), root_(root) {}

// Detach runs here as well as in Finalize so that the table drops its pointer whichever ends the
// object first.
GASKeyObject::~GASKeyObject() { Detach(); }

void GASKeyObject::Finalize() {
    Detach();
    GASNativeFunction::Finalize();
}

void GASKeyObject::Detach() {
    GmvKeyStateTable* keys = GetKeyStates();
    // Only clears the listener if it is still this object; a listener set since is left alone, and
    // repeated calls do nothing.
    if (keys && keys->GetListener() == this) keys->SetListener(nullptr);
}

GmvKeyStateTable* GASKeyObject::GetKeyStates() const {
    GASRootServices* services = GASGetRootServices(root_);
    // Null when the root has no services or they hold no table; every caller checks.
    return services ? services->GetKeyStateTable() : nullptr;
}

// Down, up and character events all overwrite these fields, so getCode and getAscii report
// whichever event came last.
void GASKeyObject::Remember(int code, uint8_t characterCode, uint32_t modifiers) {
    lastCode_ = code;
    lastAscii_ = characterCode;
    lastModifiers_ = modifiers;
}

void GASKeyObject::Broadcast(uint32_t eventId) {
    GASRootServices* services = GASGetRootServices(root_);
    // Broadcasting needs the level-0 movie's environment; without it the event is remembered but
    // not sent.
    GmvSprite* level0 = services ? services->GetLevelMovie(0) : nullptr;
    GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
    if (!env) return;
    // The listener method name, such as the one for key down, comes from the event id.
    const GASInternedString name = GASEventId::GetFunctionName(GmvEventDesc(eventId), env->GetStrings());
    AddRef();  // a listener may drop the last other holder of this object
    // No arguments are passed: the count is 0 and the current stack top marks where they would
    // start.
    AsBroadcaster::BroadcastMessage(env, this, name, 0, env->Stack().TopIndex());
    Release();
}

void GASKeyObject::OnKeyDown(GASRunEnvironment*, int code, uint8_t characterCode, uint32_t modifiers) {
    Remember(code, characterCode, modifiers);
    Broadcast(GmvEvent_KeyDown);
}

void GASKeyObject::OnKeyUp(GASRunEnvironment*, int code, uint8_t characterCode, uint32_t modifiers) {
    Remember(code, characterCode, modifiers);
    Broadcast(GmvEvent_KeyUp);
}

// Character events only update the remembered values; nothing is broadcast.
void GASKeyObject::OnCharacterKey(int code, uint8_t characterCode, uint32_t modifiers) {
    Remember(code, characterCode, modifiers);
}

namespace {

// Methods called on any object without the Key tag return without setting a result.
GASKeyObject* ThisKey(const GASCallContext& call) {
    GASScriptObject* o = GASScriptObject::ToScriptObject(call.thisObject);
    if (!o || o->QueryObjectTag() != GASKeyObject::kTag) return nullptr;
    return static_cast<GASKeyObject*>(o);
}

void KeyState(const GASCallContext& call, bool toggled) {
    GASKeyObject* self = ThisKey(call);
    if (!self) return;
    if (call.argCount < 1) {
        // The two messages differ only in the method named.
        if (toggled) call.env->LogScriptError("Error: KeyIsToggled needs one Argument (the key code)\n");
        else call.env->LogScriptError("Error: KeyIsDown needs one Argument (the key code)\n");
        return;
    }
    const int32_t code = call.Arg(0).ToInt32(call.env);
    const GmvKeyStateTable* keys = self->GetKeyStates();
    // Without a key state table the answer is false rather than undefined.
    call.result->SetBool(keys && (toggled ? keys->IsToggled(code) : keys->IsKeyDown(code)));
}

void IsDown(const GASCallContext& call) { KeyState(call, false); }
void IsToggled(const GASCallContext& call) { KeyState(call, true); }

void GetCode(const GASCallContext& call) {
    // Called on anything but the Key object, the result is left as it was.
    if (GASKeyObject* self = ThisKey(call)) call.result->SetInt(self->GetLastCode());
}

void GetAscii(const GASCallContext& call) {
    if (GASKeyObject* self = ThisKey(call)) call.result->SetInt(self->GetLastAscii());
}

// The null entry ends the table.
const GASNativeMethod kMethods[] = {
    {"getAscii", &GetAscii},
    {"getCode", &GetCode},
    {"isDown", &IsDown},
    {"isToggled", &IsToggled},
    {nullptr, nullptr},
};

// The class prototype's methods do nothing: scripts reach the working ones only through
// the Key object itself.
const GASNativeMethod kPrototypeMethods[] = {
    {"addListener", &GASNativeNothing}, {"getAscii", &GASNativeNothing},  {"getCode", &GASNativeNothing},
    {"isDown", &GASNativeNothing},      {"isToggled", &GASNativeNothing}, {"removeListener", &GASNativeNothing},
    {nullptr, nullptr},
};

}  // namespace

GASKeyObject* GASMakeKeyObject(GASGlobalScope* scope) {
    const GASStringContext context = scope->Context();
    GASKeyObject* key =
        new (GASHeapOf(scope)) GASKeyObject(context, scope->GetBuiltinPrototype(GASClass_Function), scope->GetOwner());
    // A failed allocation returns null before any member is set.
    if (!key) return nullptr;
    // Gives the object its broadcaster members and listener list before constants and methods are
    // added.
    AsBroadcaster::Initialize(scope, key);
    const struct {
        const char* name;
        int32_t code;
    } kConstants[] = {
        {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
        {"ENTER", 13},    {"ESCAPE", 27},   {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37}, {"PGDN", 34},
        {"PGUP", 33},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},   {"UP", 38},
    };
    // Each constant becomes a member holding its code, so Key.LEFT reads 37.
    for (const auto& c : kConstants) key->SetMemberCStr(context, c.name, GASScriptValue(c.code));
    // Added with flags 0, unlike the prototype's DontEnum methods below.
    scope->AddNativeMethods(key, kMethods, 0);
    GASPrototypeObject* prototype =
        new (GASHeapOf(scope)) GASPrototypeObject(context, scope->GetBuiltinPrototype(GASClass_Object));
    if (prototype) {
        scope->AddNativeMethods(prototype, kPrototypeMethods, GASMember_DontEnum);
        scope->SetBuiltinPrototype(GASClass_Key, prototype);
        // Drops the creation reference once the prototype is registered with the scope.
        prototype->Release();
    }
    // From here on, key events from the table reach OnKeyDown, OnKeyUp and OnCharacterKey of this
    // object.
    if (GmvKeyStateTable* keys = key->GetKeyStates()) keys->SetListener(key);
    return key;
}
