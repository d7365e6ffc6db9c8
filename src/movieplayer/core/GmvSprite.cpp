/*
 * Implements a timeline clip that owns a counted definition, a script run environment tied to its
 * movie root, a display list of children and a script object it makes on demand. StepFrame moves
 * currentFrame_ on, raises EnterFrame through HandleEvent and runs the new frame's tags through
 * ExecuteFrameTags. HandleEvent only queues an event on the root's action queue, and ExecuteEvent
 * is the later run of that event through clip-event handlers and script methods. Member reads and
 * writes try the standard member numbers first, then named children, then the script object. Jumps
 * rebuild the display state from snapshots of frame tags, and unloading takes two steps:
 * PrepareUnload queues Unload, and ExecuteEvent then hands a parked clip to the root for removal.
 */
#include "movieplayer/core/GmvSprite.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/core/GmvSpriteSoundState.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/core/GmvTimelineSnapshot.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGeomClasses.h"
#include "movieplayer/script/GASEventId.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"

namespace {
// Queue priority for EnterFrame, Unload, button and key events, and a Load that a clip-event
// handler will answer.
constexpr int kPriorityFrame = 4;
// Queue priority for a Load that has no clip-event handler, and for a level's Load in
// FireLevelLoadEvent.
constexpr int kPriorityLate = 5;
}  // namespace

// ---- Creation and destruction -------------------------------------------------------------

GmvSprite::GmvSprite(GmvTimelineDef* definition, GmvMovieBinding* binding, GmvMovieRoot* root,
                     GmvScriptCharacter* parent, uint32_t id, bool loadedRoot)
    : GmvScriptCharacter(binding, parent, id), root_(root), definition_(definition) {
    // The reference taken here is dropped in the destructor, so the definition lives at least as
    // long as the clip.
    if (definition_) definition_->AddRef();
    const uint32_t type = definition_ ? definition_->GetResourceTypeCode() : 0;
    // Only a definition in this type range is cast to GmvSpriteDefinition, here and in
    // ButtonLabelJump, which checks Sprite_FromSpriteDef before casting.
    if (type >= 0x8400 && type <= 0x84FF) {
        spriteFlags_ |= Sprite_FromSpriteDef;
        SetScale9Grid(static_cast<GmvSpriteDefinition*>(definition_)->GetScale9Grid());
    }
    if (root_) {
        // The clip owns its environment and deletes it in the destructor. A clip built without a
        // root has none, so every script entry point below refuses to run.
        environment_ = new GASRunEnvironment(root_->GetStrings(), root_->GetCollector());
        // With no binding the target is set with version 0.
        environment_->SetTarget(this, uint8_t(binding ? binding->GetVersion() : 0));
        if (root_->globalScope) environment_->SetGlobalObject(root_->globalScope->GetGlobal());
        const bool foreign = parent && parent->GetBinding() != binding;
        // Only a top clip, a loaded root or a clip whose binding differs from its parent's gets a
        // progress record. GetLoadedFrameCount reads the definition's loaded count only for such
        // clips.
        if (!parent || loadedRoot || foreign) loadProgress_ = root_->GetLoadProgressList().Join(binding, foreign);
    }
    spriteFlags_ |= Sprite_Built;
    if (loadedRoot) spriteFlags_ |= Sprite_LoadedRoot;
    // A sprite definition's timeline carries no init actions: only a movie's frames need the
    // record of those run (and each clip placed from a definition spares the block and the
    // read of it on every frame).
    if (definition_ && !(spriteFlags_ & Sprite_FromSpriteDef))
        initActionsDone_.assign(definition_->GetFrameCount(), 0);
    // The flag is on if the clip has its own grid or its parent already carries it.
    SetStateFlag(State_Scale9, scale9Grid_ || (parent && parent->HasStateFlag(State_Scale9)));
}

// Releases every reference the clip holds and unhooks the clips that point back at it, so neither
// a mask nor its owner keeps a pointer to a freed clip.
GmvSprite::~GmvSprite() {
    if (loadProgress_) loadProgress_->Release();
    delete soundState;
    if (drawingShape_) drawingShape_->Release();
    SetHitArea(nullptr);
    if (maskOwner_ && maskOwner_->mask_ == this) maskOwner_->mask_ = nullptr;
    if (mask_) {
        if (mask_->maskOwner_ == this) {
            mask_->maskOwner_ = nullptr;
            mask_->SetFlag(Flag_UsedAsMask, false);
        }
        mask_->Release();
    }
    // A child still held elsewhere (a queued entry) must not reach back into this clip.
    for (size_t i = 0; i < displayList_.GetCount(); ++i) displayList_.GetAt(i)->SetParent(nullptr);
    if (scale9Grid_) GMemoryHeap::FreeBlock(scale9Grid_);
    if (userObject_) userObject_->Release();
    if (prototype_) prototype_->Release();
    delete environment_;
    if (definition_) definition_->Release();
}

// Names the clip after its level through the environment's interned strings, so level 2 becomes
// "_level2". Without an environment only the number is kept.
void GmvSprite::SetLevel(int32_t level) {
    level_ = level;
    if (!environment_) return;
    char buffer[64];
    AssignName(environment_->GetStrings()->Intern(FormatWithInteger(buffer, sizeof(buffer), "_level{0}", level)));
}

// ---- Queries ------------------------------------------------------------------------------

// A clip built without a root (the scripted test core's shells) answers as any character.
MovieImpl* GmvSprite::QueryMovieRoot() const { return root_ ? root_ : GmvScriptCharacter::QueryMovieRoot(); }
GmvCharDefinition* GmvSprite::QueryDefinition() const { return definition_; }
GmvMovieBinding* GmvSprite::QueryBindingMovie() const { return GetBinding(); }
// Without a root there are no levels, so every level lookup gives null.
GmvSprite* GmvSprite::QueryLevelRoot(int level) const { return root_ ? root_->GetLevelMovie(level) : nullptr; }
GASRunEnvironment* GmvSprite::QueryEnvironment() const { return environment_; }
const GRect<float>* GmvSprite::QueryScale9Grid() const { return scale9Grid_; }

