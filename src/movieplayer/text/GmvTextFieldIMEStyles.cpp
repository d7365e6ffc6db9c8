// How input-method compositions look, set and read by scripts per field or, on the TextField
// prototype, for every field without styles of its own.
#include <cmath>
#include <cstring>

#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/text/GmvTextField.h"

namespace {

using Range = GmvTextHighlightRange;

// The TextField prototype: it keeps the styles of fields that have none of their own.
class GASTextFieldProto : public GASPrototypeObject {
public:
    // The type number that IsOwner, OwnStyles and Find use to tell the prototype apart from text
    // fields and other objects.
    static constexpr int kObjectType = 13;

    // Starts from the default styles, so fields that inherit from the prototype find a complete
    // set.
    GASTextFieldProto(const GASStringContext& context, GASScriptObject* parent) : GASPrototypeObject(context, parent) {
        styles_.InitDefaults();
    }
    int GetObjectType() const override { return kObjectType; }
    GmvTextCompositionStyles* GetStyles() { return &styles_; }

private:
    GmvTextCompositionStyles styles_;
};

// Underline names in the order they are tested; the index is the underline style.
const char* const kUnderlineNames[] = {nullptr, "single", "thick", "dotted", "ditheredSingle", "ditheredThick"};

// The object whose styles a call reads and writes: a text field or the TextField prototype.
bool IsOwner(const GASObjectInterface* o) {
    // Only a text field or the TextField prototype can own styles; calls on any other object do
    // nothing.
    return o && (o->GetObjectType() == GASObjectType_TextField || o->GetObjectType() == GASTextFieldProto::kObjectType);
}

// The styles an object holds itself, without looking at prototypes. This is null for other
// objects; for a field it is whatever GetCompositionStyles returns.
const GmvTextCompositionStyles* OwnStyles(GASObjectInterface* o) {
    if (GmvTextField* field = GmvTextField::FromObject(o)) return field->GetCompositionStyles();
    if (o && o->GetObjectType() == GASTextFieldProto::kObjectType) return static_cast<GASTextFieldProto*>(o)->GetStyles();
    return nullptr;
}

// Writes the whole set to a field or to the prototype; any other object is left alone.
void SetOwnStyles(GASObjectInterface* o, const GmvTextCompositionStyles& styles) {
    if (GmvTextField* field = GmvTextField::FromObject(o))
        field->SetCompositionStyles(styles);
    else if (o && o->GetObjectType() == GASTextFieldProto::kObjectType)
        *static_cast<GASTextFieldProto*>(o)->GetStyles() = styles;
}

// A colour member of a style object: "none" drops the colour, a number sets it opaque, and
// anything else leaves it.
void ReadColor(GASRunEnvironment* env, GASScriptObject* from, const char* name, uint8_t flag, uint32_t* color,
               uint8_t* flags) {
    GASScriptValue v;
    // A missing or unset member leaves the colour and its flag as they were.
    if (!from->GetMemberInEnv(env, env->GetStrings()->Intern(name), &v) || v.IsUnset()) return;
    if (v.GetType() == GASScriptValue::String && std::strcmp(v.ToString(env).ToCStr(), "none") == 0) {
        *flags &= uint8_t(~flag);
        return;
    }
    // A value that is not a number, such as "red", is ignored. Otherwise the number is stored with
    // full alpha forced (0x336699 becomes 0xFF336699), and the flag marks the colour as set.
    if (std::isnan(v.ToNumber(env))) return;
    *color = v.ToUInt32(env) | 0xFF000000u;
    *flags |= flag;
}

void ReadStyle(GASRunEnvironment* env, GASScriptObject* from, GmvTextCompositionStyle* style) {
    ReadColor(env, from, "textColor", Range::Flag_TextColor, &style->TextColor, &style->Flags);
    ReadColor(env, from, "backgroundColor", Range::Flag_Background, &style->BackgroundColor, &style->Flags);
    ReadColor(env, from, "underlineColor", Range::Flag_UnderlineColor, &style->UnderlineColor, &style->Flags);
    GASScriptValue v;
    // With no underlineStyle member the underline bits stay as they were.
    if (!from->GetMemberInEnv(env, env->GetStrings()->Intern("underlineStyle"), &v) || v.IsUnset()) return;
    const char* name = v.ToString(env).ToCStr();
    uint8_t underline = Range::Underline_None;
    // A name that matches none of these, "none" included, leaves the underline at Underline_None.
    for (uint8_t u : {Range::Underline_Dotted, Range::Underline_Single, Range::Underline_Thick,
                      Range::Underline_DitheredSingle, Range::Underline_DitheredThick})
        if (std::strcmp(name, kUnderlineNames[u]) == 0) {
            underline = u;
            break;
        }
    // Only the underline bits are replaced; the colour flags set above are kept.
    style->Flags = uint8_t((style->Flags & ~Range::Underline_Mask) | underline);
}

}  // namespace

