// The sprite's display list: placing, moving, replacing and removing children by the
// depth rules, hit areas, child replacement by a loaded movie, and drawing, bounds and point
// tests over the children.
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"

namespace {
// These are list numbers of the root's action queue: initialize entries and class-prototype
// adoption go in list 1, and onConstruct, init-object copies and constructor calls go in list 3.
constexpr int kPriorityInitialize = 1;
constexpr int kPriorityConstruct = 3;

// Color transform, matrix, blend mode and filters are applied only when flagged. Ratio and clip
// depth are always written from the place.
void ApplyPlace(GmvCharacter* c, const GmvPlaceInfo& place) {
    if (place.flags & GmvPlaceInfo::Has_ColorTransform) c->SetColorTransform(place.colorTransform);
    if (place.flags & GmvPlaceInfo::Has_Matrix) c->SetLocalMatrix(place.matrix);
    c->SetRatio(place.ratio);
    c->SetClipDepth(place.clipDepth);
    if (place.flags & GmvPlaceInfo::Has_BlendMode) c->AssignBlendMode(place.blendMode);
    if (place.flags & GmvPlaceInfo::Has_Filters) c->AssignFilters(place.filters.Get());
}

// A non-script character matches only the empty name. An unnamed script character matches the
// empty name only while Flag_Unnamed is set; otherwise the name in its character ref must be
// equal.
bool IsScriptNamed(GmvCharacter* c, const GASInternedString& name) {
    if (!c->IsScriptCharacter()) return name.IsEmpty();
    auto* sc = static_cast<GmvScriptCharacter*>(c);
    if (name.IsEmpty()) return sc->HasFlag(GmvScriptCharacter::Flag_Unnamed);
    const GmvCharacterRef* ref = sc->PeekCharacterRef();
    return ref && ref->name == name;
}
// Queued natives of a clip's construction; `this` is the new clip.
GmvSprite* ClipOf(const GASCallContext& call) {
    GASObjectInterface* o = call.thisObject;
    // A `this` that is not a sprite yields null, and the natives below then do nothing.
    return o && o->GetObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(o) : nullptr;
}

// Argument 0: the class function.
void AdoptClassPrototypeNative(const GASCallContext& call) {
    GmvSprite* clip = ClipOf(call);
    if (clip) clip->AdoptClassPrototype(call.env, call.Arg(0).ToObject(call.env));
}

class MemberCopier : public GASMemberVisitor {
public:
    MemberCopier(const GASStringContext& context, GASObjectInterface* to) : context_(context), to_(to) {}
    // Each visited member is written to the target with flags 0, going through the target's own
    // SetMember.
    void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t) override {
        to_->SetMember(context_, name, value, 0);
    }

private:
    const GASStringContext& context_;
    GASObjectInterface* to_;
};

// Argument 0: the init object, whose members the new clip receives.
void CopyInitObjectNative(const GASCallContext& call) {
    GmvSprite* clip = ClipOf(call);
    GASObjectInterface* from = call.Arg(0).ToObjectInterface(call.env);
    if (!clip || !from) return;
    const GASStringContext context = call.env->GetContext();
    MemberCopier copier(context, clip);
    from->VisitMembers(context, &copier, 0);
}

// Argument 0: the export name. A class registered by the time the queue runs still
// constructs the clip; without one only onConstruct is dispatched.
void ConstructLaterNative(const GASCallContext& call) {
    // Looks the class up by export name when the queue runs. If found, it adopts the prototype,
    // dispatches onConstruct and then calls the class function with the clip as `this` and no
    // arguments. If not found, only onConstruct is dispatched.
    GmvSprite* clip = ClipOf(call);
    if (!clip) return;
    GASFuncRef cls;
    GASGlobalScope* global = call.env->GetGlobalScope();
    const bool found = global && global->GetRegisteredClass(call.env->GetContext(), call.Arg(0).ToString(call.env), &cls) &&
                       !cls.IsEmpty();
    if (found) clip->AdoptClassPrototype(call.env, cls.function);
    clip->ExecuteEvent(GmvEventDesc(GmvEvent_Construct));
    if (!found) return;
    GASScriptValue f;
    f.SetFunctionRef(cls);
    GASScriptValue result;
    call.env->CallFunctionValue(f, clip, &result, nullptr, 0);
}

}  // namespace