// Walks up the parents until it reaches the clip that answers "_root". A loaded root with
// _lockroot set stops the walk unless ignoreLockRoot is given. An unloaded clip answers with level
// 0 instead of its parent chain.
GmvSprite* GmvSprite::QueryScriptRoot(bool ignoreLockRoot) const {
    GmvSprite* self = const_cast<GmvSprite*>(this);
    if (!parent_) return self;
    if ((spriteFlags_ & Sprite_LoadedRoot) && (spriteFlags_ & Sprite_LockRoot) && !ignoreLockRoot) return self;
    if (HasStateFlag(State_Unloaded)) return root_ ? root_->GetLevelMovie(0) : nullptr;
    return parent_->QueryScriptRoot(ignoreLockRoot);
}

// Recomputes the flag for this clip's whole subtree. Each child gets this clip's own state or grid
// and then repeats the step for its own children.
void GmvSprite::RefreshScale9Flag() {
    const bool on = HasStateFlag(State_Scale9) || scale9Grid_;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        GmvCharacter* c = displayList_.GetAt(i);
        c->SetStateFlag(State_Scale9, on);
        c->RefreshScale9Flag();
    }
}

uint32_t GmvSprite::GetFrameCount() const { return definition_ ? definition_->GetFrameCount() : 0; }

// Answers how many frames can play. A clip with its own progress record is capped at the
// definition's total, so a loaded count of 12 against 10 total frames answers 10.
uint32_t GmvSprite::GetLoadedFrameCount() const {
    if (!definition_) return 0;
    // A clip inside its movie (no progress record of its own) has every frame of its
    // sprite definition: the last may close without a ShowFrame, which is not counted as
    // loaded but still plays.
    if (!loadProgress_) return definition_->GetFrameCount();
    return std::min(definition_->GetLoadedFrameCount(), definition_->GetFrameCount());
}

bool GmvSprite::FindLabeledFrame(const char* label, uint32_t* frame, bool acceptNumbers) {
    return definition_ && label && definition_->GetLabeledFrame(label, frame, acceptNumbers);
}

bool GmvSprite::HasLooped() const { return (spriteFlags_ & Sprite_Looped) != 0; }

// Version 7 is used to match names when no environment exists.
GmvCharacter* GmvSprite::FindChildByName(const GASInternedString& name) const {
    return displayList_.GetCharacterByName(environment_ ? environment_->GetVersion() : 7, name);
}

// Resolves one step of a target path. "." and "this" give the clip, ".." and "_parent" give the
// parent (null at the top), and "_root" gives the script root. With levelNames, "_levelN" gives
// that level; any other name is looked up among the children.
GmvCharacter* GmvSprite::ResolvePathPart(const GASInternedString& name, bool levelNames) {
    if (!environment_) return nullptr;
    const GASStringContext context = environment_->GetContext();
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_Dot)) ||
        context.NamesEqual(name, context.GetBuiltin(GASBuiltin_this)))
        return this;
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_DotDot)) ||
        context.NamesEqual(name, context.GetBuiltin(GASBuiltin__parent)))
        return parent_;
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin__root))) return QueryScriptRoot(false);
    if (levelNames) {
        const char* end = nullptr;
        const int level = GmvMovieRoot::ParseLevelNumber(name.ToCStr(), &end, environment_->GetVersion() >= 7);
        // The whole name must be consumed and must start with '_'. So "_level3" goes to level 3,
        // while "_level3x" falls through to the child lookup.
        if (level >= 0 && name.ToCStr()[0] == '_' && end && *end == 0) return QueryLevelRoot(level);
    }
    return FindChildByName(name);
}

GmvCharacter* GmvSprite::FindInChildren(GmvSpriteChildQuery*) { return nullptr; }
void GmvSprite::IgnoreValue(int) {}
void GmvSprite::DispatchSockXML() { HandleEvent(GmvEventDesc(GmvEvent_SockXML)); }
void GmvSprite::NoOperation() {}
void GmvSprite::DispatchLoadProgress() { HandleEvent(GmvEventDesc(GmvEvent_LoadProgress)); }

// State 0 turns the focus rectangle on and marks it as set. Any other state copies level 0's
// setting. Either way the root re-registers the clip in its all-list and in its advance list.
void GmvSprite::OnStageStateChange(int state) {
    if (state == 0) {
        SetFlag(Flag_FocusRect | Flag_FocusRectDefined, true);
    } else if (GmvSprite* level0 = QueryLevelRoot(0)) {
        SetFlag(Flag_FocusRect, level0->HasFlag(Flag_FocusRect));
    }
    if (root_) {
        root_->AddToAllList(this);
        root_->UpdateAdvanceMembership(this);
    }
}

void GmvSprite::OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t) { RunFocusHandler(kind, other); }

// ---- Names --------------------------------------------------------------------------------

void GmvSprite::AssignName(const GASInternedString& name) { AssignNameReference(name); }
// The placed name is also recorded on the clip's reference object, if one exists.
void GmvSprite::AssignPlacedName(const GASInternedString& name) {
    AssignName(name);
    if (reference_) reference_->placedName = name;
}

// ---- The object face ----------------------------------------------------------------------

GASScriptObject* GmvSprite::QueryScriptObject() {
    // The script object is made on first use and only when a root exists. A clip with no prototype
    // of its own gets the MovieClip prototype. The extra reference is balanced by the Release in
    // SetPrototype or in the destructor.
    if (!userObject_ && root_) {
        userObject_ = new GASScriptObject(root_->GetCollector());
        // Without a class of its own a clip is a MovieClip.
        if (!prototype_ && environment_ && root_->globalScope)
            if (GASScriptObject* clipPrototype = root_->globalScope->GetBuiltinPrototype(GASClass_MovieClip)) {
                clipPrototype->AddRef();
                prototype_ = clipPrototype;
            }
        if (prototype_ && environment_) userObject_->SetPrototype(environment_->GetContext(), prototype_);
    }
    return userObject_;
}

GmvShapeMeshProvider* GmvSprite::GetDrawingShape() {
    // Made on first request from the root's heap, or from the global heap for a rootless clip. It
    // is released in the destructor.
    if (!drawingShape_) drawingShape_ = new (root_ ? root_->GetHeap() : GMemoryHeap::GetGlobalHeap()) GmvShapeMeshProvider();
    return drawingShape_;
}
const GASScriptObject* GmvSprite::QueryScriptObjectConst() const { return userObject_; }

