/*
 * Exposes a script Transform object that views one display character's matrix, color transform and
 * pixel bounds. The constructor resolves its argument to a character and keeps only a reference to
 * it, so the target is looked up again on every access. Reading matrix, colorTransform or
 * pixelBounds refreshes one of three cached objects from the character and returns that same
 * object each time, while the two concatenated members build a new object from the parent chain on
 * every read. Writing matrix or colorTransform pushes the value back into the character, and
 * writes to pixelBounds are accepted but discarded. The three cached values are visited for the
 * reference-count collector and dropped in Finalize.
 */
#include <cstring>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/script/GASGeomClasses.h"

namespace {

constexpr const char* kPackage = "flash.geom";

// None marks a name that the ordinary member table handles.
enum ViewMember { Matrix, ColorTransform, PixelBounds, ConcatenatedMatrix, ConcatenatedColorTransform, None };

// The comparisons are case-sensitive, so "Matrix" gives None and goes to the base table.
ViewMember MemberOf(const GASInternedString& name) {
    const char* text = name.ToCStr();
    if (std::strcmp(text, "matrix") == 0) return Matrix;
    if (std::strcmp(text, "colorTransform") == 0) return ColorTransform;
    if (std::strcmp(text, "pixelBounds") == 0) return PixelBounds;
    if (std::strcmp(text, "concatenatedMatrix") == 0) return ConcatenatedMatrix;
    if (std::strcmp(text, "concatenatedColorTransform") == 0) return ConcatenatedColorTransform;
    return None;
}

// Instance factory handed to GASBeginClass; the object is placed in the environment's heap.
GASScriptObject* MakeTransform(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASTransformObject(env);
}

// With no argument, or an argument that names no character, it returns without making an object
// and leaves the result untouched.
void TransformConstructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    if (call.argCount < 1) return;
    // Accepts a character value or a path string resolved from the current target; any other type
    // logs an error and gives null.
    GmvScriptCharacter* character = env->ResolveTargetValue(call.Arg(0));
    if (!character) return;
    GASScriptValue holder;
    // holder keeps the new object alive until it is copied into the result.
    GASScriptObject* transform = GASConstructorTarget(call, GASObjectType_Transform, kPackage, "Transform", &holder);
    if (!transform) return;
    static_cast<GASTransformObject*>(transform)->SetTarget(env, character);
    *call.result = holder;
}

// Truncation toward zero of a single-precision value.
int32_t TruncateF(float v) {
    // The negated test also catches NaN, because both comparisons are false for it, so NaN and
    // anything outside the int32 range give 0.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return int32_t(v);
}

// A new object of the class, held by the value (undefined when it could not be made).
GASScriptValue NewHeld(GASRunEnvironment* env, const char* className) {
    GASScriptValue held;
    if (GASScriptObject* made = GASNewClassObject(env, kPackage, className)) {
        held.SetObject(made);
        // The creation reference is released once SetObject has run, so the held value is what
        // keeps the object.
        made->Release();
    }
    return held;
}

}  // namespace

// The three cached objects are made once here and reused by every read; a class that cannot be
// made leaves its member undefined, and GetMember then reports undefined.
GASTransformObject::GASTransformObject(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    matrix_ = NewHeld(env, "Matrix");
    colorTransform_ = NewHeld(env, "ColorTransform");
    pixelBounds_ = NewHeld(env, "Rectangle");
}

void GASTransformObject::SetTarget(GASRunEnvironment*, GmvScriptCharacter* character) {
    // Only a character reference is stored, so ResolveTarget gives null once the character is
    // gone.
    target_.SetCharacterRef(character->GetCharacterRef());
}

GmvScriptCharacter* GASTransformObject::ResolveTarget(GASRunEnvironment* env) const { return target_.ToCharacter(env); }

