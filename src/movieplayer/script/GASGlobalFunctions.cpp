/*
 * Implements the native functions installed on `_global`, the trace output path, and the host's
 * entry points for calling script functions by name. Each native reads its arguments through the
 * call context and writes its answer into the result slot; several leave the slot untouched when
 * given too few arguments. Escaping and entity handling build a std::string and intern it. The
 * host calls resolve a variable name to a function and its owner, then either use values the
 * caller already pushed or push values built from a format string, call, and drop them again.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASGlobalCalls.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASScriptTimer.h"
#include "movieplayer/script/GASSystemObjects.h"

namespace {

constexpr int kLogKindTrace = 34;

// Interns the whole std::string by its size, so bytes after an embedded zero are kept.
GASInternedString Intern(GASRunEnvironment* env, const std::string& s) {
    return env->GetStrings()->Intern(s.c_str(), s.size());
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// HexValue expects a digit IsHexDigit accepted; letters are folded to lower case by setting bit
// 0x20, so 'F' and 'f' both give 15.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// strtol of a 32-bit C library: out-of-range values saturate to the 32-bit limits.
long ParseLong32(const char* text, int radix, bool* consumed) {
    char* end = nullptr;
    errno = 0;
    // Parsed as 64-bit and then clamped, so "9999999999" gives 2147483647; consumed is false when
    // strtoll read no digits.
    long long v = std::strtoll(text, &end, radix);
    *consumed = end != text;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return long(v);
}

// With one argument the radix comes from a "0" or "0x" prefix, otherwise from the second argument;
// with no argument the result slot is left untouched.
void ParseInt(const GASCallContext& call) {
    if (call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    const GASInternedString s = call.Arg(0).ToString(env);
    const char* text = s.ToCStr();
    int radix = 10;
    // Example: "0x1F" skips two characters and reads "1F" in base 16 as 31.
    if (call.argCount == 1) {
        // A leading 0 means octal, "0x" hexadecimal: "09" reads as 0.
        if (s.GetSize() >= 2 && text[0] == '0') {
            if (text[1] == 'x' || text[1] == 'X') {
                radix = 16;
                text += 2;
            } else {
                radix = 8;
                text += 1;
            }
        }
    } else {
        // An explicit radix outside 2..36 answers NaN, and no prefix is stripped in this case.
        radix = call.Arg(1).ToInt32(env);
        if (radix < 2 || radix > 36) {
            call.result->SetNumber(std::nan(""));
            return;
        }
    }
    bool consumed = false;
    const long v = ParseLong32(text, radix, &consumed);
    // An octal prefix answers an integer even when no digit follows it: "08" skips the "0",
    // strtoll reads nothing from "8", and the result is 0; any other radix with nothing read
    // answers NaN.
    if (consumed || radix == 8) call.result->SetInt(int32_t(v));
    else call.result->SetNumber(std::nan(""));
}

// Answers NaN only when Gmv_StringToDouble read no characters; text past the end it reports does
// not matter.
void ParseFloat(const GASCallContext& call) {
    if (call.argCount < 1) return;
    const GASInternedString s = call.Arg(0).ToString(call.env);
    const char* text = s.ToCStr();
    const char* end = text;
    const double value = Gmv_StringToDouble(text, &end);
    const bool best = end != text;
    call.result->SetNumber(best ? value : std::nan(""));
}

// True when the frame number in the first argument is below the sprite's loaded frame count; the
// sprite is `this` when given, else the environment's target.
void IfFrameLoaded(const GASCallContext& call) {
    if (call.argCount < 1) return;
    // False is set first so every early return below, including a non-sprite `this` or no frame
    // counts, answers false.
    call.result->SetBool(false);
    GASRunEnvironment* env = call.env;
    GmvScriptCharacter* sprite = nullptr;
    if (call.thisObject) {
        if (call.thisObject->GetObjectType() != GASObjectType_Sprite) return;
        sprite = static_cast<GmvScriptCharacter*>(call.thisObject);
    } else {
        sprite = env->GetTarget();
    }
    if (!sprite || sprite->GetObjectType() != GASObjectType_Sprite) return;
    uint32_t total = 0, loaded = 0;
    GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
    if (!requests || !requests->GetFrameCounts(static_cast<GmvSprite*>(sprite), &total, &loaded)) return;
    // Both sides widen to 64 bits so a negative frame compares below any unsigned count: frame 4
    // with 5 loaded gives true, frame 5 gives false.
    call.result->SetBool(int64_t(call.Arg(0).ToInt32(env)) < int64_t(loaded));
}

// No argument counts as NaN.
void IsNaN(const GASCallContext& call) {
    call.result->SetBool(call.argCount < 1 || std::isnan(call.Arg(0).ToNumber(call.env)));
}

// No argument answers false.
void IsFinite(const GASCallContext& call) {
    call.result->SetBool(call.argCount >= 1 && std::isfinite(call.Arg(0).ToNumber(call.env)));
}

// Takes exactly one argument, any other count leaving the result unset; the full size is passed,
// so zero bytes inside are coded too.
void Escape(const GASCallContext& call) {
    if (call.argCount != 1) return;
    const GASInternedString s = call.Arg(0).ToString(call.env);
    std::string out;
    GASEscapeBytes(s.ToCStr(), s.GetSize(), &out);
    call.result->SetString(Intern(call.env, out));
}

void Unescape(const GASCallContext& call) {
    if (call.argCount != 1) return;
    const GASInternedString s = call.Arg(0).ToString(call.env);
    std::string out;
    GASUnescapeBytes(s.ToCStr(), s.GetSize(), &out);
    call.result->SetString(Intern(call.env, out));
}

struct Entity {
    char c;
    const char* text;
};
const Entity kEntities[] = {{'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"}};

// Each of the five characters in kEntities becomes its entity; the walk follows the C string, so
// it ends at the first zero byte.
void EscapeSpecialHTML(const GASCallContext& call) {
    if (call.argCount != 1) return;
    const GASInternedString s = call.Arg(0).ToString(call.env);
    std::string out;
    for (const char* p = s.ToCStr(); *p; ++p) {
        const char* replacement = nullptr;
        for (const Entity& e : kEntities)
            if (e.c == *p) replacement = e.text;
        if (replacement) out += replacement;
        else out += *p;
    }
    call.result->SetString(Intern(call.env, out));
}

void UnescapeSpecialHTML(const GASCallContext& call) {
    if (call.argCount != 1) return;
    const GASInternedString s = call.Arg(0).ToString(call.env);
    std::string out;
    // Only the five exact entities are decoded and the scan resumes after each, so "&amp;lt;"
    // yields "&lt;", not "<"; an '&' starting no entity is copied as is.
    for (const char* p = s.ToCStr(); *p;) {
        bool matched = false;
        if (*p == '&') {
            for (const Entity& e : kEntities) {
                const size_t n = std::strlen(e.text);
                if (std::strncmp(p, e.text, n) == 0) {
                    out += e.c;
                    p += n;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) out += *p++;
    }
    call.result->SetString(Intern(call.env, out));
}

void UpdateAfterEvent(const GASCallContext&) {}

// Without an input-method manager (none is installed yet) the commands do nothing and the
// language is unknown.

class FlagCollector : public GASMemberVisitor {
public:
    // Records each visited member's name and flags so they can be changed after the visit has
    // finished.
    void Visit(const GASInternedString& name, const GASScriptValue&, uint8_t flags) override {
        members.emplace_back(name, flags);
    }
    std::vector<std::pair<GASInternedString, uint8_t>> members;
};

// Splits at every comma with no trimming: "a, b" gives "a" and " b", and a trailing comma or empty
// text adds an empty name.
void SplitNames(GASRunEnvironment* env, const GASInternedString& text, std::vector<GASInternedString>* out) {
    const char* p = text.ToCStr();
    for (;;) {
        const char* comma = std::strchr(p, ',');
        const size_t n = comma ? size_t(comma - p) : std::strlen(p);
        out->push_back(env->GetStrings()->Intern(p, n));
        if (!comma) break;
        p = comma + 1;
    }
}

// Only the low three flag bits are used; each targeted member gets (flags & ~clear) | set, so
// flags 5 with clear 7 and set 2 become 2, and with clear 0 become 7.
void ASSetPropFlags(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASObjectInterface* object = call.Arg(0).ToObjectInterface(env);
    if (!object) return;
    const GASStringContext context = env->GetContext();
    const GASScriptValue& names = call.Arg(1);
    const uint8_t set = uint8_t(call.Arg(2).ToInt32(env) & 7);
    uint8_t clear;
    // Three arguments in a SWF 5 movie clear every flag first.
    if (call.argCount == 3) clear = env->GetVersion() == 5 ? 7 : 0;
    else clear = uint8_t(call.Arg(3).ToUInt32(env) & 7);
    // Null names target every member, hidden ones included; flags are gathered first and written
    // after VisitMembers returns.
    if (names.IsNull()) {
        FlagCollector all;
        object->VisitMembers(context, &all, GASVisit_Hidden);
        for (auto& [name, flags] : all.members) object->SetMemberFlags(context, name, uint8_t((flags & ~clear) | set));
        return;
    }
    std::vector<GASInternedString> list;
    // Names come from a string or String object split at commas, or from an array's elements as
    // strings with holes skipped; any other value changes nothing.
    if (names.GetType() == GASScriptValue::String) {
        SplitNames(env, names.ToString(env), &list);
    } else if (GASScriptObject* o = names.GetObjectRaw()) {
        if (o->GetObjectType() == GASObjectType_Array) {
            GASArrayObject* array = static_cast<GASArrayObject*>(o);
            for (uint32_t i = 0; i < array->GetLength(); ++i) {
                if (array->IsHole(i)) continue;
                GASScriptValue v;
                array->GetElement(i, &v);
                list.push_back(v.ToString(env));
            }
        } else if (o->GetObjectType() == GASObjectType_String) {
            SplitNames(env, names.ToString(env), &list);
        } else {
            return;
        }
    } else {
        return;
    }
    // Names FindMember does not find are skipped, so no member is created; the old flags come from
    // the found value.
    for (const GASInternedString& name : list) {
        GASScriptValue found;
        if (object->FindMember(context, name, &found))
            object->SetMemberFlags(context, name, uint8_t((found.GetMemberFlags() & ~clear) | set));
    }
}

// True only when every bit of the mask is pressed, so a mask of 0 is always true; without a movie
// root no button counts as pressed.
void MouseButtonsTest(const GASCallContext& call) {
    if (call.argCount < 1) return;
    const uint32_t mask = call.Arg(0).ToUInt32(call.env);
    MovieImpl* root = call.env->GetMovieRoot();
    uint32_t buttons = 0;
    float x = 0, y = 0;
    if (root) root->QueryMouse(0, &x, &y, &buttons);
    call.result->SetBool((buttons & mask) == mask);
}

// ASnative(800, 2) answers a new native function running MouseButtonsTest; any other pair, or
// fewer than two arguments, leaves the result unset.
void ASnative(const GASCallContext& call) {
    if (call.argCount < 2) return;
    const uint32_t classNumber = call.Arg(0).ToUInt32(call.env);
    const uint32_t method = call.Arg(1).ToUInt32(call.env);
    // Only the mouse-button test is known by number.
    if (classNumber != 800 || method != 2) return;
    GASGlobalScope* scope = call.env->GetGlobalScope();
    GASNativeFunction* f = scope ? scope->MakeNativeFunction(&MouseButtonsTest) : nullptr;
    if (!f) return;
    call.result->SetObject(f);
    // Drops the reference MakeNativeFunction handed over once the result slot holds the function.
    f->Release();
}

// Traces only the first argument, or the undefined value when there is none.
void Trace(const GASCallContext& call) { GASTrace(call.env, call.Arg(0)); }

}  // namespace

// The null entry marks the end of the list.
const GASNativeMethod kGASGlobalFunctions[] = {
    {"trace", &Trace},
    {"parseInt", &ParseInt},
    {"parseFloat", &ParseFloat},
    {"ifFrameLoaded", &IfFrameLoaded},
    {"isNaN", &IsNaN},
    {"isFinite", &IsFinite},
    {"escape", &Escape},
    {"unescape", &Unescape},
    {"escapeSpecialHTML", &EscapeSpecialHTML},
    {"unescapeSpecialHTML", &UnescapeSpecialHTML},
    {"updateAfterEvent", &UpdateAfterEvent},
    {"setInterval", &GASSetInterval},
    {"clearInterval", &GASClearInterval},
    {"setTimeout", &GASSetTimeout},
    {"clearTimeout", &GASClearTimeout},
    {"imecommand", &GASImeCommand},
    {"setIMECandidateListStyle", &GASSetIMECandidateListStyle},
    {"getInputLanguage", &GASGetInputLanguage},
    {"getIMECandidateListStyle", &GASGetIMECandidateListStyle},
    {"ASSetPropFlags", &ASSetPropFlags},
    {"ASnative", &ASnative},
    {nullptr, nullptr},
};

// Every byte outside ASCII letters and digits becomes '%' and two upper-case hex digits, so "a b"
// becomes "a%20b" and even '-', '.' and '_' are coded; the output is cleared first.
void GASEscapeBytes(const char* bytes, size_t length, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    out->clear();
    for (size_t i = 0; i < length; ++i) {
        // Read as unsigned so bytes of 0x80 and above shift and mask into kHex's range.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            *out += char(c);
        } else {
            *out += '%';
            *out += kHex[c >> 4];
            *out += kHex[c & 15];
        }
    }
}

// Reverses GASEscapeBytes, taking hex digits of either case: "%41" gives 'A'; the output is
// cleared first.
void GASUnescapeBytes(const char* bytes, size_t length, std::string* out) {
    out->clear();
    for (size_t i = 0; i < length;) {
        if (bytes[i] != '%') {
            *out += bytes[i++];
            continue;
        }
        if (i + 2 < length + 0 && IsHexDigit(bytes[i + 1]) && IsHexDigit(bytes[i + 2])) {
            *out += char(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
            i += 3;
            continue;
        }
        // A '%' without two hexadecimal digits goes with the (at most two) bytes after it.
        i += 1;
        // Example: "%zz1" drops '%', 'z' and 'z' and keeps "1"; a '%' with fewer than two bytes
        // after it consumes the rest.
        for (int k = 0; k < 2 && i < length; ++k) ++i;
    }
}

// A value converting to an object with a function toString member is traced through that function,
// called with no arguments; anything else through ToString. The text is built before the log is
// checked, so toString runs even without a log.
void GASTrace(GASRunEnvironment* env, const GASScriptValue& value) {
    GmvLogSink* log = env->GetLog();
    std::string text;
    GASObjectInterface* object = value.ToObjectInterface(env);
    GASScriptValue method;
    if (object && object->GetMember(env->GetContext(), env->GetBuiltin(GASBuiltin_toString), &method) &&
        method.GetType() == GASScriptValue::FunctionRef) {
        GASScriptValue result;
        GASScriptValue holder = value;
        env->InvokeFunction(method.GetFuncRefRaw(), object, &result, 0, env->Stack().TopIndex());
        const GASInternedString s = result.ToString(env);
        text.assign(s.ToCStr(), s.GetSize());
    } else {
        const GASInternedString s = value.ToString(env);
        text.assign(s.ToCStr(), s.GetSize());
    }
    if (!log) return;
    const bool truncated = text.size() > kGASTraceLimit;
    if (truncated) {
        // Cut at the last whole character at or before the limit.
        size_t cut = kGASTraceLimit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        // Example: 2005 bytes with byte 1999 inside a multi-byte character back up to that
        // character's first byte and cut there, dropping it whole; at most 1999 bytes remain.
        text.resize(cut);
    }
    for (char& c : text)
        if (c == '\r') c = '\n';
    // Cut text carries a " ...<truncated>" suffix before the newline.
    if (truncated) log->LogMessageByType(kLogKindTrace, "%s ...<truncated>\n", text.c_str());
    else log->LogMessageByType(kLogKindTrace, "%s\n", text.c_str());
}

// The game's calls into a movie.

namespace {

// The name must resolve to a function; `this` becomes the owner object when the owner converts to
// one, else the owner character, else stays the caller's value. A null or empty name fails.
bool ResolveForCall(GASRunEnvironment* env, const char* name, GASScriptValue* function, GASObjectInterface** thisObject) {
    if (!name || !*name) return false;
    GASScriptValue owner;
    GmvScriptCharacter* ownerCharacter = nullptr;
    if (!env->GetVariable(env->GetStrings()->Intern(name), function, nullptr, &ownerCharacter, &owner,
                          GASVariableRequest::No_Message))
        return false;
    if (!function->IsFunction()) return false;
    if (GASObjectInterface* o = owner.ToObjectInterface(env)) *thisObject = o;
    else if (ownerCharacter) *thisObject = ownerCharacter;
    return true;
}

}  // namespace

// Calls a named function with count arguments the caller already pushed, the first at value-stack
// index firstArg.
bool GASRunEnvironment::Invoke(const char* name, GASScriptValue* result, GASObjectInterface* thisObject, int count,
                               int firstArg) {
    GASScriptValue function;
    if (!ResolveForCall(this, name, &function, &thisObject)) return false;
    return InvokeFunction(function.ToFunctionRef(this), thisObject, result, count, firstArg);
}

bool GASRunEnvironment::InvokeParsed(const char* name, GASScriptValue* result, GASObjectInterface* thisObject,
                                     const char* format, std::span<const GASHostValue> args) {
    GASScriptValue function;
    if (!ResolveForCall(this, name, &function, &thisObject)) return false;
    return CallWithFormat(function, result, thisObject, format, args, name);
}

// Each %b, %d, %f, %hf, %s and %ls takes the next host value, %n pushes null and %u undefined
// without taking one; host values past the format are ignored. Example: "%d, %s" with Int 3 and
// Text "x" calls with 3 and "x".
bool GASRunEnvironment::CallWithFormat(const GASScriptValue& function, GASScriptValue* result,
                                       GASObjectInterface* thisObject, const char* format,
                                       std::span<const GASHostValue> args, const char* methodName) {
    const char* method = methodName ? methodName : "";
    const char* fmt = format ? format : "";
    std::vector<GASScriptValue> values;
    size_t next = 0;
    // Advances past a host value even when it is missing or mistyped; the error names it 1-based
    // and undefined is pushed in its place, so later arguments keep their positions.
    auto take = [&](char letter, std::initializer_list<GASHostValue::Type> accepted) -> const GASHostValue* {
        const GASHostValue* arg = next < args.size() ? &args[next] : nullptr;
        ++next;
        bool ok = false;
        if (arg)
            for (GASHostValue::Type t : accepted) ok = ok || arg->type == t;
        if (!ok) {
            LogScriptError("Error: InvokeParsed('%s','%s') - argument %d does not match '%%%c'\n", method, fmt,
                           int(next), letter);
            return nullptr;
        }
        return arg;
    };
    for (const char* p = fmt; *p;) {
        // Any character outside a specifier or the separators after one is logged and skipped,
        // including separators before the first '%'.
        if (*p != '%') {
            LogScriptError("Error: InvokeParsed('%s','%s') - invalid char '%c'\n", method, fmt, *p);
            ++p;
            continue;
        }
        ++p;
        GASScriptValue v;
        bool pushed = true;
        switch (*p) {
        case 'b':
            if (const GASHostValue* a = take('b', {GASHostValue::Bool, GASHostValue::Int, GASHostValue::UInt}))
                v.SetBool(a->type == GASHostValue::Bool ? a->b : (a->type == GASHostValue::Int ? a->i != 0 : a->u != 0));
            ++p;
            break;
        case 'd':
            if (const GASHostValue* a = take('d', {GASHostValue::Int, GASHostValue::UInt, GASHostValue::Bool}))
                v.SetInt(a->type == GASHostValue::Int ? a->i : a->type == GASHostValue::UInt ? int32_t(a->u) : a->b);
            ++p;
            break;
        case 'f':
            if (const GASHostValue* a = take('f', {GASHostValue::Number})) v.SetNumber(a->d);
            ++p;
            break;
        case 'h':
            if (p[1] != 'f') {
                LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%h%c'\n", method, fmt, p[1]);
                pushed = false;
                // With p[1] at the terminator only one step is taken, so the loop stops at the end
                // instead of running past it.
                p += p[1] ? 2 : 1;
                break;
            }
            if (const GASHostValue* a = take('f', {GASHostValue::Number})) v.SetNumber(a->d);
            p += 2;
            break;
        case 's':
            if (const GASHostValue* a = take('s', {GASHostValue::Text})) v.SetString(GetStrings()->Intern(a->text.c_str(), a->text.size()));
            ++p;
            break;
        case 'l':
            if (p[1] != 's') {
                LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%l%c'\n", method, fmt, p[1]);
                pushed = false;
                p += p[1] ? 2 : 1;
                break;
            }
            if (const GASHostValue* a = take('s', {GASHostValue::WideText})) {
                // The UTF-16 text is encoded into a zero-filled buffer one byte longer than its
                // UTF-8 length and interned up to the first zero byte.
                std::string utf8(GUtf8::GetEncodedLength(a->wide.c_str(), ptrdiff_t(a->wide.size())) + 1, 0);
                GUtf8::EncodeString(utf8.data(), a->wide.c_str(), ptrdiff_t(a->wide.size()));
                v.SetString(GetStrings()->Intern(utf8.c_str(), std::strlen(utf8.c_str())));
            }
            p += 2;
            break;
        case 'n':
            v.SetNull();
            ++p;
            break;
        // Consumes no host value; the default value pushed is undefined.
        case 'u':
            ++p;
            break;
        default:
            LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%%c'\n", method, fmt, *p);
            pushed = false;
            // A '%' ending the format leaves p on the terminator.
            if (*p) ++p;
            break;
        }
        if (pushed) values.push_back(v);
        while (*p == '\t' || *p == ' ' || *p == ',') ++p;
    }
    // The first argument ends on top.
    for (auto it = values.rbegin(); it != values.rend(); ++it) Push(*it);
    GASScriptValue answer;
    const bool called =
        InvokeFunction(function.ToFunctionRef(this), thisObject, &answer, int(values.size()), stack_.TopIndex());
    // The pushed values are dropped whatever the call answered; the answer is copied only when a
    // result slot was given.
    Drop(uint32_t(values.size()));
    if (result) *result = answer;
    return called;
}
