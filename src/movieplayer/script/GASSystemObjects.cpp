/*
 * Builds the script objects for the player's capabilities and its IME, sends IME events to the IME
 * object's listeners, and serves the global IME calls. Player facts come from states fetched
 * through the movie requests' state bag: audio bits and IME presence as states, screen size
 * through the requests' viewport. The capabilities object answers a few names live on each read,
 * ahead of its stored read-only members. IME calls reach the manager state when one is installed
 * and otherwise return early or answer a default. The candidate-list style crosses between a
 * script object and the manager's struct through one member table whose mask bits mark the fields
 * present.
 */
#include "movieplayer/script/GASSystemObjects.h"

#include <cmath>
#include <string>

#include "movieplayer/core/GmvIMECandidateListStyle.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASCoreClasses.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/text/GmvIMEManager.h"

namespace {

// These texts appear both as fixed capability members and, escaped, inside the server string.
constexpr const char* kVersion = "WIN 8,0,0,0";
constexpr const char* kManufacturer = "Zavureruv Windows";
constexpr const char* kOs = "Windows";

// A missing requests object, state bag or state each gives an empty ref, which callers read as
// "not installed".
GmvStateRef FetchState(GASRunEnvironment* env, uint32_t type) {
    GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
    GmvStateBag* bag = requests ? requests->GetStateBag() : nullptr;
    return bag ? bag->FetchState(type) : GmvStateRef();
}

// What the installed player states say about sound.
struct AudioCaps {
    bool audio = false, mp3 = false, streaming = false;
};

// All three stay false unless the state exists and the query succeeds; a clear bit means support,
// so a word of 4 gives mp3 true and streaming false.
AudioCaps ReadAudio(GASRunEnvironment* env) {
    AudioCaps caps;
    const GmvStateRef state = FetchState(env, State_MovieRoot34);
    uint32_t word = 0;
    if (state && static_cast<GmvSoundSupport*>(state.Get())->QuerySoundRenderer(&word)) {
        caps.audio = true;
        caps.mp3 = (word & 1) == 0;
        caps.streaming = (word & 4) == 0;
    }
    return caps;
}

// With no requests object the record keeps its default-constructed values.
GmvViewportRecord ReadViewport(GASRunEnvironment* env) {
    GmvViewportRecord viewport;
    if (GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot())) requests->GetViewport(&viewport);
    return viewport;
}

// The escaped form is what goes after each "=" in the server string.
std::string Escaped(const char* text) {
    std::string out;
    GASEscapeBytes(text, std::char_traits<char>::length(text), &out);
    return out;
}

// Audio, IME and buffer size are read anew on each call; every other pair is fixed, "A=t"
// included. With MP3 but no streaming, no IME and an 800 by 600 buffer it reads
// "A=t&MP3=t&SA=f&SV=f&EV=f&IME=f&...&R=800x600&...".
std::string ServerString(GASRunEnvironment* env) {
    const AudioCaps audio = ReadAudio(env);
    const bool ime = bool(FetchState(env, State_ImeController));
    const GmvViewportRecord viewport = ReadViewport(env);
    std::string s = "A=t";
    s += audio.mp3 ? "&MP3=t" : "&MP3=f";
    s += audio.streaming ? "&SA=t" : "&SA=f";
    s += "&SV=f&EV=f";
    s += ime ? "&IME=t" : "&IME=f";
    s += "&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f";
    s += "&V=" + Escaped(kVersion);
    s += "&M=" + Escaped(kManufacturer);
    s += "&R=" + std::to_string(viewport.bufferWidth) + "x" + std::to_string(viewport.bufferHeight);
    s += "&DP=72&COL=color&AR=1.0";
    s += "&OS=" + Escaped(kOs);
    s += "&L=en&PT=External&AVD=f&LFD=f&WD=f";
    return s;
}

// The enum's order must match kComputedNames, and None doubles as the name count, seven, which
// bounds the loop in ComputedOf.
enum Computed { ScreenX, ScreenY, HasIME, HasAudio, HasMP3, HasStreamingAudio, ServerStringMember, None };
constexpr const char* kComputedNames[] = {"screenResolutionX", "screenResolutionY", "hasIME",      "hasAudio",
                                          "hasMP3",            "hasStreamingAudio", "serverString"};

