// The drawing methods of clips: script arguments in pixels become paths, fills and line
// styles of the clip's drawing shape in twips. A path ends only where a style changes or
// the pen moves; lines and curves in between add to the same path.
#include <cmath>
#include <cstring>
#include <vector>

#include "movieplayer/core/GmvMovieClipMethods.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBitmapData.h"
#include "movieplayer/script/GASGeomClasses.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"

namespace {

// GradientMatrix divides the script's scale members by this, so a scale member of 1638.4 gives a
// gradient scale of 1.
constexpr double kGradientUnit = 1638.4;  // the gradient square's half size in twips, per pixel

// The clip's drawing shape, made on first use, or null when the call has no clip.
GmvShapeMeshProvider* ShapeOf(const GASCallContext& call, GmvSprite** clip = nullptr) {
    GmvSprite* c = GmvMethodClip(call);
    if (clip) *clip = c;
    // GetDrawingShape makes the shape on first use; with no clip, every drawing method returns
    // without effect.
    return c ? c->GetDrawingShape() : nullptr;
}

// A path ends: the geometry changed, so the display and the exact hits are stale.
void Changed(GmvSprite* clip) {
    clip->MarkRootDirty();
    clip->ClearHitCache();
}

// n * 255 / 100, clamped to 0..255 and truncated.
uint32_t AlphaOf(double percent) {
    // Example: 50 gives 127.5, which truncates to 127; 200 gives 255. NaN fails the test and gives
    // 0.
    const double a = percent * 255.0 / 100.0;
    if (!(a > 0)) return 0;
    return a >= 255.0 ? 255u : uint32_t(a);
}

uint32_t Truncated(double d) {
    if (!std::isfinite(d)) return 0;
    // Wraps modulo 2^32 the way a 32-bit integer does: -1 becomes 0xFFFFFFFF and 2^32+5 becomes 5.
    // NaN and infinities give 0.
    return uint32_t(int64_t(std::fmod(std::trunc(d), 4294967296.0)));
}

// Pixels become twips at 20 per pixel, so 1.5 gives 30.
float Twips(GASRunEnvironment* env, const GASScriptValue& v) { return float(v.ToNumber(env) * 20.0); }

GASArrayObject* ArrayOf(GASRunEnvironment* env, const GASScriptValue& v) {
    GASObjectInterface* o = v.ToObjectInterface(env);
    // A non-array object gives null, as does a value with no object.
    return o && o->GetObjectType() == GASObjectType_Array ? static_cast<GASArrayObject*>(static_cast<GASScriptObject*>(o))
                                                          : nullptr;
}

double MemberNumber(GASRunEnvironment* env, GASObjectInterface* o, const char* name, double fallback, bool* found) {
    GASScriptValue v;
    *found = o->GetMember(env->GetContext(), env->GetStrings()->Intern(name), &v) && !v.IsUndefined();
    return *found ? v.ToNumber(env) : fallback;
}

// The gradient matrix a script object describes: a Matrix, a "box" description or the
// 3x3 members a, b, d, e (in gradient units), g, h.
GMatrix2D GradientMatrix(GASRunEnvironment* env, GASObjectInterface* o) {
    GMatrix2D m;
    if (!o) return m;
    if (o->GetObjectType() == GASObjectType_Matrix) return GASMatrixObject::GetMatrix(env, o);
    GASScriptValue type;
    bool found = false;
    if (o->GetMember(env->GetContext(), env->GetStrings()->Intern("matrixType"), &type) &&
        std::strcmp(type.ToString(env).ToCStr(), "box") == 0) {
        const double x = MemberNumber(env, o, "x", 0, &found), y = MemberNumber(env, o, "y", 0, &found);
        const double w = MemberNumber(env, o, "w", 100, &found), h = MemberNumber(env, o, "h", 100, &found);
        const double r = MemberNumber(env, o, "r", 0, &found);
        // Example: with w=h=100 and r=0, both scales are 100/1638.4, and the translation (x+50,
        // y+50) centres the gradient in the box.
        const double sx = w / kGradientUnit, sy = h / kGradientUnit;
        return GMatrix2D(float(std::cos(r) * sx), float(-std::sin(r) * sx), float(x + w / 2), float(std::sin(r) * sy),
                         float(std::cos(r) * sy), float(y + h / 2));
    }
    const double a = MemberNumber(env, o, "a", 0, &found);
    // Each member overrides its identity entry only when present, so an object with only "a" keeps
    // the rest of the identity.
    if (found) m.M[0][0] = float(a / kGradientUnit);
    const double b = MemberNumber(env, o, "b", 0, &found);
    if (found) m.M[1][0] = float(b / kGradientUnit);
    const double d = MemberNumber(env, o, "d", 0, &found);
    if (found) m.M[0][1] = float(d / kGradientUnit);
    const double e = MemberNumber(env, o, "e", 0, &found);
    if (found) m.M[1][1] = float(e / kGradientUnit);
    const double g = MemberNumber(env, o, "g", 0, &found);
    if (found) m.M[0][2] = float(g);
    const double h = MemberNumber(env, o, "h", 0, &found);
    if (found) m.M[1][2] = float(h);
    return m;
}

// The gradient of beginGradientFill's and lineGradientStyle's arguments, or null when they
// do not describe one.
GCountedRef<GmvGradientDef> GradientOf(const GASCallContext& call, GMatrix2D* matrix) {
    GASRunEnvironment* env = call.env;
    // At least five arguments are needed: type, colours, alphas, ratios and matrix.
    if (call.argCount < 5) return {};
    GASArrayObject* colors = ArrayOf(env, call.Arg(1));
    GASArrayObject* alphas = ArrayOf(env, call.Arg(2));
    GASArrayObject* ratios = ArrayOf(env, call.Arg(3));
    if (!colors || !alphas || !ratios) return {};
    const uint32_t n = colors->GetLength();
    // The three arrays must have the same length, from 1 to 65535 stops.
    if (n < 1 || n > 0xFFFF || alphas->GetLength() != n || ratios->GetLength() != n) return {};
    *matrix = GradientMatrix(env, call.Arg(4).ToObjectInterface(env));
    if (call.argCount > 5) call.Arg(5).ToString(env);  // the spread method has no effect
    const bool linearRgb =
        call.argCount > 6 && std::strcmp(call.Arg(6).ToString(env).ToCStr(), "linearRGB") == 0;
    double focal = call.argCount > 7 ? call.Arg(7).ToNumber(env) : 0.0;
    if (std::isnan(focal)) focal = 0;
    // NaN becomes 0 and the rest is clamped to -1..1, so 2 gives 1.
    focal = std::fmax(-1.0, std::fmin(1.0, focal));
    uint8_t type = GmvGradientDef::Type_Linear;
    // Any type other than "radial" is linear, and a radial gradient with a non-zero focal point
    // becomes focal.
    if (std::strcmp(call.Arg(0).ToString(env).ToCStr(), "radial") == 0)
        type = focal != 0 ? GmvGradientDef::Type_Focal : GmvGradientDef::Type_Radial;
    GCountedRef<GmvGradientDef> gradient =
        GCountedRef<GmvGradientDef>::Adopt(new GmvGradientDef(type, uint16_t(n), linearRgb));
    if (!gradient || !gradient->IsValid()) return {};
    gradient->FocalPoint = float(focal);
    for (uint32_t i = 0; i < n; ++i) {
        GASScriptValue c, a, r;
        colors->GetElement(i, &c);
        alphas->GetElement(i, &a);
        ratios->GetElement(i, &r);
        GmvGradientStop& stop = gradient->Stop(uint16_t(i));
        // Example: colour 0xFF0000 with alpha 50 gives 0x7FFF0000.
        stop.Color = (Truncated(c.ToNumber(env)) & 0xFFFFFF) | AlphaOf(a.ToNumber(env)) << 24;
        const double ratio = r.ToNumber(env);
        // NaN and negatives give 0, and values from 255 up give 255; the rest truncate.
        stop.Ratio = uint8_t(ratio > 0 ? (ratio >= 255 ? 255 : uint32_t(ratio)) : 0);
    }
    return gradient;
}

}  // namespace

