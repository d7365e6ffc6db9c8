/*
 * Implements flash.geom.Matrix with the matrix kept only in six script members, a, b, c, d, tx and
 * ty, so scripts can read and overwrite them directly. Each method reads them into a GMatrix2D
 * through GetMatrix, where a missing member counts as its identity value, changes that copy, and
 * writes all six back as numbers through SetMatrix. Modify does this for the in-place methods and
 * skips the write when too few arguments are given. clone and the point transforms build new
 * objects by package and class name, and SetMatrixFromTwips lets native code publish a display
 * matrix with its translation turned from twips into pixels.
 */
#include <cmath>
#include <string>

#include "movieplayer/script/GASGeomClasses.h"

namespace {

constexpr const char* kClassName = "Matrix";
constexpr const char* kPackage = "flash.geom";
// Member names with their matrix element and the identity's value.
struct Element {
    const char* name;
    int row, column;
    int32_t identity;
};
// a and c share row 0 with tx, b and d share row 1 with ty, so row 0 yields x and row 1 yields y
// in the point transforms.
constexpr Element kElements[6] = {{"a", 0, 0, 1}, {"b", 1, 0, 0}, {"c", 0, 1, 0},
                                  {"d", 1, 1, 1}, {"tx", 0, 2, 0}, {"ty", 1, 2, 0}};

GASScriptObject* MakeMatrix(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASMatrixObject(env);
}

GASMatrixObject* This(const GASCallContext& call) {
    return GASThisAs<GASMatrixObject>(call, GASObjectType_Matrix, kClassName);
}

// Cosine and sine are computed in double from the angle in radians and narrowed to float.
GMatrix2D Rotation(float angle) {
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    return GMatrix2D(c, -s, 0, s, c, 0);
}

float ArgF(const GASCallContext& call, int n) { return float(call.Arg(n).ToNumber(call.env)); }

// Arguments fill a, b, c, d, tx and ty in that order, at most six; a member with no argument keeps
// the value the new object already has. The result is the value GASConstructorTarget put in
// holder, and a failed target lookup leaves the result untouched.
void MatrixConstructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASScriptValue holder;
    GASScriptObject* matrix = GASConstructorTarget(call, GASObjectType_Matrix, kPackage, kClassName, &holder);
    if (!matrix) return;
    for (int i = 0; i < call.argCount && i < 6; ++i)
        matrix->SetMember(env->GetContext(), env->GetStrings()->Intern(kElements[i].name), call.Arg(i), 0);
    *call.result = holder;
}

