/*
 * Implements the MovieClipLoader and LoadVars script classes. Script calls such as loadClip,
 * unloadClip and load hand work to the movie root's request queue, which reports back through the
 * objects' On* hooks; each hook pushes its arguments on the environment stack, broadcasts a named
 * event to the object's listeners and drops them again. A loader keeps progress figures keyed by
 * character path so getProgress can answer later, and a LoadVars object listens to itself, so the
 * onData it broadcasts reaches its own onData, which parses name=value pairs into members and then
 * broadcasts onLoad. One helper builds both classes from a constructor, an instance factory and a
 * method table.
 */
#include "movieplayer/script/GASLoaders.h"

#include <string>

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/script/GASMovieRequests.h"

namespace {

// Null when the movie root has no request queue; callers then skip the request.
GASMovieRequests* RequestsOf(GASRunEnvironment* env) { return GASGetMovieRequests(env->GetMovieRoot()); }

// A null character leaves the value at its default.
GASScriptValue CharacterValue(GmvScriptCharacter* character) {
    GASScriptValue v;
    if (character) v.SetCharacterRef(character->GetCharacterRef());
    return v;
}

// The character an argument names: a character value, else the path its text names.
GmvScriptCharacter* TargetOf(GASRunEnvironment* env, const GASScriptValue& value) {
    // Character values resolve directly; any other value is turned into text and looked up as a
    // path.
    if (value.GetType() == GASScriptValue::Character) return value.ToCharacter(env);
    return env->FindTargetByPath(value.ToString(env), 4);
}

// Movie clip loader.

GASScriptObject* MakeMovieClipLoader(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASMovieClipLoaderObject(env);
}

void MovieClipLoaderConstructor(const GASCallContext& call) {
    // Called on anything but a loader instance, the constructor yields null.
    if (!call.thisObject || call.thisObject->GetObjectType() != GASObjectType_MovieClipLoader) {
        call.result->SetNull();
        return;
    }
    // Each loader becomes a listener of itself, so handlers set on the loader receive its own
    // broadcasts.
    AsBroadcaster::AddListener(call.env, call.thisObject, call.thisObject);
    call.result->SetObjectInterface(call.thisObject);
}

// `this` as a loader given at least `needed` arguments; the result starts false.
GASMovieClipLoaderObject* LoaderFor(const GASCallContext& call, int needed) {
    GASMovieClipLoaderObject* self =
        GASThisAs<GASMovieClipLoaderObject>(call, GASObjectType_MovieClipLoader, "MovieClipLoader");
    // False is set before the argument count is checked, so too few arguments still return false,
    // while a wrong this leaves the result untouched.
    if (self) call.result->SetBool(false);
    return self && call.argCount >= needed ? self : nullptr;
}

void MovieClipLoaderLoadClip(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASMovieClipLoaderObject* self = LoaderFor(call, 2);
    if (!self) return;
    const GASInternedString url = call.Arg(0).ToString(env);
    // When the second argument names no character it is parsed as a level; a negative level
    // returns with the result still false.
    GmvScriptCharacter* target = TargetOf(env, call.Arg(1));
    int level = -1;
    if (!target) {
        const char* end = nullptr;
        level = Gmv_ParseLevelPath(call.Arg(1).ToString(env).ToCStr(), &end, env->GetVersion() >= 7);
        if (level < 0) return;
    }
    // The queue gets either a target with level -1 or no target with a parsed level.
    if (GASMovieRequests* requests = RequestsOf(env)) requests->LoadClip(url.ToCStr(), target, level, self);
    call.result->SetBool(true);
}

void MovieClipLoaderUnloadClip(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASMovieClipLoaderObject* self = LoaderFor(call, 1);
    if (!self) return;
    const GASScriptValue& arg = call.Arg(0);
    GmvScriptCharacter* target = nullptr;
    // A number is taken as a level, resolved through the current target; other values are found as
    // with loadClip.
    if (arg.IsNumeric()) {
        GmvScriptCharacter* from = env->GetTarget();
        target = from ? from->QueryLevelRoot(arg.ToInt32(env)) : nullptr;
    } else {
        target = TargetOf(env, arg);
    }
    if (!target) return;
    // Unloading is sent as a load with an empty URL and no level.
    if (GASMovieRequests* requests = RequestsOf(env)) requests->LoadClip("", target, -1, self);
    call.result->SetBool(true);
}

void MovieClipLoaderGetProgress(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // Unlike the other loader methods, this checks this itself and leaves the result untouched on
    // any failure.
    if (call.argCount < 1 || !call.thisObject || call.thisObject->GetObjectType() != GASObjectType_MovieClipLoader)
        return;
    GASMovieClipLoaderObject* self = static_cast<GASMovieClipLoaderObject*>(call.thisObject);
    // A fresh object is returned even when no progress is known; it only gains bytesLoaded and
    // bytesTotal when figures were recorded.
    GASScriptObject* made = GASNewClassObject(env, nullptr, "Object");
    if (!made) return;
    const GASScriptValue& arg = call.Arg(0);
    GmvScriptCharacter* character = arg.ToCharacter(env);
    // The key is the character's path when the argument resolves to one, else the argument's text,
    // and must equal the path OnLoadProgress stored.
    const std::string key = character ? CharacterValue(character).GetCharacterPath(env).ToCStr()
                                      : arg.ToString(env).ToCStr();
    int32_t loaded, total;
    if (self->GetProgress(key, &loaded, &total)) {
        made->SetMemberCStr(env->GetContext(), "bytesLoaded", GASScriptValue(loaded));
        made->SetMemberCStr(env->GetContext(), "bytesTotal", GASScriptValue(total));
    }
    GASSetResultObject(call, made);
}

// The null entry ends the table.
const GASNativeMethod kMovieClipLoaderMethods[] = {
    {"getProgress", &MovieClipLoaderGetProgress},
    {"loadClip", &MovieClipLoaderLoadClip},
    {"unloadClip", &MovieClipLoaderUnloadClip},
    {nullptr, nullptr},
};

// LoadVars.

constexpr const char* kLoadVars = "LoadVars";

GASScriptObject* MakeLoadVars(GASRunEnvironment* env) { return new (GASHeapOf(env)) GASLoadVarsObject(env); }

GASLoadVarsObject* LoadVarsThis(const GASCallContext& call) {
    return GASThisAs<GASLoadVarsObject>(call, GASObjectType_LoadVars, kLoadVars);
}

// Like the loader constructor, anything but a LoadVars instance yields null.
void LoadVarsConstructor(const GASCallContext& call) {
    if (call.thisObject && call.thisObject->GetObjectType() == GASObjectType_LoadVars)
        call.result->SetObjectInterface(call.thisObject);
    else
        call.result->SetNull();
}

void LoadVarsLoad(const GASCallContext& call) {
    GASLoadVarsObject* self = LoadVarsThis(call);
    if (!self) return;
    // False is set only once this is known to be a LoadVars.
    call.result->SetBool(false);
    if (call.argCount < 1) return;
    // Only bytesLoaded is reset here; bytesTotal keeps its old value until OnVariablesLoaded sets
    // both.
    self->bytesLoaded = 0;
    if (GASMovieRequests* requests = RequestsOf(call.env))
        requests->LoadVariablesInto(call.Arg(0).ToString(call.env).ToCStr(), self);
    call.result->SetBool(true);
}

void ByteCount(const GASCallContext& call, bool loaded) {
    GASLoadVarsObject* self = LoadVarsThis(call);
    if (!self) return;
    const double n = loaded ? self->bytesLoaded : self->bytesTotal;
    // A negative count leaves the result unset, so the script gets no number.
    if (n >= 0) call.result->SetNumber(n);
}

void LoadVarsGetBytesLoaded(const GASCallContext& call) { ByteCount(call, true); }
void LoadVarsGetBytesTotal(const GASCallContext& call) { ByteCount(call, false); }

void LoadVarsDecode(const GASCallContext& call) {
    GASLoadVarsObject* self = LoadVarsThis(call);
    if (!self || call.argCount < 1) return;
    const GASInternedString text = call.Arg(0).ToString(call.env);
    std::string unescaped;
    // The whole text is unescaped before splitting, so an escaped & or = already acts as a
    // separator.
    GASUnescapeBytes(text.ToCStr(), text.GetSize(), &unescaped);
    GASLoadVarsObject::ParsePairs(call.env, self, unescaped.c_str());
}

// Collects members as escaped name=value pairs, each followed by '&'.
class PairWriter : public GASMemberVisitor {
public:
    explicit PairWriter(GASRunEnvironment* env) : env_(env) {}
    void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t) override {
        std::string part;
        GASEscapeBytes(name.ToCStr(), name.GetSize(), &part);
        text += part;
        text += '=';
        const GASInternedString v = value.ToString(env_);
        GASEscapeBytes(v.ToCStr(), v.GetSize(), &part);
        text += part;
        text += '&';
    }
    std::string text;

private:
    GASRunEnvironment* env_;
};