void GmvDrawClear(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    // PeekDrawingShape makes no shape, yet the clip is still marked changed.
    if (GmvShapeMeshProvider* shape = clip->PeekDrawingShape()) shape->Clear();
    Changed(clip);
}

void GmvDrawEndFill(const GASCallContext& call) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape) return;
    shape->ClearFill();
    Changed(clip);
}

void GmvDrawBeginFill(const GASCallContext& call) {
    if (call.argCount < 1) {
        // beginFill with no arguments acts as endFill.
        GmvDrawEndFill(call);
        return;
    }
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape) return;
    GASRunEnvironment* env = call.env;
    const uint32_t rgb = Truncated(call.Arg(0).ToNumber(env));
    const uint32_t color =
        call.argCount == 1 ? rgb | 0xFF000000u : (rgb & 0xFFFFFFu) | AlphaOf(call.Arg(1).ToNumber(env)) << 24;
    shape->SetFillStyle(color);
    Changed(clip);
}

void GmvDrawBeginGradientFill(const GASCallContext& call) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape) return;
    GMatrix2D matrix;
    GCountedRef<GmvGradientDef> gradient = GradientOf(call, &matrix);
    // A refused gradient still ends the path and leaves a fresh fill style current.
    if (gradient)
        shape->SetComplexFill(gradient->GetType(), gradient.Get(), matrix);
    else
        shape->BeginFill();
    Changed(clip);
}