// Only objects that report the text field type are cast; any other object gives null.
GmvTextField* GmvTextField::FromObject(GASObjectInterface* object) {
    if (!object || object->GetObjectType() != GASObjectType_TextField) return nullptr;
    return static_cast<GmvTextField*>(static_cast<GmvScriptCharacter*>(object));
}

// The object's own styles win. Otherwise the prototype chain is walked while its links are
// TextField prototypes, for at most kMaxPrototypeDepth steps. The first prototype of another kind
// ends the search with null.
const GmvTextCompositionStyles* GmvTextCompositionStyles::Find(GASObjectInterface* object) {
    if (const GmvTextCompositionStyles* own = OwnStyles(object)) return own;
    int depth = 0;
    for (GASScriptObject* p = object ? object->GetPrototype() : nullptr;
         p && p->GetObjectType() == GASTextFieldProto::kObjectType && depth < GASScriptObject::kMaxPrototypeDepth;
         p = p->GetPrototype(), ++depth)
        if (const GmvTextCompositionStyles* styles = OwnStyles(p)) return styles;
    return nullptr;
}

GASPrototypeObject* GASNewTextFieldPrototype(GASGlobalScope* scope) {
    // Each new prototype lives in the scope's heap, and its parent is the built-in Object
    // prototype.
    return new (GASHeapOf(scope)) GASTextFieldProto(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
}

// setIMECompositionStringStyle(kind, styleObject) changes one segment kind and stores the full set
// of styles on this object.
void GASTextFieldSetIMECompositionStringStyle(const GASCallContext& call) {
    GASObjectInterface* owner = call.thisObject;
    if (!IsOwner(owner) || call.argCount < 1) return;
    const GmvTextCompositionStyles::Kind kind =
        GmvTextCompositionStyles::SegmentKind(call.Arg(0).ToString(call.env).ToCStr());
    // An unknown kind name leaves everything unchanged.
    if (kind == GmvTextCompositionStyles::Kind_Unknown) return;
    GmvTextCompositionStyles working;
    // The working copy starts from the styles the object sees, its own or inherited. Writing it
    // back gives the object its own copy of every kind, not just of the one changed.
    if (const GmvTextCompositionStyles* found = GmvTextCompositionStyles::Find(owner)) working = *found;
    GmvTextCompositionStyle style = working.Styles[kind];
    // Without an object as second argument, the style is written back unchanged, which still gives
    // the owner styles of its own.
    if (GASScriptObject* from = call.argCount >= 2 ? call.Arg(1).GetObjectRaw() : nullptr)
        ReadStyle(call.env, from, &style);
    working.Set(kind, style);
    SetOwnStyles(owner, working);
}

// getIMECompositionStringStyle(kind) returns a new plain object describing one kind. It leaves the
// result unset when the object sees no styles or the kind is unknown.
void GASTextFieldGetIMECompositionStringStyle(const GASCallContext& call) {
    GASObjectInterface* owner = call.thisObject;
    if (!IsOwner(owner) || call.argCount < 1) return;
    const GmvTextCompositionStyles* styles = GmvTextCompositionStyles::Find(owner);
    const GmvTextCompositionStyles::Kind kind =
        GmvTextCompositionStyles::SegmentKind(call.Arg(0).ToString(call.env).ToCStr());
    if (!styles || kind == GmvTextCompositionStyles::Kind_Unknown) return;
    const GmvTextCompositionStyle& style = styles->Styles[kind];
    GASRunEnvironment* env = call.env;
    GASScriptObject* made = GASNewPlainObject(env);
    if (!made) return;
    const GASStringContext context = env->GetContext();
    const uint8_t underline = style.Flags & Range::Underline_Mask;
    // An underline of none, or any value outside the named range, produces no underlineStyle
    // member.
    if (underline >= Range::Underline_Single && underline <= Range::Underline_DitheredThick)
        made->SetMemberCStr(context, "underlineStyle", GASScriptValue(env->GetStrings()->Intern(kUnderlineNames[underline])));
    const struct {
        const char* name;
        uint8_t flag;
        uint32_t color;
    } colors[] = {
        {"underlineColor", Range::Flag_UnderlineColor, style.UnderlineColor},
        {"backgroundColor", Range::Flag_Background, style.BackgroundColor},
        {"textColor", Range::Flag_TextColor, style.TextColor},
    };
    // Only colours whose flag is set become members, with the forced alpha masked off: 0xFF336699
    // is reported as 0x336699.
    for (const auto& c : colors)
        if (style.Flags & c.flag) made->SetMemberCStr(context, c.name, GASScriptValue(double(c.color & 0xFFFFFFu)));
    GASSetResultObject(call, made);
}
