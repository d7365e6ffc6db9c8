/*
 * Backs the TextSnapshot script class with a GmvTextSnapshot that is filled once, from the static
 * texts on one clip's display list, when the object is made. The clip method path runs
 * GetTextSnapshotOfClip, then CreateForClip, then Capture; after that the native methods only read
 * or mark that snapshot. Each native method first looks up the snapshot of this through
 * ThisSnapshot, and it returns without setting a result when this is not a TextSnapshot or when
 * required arguments are missing. Positions cross the script boundary in pixels and are held in
 * twips, twenty to a pixel.
 */
#include "movieplayer/text/GASTextSnapshotObject.h"

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/text/GmvStaticText.h"

GASTextSnapshotObject::GASTextSnapshotObject(const GASStringContext& context, GASScriptObject* prototype)
    : GASScriptObject(context, prototype) {}

void GASTextSnapshotObject::Capture(GmvSprite* clip) {
    if (!clip) return;
    GmvDepthList& list = clip->GetDisplayList();
    for (size_t i = 0; i < list.GetCount(); ++i) {
        GmvCharacter* c = list.GetAt(i);
        GmvCharDefinition* def = c ? c->QueryDefinition() : nullptr;
        // Only the high byte of the resource type code is compared, so any code whose high byte
        // matches Type_StaticText passes; characters with no definition are skipped.
        if (!def || (def->GetResourceTypeCode() & 0xFF00u) != GmvCharDefinition::Type_StaticText) continue;
        snapshot_.AddStaticText(dynamic_cast<GmvStaticText*>(c));
    }
}

GASTextSnapshotObject* GASTextSnapshotObject::CreateForClip(GASRunEnvironment* env, GmvSprite* clip) {
    if (!env) return nullptr;
    GASGlobalScope* scope = env->GetGlobalScope();
    GASScriptObject* prototype = scope ? scope->GetBuiltinPrototypeRef(env, GASClass_TextSnapshot) : nullptr;
    auto* made = new (GASHeapOf(env)) GASTextSnapshotObject(env->GetContext(), prototype);
    // A null clip still yields an object, but its snapshot stays empty.
    if (made) made->Capture(clip);
    return made;
}

void GASTextSnapshotObject::GetTextSnapshotOfClip(const GASCallContext& call, GmvSprite* clip) {
    // The result stays undefined unless a snapshot is made, so a null clip or a failed allocation
    // gives undefined.
    call.result->SetUndefined();
    if (!clip) return;
    if (GASTextSnapshotObject* made = CreateForClip(call.env, clip)) {
        call.result->SetObject(made);
        // CreateForClip hands back one reference; it is released once the result has been set to
        // the object.
        made->Release();
    }
}

namespace {

// The prototype instance reports the same object type as real snapshots but identifies itself as a
// prototype.
class TextSnapshotPrototype : public GASTextSnapshotObject {
public:
    using GASTextSnapshotObject::GASTextSnapshotObject;
    bool IsPrototypeObject() const override { return true; }
};

// Null when this is not an object of TextSnapshot's type; every method below treats that as a call
// that sets no result.
GmvTextSnapshot* ThisSnapshot(const GASCallContext& call) {
    auto* self = static_cast<GASTextSnapshotObject*>(
        GASThisOfType(call, GASTextSnapshotObject::kObjectType, "TextSnapshot"));
    return self ? &self->GetSnapshot() : nullptr;
}

// Interns exactly GetSize characters of the text rather than reading up to a terminator.
void SetText(const GASCallContext& call, const GString& text) {
    call.result->SetString(call.env->GetStrings()->Intern(text.ToCStr(), text.GetSize()));
}

// An end not above the start covers the one character at the start.
uint32_t RangeEnd(uint32_t start, uint32_t end) { return end > start ? end : start + 1; }

void GetCount(const GASCallContext& call) {
    if (GmvTextSnapshot* s = ThisSnapshot(call)) call.result->SetNumber(double(s->GetCount()));
}

void GetSelected(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 1) return;
    const uint32_t start = call.Arg(0).ToUInt32(call.env);
    // With one argument the range runs to the end, so getSelected(2) on ten characters asks about
    // 2 to 10. An end at or below the start still covers one character, so (4, 4) and (4, 1) both
    // ask about 4 to 5.
    const uint32_t end = call.argCount > 1 ? call.Arg(1).ToUInt32(call.env) : s->GetCount();
    call.result->SetBool(s->GetSelected(start, RangeEnd(start, end)));
}

void SetSelected(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 3) return;
    const uint32_t start = call.Arg(0).ToUInt32(call.env);
    const uint32_t end = call.Arg(1).ToUInt32(call.env);
    // Needs a start, an end and the flag; with fewer than three arguments nothing changes.
    s->SetSelected(start, RangeEnd(start, end), call.Arg(2).ToBool(call.env));
}

void FindText(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 3) return;
    const uint32_t start = call.Arg(0).ToUInt32(call.env);
    const GASInternedString text = call.Arg(1).ToString(call.env);
    // The third argument is passed on as a bool, and the snapshot's answer is returned as an
    // integer.
    call.result->SetInt(s->FindText(start, text.ToCStr(), call.Arg(2).ToBool(call.env)));
}

void GetSelectedText(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s) return;
    SetText(call, s->GetSelectedText(call.argCount > 0 && call.Arg(0).ToBool(call.env)));
}

void GetText(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 2) return;
    const uint32_t start = call.Arg(0).ToUInt32(call.env);
    const uint32_t end = call.Arg(1).ToUInt32(call.env);
    // A missing third argument counts as false; start and end go through RangeEnd, as in the
    // selection methods.
    SetText(call, s->GetText(start, RangeEnd(start, end), call.argCount > 2 && call.Arg(2).ToBool(call.env)));
}