void GmvDrawLineGradientStyle(const GASCallContext& call) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape) return;
    // The path ends before the gradient is checked, so even a refused gradient ends it.
    shape->FinishPath(false);
    Changed(clip);
    GMatrix2D matrix;
    GCountedRef<GmvGradientDef> gradient = GradientOf(call, &matrix);
    // The gradient is dropped unless lineStyle has already set a line style.
    if (!gradient || shape->HasNoLineStyle()) return;
    GmvShapeLineStyle* line = shape->GetLineStyle();
    if (!line) return;
    GmvShapeFillStyle* fill = line->GetOrCreateFill();
    if (fill) fill->SetGradient(gradient->GetType(), gradient.Get(), matrix);
}

void GmvDrawBeginBitmapFill(const GASCallContext& call) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    GASObjectInterface* o = call.Arg(0).ToObjectInterface(env);
    // Only a BitmapData with an image can fill; anything else leaves the path as it is.
    if (!o || o->GetObjectType() != GASObjectType_BitmapData) return;
    GmvBitmapResource* image = static_cast<GASBitmapData*>(static_cast<GASScriptObject*>(o))->GetImage();
    if (!image) return;
    GMatrix2D matrix;
    if (call.argCount > 1) {
        GASObjectInterface* m = call.Arg(1).ToObjectInterface(env);
        if (m && m->GetObjectType() == GASObjectType_Matrix) matrix = GASMatrixObject::GetMatrix(env, m);
    }
    uint8_t type = GmvShapeFillStyle::Type_RepeatBitmapHard;
    const bool smoothing = call.argCount > 3 && call.Arg(3).ToBool(env);
    // The third argument picks repeat or clipped, and smoothing picks between the smooth and hard
    // variants. For example, (bmp, m, false) gives clipped hard, and (bmp, m, true, true) gives
    // repeat smooth.
    if (call.argCount > 2 || smoothing) {
        const bool repeat = call.Arg(2).ToBool(env);
        if (smoothing)
            type = repeat ? GmvShapeFillStyle::Type_RepeatBitmap : GmvShapeFillStyle::Type_ClippedBitmap;
        else
            type = repeat ? GmvShapeFillStyle::Type_RepeatBitmapHard : GmvShapeFillStyle::Type_ClippedBitmapHard;
    }
    shape->SetComplexFill(type, image, matrix);
    Changed(clip);
}

