/*
 * Implements the script Rectangle class of flash.geom: each instance stores x, y, width and height
 * as ordinary members, and the names left, top, right, bottom, topLeft, bottomRight and size are
 * worked out from them on every read and write. GetRect turns the four members into edges (right =
 * x + width) and SetRect turns edges back into members, so most native methods read edges, work on
 * them and write them back. GASMakeRectangleClass registers the constructor, the native method
 * table and prototype placeholders for the computed names. GetMember and SetMember answer those
 * names only when the string context carries a run environment.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "movieplayer/script/GASGeomClasses.h"
#include "movieplayer/script/GmvNumber.h"

namespace {

constexpr const char* kClassName = "Rectangle";
constexpr const char* kPackage = "flash.geom";
// The members that hold the geometry, in the order GetMembers answers them.
constexpr const char* kMemberNames[4] = {"x", "y", "width", "height"};
// The names the instances compute, in the order of the prototype's placeholders.
constexpr const char* kComputed[] = {"left", "top", "right", "bottom", "topLeft", "bottomRight", "size"};
// Left through Size index kComputed in the same order, and Left to Bottom also index the edge
// array in SetMember, so the enum and both arrays must keep one order; None ends the search.
enum Computed { Left, Top, Right, Bottom, TopLeft, BottomRight, Size, None };

// Linear strcmp search over the seven computed names; any other name, x or width included, gives
// None.
Computed ComputedOf(const GASInternedString& name) {
    for (int i = 0; i < int(None); ++i)
        if (std::strcmp(name.ToCStr(), kComputed[i]) == 0) return Computed(i);
    return None;
}

GASScriptObject* MakeRectangle(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASRectangleObject(env);
}

// x, y, width and height of any object as numbers; false when one of them is missing.
bool ReadRectLike(GASRunEnvironment* env, GASObjectInterface* object, double out[4]) {
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        GASScriptValue v;
        // A member that is absent and one that is present but undefined both count as missing;
        // out[i] still gets the value as a number, so callers that ignore the result carry on with
        // it.
        if (!object->GetMemberInEnv(env, env->GetStrings()->Intern(kMemberNames[i]), &v) || v.IsUndefined())
            all = false;
        out[i] = v.ToNumber(env);
    }
    return all;
}

// A Point passes outright; any other object passes only when both x and y, as read by
// GASPointObject::GetValues, are defined.
bool HasXY(GASRunEnvironment* env, GASObjectInterface* object) {
    if (object->GetObjectType() == GASObjectType_Point) return true;
    GASScriptValue x, y;
    GASPointObject::GetValues(env, object, &x, &y);
    return !x.IsUndefined() && !y.IsUndefined();
}

// Every native method starts here and returns at once when this yields null, leaving the result as
// the method had set it so far.
GASRectangleObject* This(const GASCallContext& call) {
    return GASThisAs<GASRectangleObject>(call, GASObjectType_Rectangle, kClassName);
}

GASScriptObject* NewRectangle(GASRunEnvironment* env) { return GASNewClassObject(env, kPackage, kClassName); }

// With any argument at all, all four members are rewritten from Arg(0) to Arg(3), even when fewer
// arguments were passed; with none, the zeros from the instance constructor stay.
void RectangleConstructor(const GASCallContext& call) {
    GASScriptValue holder;
    GASScriptObject* rect = GASConstructorTarget(call, GASObjectType_Rectangle, kPackage, kClassName, &holder);
    if (!rect) return;
    if (call.argCount > 0) {
        const GASScriptValue values[4] = {call.Arg(0), call.Arg(1), call.Arg(2), call.Arg(3)};
        static_cast<GASRectangleObject*>(rect)->SetMembers(call.env, values);
    }
    *call.result = holder;
}

// Copies the four stored values as they are, without turning them into numbers, into a new
// instance made through the class by package and name.
void RectangleClone(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    GASScriptObject* made = NewRectangle(call.env);
    if (!made) return;
    GASScriptValue values[4];
    self->GetMembers(call.env, values);
    static_cast<GASRectangleObject*>(made)->SetMembers(call.env, values);
    GASSetResultObject(call, made);
}

// Example: x=0, width=10 gives r=10; px=10 becomes 11 and fails, px=9.5 passes. With width 0, l
// equals r, so no px passes on that axis.
bool Contains(GASRunEnvironment* env, GASRectangleObject* self, double px, double py) {
    double l, t, r, b;
    self->GetRect(env, &l, &t, &r, &b);
    // The right and bottom edges lie outside.
    if (px == r) px = r + 1;
    if (py == b) py = b + 1;
    return l <= px && px <= r && t <= py && py <= b;
}

void RectangleContains(const GASCallContext& call) {
    // Fewer than two arguments answer false without checking this; a this that is not a rectangle,
    // checked afterwards, answers undefined.
    call.result->SetBool(false);
    if (call.argCount < 2) return;
    GASRectangleObject* self = This(call);
    if (!self) {
        call.result->SetUndefined();
        return;
    }
    call.result->SetBool(Contains(call.env, self, call.Arg(0).ToNumber(call.env), call.Arg(1).ToNumber(call.env)));
}

void RectangleContainsPoint(const GASCallContext& call) {
    GASObjectInterface* point = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr;
    // An argument that is not an object with x and y leaves the result as the caller had it.
    if (!point || !HasXY(call.env, point)) return;
    GASRectangleObject* self = This(call);
    if (!self) return;
    double x, y;
    GASPointObject::GetNumbers(call.env, point, &x, &y);
    call.result->SetBool(Contains(call.env, self, x, y));
}

void RectangleContainsRectangle(const GASCallContext& call) {
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr;
    if (!other) return;
    GASRectangleObject* self = This(call);
    if (!self) return;
    double o[4];
    // Any missing x, y, width or height leaves the result unset.
    if (!ReadRectLike(call.env, other, o)) return;
    double l, t, r, b;
    self->GetRect(call.env, &l, &t, &r, &b);
    // Unlike Contains, the edges are inclusive here: self 0,0,10,10 contains 2,2,8,8 because 2+8
    // <= 10 on both axes.
    call.result->SetBool(o[0] + o[2] <= r && o[1] + o[3] <= b && o[0] >= l && o[1] >= t);
}

void RectangleEquals(const GASCallContext& call) {
    call.result->SetBool(false);
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr;
    // Only an actual Rectangle can be equal; any other object, even one with the four members,
    // answers false.
    if (!other || other->GetObjectType() != GASObjectType_Rectangle) return;
    GASRectangleObject* self = This(call);
    if (!self) {
        call.result->SetUndefined();
        return;
    }
    double a[4], b[4];
    self->GetRect(call.env, &a[0], &a[1], &a[2], &a[3]);
    static_cast<GASRectangleObject*>(other)->GetRect(call.env, &b[0], &b[1], &b[2], &b[3]);
    // Compared as edges, so a NaN anywhere makes the answer false.
    call.result->SetBool(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]);
}

// Moves each edge outward by dx or dy, so width grows by 2*dx: x=0, width=10 and dx=2 give x=-2,
// width=14.
void Inflate(GASRunEnvironment* env, GASRectangleObject* self, double dx, double dy) {
    double l, t, r, b;
    self->GetRect(env, &l, &t, &r, &b);
    self->SetRect(env, l - dx, t - dy, r + dx, b + dy);
}

void RectangleInflate(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    Inflate(call.env, self, call.Arg(0).ToNumber(call.env), call.Arg(1).ToNumber(call.env));
}

void RectangleInflatePoint(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self || call.argCount < 1) return;
    GASObjectInterface* point = call.Arg(0).ToObjectInterface(call.env);
    // A non-object argument sets all four members to NaN.
    if (!point) {
        const double nan = GmvNumber::NaN();
        self->SetRect(call.env, nan, nan, nan, nan);
        return;
    }
    double x, y;
    GASPointObject::GetNumbers(call.env, point, &x, &y);
    Inflate(call.env, self, x, y);
}

// The overlap of the rectangle with the argument's x, y, width and height; all zeros when
// they do not meet.
void Overlap(GASRunEnvironment* env, GASRectangleObject* self, GASObjectInterface* other, double out[4]) {
    double l, t, r, b, o[4];
    self->GetRect(env, &l, &t, &r, &b);
    // The return value is ignored: any member that reads as NaN makes the test below false, so the
    // zeros stay.
    ReadRectLike(env, other, o);
    out[0] = out[1] = out[2] = out[3] = 0;
    // out holds left, top, right and bottom edges, not x, y, width and height. The test is
    // inclusive, so rectangles that only touch still meet: self 0..10 and other x=10, width=5 give
    // left 10 and right 10, a zero width.
    if (o[1] <= b && o[1] + o[3] >= t && o[0] + o[2] >= l && o[0] <= r) {
        out[0] = std::max(l, o[0]);
        out[1] = std::max(t, o[1]);
        out[2] = std::min(r, o[0] + o[2]);
        out[3] = std::min(b, o[1] + o[3]);
    }
}

void RectangleIntersection(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    GASScriptObject* made = NewRectangle(call.env);
    if (!made) return;
    // Without an object argument the result is the empty rectangle 0,0,0,0.
    double o[4] = {0, 0, 0, 0};
    if (GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr) {
        Overlap(call.env, self, other, o);
        // An overlap of zero width or height, as touching edges give, is turned into 0,0,0,0
        // rather than kept where it lies.
        if (o[2] - o[0] == 0 || o[3] - o[1] == 0) o[0] = o[1] = o[2] = o[3] = 0;
    }
    static_cast<GASRectangleObject*>(made)->SetRect(call.env, o[0], o[1], o[2], o[3]);
    GASSetResultObject(call, made);
}

void RectangleIntersects(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    // Set only after This succeeds, so a wrong this leaves the result untouched.
    call.result->SetBool(false);
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(call.env) : nullptr;
    if (!other) return;
    double o[4];
    Overlap(call.env, self, other, o);
    // Touching rectangles answer false, since their overlap has zero width or height.
    call.result->SetBool(o[2] - o[0] != 0 && o[3] - o[1] != 0);
}

void RectangleIsEmpty(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    double l, t, r, b;
    self->GetRect(call.env, &l, &t, &r, &b);
    const double w = r - l, h = b - t;
    // Empty unless both width and height are positive; a negative or NaN size also counts as
    // empty.
    call.result->SetBool(std::isnan(w) || std::isnan(h) || !(w > 0) || !(h > 0));
}

// Only x and y change; width and height are written back as stored, not turned into numbers.
void OffsetBy(GASRunEnvironment* env, GASRectangleObject* self, double dx, double dy) {
    GASScriptValue values[4];
    self->GetMembers(env, values);
    values[0].SetNumber(values[0].ToNumber(env) + dx);
    values[1].SetNumber(values[1].ToNumber(env) + dy);
    self->SetMembers(env, values);
}

void RectangleOffset(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    OffsetBy(call.env, self, call.Arg(0).ToNumber(call.env), call.Arg(1).ToNumber(call.env));
}

void RectangleOffsetPoint(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self || call.argCount < 1) return;
    GASObjectInterface* point = call.Arg(0).ToObjectInterface(call.env);
    if (point && HasXY(call.env, point)) {
        double x, y;
        GASPointObject::GetNumbers(call.env, point, &x, &y);
        OffsetBy(call.env, self, x, y);
        return;
    }
    // An argument without x and y turns x and y into NaN.
    OffsetBy(call.env, self, GmvNumber::NaN(), GmvNumber::NaN());
}

void RectangleSetEmpty(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (self) self->SetRect(call.env, 0, 0, 0, 0);
}

void RectangleToString(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    GASScriptValue v[4];
    self->GetMembers(env, v);
    // Builds "(x=…, y=…, width=…, height=…)" from the stored values, each turned into a string the
    // same way.
    const std::string text = std::string("(x=") + v[0].ToString(env, 6).ToCStr() + ", y=" +
                             v[1].ToString(env, 6).ToCStr() + ", width=" + v[2].ToString(env, 6).ToCStr() +
                             ", height=" + v[3].ToString(env, 6).ToCStr() + ")";
    call.result->SetString(env->GetStrings()->Intern(text.c_str()));
}

void RectangleUnion(const GASCallContext& call) {
    GASRectangleObject* self = This(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    GASScriptObject* made = NewRectangle(env);
    if (!made) return;
    const double nan = GmvNumber::NaN();
    // Without an object argument every member of the result is NaN.
    double u[4] = {nan, nan, nan, nan};
    GASObjectInterface* other = call.argCount > 0 ? call.Arg(0).ToObjectInterface(env) : nullptr;
    if (other) {
        double l, t, r, b, o[4];
        self->GetRect(env, &l, &t, &r, &b);
        ReadRectLike(env, other, o);
        // A NaN edge of the argument stays NaN: min and max alone would drop it.
        u[0] = std::isnan(o[0]) ? nan : std::min(l, o[0]);
        u[1] = std::isnan(o[1]) ? nan : std::min(t, o[1]);
        // Example: self 0,0,10,10 and other 5,5,10,10 give edges 0,0,15,15, so x=0, y=0, width=15,
        // height=15.
        u[2] = std::max(r, o[0] + o[2]);
        u[3] = std::max(b, o[1] + o[3]);
    }
    static_cast<GASRectangleObject*>(made)->SetRect(env, u[0], u[1], u[2], u[3]);
    GASSetResultObject(call, made);
}

// Handed to GASEndClass as the class's native methods; the closing null pair ends the table.
const GASNativeMethod kRectangleMethods[] = {
    {"clone", &RectangleClone},
    {"contains", &RectangleContains},
    {"containsPoint", &RectangleContainsPoint},
    {"containsRectangle", &RectangleContainsRectangle},
    {"equals", &RectangleEquals},
    {"inflate", &RectangleInflate},
    {"inflatePoint", &RectangleInflatePoint},
    {"intersection", &RectangleIntersection},
    {"intersects", &RectangleIntersects},
    {"isEmpty", &RectangleIsEmpty},
    {"offset", &RectangleOffset},
    {"offsetPoint", &RectangleOffsetPoint},
    {"setEmpty", &RectangleSetEmpty},
    {"toString", &RectangleToString},
    {"union", &RectangleUnion},
    {nullptr, nullptr},
};

}  // namespace

// Every new instance starts at 0,0,0,0, so GetMembers finds all four members from the start.
GASRectangleObject::GASRectangleObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    const GASScriptValue zero(int32_t(0));
    const GASScriptValue values[4] = {zero, zero, zero, zero};
    SetMembers(env, values);
}

// Reads through the base class, bypassing the computed names of this class; a missing member comes
// back undefined.
void GASRectangleObject::GetMembers(GASRunEnvironment* env, GASScriptValue out[4]) {
    for (int i = 0; i < 4; ++i)
        if (!GASScriptObject::GetMember(env->GetContext(), env->GetStrings()->Intern(kMemberNames[i]), &out[i]))
            out[i].SetUndefined();
}

// Writes with flags 0 through the base class, so the read-only check and computed names of the
// override play no part.
void GASRectangleObject::SetMembers(GASRunEnvironment* env, const GASScriptValue values[4]) {
    for (int i = 0; i < 4; ++i)
        GASScriptObject::SetMember(env->GetContext(), env->GetStrings()->Intern(kMemberNames[i]), values[i], 0);
}

// right and bottom are derived: x=5, width=10 gives left 5 and right 15. A non-numeric member
// becomes whatever ToNumber answers and carries into the derived edge.
void GASRectangleObject::GetRect(GASRunEnvironment* env, double* left, double* top, double* right, double* bottom) {
    GASScriptValue v[4];
    GetMembers(env, v);
    *left = v[0].ToNumber(env);
    *top = v[1].ToNumber(env);
    *right = *left + v[2].ToNumber(env);
    *bottom = *top + v[3].ToNumber(env);
}

// Inverse of GetRect: left 5 and right 15 store x=5, width=10; a right that lies left of left
// stores a negative width.
void GASRectangleObject::SetRect(GASRunEnvironment* env, double left, double top, double right, double bottom) {
    const GASScriptValue values[4] = {GASScriptValue(left), GASScriptValue(top), GASScriptValue(right - left),
                                      GASScriptValue(bottom - top)};
    SetMembers(env, values);
}

bool GASRectangleObject::GetMember(const GASStringContext& context, const GASInternedString& name,
                                   GASScriptValue* out) {
    GASRunEnvironment* env = context.env;
    // Without an environment the computed names fall through to the base lookup like any other
    // name.
    const Computed which = env ? ComputedOf(name) : None;
    if (which == None) return GASScriptObject::GetMember(context, name, out);
    double l, t, r, b;
    GetRect(env, &l, &t, &r, &b);
    GASScriptObject* point = nullptr;
    switch (which) {
    case Left: out->SetNumber(l); return true;
    case Top: out->SetNumber(t); return true;
    case Right: out->SetNumber(r); return true;
    case Bottom: out->SetNumber(b); return true;
    case TopLeft: point = GASPointObject::Make(env, l, t); break;
    case BottomRight: point = GASPointObject::Make(env, r, b); break;
    // Size, the one case left: a Point of width and height.
    default: point = GASPointObject::Make(env, r - l, b - t); break;
    }
    // Reset first, so a Point that could not be made answers undefined while the name still counts
    // as found.
    out->SetUndefined();
    if (point) {
        out->SetObject(point);
        point->Release();
    }
    return true;
}

bool GASRectangleObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                   const GASScriptValue& value, uint8_t newMemberFlags) {
    GASScriptValue existing;
    // A read-only write succeeds only on a member that already exists.
    if ((newMemberFlags & GASMember_ReadOnly) && !FindMember(context, name, &existing)) return false;
    GASRunEnvironment* env = context.env;
    const Computed which = env ? ComputedOf(name) : None;
    if (which == None) return GASScriptObject::SetMember(context, name, value, newMemberFlags);
    double l, t, r, b;
    GetRect(env, &l, &t, &r, &b);
    // Changing one edge keeps the opposite one: right=15 on x=0, width=10 gives width 15, while
    // left=5 gives x=5, width=5.
    if (which <= Bottom) {
        const double n = value.ToNumber(env);
        double* edges[4] = {&l, &t, &r, &b};
        *edges[which] = n;
    } else if (GASObjectInterface* point = value.ToObjectInterface(env)) {
        double x, y;
        GASPointObject::GetNumbers(env, point, &x, &y);
        if (which == TopLeft) {
            l = x;
            t = y;
        } else if (which == BottomRight) {
            r = x;
            b = y;
        } else {
            r = l + x;
            b = t + y;
        }
    }
    SetRect(env, l, t, r, b);
    return true;
}

GASScriptObject* GASMakeRectangleClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &RectangleConstructor, &MakeRectangle, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    // Puts a zero under each computed name on the prototype, marked DontDelete; instances answer
    // those names themselves through GetMember and SetMember.
    GASAddPlaceholders(scope, prototype, kComputed, sizeof(kComputed) / sizeof(kComputed[0]),
                       GASScriptValue(int32_t(0)), GASMember_DontDelete);
    return GASEndClass(scope, container, name, GASClass_Rectangle, ctor, prototype, kRectangleMethods,
                       GASMember_DontDelete | GASMember_ReadOnly);
}