// The capabilities object: fixed members, and the computed ones answered before them.
class GASCapabilitiesObject : public GASNativeFunction {
public:
    using GASNativeFunction::GASNativeFunction;
    // With an environment, the seven computed names shadow the stored members of the same names,
    // such as hasIME stored false; without one, the stored values answer. The default case is
    // ServerStringMember.
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override {
        GASRunEnvironment* env = context.env;
        const Computed which = env ? ComputedOf(context, name) : None;
        if (which == None) return GASNativeFunction::GetMember(context, name, out);
        switch (which) {
        case ScreenX: out->SetInt(ReadViewport(env).bufferWidth); break;
        case ScreenY: out->SetInt(ReadViewport(env).bufferHeight); break;
        case HasIME: out->SetBool(bool(FetchState(env, State_ImeController))); break;
        case HasAudio: out->SetBool(ReadAudio(env).audio); break;
        case HasMP3: out->SetBool(ReadAudio(env).mp3); break;
        case HasStreamingAudio: out->SetBool(ReadAudio(env).streaming); break;
        default: out->SetString(env->GetStrings()->Intern(ServerString(env).c_str())); break;
        }
        return true;
    }

private:
    // Interns each name afresh and compares it through the context's NamesEqual, so a miss costs
    // seven interns per member read.
    static Computed ComputedOf(const GASStringContext& context, const GASInternedString& name) {
        for (int i = 0; i < int(None); ++i)
            if (context.NamesEqual(name, context.strings->Intern(kComputedNames[i]))) return Computed(i);
        return None;
    }
};

// The IME methods reach the manager when the movie has one.
GCountedRef<GmvIMEManager> Manager(GASRunEnvironment* env) {
    GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
    GmvStateBag* bag = requests ? requests->GetStateBag() : nullptr;
    return bag ? bag->FetchStateAs<GmvIMEManager>(State_ImeController) : GCountedRef<GmvIMEManager>();
}

void IMEDoConversion(const GASCallContext&) {}

// With no manager the answer is "UNKNOWN", the same text as the UNKNOWN mode constant's name.
void IMEGetConversionMode(const GASCallContext& call) {
    const auto manager = Manager(call.env);
    const GString mode = manager ? manager->GetConversionMode() : GString("UNKNOWN");
    call.result->SetString(call.env->GetStrings()->Intern(mode.ToCStr()));
}

// With no manager the result is left as it was.
void IMEGetEnabled(const GASCallContext& call) {
    if (const auto manager = Manager(call.env)) call.result->SetBool(manager->GetEnabled());
}

// The argument is converted only when a manager exists, since && stops early; otherwise the answer
// is false.
void IMESetCompositionString(const GASCallContext& call) {
    const auto manager = Manager(call.env);
    call.result->SetBool(manager && manager->SetCompositionString(call.Arg(0).ToString(call.env).ToCStr()));
}

// The mode is cut toward zero to 64 bits, and its low 32 bits are the mode.
int32_t ModeOf(double n) {
    // NaN gives 0.
    if (std::isnan(n)) return 0;
    const double t = std::trunc(n);
    // Beyond about 9.2e18 the cast to int64_t has no defined result, so those values give 0
    // instead.
    if (std::fabs(t) >= 9.2e18) return 0;
    // 4294967301 (2^32 + 5) gives 5; -1.7 is cut to -1, whose low 32 bits read back as -1.
    return int32_t(uint32_t(uint64_t(int64_t(t))));
}

// As in setCompositionString, the number is converted only when a manager exists.
void IMESetConversionMode(const GASCallContext& call) {
    const auto manager = Manager(call.env);
    call.result->SetBool(manager && manager->SetConversionMode(ModeOf(call.Arg(0).ToNumber(call.env))));
}

void IMESetEnabled(const GASCallContext& call) {
    const auto manager = Manager(call.env);
    call.result->SetBool(manager && manager->SetEnabled(call.Arg(0).ToBool(call.env)));
}

// The closing null pair ends the table.
const GASNativeMethod kIMEMethods[] = {
    {"doConversion", &IMEDoConversion},
    {"getConversionMode", &IMEGetConversionMode},
    {"getEnabled", &IMEGetEnabled},
    {"setCompositionString", &IMESetCompositionString},
    {"setConversionMode", &IMESetConversionMode},
    {"setEnabled", &IMESetEnabled},
    {nullptr, nullptr},
};

// Indexed by the event value, so the order must follow GASIMEEvent; GASDispatchIMEEvent checks the
// range before indexing.
constexpr const char* kIMEEventNames[] = {
    "onIMEComposition",  "onSwitchLanguage",     "onSetSupportedLanguages", "onSetSupportedIMEs",
    "onSetCurrentInputLanguage", "onSetIMEName", "onSetConversionStatus",   "onRemoveStatusWindow",
    "onDisplayStatusWindow",
};

// The class table holds each object as the constructor of its class.
GASScriptObject* Publish(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                         GASNativeFunction* object) {
    return GASEndClass(scope, container, name, 0, object, nullptr, nullptr, 0);
}

}  // namespace

