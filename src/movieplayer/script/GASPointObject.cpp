/*
 * Implements the flash.geom Point class: a constructor, an instance factory, instance and static
 * methods, and a computed `length`. Coordinates are ordinary `x` and `y` members, read through
 * GetMemberInEnv and written through SetMember. Because of that, any object carrying those members
 * works as an argument. New points come from Make or from GASNewClassObject. When a method's
 * `this` check fails, the method returns without touching the result, and missing arguments mostly
 * produce NaN coordinates.
 */
#include <cmath>
#include <string>

#include "movieplayer/script/GmvNumber.h"
#include "movieplayer/script/GASGeomClasses.h"

namespace {

constexpr const char* kClassName = "Point";
constexpr const char* kPackage = "flash.geom";

GASInternedString X(GASRunEnvironment* env) { return env->GetStrings()->Intern("x"); }
GASInternedString Y(GASRunEnvironment* env) { return env->GetStrings()->Intern("y"); }

// Marks a point as unusable by setting both coordinates to NaN; the methods use it for missing
// arguments.
void SetNaN(GASRunEnvironment* env, GASObjectInterface* point) {
    GASPointObject::SetNumbers(env, point, GmvNumber::NaN(), GmvNumber::NaN());
}

GASScriptObject* MakePoint(GASRunEnvironment* env) { return new (GASHeapOf(env)) GASPointObject(env); }

void PointConstructor(const GASCallContext& call) {
    GASScriptValue holder;
    // GASConstructorTarget supplies the point to fill and puts the value to return in `holder`.
    // When arguments are present, the first two are stored as x and y without conversion.
    GASScriptObject* point = GASConstructorTarget(call, GASObjectType_Point, kPackage, kClassName, &holder);
    if (!point) return;
    if (call.argCount > 0) GASPointObject::SetValues(call.env, point, call.Arg(0), call.Arg(1));
    *call.result = holder;
}

// Add and subtract make their point before anything else: without a usable argument it
// is the answer, NaN in both coordinates.
void AddOrSubtract(const GASCallContext& call, double sign) {
    GASRunEnvironment* env = call.env;
    GASScriptObject* made = GASPointObject::Make(env, 0, 0);
    if (!made) return;
    GASScriptValue holder(made);
    made->Release();
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(env) : nullptr;
    // Without an object argument the NaN point is returned, even when `this` is not a Point,
    // because the `this` check comes later.
    if (!other) {
        SetNaN(env, made);
        *call.result = holder;
        return;
    }
    GASPointObject* self = GASThisAs<GASPointObject>(call, GASObjectType_Point, kClassName);
    // When `this` is not a Point, nothing is stored in the result.
    if (!self) return;
    double x, y, ox, oy;
    GASPointObject::GetNumbers(env, self, &x, &y);
    GASPointObject::GetNumbers(env, other, &ox, &oy);
    // The sign is 1 for add and -1 for subtract: (3,4).subtract((1,1)) gives x = 3 + -1·1 = 2 and
    // y = 4 - 1 = 3, that is (2,3).
    GASPointObject::SetNumbers(env, made, x + sign * ox, y + sign * oy);
    *call.result = holder;
}

void PointAdd(const GASCallContext& call) { AddOrSubtract(call, 1); }
void PointSubtract(const GASCallContext& call) { AddOrSubtract(call, -1); }

void PointClone(const GASCallContext& call) {
    GASPointObject* self = GASThisAs<GASPointObject>(call, GASObjectType_Point, kClassName);
    if (!self) return;
    // The clone is made through the Point class by name and receives the raw x and y values, so
    // coordinates that are not numbers are copied unconverted.
    GASScriptObject* made = GASNewClassObject(call.env, kPackage, kClassName);
    if (!made) return;
    GASScriptValue x, y;
    GASPointObject::GetValues(call.env, self, &x, &y);
    GASPointObject::SetValues(call.env, made, x, y);
    GASSetResultObject(call, made);
}

void PointEquals(const GASCallContext& call) {
    // False is the default, so a missing or non-Point argument answers false; only a `this` that
    // fails the Point check turns the answer into undefined.
    call.result->SetBool(false);
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr;
    if (!other || other->GetObjectType() != GASObjectType_Point) return;
    GASPointObject* self = GASThisAs<GASPointObject>(call, GASObjectType_Point, kClassName);
    if (!self) {
        call.result->SetUndefined();
        return;
    }
    double x, y, ox, oy;
    GASPointObject::GetNumbers(call.env, self, &x, &y);
    GASPointObject::GetNumbers(call.env, other, &ox, &oy);
    call.result->SetBool(x == ox && y == oy);
}

void PointNormalize(const GASCallContext& call) {
    GASPointObject* self = GASThisAs<GASPointObject>(call, GASObjectType_Point, kClassName);
    if (!self) return;
    if (call.argCount < 1) {
        SetNaN(call.env, self);
        return;
    }
    double x, y;
    GASPointObject::GetNumbers(call.env, self, &x, &y);
    // This scales the point to the requested length: (3,4).normalize(10) has length 5, so k = 2
    // and the result is (6,8). A zero-length point gives k infinite or NaN, and its coordinates
    // become NaN.
    const double k = call.Arg(0).ToNumber(call.env) / std::sqrt(x * x + y * y);
    GASPointObject::SetNumbers(call.env, self, k * x, k * y);
}

void PointOffset(const GASCallContext& call) {
    GASPointObject* self = GASThisAs<GASPointObject>(call, GASObjectType_Point, kClassName);
    if (!self) return;
    double x, y;
    GASPointObject::GetNumbers(call.env, self, &x, &y);
    // The point moves by the two converted deltas: (1,2).offset(3,4) gives (4,6).
    GASPointObject::SetNumbers(call.env, self, x + call.Arg(0).ToNumber(call.env), y + call.Arg(1).ToNumber(call.env));
}

void PointToString(const GASCallContext& call) {
    GASPointObject* self = GASThisAs<GASPointObject>(call, GASObjectType_Point, kClassName);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    GASScriptValue x, y;
    GASPointObject::GetValues(env, self, &x, &y);
    // Both values go through ToString, which produces text such as "(x=1, y=2)".
    const std::string text =
        std::string("(x=") + x.ToString(env, 6).ToCStr() + ", y=" + y.ToString(env, 6).ToCStr() + ")";
    call.result->SetString(env->GetStrings()->Intern(text.c_str()));
}

void PointInterpolate(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASScriptObject* made = GASPointObject::Make(env, 0, 0);
    if (!made) return;
    // The result is set before the argument checks, so every exit returns this point: NaN when
    // there are fewer than three arguments or either of the first two is not an object.
    GASSetResultObject(call, made);
    GASObjectInterface* p1 = call.argCount >= 3 ? call.Arg(0).ToObjectInterface(env) : nullptr;
    GASObjectInterface* p2 = call.argCount >= 3 ? call.Arg(1).ToObjectInterface(env) : nullptr;
    if (!p1 || !p2) {
        SetNaN(env, made);
        return;
    }
    double x1, y1, x2, y2;
    GASPointObject::GetNumbers(env, p1, &x1, &y1);
    GASPointObject::GetNumbers(env, p2, &x2, &y2);
    const double f = call.Arg(2).ToNumber(env);
    // The factor weighs the first point: f = 1 gives p1 and f = 0 gives p2. For p1 = (10,0), p2 =
    // (0,0) and f = 0.25, x = 0 + 0.25·(10 - 0) = 2.5.
    GASPointObject::SetNumbers(env, made, x2 + f * (x1 - x2), y2 + f * (y1 - y2));
}

void PointDistance(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // NaN is the answer when there are fewer than two arguments or either is not an object.
    // Undefined comes only when neither argument is a Point, so one Point and any object with x
    // and y still get measured.
    call.result->SetNumber(GmvNumber::NaN());
    GASObjectInterface* p1 = call.argCount >= 2 ? call.Arg(0).ToObjectInterface(env) : nullptr;
    GASObjectInterface* p2 = call.argCount >= 2 ? call.Arg(1).ToObjectInterface(env) : nullptr;
    if (!p1 || !p2) return;
    if (p1->GetObjectType() != GASObjectType_Point && p2->GetObjectType() != GASObjectType_Point) {
        call.result->SetUndefined();
        return;
    }
    GASScriptValue x1, y1, dx, dy;
    GASPointObject::GetValues(env, p1, &x1, &y1);
    GASPointObject::GetValues(env, p2, &dx, &dy);
    // The differences and squares use script-value arithmetic: (0,0) to (3,4) gives dx 3 and dy 4,
    // s = 9 + 16 = 25, and the answer is 5.
    dx.Sub(env, x1);
    dy.Sub(env, y1);
    GASScriptValue s = dx;
    s.Mul(env, dx);
    GASScriptValue yy = dy;
    yy.Mul(env, dy);
    s.Add(env, yy);
    call.result->SetNumber(std::sqrt(s.ToNumber(env)));
}

void PointPolar(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASScriptObject* made = GASPointObject::Make(env, 0, 0);
    if (!made) return;
    GASSetResultObject(call, made);
    // With fewer than two arguments the answer is a NaN point. Otherwise the angle goes to cos and
    // sin, so it is in radians: polar(2, 0) gives (2, 0).
    if (call.argCount < 2) {
        SetNaN(env, made);
        return;
    }
    const double length = call.Arg(0).ToNumber(env);
    const double angle = call.Arg(1).ToNumber(env);
    GASPointObject::SetNumbers(env, made, length * std::cos(angle), length * std::sin(angle));
}

const GASNativeMethod kPointMethods[] = {
    {"add", &PointAdd},           {"subtract", &PointSubtract}, {"clone", &PointClone},
    {"equals", &PointEquals},     {"normalize", &PointNormalize}, {"offset", &PointOffset},
    {"toString", &PointToString}, {nullptr, nullptr},
};

const GASNativeMethod kPointStatics[] = {
    {"interpolate", &PointInterpolate},
    {"distance", &PointDistance},
    {"polar", &PointPolar},
    {nullptr, nullptr},
};

}  // namespace

