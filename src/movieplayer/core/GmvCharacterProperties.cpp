// The standard members a script reads and writes on any script character: the transform
// properties through the geometry record, visibility, names, the flag-backed members, and
// the lookup that maps a member name to its number.
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptValue.h"
#include "movieplayer/script/GASStringContext.h"

namespace {
constexpr int kNumberedMembers = 22;
constexpr int kCommonMembers = 32;

const char* const kMemberNames[] = {
    "_x",        "_y",           "_xscale",     "_yscale",        "_currentframe", "_totalframes", "_alpha",
    "_visible",  "_width",       "_height",     "_rotation",      "_target",       "_framesloaded", "_name",
    "_droptarget", "_url",       "_highquality", "_focusrect",    "_soundbuftime", "_quality",     "_xmouse",
    "_ymouse",   "_parent",      "blendMode",   "cacheAsBitmap",  "filters",       "enabled",      "trackAsMenu",
    "_lockroot", "tabEnabled",   "tabIndex",    "useHandCursor",
};

const char* const kBlendNames[] = {"normal", "normal", "layer",      "multiply", "screen",
                                   "lighten", "darken", "difference", "add",      "subtract",
                                   "invert",  "alpha",  "erase",      "overlay",  "hardlight"};

constexpr double kDegrees = 180.0 / std::numbers::pi;

// The working matrix's 2x2 part turned into R(theta) * M * diag(sx, sy); the translation
// is the current one.
GMatrix2D ScaleRotate(const GMatrix2D& start, const GMatrix2D& current, double sx, double sy, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    const double m00 = start.M[0][0] * sx, m01 = start.M[0][1] * sy;
    const double m10 = start.M[1][0] * sx, m11 = start.M[1][1] * sy;
    GMatrix2D m;
    m.M[0][0] = float(c * m00 - s * m10);
    m.M[0][1] = float(c * m01 - s * m11);
    m.M[1][0] = float(s * m00 + c * m10);
    m.M[1][1] = float(s * m01 + c * m11);
    m.M[0][2] = current.M[0][2];
    m.M[1][2] = current.M[1][2];
    return m;
}

double Ratio(double value, double scale) { return scale == 0 ? 0.0 : value / (scale * 100.0); }
}  // namespace

const char* GmvScriptCharacter::GetStandardMemberName(int number) {
    return number >= 0 && number < kCommonMembers ? kMemberNames[number] : "";
}

int GmvScriptCharacter::LookupStandardMember(const GASStringContext&, const GASInternedString& name) {
    const char* text = name.ToCStr();
    if (!text || !*text) return -1;
    for (int i = 0; i < kCommonMembers; ++i)
        if (std::strcmp(text, kMemberNames[i]) == 0) return i;
    if (text[0] != '_') return -1;
    for (int i = 0; i < kNumberedMembers; ++i)
        if (strcasecmp(text, kMemberNames[i]) == 0) return i;
    return -1;
}

namespace {
const char* const kRectNames[] = {"x", "y", "width", "height"};
}  // namespace

bool GmvScriptCharacter::Scale9GridToValue(GASRunEnvironment* env, const GRect<float>* grid, GASScriptValue* out) {
    if (!grid) {
        out->SetUndefined();
        return true;
    }
    const double values[4] = {grid->left / 20.0, grid->top / 20.0, grid->right / 20.0, grid->bottom / 20.0};
    GASScriptObject* rect = GASNewGeomObject(env, GASClass_Rectangle, kRectNames, values, 4);
    if (!rect) return false;
    out->SetObject(rect);
    rect->Release();
    return true;
}

GRect<float> GmvScriptCharacter::Scale9GridFromObject(GASRunEnvironment* env, GASObjectInterface* rect) {
    const GASStringContext c = env->GetContext();
    double edge[4] = {};
    for (int i = 0; i < 4; ++i) {
        GASScriptValue m;
        rect->GetMember(c, c.strings->Intern(kRectNames[i]), &m);
        edge[i] = m.ToNumber(env) * 20.0;
    }
    return GRect<float>{float(edge[0]), float(edge[1]), float(edge[2]), float(edge[3])};
}