// With a registered class for the resource's export name, this queues prototype adoption in list
// 1, then onConstruct, the init-object copy and the constructor call in list 3, inserted in that
// order. A timeline clip whose name has no class yet defers the lookup to ConstructLaterNative.
// Otherwise a timeline clip gets onConstruct only if it has a handler, and a script-placed clip
// gets only the init-object copy.
void GmvSprite::QueueConstruction(GmvSprite* clip, GmvCharDefinition* resource, GmvMovieBinding* binding,
                                  GASObjectInterface* initObject, bool timeline) {
    GmvScriptActionQueue& queue = root_->GetActionQueue();
    auto queueNative = [&](int list, GASNativeCallback native, const GASScriptValue& arg) {
        // A failed insert silently drops that entry.
        GmvScriptActionQueue::Entry* e = queue.InsertEntry(list);
        if (!e) return;
        e->kind = GmvScriptActionQueue::Kind_Native;
        e->SetTarget(clip);
        e->native = native;
        e->args.assign(1, arg);
    };
    // The init object is copied only when the run environment's version is above 5.
    const bool copiesInitObject = initObject && environment_ && environment_->GetVersion() > 5;
    GASScriptValue initValue;
    if (copiesInitObject) initValue.SetObjectInterface(initObject);
    GString exportName;
    bool constructed = false;
    // A resource without an export name in the binding skips the class lookup entirely.
    if (binding && environment_ && binding->GetExportName(GmvResourceHandle(resource), &exportName)) {
        const GASStringContext context = environment_->GetContext();
        const GASInternedString symbol = environment_->GetStrings()->Intern(exportName.ToCStr());
        GASGlobalScope* global = environment_->GetGlobalScope();
        GASFuncRef cls;
        if (global && global->GetRegisteredClass(context, symbol, &cls) && !cls.IsEmpty()) {
            GASScriptValue f;
            f.SetFunctionRef(cls);
            queueNative(kPriorityInitialize, &AdoptClassPrototypeNative, f);
            clip->QueueEvent(GmvEventDesc(GmvEvent_Construct), kPriorityConstruct);
            if (copiesInitObject) queueNative(kPriorityConstruct, &CopyInitObjectNative, initValue);
            if (GmvScriptActionQueue::Entry* e = queue.InsertEntry(kPriorityConstruct)) {
                e->kind = GmvScriptActionQueue::Kind_Function;
                e->SetTarget(clip);
                e->function = f;
            }
            constructed = true;
        } else if (timeline) {
            GASScriptValue name;
            name.SetString(symbol);
            queueNative(kPriorityConstruct, &ConstructLaterNative, name);
            constructed = true;
        }
    }
    if (constructed) return;
    if (timeline) {
        // Nothing would answer an onConstruct without a handler; the entry is saved.
        if (clip->HasEventHandler(GmvEventDesc(GmvEvent_Construct)))
            clip->QueueEvent(GmvEventDesc(GmvEvent_Construct), kPriorityConstruct);
    } else if (copiesInitObject) {
        queueNative(kPriorityConstruct, &CopyInitObjectNative, initValue);
    }
}