// Finds System and then its IME member on the global object on each dispatch; a failure at any
// step drops the event silently.
void GASDispatchIMEEvent(GASRunEnvironment* env, GASIMEEvent event, const char* text) {
    GASScriptObject* global = env->GetGlobalObject();
    if (!global || event < 0 || event > GASIMEEvent_DisplayStatusWindow) return;
    GASScriptValue system;
    if (!global->GetMemberInEnv(env, env->GetStrings()->Intern("System"), &system)) return;
    GASScriptObject* systemObject = system.ToObject(env);
    GASScriptValue ime;
    if (!systemObject || !systemObject->GetMemberInEnv(env, env->GetBuiltin(GASClass_IME), &ime)) return;
    GASScriptObject* imeObject = ime.ToObject(env);
    if (!imeObject) return;
    const GASInternedString name = env->GetStrings()->Intern(kIMEEventNames[event]);
    // The last two events, removing and displaying the status window, carry no argument.
    if (event >= GASIMEEvent_RemoveStatusWindow) {
        AsBroadcaster::BroadcastMessage(env, imeObject, name, 0, env->Stack().TopIndex());
        return;
    }
    GASScriptValue argument;
    // A null or empty text is sent as null, not as an empty string.
    if (text && *text) argument.SetString(env->GetStrings()->Intern(text));
    else argument.SetNull();
    // The argument is pushed so that BroadcastMessage finds it at the top index, and dropped
    // afterwards so the stack is left as it was.
    env->Push(argument);
    AsBroadcaster::BroadcastMessage(env, imeObject, name, 1, env->Stack().TopIndex());
    env->Drop(1);
}

// The capabilities object takes the Object prototype; its members are read-only and undeletable
// but stay enumerable, unlike the IME object's.
GASScriptObject* GASMakeCapabilitiesClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASCapabilitiesObject* object = new (GASHeapOf(scope))
        GASCapabilitiesObject(context, nullptr, scope->GetBuiltinPrototype(GASClass_Object));
    // The object is allocated on the scope's heap; a null result ends the build.
    if (!object) return nullptr;
    const uint8_t flags = GASMember_DontDelete | GASMember_ReadOnly;
    const char* const falses[] = {"avHardwareDisable", "hasAccessibility", "hasAudio",       "hasAudioEncoder",
                                  "hasEmbeddedVideo",  "hasIME",           "hasMP3",         "hasPrinting",
                                  "hasScreenBroadcast", "hasScreenPlayback", "hasStreamingAudio",
                                  "hasStreamingVideo", "hasVideoEncoder",  "isDebugger",     "localFileReadDisable"};
    // hasAudio, hasIME, hasMP3 and hasStreamingAudio are stored false here, but reads with an
    // environment get the computed values instead.
    for (const char* member : falses) object->SetMemberCStr(context, member, GASScriptValue(false), flags);
    auto text = [&](const char* member, const char* value) {
        object->SetMemberCStr(context, member, GASScriptValue(scope->GetStrings()->Intern(value)), flags);
    };
    text("language", "en");
    text("manufacturer", kManufacturer);
    text("os", kOs);
    object->SetMemberCStr(context, "pixelAspectRatio", GASScriptValue(int32_t(1)), flags);
    text("playerType", "External");
    text("screenColor", "color");
    object->SetMemberCStr(context, "screenDPI", GASScriptValue(int32_t(72)), flags);
    text("version", kVersion);
    object->SetMemberCStr(context, "windowlessDisable", GASScriptValue(false), flags);
    // Stored unset so that the names exist as read-only members; reads with an environment are
    // answered live.
    for (const char* member : {"screenResolutionX", "screenResolutionY", "serverString"})
        object->SetMemberCStr(context, member, GASScriptValue::MakeUnset(), flags);
    return Publish(scope, container, name, object);
}

// Built from the plain Object constructor; AsBroadcaster::Initialize gives it the listener support
// that GASDispatchIMEEvent's BroadcastMessage uses.
GASScriptObject* GASMakeIMEClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASNativeFunction* object = scope->MakeNativeFunction(&GASObjectConstructor);
    if (!object) return nullptr;
    AsBroadcaster::Initialize(scope, object);
    const uint8_t flags = GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly;
    scope->AddNativeMethods(object, kIMEMethods, flags);
    const struct {
        const char* name;
        int32_t value;
    } kModes[] = {{"ALPHANUMERIC_FULL", 0}, {"ALPHANUMERIC_HALF", 1},       {"CHINESE", 2},
                  {"JAPANESE_HIRAGANA", 4}, {"JAPANESE_KATAKANA_FULL", 8}, {"JAPANESE_KATAKANA_HALF", 22},
                  {"KOREAN", 50},           {"UNKNOWN", 100}};
    // The mode constants share the methods' flags, so they are hidden, read-only and undeletable.
    for (const auto& mode : kModes) object->SetMemberCStr(context, mode.name, GASScriptValue(mode.value), flags);
    return Publish(scope, container, name, object);
}