// Every change to the grid also updates the Scale9 flag down the subtree and marks the root dirty
// for redraw.
void GmvSprite::SetScale9Grid(const GRect<float>* grid) {
    StoreScale9Grid(&scale9Grid_, grid);
    RefreshScale9Flag();
    MarkRootDirty();
}

// A member watch runs first and may replace the value being written. A standard member that
// WriteStandardMember accepts stops here. Anything it refuses, such as a non-clip hitArea or
// scale9Grid before version 8, is stored on the script object.
bool GmvSprite::SetMember(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v, uint8_t f) {
    const int number = LookupStandardMember(c, n);
    GASScriptValue value = v;
    const bool watched = RunMemberWatch(number, n, v, &value);
    if (number >= 0 && WriteStandardMember(number, value, false)) return true;
    if (environment_) ApplyExtensionMember(number, value, environment_);
    GASScriptObject* o = QueryScriptObject();
    // A watched write goes through SetMemberAfterWatch with the value the watch produced.
    return o && (watched ? o->SetMemberAfterWatch(c, n, value, f) : o->SetMember(c, n, value, f));
}

// Looks the name up in order: standard members, transform, the version string on level 0, named
// children, the script object's members, and last the environment's underscore names.
bool GmvSprite::GetMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) {
    const int number = LookupStandardMember(c, n);
    if (number >= 0 && ReadStandardMember(number, out, false)) return true;
    if (number == GmvMember_Transform && environment_) {
        // A live view of this clip's transforms, new on every read.
        GASScriptObject* t = GASNewClassObject(environment_, "flash.geom", "Transform");
        // Only an object of the Transform type is bound to this clip. Anything else is released
        // and the lookup carries on.
        if (t && t->GetObjectType() == GASObjectType_Transform) {
            static_cast<GASTransformObject*>(t)->SetTarget(environment_, this);
            out->SetObject(t);
            t->Release();
            return true;
        }
        if (t) t->Release();
    }
    // The player's version string lives on the root clip of level 0.
    if (number == GmvMember_Version && level_ == 0) {
        out->SetString(c.strings->Intern("WIN 8,0,0,0"));
        return true;
    }
    // A child is found before a script member of the same name, so a named child hides a variable
    // with that name.
    if (GmvCharacter* child = FindChildByName(n); child && child->IsScriptCharacter()) {
        out->SetObjectInterface(static_cast<GmvScriptCharacter*>(child));
        return true;
    }
    GASScriptObject* o = QueryScriptObject();
    if (o && o->GetMember(c, n, out)) return true;
    // Every clip answers the names its environment gives: "_root", "_global", the levels.
    if (!environment_ || n.ToCStr()[0] != '_') return false;
    GASVariableRequest special;
    special.name = n;
    special.value = out;
    return environment_->GetSpecialName(special) == 1;
}

// An enumeration lists the named children before the members the base class visits.
void GmvSprite::VisitMembers(const GASStringContext& c, GASMemberVisitor* v, uint32_t f) {
    if (f & GASVisit_Enumeration) displayList_.VisitNamedMembers(v);
    GmvScriptCharacter::VisitMembers(c, v, f);
}

// A null env falls back to the clip's own environment.
bool GmvSprite::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& n, GASScriptValue* out) {
    return GetMember(env ? env->GetContext() : environment_->GetContext(), n, out);
}

bool GmvSprite::DeleteMember(const GASStringContext& c, const GASInternedString& n) {
    const int number = LookupStandardMember(c, n);
    // Numbers 0 to 31 are handled by DeleteStandardMember. Any other name, including a higher
    // standard number, is deleted from the script object.
    if (number >= 0 && number <= 31) return DeleteStandardMember(number);
    GASScriptObject* o = QueryScriptObject();
    return o && o->DeleteMember(c, n);
}

bool GmvSprite::HasMember(const GASStringContext& c, const GASInternedString& n, bool p) {
    const int number = LookupStandardMember(c, n);
    // Standard numbers 0 to 31 always count as present, and so do named children, before the
    // script object is asked.
    if (number >= 0 && number <= 31) return true;
    if (FindChildByName(n)) return true;
    GASScriptObject* o = QueryScriptObject();
    return o && o->HasMember(c, n, p);
}

void GmvSprite::SetPrototype(const GASStringContext& c, GASScriptObject* p) {
    // The new prototype is referenced before the old one is released, so setting the same
    // prototype again does not free it in between.
    if (p) p->AddRef();
    if (prototype_) prototype_->Release();
    prototype_ = p;
    if (GASScriptObject* o = QueryScriptObject()) o->SetPrototype(c, p);
}

// Asking this question makes the script object if it does not exist yet.
bool GmvSprite::IsInstanceOf(const GASStringContext& c, const GASScriptObject* p, bool withInterfaces) {
    GASScriptObject* o = QueryScriptObject();
    return o && o->IsInstanceOf(c, p, withInterfaces);
}

// Returns the binding imported at importIndex only when its movie has at least one committed
// init-action frame. Otherwise it returns an empty reference, which also covers a missing binding,
// missing data or a missing definition.
GCountedRef<GmvMovieBinding> Gmv_ImportedWithInitActions(GmvMovieBinding* from, uint32_t importIndex) {
    GmvBindingData* data = from ? from->GetBindingData() : nullptr;
    if (!data) return GCountedRef<GmvMovieBinding>();
    GCountedRef<GmvMovieBinding> imported = data->GetImportedBinding(importIndex);
    GmvMovieDefinition* def = imported ? imported->GetDefinition() : nullptr;
    GmvMovieLoadData* load = def ? def->GetLoadData() : nullptr;
    if (!load || load->GetCommittedInitActionFrames() < 1) return GCountedRef<GmvMovieBinding>();
    return imported;
}

void GmvSprite::RunImportedInitActions(GmvMovieBinding* imported) { RunImportedInitActionsAt(imported, 0); }