GmvCharacter* GmvSprite::AddDisplayObject(const GmvPlaceInfo& place, const GASInternedString& name,
                                          const GmvClipActionArray* handlers, GASObjectInterface* initObject,
                                          int32_t createFrame, uint32_t flags, GmvCharDefinition* resource,
                                          GmvScriptCharacter* source) {
    // The clip holds its binding; the resolved record holds the resource for this call.
    GmvMovieBinding* binding = GetBinding();
    GmvResolvedResource r;
    // When no resource is given, the id is resolved through the binding. A resolved binding (an
    // import) replaces the clip's own binding for the creation.
    if (!resource && binding && binding->GetCharacterDef(place.characterId, &r) && r.Resource) {
        if (r.Binding) binding = r.Binding.Get();
        resource = static_cast<GmvCharDefinition*>(r.Resource.Get());
    }
    if (!resource) {
        if (GmvLogSink* log = QueryLog()) {
            GString path;
            BuildTargetPath(&path);
            log->LogError("%s, GmvSprite::AddDisplayObject(): unknown cid = %d\n", path.ToCStr(),
                          int(uint16_t(place.characterId)));
        }
        return nullptr;
    }
    // A negative createFrame means the current frame.
    const uint32_t frame = createFrame < 0 ? currentFrame_ : uint32_t(createFrame);
    const bool timeline = (flags & Add_Timeline) != 0;
    bool replace = (flags & Add_Replace) != 0;
    bool marked = false;
    GmvCharacter* present = displayList_.GetCharacterAtDepth(place.depth, &marked);
    if (timeline) {
        // A timeline place never displaces an unmarked occupant that is out of timeline control,
        // such as a script-placed child.
        if (present && !marked && !present->QueryTimelineControl()) return nullptr;
        if (present && present->GetId() == place.characterId) {
            if (IsScriptNamed(present, name)) {
                // The same id, name and creation frame mean the same instance, so this becomes a
                // move. A missing blend mode resets a blend above 1 to 0, and a missing color
                // transform resets to identity. Nothing new is made, so null is returned.
                if (present->GetCreateFrame() == frame) {
                    GmvPlaceInfo p = place;
                    if (!(p.flags & GmvPlaceInfo::Has_BlendMode) && present->QueryBlendMode() > 1) {
                        p.flags |= GmvPlaceInfo::Has_BlendMode;
                        p.blendMode = 0;
                    }
                    if (!(p.flags & GmvPlaceInfo::Has_ColorTransform)) {
                        p.flags |= GmvPlaceInfo::Has_ColorTransform;
                        p.colorTransform = GmvColorTransform();
                    }
                    MoveDisplayObject(p);
                    return nullptr;
                }
                // The same id and name from another creation frame: the occupant is replaced by a
                // fresh instance.
                replace = true;
            }
        }
    } else {
        // Script placements always replace whatever is at the depth.
        replace = true;
    }
    GmvCreationScope making(this, place.characterId);
    // If the creation scope refuses, nothing is placed and null is returned.
    if (!making.Allowed()) return nullptr;
    MarkRootDirty();
    GmvCharacter* c = resource->CreateCharacterInstance(this, place.characterId, binding);
    if (!c) return nullptr;
    // A child of a scale-9 clip, or of one with its own grid, is flagged as scale-9 too.
    if (HasStateFlag(State_Scale9) || scale9Grid_) {
        c->SetStateFlag(State_Scale9, true);
        c->RefreshScale9Flag();
    }
    GmvScriptCharacter* sc = c->IsScriptCharacter() ? static_cast<GmvScriptCharacter*>(c) : nullptr;
    if (sc) {
        if (!name.IsEmpty()) sc->AssignPlacedName(name);
        if (source) sc->CopyPlacementExtras(source);
        // Script-made children leave timeline control, so MoveDisplayObject no longer applies
        // timeline moves to them.
        if (!timeline) sc->SetFlag(Flag_TimelineControl, false);
    }
    c->SetCreateFrame(frame);
    c->SetDepth(place.depth);
    GmvSprite* clip = sc && sc->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(sc) : nullptr;
    if (sc && handlers) {
        sc->AttachClipEventHandlers(handlers, environment_);
        // onClipEvent(initialize) is queued only for timeline clips that have such a handler.
        if (timeline && clip && handlers->HandlesEvent(GmvEvent_Initialize))
            clip->QueueEvent(GmvEventDesc(GmvEvent_Initialize), kPriorityInitialize);
    }
    uint32_t previous = 0;
    uint32_t generation = 0;
    // The construction entries are collected under a new generation, and the previous session is
    // restored right after. A script placement runs that generation after its load event (see
    // below), so its constructor has run before this method returns.
    if (root_) generation = root_->GetActionQueue().NewGeneration(&previous);
    if (clip && root_) QueueConstruction(clip, resource, binding, initObject, timeline);
    if (root_) root_->GetActionQueue().EndSession(previous);
    if (sc && root_) root_->AddToAllList(sc);

    // The occupant goes first when it is replaced; an equal depth otherwise draws above.
    if (replace) {
        const int32_t at = displayList_.GetIndexAtDepth(place.depth);
        // RemoveChildAt may park the occupant at -depth-1 instead of dropping it, so the new child
        // still gets the depth.
        if (at >= 0) RemoveChildAt(size_t(at));
    }
    ApplyPlace(c, place);
    displayList_.Insert(c);
    // The creation reference is dropped after Insert, leaving the display list's hold.
    c->Release();
    // Timeline and non-script children fire their load event and only mark the clip as able to
    // dispatch onLoad. A script-placed child fires it, runs its construction entries at once, and
    // is marked only if it has an onLoad handler.
    if (timeline || !sc) {
        if (clip) clip->spriteFlags_ |= Sprite_MayDispatchLoad;
        c->FireLoadEvent();
    } else {
        c->FireLoadEvent();
        if (root_) root_->GetActionQueue().ExecuteGeneration(generation);
        if (clip && clip->HasEventHandler(GmvEventDesc(GmvEvent_Load))) clip->spriteFlags_ |= Sprite_MayDispatchLoad;
    }
    // Only a seven-letter name can be "hitArea" in any letter case; most names skip the lookup.
    if (clip && sc->PeekCharacterRef() && sc->PeekCharacterRef()->name.GetSize() == 7 && environment_) {
        const GASStringContext context = environment_->GetContext();
        // The name comparison goes through the string context, so any letter case of "hitArea"
        // makes the new clip this clip's hit area.
        if (context.NamesEqual(sc->PeekCharacterRef()->name, environment_->GetStrings()->Intern("hitArea")))
            SetHitArea(clip);
    }
    if (sc && root_) root_->UpdateAdvanceMembership(sc);
    return c;
}

