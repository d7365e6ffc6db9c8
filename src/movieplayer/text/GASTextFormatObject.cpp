/*
 * Backs the script TextFormat class, whose instances keep a character format and a paragraph
 * format mirrored in ordinary script members. Writing a known member through SetMember goes to
 * SetFormatMember: the value is converted, often clamped, into the native format, and the member
 * then stores either what the script gave or null. SetCharFormat and SetParaFormat work the other
 * way, replacing the native formats and rewriting every mirrored member from them. getTextExtent
 * lays out a string in a temporary text view with this object's formats merged over the defaults,
 * and reports its size and the font's ascent and descent.
 */
#include "movieplayer/text/GASTextFormatObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GmvTextView.h"

namespace {

constexpr const char* kClassName = "TextFormat";

// The members every instance made by a script starts with, null and not deletable.
const char* const kMembers[] = {"align",   "blockIndent", "bold",        "bullet", "color", "font",
                                "indent",  "italic",      "leading",     "leftMargin", "rightMargin",
                                "size",    "tabStops",    "target",      "underline",  "url"};
constexpr uint8_t kMemberFlags = GASMember_DontDelete;

// The position in this list is the alignment code; SetFormatMember maps a name to its index, and
// SetParaFormat maps a code back to its name.
const char* const kAlignNames[] = {"left", "right", "justify", "center"};  // by the format's code

// Only extension state 1 counts as on, and a missing environment or global scope counts as off.
bool ExtensionsOn(GASRunEnvironment* env) {
    GASGlobalScope* scope = env ? env->GetGlobalScope() : nullptr;
    return scope && scope->GetExtensionsState() == 1;
}

GASScriptValue Null() {
    GASScriptValue v;
    v.SetNull();
    return v;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// The prototype is built through the context constructor, so it gets none of the default null
// members that script-made instances get.
class TextFormatPrototype : public GASTextFormatObject {
public:
    using GASTextFormatObject::GASTextFormatObject;
    bool IsPrototypeObject() const override { return true; }
};

}  // namespace

GASTextFormatObject::GASTextFormatObject(const GASStringContext& context, GASScriptObject* prototype)
    : GASScriptObject(context, prototype) {}

// Version 8 and later add kerning and letterSpacing, and extensions add alpha, matching the names
// SetFormatMember accepts only under the same conditions.
GASTextFormatObject::GASTextFormatObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    const GASStringContext context = env->GetContext();
    for (const char* name : kMembers) SetMemberCStr(context, name, Null(), kMemberFlags);
    if (env->GetVersion() >= 8) {
        SetMemberCStr(context, "kerning", Null(), kMemberFlags);
        SetMemberCStr(context, "letterSpacing", Null(), kMemberFlags);
    }
    if (ExtensionsOn(env)) SetMemberCStr(context, "alpha", Null(), kMemberFlags);
}

// The TextFormat prototype is attached only when the environment has a global scope.
GASTextFormatObject* GASTextFormatObject::Create(GASRunEnvironment* env) {
    auto* made = new (GASHeapOf(env)) GASTextFormatObject(env);
    if (!made) return nullptr;
    GASGlobalScope* scope = env->GetGlobalScope();
    if (scope) made->SetPrototype(env->GetContext(), scope->GetBuiltinPrototype(GASClass_TextFormat));
    return made;
}

// Calls the base SetMember directly, so mirrored values written back from a native format are not
// converted again into the format.
void GASTextFormatObject::Store(GASRunEnvironment* env, const char* name, const GASScriptValue& value) {
    GASScriptObject::SetMember(env->GetContext(), env->GetStrings()->Intern(name), value, kMemberFlags);
}

bool GASTextFormatObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                    const GASScriptValue& value, uint8_t newMemberFlags) {
    // Without an environment nothing is converted, and names SetFormatMember does not handle are
    // stored as plain members.
    if (context.env && SetFormatMember(context.env, name, value, newMemberFlags)) return true;
    return GASScriptObject::SetMember(context, name, value, newMemberFlags);
}