void LoadVarsToString(const GASCallContext& call) {
    GASLoadVarsObject* self = LoadVarsThis(call);
    if (!self) return;
    PairWriter writer(call.env);
    self->VisitMembers(call.env->GetContext(), &writer, 0);
    // Drops the last '&'; an object with no visited members gives the empty string.
    if (!writer.text.empty()) writer.text.pop_back();
    call.result->SetString(call.env->GetStrings()->Intern(writer.text.c_str()));
}

// Logs only for a LoadVars this and only when the environment has a log.
void NotImplemented(const GASCallContext& call, const char* message) {
    if (!LoadVarsThis(call)) return;
    if (GmvLogSink* log = call.env->GetLog()) log->LogMessage("%s\n", message);
}

void LoadVarsSend(const GASCallContext& call) { NotImplemented(call, "LoadVars.send is not implemented."); }
void LoadVarsSendAndLoad(const GASCallContext& call) { NotImplemented(call, "LoadVars.sendAndLoad is not implemented."); }
void LoadVarsAddRequestHeader(const GASCallContext& call) {
    NotImplemented(call, "LoadVars.addRequestHeader is not implemented.");
}

void LoadVarsOnData(const GASCallContext& call) {
    GASLoadVarsObject* self = LoadVarsThis(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    // A load that failed hands over no text at all; an empty text is a load of nothing.
    const bool hasText = !call.Arg(0).IsUndefined();
    // Pairs are stored before onLoad is sent, so its handler sees the new members.
    if (hasText) GASLoadVarsObject::ParsePairs(env, self, call.Arg(0).ToString(env).ToCStr());
    // The success flag is the single onLoad argument and is dropped after the broadcast.
    env->Push(GASScriptValue(hasText));
    AsBroadcaster::BroadcastMessage(env, self, env->GetStrings()->Intern("onLoad"), 1, env->Stack().TopIndex());
    env->Drop(1);
}

// onData is a method here too, so the object's own listener entry receives the data.
const GASNativeMethod kLoadVarsMethods[] = {
    {"addRequestHeader", &LoadVarsAddRequestHeader},
    {"decode", &LoadVarsDecode},
    {"getBytesLoaded", &LoadVarsGetBytesLoaded},
    {"getBytesTotal", &LoadVarsGetBytesTotal},
    {"load", &LoadVarsLoad},
    {"send", &LoadVarsSend},
    {"sendAndLoad", &LoadVarsSendAndLoad},
    {"toString", &LoadVarsToString},
    {"onData", &LoadVarsOnData},
    {nullptr, nullptr},
};

GASScriptObject* MakeLoaderClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                                 int classId, GASNativeCallback constructor, GASNativeFunction::InstanceFactory factory,
                                 const GASNativeMethod* methods) {
    // The constructor comes first, then a fresh prototype; GASEndClass gets both with the class
    // id, name, container, methods and the DontEnum flag.
    GASNativeFunction* ctor = GASBeginClass(scope, constructor, factory, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    return GASEndClass(scope, container, name, classId, ctor, prototype, methods, GASMember_DontEnum);
}

}  // namespace

