/*
 * Answers the Stage object's view members live from the root movie: width and height from the
 * visible frame rectangle kept in twips, scaleMode and align from the root's fit mode and
 * alignment number, and, while the global scope's extensions state is 1, visibleRect, safeRect and
 * originalRect as new Rectangle objects. GetMember and GetMemberInEnv try GetViewMember before the
 * stored members. SetMember turns scaleMode and align writes into calls on the root and drops
 * writes to width and height. NotifyResize broadcasts onResize through AsBroadcaster, and
 * NotifyResizeOf reaches the Stage only once the global class value has become the GASStage.
 */
#include "movieplayer/script/GASStage.h"

#include <cstring>

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/AsBroadcaster.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Builtin string numbers that the width and height member names are compared against, on reads and
// on writes.
constexpr int kBuiltinWidth = 118;
constexpr int kBuiltinHeight = 119;

// Indexed by the root's fit mode; any mode other than 0, 2 or 3 reads and writes as entry 1.
const char* const kScaleModes[] = {"noScale", "showAll", "exactFit", "noBorder"};
// Indexed by the number AlignmentOf returns, so a pair reads back in this table's order: "TL" is
// stored as 5 and reads back as "LT".
const char kAlignments[9][3] = {"", "T", "B", {'L'}, "R", "LT", "TR", "LB", "RB"};

class StagePrototype : public GASPrototypeObject {
public:
    using GASPrototypeObject::GASPrototypeObject;
    int GetObjectType() const override { return GASStage::kPrototypeType; }
};

// These prototype entries call GASNativeNothing; the working listener members come from
// AsBroadcaster::Initialize on the Stage itself.
const GASNativeMethod kPrototypeMethods[] = {
    {"addListener", &GASNativeNothing},
    {"removeListener", &GASNativeNothing},
    {"broadcastMessage", &GASNativeNothing},
    {nullptr, nullptr},
};

// True only when a root with a global scope reports extensions state 1; a null root or scope
// counts as off.
bool ExtensionsOn(MovieImpl* root) {
    return root && root->globalScope && root->globalScope->GetExtensionsState() == 1;
}

// Reads the first two characters of already upper-cased text, so either order of a corner pair
// gives one number: "TL" and "LT" give 5, "RB" and "BR" give 8, "B" or "BX" gives 2, and empty or
// unknown text gives 0.
int AlignmentOf(const GString& text) {
    if (text.GetSize() == 0) return 0;
    const char c1 = text.ToCStr()[0];
    const char c2 = text.GetSize() > 1 ? text.ToCStr()[1] : 0;
    switch (c1) {
    case 'T': return c2 == 'L' ? 5 : (c2 == 'R' ? 6 : 1);
    case 'L': return c2 == 'T' ? 5 : (c2 == 'B' ? 7 : 3);
    case 'R': return c2 == 'T' ? 6 : (c2 == 'B' ? 8 : 4);
    case 'B': return c2 == 'L' ? 7 : (c2 == 'R' ? 8 : 2);
    default: return 0;
    }
}

// Pixels from a rectangle kept in twips.
GRect<float> ToPixels(const GRect<float>& twips) {
    // Each edge is divided by 20 twips per pixel, so a right edge of 16000 twips becomes 800.
    return {twips.left / 20, twips.top / 20, twips.right / 20, twips.bottom / 20};
}

GASScriptObject* NewRectangle(GASRunEnvironment* env, const GRect<float>& r) {
    static const char* const kNames[] = {"x", "y", "width", "height"};
    // Width and height come from the edges in double: left 10, top 20, right 110, bottom 70 gives
    // x 10, y 20, width 100, height 50.
    const double values[] = {r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top};
    return GASNewGeomObject(env, GASClass_Rectangle, kNames, values, 4);
}

}  // namespace

GASStage::GASStage(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root)
    : GASNativeFunction(context, &GASNativeNull, prototype), root_(root) {}