// Runs the init actions of every loaded frame of an imported movie on this clip. An import tag
// found among them first runs that import's own init actions, then the walk goes on with the next
// tag in order.
void GmvSprite::RunImportedInitActionsAt(GmvMovieBinding* imported, int nesting) {
    // The loader refuses import cycles; the bound only keeps a broken binding table finite.
    constexpr int kMaxImportNesting = 32;
    GmvMovieDefinition* def = imported ? imported->GetDefinition() : nullptr;
    // Nesting 0 through 32 runs, so the walk reaches at most 33 bindings deep.
    if (!def || nesting > kMaxImportNesting) return;
    // The reference keeps the clip alive while the script it runs may remove it.
    AddRef();
    const uint32_t frames = def->GetLoadedFrameCount();
    for (uint32_t f = 0; f < frames; ++f) {
        GmvExecuteTagList tags;
        if (!def->GetInitActionTags(f, &tags)) continue;
        for (uint32_t i = 0; i < tags.Count; ++i) {
            if (auto* import = dynamic_cast<GmvImportExecuteTag*>(tags.Tags[i])) {
                const GCountedRef<GmvMovieBinding> next = Gmv_ImportedWithInitActions(imported, import->ImportIndex);
                // An import back to this clip's own binding is skipped, so its init actions are
                // not run again from here.
                if (next && next.Get() != GetBinding()) RunImportedInitActionsAt(next.Get(), nesting + 1);
                continue;
            }
            tags.Tags[i]->Execute(this, 0);
        }
    }
    MarkRootDirty();
    Release();
}

// Makes a class function's "prototype" member this clip's prototype. If the member is missing or
// is not an object, nothing changes.
void GmvSprite::AdoptClassPrototype(GASRunEnvironment* env, GASScriptObject* classFunction) {
    if (!env || !classFunction) return;
    const GASStringContext context = env->GetContext();
    GASScriptValue prototype;
    if (!classFunction->GetMember(context, env->GetBuiltin(GASBuiltin_prototype), &prototype)) return;
    if (GASScriptObject* p = prototype.ToObject(env)) SetPrototype(context, p);
}

bool GmvSprite::ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) {
    switch (number) {
    case 4:  // _currentframe
        // currentFrame_ counts from 0 and script counts from 1, so stored frame 0 reads as 1.
        out->SetNumber(double(currentFrame_ + 1));
        return true;
    case 5:  // _totalframes
        out->SetNumber(double(GetFrameCount()));
        return true;
    case 12:  // _framesloaded
        out->SetNumber(double(GetLoadedFrameCount()));
        return true;
    case 28:  // _lockroot
        out->SetBool((spriteFlags_ & Sprite_LockRoot) != 0);
        return true;
    case GmvMember_FocusEnabled:
    case GmvMember_TabChildren: {
        const uint8_t state = number == GmvMember_FocusEnabled ? focusEnabledState_ : tabChildrenState_;
        // 0 means never set, 1 means true and 2 means false, as WriteStandardMember stores them.
        if (state == 0) out->SetUndefined();
        else out->SetBool(state == 1);
        return true;
    }
    case GmvMember_Scale9Grid:
        // Older movies know no such member: theirs is an ordinary one.
        if (!environment_ || environment_->GetVersion() < 8) return false;
        return Scale9GridToValue(environment_, scale9Grid_, out);
    case GmvMember_HitArea:
        // With no hit area set, false lets GetMember look for an ordinary member of that name.
        if (!hitArea_) return false;
        out->SetCharacterRef(hitArea_);
        return true;
    case GmvMember_HitTestDisable:
        // When extensions are off, the name is treated as an ordinary member.
        if (!ExtensionsOn()) return false;
        out->SetBool(HasFlag(Flag_HitTestDisable));
        return true;
    default:
        return ReadCommonMember(number, out, fromGetProperty);
    }
}

bool GmvSprite::WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) {
    // Members common to all characters are tried first, so the cases below only see numbers the
    // base refused.
    if (WriteCommonMember(number, value, fromSetProperty)) return true;
    switch (number) {
    case 28: {
        const bool on = value.ToBool(environment_);
        // The cast is needed because ~ promotes the flags to int.
        spriteFlags_ = uint8_t(on ? spriteFlags_ | Sprite_LockRoot : spriteFlags_ & ~Sprite_LockRoot);
        return true;
    }
    case GmvMember_FocusEnabled:
        focusEnabledState_ = value.ToBool(environment_) ? 1 : 2;
        return true;
    case GmvMember_TabChildren:
        tabChildrenState_ = value.ToBool(environment_) ? 1 : 2;
        return true;
    case GmvMember_Scale9Grid: {
        if (!environment_ || environment_->GetVersion() < 8) return false;
        GASObjectInterface* rect =
            value.IsNull() || value.IsUndefined() ? nullptr : value.ToObjectInterface(environment_);
        if (!rect) {
            SetScale9Grid(nullptr);
            return true;
        }
        // Kept as x, y, width, height in twips, as the definition's grid.
        const GRect<float> grid = Scale9GridFromObject(environment_, rect);
        SetScale9Grid(&grid);
        return true;
    }
    case GmvMember_HitArea: {
        // A clip becomes the hit area; anything else clears it and is kept as a member.
        GmvScriptCharacter* c = environment_ ? value.ToCharacter(environment_) : nullptr;
        // Only a sprite is accepted. Any other value clears the hit area and returns false, so
        // SetMember also keeps the value as an ordinary member.
        GmvSprite* clip = c && c->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(c) : nullptr;
        SetHitArea(clip);
        return clip != nullptr;
    }
    case GmvMember_HitTestDisable:
        if (!ExtensionsOn()) return false;
        SetFlag(Flag_HitTestDisable, value.ToBool(environment_));
        return true;
    default:
        return false;
    }
}


// Copies geometry and handlers from the other character and marks the root dirty so the change is
// drawn.
void GmvSprite::CopyPlacementExtras(GmvScriptCharacter* other) {
    CopyGeometryAndHandlers(other);
    MarkRootDirty();
}

// ---- Script ---------------------------------------------------------------------------------

bool GmvSprite::RunActionBuffer(GASActionBlock* actions) {
    // Refused without an environment or block, or once the clip is unloaded. The reference keeps
    // the clip alive while its actions may remove it.
    if (!environment_ || !actions || HasStateFlag(State_Unloaded)) return false;
    AddRef();
    actions->ExecuteAll(environment_);
    Release();
    return true;
}

