/*
 * Implements the flash.filters classes DropShadowFilter, GlowFilter and BlurFilter and their base
 * class BitmapFilter. Each instance keeps a GmvFilterRecord in fixed-point form. The FilterClass
 * tables map constructor argument positions and member names to Property values, and Write and
 * Read convert between script values and the record's fields. GetMember and SetMember catch a
 * class's property names and route them through Read and Write, while `quality` and `inner` only
 * warn. GASReadFilterRecords copies the records of the filters in an array.
 */
#include "movieplayer/script/GASBitmapFilters.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "movieplayer/script/GASArrayObject.h"

namespace {

constexpr const char* kPackage = "flash.filters";

// The order indexes kPropertyNames; None marks a name that is no filter property.
enum Property { Alpha, Angle, BlurX, BlurY, Color, Distance, HideObject, Inner, Knockout, Quality, Strength, None };
constexpr const char* kPropertyNames[] = {"alpha",    "angle", "blurX",    "blurY",   "color",   "distance",
                                          "hideObject", "inner", "knockout", "quality", "strength"};

// What each class answers, in the order its constructor takes the arguments and its
// instances list the names.
struct FilterClass {
    const char* name;
    int objectType;
    // The record's kind bits, which the instance constructor stores in the record's flags.
    uint8_t kind;
    const Property* arguments;
    int argumentCount;
    const Property* members;
    int memberCount;
};
// The argument order and the member order differ: the arguments end with Quality, Inner, Knockout,
// HideObject, while the members put Quality last.
constexpr Property kDropShadowArgs[] = {Distance, Angle, Color, Alpha, BlurX, BlurY,
                                        Strength, Quality, Inner, Knockout, HideObject};
constexpr Property kDropShadowMembers[] = {Distance, Angle, Color, Alpha, BlurX, BlurY,
                                           Strength, Knockout, HideObject, Inner, Quality};
constexpr Property kGlowArgs[] = {Color, Alpha, BlurX, BlurY, Strength, Quality, Inner, Knockout};
constexpr Property kGlowMembers[] = {Color, Alpha, BlurX, BlurY, Strength, Knockout, Inner, Quality};
constexpr Property kBlurArgs[] = {BlurX, BlurY, Quality};

// The counts equal the lengths of the arrays they go with: 11 each here.
constexpr FilterClass kDropShadow = {"DropShadowFilter", GASObjectType_DropShadowFilter, GmvFilterRecord::Kind_DropShadow,
                                     kDropShadowArgs, 11, kDropShadowMembers, 11};
constexpr FilterClass kGlow = {"GlowFilter", GASObjectType_GlowFilter, GmvFilterRecord::Kind_Glow, kGlowArgs, 8,
                               kGlowMembers, 8};
// BlurFilter uses one list for both arguments and members.
constexpr FilterClass kBlur = {"BlurFilter", GASObjectType_BlurFilter, GmvFilterRecord::Kind_Blur, kBlurArgs, 3,
                               kBlurArgs, 3};

const FilterClass* ClassOf(int objectType) {
    switch (objectType) {
    case GASObjectType_DropShadowFilter: return &kDropShadow;
    case GASObjectType_GlowFilter: return &kGlow;
    case GASObjectType_BlurFilter: return &kBlur;
    default: return nullptr;
    }
}

// A linear search over the class's member names; without a class, or for an unknown name, None.
Property PropertyOf(const FilterClass* c, const GASInternedString& name) {
    if (!c) return None;
    const char* text = name.ToCStr();
    for (int i = 0; i < c->memberCount; ++i)
        if (std::strcmp(text, kPropertyNames[c->members[i]]) == 0) return c->members[i];
    return None;
}

// A blur or strength in 4.4 fixed point: the half added and the sum then rounded to the
// nearest integer (as the player's conversion does, so 5.03 becomes 81 sixteenths); 255
// for anything that does not fit, negative inputs included.
uint8_t ToFixed44(double v) {
    const double x = double(float(v)) * 16 + 0.5;
    // NaN gives 0, not 255.
    if (std::isnan(x)) return 0;
    // The sum is rounded in the current rounding mode; round-to-nearest-even turns 4.0, 64.5 after
    // the scaling, into 64, and 15.9375, giving 255.5, into 256 and so 255.
    const double n = std::nearbyint(x);
    return n < 0 || n >= 255 ? 255 : uint8_t(n);
}

// The low byte of the truncated product, as two's complement keeps it.
uint8_t LowByte(double product) {
    if (!std::isfinite(product)) return 0;
    // fmod keeps the sign, so a negative product wraps: -1 gives 255. An alpha of 0.5 gives 127.5
    // and thus 127, and 1.5 gives 382 and thus 126.
    return uint8_t(int64_t(std::fmod(std::trunc(product), 256.0)));
}

void WarnUnsupported(GASRunEnvironment* env, const FilterClass* c, Property p) {
    GmvLogSink* log = env->GetLog();
    if (log) log->LogWarning("Warning: %s.%s property is not supported!\n", c->name, kPropertyNames[p]);
}

void Write(GASRunEnvironment* env, GmvFilterRecord& r, Property p, const GASScriptValue& v) {
    switch (p) {
    // Alpha replaces only the top byte of the color; 1.0 gives 255.
    case Alpha: r.color = (r.color & 0xFFFFFF) | uint32_t(LowByte(double(float(v.ToNumber(env)) * 255.0f))) << 24; break;
    // Angles are stored times ten, and distances below times twenty, both wrapped to 16 bits: 45
    // gives 450 and 4 gives 80, the drop shadow defaults.
    case Angle: r.angle = int16_t(uint16_t(uint32_t(v.ToInt32(env)) * 10u)); break;
    case BlurX: r.blurX = ToFixed44(v.ToNumber(env)); break;
    case BlurY: r.blurY = ToFixed44(v.ToNumber(env)); break;
    // Color keeps the alpha byte and takes the value's low 24 bits.
    case Color: r.color = (r.color & 0xFF000000u) | (v.ToUInt32(env) & 0xFFFFFF); break;
    case Distance: r.distance = int16_t(uint16_t(uint32_t(v.ToInt32(env)) * 20u)); break;
    case HideObject:
        r.flags = v.ToBool(env) ? uint8_t(r.flags | GmvFilterRecord::HideObject)
                                : uint8_t(r.flags & ~GmvFilterRecord::HideObject);
        break;
    case Knockout:
        r.flags = v.ToBool(env) ? uint8_t(r.flags | GmvFilterRecord::Knockout)
                                : uint8_t(r.flags & ~GmvFilterRecord::Knockout);
        break;
    case Strength: r.strength = ToFixed44(v.ToNumber(env)); break;
    default: break;
    }
}

void Read(const GmvFilterRecord& r, Property p, GASScriptValue* out) {
    switch (p) {
    case Alpha: {
        const uint8_t a = uint8_t(r.color >> 24);
        // Alpha reads as the byte over 255 in float: 255 gives 1.0, 128 about 0.502.
        out->SetNumber(a == 0 ? 0.0 : double(float(a) / 255.0f));
        break;
    }
    // The integer division truncates: a stored angle of 455 reads 45.
    case Angle: out->SetInt(r.angle / 10); break;
    // The factor is 1/16, undoing the 4.4 fixed point: a stored 64 reads 4.
    case BlurX: out->SetNumber(double(float(r.blurX) * 0.0625f)); break;
    case BlurY: out->SetNumber(double(float(r.blurY) * 0.0625f)); break;
    case Color: out->SetInt(int32_t(r.color & 0xFFFFFF)); break;
    case Distance: out->SetInt(r.distance / 20); break;
    case HideObject: out->SetBool((r.flags & GmvFilterRecord::HideObject) != 0); break;
    case Knockout: out->SetBool((r.flags & GmvFilterRecord::Knockout) != 0); break;
    case Strength: out->SetNumber(double(float(r.strength) * 0.0625f)); break;
    default: out->SetUndefined(); break;
    }
}

void SetDefaults(const FilterClass& c, GmvFilterRecord& r) {
    // Only the kind bits survive; Knockout and HideObject are cleared.
    const uint8_t kept = uint8_t(r.flags & GmvFilterRecord::KindMask);
    r = GmvFilterRecord();
    r.flags = kept;
    if (&c == &kDropShadow) {
        // Reads back as distance 4, angle 45, opaque black, blur 4 and strength 1.
        r.distance = 80;
        r.angle = 450;
        r.color = 0xFF000000u;
        r.blurX = r.blurY = 64;
        r.strength = 16;
    } else if (&c == &kGlow) {
        // Reads back as opaque color 0xFF0000, blur 6 and strength 2.
        r.color = 0xFFFF0000u;
        r.blurX = r.blurY = 96;
        r.strength = 32;
    } else {
        r.blurX = r.blurY = 64;
        r.strength = 16;
        // The color is set although BlurFilter lists no color member.
        r.color = 0xFF000000u;
    }
}

void Construct(const GASCallContext& call, const FilterClass& c) {
    GASRunEnvironment* env = call.env;
    GASScriptValue holder;
    GASBitmapFilterObject* filter =
        static_cast<GASBitmapFilterObject*>(GASConstructorTarget(call, c.objectType, kPackage, c.name, &holder));
    // Without a constructed target the call returns and the result stays as it was.
    if (!filter) return;
    SetDefaults(c, filter->record);
    for (int i = 0; i < call.argCount && i < c.argumentCount; ++i) {
        const Property p = c.arguments[i];
        // The `quality` and `inner` arguments are skipped without the warning their members give.
        if (p == Quality || p == Inner) continue;
        // The flags come only with the full list of arguments before them.
        if (&c == &kDropShadow && ((p == Knockout && call.argCount < 10) || (p == HideObject && call.argCount < 11)))
            continue;
        if (&c == &kGlow && p == Knockout && call.argCount < 8) continue;
        Write(env, filter->record, p, call.Arg(i));
    }
    const GASStringContext context = env->GetContext();
    // Each member name is also stored as a plain Unset member; reads and writes of these names
    // still go through GetMember and SetMember, which catch them first.
    for (int i = 0; i < c.memberCount; ++i)
        filter->GASScriptObject::SetMemberRaw(context, env->GetStrings()->Intern(kPropertyNames[c.members[i]]),
                                              GASScriptValue::MakeUnset(), 0);
    *call.result = holder;
}

void Clone(const GASCallContext& call, const FilterClass& c) {
    GASBitmapFilterObject* self = GASThisAs<GASBitmapFilterObject>(call, c.objectType, c.name);
    if (!self) return;
    GASScriptObject* made = GASNewClassObject(call.env, kPackage, c.name);
    if (!made) return;
    // The record is copied only into an object of the same filter type; any other object is still
    // returned, uncopied.
    if (made->GetObjectType() == c.objectType) static_cast<GASBitmapFilterObject*>(made)->record = self->record;
    GASSetResultObject(call, made);
}

void DropShadowConstructor(const GASCallContext& call) { Construct(call, kDropShadow); }
void GlowConstructor(const GASCallContext& call) { Construct(call, kGlow); }
void BlurConstructor(const GASCallContext& call) { Construct(call, kBlur); }
void DropShadowClone(const GASCallContext& call) { Clone(call, kDropShadow); }
void GlowClone(const GASCallContext& call) { Clone(call, kGlow); }
void BlurClone(const GASCallContext& call) { Clone(call, kBlur); }

// One factory per class, with the table reference as the template argument.
template <const FilterClass& C>
GASScriptObject* MakeFilter(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASBitmapFilterObject(env, C.objectType, C.kind);
}

const GASNativeMethod kDropShadowMethods[] = {{"clone", &DropShadowClone}, {nullptr, nullptr}};
const GASNativeMethod kGlowMethods[] = {{"clone", &GlowClone}, {nullptr, nullptr}};
const GASNativeMethod kBlurMethods[] = {{"clone", &BlurClone}, {nullptr, nullptr}};

// The base class's prototype: an object of its own type, so that filters test as filters.
class BitmapFilterPrototype : public GASPrototypeObject {
public:
    using GASPrototypeObject::GASPrototypeObject;
    int GetObjectType() const override { return GASObjectType_BitmapFilter; }
};

GASScriptObject* MakeFilterClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                                 int classId, GASNativeCallback constructor, GASNativeFunction::InstanceFactory factory,
                                 const GASNativeMethod* methods) {
    // A subclass has no statics, and its prototype is made with GASClass_BitmapFilter.
    GASNativeFunction* ctor = GASBeginClass(scope, constructor, factory, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope, GASClass_BitmapFilter);
    return GASEndClass(scope, container, name, classId, ctor, prototype, methods, 0);
}

}  // namespace