namespace {

// The style's members in the order of their mask bits.
struct StyleMember {
    const char* name;
    uint32_t bit;
    // The struct field this member maps to, reached through style.*field in both directions.
    int32_t GmvIMECandidateListStyle::*field;
};
// The six colours hold bits 0x001 to 0x020 and the sizes come after; GASGetIMECandidateListStyle
// tells them apart by bit <= 0x020, so new entries must keep that split.
constexpr StyleMember kStyleMembers[] = {
    {"textColor", 0x001, &GmvIMECandidateListStyle::textColor},
    {"backgroundColor", 0x002, &GmvIMECandidateListStyle::backgroundColor},
    {"indexBackgroundColor", 0x004, &GmvIMECandidateListStyle::indexBackgroundColor},
    {"selectedTextColor", 0x008, &GmvIMECandidateListStyle::selectedTextColor},
    {"selectedTextBackgroundColor", 0x010, &GmvIMECandidateListStyle::selectedTextBackgroundColor},
    {"selectedIndexBackgroundColor", 0x020, &GmvIMECandidateListStyle::selectedIndexBackgroundColor},
    {"fontSize", 0x040, &GmvIMECandidateListStyle::fontSize},
    {"readingWindowTextColor", 0x080, &GmvIMECandidateListStyle::readingWindowTextColor},
    {"readingWindowBackgroundColor", 0x100, &GmvIMECandidateListStyle::readingWindowBackgroundColor},
    {"readingWindowFontSize", 0x200, &GmvIMECandidateListStyle::readingWindowFontSize},
};

}  // namespace

// With fewer than two arguments or no manager, nothing happens; both arguments are passed as
// strings.
void GASImeCommand(const GASCallContext& call) {
    if (call.argCount < 2) return;
    const auto manager = Manager(call.env);
    if (!manager) return;
    const GASInternedString command = call.Arg(0).ToString(call.env);
    const GASInternedString parameter = call.Arg(1).ToString(call.env);
    manager->HandleIMECommand(call.env->GetMovieRoot(), command.ToCStr(), parameter.ToCStr());
}

// The manager may overwrite the default "UNKNOWN".
void GASGetInputLanguage(const GASCallContext& call) {
    GString language("UNKNOWN");
    if (const auto manager = Manager(call.env)) manager->GetInputLanguage(&language);
    call.result->SetString(call.env->GetStrings()->Intern(language.ToCStr()));
}

// Only members that exist and are finite are set and marked in presentMask; a textColor of
// Infinity is left out. A non-object argument still sends an empty style, mask 0, to the manager.
void GASSetIMECandidateListStyle(const GASCallContext& call) {
    if (call.argCount < 1) return;
    const auto manager = Manager(call.env);
    if (!manager) return;
    GASScriptObject* object = call.Arg(0).ToObject(call.env);
    GmvIMECandidateListStyle style;
    if (object) {
        for (const StyleMember& m : kStyleMembers) {
            GASScriptValue value;
            if (!object->GetMemberCStr(call.env->GetContext(), m.name, &value)) continue;
            const double n = value.ToNumber(call.env);
            if (!std::isfinite(n)) continue;
            style.*m.field = ModeOf(n);  // cut toward zero as the conversion modes are
            style.presentMask |= m.bit;
        }
    }
    manager->SetCandidateListStyle(style);
}

// The result is left as it was when there is no manager or the manager has no style to give.
void GASGetIMECandidateListStyle(const GASCallContext& call) {
    const auto manager = Manager(call.env);
    GmvIMECandidateListStyle style;
    if (!manager || !manager->GetCandidateListStyle(&style)) return;
    GASGlobalScope* scope = call.env->GetGlobalScope();
    GASScriptObject* object = new (GASHeapOf(call.env))
        GASScriptObject(call.env->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr);
    if (!object) return;
    for (const StyleMember& m : kStyleMembers) {
        if (!(style.presentMask & m.bit)) continue;
        // Colours keep their low 24 bits, so a textColor of -1 reads back as 16777215.
        const uint32_t v = uint32_t(style.*m.field);
        // The colours are 24-bit; the sizes are given whole.
        object->SetMemberCStr(call.env->GetContext(), m.name, GASScriptValue(double(m.bit <= 0x020 ? v & 0xFFFFFF : v)));
    }
    call.result->SetObject(object);
}