void GmvSprite::MoveDisplayObject(const GmvPlaceInfo& place) {
    // Picks whatever stands at the depth.
    GmvCharacter* c = displayList_.GetCharacterAtDepth(place.depth);
    if (!c) return;
    // The removal mark is cleared even for a script-controlled child, so it survives
    // RemoveMarkedChildren. Properties change only under timeline control.
    c->SetStateFlag(State_RemoveMark, false);
    if (c->QueryTimelineControl()) {
        if (place.flags & GmvPlaceInfo::Has_ColorTransform) c->SetColorTransform(place.colorTransform);
        if (place.flags & GmvPlaceInfo::Has_Matrix) c->SetLocalMatrix(place.matrix);
        if (place.flags & GmvPlaceInfo::Has_BlendMode) c->AssignBlendMode(place.blendMode);
        // Unlike ApplyPlace, ratio changes only when flagged, and clip depth is left alone.
        if (place.flags & GmvPlaceInfo::Has_Ratio) c->SetRatio(place.ratio);
        if (place.flags & GmvPlaceInfo::Has_Filters) c->AssignFilters(place.filters.Get());
    }
    MarkRootDirty();
}

void GmvSprite::ReplaceDisplayObject(const GmvPlaceInfo& place, const GASInternedString& name) {
    GmvResolvedResource r;
    GmvMovieBinding* binding = GetBinding();
    if (!binding || !binding->GetCharacterDef(place.characterId, &r) || !r.Resource) {
        if (GmvLogSink* log = QueryLog()) {
            GString path;
            BuildTargetPath(&path);
            log->LogError("%s, Sprite::ReplaceDisplayObject(): unknown cid = %d\n", path.ToCStr(),
                          int(uint16_t(place.characterId)));
        }
        return;
    }
    auto* def = static_cast<GmvCharDefinition*>(r.Resource.Get());
    GmvCreationScope making(this, place.characterId);
    if (!making.Allowed()) return;
    // The resolved binding (an import) is used when present, otherwise the clip's own.
    GmvCharacter* c = def->CreateCharacterInstance(this, place.characterId, r.Binding ? r.Binding.Get() : binding);
    if (!c) return;
    if (c->IsScriptCharacter() && !name.IsEmpty()) static_cast<GmvScriptCharacter*>(c)->AssignPlacedName(name);
    if (HasStateFlag(State_Scale9) || scale9Grid_) c->SetStateFlag(State_Scale9, true);
    c->SetDepth(place.depth);
    c->SetCreateFrame(currentFrame_);
    const int32_t at = displayList_.GetIndexAtDepth(place.depth);
    if (at >= 0) {
        GmvCharacter* old = displayList_.GetAt(size_t(at));
        // The old child is held until its unload event has fired after leaving the list.
        old->AddRef();
        old->SetStateFlag(State_RemoveMark, false);
        // Color transform, matrix and blend mode the place leaves out are taken from the child
        // being replaced.
        c->SetColorTransform(place.flags & GmvPlaceInfo::Has_ColorTransform ? place.colorTransform
                                                                             : old->GetColorTransform());
        c->SetLocalMatrix(place.flags & GmvPlaceInfo::Has_Matrix ? place.matrix : old->GetMatrix());
        c->AssignBlendMode(place.flags & GmvPlaceInfo::Has_BlendMode ? place.blendMode : old->QueryBlendMode());
        c->SetRatio(place.ratio);
        c->SetClipDepth(place.clipDepth);
        if (place.flags & GmvPlaceInfo::Has_Filters) c->AssignFilters(place.filters.Get());
        displayList_.ReplaceAt(size_t(at), c);
        // The replacement starts from its first frame.
        c->ResetToStart();
        old->FireUnloadEvent();
        old->Release();
    } else {
        // With no occupant at the depth, this is a plain placement.
        ApplyPlace(c, place);
        displayList_.Insert(c);
    }
    if (c->IsScriptCharacter() && root_) root_->AddToAllList(static_cast<GmvScriptCharacter*>(c));
    c->Release();
    MarkRootDirty();
}