void GmvScriptCharacter::StoreScale9Grid(GRect<float>** slot, const GRect<float>* grid) {
    if (*slot) {
        GMemoryHeap::FreeBlock(*slot);
        *slot = nullptr;
    }
    if (grid) {
        void* block = GMemoryHeap::AllocInHeapOf(this, sizeof(GRect<float>));
        if (block) *slot = new (block) GRect<float>(*grid);
    }
    SetStateFlag(State_Scale9, *slot || (parent_ && parent_->HasStateFlag(State_Scale9)));
}

bool GmvScriptCharacter::DeleteStandardMember(int number) {
    if (number != 31) return false;
    SetFlag(Flag_UseHandCursor | Flag_UseHandCursorDefined, false);
    return true;
}

bool GmvScriptCharacter::ReadCommonMember(int number, GASScriptValue* out, bool fromGetProperty) {
    GASRunEnvironment* env = QueryEnvironment();
    if (fromGetProperty && (number < 0 || number >= kNumberedMembers)) {
        if (env) env->LogScriptError("Invalid GetProperty query, property number %d\n", number);
        return false;
    }
    if (number < 0 || number >= kCommonMembers || !(QueryMemberMask() & (1u << number))) return false;
    GmvCharGeometry g;
    GetGeometry(&g);
    switch (number) {
    case 0: out->SetNumber(g.x / 20.0); return true;
    case 1: out->SetNumber(g.y / 20.0); return true;
    case 2: out->SetNumber(g.xScale); return true;
    case 3: out->SetNumber(g.yScale); return true;
    case 6: out->SetNumber(double(colorTransform_.M[3][0]) * 100.0); return true;
    case 7: out->SetBool(QueryVisible()); return true;
    case 8:
    case 9: {
        GRect<float> b;
        ComputeBounds(&b, matrix_);
        const double size = number == 8 ? double(b.right) - b.left : double(b.bottom) - b.top;
        out->SetNumber(std::floor(size) / 20.0);
        return true;
    }
    case 10: out->SetNumber(g.rotation); return true;
    case 11: {
        GString path;
        const GmvScriptCharacter* stop = QueryScriptRoot(false);
        for (GmvScriptCharacter* c = this; c && c != stop; c = c->GetParent()) {
            GmvCharacterRef* ref = c->GetCharacterRef();
            GString part("/");
            part += ref ? ref->name.ToCStr() : "";
            part += path.ToCStr();
            path = part;
        }
        if (!env) return false;
        out->SetString(env->GetStrings()->Intern(path.ToCStr(), path.GetSize()));
        return true;
    }
    case 13: {
        GmvCharacterRef* ref = GetCharacterRef();
        if (!ref) return false;
        out->SetString(ref->name);
        return true;
    }
    case 15: {
        if (!env) return false;
        GmvMovieBinding* b = QueryBindingMovie();
        out->SetString(env->GetStrings()->Intern(b && b->GetSourceUrl() ? b->GetSourceUrl() : ""));
        return true;
    }
    case 16: out->SetBool(true); return true;
    case 17:
        if (HasFlag(Flag_FocusRectDefined))
            out->SetBool(HasFlag(Flag_FocusRect));
        else
            out->SetNull();
        return true;
    case 18: out->SetNumber(0); return true;
    case 19:
        if (!env) return false;
        out->SetString(env->GetStrings()->Intern("HIGH"));
        return true;
    case 20:
    case 21: {
        auto* movie = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
        const GPoint<float> mouse = movie ? movie->GetMousePosition() : GPoint<float>{0, 0};
        GMatrix2D world;
        ComputeWorldMatrix(&world);
        GPoint<float> local;
        world.TransformByInverse(&local, mouse);
        out->SetNumber(std::floor((number == 20 ? local.x : local.y) + 0.5) / 20.0);
        return true;
    }
    case 22:
        if (parent_)
            out->SetObjectInterface(parent_);
        else
            out->SetUndefined();
        return true;
    case 23:
        if (!env) return false;
        out->SetString(env->GetStrings()->Intern(kBlendNames[blendMode_ < 15 ? blendMode_ : 0]));
        return true;
    case 26: out->SetBool(HasFlag(Flag_Enabled)); return true;
    case 27: out->SetBool(HasFlag(Flag_TrackAsMenu)); return true;
    case 29:
        if (HasFlag(Flag_TabEnabledDefined))
            out->SetBool(HasFlag(Flag_TabEnabled));
        else
            out->SetUndefined();
        return true;
    case 30: out->SetNumber(tabIndex_); return true;
    case 31:
        if (!HasFlag(Flag_UseHandCursorDefined)) return false;
        out->SetBool(HasFlag(Flag_UseHandCursor));
        return true;
    default:
        return false;
    }
}