// The run environment of the level 0 movie, or null when the root has no services or no level 0.
GASRunEnvironment* GASStage::Level0Environment() const {
    GASRootServices* services = GASGetRootServices(root_);
    GmvSprite* level0 = services ? services->GetLevelMovie(0) : nullptr;
    return level0 ? level0->QueryEnvironment() : nullptr;
}

bool GASStage::GetViewMember(GASRunEnvironment* env, const GASStringContext& context, const GASInternedString& name,
                             GASScriptValue* out) {
    if (!root_) return false;
    GASRootServices* services = GASGetRootServices(root_);
    // An empty rectangle stands in when the root has no services, so width and height then read 0.
    const GRect<float> visible = services ? services->GetVisibleFrameRect() : GRect<float>();
    // The rectangles are built only with a run environment and only while the extensions are on;
    // otherwise these names fall through to the lookups below.
    if (env && ExtensionsOn(root_)) {
        const char* text = name.ToCStr();
        GRect<float> r;
        bool found = true;
        if (std::strcmp(text, "visibleRect") == 0) {
            r = ToPixels(visible);
        } else if (std::strcmp(text, "safeRect") == 0) {
            r = services ? services->GetSafeRect() : GRect<float>();
            // An empty or inverted safe rectangle falls back to the visible one; a usable safe
            // rectangle is taken as the services give it, without ToPixels.
            if (r.right <= r.left || r.bottom <= r.top) r = ToPixels(visible);
        } else if (std::strcmp(text, "originalRect") == 0) {
            r = ToPixels(services ? services->GetOriginalFrameRect() : GRect<float>());
        } else {
            found = false;
        }
        if (found) {
            GASScriptObject* made = NewRectangle(env, r);
            // A failed allocation reports the member as not found rather than setting a value.
            if (!made) return false;
            out->SetObject(made);
            made->Release();
            return true;
        }
    }
    if (context.NamesEqual(name, context.GetBuiltin(kBuiltinWidth))) {
        // Truncated toward zero after the division: a visible width of 16010 twips reads 800.
        out->SetInt(int32_t((visible.right - visible.left) / 20));
        return true;
    }
    if (context.NamesEqual(name, context.GetBuiltin(kBuiltinHeight))) {
        out->SetInt(int32_t((visible.bottom - visible.top) / 20));
        return true;
    }
    if (context.NamesEqual(name, context.CreateString("scaleMode"))) {
        const int mode = root_->GetFitMode();
        // Fit modes 0, 2 and 3 read as their own names; every other value reads as showAll.
        out->SetString(context.CreateString(kScaleModes[mode == 0 || mode == 2 || mode == 3 ? mode : 1]));
        return true;
    }
    if (context.NamesEqual(name, context.CreateString("align"))) {
        const int alignment = root_->GetStageAlign();
        // An alignment outside 0 to 8 reads as the empty text.
        out->SetString(context.CreateString(kAlignments[alignment >= 0 && alignment <= 8 ? alignment : 0]));
        return true;
    }
    return false;
}

bool GASStage::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    // View members answer before anything stored under the same name, including the unset
    // placeholders made in GASMakeStageClass.
    return GetViewMember(context.env, context, name, out) || GASNativeFunction::GetMember(context, name, out);
}

bool GASStage::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    return GetViewMember(env, env->GetContext(), name, out) || GASNativeFunction::GetMemberInEnv(env, name, out);
}