bool GmvSprite::InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) {
    if (!environment_ || HasStateFlag(State_Unloaded)) return false;
    GASScriptValue result;
    // The call's result is dropped, and the answer is only whether CallFunctionValue succeeded,
    // with this clip as "this".
    return environment_->CallFunctionValue(function, this, &result, args, int(count));
}

bool GmvSprite::InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) {
    if (!environment_ || !function || HasStateFlag(State_Unloaded)) return false;
    // The native callback is wrapped as a script function value, so it passes through the same
    // checks as InvokeFunction.
    GASScriptValue f = environment_->MakeNativeFunction(function);
    return InvokeFunction(f, args, count);
}

void GmvSprite::QueueActions(GASActionBlock* block, int priority) {
    // Nothing is queued without a root, or when the queue returns no entry. The block then never
    // runs.
    if (!root_ || !block) return;
    GmvScriptActionQueue::Entry* e = root_->GetActionQueue().InsertEntry(priority);
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Actions;
    e->SetTarget(this);
    e->SetActions(block);
}

void GmvSprite::QueueEvent(const GmvEventDesc& event, int priority) {
    if (!root_) return;
    GmvScriptActionQueue::Entry* e = root_->GetActionQueue().InsertEntry(priority);
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Event;
    e->SetTarget(this);
    e->event = event;
}

// A clip-event handler or a function member named for the event counts as a handler.
bool GmvSprite::HasEventHandler(const GmvEventDesc& event) {
    if (HasClipEventHandler(event)) return true;
    GASScriptValue method;
    return FindEventMethod(event, &method);
}

bool GmvSprite::ActsAsButton() {
    // Only an enabled clip that is not a level root (level_ below 0) can act as a button, and then
    // only if it handles a press, release, roll or drag event.
    if (!HasFlag(Flag_Enabled) || level_ >= 0) return false;
    static const uint32_t kButtonEvents[] = {GmvEvent_Press,   GmvEvent_Release,  GmvEvent_ReleaseOutside,
                                             GmvEvent_RollOver, GmvEvent_RollOut, GmvEvent_DragOver,
                                             GmvEvent_DragOut};
    for (uint32_t id : kButtonEvents)
        if (HasEventHandler(GmvEventDesc(id))) return true;
    return false;
}

// Only a sprite-definition clip with button label flags jumps. Press goes to "_down"; Release,
// RollOver and DragOut go to "_over"; ReleaseOutside and RollOut go to "_up", each only if that
// label flag is set. For example, a RollOver on a clip flagged with Label_Over jumps to its
// "_over" frame.
bool GmvSprite::ButtonLabelJump(uint32_t id) {
    if (!(spriteFlags_ & Sprite_FromSpriteDef)) return false;
    const uint8_t labels = static_cast<GmvSpriteDefinition*>(definition_)->GetButtonLabelFlags();
    if (!labels) return false;
    const char* label = nullptr;
    if (id == GmvEvent_Press && (labels & GmvSpriteDefinition::Label_Down)) label = "_down";
    if ((id == GmvEvent_Release || id == GmvEvent_RollOver || id == GmvEvent_DragOut) &&
        (labels & GmvSpriteDefinition::Label_Over))
        label = "_over";
    if ((id == GmvEvent_ReleaseOutside || id == GmvEvent_RollOut) && (labels & GmvSpriteDefinition::Label_Up))
        label = "_up";
    return label && GotoLabeledFrame(label, 0);
}

bool GmvSprite::HandleButtonEvent(const GmvEventDesc& event) {
    if (HasFlag(Flag_Enabled) && level_ < 0 && HandleEvent(event)) return true;
    // A clip that does not take the event passes it up the parent chain until a clip takes it or
    // the top is reached.
    return parent_ && parent_->HandleButtonEvent(event);
}

bool GmvSprite::HandleEvent(const GmvEventDesc& event) {
    // The label jump happens for every event, even one that is then refused or has no handler.
    ButtonLabelJump(event.id);
    // Key events count only from version 6 on, with a root whose focus rectangle is shown.
    if ((event.id == GmvEvent_KeyDown || event.id == GmvEvent_KeyUp) &&
        (!environment_ || environment_->GetVersion() < 6 || !root_ || !root_->HasFlag(MovieImpl::Flag_FocusRectShown)))
        return false;
    if (!HasEventHandler(event)) return false;
    // The event is only queued here. ExecuteEvent runs it later, and true means it was queued.
    QueueEvent(event, kPriorityFrame);
    return true;
}

// Runs an event that was queued earlier. A Load clears the queued mark and is dropped unless the
// clip has timeline control or has been allowed to dispatch Load.
bool GmvSprite::ExecuteEvent(const GmvEventDesc& event) {
    if (HasStateFlag(State_Unloaded)) return false;
    if (event.id == GmvEvent_Load) {
        SetStateFlag(State_LoadQueued, false);
        if (!QueryTimelineControl() && !(spriteFlags_ & Sprite_MayDispatchLoad)) return false;
    }
    // The reference holds the clip while handlers run script that may remove it.
    AddRef();
    bool handled = false;
    // A further mouse over a character runs no clip-event handler again.
    if (event.rollOverCount == 0 && environment_ && RunClipEventHandlers(environment_, event)) handled = true;
    GASScriptValue method;
    // Checked again because the clip-event handlers may have unloaded the clip.
    if (!HasStateFlag(State_Unloaded) && FindEventMethod(event, &method)) {
        const GASGlobalScope* scope = root_ ? root_->globalScope : nullptr;
        // With extensions in state 1, the handler gets mouse arguments from MouseEventArguments.
        // Without them a handler runs with no arguments, and only on the first roll-over.
        if (scope && scope->GetExtensionsState() == 1) {
            // A further mouse reaches only handlers that take both arguments.
            const auto* f = static_cast<const GASFunctionObject*>(method.GetFuncRefRaw().function);
            if (event.rollOverCount == 0 || (f && f->GetParameterCount() > 1)) {
                GASScriptValue args[2];
                handled = InvokeFunction(method, args, MouseEventArguments(event, args)) || handled;
            }
        } else if (event.rollOverCount == 0) {
            handled = InvokeFunction(method, nullptr, 0) || handled;
        }
    }
    if (event.id == GmvEvent_Unload && GetDepth() < -1) {
        // The handler the clip was parked for has run: now it goes for good.
        SetStateFlag(State_Unloaded, true);
        if (root_) root_->AddPendingRemoval(this);
    }
    Release();
    return handled;
}