bool GmvScriptCharacter::WriteCommonMember(int number, const GASScriptValue& value, bool fromSetProperty) {
    GASRunEnvironment* env = QueryEnvironment();
    if (fromSetProperty && (number < 0 || number >= kNumberedMembers)) {
        if (env) env->LogScriptError("Invalid SetProperty request, property number %d\n", number);
        return false;
    }
    if (number < 0 || number >= kCommonMembers || !(QueryMemberMask() & (1u << number))) return false;
    switch (number) {
    case 4: case 5: case 11: case 12: case 14: case 15: case 20: case 21: case 22: {
        if (env) {
            GmvCharacterRef* ref = GetCharacterRef();
            env->LogScriptWarning("Attempt to write read-only property %s.%s, ignored\n",
                                  ref ? ref->name.ToCStr() : "", kMemberNames[number]);
        }
        return true;
    }
    case 0: case 1: case 2: case 3: case 6: case 8: case 9: case 10: {
        if (value.IsUndefined()) return true;
        const double v = value.ToNumber(env);
        if (std::isnan(v)) return true;
        if (number == 6) {
            GmvColorTransform cx = colorTransform_;
            cx.M[3][0] = float(v / 100.0);
            SetColorTransform(cx);
            AssignTimelineControl(false);
            return true;
        }
        AssignTimelineControl(false);
        GmvCharGeometry g;
        GetGeometry(&g);
        const GMatrix2D& M = g.startMatrix;
        const double mx = M.GetXScale(), my = M.GetYScale(), mr = M.GetRotation();
        GMatrix2D next = matrix_;
        switch (number) {
        case 0:
        case 1: {
            const double px = std::isinf(v) ? 0.0 : v;
            const int32_t twips = int32_t(std::floor(px * 20.0));
            (number == 0 ? g.x : g.y) = twips;
            next.M[number][2] = float(twips);
            break;
        }
        case 2:
        case 3: {
            if (std::isinf(v)) return true;
            (number == 2 ? g.xScale : g.yScale) = v;
            const double sx = number == 2 ? (mx == 0 || v > 1e16 ? 0.0 : v / (mx * 100.0)) : Ratio(g.xScale, mx);
            const double sy = number == 3 ? (my == 0 || v > 1e16 ? 0.0 : v / (my * 100.0)) : Ratio(g.yScale, my);
            next = ScaleRotate(M, matrix_, sx, sy, g.rotation / kDegrees - mr);
            break;
        }
        case 8:
        case 9: {
            if (v == -INFINITY) return true;
            const double target = std::isinf(v) ? 0.0 : v;
            const double theta = g.rotation / kDegrees - mr;
            const GMatrix2D turned = ScaleRotate(M, matrix_, 1, 1, theta);
            GRect<float> b;
            ComputeBounds(&b, turned);
            const double w = number == 8 ? double(b.right) - b.left : double(b.bottom) - b.top;
            const double factor = std::fabs(w) > 1e-6 ? target * 20.0 / w : 0.0;
            if (number == 8)
                g.xScale = mx * factor * 100.0;
            else
                g.yScale = my * factor * 100.0;
            next = ScaleRotate(M, matrix_, std::fabs(Ratio(g.xScale, mx)), std::fabs(Ratio(g.yScale, my)), theta);
            break;
        }
        case 10: {
            double r = std::fmod(v, 360.0);
            if (r > 180) r -= 360;
            if (r < -180) r += 360;
            g.rotation = r;
            next = ScaleRotate(M, matrix_, Ratio(g.xScale, mx), Ratio(g.yScale, my), r / kDegrees - mr);
            break;
        }
        default:
            break;
        }
        SetGeometry(g);
        if (next.IsValid()) matrix_ = next;
        MarkRootDirty();
        return true;
    }
    case 7: AssignVisible(value.ToBool(env)); return true;
    case 13:
        if (env) AssignName(value.ToString(env));
        return true;
    case 16: case 18: case 19: return true;
    case 17:
        SetFlag(Flag_FocusRect, value.ToBool(env));
        SetFlag(Flag_FocusRectDefined, true);
        MarkRootDirty();
        return true;
    case 23: {
        if (value.GetType() == GASScriptValue::String) {
            const GASInternedString name = value.ToString(env);
            for (int i = 1; i < 15; ++i)
                if (std::strcmp(name.ToCStr(), kBlendNames[i]) == 0) {
                    AssignBlendMode(i);
                    break;
                }
            return true;
        }
        const double d = value.ToNumber(env);
        int mode = std::isnan(d) ? 1 : (d > 14 ? 14 : (d < 1 ? 1 : int(d)));
        AssignBlendMode(mode);
        return true;
    }
    case 26: SetFlag(Flag_Enabled, value.ToBool(env)); return true;
    case 27: SetFlag(Flag_TrackAsMenu, value.ToBool(env)); return true;
    case 29:
        SetFlag(Flag_TabEnabled, value.ToBool(env));
        SetFlag(Flag_TabEnabledDefined, true);
        return true;
    case 30: tabIndex_ = int16_t(int32_t(value.ToNumber(env))); return true;
    case 31:
        SetFlag(Flag_UseHandCursor, value.ToBool(env));
        SetFlag(Flag_UseHandCursorDefined, true);
        return true;
    default:
        return false;
    }
}