// RemoveChildAt holds its own reference across TakeAt. When PrepareUnload agrees, the child leaves
// and unload fires at once. Otherwise the child is re-inserted at -depth-1 (depth 5 becomes -6,
// depth 0 becomes -1) until its onUnload handler has run.
void GmvSprite::RemoveChildAt(size_t index) {
    GmvCharacter* c = displayList_.GetAt(index);
    c->AddRef();
    if (c->PrepareUnload()) {
        displayList_.TakeAt(index)->Release();
        c->FireUnloadEvent();
    } else {
        // Parked below the stage until its onUnload handler has run.
        displayList_.TakeAt(index)->Release();
        c->SetDepth(-c->GetDepth() - 1);
        displayList_.Insert(c);
    }
    c->Release();
    MarkRootDirty();
}

void GmvSprite::RemoveDisplayObject(int32_t depth, uint32_t characterId) {
    // Starts at the first child at the depth and removes only the first one whose id matches, or
    // any id under kAnyCharacter.
    size_t i = displayList_.LowerBound(depth);
    for (; i < displayList_.GetCount() && displayList_.GetAt(i)->GetDepth() == depth; ++i) {
        if (characterId != kAnyCharacter && displayList_.GetAt(i)->GetId() != characterId) continue;
        RemoveChildAt(i);
        break;
    }
    MarkRootDirty();
}

void GmvSprite::RemoveMarkedChildren() {
    // Walks from the top down so a removal cannot shift the unvisited lower indices. The bound
    // check skips an index the list has shrunk past. Children already parked at a negative depth
    // stay.
    for (size_t i = displayList_.GetCount(); i-- > 0;) {
        if (i >= displayList_.GetCount()) continue;
        GmvCharacter* c = displayList_.GetAt(i);
        if (c->HasStateFlag(State_RemoveMark) && c->GetDepth() >= 0) RemoveChildAt(i);
    }
}

GmvSprite* GmvSprite::GetHitArea() const {
    // The clip is reached through its character ref, so a cleared ref gives null, as does a
    // non-sprite.
    if (!hitArea_ || !hitArea_->character) return nullptr;
    GmvScriptCharacter* c = hitArea_->character;
    return c->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(c) : nullptr;
}

void GmvSprite::SetHitArea(GmvSprite* clip) {
    // The old hit-area clip loses its back pointer, and the counted ref is released before the new
    // one is taken. A clip without a character ref leaves no hit area set. hitAreaOwner_ is not
    // counted.
    if (GmvSprite* old = GetHitArea()) old->hitAreaOwner_ = nullptr;
    if (hitArea_) {
        hitArea_->Release();
        hitArea_ = nullptr;
    }
    if (!clip) return;
    GmvCharacterRef* ref = clip->GetCharacterRef();
    if (!ref) return;
    ref->AddRef();
    hitArea_ = ref;
    clip->hitAreaOwner_ = this;
}