// Prints every element, a missing member as its identity value, so the default matrix reads (a=1,
// b=0, c=0, d=1, tx=0, ty=0).
void MatrixToString(const GASCallContext& call) {
    GASMatrixObject* self = This(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    std::string text = "(";
    for (int i = 0; i < 6; ++i) {
        GASScriptValue v;
        if (!self->GetMemberInEnv(env, env->GetStrings()->Intern(kElements[i].name), &v))
            v.SetInt(kElements[i].identity);
        if (i > 0) text += ", ";
        text += kElements[i].name;
        text += '=';
        text += v.ToString(env, 6).ToCStr();
    }
    text += ')';
    call.result->SetString(env->GetStrings()->Intern(text.c_str()));
}

void MatrixClone(const GASCallContext& call) {
    GASMatrixObject* self = This(call);
    if (!self) return;
    // The copy is a fresh object created by package and class name, then filled with this matrix's
    // six values.
    GASScriptObject* made = GASNewClassObject(call.env, kPackage, kClassName);
    if (!made) return;
    GASMatrixObject::SetMatrix(call.env, made, GASMatrixObject::GetMatrix(call.env, self));
    GASSetResultObject(call, made);
}

// Reads this matrix, lets the operation change it, writes it back.
template <class Op>
void Modify(const GASCallContext& call, int needed, Op op) {
    // An operation returning false discards its changes, and a missing or non-Matrix this leaves
    // both the object and the result untouched.
    GASMatrixObject* self = This(call);
    if (!self || call.argCount < needed) return;
    GMatrix2D m = GASMatrixObject::GetMatrix(call.env, self);
    if (!op(m)) return;
    GASMatrixObject::SetMatrix(call.env, self, m);
}

void MatrixConcat(const GASCallContext& call) {
    Modify(call, 1, [&](GMatrix2D& m) {
        // Anything that is not a Matrix leaves this matrix unchanged.
        GASObjectInterface* other = call.Arg(0).ToObjectInterface(call.env);
        if (!other || other->GetObjectType() != GASObjectType_Matrix) return false;
        m.Append(GASMatrixObject::GetMatrix(call.env, other));
        return true;
    });
}

// The first row (a, c, tx) times sx, the second (b, d, ty) times sy.
void ScaleRows(GMatrix2D& m, float sx, float sy) {
    // The translation column is scaled too, so scale(2, 2) on tx=5 gives tx=10.
    for (int c = 0; c < 3; ++c) {
        m.M[0][c] *= sx;
        m.M[1][c] *= sy;
    }
}

// Rotation, then the rows scaled.
GMatrix2D ScaledRotation(float sx, float sy, float angle) {
    // Starts from identity, so an angle of 0 with scales 2 and 3 gives a=2, d=3 and every other
    // element 0.
    GMatrix2D m;
    m.Append(Rotation(angle));
    ScaleRows(m, sx, sy);
    return m;
}

void MatrixCreateBox(const GASCallContext& call) {
    Modify(call, 2, [&](GMatrix2D& m) {
        // createBox(scaleX, scaleY, rotation, tx, ty): the translation column is zero after
        // ScaledRotation, so adding tx and ty in effect sets them.
        m = ScaledRotation(ArgF(call, 0), ArgF(call, 1), call.argCount > 2 ? ArgF(call, 2) : 0.0f);
        m.M[0][2] += call.argCount > 3 ? ArgF(call, 3) : 0.0f;
        m.M[1][2] += call.argCount > 4 ? ArgF(call, 4) : 0.0f;
        return true;
    });
}

void MatrixCreateGradientBox(const GASCallContext& call) {
    Modify(call, 2, [&](GMatrix2D& m) {
        const float w = ArgF(call, 0), h = ArgF(call, 1);
        // The translation is the box centre, shifted by arguments 3 and 4: createGradientBox(100,
        // 50) gives tx=50 and ty=25, a tx argument of 10 makes tx 60, and a becomes 100 / 1638.4,
        // about 0.061.
        float cx = w * 0.5f, cy = h * 0.5f;
        if (call.argCount > 3) cx = ArgF(call, 3) + cx;
        if (call.argCount > 4) cy = ArgF(call, 4) + cy;
        // Gradients are drawn in a square of 1638.4 units on each side.
        m = ScaledRotation(w * 0.0006103515625f, h * 0.0006103515625f, call.argCount > 2 ? ArgF(call, 2) : 0.0f);
        m.M[0][2] = cx;
        m.M[1][2] = cy;
        return true;
    });
}

// Returns a new Point with x' = tx + a*x + c*y and y' = ty + b*x + d*y, or without tx and ty for
// the delta form. With a=2, d=3, tx=10 and point (1, 1), transformPoint gives (12, 3) and
// deltaTransformPoint gives (2, 3). A missing or non-Point argument leaves the result unset.
void TransformPointImpl(const GASCallContext& call, bool withTranslation) {
    GASMatrixObject* self = This(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    GASObjectInterface* point = call.argCount > 0 ? call.Arg(0).ToObjectInterface(env) : nullptr;
    if (!point || point->GetObjectType() != GASObjectType_Point) return;
    const GMatrix2D m = GASMatrixObject::GetMatrix(env, self);
    GASScriptValue x, y;
    GASPointObject::GetValues(env, point, &x, &y);
    // Through the value operators, so that undefined and text coordinates convert as in scripts.
    auto combine = [&](float start, float kx, float ky) {
        GASScriptValue sum{double(start)}, px(x), py(y);
        // The delta form adds the two products alone, y term first, so no translation value enters
        // the sum.
        if (!withTranslation) {
            py.Mul(env, GASScriptValue(double(ky)));
            px.Mul(env, GASScriptValue(double(kx)));
            py.Add(env, px);
            return py;
        }
        px.Mul(env, GASScriptValue(double(kx)));
        py.Mul(env, GASScriptValue(double(ky)));
        sum.Add(env, px);
        sum.Add(env, py);
        return sum;
    };
    const GASScriptValue nx = combine(m.M[0][2], m.M[0][0], m.M[0][1]);
    const GASScriptValue ny = combine(m.M[1][2], m.M[1][0], m.M[1][1]);
    GASScriptObject* made = GASNewClassObject(env, kPackage, "Point");
    if (!made) return;
    GASPointObject::SetValues(env, made, nx, ny);
    GASSetResultObject(call, made);
}

void MatrixTransformPoint(const GASCallContext& call) { TransformPointImpl(call, true); }
void MatrixDeltaTransformPoint(const GASCallContext& call) { TransformPointImpl(call, false); }

void MatrixIdentity(const GASCallContext& call) {
    Modify(call, 0, [](GMatrix2D& m) {
        m.SetIdentity();
        return true;
    });
}

void MatrixInvert(const GASCallContext& call) {
    Modify(call, 0, [](GMatrix2D& m) {
        // SetInverse reads from a separate copy, since m is also its destination.
        const GMatrix2D source = m;
        m.SetInverse(source);
        return true;
    });
}

void MatrixRotate(const GASCallContext& call) {
    Modify(call, 1, [&](GMatrix2D& m) {
        // The angle is in radians and is combined with the current matrix through
        // GMatrix2D::Append.
        m.Append(Rotation(ArgF(call, 0)));
        return true;
    });
}

void MatrixScale(const GASCallContext& call) {
    Modify(call, 2, [&](GMatrix2D& m) {
        ScaleRows(m, ArgF(call, 0), ArgF(call, 1));
        return true;
    });
}

void MatrixTranslate(const GASCallContext& call) {
    Modify(call, 2, [&](GMatrix2D& m) {
        // Only the translation changes, in the same units tx and ty already hold.
        m.M[0][2] += ArgF(call, 0);
        m.M[1][2] += ArgF(call, 1);
        return true;
    });
}

// valueOf shares toString, so converting a Matrix to a primitive gives the same text.
const GASNativeMethod kMatrixMethods[] = {
    {"toString", &MatrixToString},
    {"valueOf", &MatrixToString},
    {"clone", &MatrixClone},
    {"concat", &MatrixConcat},
    {"createBox", &MatrixCreateBox},
    {"createGradientBox", &MatrixCreateGradientBox},
    {"deltaTransformPoint", &MatrixDeltaTransformPoint},
    {"identity", &MatrixIdentity},
    {"invert", &MatrixInvert},
    {"rotate", &MatrixRotate},
    {"scale", &MatrixScale},
    {"transformPoint", &MatrixTransformPoint},
    {"translate", &MatrixTranslate},
    {nullptr, nullptr},
};

}  // namespace

// A new object starts as the identity matrix, with all six members written.
GASMatrixObject::GASMatrixObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    SetMatrix(env, this, GMatrix2D());
}