GASBitmapFilterObject::GASBitmapFilterObject(GASRunEnvironment* env, int objectType, uint8_t kind)
    : GASScriptObject(env->GetContext(), nullptr), objectType_(objectType) {
    // The kind goes into the record's flags, where SetDefaults keeps it.
    record.flags = kind;
}

bool GASBitmapFilterObject::GetMember(const GASStringContext& context, const GASInternedString& name,
                                      GASScriptValue* out) {
    const FilterClass* c = ClassOf(objectType_);
    // Without an environment in the context no name is caught, and the base member path answers.
    const Property p = context.env ? PropertyOf(c, name) : None;
    if (p == None) return GASScriptObject::GetMember(context, name, out);
    // `quality` and `inner` warn and then read as undefined, since Read has no case for them.
    if (p == Quality || p == Inner) WarnUnsupported(context.env, c, p);
    Read(record, p, out);
    return true;
}

bool GASBitmapFilterObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                      const GASScriptValue& value, uint8_t newMemberFlags) {
    const FilterClass* c = ClassOf(objectType_);
    const Property p = context.env ? PropertyOf(c, name) : None;
    if (p == None) return GASScriptObject::SetMember(context, name, value, newMemberFlags);
    if (p == Quality || p == Inner) WarnUnsupported(context.env, c, p);
    else Write(context.env, record, p, value);
    return true;
}

