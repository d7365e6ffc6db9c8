/*
 * Implements the String class: a wrapper object holding one interned text, its computed length,
 * the static fromCharCode and the prototype methods. Each method first checks through ThisString
 * that this is a String and returns without a result otherwise. Positions count characters:
 * CharsOf decodes the UTF-8 text into code points for the searching methods, and Range clips a
 * start and count to the character length before Substring cuts the interned text.
 * GASMakeStringClass joins the constructor, its instance factory, the static and the prototype and
 * publishes them.
 */
#include "movieplayer/script/GASStringObject.h"

#include <cmath>
#include <vector>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvNumber.h"

// Only length is special: a stored value wins unless it is unset, which is what Constructor
// leaves, and otherwise the text's character count is returned.
bool GASStringObject::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    if (!context.NamesEqual(name, context.GetBuiltin(GASBuiltin_length)))
        return GASScriptObject::GetMember(context, name, out);
    if (GASScriptObject::GetMember(context, name, out) && !out->IsUnset()) return true;
    out->SetInt(int32_t(value_.GetLength()));
    return true;
}

bool GASStringObject::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    const GASStringContext context = env->GetContext();
    // Routes length through GetMember so the computed count is not bypassed by the environment
    // lookup.
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_length))) return GetMember(context, name, out);
    return GASScriptObject::GetMemberInEnv(env, name, out);
}

namespace {

// The characters of a text, decoded once for a method's walk.
std::vector<uint32_t> CharsOf(const GASInternedString& s) {
    // Each GetNextChar call decodes one character and moves p past its bytes, so vector indices
    // are character positions, the same positions Substring takes.
    std::vector<uint32_t> chars;
    const char* p = s.ToCStr();
    const char* end = p + s.GetSize();
    while (p < end) chars.push_back(GString::GetNextChar(&p));
    return chars;
}

class StringPrototype : public GASStringObject {
public:
    using GASStringObject::GASStringObject;
    // Marks the prototype so Constructor leaves its text alone when this is the prototype.
    bool IsPrototypeObject() const override { return true; }
};

GASStringObject* ThisString(const GASCallContext& call) {
    return static_cast<GASStringObject*>(GASThisOfType(call, GASObjectType_String, "String"));
}

int32_t IntArg(const GASCallContext& call, int n) { return call.Arg(n).ToInt32(call.env); }

void SetText(const GASCallContext& call, const GASInternedString& s) { call.result->SetString(s); }

// Characters [s, s + n) with n < 0 meaning to the end, clipped to the text.
GASInternedString Range(const GASInternedString& text, int64_t s, int64_t n) {
    // On "hello" (length 5): s 1, n 3 gives "ell"; s 3, n 10 clips n to 2 and gives "lo"; s -2, n
    // 3 starts at 0 and gives "hel"; s 5 or more gives empty.
    const int64_t length = text.GetLength();
    GASInternedString empty = text.Substring(0, 0);
    // A zero count is empty before the start is examined.
    if (n == 0) return empty;
    if (s < 0) s = 0;
    if (s >= length) return empty;
    if (n < 0 || s + n > length) n = length - s;
    return text.Substring(uint32_t(s), uint32_t(s + n));
}

void CharAt(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    const int64_t i = IntArg(call, 0);
    // A negative index asks for zero characters and an index past the end is clipped away by
    // Range, so both give the empty text.
    SetText(call, Range(self->GetValue(), i, i < 0 ? 0 : 1));
}

void CharCodeAt(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    const int32_t i = IntArg(call, 0);
    const GASInternedString& text = self->GetValue();
    // No argument, a negative index, or one at or past the length gives NaN.
    if (call.argCount < 1 || i < 0 || uint32_t(i) >= text.GetLength()) {
        call.result->SetNumber(GmvNumber::NaN());
        return;
    }
    call.result->SetNumber(double(text.GetCharAt(uint32_t(i))));
}

void Concat(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    GASInternedString text = self->GetValue();
    // Each argument is converted in turn and appended to the running text.
    for (int i = 0; i < call.argCount; ++i) text = text.Concat(call.Arg(i).ToString(call.env));
    SetText(call, text);
}

// Where the search text matches at i: 1 a match, 0 a mismatch, -1 the text ran out.
int MatchAt(const std::vector<uint32_t>& text, const std::vector<uint32_t>& search, size_t i) {
    for (size_t j = 0; j < search.size(); ++j) {
        // Running out means the search reaches past the end from i, so it does from every later
        // position too, and callers stop there.
        if (i + j >= text.size()) return -1;
        if (text[i + j] != search[j]) return 0;
    }
    return 1;
}

void IndexOf(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    // The result starts as -1 and is replaced only by a match or by the empty-search case.
    call.result->SetInt(-1);
    if (call.argCount < 1) return;
    const std::vector<uint32_t> search = CharsOf(call.Arg(0).ToString(call.env));
    // An empty search text is found at 0 whatever start is given.
    if (search.empty()) {
        call.result->SetInt(0);
        return;
    }
    const int64_t start = call.argCount > 1 ? IntArg(call, 1) : 0;
    const std::vector<uint32_t> text = CharsOf(self->GetValue());
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions before start are skipped, so a negative start searches from 0: "abcabc" with
        // "c" from 3 gives 5.
        if (int64_t(i) < start || text[i] != search[0]) continue;
        const int m = MatchAt(text, search, i);
        if (m < 0) return;
        if (m > 0) {
            call.result->SetInt(int32_t(i));
            return;
        }
    }
}