// A new instance starts at x = 0 and y = 0 as integer values, written through SetMember like any
// script write.
GASPointObject::GASPointObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    SetValues(env, this, GASScriptValue(int32_t(0)), GASScriptValue(int32_t(0)));
}

bool GASPointObject::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    // `length` is computed from x and y on each read when a run environment is present, so (3,4)
    // reads 5. Without one, the normal lookup answers, which finds the prototype's placeholder.
    if (context.env && name == context.GetBuiltin(GASBuiltin_length)) {
        double x, y;
        GetNumbers(context.env, this, &x, &y);
        out->SetNumber(std::sqrt(x * x + y * y));
        return true;
    }
    return GASScriptObject::GetMember(context, name, out);
}

void GASPointObject::GetValues(GASRunEnvironment* env, GASObjectInterface* object, GASScriptValue* x,
                               GASScriptValue* y) {
    // A member that GetMemberInEnv cannot find reads as undefined, rather than keeping whatever
    // the output held.
    if (!object->GetMemberInEnv(env, X(env), x)) x->SetUndefined();
    if (!object->GetMemberInEnv(env, Y(env), y)) y->SetUndefined();
}

void GASPointObject::GetNumbers(GASRunEnvironment* env, GASObjectInterface* object, double* x, double* y) {
    GASScriptValue vx, vy;
    GetValues(env, object, &vx, &vy);
    *x = vx.ToNumber(env);
    *y = vy.ToNumber(env);
}