bool GASReadFilterRecords(GASRunEnvironment* env, const GASScriptValue& list, std::vector<GmvFilterRecord>* out) {
    GASScriptObject* object = list.ToObject(env);
    // False only when the value is no array; `out` is appended to, not cleared.
    if (!object || object->GetObjectType() != GASObjectType_Array) return false;
    GASArrayObject* array = static_cast<GASArrayObject*>(object);
    for (uint32_t i = 0; i < array->GetLength(); ++i) {
        GASScriptValue element;
        array->GetElement(i, &element);
        GASScriptObject* filter = element.ToObject(env);
        // Elements of any other type, the BitmapFilter base type and holes included, are skipped.
        if (filter && ClassOf(filter->GetObjectType()))
            out->push_back(static_cast<GASBitmapFilterObject*>(filter)->record);
    }
    return true;
}

GASScriptObject* GASMakeBitmapFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name) {
    // The base class has no constructor callback and no instance factory.
    GASNativeFunction* ctor = GASBeginClass(scope, nullptr, nullptr, nullptr, 0);
    // Its prototype sits on the Object prototype and has the BitmapFilter object type.
    GASPrototypeObject* prototype = new (GASHeapOf(scope))
        BitmapFilterPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
    return GASEndClass(scope, container, name, GASClass_BitmapFilter, ctor, prototype, nullptr, 0);
}

GASScriptObject* GASMakeDropShadowFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                              const GASInternedString& name) {
    return MakeFilterClass(scope, container, name, GASClass_DropShadowFilter, &DropShadowConstructor,
                           &MakeFilter<kDropShadow>, kDropShadowMethods);
}

GASScriptObject* GASMakeGlowFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name) {
    return MakeFilterClass(scope, container, name, GASClass_GlowFilter, &GlowConstructor, &MakeFilter<kGlow>,
                           kGlowMethods);
}

GASScriptObject* GASMakeBlurFilterClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name) {
    return MakeFilterClass(scope, container, name, GASClass_BlurFilter, &BlurConstructor, &MakeFilter<kBlur>,
                           kBlurMethods);
}