bool GmvSprite::ReplaceChild(GmvCharacter* oldChild, GmvCharacter* newChild) {
    const int32_t at = displayList_.IndexOf(oldChild);
    // Fails when the old child is not in this list or there is no new child.
    if (at < 0 || !newChild) return false;
    newChild->SetDepth(oldChild->GetDepth());
    newChild->SetColorTransform(oldChild->GetColorTransform());
    newChild->SetLocalMatrix(oldChild->GetMatrix());
    newChild->SetParent(this);
    oldChild->AddRef();
    if (oldChild->IsScriptCharacter() && newChild->IsScriptCharacter()) {
        auto* o = static_cast<GmvScriptCharacter*>(oldChild);
        auto* n = static_cast<GmvScriptCharacter*>(newChild);
        n->CopyGeometryAndHandlers(o);
        if (o->QueryObjectType() == GASObjectType_Sprite && n->QueryObjectType() == GASObjectType_Sprite) {
            auto* clip = static_cast<GmvSprite*>(n);
            // The new clip takes the old clip's lock-root bit, set or cleared.
            const bool locked = (static_cast<GmvSprite*>(o)->spriteFlags_ & Sprite_LockRoot) != 0;
            clip->spriteFlags_ = uint8_t(locked ? clip->spriteFlags_ | Sprite_LockRoot : clip->spriteFlags_ & ~Sprite_LockRoot);
        }
        oldChild->PrepareUnload();
        // The queue is drained before the new child takes over the old one's reference, so
        // anything PrepareUnload queued runs against the old binding.
        if (root_) root_->GetActionQueue().ExecuteAll();
        n->TakeOverReference(o);
        if (root_) root_->AddToAllList(n);
    } else {
        oldChild->PrepareUnload();
    }
    // The index is looked up again because the queued actions may have moved the old child. If it
    // is no longer listed, no swap happens.
    const int32_t now = displayList_.IndexOf(oldChild);
    if (now >= 0) displayList_.ReplaceAt(size_t(now), newChild);
    oldChild->Release();
    MarkRootDirty();
    return true;
}

bool GmvSprite::ReplaceChildAndLoad(GmvCharacter* oldChild, GmvCharacter* newChild) {
    if (!ReplaceChild(oldChild, newChild)) return false;
    newChild->FireLoadEvent();
    // The queue is drained again so load handlers run before returning.
    if (root_) root_->GetActionQueue().ExecuteAll();
    return true;
}

// ---- Duplication --------------------------------------------------------------------------

GmvScriptCharacter* GmvCharacter::DuplicateCharacter(const GASInternedString& name, int32_t depth,
                                                     GASObjectInterface* initObject) {
    // Only a child of a sprite can be duplicated. The unsigned cast rejects negative depths as
    // well as those above kMaxInternalDepth.
    if (!parent_ || parent_->QueryObjectType() != GASObjectType_Sprite) return nullptr;
    if (uint32_t(depth) > GmvSprite::kMaxInternalDepth) return nullptr;
    // The copy takes this character's id, color transform, matrix, ratio and clip depth.
    GmvPlaceInfo place(id_, depth, true, colorTransform_, true, matrix_, ratio_, clipDepth_, false, 0);
    auto* source = IsScriptCharacter() ? static_cast<GmvScriptCharacter*>(this) : nullptr;
    // A script placement: Add_Replace without Add_Timeline, so it displaces any occupant and runs
    // its construction before returning. No clip-event handlers are passed; `source` supplies the
    // placement extras.
    GmvCharacter* c = static_cast<GmvSprite*>(parent_)->AddDisplayObject(place, name, nullptr, initObject, -1,
                                                                         GmvSprite::Add_Replace, nullptr, source);
    return c && c->IsScriptCharacter() ? static_cast<GmvScriptCharacter*>(c) : nullptr;
}

void GmvCharacter::RemoveFromParent() {
    if (parent_ && parent_->QueryObjectType() == GASObjectType_Sprite)
        static_cast<GmvSprite*>(parent_)->RemoveDisplayObject(depth_, id_);
}

// ---- Drawing, bounds and point tests ------------------------------------------------------