// Returns true when the name was handled. An undefined or null value clears that field's presence
// in the native format and stores null as the member.
bool GASTextFormatObject::SetFormatMember(GASRunEnvironment* env, const GASInternedString& name,
                                          const GASScriptValue& value, uint8_t flags) {
    const char* n = name.ToCStr();
    const bool clear = value.IsUndefined() || value.IsNull();
    GASScriptValue stored = Null();
    auto store = [&] { return GASScriptObject::SetMember(env->GetContext(), name, stored, flags); };
    // The comparison is exact and case-sensitive: "center" gives code 3, while any unmatched
    // string clears the alignment and stores null.
    if (std::strcmp(n, "align") == 0) {
        if (!clear) {
            const GASInternedString s = value.ToString(env);
            for (int code = 0; code < 4; ++code) {
                if (std::strcmp(s.ToCStr(), kAlignNames[code]) != 0) continue;
                paraFormat_.SetAlignment(GmvTextParaFormat::Align(code));
                stored.SetString(s);
                return store();
            }
        }
        paraFormat_.ClearAlignment();
        return store();
    }
    if (std::strcmp(n, "blockIndent") == 0 || std::strcmp(n, "leftMargin") == 0 ||
        std::strcmp(n, "rightMargin") == 0) {
        void (GmvTextParaFormat::*set)(uint16_t) = &GmvTextParaFormat::SetBlockIndent;
        void (GmvTextParaFormat::*unset)() = &GmvTextParaFormat::ClearBlockIndent;
        // The first letter picks the field: 'l' for leftMargin, 'r' for rightMargin, and anything
        // else means blockIndent.
        if (n[0] == 'l') {
            set = &GmvTextParaFormat::SetLeftMargin;
            unset = &GmvTextParaFormat::ClearLeftMargin;
        } else if (n[0] == 'r') {
            set = &GmvTextParaFormat::SetRightMargin;
            unset = &GmvTextParaFormat::ClearRightMargin;
        }
        if (clear) {
            (paraFormat_.*unset)();
        } else {
            const int32_t v = value.ToInt32(env);
            (paraFormat_.*set)(uint16_t(Clamp(v, 0, 720)));
            stored.SetInt(v);
        }
        return store();
    }
    if (std::strcmp(n, "indent") == 0 || std::strcmp(n, "leading") == 0) {
        const bool indent = n[0] == 'i';
        if (clear) {
            if (indent) paraFormat_.ClearIndent();
            else paraFormat_.ClearLeading();
        } else {
            const int32_t v = value.ToInt32(env);
            // Indent and leading may be negative, clamped to -720..720 for the format.
            const int16_t c = int16_t(Clamp(v, -720, 720));
            if (indent) paraFormat_.SetIndent(c);
            else paraFormat_.SetLeading(c);
            stored.SetInt(v);
        }
        return store();
    }
    if (std::strcmp(n, "bullet") == 0) {
        if (clear) {
            paraFormat_.ClearBullet();
        } else {
            const bool on = value.ToBool(env);
            paraFormat_.SetBullet(on);
            stored.SetBool(on);
        }
        return store();
    }
    // In kStyles, kerning applies only at version 8 and later. Before that the loop skips it, the
    // function returns false and the value lands as a plain member.
    const bool swf8 = env->GetVersion() >= 8;
    struct StyleMember {
        const char* name;
        void (GmvTextCharFormat::*set)(bool);
        void (GmvTextCharFormat::*clear)();
        bool swf8Only;
    };
    static const StyleMember kStyles[] = {
        {"bold", &GmvTextCharFormat::SetBold, &GmvTextCharFormat::ClearBold, false},
        {"italic", &GmvTextCharFormat::SetItalic, &GmvTextCharFormat::ClearItalic, false},
        {"underline", &GmvTextCharFormat::SetUnderline, &GmvTextCharFormat::ClearUnderline, false},
        {"kerning", &GmvTextCharFormat::SetKerning, &GmvTextCharFormat::ClearKerning, true},
    };
    for (const StyleMember& m : kStyles) {
        if (std::strcmp(n, m.name) != 0 || (m.swf8Only && !swf8)) continue;
        if (clear) {
            (charFormat_.*m.clear)();
        } else {
            const bool on = value.ToBool(env);
            (charFormat_.*m.set)(on);
            stored.SetBool(on);
        }
        return store();
    }
    if (std::strcmp(n, "color") == 0) {
        // Clearing also zeroes the colour value itself, so a later read of the field gets 0 and
        // not the old colour.
        if (clear) {
            charFormat_.SetColor(0);
            charFormat_.ClearColor();
        } else {
            const int32_t v = value.ToInt32(env);
            // Only the low 24 bits are kept: -1 becomes 0xFFFFFF in the format while the member
            // holds -1.
            charFormat_.SetColor(uint32_t(v) & 0xFFFFFFu);
            stored.SetInt(v);
        }
        return store();
    }
    if (std::strcmp(n, "font") == 0 || std::strcmp(n, "url") == 0) {
        // The first letter tells font from url.
        const bool font = n[0] == 'f';
        if (clear) {
            if (font) charFormat_.ClearFontName();
            else charFormat_.ClearUrl();
        } else {
            const GASInternedString s = value.ToString(env);
            if (font) charFormat_.SetFontName(s.ToCStr());
            else charFormat_.SetUrl(s.ToCStr());
            stored.SetString(s);
        }
        return store();
    }
    if (std::strcmp(n, "size") == 0) {
        if (clear) {
            charFormat_.ClearFontSize();
        } else {
            const int32_t v = value.ToInt32(env);
            // A negative size leaves the format's size untouched but is still stored as the
            // member; larger values are capped at 127.
            if (v >= 0) charFormat_.SetFontSize(float(std::min(v, 127)));
            stored.SetInt(v);
        }
        return store();
    }
    if (std::strcmp(n, "letterSpacing") == 0 && swf8) {
        if (clear) {
            charFormat_.ClearLetterSpacing();
        } else {
            const int32_t v = value.ToInt32(env);
            charFormat_.SetLetterSpacing(float(Clamp(v, -720, 720)));
            stored.SetInt(v);
        }
        return store();
    }
    // Alpha is a percentage mapped to 0..255 with integer division, so 50 gives 127. Clearing
    // resets it to opaque 255 before dropping its presence.
    if (std::strcmp(n, "alpha") == 0 && ExtensionsOn(env)) {
        if (clear) {
            charFormat_.SetAlpha(0xFF);
            charFormat_.ClearAlpha();
        } else {
            const int32_t v = value.ToInt32(env);
            charFormat_.SetAlpha(uint8_t(Clamp(v, 0, 100) * 255 / 100));
            stored.SetInt(v);
        }
        return store();
    }
    if (std::strcmp(n, "tabStops") == 0) {
        if (clear) {
            paraFormat_.ClearTabStops();
            return store();
        }
        // A non-array value is refused here and so becomes a plain member through the base
        // SetMember.
        GASScriptObject* object = value.GetObjectRaw();
        if (!object || object->GetObjectType() != GASObjectType_Array) return false;
        auto* array = static_cast<GASArrayObject*>(object);
        const uint32_t count = array->GetLength();
        paraFormat_.SetTabStopsNum(count);
        for (uint32_t i = 0; i < count; ++i) {
            GASScriptValue element;
            array->GetElement(i, &element);
            // Truncated toward zero and wrapped to 32 bits; the array shows what was taken.
            const double d = element.ToNumber(env);
            // Wrapping keeps the sign from fmod before the cast: 4294967297.5 gives 1 and -1 gives
            // 4294967295, and a non-finite element gives 0.
            const uint32_t stop = std::isfinite(d) ? uint32_t(int64_t(std::fmod(std::trunc(d), 4294967296.0))) : 0;
            array->SetElement(i, GASScriptValue(double(stop)));
            paraFormat_.SetTabStop(i, stop);
        }
        // An empty array clears the tab stops, but the member still holds the empty array.
        if (count == 0) paraFormat_.ClearTabStops();
        stored = value;
        return store();
    }
    // "target" always reaches here, so it is kept only as a plain member with no native field.
    return false;
}