// Key-press, initialize and construct events are never looked up as methods. The prototype is used
// while no script object exists, so this lookup never makes one. The member must be a function.
bool GmvSprite::FindEventMethod(const GmvEventDesc& event, GASScriptValue* out) {
    if (!environment_ || event.id == GmvEvent_KeyPress || event.id == GmvEvent_Initialize ||
        event.id == GmvEvent_Construct)
        return false;
    GASScriptObject* o = userObject_ ? userObject_ : prototype_;
    if (!o) return false;
    const GASInternedString name = GASEventId::GetFunctionName(event, environment_->GetStrings());
    // An empty name means the event has no method name.
    if (name.IsEmpty()) return false;
    return o->GetMember(environment_->GetContext(), name, out) && out->IsFunction();
}

// ---- Timeline -----------------------------------------------------------------------------

void GmvSprite::ExecuteFrameTags(uint32_t frame) {
    // Frames past the loaded count are ignored. Init actions run once per frame, before that
    // frame's tags, and only clips that keep a record of them run them at all. The frame's own
    // tags then run as timeline additions.
    if (!definition_ || frame >= GetLoadedFrameCount()) return;
    if (frame < initActionsDone_.size() && !initActionsDone_[frame]) {
        GmvExecuteTagList init;
        if (definition_->GetInitActionTags(frame, &init))
            for (uint32_t i = 0; i < init.Count; ++i) init.Tags[i]->Execute(this, 0);
        initActionsDone_[frame] = 1;
    }
    const GmvExecuteTagList tags = definition_->GetFrameTags(frame);
    for (uint32_t i = 0; i < tags.Count; ++i) tags.Tags[i]->Execute(this, Add_Timeline);
}

void GmvSprite::MarkTimelineChildren(uint32_t afterFrame) { displayList_.MarkTimelineObjectsAfter(afterFrame); }

// Skipped for a clip under noAdvance, a hidden clip or a parked clip. A stopped clip (playState_
// 1) only gets EnterFrame. A playing clip moves on one frame, and EnterFrame is queued before the
// new frame's tags run.
void GmvSprite::StepFrame(bool nextFrame, float) {
    if (HasFlag(Flag_NoAdvance) || HasFlag(Flag_NoInvisibleAdvance) || GetDepth() < -1) return;
    AddRef();
    if (nextFrame) GmvSpriteSounds::PurgeStoppedSounds(this);
    if (nextFrame) {
        if (playState_ == 1) {
            HandleEvent(GmvEventDesc(GmvEvent_EnterFrame));
        } else {
            const uint32_t previous = currentFrame_;
            const uint32_t total = GetFrameCount();
            const uint32_t loaded = GetLoadedFrameCount();
            bool hold = false;
            ++currentFrame_;
            // Example: total 10, loaded 4, currentFrame_ 3 becomes 4, which is at least loaded, so
            // the clip holds on frame 3 and neither EnterFrame nor tags run this time.
            if (loaded < total && currentFrame_ >= loaded) {
                // Still loading: wait on the last frame there is.
                currentFrame_ = loaded ? loaded - 1 : 0;
                hold = true;
            } else if (currentFrame_ >= total) {
                spriteFlags_ |= Sprite_Looped;
                currentFrame_ = 0;
                // A clip with 0 or 1 frames stops after its first loop and leaves the advance list
                // if the root drops it. Because its frame stays 0, only EnterFrame fires and no
                // tags run again.
                if (total < 2) {
                    playState_ = 1;
                    if (root_) root_->UpdateAdvanceMembership(this);
                } else {
                    MarkTimelineChildren(0);
                    MarkRootDirty();
                }
            }
            if (!hold) {
                if (currentFrame_ == previous) {
                    HandleEvent(GmvEventDesc(GmvEvent_EnterFrame));
                } else {
                    HandleEvent(GmvEventDesc(GmvEvent_EnterFrame));
                    ExecuteFrameTags(currentFrame_);
                }
                // Children marked when the clip looped are removed only after frame 0's tags have
                // run.
                if (currentFrame_ == 0) RemoveMarkedChildren();
            }
        }
    }
    Release();
}

// Returns the clip to frame 0 and sets it playing, and clears the looped mark and the roll-over
// count. Frame 0's tags run between marking the timeline children and removing the marked ones.
void GmvSprite::ResetToStart() {
    MarkTimelineChildren(0);
    currentFrame_ = 0;
    SetRollOverCount(0);
    spriteFlags_ = uint8_t((spriteFlags_ & ~Sprite_Looped) | Sprite_Built);
    playState_ = 0;
    ExecuteFrameTags(0);
    RemoveMarkedChildren();
    MarkRootDirty();
}

// Load is queued at frame priority when a clip-event handler exists and at late priority
// otherwise. The queued mark is cleared by ExecuteEvent, and PrepareUnload reads it. Frame 0's
// tags run right after queueing.
void GmvSprite::FireLoadEvent() {
    if (!root_) {
        GmvScriptCharacter::FireLoadEvent();
        return;
    }
    const GmvEventDesc load(GmvEvent_Load);
    const bool clipHandler = HasClipEventHandler(load);
    QueueEvent(load, clipHandler ? kPriorityFrame : kPriorityLate);
    SetStateFlag(State_LoadQueued, true);
    ExecuteFrameTags(0);
}

void GmvSprite::FireLevelLoadEvent() {
    // Runs only once per clip. Sprite_MayDispatchLoad lets ExecuteEvent run this Load even without
    // timeline control.
    if (spriteFlags_ & Sprite_LevelFirstFrameDone) return;
    spriteFlags_ |= Sprite_LevelFirstFrameDone | Sprite_MayDispatchLoad;
    ExecuteFrameTags(0);
    QueueEvent(GmvEventDesc(GmvEvent_Load), kPriorityLate);
}

