/*
 * Backs the script-visible Selection class. Its static functions read and set keyboard focus and
 * the focused text field's selection by asking the movie root's services, which hold that state.
 * GASSelection is itself the class object: a native function whose member lookups first try the
 * extension members. Those exist only while the global scope's extension state is 1: the five
 * focus options packed into the root's flag word, modalClip, and the captureFocus and moveFocus
 * functions. Other names fall back to ordinary members. The root's focus code reports changes
 * through NotifySetFocus, which broadcasts onSetFocus to AsBroadcaster listeners. It defers
 * changes through QueueFocusChange, whose queued call returns the character and number to the
 * root.
 */
#include "movieplayer/script/GASSelection.h"

#include <cstring>

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// The five focus options: two-bit fields of the root's flag word from bit 22 up.
const char* const kFocusOptions[] = {"disableFocusAutoRelease", "alwaysEnableArrowKeys", "alwaysEnableKeyboardPress",
                                     "disableFocusRolloverEvent", "disableFocusKeys"};
// Option i occupies bits 22+2i and 23+2i, so the five options span bits 22 through 31.
constexpr int kFirstOptionBit = 22;

// Every helper below goes through this, so a null environment or a root without services turns
// each call into a no-op.
GASRootServices* ServicesOf(GASRunEnvironment* env) { return env ? GASGetRootServices(env->GetMovieRoot()) : nullptr; }

GmvScriptCharacter* Focused(GASRunEnvironment* env) {
    GASRootServices* services = ServicesOf(env);
    return services ? services->GetFocusedCharacter() : nullptr;
}

// A null character never accepts focus, so callers need no separate null check.
bool AcceptsFocus(GmvScriptCharacter* c) { return c && c->QueryFocusEnabled(); }

// The result starts as false, so every early return below reports failure.
void SetFocus(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    call.result->SetBool(false);
    GASRootServices* services = ServicesOf(env);
    // Calling with no argument leaves focus unchanged.
    if (call.argCount < 1 || !services) return;
    const GASScriptValue& arg = call.Arg(0);
    GmvScriptCharacter* target = nullptr;
    // A string is resolved as a variable or path in the calling environment. A name that resolves
    // to nothing leaves target null, which the next branch treats as clearing focus.
    if (arg.GetType() == GASScriptValue::String) {
        GASScriptValue found;
        if (env->GetVariable(arg.ToString(env), &found)) target = found.ToCharacter(env);
    } else {
        target = arg.ToCharacter(env);
    }
    // Null, an unresolved path or anything that is not a character clears focus, and this still
    // counts as success.
    if (!target) {
        services->SetFocus(nullptr);
        call.result->SetBool(true);
        return;
    }
    // A character that refuses focus returns false and keeps the current focus.
    if (!AcceptsFocus(target)) return;
    services->SetFocus(target);
    call.result->SetBool(true);
}

void GetFocus(const GASCallContext& call) {
    GmvScriptCharacter* focused = Focused(call.env);
    if (!focused) {
        call.result->SetNull();
        return;
    }
    // The focused character is wrapped in a temporary value only to get its target path. For
    // example, a clip b inside a on the root yields a string path, not an object.
    GASScriptValue v;
    v.SetObjectInterface(focused);
    call.result->SetString(v.GetCharacterPath(call.env));
}

// 0 the caret, 1 the selection's start, 2 its end; -1 without a focused text field.
void SelectionIndex(const GASCallContext& call, int which) {
    // The -1 defaults are reset after the call too, because a failed GetTextSelection may have
    // written partial values. The caller must pass which as 0, 1 or 2.
    int32_t values[3] = {-1, -1, -1};
    GASRootServices* services = ServicesOf(call.env);
    GmvScriptCharacter* focused = Focused(call.env);
    if (!focused || !services || !services->GetTextSelection(focused, &values[0], &values[1], &values[2]))
        values[0] = values[1] = values[2] = -1;
    call.result->SetInt(values[which]);
}