void GASPointObject::SetNumbers(GASRunEnvironment* env, GASObjectInterface* object, double x, double y) {
    SetValues(env, object, GASScriptValue(x), GASScriptValue(y));
}

void GASPointObject::SetValues(GASRunEnvironment* env, GASObjectInterface* object, const GASScriptValue& x,
                               const GASScriptValue& y) {
    const GASStringContext context = env->GetContext();
    // Writes x and then y at script level with no new-member flags, so setters, read-only members
    // and watch points on the target apply.
    object->SetMember(context, X(env), x, 0);
    object->SetMember(context, Y(env), y, 0);
}

// Creates an instance of the Point class through the geometry helper, from parallel arrays of two
// names and two values.
GASScriptObject* GASPointObject::Make(GASRunEnvironment* env, double x, double y) {
    const char* const names[] = {"x", "y"};
    const double values[] = {x, y};
    return GASNewGeomObject(env, GASClass_Point, names, values, 2);
}

GASScriptObject* GASMakePointClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    // Statics go on the constructor as hidden, undeletable and read-only members. The prototype
    // gets an undeletable `length` placeholder of 0, which GetMember overrides with a computed
    // value. The instance methods are added undeletable and read-only.
    GASNativeFunction* ctor = GASBeginClass(scope, &PointConstructor, &MakePoint, kPointStatics,
                                            GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    const char* const length[] = {"length"};
    GASAddPlaceholders(scope, prototype, length, 1, GASScriptValue(int32_t(0)), GASMember_DontDelete);
    return GASEndClass(scope, container, name, GASClass_Point, ctor, prototype, kPointMethods,
                       GASMember_DontDelete | GASMember_ReadOnly);
}