void LastIndexOf(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    call.result->SetInt(-1);
    if (call.argCount < 1) return;
    const std::vector<uint32_t> search = CharsOf(call.Arg(0).ToString(call.env));
    const std::vector<uint32_t> text = CharsOf(self->GetValue());
    if (search.empty()) {
        // An empty search text reports the text's length in characters.
        call.result->SetInt(int32_t(text.size()));
        return;
    }
    // Without a second argument start takes this large default, so the loop's check bounds only
    // texts longer than it.
    const int64_t start = call.argCount > 1 ? IntArg(call, 1) : 134217727;
    // Scans forward, overwriting the result on each match, so the last match starting at or before
    // start wins: "abcabc" with "bc" gives 4, and with start 3 gives 1.
    for (size_t i = 0; i < text.size(); ++i) {
        if (int64_t(i) > start || text[i] != search[0]) continue;
        const int m = MatchAt(text, search, i);
        if (m < 0) return;
        if (m > 0) call.result->SetInt(int32_t(i));
    }
}

void LocaleCompare(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    GASGlobalScope* scope = call.env->GetGlobalScope();
    // Runs only with extensions state 1 and an argument; otherwise the result is left as the
    // caller set it.
    if (!self || !scope || scope->GetExtensionsState() != 1 || call.argCount < 1) return;
    // caseSensitive is true only for a truthy second argument, and CompareWide receives its
    // negation.
    const bool caseSensitive = call.argCount > 1 && call.Arg(1).ToBool(call.env);
    const GASInternedString other = call.Arg(0).ToString(call.env);
    call.result->SetNumber(self->GetValue().CompareWide(other.ToCStr(), !caseSensitive));
}

void Slice(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    const GASInternedString& text = self->GetValue();
    const int64_t length = text.GetLength();
    int64_t start = call.argCount > 0 ? IntArg(call, 0) : 0;
    // A negative start counts from the end: "hello".slice(-3) starts at 2 and gives "llo"; Range
    // clips a start still below 0 to 0.
    if (start < 0) start += length;
    if (call.argCount < 2) {
        SetText(call, Range(text, start, -1));
        return;
    }
    int64_t end = IntArg(call, 1);
    // The end counts back the same way: slice(1, -1) on "hello" ends at 4 and gives "ell"; an end
    // before the start gives empty text.
    if (end < 0) end += length;
    SetText(call, end < start ? text.Substring(0, 0) : Range(text, start, end - start));
}

void Split(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    // The array becomes the result before it is filled, so every return below leaves that array as
    // the result.
    GASArrayObject* array = GASNewArray(env);
    if (!array) return;
    call.result->SetObject(array);
    array->Release();
    const GASInternedString& text = self->GetValue();
    if (call.argCount < 1) {
        // No separator argument gives one element holding the whole text.
        array->PushBack(GASScriptValue(text));
        return;
    }
    // Without a limit a large default applies; a negative limit becomes 0, which leaves the array
    // empty.
    int64_t limit = call.argCount > 1 ? IntArg(call, 1) : 1073741823;
    if (limit < 0) limit = 0;
    const std::vector<uint32_t> chars = CharsOf(text);
    const std::vector<uint32_t> separator = CharsOf(call.Arg(0).ToString(env));
    if (separator.empty()) {
        // An empty separator gives one element per character and ignores the limit.
        for (size_t i = 0; i < chars.size(); ++i)
            array->PushBack(GASScriptValue(text.Substring(uint32_t(i), uint32_t(i + 1))));
        return;
    }
    int64_t pushed = 0;
    size_t pieceStart = 0;
    // On "a,b,,c" with "," the pieces are "a", "b", "" and "c"; with limit 2 the third comma finds
    // pushed at 2 and returns with "a" and "b" only.
    for (size_t i = 0; i < chars.size();) {
        if (MatchAt(chars, separator, i) <= 0) {
            ++i;
            continue;
        }
        if (pushed >= limit) return;
        array->PushBack(GASScriptValue(text.Substring(uint32_t(pieceStart), uint32_t(i))));
        ++pushed;
        i += separator.size();
        pieceStart = i;
    }
    // The piece after the last separator, possibly empty, is added only while the limit allows.
    if (pushed < limit) array->PushBack(GASScriptValue(text.Substring(uint32_t(pieceStart), uint32_t(chars.size()))));
}