void GetCaretIndex(const GASCallContext& call) { SelectionIndex(call, 0); }
void GetBeginIndex(const GASCallContext& call) { SelectionIndex(call, 1); }
void GetEndIndex(const GASCallContext& call) { SelectionIndex(call, 2); }

// Needs a focused character. The services decide whether it is a text field.
void SetSelection(const GASCallContext& call) {
    GASRootServices* services = ServicesOf(call.env);
    GmvScriptCharacter* focused = Focused(call.env);
    if (!services || !focused) return;
    // The defaults run from 0 to the largest int32, so calling with fewer than two arguments spans
    // the whole text. A single argument is ignored.
    int32_t begin = 0, end = 2147483647;
    if (call.argCount >= 2) {
        begin = call.Arg(0).ToInt32(call.env);
        end = call.Arg(1).ToInt32(call.env);
    }
    services->SetTextSelection(focused, begin, end);
}

void CaptureFocus(const GASCallContext& call) {
    GASRootServices* services = ServicesOf(call.env);
    if (!services) return;
    // With no argument, capture defaults to true. Otherwise the argument's truth value decides.
    const bool capture = call.argCount < 1 || call.Arg(0).ToBool(call.env);
    // With nothing focused, focus is first moved as if tab (key 9 in MoveFocus's table) were
    // pressed, with no start and no search, so there is a character to capture.
    if (!services->GetFocusedCharacter()) services->MoveFocus(9, false, nullptr, false);
    GmvScriptCharacter* focused = services->GetFocusedCharacter();
    // Capturing re-applies focus to the current character only if it still accepts focus. Passing
    // false releases the capture instead.
    if (capture && AcceptsFocus(focused)) services->SetFocus(focused);
    else if (!capture) services->ReleaseCapturedFocus();
    // The result is read again after the change. When nothing ends up focused, the result is left
    // as the call received it.
    focused = services->GetFocusedCharacter();
    if (focused) call.result->SetObjectInterface(focused);
}

void MoveFocus(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASRootServices* services = ServicesOf(env);
    if (!services || call.argCount < 1) return;
    // Key numbers and the shift flag are passed straight to the services' MoveFocus. shifttab is
    // tab with shift set.
    const struct {
        const char* name;
        int key;
        bool shift;
    } kDirections[] = {{"up", 38, false},   {"down", 40, false}, {"left", 37, false},
                       {"right", 39, false}, {"tab", 9, false},   {"shifttab", 9, true}};
    // Lowercasing makes "Up" and "UP" match "up".
    const GASInternedString direction = call.Arg(0).ToString(env).GetLowercase();
    int key = 0;
    bool shift = false;
    // The loop has no break, but the names are distinct, so at most one entry matches.
    for (const auto& d : kDirections) {
        if (std::strcmp(direction.ToCStr(), d.name) != 0) continue;
        key = d.key;
        shift = d.shift;
    }
    // An unknown direction leaves key at 0 and returns without a result.
    if (!key) return;
    GmvScriptCharacter* start = services->GetFocusedCharacter();
    // A second argument that is undefined or null keeps the current focus as the starting point.
    // Any other value is converted to a character, which may itself be null.
    if (call.argCount > 1 && !call.Arg(1).IsUndefined() && !call.Arg(1).IsNull()) start = call.Arg(1).ToCharacter(env);
    // The third argument is passed as the services' search flag, and defaults to false.
    const bool search = call.argCount > 2 && call.Arg(2).ToBool(env);
    if (GmvScriptCharacter* moved = services->MoveFocus(key, shift, start, search)) call.result->SetObjectInterface(moved);
}

// What a queued focus change runs: the character (or null) and the number back to the root.
void CompleteFocusChange(const GASCallContext& call) {
    GASRootServices* services = ServicesOf(call.env);
    // Reads both arguments without checking argCount. QueueFocusChange always queues exactly two.
    if (services) services->CompleteFocusChange(call.Arg(0).ToCharacter(call.env), call.Arg(1).ToInt32(call.env));
}