void HitTestTextNearPos(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 2) return;
    // Pixel arguments are scaled to twips, so an x of 1.5 becomes 30; a missing distance is 0.
    const float x = float(call.Arg(0).ToNumber(call.env)) * 20.0f;
    const float y = float(call.Arg(1).ToNumber(call.env)) * 20.0f;
    const float distance = call.argCount > 2 ? float(call.Arg(2).ToNumber(call.env)) * 20.0f : 0.0f;
    call.result->SetNumber(double(s->HitTestTextNearPos(x, y, distance)));
}

void SetSelectColor(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 1) return;
    // The alpha byte is always forced to opaque: 0x336699 becomes 0xFF336699, and any alpha the
    // script passes is overwritten.
    s->SetSelectColor(call.Arg(0).ToUInt32(call.env) | 0xFF000000u);
}

// Each glyph of the walk becomes a plain object in the array.
class RunObjectMaker : public GmvTextSnapshot::RunVisitor {
public:
    RunObjectMaker(GASRunEnvironment* env, GASArrayObject* array) : env_(env), array_(array) {}
    // Builds one object per visited run, with the Object prototype and the run's fields as
    // members. Matrix entries and box edges are turned from twips to pixels by dividing by 20. The
    // corners are 0 left-bottom, 1 right-bottom, 2 right-top and 3 left-top.
    void Visit(const GmvTextSnapshot::RunInfo& r) override {
        GASGlobalScope* scope = env_->GetGlobalScope();
        GASScriptObject* o = new (GASHeapOf(env_))
            GASScriptObject(env_->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr);
        // A failed allocation drops this run only, so the array can be shorter than the number of
        // runs visited.
        if (!o) return;
        const GASStringContext context = env_->GetContext();
        auto number = [&](const char* name, float v) { o->SetMemberCStr(context, name, GASScriptValue(double(v))); };
        o->SetMemberCStr(context, "indexInRun", GASScriptValue(double(r.IndexInRun)));
        // A run with no font gets an empty font name.
        const GString font = r.Font ? r.Font->GetName() : GString();
        o->SetMemberCStr(context, "font", GASScriptValue(env_->GetStrings()->Intern(font.ToCStr(), font.GetSize())));
        o->SetMemberCStr(context, "color", GASScriptValue(double(r.Color)));
        o->SetMemberCStr(context, "height", GASScriptValue(double(r.Height)));
        o->SetMemberCStr(context, "selected", GASScriptValue(r.Selected));
        number("matrix_a", r.Matrix.M[0][0] / 20.0f);
        number("matrix_b", r.Matrix.M[1][0] / 20.0f);
        number("matrix_c", r.Matrix.M[0][1] / 20.0f);
        number("matrix_d", r.Matrix.M[1][1] / 20.0f);
        number("matrix_tx", r.Matrix.M[0][2] / 20.0f);
        number("matrix_ty", r.Matrix.M[1][2] / 20.0f);
        number("corner0x", r.Box.left / 20.0f);
        number("corner0y", r.Box.bottom / 20.0f);
        number("corner1x", r.Box.right / 20.0f);
        number("corner1y", r.Box.bottom / 20.0f);
        number("corner2x", r.Box.right / 20.0f);
        number("corner2y", r.Box.top / 20.0f);
        number("corner3x", r.Box.left / 20.0f);
        number("corner3y", r.Box.top / 20.0f);
        GASScriptValue v;
        v.SetObject(o);
        // The creation reference is released once v holds the object, and v is what goes into the
        // array.
        o->Release();
        array_->PushBack(v);
    }

private:
    GASRunEnvironment* env_;
    GASArrayObject* array_;
};

void GetTextRunInfo(const GASCallContext& call) {
    GmvTextSnapshot* s = ThisSnapshot(call);
    if (!s || call.argCount < 2) return;
    GASArrayObject* array = GASNewArray(call.env);
    if (!array) return;
    RunObjectMaker maker(call.env, array);
    // Unlike getText, the two arguments go to the snapshot as given, without passing through
    // RangeEnd.
    s->GetTextRunInfo(&maker, call.Arg(0).ToUInt32(call.env), call.Arg(1).ToUInt32(call.env));
    // The array becomes the result even when no run was visited; its creation reference is dropped
    // once it is stored.
    call.result->SetObject(array);
    array->Release();
}

// Snapshots come only from clips: the class function makes nothing.
void Constructor(const GASCallContext& call) { call.result->SetUndefined(); }

// A null-terminated table in name order; each entry becomes a prototype method under its script
// name.
const GASNativeMethod kMethods[] = {
    {"findText", &FindText},
    {"getCount", &GetCount},
    {"getSelected", &GetSelected},
    {"getSelectedText", &GetSelectedText},
    {"getText", &GetText},
    {"getTextRunInfo", &GetTextRunInfo},
    {"hitTestTextNearPos", &HitTestTextNearPos},
    {"setSelectColor", &SetSelectColor},
    {"setSelected", &SetSelected},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeTextSnapshotClass(GASGlobalScope* scope, GASScriptObject* container,
                                          const GASInternedString& name) {
    GASNativeFunction* ctor = scope->MakeNativeFunction(&Constructor);
    // Without the constructor function no class is made.
    if (!ctor) return nullptr;
    auto* prototype = new (GASHeapOf(scope))
        TextSnapshotPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
    // Unlike the other classes' methods these are enumerable.
    if (prototype) scope->AddNativeMethods(prototype, kMethods, GASMember_DontDelete | GASMember_ReadOnly);
    // Publishes the class as GASClass_TextSnapshot, with the stub constructor and the prototype
    // that holds the methods.
    return GASPublishClass(scope, container, name, GASClass_TextSnapshot, ctor, prototype);
}