GASMovieClipLoaderObject::GASMovieClipLoaderObject(GASRunEnvironment* env)
    : GASScriptObject(env->GetContext(), nullptr) {
    // Only broadcaster members are set up here; the script constructor adds the loader as its own
    // listener.
    AsBroadcaster::Initialize(env->GetGlobalScope(), this);
}

void GASMovieClipLoaderObject::Broadcast(GASRunEnvironment* env, const char* event, GmvScriptCharacter* target,
                                         const GASScriptValue* more, int moreCount) {
    // The first argument lies on top; later ones below it.
    for (int i = moreCount; i-- > 0;) env->Push(more[i]);
    // The target goes last so it lies on top as the first argument: onLoadProgress pushes total,
    // loaded, then the target, and listeners get (target, loaded, total).
    env->Push(CharacterValue(target));
    AsBroadcaster::BroadcastMessage(env, this, env->GetStrings()->Intern(event), moreCount + 1, env->Stack().TopIndex());
    // Pops exactly what was pushed.
    env->Drop(uint32_t(moreCount + 1));
}

void GASMovieClipLoaderObject::OnLoadStart(GASRunEnvironment* env, GmvScriptCharacter* target) {
    Broadcast(env, "onLoadStart", target, nullptr, 0);
}

void GASMovieClipLoaderObject::OnLoadProgress(GASRunEnvironment* env, GmvScriptCharacter* target, int32_t loaded,
                                              int32_t total) {
    // Figures are kept only for a known target, under its path, overwriting earlier ones for that
    // path.
    if (target) progress_[CharacterValue(target).GetCharacterPath(env).ToCStr()] = {loaded, total};
    const GASScriptValue more[2] = {GASScriptValue(loaded), GASScriptValue(total)};
    Broadcast(env, "onLoadProgress", target, more, 2);
}

void GASMovieClipLoaderObject::OnLoadComplete(GASRunEnvironment* env, GmvScriptCharacter* target, int32_t status) {
    const GASScriptValue more[1] = {GASScriptValue(status)};
    Broadcast(env, "onLoadComplete", target, more, 1);
}