void GASTextFormatObject::SetCharFormat(GASRunEnvironment* env, const GmvTextCharFormat& format) {
    charFormat_ = format;
    const GmvTextCharFormat& f = charFormat_;
    // Each mirrored member is null when the format lacks that field and otherwise carries its
    // value.
    auto flag = [&](const char* name, uint16_t present, bool on) {
        Store(env, name, f.IsPresent(present) ? GASScriptValue(on) : Null());
    };
    flag("bold", GmvTextCharFormat::Present_Bold, f.IsBold());
    flag("italic", GmvTextCharFormat::Present_Italic, f.IsItalic());
    flag("underline", GmvTextCharFormat::Present_Underline, f.IsUnderline());
    // The font size and letter spacing are divided by 20 when shown to scripts.
    Store(env, "size",
          f.IsPresent(GmvTextCharFormat::Present_FontSize) ? GASScriptValue(double(f.GetFontSize()) / 20.0) : Null());
    GASScriptValue font = Null();
    if (f.IsPresent(GmvTextCharFormat::Present_FontName)) font.SetString(env->GetStrings()->Intern(f.GetFontName().ToCStr()));
    Store(env, "font", font);
    Store(env, "color",
          f.IsPresent(GmvTextCharFormat::Present_Color) ? GASScriptValue(double(f.GetColor() & 0xFFFFFFu)) : Null());
    Store(env, "letterSpacing", f.IsPresent(GmvTextCharFormat::Present_LetterSpacing)
                                    ? GASScriptValue(double(f.GetLetterSpacing()) / 20.0)
                                    : Null());
    flag("kerning", GmvTextCharFormat::Present_Kerning, f.IsKerning());
    GASScriptValue url = Null();
    if (f.HasUrl()) url.SetString(env->GetStrings()->Intern(f.GetUrl().ToCStr()));
    Store(env, "url", url);
    // Alpha is tied to the colour's presence and shown as a percentage, so 255 reads as 100.
    if (ExtensionsOn(env))
        Store(env, "alpha", f.IsPresent(GmvTextCharFormat::Present_Color)
                                ? GASScriptValue(double(f.GetAlpha()) * 100.0 / 255.0)
                                : Null());
}