bool GASStage::SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                         uint8_t newMemberFlags) {
    // Without a root or a running environment the write is an ordinary member store.
    if (!root_ || !context.env) return GASNativeFunction::SetMember(context, name, value, newMemberFlags);
    GASRunEnvironment* env = context.env;
    // Width and height cannot be written: the assignment reports success and changes nothing.
    if (context.NamesEqual(name, context.GetBuiltin(kBuiltinWidth)) ||
        context.NamesEqual(name, context.GetBuiltin(kBuiltinHeight)))
        return true;
    if (context.NamesEqual(name, context.CreateString("scaleMode"))) {
        // Matched case-insensitively, and unmatched text becomes 1: "EXACTFIT" sets 2 and "zoom"
        // sets 1.
        const GASInternedString text = value.ToString(env);
        int mode = 1;
        for (int m : {0, 2, 3})
            if (text.EqualsIgnoreCase(context.CreateString(kScaleModes[m]))) mode = m;
        const int old = root_->GetFitMode();
        root_->SetFitMode(mode);
        // Listeners hear onResize only when the mode changes into 0; leaving it or rewriting the
        // same mode sends nothing.
        if (mode != old && mode == 0) NotifyResize(env);
        return true;
    }
    if (context.NamesEqual(name, context.CreateString("align"))) {
        const GASInternedString text = value.ToString(env);
        // Upper-cased first, so "tl" and "TL" both store 5.
        root_->SetStageAlign(AlignmentOf(GString(text.ToCStr(), text.GetSize()).ToUpper()));
        return true;
    }
    return GASNativeFunction::SetMember(context, name, value, newMemberFlags);
}

void GASStage::NotifyResize(GASRunEnvironment* env) {
    // Native callers pass null and the broadcast runs in level 0's environment; with neither,
    // nothing is sent.
    if (!env) env = Level0Environment();
    if (!env) return;
    const GASInternedString onResize = env->GetStrings()->Intern("onResize");
    AddRef();  // a listener may drop the last other holder of this object
    if (ExtensionsOn(root_)) {
        GASRootServices* services = GASGetRootServices(root_);
        GASScriptObject* rect = NewRectangle(env, ToPixels(services ? services->GetVisibleFrameRect() : GRect<float>()));
        GASScriptValue arg;
        if (rect) {
            arg.SetObject(rect);
            rect->Release();
        }
        // The argument is pushed even when no rectangle was made, so listeners then get an empty
        // value; the top index names it as the one argument and Drop removes it afterwards.
        env->Push(arg);
        AsBroadcaster::BroadcastMessage(env, this, onResize, 1, env->Stack().TopIndex());
        env->Drop(1);
    } else {
        AsBroadcaster::BroadcastMessage(env, this, onResize, 0, env->Stack().TopIndex());
    }
    Release();
}

void GASStage::NotifyResizeOf(MovieImpl* root) {
    GASGlobalScope* scope = root ? root->globalScope : nullptr;
    GASScriptObject* global = scope ? scope->GetGlobal() : nullptr;
    if (!global) return;
    GASScriptValue v;
    // With no Stage member yet no script has asked for the class, so there are no listeners to
    // tell.
    if (!global->GetMember(scope->Context(), scope->GetBuiltin(GASClass_Stage), &v)) return;
    if (v.GetType() != GASScriptValue::FunctionRef) return;  // still the lazy class value
    GASScriptObject* f = v.GetFuncRefRaw().function;
    // The tag check limits the downcast to an object built as a GASStage.
    if (f && f->QueryObjectTag() == kTag) static_cast<GASStage*>(f)->NotifyResize(nullptr);
}

GASScriptObject* GASMakeStageClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASStage* stage =
        new (GASHeapOf(scope)) GASStage(context, scope->GetBuiltinPrototype(GASClass_Function), scope->GetOwner());
    if (!stage) return nullptr;
    AsBroadcaster::Initialize(scope, stage);
    const GASScriptValue unset = GASScriptValue::MakeUnset();
    // Unset placeholders give the four view names a stored slot; reads are answered by
    // GetViewMember first and writes go through SetMember.
    stage->SetMemberRaw(context, scope->GetBuiltin(kBuiltinWidth), unset, 0);
    stage->SetMemberRaw(context, scope->GetBuiltin(kBuiltinHeight), unset, 0);
    stage->SetMemberCStr(context, "scaleMode", unset);
    stage->SetMemberCStr(context, "align", unset);
    stage->SetMemberCStr(context, "showMenu", GASScriptValue(true));
    StagePrototype* prototype =
        new (GASHeapOf(scope)) StagePrototype(context, scope->GetBuiltinPrototype(GASClass_Object));
    // A failed prototype allocation still publishes the class, with the null prototype passed on.
    if (prototype) scope->AddNativeMethods(prototype, kPrototypeMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_Stage, stage, prototype);
}