void GmvSprite::SetMask(GmvSprite* mask) {
    // Both clips are held for the call, since unlinking releases references that may be the last
    // ones.
    AddRef();
    if (mask) mask->AddRef();
    if (HasFlag(Flag_UsedAsMask)) {
        // A mask given a mask of its own stops masking first.
        GmvSprite* owner = maskOwner_;
        maskOwner_ = nullptr;
        SetFlag(Flag_UsedAsMask, false);
        // The owner's counted reference to this clip is dropped only if the owner still points
        // here.
        if (owner && owner->mask_ == this) {
            owner->mask_ = nullptr;
            owner->MarkRootDirty();
            Release();
        }
    } else if (GmvSprite* old = mask_) {
        mask_ = nullptr;
        old->maskOwner_ = nullptr;
        old->SetFlag(Flag_UsedAsMask, false);
        old->Release();
    }
    if (mask && mask != this) {
        // A clip already masking another first unmasks that other, so a mask serves one clip at a
        // time.
        if (mask->HasFlag(Flag_UsedAsMask) && mask->maskOwner_ && mask->maskOwner_ != this)
            mask->maskOwner_->SetMask(nullptr);
        mask->AddRef();
        mask_ = mask;
        // Script masking replaces timeline clip-depth masking.
        SetClipDepth(0);
        mask->maskOwner_ = this;
        mask->SetFlag(Flag_UsedAsMask, true);
    }
    MarkRootDirty();
    // Balances the guard references taken at entry.
    if (mask) mask->Release();
    Release();
}

void GmvSprite::Render(GmvDisplayContext* context) {
    bool masked = false;
    if (mask_ && !HasFlag(Flag_UsedAsMask)) {
        // A stale link is cleared lazily at draw time: the mask no longer flagged, masking another
        // clip, or unloaded.
        if (!mask_->HasFlag(Flag_UsedAsMask) || mask_->maskOwner_ != this ||
            mask_->HasStateFlag(State_Unloaded)) {
            SetMask(nullptr);
        } else {
            // The mask draws where it stands, whatever the place of the clip it masks. The
            // context's matrices are stage twips like every world matrix: the renderer
            // applies the view.
            const GMatrix2D saved = context->matrix, savedParent = context->parentMatrix;
            if (GmvCharacter* parent = mask_->GetParent()) parent->ComputeWorldMatrix(&context->parentMatrix);
            else context->parentMatrix = GMatrix2D();
            // The mask's matrix is its parent's world matrix followed by its own. The context is
            // restored right after the push, so the clip and its children draw with their own
            // matrices.
            context->matrix = context->parentMatrix;
            context->matrix.Prepend(mask_->GetMatrix());
            context->PushMask(mask_);
            context->matrix = saved;
            context->parentMatrix = savedParent;
            masked = true;
        }
    }
    if (context->renderer) {
        context->renderer->SetShapeMatrix(context->matrix);
        context->renderer->SetColorTransform(context->colorTransform);
    }
    // What scripts drew lies below the children.
    GmvShapeRenderContext drawn;
    // The drawing shape draws before the children, then the display hook runs, and the mask is
    // popped last.
    if (drawingShape_ && Gmv_InitShapeRenderContext(&drawn, *context))
        drawingShape_->Display(&drawn, context->matrix, context->colorTransform, QueryBlendMode(), false);
    displayList_.Display(context);
    InvokeDisplayHook();
    if (masked) context->PopMask();
}

GRect<float>* GmvSprite::ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) {
    ChildBounds(out, matrix, false);
    if (!drawingShape_) return out;
    GRect<float> local;
    drawingShape_->ComputeBounds(&local);
    // A drawing shape whose bounds are inverted or a single point adds nothing.
    if (local.left > local.right || local.top > local.bottom ||
        (local.left == local.right && local.top == local.bottom))
        return out;
    GRect<float> b;
    matrix.EncloseTransform(&b, local);
    // A zero rectangle at the origin from the children counts as no bounds. For example, with no
    // children, out is (0,0,0,0), any is false, and the drawing's rectangle becomes the result
    // instead of being enclosed with the origin.
    bool any = !(out->left == out->right && out->top == out->bottom && out->left == 0 && out->top == 0);
    GRectEnclose(out, &any, b);
    return out;
}

void GmvSprite::ChildBounds(GRect<float>* out, const GMatrix2D& matrix, bool rectOnly) {
    bool any = false;
    GRect<float> all;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        GmvCharacter* c = displayList_.GetAt(i);
        // Parked children (depth below -1) and invisible children are left out.
        if (c->GetDepth() < -1 || !c->QueryVisible()) continue;
        GMatrix2D m = matrix;
        m.Prepend(c->GetMatrix());
        GRect<float> b;
        if (rectOnly)
            c->ComputeRectBounds(&b, m);
        else
            c->ComputeBounds(&b, m);
        // A child reporting a zero rectangle at the origin is treated as having no bounds.
        if (b.left == b.right && b.top == b.bottom && b.left == 0 && b.top == 0) continue;
        GRectEnclose(&all, &any, b);
    }
    *out = all;
}