void GASTextFormatObject::SetParaFormat(GASRunEnvironment* env, const GmvTextParaFormat& format) {
    paraFormat_ = format;
    const GmvTextParaFormat& f = paraFormat_;
    GASScriptValue align = Null();
    if (f.IsPresent(GmvTextParaFormat::Present_Align))
        align.SetString(env->GetStrings()->Intern(kAlignNames[f.GetAlignment() & 3]));
    Store(env, "align", align);
    Store(env, "bullet", f.IsPresent(GmvTextParaFormat::Present_Bullet) ? GASScriptValue(f.IsBullet()) : Null());
    auto number = [&](const char* name, uint16_t present, int32_t v) {
        Store(env, name, f.IsPresent(present) ? GASScriptValue(double(v)) : Null());
    };
    number("blockIndent", GmvTextParaFormat::Present_BlockIndent, f.GetBlockIndent());
    number("indent", GmvTextParaFormat::Present_Indent, f.GetIndent());
    number("leading", GmvTextParaFormat::Present_Leading, f.GetLeading());
    number("leftMargin", GmvTextParaFormat::Present_LeftMargin, f.GetLeftMargin());
    number("rightMargin", GmvTextParaFormat::Present_RightMargin, f.GetRightMargin());
    GASScriptValue stops = Null();
    if (f.IsPresent(GmvTextParaFormat::Present_TabStops)) {
        // Tab stops are mirrored as a fresh array holding one number per stop, in the format's
        // order.
        if (GASArrayObject* array = new (GASHeapOf(env)) GASArrayObject(env)) {
            size_t count = 0;
            const uint32_t* positions = f.GetTabStops(&count);
            for (size_t i = 0; i < count; ++i) array->PushBack(GASScriptValue(double(positions[i])));
            stops.SetObject(array);
            array->Release();
        }
    }
    Store(env, "tabStops", stops);
}

// The class.