// Gathers the tags of frames first up to end, capped at the loaded count, into one snapshot, sets
// currentFrame_ to end and then applies the whole snapshot at once.
void GmvSprite::SnapshotFrames(uint32_t first, uint32_t end, int mode) {
    GmvTimelineSnapshot snapshot(this, GmvTimelineSnapshot::Mode(mode));
    for (uint32_t f = first; f < end && f < GetLoadedFrameCount(); ++f) {
        const GmvExecuteTagList tags = definition_->GetFrameTags(f);
        for (uint32_t i = 0; i < tags.Count; ++i) tags.Tags[i]->AddToSnapshot(&snapshot, f);
    }
    currentFrame_ = end;
    snapshot.Apply();
}

// Clamps the target to the last loaded frame: with 10 loaded, a target of 20 gives end 9, and with
// none loaded end is 0. A backward jump rebuilds frames 0 to end-1 absolutely. A forward jump
// folds in the skipped frames relatively. Either way the end frame's tags then run and the clip
// stops.
void GmvSprite::JumpToFrame(uint32_t target) {
    if (!definition_) return;
    const uint32_t loaded = GetLoadedFrameCount();
    int64_t last = int64_t(loaded) - 1;
    if (int64_t(target) < last) last = target;
    const uint32_t end = last > 0 ? uint32_t(last) : 0;
    AddRef();
    // Example: from frame 7 to 3, children placed after frame 2 are marked, frames 0 to 2 are
    // rebuilt and frame 3's tags run. To frame 0, the marking happens but no rebuild runs before
    // frame 0's tags.
    if (end < currentFrame_) {
        MarkTimelineChildren(last < 1 ? 0 : end - 1);
        if (last >= 1)
            SnapshotFrames(0, end, GmvTimelineSnapshot::Mode_Absolute);
        else
            currentFrame_ = end;
        ExecuteFrameTags(end);
        RemoveMarkedChildren();
    } else if (currentFrame_ < end) {
        // Example: from frame 2 to 6, init actions of frames 3 to 5 run first, those frames' tags
        // are snapshotted and frame 6's tags run. From 2 to 3 only frame 3's tags run.
        if (last > 1 && currentFrame_ + 1 < end) {
            for (uint32_t f = currentFrame_ + 1; f < end; ++f) {
                if (f < initActionsDone_.size() && !initActionsDone_[f]) {
                    GmvExecuteTagList init;
                    if (definition_->GetInitActionTags(f, &init))
                        for (uint32_t i = 0; i < init.Count; ++i) init.Tags[i]->Execute(this, 0);
                    initActionsDone_[f] = 1;
                }
            }
            SnapshotFrames(currentFrame_ + 1, end, GmvTimelineSnapshot::Mode_Relative);
        }
        currentFrame_ = end;
        ExecuteFrameTags(end);
    }
    // Every jump leaves the clip stopped, and a live clip that is not parked is re-checked for the
    // advance list.
    playState_ = 1;
    if (root_ && GetDepth() >= -1 && !HasStateFlag(State_Unloaded)) root_->UpdateAdvanceMembership(this);
    Release();
}

bool GmvSprite::GotoLabeledFrame(const char* label, int offset) {
    uint32_t frame = 0;
    if (FindLabeledFrame(label, &frame, false)) {
        // The offset is added as a signed number, so label frame 4 with offset -1 jumps to frame
        // 3.
        JumpToFrame(uint32_t(int64_t(frame) + offset));
        return true;
    }
    // An unknown label is logged as a warning with the clip's target path, and false is returned.
    if (GmvLogSink* log = QueryLog()) {
        GString path;
        BuildTargetPath(&path);
        log->LogWarning("Error: %s, MovieImpl::GotoLabeledFrame('%s') unknown label\n", path.ToCStr(), label);
    }
    return false;
}

// Runs only the action tags of one loaded frame, on this clip. An out-of-range frame, the all-ones
// value or a missing root is logged and ignored.
void GmvSprite::CallFrame(uint32_t frame) {
    if (frame == 0xFFFFFFFFu || frame >= GetLoadedFrameCount() || !root_) {
        if (GmvLogSink* log = QueryLog()) {
            GString path;
            BuildTargetPath(&path);
            log->LogError("Error: %s, CallFrame('%d') - unknown frame\n", path.ToCStr(), int(frame));
        }
        return;
    }
    // A frame that calls itself nests one more run of its actions each time.
    std::optional<GASNestedBody> nested;
    if (environment_) {
        nested.emplace(environment_, "a frame called with the Call action");
        // If the nested body is not entered, the frame's actions are not run.
        if (!nested->Entered()) return;
    }
    GmvScriptActionQueue& queue = root_->GetActionQueue();
    uint32_t previous = 0;
    // Actions the called frame queues go into a new generation of the queue.
    const uint32_t id = queue.NewGeneration(&previous);
    const GmvExecuteTagList tags = definition_->GetFrameTags(frame);
    for (uint32_t i = 0; i < tags.Count; ++i)
        if (tags.Tags[i]->IsActionTag()) tags.Tags[i]->ExecuteActions(this);
    // The previous generation is restored before the new one runs, so everything the called frame
    // queued runs before CallFrame returns.
    queue.EndSession(previous);
    queue.ExecuteGeneration(id);
}

void GmvSprite::AssignPlayState(int state) {
    playState_ = state;
    // The advance list is updated only for a live clip that is not parked.
    if (root_ && GetDepth() >= -1 && !HasStateFlag(State_Unloaded)) root_->UpdateAdvanceMembership(this);
}

// Returns the change the advance list needs: 1 to add, -1 to remove, 0 to leave it. A clip needs
// advancing while playing, dragged, sounding or holding an EnterFrame handler. Example: a stopped
// clip in the list with none of these gives -1.
int GmvSprite::CheckAdvanceNeed(bool inList) const {
    const bool excluded = HasFlag(Flag_NoAdvance) || HasFlag(Flag_NoInvisibleAdvance) ||
                          HasStateFlag(State_RemoveMark) || HasStateFlag(State_Unloaded);
    if (excluded) return inList ? -1 : 0;
    const bool dragged = root_ && root_->GetDrag().character == this;
    bool need = playState_ == 0 || dragged || GmvSpriteSounds::HasChannels(this);
    if (!need) need = const_cast<GmvSprite*>(this)->HasEventHandler(GmvEventDesc(GmvEvent_EnterFrame));
    if (need) return inList ? 0 : 1;
    return inList ? -1 : 0;
}