// The working functions live on the class object itself and are read-only, non-enumerable and
// undeletable. The null pair ends the table.
const GASNativeMethod kStatics[] = {
    {"getBeginIndex", &GetBeginIndex}, {"getCaretIndex", &GetCaretIndex}, {"getEndIndex", &GetEndIndex},
    {"getFocus", &GetFocus},           {"setFocus", &SetFocus},           {"setSelection", &SetSelection},
    {nullptr, nullptr},
};

// The prototype carries the same names, but each one calls GASNativeNothing. Only calls through
// the class object reach the real functions.
const GASNativeMethod kPrototypeMethods[] = {
    {"addListener", &GASNativeNothing},   {"broadcastMessage", &GASNativeNothing},
    {"getBeginIndex", &GASNativeNothing}, {"getCaretIndex", &GASNativeNothing},
    {"getEndIndex", &GASNativeNothing},   {"getFocus", &GASNativeNothing},
    {"setFocus", &GASNativeNothing},      {"setSelection", &GASNativeNothing},
    {"removeListener", &GASNativeNothing}, {nullptr, nullptr},
};

// Both the root and its global scope must exist, and the extension state must be exactly 1.
bool ExtensionsOn(MovieImpl* root) {
    return root && root->globalScope && root->globalScope->GetExtensionsState() == 1;
}

// Names compare case-sensitively here, and the index is the option's position in kFocusOptions.
int FocusOptionIndex(const char* name) {
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(name, kFocusOptions[i]) == 0) return i;
    return -1;
}

}  // namespace

// GASNativeNull is the call body, so calling Selection as a function does nothing of its own.
GASSelection::GASSelection(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root)
    : GASNativeFunction(context, &GASNativeNull, prototype), root_(root) {}

// Returns false when extensions are off or the name is not an extension member, so the callers
// fall back to normal lookup.
bool GASSelection::GetExtensionMember(const GASInternedString& name, GASScriptValue* out) {
    if (!ExtensionsOn(root_)) return false;
    const char* text = name.ToCStr();
    const int option = FocusOptionIndex(text);
    if (option >= 0) {
        // Example: alwaysEnableKeyboardPress has index 2, so its field is bits 26 and 27 of the
        // flag word.
        const uint32_t field = (root_->flags >> (kFirstOptionBit + 2 * option)) & 3;
        // A field of 0 reads as undefined, 1 as true, and 2 or 3 as false.
        if (field == 0) out->SetUndefined();
        else out->SetBool(field == 1);
        return true;
    }
    // Reports null when the root has no services or no modal clip.
    if (std::strcmp(text, "modalClip") == 0) {
        GASRootServices* services = GASGetRootServices(root_);
        GmvSprite* clip = services ? services->GetModalClip() : nullptr;
        if (clip) out->SetObjectInterface(clip);
        else out->SetNull();
        return true;
    }
    // Each read of captureFocus or moveFocus builds a new native function object from the global
    // scope.
    GASNativeCallback callback = nullptr;
    if (std::strcmp(text, "captureFocus") == 0) callback = &CaptureFocus;
    else if (std::strcmp(text, "moveFocus") == 0) callback = &MoveFocus;
    if (!callback) return false;
    GASNativeFunction* made = root_->globalScope->MakeNativeFunction(callback);
    if (!made) return false;
    out->SetObject(made);
    made->Release();
    return true;
}

// While extensions are on, the extension names shadow any ordinary member of the same name.
bool GASSelection::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    return GetExtensionMember(name, out) || GASNativeFunction::GetMember(context, name, out);
}

bool GASSelection::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    return GetExtensionMember(name, out) || GASNativeFunction::GetMemberInEnv(env, name, out);
}