namespace {

GASScriptObject* MakeInstance(GASRunEnvironment* env) { return new (GASHeapOf(env)) GASTextFormatObject(env); }

// Arguments fill the members in kArguments order through the overridden SetMember, so each one is
// converted just as a script assignment would be. Arguments past the thirteenth are ignored, and
// missing ones leave their members null.
void Constructor(const GASCallContext& call) {
    static const char* const kArguments[] = {"font",   "size",  "color",      "bold",        "italic",
                                             "underline", "url", "target",    "align",       "leftMargin",
                                             "rightMargin", "indent", "leading"};
    GASScriptValue holder;
    GASScriptObject* self = GASConstructorTarget(call, GASTextFormatObject::kObjectType, nullptr, kClassName, &holder);
    if (!self) return;
    const GASStringContext context = call.env->GetContext();
    const int count = std::min(call.argCount, int(sizeof(kArguments) / sizeof(kArguments[0])));
    for (int i = 0; i < count; ++i)
        self->SetMember(context, call.env->GetStrings()->Intern(kArguments[i]), call.Arg(i), kMemberFlags);
    *call.result = holder;
}

// The result object is set before any layout, so when the text view cannot be made the caller
// still gets an empty object.
void GetTextExtent(const GASCallContext& call) {
    auto* self = GASThisAs<GASTextFormatObject>(call, GASTextFormatObject::kObjectType, kClassName);
    if (!self || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    auto* root = dynamic_cast<GmvMovieRoot*>(env->GetMovieRoot());
    GmvFontResolver* resolver = root ? root->GetFontResolver() : nullptr;
    GASScriptObject* made = new (GASHeapOf(env)) GASScriptObject(env->GetContext(), nullptr);
    if (!made) return;
    if (GASGlobalScope* scope = env->GetGlobalScope())
        made->SetPrototype(env->GetContext(), scope->GetBuiltinPrototype(GASClass_Object));
    GASSetResultObject(call, made);

    auto view = GCountedRef<GmvTextView>::Adopt(new GmvTextView(resolver, nullptr));
    if (!view) return;
    view->SetAutoSizeWidth(true);
    view->SetAutoSizeHeight(true);
    // From version 7, a second argument fixes the width (multiplied by 20) and turns on word wrap,
    // so only the height grows to fit.
    if (env->GetVersion() >= 7 && call.argCount >= 2) {
        view->SetAutoSizeWidth(false);
        view->SetWordWrap();
        view->SetBounds(GRect<float>{0, 0, float(20.0 * call.Arg(1).ToNumber(env)), 0});
    }
    view->SetMultiline(true);
    GmvTextCharFormat charFormat;
    charFormat.InitDefaults();
    charFormat = charFormat.Merge(self->GetCharFormat());
    GmvTextParaFormat paraFormat;
    paraFormat.InitDefaults();
    paraFormat = paraFormat.Merge(self->GetParaFormat());
    view->SetDefaultTextFormat(charFormat);
    view->SetDefaultParagraphFormat(paraFormat);
    view->SetText(call.Arg(0).ToString(env).ToCStr());
    view->ForceFormat();
    const double width = view->GetTextWidth(), height = view->GetTextHeight();
    const GASStringContext context = env->GetContext();
    // Sizes are divided by 20 for the script; the text field sizes add 80 before dividing, that is
    // 4 after division.
    made->SetMemberCStr(context, "textFieldWidth", GASScriptValue((width + 80) / 20));
    made->SetMemberCStr(context, "textFieldHeight", GASScriptValue((height + 80) / 20));
    made->SetMemberCStr(context, "width", GASScriptValue(width / 20));
    made->SetMemberCStr(context, "height", GASScriptValue(height / 20));

    float ascent = 0, descent = 0;
    if (resolver && !charFormat.GetFontName().IsEmpty()) {
        // Bold sets bit 2 and italic bit 1 of the font lookup flags.
        const uint32_t flags = (charFormat.IsBold() ? 2u : 0u) | (charFormat.IsItalic() ? 1u : 0u);
        auto handle = GCountedRef<GmvFontHandle>::Adopt(resolver->CreateFontHandle(
            charFormat.GetFontName().ToCStr(), flags, !charFormat.HasSingleFontName()));
        if (GmvFont* font = handle ? handle->GetFont() : nullptr) {
            ascent = font->GetAscent();
            descent = font->GetDescent();
        }
    }
    // When the font gives no metrics, ascent becomes 960 and descent 1024 minus ascent, here 64.
    if (ascent == 0) ascent = 960;
    if (descent == 0) descent = 1024 - ascent;
    // The metrics scale by font size over 1024. For a size of 240 and ascent 960, 960 * 240 / 1024
    // = 225, divided by 20 is 11.25, truncated to 11.
    const double scale = double(charFormat.GetFontSize()) / 1024.0;
    made->SetMemberCStr(context, "ascent", GASScriptValue(double(uint32_t(std::max(0.0, std::trunc(ascent * scale / 20))))));
    made->SetMemberCStr(context, "descent",
                        GASScriptValue(double(uint32_t(std::max(0.0, std::trunc(descent * scale / 20))))));
}

// The list ends with a null entry.
const GASNativeMethod kMethods[] = {
    {"getTextExtent", &GetTextExtent},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeTextFormatClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name) {
    // The prototype is chained to Object's built-in prototype, and getTextExtent is added to it as
    // a non-enumerable member.
    GASNativeFunction* ctor = GASBeginClass(scope, &Constructor, &MakeInstance, nullptr, 0);
    auto* prototype = new (GASHeapOf(scope))
        TextFormatPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
    return GASEndClass(scope, container, name, GASClass_TextFormat, ctor, prototype, kMethods, GASMember_DontEnum);
}