void GmvSprite::AssignVisible(bool visible) {
    SetFlag(Flag_Visible, visible);
    // The clip counts as hidden for advancing only when it is invisible and the root has the
    // no-invisible-advance rule on.
    const bool hidden = !visible && root_ && root_->HasFlag(MovieImpl::Flag_NoInvisibleAdvance);
    if (hidden != HasFlag(Flag_NoInvisibleAdvance)) {
        SetFlag(Flag_NoInvisibleAdvance, hidden);
        if (root_) root_->UpdateAdvanceMembership(this);
        // Children are updated only when the bit changes, and not when the parent already carries
        // the bit.
        if (!parent_ || !parent_->HasFlag(Flag_NoInvisibleAdvance)) PropagateHiddenAdvance();
    }
    MarkRootDirty();
}

// Pauses or resumes this clip's sounds and then those of every sprite in its subtree.
void GmvSprite::PropagateSoundSetting(bool value) {
    GmvSpriteSounds::SetPaused(this, value);
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        GmvCharacter* c = displayList_.GetAt(i);
        if (c->QueryObjectType() == GASObjectType_Sprite) static_cast<GmvSprite*>(c)->PropagateSoundSetting(value);
    }
}

// Each script child that is not parked gets the bit when this clip has it or when own says the
// child has its own reason. pass is the method the child uses to carry the bit on to its own
// children.
void GmvSprite::HandDownToChildren(uint32_t flag, bool (*own)(const GmvScriptCharacter*, bool),
                                   void (GmvScriptCharacter::*pass)()) {
    const bool rule = root_ && root_->HasFlag(MovieImpl::Flag_NoInvisibleAdvance);
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        GmvCharacter* c = displayList_.GetAt(i);
        if (!c->IsScriptCharacter() || c->GetDepth() < -1) continue;
        auto* sc = static_cast<GmvScriptCharacter*>(c);
        HandDownAdvanceFlag(sc, flag, HasFlag(flag) || own(sc, rule), pass);
    }
}

void GmvSprite::PropagateHiddenAdvance() {
    // A child keeps the bit while its own invisibility holds it there.
    HandDownToChildren(
        Flag_NoInvisibleAdvance, [](const GmvScriptCharacter* c, bool rule) { return rule && !c->QueryVisible(); },
        &GmvScriptCharacter::PropagateHiddenAdvance);
}

void GmvSprite::PropagateNoAdvance() {
    // Only a clip's own script sets noAdvance on it; what a parent handed down goes with it.
    HandDownToChildren(Flag_NoAdvance, [](const GmvScriptCharacter*, bool) { return false; },
                       &GmvScriptCharacter::PropagateNoAdvance);
}

// ---- Life cycle ---------------------------------------------------------------------------

bool GmvSprite::PrepareUnload() {
    if (root_) root_->RemoveFromAllList(this);
    MarkRootDirty();
    bool allGone = true;
    for (size_t i = displayList_.GetCount(); i-- > 0;) {
        GmvCharacter* c = displayList_.GetAt(i);
        if (c->GetDepth() < -1) continue;
        if (!c->PrepareUnload()) allGone = false;
    }
    const GmvEventDesc unload(GmvEvent_Unload);
    if (allGone && !HasEventHandler(unload)) return true;
    // A Load still waiting without timeline control is queued again before the Unload.
    if (HasStateFlag(State_LoadQueued) && !QueryTimelineControl()) QueueEvent(GmvEventDesc(GmvEvent_Load), kPriorityFrame);
    QueueEvent(unload, kPriorityFrame);
    return false;
}

// Drops the hit area, every child and the all-list entry before the base unload. The reference
// object is then cut off, so script references to it find no character.
void GmvSprite::FireUnloadEvent() {
    SetHitArea(nullptr);
    MarkRootDirty();
    displayList_.Clear();
    if (root_) root_->RemoveFromAllList(this);
    GmvCharacter::FireUnloadEvent();
    if (reference_) reference_->character = nullptr;
}

void GmvSprite::DetachChild(GmvCharacter* child) {
    // A child that is not in the list is ignored. The reference TakeAt hands back is released.
    const int32_t i = displayList_.IndexOf(child);
    if (i < 0) return;
    displayList_.TakeAt(size_t(i))->Release();
    MarkRootDirty();
}

// The change mask is passed to the whole subtree.
void GmvSprite::NoteRenderChange(uint32_t mask) {
    GmvScriptCharacter::NoteRenderChange(mask);
    for (size_t i = 0; i < displayList_.GetCount(); ++i) displayList_.GetAt(i)->NoteRenderChange(mask);
}

void GmvSprite::RegisterCandidateListFont(GmvFontResource* font) {
    // Only a top clip at level 9999 with a root and a font resolver registers the font.
    if (!font || level_ != 9999 || GetParent() || !root_) return;
    GmvFontResolver* resolver = root_->GetFontResolver();
    if (!resolver) return;
    GCountedRef<GmvFontResource> drawn(font);
    const GmvFont* face = font->GetFont();
    // A placeholder font is looked up by name, keeping only its bold and italic flags. If that
    // lookup finds nothing, no font is registered.
    if (face && (face->GetFontFlags() & GmvFont::Font_Placeholder)) {
        // An import that never resolved has no glyphs: the font of its name is searched.
        GmvFontHandle* found =
            resolver->CreateFontHandle(face->GetName(), face->GetFontFlags() & (GmvFont::Font_Bold | GmvFont::Font_Italic));
        if (found) {
            drawn = GCountedRef<GmvFontResource>(found->GetFontResource());
            found->Release();
        }
        if (!drawn) return;
    }
    // The handle is registered under "$IMECandidateListFont" with the chosen font's binding, and
    // the local reference is released after the resolver takes it.
    auto* handle =
        new GmvFontHandle(resolver, drawn.Get(), 0, 1.0f, "$IMECandidateListFont", drawn->GetBinding());
    if (!handle) return;
    resolver->SetIMECandidateFont(handle);
    handle->Release();
}