// Works on any object, not only Matrix objects; each member present is turned by ToNumber and
// narrowed to float.
GMatrix2D GASMatrixObject::GetMatrix(GASRunEnvironment* env, GASObjectInterface* object) {
    GMatrix2D m;
    for (const Element& e : kElements) {
        GASScriptValue v;
        m.M[e.row][e.column] = object->GetMemberInEnv(env, env->GetStrings()->Intern(e.name), &v)
                                   ? float(v.ToNumber(env))
                                   : float(e.identity);
    }
    return m;
}

// Writes every member with flags 0, so all six are stored as plain numbers with no DontEnum,
// DontDelete or ReadOnly.
void GASMatrixObject::SetMatrix(GASRunEnvironment* env, GASObjectInterface* object, const GMatrix2D& m) {
    const GASStringContext context = env->GetContext();
    for (const Element& e : kElements)
        object->SetMember(context, env->GetStrings()->Intern(e.name), GASScriptValue(double(m.M[e.row][e.column])), 0);
}

// Only the translation is divided by 20: a tx of 200 twips becomes 10, while a to d are kept.
void GASMatrixObject::SetMatrixFromTwips(GASRunEnvironment* env, GASObjectInterface* object, const GMatrix2D& m) {
    GMatrix2D pixels = m;
    pixels.M[0][2] /= 20;
    pixels.M[1][2] /= 20;
    SetMatrix(env, object, pixels);
}

GASScriptObject* GASMakeMatrixClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &MatrixConstructor, &MakeMatrix, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    // The methods go on the prototype as DontEnum, so they do not appear when a Matrix is
    // enumerated.
    return GASEndClass(scope, container, name, GASClass_Matrix, ctor, prototype, kMatrixMethods, GASMember_DontEnum);
}