bool GASSelection::SetMember(const GASStringContext& context, const GASInternedString& name,
                             const GASScriptValue& value, uint8_t newMemberFlags) {
    // Without an environment in the context, a value cannot be converted, so the extension names
    // fall through to an ordinary set.
    if (ExtensionsOn(root_) && context.env) {
        const int option = FocusOptionIndex(name.ToCStr());
        if (option >= 0) {
            const int shift = kFirstOptionBit + 2 * option;
            // Writing stores 1 for a true value and 0 otherwise, replacing both bits of that
            // option's field.
            const uint32_t field = value.ToBool(context.env) ? 1u : 0u;
            // Example: setting option 0 to true clears bits 22–23 and then sets bit 22.
            root_->flags = (root_->flags & ~(3u << shift)) | (field << shift);
            return true;
        }
        if (std::strcmp(name.ToCStr(), "modalClip") == 0) {
            GASRootServices* services = GASGetRootServices(root_);
            // Only a sprite becomes the modal clip. Any other value, or a non-sprite character,
            // clears it. The set reports success even when there are no services.
            GmvScriptCharacter* c = value.ToCharacter(context.env);
            if (services)
                services->SetModalClip(c && c->GetObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(c)
                                                                                       : nullptr);
            return true;
        }
    }
    return GASNativeFunction::SetMember(context, name, value, newMemberFlags);
}

void GASSelection::NotifySetFocus(GASRunEnvironment* env, GmvScriptCharacter* oldFocus, GmvScriptCharacter* newFocus) {
    GASScriptObject* global = env ? env->GetGlobalObject() : nullptr;
    if (!global) return;
    GASScriptValue selection;
    // The lookup goes through the global object, so nothing is broadcast until the global
    // Selection member exists.
    if (!global->GetMember(env->GetContext(), env->GetBuiltin(GASClass_Selection), &selection)) return;
    // Selection is a native function, so its value may be a function reference rather than a plain
    // object.
    GASScriptObject* object = selection.GetType() == GASScriptValue::FunctionRef ? selection.GetFuncRefRaw().function
                                                                                  : selection.GetObjectRaw();
    if (!object) return;
    GASScriptValue before, after;
    if (oldFocus) before.SetObjectInterface(oldFocus);
    else before.SetNull();
    if (newFocus) after.SetObjectInterface(newFocus);
    else after.SetNull();
    // Arguments are pushed last-first, so the old focus sits at the top index passed as the first
    // argument, and the new focus follows it.
    env->Push(after);
    env->Push(before);
    AsBroadcaster::BroadcastMessage(env, object, env->GetStrings()->Intern("onSetFocus"), 2, env->Stack().TopIndex());
    // Drops the two pushed arguments so the stack returns to its depth before the broadcast.
    env->Drop(2);
}

void GASSelection::QueueFocusChange(GASRunEnvironment* env, GmvScriptCharacter* character, int32_t number) {
    GASRootServices* services = ServicesOf(env);
    if (!services) return;
    // The two slots match CompleteFocusChange's Arg(0) and Arg(1): the character or null, then the
    // number.
    std::vector<GASScriptValue> args(2);
    if (character) args[0].SetObjectInterface(character);
    else args[0].SetNull();
    args[1].SetInt(number);
    // The call is queued on the level-0 movie and runs later. It reaches the root through
    // CompleteFocusChange.
    services->QueueNativeCall(services->GetLevelMovie(0), &CompleteFocusChange, args);
}

GASScriptObject* GASMakeSelectionClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASSelection* selection =
        new (GASHeapOf(scope)) GASSelection(context, scope->GetBuiltinPrototype(GASClass_Function), scope->GetOwner());
    if (!selection) return nullptr;
    // AsBroadcaster setup gives the class object the listener machinery that NotifySetFocus
    // broadcasts through.
    AsBroadcaster::Initialize(scope, selection);
    scope->AddNativeMethods(selection, kStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    // The prototype inherits from Object, not from Selection's own Function prototype.
    GASPrototypeObject* prototype =
        new (GASHeapOf(scope)) GASPrototypeObject(context, scope->GetBuiltinPrototype(GASClass_Object));
    // When the prototype cannot be allocated, no methods are added. The null prototype is still
    // passed on to GASPublishClass.
    if (prototype) scope->AddNativeMethods(prototype, kPrototypeMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_Selection, selection, prototype);
}
