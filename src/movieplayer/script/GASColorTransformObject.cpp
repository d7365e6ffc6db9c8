/*
 * Implements the ColorTransform class, whose instances keep one colour transform and expose its
 * eight parts and a packed rgb value as computed members. GetMember and SetMember catch those nine
 * names through IndexOf and hand every other name to the base object, while the prototype carries
 * placeholder members under the same names. The constructor fills an instance made by the class's
 * instance factory, concat multiplies in another transform, and toString lists the eight values.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "movieplayer/script/GASGeomClasses.h"
#include "movieplayer/script/GmvNumber.h"

namespace {

constexpr const char* kClassName = "ColorTransform";
// The eight values by name, in the order of the constructor's arguments: multipliers, then
// offsets, each red, green, blue, alpha.
constexpr const char* kValueNames[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                        "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
constexpr int kRgb = 8;

// The value index of a name (8 for "rgb"), or -1.
int IndexOf(const GASInternedString& name) {
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(name.ToCStr(), kValueNames[i]) == 0) return i;
    return std::strcmp(name.ToCStr(), "rgb") == 0 ? kRgb : -1;
}

// The low two bits of the index choose the channel, and the next bit chooses multiplier (0) or
// offset (1); index 5, greenOffset, maps to M[1][1].
float& ValueAt(GmvColorTransform& c, int index) { return c.M[index & 3][index >> 2]; }

GASScriptObject* MakeColorTransform(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASColorTransformObject(env);
}

void ColorTransformConstructor(const GASCallContext& call) {
    // Only an instance of this type is filled; called any other way, the constructor returns
    // without setting a result.
    if (!call.thisObject || call.thisObject->GetObjectType() != GASObjectType_ColorTransform) return;
    GASColorTransformObject* self = static_cast<GASColorTransformObject*>(call.thisObject);
    call.result->SetObject(self);
    // Fewer than eight arguments leave the identity transform set when the object was made.
    if (call.argCount < 8) return;
    for (int i = 0; i < 8; ++i) ValueAt(self->cxform, i) = float(call.Arg(i).ToNumber(call.env));
}

void ColorTransformConcat(const GASCallContext& call) {
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr;
    if (!other) return;
    GASColorTransformObject* self =
        GASThisAs<GASColorTransformObject>(call, GASObjectType_ColorTransform, kClassName);
    if (!self) return;
    // Another ColorTransform is concatenated directly; any other object is read by the eight
    // member names, and each value goes through ToNumber whatever it holds.
    if (other->GetObjectType() == GASObjectType_ColorTransform) {
        self->cxform.Concatenate(static_cast<GASColorTransformObject*>(other)->cxform);
        return;
    }
    GmvColorTransform read;
    for (int i = 0; i < 8; ++i) {
        GASScriptValue v;
        other->GetMemberInEnv(call.env, call.env->GetStrings()->Intern(kValueNames[i]), &v);
        ValueAt(read, i) = float(v.ToNumber(call.env));
    }
    self->cxform.Concatenate(read);
}

void ColorTransformToString(const GASCallContext& call) {
    GASColorTransformObject* self =
        GASThisAs<GASColorTransformObject>(call, GASObjectType_ColorTransform, kClassName);
    if (!self) return;
    std::string text = "(";
    for (int i = 0; i < 8; ++i) {
        if (i > 0) text += ", ";
        text += kValueNames[i];
        text += '=';
        text += GASScriptValue(double(ValueAt(self->cxform, i))).ToString(call.env, 6).ToCStr();
    }
    text += ')';
    call.result->SetString(call.env->GetStrings()->Intern(text.c_str()));
}

const GASNativeMethod kColorTransformMethods[] = {
    {"concat", &ColorTransformConcat},
    {"toString", &ColorTransformToString},
    {nullptr, nullptr},
};

// The low byte of an offset truncated toward zero.
uint32_t OffsetByte(float offset) {
    // NaN, infinite or very large values give 0, so the int64 conversion cannot overflow.
    // Otherwise the low byte wraps, so 300.7 gives 44 and -1 gives 255.
    const double t = std::trunc(double(offset));
    if (std::isnan(t) || std::fabs(t) > 9.2e18) return 0;
    return uint32_t(int64_t(t)) & 0xFF;
}

}  // namespace

GASColorTransformObject::GASColorTransformObject(GASRunEnvironment* env)
    : GASScriptObject(env->GetContext(), nullptr) {
    cxform.SetIdentity();
}

bool GASColorTransformObject::GetMember(const GASStringContext& context, const GASInternedString& name,
                                        GASScriptValue* out) {
    const int index = IndexOf(name);
    if (index < 0) return GASScriptObject::GetMember(context, name, out);
    if (index == kRgb) {
        // rgb reads the red, green and blue offsets back as one 0xRRGGBB number; multipliers are
        // ignored.
        const uint32_t rgb =
            OffsetByte(cxform.M[0][1]) << 16 | OffsetByte(cxform.M[1][1]) << 8 | OffsetByte(cxform.M[2][1]);
        out->SetNumber(double(rgb));
        return true;
    }
    out->SetNumber(double(ValueAt(cxform, index)));
    return true;
}

bool GASColorTransformObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                        const GASScriptValue& value, uint8_t newMemberFlags) {
    // Without an environment in the context, every name goes to the base object.
    const int index = context.env ? IndexOf(name) : -1;
    if (index < 0) return GASScriptObject::SetMember(context, name, value, newMemberFlags);
    const double n = value.ToNumber(context.env);
    if (index != kRgb) {
        ValueAt(cxform, index) = float(n);
        return true;
    }
    // Setting rgb zeroes the three colour multipliers and splits the number into offsets, so
    // 0x123456 gives 0x12, 0x34 and 0x56. NaN counts as 0, values out of range are clamped before
    // the shifts, and alpha stays as it was.
    for (int channel = 0; channel < 3; ++channel) cxform.M[channel][0] = 0;
    int64_t v = 0;
    if (!std::isnan(n)) v = std::fabs(n) < 9.2e18 ? int64_t(n) : (n < 0 ? INT64_MIN : INT64_MAX);
    cxform.M[0][1] = float((v >> 16) & 255);
    cxform.M[1][1] = float((v >> 8) & 255);
    cxform.M[2][1] = float(v & 255);
    return true;
}

GASScriptObject* GASMakeColorTransformClass(GASGlobalScope* scope, GASScriptObject* container,
                                            const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &ColorTransformConstructor, &MakeColorTransform, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    const GASScriptValue zero(int32_t(0));
    // On the prototype the names exist only as zero placeholders; the instance's GetMember
    // supplies the real values.
    GASAddPlaceholders(scope, prototype, kValueNames, 8, zero, GASMember_DontDelete);
    const char* const rgb[] = {"rgb"};
    GASAddPlaceholders(scope, prototype, rgb, 1, zero, GASMember_DontDelete);
    // Methods are read-only and can't be deleted. If ctor is null, GASEndClass releases the
    // prototype and returns null.
    return GASEndClass(scope, container, name, GASClass_ColorTransform, ctor, prototype, kColorTransformMethods,
                       GASMember_DontDelete | GASMember_ReadOnly);
}