void GASMovieClipLoaderObject::OnLoadInit(GASRunEnvironment* env, GmvScriptCharacter* target) {
    Broadcast(env, "onLoadInit", target, nullptr, 0);
}

void GASMovieClipLoaderObject::OnLoadError(GASRunEnvironment* env, GmvScriptCharacter* target, const char* error,
                                           int32_t code) {
    // A null error text is sent as the empty string.
    const GASScriptValue more[2] = {GASScriptValue(env->GetStrings()->Intern(error ? error : "")),
                                    GASScriptValue(code)};
    Broadcast(env, "onLoadError", target, more, 2);
}

bool GASMovieClipLoaderObject::GetProgress(const std::string& path, int32_t* loaded, int32_t* total) const {
    const auto it = progress_.find(path);
    // Unknown paths leave both outputs unwritten.
    if (it == progress_.end()) return false;
    *loaded = it->second.first;
    *total = it->second.second;
    return true;
}

GASLoadVarsObject::GASLoadVarsObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    AsBroadcaster::Initialize(env->GetGlobalScope(), this);
    // Listening to itself is what routes the onData broadcast of OnVariablesLoaded to its own
    // onData.
    AsBroadcaster::AddListener(env, this, this);
    const GASStringContext context = env->GetContext();
    // contentType and loaded go in through the base raw setter, bypassing the override below, and
    // are marked DontEnum.
    GASScriptObject::SetMemberRaw(context, env->GetStrings()->Intern("contentType"),
                                  GASScriptValue(env->GetStrings()->Intern("application/x-www-form-urlencoded")),
                                  GASMember_DontEnum);
    GASScriptObject::SetMemberRaw(context, env->GetStrings()->Intern("loaded"), GASScriptValue(), GASMember_DontEnum);
}

bool GASLoadVarsObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                  const GASScriptValue& value, uint8_t newMemberFlags) {
    GASScriptValue existing;
    // Assigning to a member that already exists first resets its flags to 0, so contentType, for
    // one, loses DontEnum once a script or a parsed pair assigns it.
    if (FindMember(context, name, &existing)) SetMemberFlags(context, name, 0);
    return GASScriptObject::SetMember(context, name, value, newMemberFlags);
}

// Splits on & into name=value pairs; only the first = of a pair starts the value, so "a=1=2&b"
// stores a as "1=2" and b as the empty string.
bool GASLoadVarsObject::ParsePairs(GASRunEnvironment* env, GASObjectInterface* target, const char* text) {
    std::string name, value;
    bool inValue = false;
    const GASStringContext context = env->GetContext();
    auto store = [&] {
        target->SetMember(context, env->GetStrings()->Intern(name.c_str()),
                          GASScriptValue(env->GetStrings()->Intern(value.c_str())), 0);
    };
    for (const char* p = text; *p;) {
        uint32_t c = GUtf8::DecodeNextChar(&p);
        // A decoded zero ends the parse.
        if (c == 0) break;
        // A carriage return is stored as a line feed, so a CRLF ending gives two line feeds.
        if (c == '\r') c = '\n';
        if (c == '&') {
            store();
            name.clear();
            value.clear();
            inValue = false;
        } else if (c == '=' && !inValue) {
            inValue = true;
        } else {
            char bytes[8];
            size_t length = 0;
            GUtf8::EncodeChar(bytes, &length, c);
            (inValue ? value : name).append(bytes, length);
        }
    }
    // At the end, a pending pair is stored only if it has a name.
    if (!name.empty()) store();
    // Reports whether the text was non-empty, not whether any pair was stored.
    return *text != 0;
}

void GASLoadVarsObject::OnVariablesLoaded(GASRunEnvironment* env, const char* text, double bytes) {
    // Both counts become the size received.
    bytesLoaded = bytes;
    bytesTotal = bytes;
    // A null text pushes a default value; onData treats an undefined argument as a failed load.
    env->Push(text ? GASScriptValue(env->GetStrings()->Intern(text)) : GASScriptValue());
    AsBroadcaster::BroadcastMessage(env, this, env->GetStrings()->Intern("onData"), 1, env->Stack().TopIndex());
    env->Drop(1);
}

GASScriptObject* GASMakeMovieClipLoaderClass(GASGlobalScope* scope, GASScriptObject* container,
                                             const GASInternedString& name) {
    return MakeLoaderClass(scope, container, name, GASClass_MovieClipLoader, &MovieClipLoaderConstructor,
                           &MakeMovieClipLoader, kMovieClipLoaderMethods);
}

GASScriptObject* GASMakeLoadVarsClass(GASGlobalScope* scope, GASScriptObject* container,
                                      const GASInternedString& name) {
    return MakeLoaderClass(scope, container, name, GASClass_LoadVars, &LoadVarsConstructor, &MakeLoadVars,
                           kLoadVarsMethods);
}