void GmvScriptCharacter::CopyGeometryAndHandlers(GmvScriptCharacter* other) {
    if (!other || other == this) return;
    if (other->geometry_) SetGeometry(*other->geometry_);
    if (other->clipEventHandlers_) {
        if (!clipEventHandlers_) clipEventHandlers_ = new GmvClipEventHandlerTable;
        clipEventHandlers_->CopyFrom(*other->clipEventHandlers_);
    }
}

void GmvScriptCharacter::AttachClipEventHandlers(const GmvClipActionArray* handlers) {
    if (!handlers) return;
    for (const GmvClipActionRecord& r : handlers->GetRecords()) {
        if (!r.data || r.data->GetLength() == 0) continue;
        if (!clipEventHandlers_) clipEventHandlers_ = new GmvClipEventHandlerTable;
        GASActionBlock* block = new GASActionBlock(r.data);
        clipEventHandlers_->Add({r.events, r.keyCode, block});
        block->Release();
    }
}

void GmvScriptCharacter::TakeOverReference(GmvScriptCharacter* old) {
    GmvCharacterRef* ref = old->reference_;
    if (!ref) return;
    old->reference_ = nullptr;
    if (reference_) {
        reference_->character = nullptr;
        reference_->Release();
    }
    reference_ = ref;
    reference_->character = this;
    if (!ref->name.IsEmpty()) SetFlag(Flag_Unnamed, false);
}

void GmvScriptCharacter::FollowDrag(float mouseX, float mouseY) {
    auto* movie = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
    if (!movie) return;
    const GASMovieRequests::DragRecord& drag = movie->GetDrag();
    if (drag.character != this) return;
    GPoint<float> p{mouseX, mouseY};
    if (parent_) {
        GMatrix2D world;
        parent_->ComputeWorldMatrix(&world);
        world.TransformByInverse(&p, GPoint<float>{mouseX, mouseY});
    }
    p.x += drag.offsetX;
    p.y += drag.offsetY;
    if (drag.constrain) {
        p.x = std::fmin(std::fmax(p.x, drag.left), drag.right);
        p.y = std::fmin(std::fmax(p.y, drag.top), drag.bottom);
    }
    AssignTimelineControl(false);
    GASScriptValue v;
    v.SetNumber(p.x / 20.0);
    WriteStandardMember(0, v, false);
    v.SetNumber(p.y / 20.0);
    WriteStandardMember(1, v, false);
}