void GmvDrawLineStyle(const GASCallContext& call) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape) return;
    GASRunEnvironment* env = call.env;
    if (call.argCount < 1) {
        // With no arguments the line style is removed, and the clip is marked changed only when
        // one existed.
        if (!shape->HasNoLineStyle()) {
            shape->ClearLineStyle();
            Changed(clip);
        }
        return;
    }
    const double thickness = call.Arg(0).ToNumber(env);
    uint32_t color = 0xFF000000u;
    if (call.argCount > 1) color = Truncated(call.Arg(1).ToNumber(env)) | 0xFF000000u;
    // An alpha argument replaces the opaque top byte: lineStyle(2, 0xFF0000) gives 0xFFFF0000,
    // while an alpha of 0 removes the line style below.
    if (call.argCount > 2) color = (color & 0xFFFFFFu) | AlphaOf(call.Arg(2).ToNumber(env)) << 24;
    const bool hinting = call.argCount > 3 && call.Arg(3).ToBool(env);
    uint32_t scaleMode = 0, caps = GmvShapeLineStyle::Cap_Round, joins = GmvShapeLineStyle::Join_Round;
    if (call.argCount > 4) {
        const GASInternedString s = call.Arg(4).ToString(env);
        scaleMode = std::strcmp(s.ToCStr(), "none") == 0         ? 6
                    : std::strcmp(s.ToCStr(), "vertical") == 0   ? 4
                    : std::strcmp(s.ToCStr(), "horizontal") == 0 ? 2
                                                                 : 0;
    }
    if (call.argCount > 5) {
        const GASInternedString s = call.Arg(5).ToString(env);
        caps = std::strcmp(s.ToCStr(), "none") == 0     ? GmvShapeLineStyle::Cap_None
               : std::strcmp(s.ToCStr(), "square") == 0 ? GmvShapeLineStyle::Cap_Square
                                                        : GmvShapeLineStyle::Cap_Round;
    }
    if (call.argCount > 6) {
        const GASInternedString s = call.Arg(6).ToString(env);
        joins = std::strcmp(s.ToCStr(), "miter") == 0   ? GmvShapeLineStyle::Join_Miter
                : std::strcmp(s.ToCStr(), "bevel") == 0 ? GmvShapeLineStyle::Join_Bevel
                                                        : GmvShapeLineStyle::Join_Round;
    }
    float miter = 3.0f;
    if (call.argCount > 7) {
        const double m = call.Arg(7).ToNumber(env);
        // The default is 3; NaN gives 1, and the rest is clamped to 1..255.
        miter = float(std::isnan(m) ? 1.0 : std::fmax(1.0, std::fmin(255.0, m)));
    }
    if ((color >> 24) == 0) {
        if (!shape->HasNoLineStyle()) {
            shape->ClearLineStyle();
            Changed(clip);
        }
        return;
    }
    // A zero or negative thickness draws a hairline of one twip.
    const float width = float((thickness > 0 ? thickness : 0.05) * 20.0);
    // Example: thickness 2 gives 40 twips. An identical style starts no new path and marks nothing
    // changed.
    if (shape->IsSameLineStyle(width, color, hinting, scaleMode, caps, joins, miter)) return;
    shape->SetLineStyle(width, color, hinting, scaleMode, caps, joins, miter);
    Changed(clip);
}

namespace {

// moveTo ends the path and starts another there; lineTo adds an edge to the path.
void PenTo(const GASCallContext& call, bool draw) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    // Calls with fewer than two coordinates are ignored.
    if (!shape || call.argCount < 2) return;
    const float x = Twips(call.env, call.Arg(0)), y = Twips(call.env, call.Arg(1));
    if (draw)
        shape->LineTo(x, y);
    else
        shape->MoveTo(x, y);
    Changed(clip);
}

}  // namespace

void GmvDrawMoveTo(const GASCallContext& call) { PenTo(call, false); }
void GmvDrawLineTo(const GASCallContext& call) { PenTo(call, true); }

void GmvDrawCurveTo(const GASCallContext& call) {
    GmvSprite* clip = nullptr;
    GmvShapeMeshProvider* shape = ShapeOf(call, &clip);
    if (!shape || call.argCount < 4) return;
    GASRunEnvironment* env = call.env;
    // The control point comes first, then the anchor, all in pixels.
    shape->CurveTo(Twips(env, call.Arg(0)), Twips(env, call.Arg(1)), Twips(env, call.Arg(2)), Twips(env, call.Arg(3)));
    Changed(clip);
}