void Substr(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    const GASInternedString& text = self->GetValue();
    int64_t start = call.argCount > 0 ? IntArg(call, 0) : 0;
    // A negative start counts from the end: "hello".substr(-3, 2) starts at 2 and gives "ll".
    if (start < 0) start += text.GetLength();
    int64_t length = -1;
    if (call.argCount > 1) {
        length = IntArg(call, 1);
        // A negative length gives empty text; a missing one reads to the end through Range's -1.
        if (length < 0) length = 0;
    }
    SetText(call, Range(text, start, length));
}

void Substring(const GASCallContext& call) {
    GASStringObject* self = ThisString(call);
    if (!self) return;
    const GASInternedString& text = self->GetValue();
    int64_t start = call.argCount > 0 ? IntArg(call, 0) : 0;
    if (call.argCount < 2) {
        SetText(call, Range(text, start, -1));
        return;
    }
    int64_t end = IntArg(call, 1);
    // A reversed pair is swapped, so substring(4, 1) on "hello" gives "ell"; a start at or past
    // the length gives empty text at once.
    if (end < start) {
        if (start >= int64_t(text.GetLength())) {
            SetText(call, text.Substring(0, 0));
            return;
        }
        std::swap(start, end);
    }
    // The start is clipped at 0 after the swap: substring(3, -1) swaps to -1 and 3, starts at 0
    // and gives "hel".
    if (start < 0) start = 0;
    SetText(call, Range(text, start, end - start));
}

void ToLowerCase(const GASCallContext& call) {
    if (GASStringObject* self = ThisString(call)) SetText(call, self->GetValue().GetLowercase());
}

void ToUpperCase(const GASCallContext& call) {
    if (GASStringObject* self = ThisString(call)) SetText(call, self->GetValue().ToUpperCase());
}

void ToStringMethod(const GASCallContext& call) {
    if (GASStringObject* self = ThisString(call)) SetText(call, self->GetValue());
}

void FromCharCode(const GASCallContext& call) {
    GString text;
    for (int i = 0; i < call.argCount; ++i) {
        const uint32_t code = call.Arg(i).ToUInt32(call.env);
        // Codes past Unicode have no UTF-8 form; they stand as the replacement character.
        text.AppendChar(code > 0x10FFFF ? 0xFFFD : code);
    }
    // The UTF-8 text built above is interned with its byte length.
    call.result->SetString(call.env->GetStrings()->Intern(text.ToCStr(), text.GetSize()));
}

void Constructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // Without an argument the text is the builtin empty string.
    const GASInternedString text = call.argCount > 0 ? call.Arg(0).ToString(env) : env->GetBuiltin(GASBuiltin_Empty);
    GASObjectInterface* self = call.thisObject;
    // Only a call whose this is a non-prototype String object fills that wrapper; any other call
    // returns the converted text itself.
    if (self && self->GetObjectType() == GASObjectType_String && !self->IsPrototypeObject()) {
        GASStringObject* wrapper = static_cast<GASStringObject*>(static_cast<GASScriptObject*>(self));
        wrapper->SetValue(env, GASScriptValue(text));
        // Setting any stored length to unset lets GetMember report the new text's character count.
        wrapper->SetMemberRaw(env->GetContext(), env->GetBuiltin(GASBuiltin_length), GASScriptValue::MakeUnset(), 0);
        call.result->SetObjectInterface(self);
        return;
    }
    call.result->SetString(text);
}

GASScriptObject* MakeInstance(GASRunEnvironment* env) {
    // Instances start with the empty text and a null prototype here; Constructor sets the text.
    return new (GASHeapOf(env)) GASStringObject(env->GetContext(), nullptr, env->GetBuiltin(GASBuiltin_Empty));
}

// toString and valueOf share one method, both giving the wrapped text.
const GASNativeMethod kMethods[] = {
    {"charAt", &CharAt},
    {"charCodeAt", &CharCodeAt},
    {"concat", &Concat},
    {"indexOf", &IndexOf},
    {"lastIndexOf", &LastIndexOf},
    {"localeCompare", &LocaleCompare},
    {"slice", &Slice},
    {"split", &Split},
    {"substr", &Substr},
    {"substring", &Substring},
    {"toLowerCase", &ToLowerCase},
    {"toUpperCase", &ToUpperCase},
    {"toString", &ToStringMethod},
    {"valueOf", &ToStringMethod},
    {nullptr, nullptr},
};

const GASNativeMethod kStatics[] = {
    {"fromCharCode", &FromCharCode},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeStringClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASNativeFunction* ctor = scope->MakeNativeFunction(&Constructor);
    if (!ctor) return nullptr;
    ctor->SetInstanceFactory(&MakeInstance);
    // The static is read-only, undeletable and hidden from enumeration; the prototype methods are
    // only hidden.
    scope->AddNativeMethods(ctor, kStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    StringPrototype* prototype = new (GASHeapOf(scope))
        StringPrototype(context, scope->GetBuiltinPrototype(GASClass_Object), scope->GetBuiltin(GASBuiltin_Empty));
    if (prototype) scope->AddNativeMethods(prototype, kMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_String, ctor, prototype);
}