bool GASTransformObject::GetMember(const GASStringContext& context, const GASInternedString& name,
                                   GASScriptValue* out) {
    GASRunEnvironment* env = context.env;
    // Without an environment every name goes to the base table.
    const ViewMember which = env ? MemberOf(name) : None;
    if (which == None) return GASScriptObject::GetMember(context, name, out);
    GmvScriptCharacter* character = ResolveTarget(env);
    switch (which) {
    case Matrix:
    case ColorTransform:
    case PixelBounds: {
        // Reads overwrite the cached object in place, so a value a script kept from an earlier
        // read changes on the next read.
        const GASScriptValue& cached = which == Matrix ? matrix_ : which == ColorTransform ? colorTransform_ : pixelBounds_;
        GASScriptObject* object = cached.GetObjectRaw();
        // A missing target or cached object makes the read fail with undefined.
        if (!character || !object) {
            out->SetUndefined();
            return false;
        }
        if (which == Matrix) {
            GASMatrixObject::SetMatrixFromTwips(env, object, character->GetMatrix());
        } else if (which == ColorTransform) {
            // If the cached object is not really a ColorTransform, it is returned without being
            // refreshed.
            if (object->GetObjectType() == GASObjectType_ColorTransform)
                static_cast<GASColorTransformObject*>(object)->cxform = character->GetColorTransform();
        } else if (object->GetObjectType() == GASObjectType_Rectangle) {
            GRect<float> bounds;
            // Bounds come in twips in the parent's space. Each edge is divided by 20, 0.5 is
            // added, and the result is truncated. For example, left 30 twips gives 1.5 + 0.5 = 2,
            // a width of 410 twips gives 20.5 + 0.5 = 21, and left -30 gives -1.0 = -1.
            character->ComputeBounds(&bounds, character->GetMatrix());
            const int32_t w = TruncateF((bounds.right - bounds.left) / 20 + 0.5f);
            const int32_t h = TruncateF((bounds.bottom - bounds.top) / 20 + 0.5f);
            const int32_t x = TruncateF(bounds.left / 20 + 0.5f);
            const int32_t y = TruncateF(bounds.top / 20 + 0.5f);
            // The last two arguments are the right and bottom edges, summed in double so x + w
            // cannot overflow int32.
            static_cast<GASRectangleObject*>(object)->SetRect(env, x, y, double(x) + w, double(y) + h);
        }
        *out = cached;
        return true;
    }
    case ConcatenatedMatrix: {
        // The root's matrix applies first and the character's own last.
        GMatrix2D product;
        // The walk runs from the character up through each parent. With no target the loop is
        // skipped and the default-constructed product is returned.
        for (GmvCharacter* c = character; c; c = c->GetParent()) product.Prepend(c->GetMatrix());
        *out = NewHeld(env, "Matrix");
        if (GASScriptObject* object = out->GetObjectRaw()) GASMatrixObject::SetMatrixFromTwips(env, object, product);
        return true;
    }
    default: {
        GmvColorTransform product;
        // Each character's color transform is concatenated starting from the character itself and
        // moving outward to the root.
        for (GmvCharacter* c = character; c; c = c->GetParent()) product.Concatenate(c->GetColorTransform());
        *out = NewHeld(env, "ColorTransform");
        GASScriptObject* object = out->GetObjectRaw();
        if (object && object->GetObjectType() == GASObjectType_ColorTransform)
            static_cast<GASColorTransformObject*>(object)->cxform = product;
        return true;
    }
    }
}

bool GASTransformObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                                   const GASScriptValue& value, uint8_t newMemberFlags) {
    GASRunEnvironment* env = context.env;
    const ViewMember which = env ? MemberOf(name) : None;
    // The concatenated names go to the base table, where the prototype placeholders mark them
    // read-only.
    if (which == None || which == ConcatenatedMatrix || which == ConcatenatedColorTransform)
        return GASScriptObject::SetMember(context, name, value, newMemberFlags);
    // Writes to pixelBounds are swallowed.
    if (which == PixelBounds) return true;
    GmvScriptCharacter* character = ResolveTarget(env);
    GASObjectInterface* object = value.ToObjectInterface(env);
    // Returning true even when nothing was written means the assignment never creates a plain
    // member with these names.
    if (!character || !object) return true;
    if (which == Matrix && object->GetObjectType() == GASObjectType_Matrix) {
        GMatrix2D m = GASMatrixObject::GetMatrix(env, object);
        // Script matrices carry their translation in pixels and the character uses twips, so a tx
        // of 5 becomes 100.
        m.M[0][2] *= 20;
        m.M[1][2] *= 20;
        character->SetLocalMatrix(m);
    } else if (which == ColorTransform && object->GetObjectType() == GASObjectType_ColorTransform) {
        character->SetColorTransform(static_cast<GASColorTransformObject*>(object)->cxform);
        character->AssignTimelineControl(false);
    }
    return true;
}

// The three cached values are added to what the base class visits for the reference-count
// collector.
void GASTransformObject::VisitChildren(int op) {
    GASScriptObject::VisitChildren(op);
    GASRefCountCollector::VisitValue(matrix_, op);
    GASRefCountCollector::VisitValue(colorTransform_, op);
    GASRefCountCollector::VisitValue(pixelBounds_, op);
}

void GASTransformObject::Finalize() {
    GASScriptObject::Finalize();
    matrix_.DropRefsSkippingObjects();
    colorTransform_.DropRefsSkippingObjects();
    pixelBounds_.DropRefsSkippingObjects();
    target_.SetUndefined();
}

GASScriptObject* GASMakeTransformClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &TransformConstructor, &MakeTransform, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    const char* const writable[] = {"matrix", "colorTransform", "pixelBounds"};
    const char* const concatenated[] = {"concatenatedMatrix", "concatenatedColorTransform"};
    // All five names get DontDelete placeholders on the prototype, so instances read and write
    // them through GetMember and SetMember.
    GASAddPlaceholders(scope, prototype, writable, 3, GASScriptValue(), GASMember_DontDelete);
    // ReadOnly is what blocks writes to the concatenated members once SetMember has passed them to
    // the base class.
    GASAddPlaceholders(scope, prototype, concatenated, 2, GASScriptValue(), GASMember_DontDelete | GASMember_ReadOnly);
    return GASEndClass(scope, container, name, GASClass_Transform, ctor, prototype, nullptr, 0);
}