GRect<float>* GmvSprite::ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) {
    ChildBounds(out, matrix, true);
    return out;
}

bool GmvSprite::HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) {
    // Flag bit 2 makes invisible clips and children miss.
    if ((flags & 2) && !QueryVisible()) return false;
    uint16_t clipUpTo = 0;
    bool insideMask = true;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        GmvCharacter* c = displayList_.GetAt(i);
        // Children are visited in ascending depth. Parked children and children used as script
        // masks are skipped.
        if (c->GetDepth() < -1 || c->QueryUsedAsMask()) continue;
        GPoint<float> local;
        c->GetMatrix().TransformByInverse(&local, point);
        // A clip layer tests the point itself, with the visibility bit cleared so an invisible
        // mask still counts. Its result then governs the children at depths up to its clip depth.
        if (c->GetClipDepth() != 0) {
            clipUpTo = c->GetClipDepth();
            insideMask = c->HitTestLocalPoint(local, flags & ~2u);
            continue;
        }
        if (clipUpTo && c->GetDepth() <= clipUpTo && !insideMask) continue;
        if ((flags & 2) && !c->QueryVisible()) continue;
        if (c->HitTestLocalPoint(local, flags)) return true;
    }
    // The drawing shape is tested last, in this clip's coordinates.
    return drawingShape_ && drawingShape_->HitTest(point, flags, this);
}

GmvCharacter* GmvSprite::FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) {
    // The clip passed over is passed over with all it holds (what lies under a dragged clip).
    if (this == ignore || !QueryVisible() || QueryUsedAsMask() || GetDepth() < -1) return nullptr;
    GPoint<float> local;
    // The point arrives in the parent's space and is moved into this clip's space.
    matrix_.TransformByInverse(&local, point);
    // A hit-area clip answers for its owner; the owner tests through it.
    if (GmvSprite* area = GetHitArea()) {
        // The point goes to the world through this clip's world matrix, then into the hit area's
        // space through the inverse of the area's world matrix. The answer is this clip, never the
        // area.
        GMatrix2D areaWorld, ownWorld;
        area->ComputeWorldMatrix(&areaWorld);
        ComputeWorldMatrix(&ownWorld);
        GPoint<float> world;
        ownWorld.Transform(&world, local);
        GPoint<float> inArea;
        areaWorld.TransformByInverse(&inArea, world);
        if (area->HitTestLocalPoint(inArea, 1)) return this != ignore ? this : nullptr;
        return nullptr;
    }
    // Unless testAll is set, a clip acting as a button answers for itself as a whole, tested with
    // flags 3 (visibility respected).
    if (!testAll && ActsAsButton() && this != ignore) return HitTestLocalPoint(local, 3) ? this : nullptr;
    uint16_t clipUpTo = 0;
    bool insideMask = true;
    // Children are searched from the top down, and the first target found wins. Clip layers are
    // never targets themselves.
    for (size_t i = displayList_.GetCount(); i-- > 0;) {
        GmvCharacter* c = displayList_.GetAt(i);
        if (c->GetDepth() < -1) continue;
        if (c->GetClipDepth() != 0) continue;
        // The mask of this depth range: the nearest clip layer below that covers it.
        clipUpTo = 0;
        insideMask = true;
        // Searches below the child for the nearest clip layer whose clip depth reaches the child's
        // depth. Only that layer decides whether the child is masked out.
        for (size_t j = i; j-- > 0;) {
            GmvCharacter* m = displayList_.GetAt(j);
            if (m->GetClipDepth() == 0 || m->GetClipDepth() < c->GetDepth()) continue;
            GPoint<float> ml;
            m->GetMatrix().TransformByInverse(&ml, local);
            clipUpTo = m->GetClipDepth();
            insideMask = m->HitTestLocalPoint(ml, 1);
            break;
        }
        if (clipUpTo && !insideMask) continue;
        if (GmvCharacter* t = c->FindMouseTarget(local, testAll, ignore)) return t;
    }
    return nullptr;
}
