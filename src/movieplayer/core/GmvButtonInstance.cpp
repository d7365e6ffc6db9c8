/*
 * Brings a placed button to life from its definition: it keeps one child character per definition
 * record, in the same order, and creates or removes them so that only records shown in the current
 * mouse state or used for hit testing exist. Mouse, key and focus input all funnel into
 * HandleButtonEvent, which moves the mouse state through a transition table, plays a sound,
 * rebuilds the record characters and queues the definition's matching condition actions on the
 * parent clip. Bounds, hit tests and drawing each pick records by their state bits. Script access
 * goes through standard members first, then a lazily made script object or the Button prototype.
 */
#include "movieplayer/core/GmvButtonInstance.h"

#include <cstring>
#include <new>

#include "movieplayer/core/GmvButtonCharacterDef.h"
#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASEventId.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRootServices.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASGeomClasses.h"
#include "movieplayer/script/GASScriptObject.h"

namespace {

// The focus options of the Selection object: two-bit fields of the root's flag word.
constexpr int kOptionKeyboardPress = 26;
constexpr int kOptionNoFocusRollover = 28;

// Only a rectangle with both zero width and zero height counts as empty; a zero-width line with
// some height still joins a union.
bool IsEmptyRect(const GRect<float>& r) { return r.left == r.right && r.top == r.bottom; }

// Unions that skip empty rectangles; the first non-empty one starts the union.
void Unite(GRect<float>* all, bool* any, const GRect<float>& r) {
    if (!IsEmptyRect(r)) GRectEnclose(all, any, r);
}

// Maps the state index used by ComputeStateBounds (0 up, 1 over, 2 down, 3 hit test) to the
// in-memory bits, which run the other way: index 0 gives 0x8, index 3 gives 0x1.
const uint8_t kStateBits[] = {GmvButtonRecord::State_Up, GmvButtonRecord::State_Over, GmvButtonRecord::State_Down,
                              GmvButtonRecord::State_HitTest};

}  // namespace

GmvButtonInstance::GmvButtonInstance(GmvButtonCharacterDef* definition, GmvMovieBinding* binding,
                                     GmvScriptCharacter* parent, uint32_t id)
    : GmvScriptCharacter(binding, parent, id), definition_(definition) {
    // records_ is still empty here, so the grid change cannot reach any record character yet; the
    // grid is kept in a block the destructor frees.
    SetScale9Grid(definition_->GetScale9Grid());
    if (definition_->IsTrackAsMenu()) SetFlag(Flag_TrackAsMenu, true);
    // Slot i belongs to definition record i and stays null until that record's character is made;
    // the sizes must stay equal for the index pairing to hold.
    records_.assign(definition_->GetRecords().size(), nullptr);
    MovieImpl* root = QueryMovieRoot();
    GASRunEnvironment* env = QueryEnvironment();
    if (root && root->globalScope && env) {
        // The prototype gets its own reference, so it outlives later changes to the global scope.
        if (GASScriptObject* p = root->globalScope->GetBuiltinPrototypeRef(env, GASClass_Button)) {
            p->AddRef();
            prototype_ = p;
        }
    }
    // Built last, after the grid and prototype are set, so the first characters are those of the
    // up state plus every hit-test record.
    UpdateRecordCharacters();
}

GmvButtonInstance::~GmvButtonInstance() {
    if (scale9Grid_) GMemoryHeap::FreeBlock(scale9Grid_);
    if (scriptObject_) scriptObject_->Release();
    for (GmvCharacter*& c : records_) {
        if (!c) continue;
        // A record character still held elsewhere must not reach back into this button.
        c->SetParent(nullptr);
        c->Release();
        c = nullptr;
    }
}

GmvCharDefinition* GmvButtonInstance::QueryDefinition() const { return definition_; }

// Any mouse state other than down or over counts as up.
uint8_t GmvButtonInstance::CurrentStateBit() const {
    switch (mouseState_) {
    case MouseState_Down: return GmvButtonRecord::State_Down;
    case MouseState_Over: return GmvButtonRecord::State_Over;
    default: return GmvButtonRecord::State_Up;
    }
}

// ---- Record characters --------------------------------------------------------------------

void GmvButtonInstance::RemoveRecordCharacter(size_t i) {
    GmvCharacter* c = records_[i];
    if (!c) return;
    // A script child unloads only when its PrepareUnload agrees; other characters are just
    // dropped.
    if (c->IsScriptCharacter() && c->PrepareUnload()) c->FireUnloadEvent();
    // The slot is cleared before the release, which may destroy the character, so records_ never
    // holds a dead pointer.
    records_[i] = nullptr;
    c->Release();
}

void GmvButtonInstance::UpdateRecordCharacters() {
    const std::vector<GmvButtonRecord>& records = definition_->GetRecords();
    const uint8_t state = CurrentStateBit();
    auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
    for (size_t i = 0; i < records.size() && i < records_.size(); ++i) {
        const GmvButtonRecord& r = records[i];
        // A record is wanted when it shows in the current state or takes part in hit testing.
        // Example: states 0x5 (over and hit test) in the up state (0x8) stays wanted through the
        // hit-test bit; states 0x2 (down) in the up state is removed.
        const bool wanted = (r.states & (state | GmvButtonRecord::State_HitTest)) != 0;
        if (records_[i] && !wanted) RemoveRecordCharacter(i);
        // Any failure below leaves the slot null, and the next call tries again for a still-wanted
        // record.
        if (records_[i] || !wanted || r.characterId == GmvButtonRecord::kNoCharacter) continue;
        GmvResolvedResource resolved;
        if (!binding_ || !binding_->GetCharacterDef(r.characterId, &resolved) || !resolved.Resource) continue;
        auto* def = static_cast<GmvCharDefinition*>(resolved.Resource.Get());
        // A resource resolved from another binding creates its character with that binding,
        // otherwise the button's own.
        GmvMovieBinding* binding = resolved.Binding ? resolved.Binding.Get() : binding_.Get();
        GmvCreationScope making(this, r.characterId);
        if (!making.Allowed()) continue;
        GmvCharacter* c = def->CreateCharacterInstance(this, r.characterId, binding);
        if (!c) continue;
        records_[i] = c;
        c->SetDepth(r.depth);
        c->SetLocalMatrix(r.matrix);
        c->SetColorTransform(r.colorTransform);
        c->AssignBlendMode(r.blendMode);
        // The nearest ancestor with a grid of its own maps the character.
        c->SetStateFlag(State_Scale9, false);
        // The walk starts at the button itself, so its own grid counts before any ancestor's.
        for (GmvCharacter* up = this; up; up = up->GetParent()) {
            if (!up->QueryScale9Grid()) continue;
            c->SetStateFlag(State_Scale9, true);
            c->RefreshScale9Flag();
            break;
        }
        if (!c->IsScriptCharacter()) continue;
        auto* sc = static_cast<GmvScriptCharacter*>(c);
        // An exported clip gets the class registered for its name (now or when it runs).
        if (root && sc->QueryObjectType() == GASObjectType_Sprite && parent_ &&
            parent_->QueryObjectType() == GASObjectType_Sprite)
            static_cast<GmvSprite*>(parent_)->QueueConstruction(static_cast<GmvSprite*>(sc), def, binding, nullptr,
                                                                true);
        // Registration with the root happens before the load event, so handlers see a character
        // already listed for advancing.
        if (root) {
            root->AddToAllList(sc);
            root->UpdateAdvanceMembership(sc);
        }
        sc->FireLoadEvent();
    }
}

// ---- Bounds and hits ----------------------------------------------------------------------

GRect<float>* GmvButtonInstance::ComputeRecordBounds(GRect<float>* out, const GMatrix2D& matrix, size_t i) {
    // A record without a character contributes the default rectangle, which Unite then skips as
    // empty.
    GmvCharacter* c = GetRecordCharacter(i);
    if (!c) {
        *out = GRect<float>();
        return out;
    }
    GMatrix2D m = matrix;
    // The child's own matrix goes after the caller's, so the result is in the caller's space.
    m.Prepend(c->GetMatrix());
    return c->ComputeBounds(out, m);
}

GRect<float>* GmvButtonInstance::ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) {
    const std::vector<GmvButtonRecord>& records = definition_->GetRecords();
    const uint8_t state = CurrentStateBit();
    GRect<float> all;
    bool any = false;
    for (size_t i = 0; i < records.size(); ++i) {
        // Only the current mouse state counts here; a record that only carries the hit-test bit
        // adds nothing even though its character exists.
        if (!(records[i].states & state)) continue;
        GRect<float> b;
        Unite(&all, &any, *ComputeRecordBounds(&b, matrix, i));
    }
    *out = all;
    return out;
}

GRect<float>* GmvButtonInstance::ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) {
    GRect<float> all;
    bool any = false;
    // Unlike ComputeBounds, every existing record character counts, whatever its state bits,
    // hit-test-only ones included.
    for (size_t i = 0; i < records_.size(); ++i) {
        GmvCharacter* c = records_[i];
        if (!c) continue;
        GMatrix2D m = matrix;
        m.Prepend(c->GetMatrix());
        GRect<float> b;
        Unite(&all, &any, *c->ComputeRectBounds(&b, m));
    }
    *out = all;
    return out;
}

GRect<float>* GmvButtonInstance::ComputeStateBounds(GRect<float>* out, const GMatrix2D& matrix, uint32_t state) {
    GRect<float> all;
    bool any = false;
    // An index of 4 or more gives the union with no members.
    if (state < 4) {
        const std::vector<GmvButtonRecord>& records = definition_->GetRecords();
        for (size_t i = 0; i < records.size(); ++i) {
            if (!(records[i].states & kStateBits[state])) continue;
            GRect<float> b;
            Unite(&all, &any, *ComputeRecordBounds(&b, matrix, i));
        }
    }
    *out = all;
    return out;
}

GRect<float>* GmvButtonInstance::ComputeFocusBounds(GRect<float>* out) {
    // Counts down 3, 2, 1, 0: the hit-test area is tried first, then down, over and up, and the
    // first non-empty union is the focus rectangle.
    for (uint32_t state = 4; state-- > 0;) {
        ComputeStateBounds(out, GMatrix2D(), state);
        if (!IsEmptyRect(*out)) return out;
    }
    return ComputeBounds(out, GMatrix2D());
}

bool GmvButtonInstance::HitTestRecords(const GPoint<float>& point, uint32_t flags) {
    const std::vector<GmvButtonRecord>& records = definition_->GetRecords();
    for (size_t i = 0; i < records.size() && i < records_.size(); ++i) {
        GmvCharacter* c = records_[i];
        if (!c || records[i].characterId == GmvButtonRecord::kNoCharacter ||
            !(records[i].states & GmvButtonRecord::State_HitTest))
            continue;
        // Flag bit 2 asks to ignore invisible characters.
        if ((flags & 2) && !c->QueryVisible()) continue;
        GPoint<float> local;
        // The point is in button space; each child's inverse matrix brings it into that child's
        // space.
        c->GetMatrix().TransformByInverse(&local, point);
        if (c->HitTestLocalPoint(local, flags)) return true;
    }
    return false;
}

bool GmvButtonInstance::HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) {
    if (HasFlag(Flag_HitTestDisable) || ((flags & 2) && !QueryVisible())) return false;
    // Without a scale-9 mapping the visible bounds of the current state act as a first filter: a
    // point outside them misses even if a hit-test record would cover it. Flag bit 1 asks for a
    // shape test; without it, being inside the bounds is a hit.
    if (!HasStateFlag(State_Scale9)) {
        GRect<float> b;
        ComputeBounds(&b, GMatrix2D());
        if (point.x < b.left || point.x > b.right || point.y < b.top || point.y > b.bottom) return false;
        if (!(flags & 1)) return true;
    }
    return HitTestRecords(point, flags);
}

// The point arrives in the parent's space. The answer is always the button itself, never one of
// its record characters, and the test always uses the hit-test records' shapes.
GmvCharacter* GmvButtonInstance::FindMouseTarget(const GPoint<float>& point, bool, const GmvCharacter* ignore) {
    if (!QueryVisible() || ignore == this) return nullptr;
    GPoint<float> local;
    matrix_.TransformByInverse(&local, point);
    return HitTestRecords(local, 1) ? this : nullptr;
}

// ---- Drawing ------------------------------------------------------------------------------

void GmvButtonInstance::Render(GmvDisplayContext* context) {
    const std::vector<GmvButtonRecord>& records = definition_->GetRecords();
    // With no records the context is left as is and the display hook is not called.
    if (records.empty()) return;
    const GMatrix2D savedMatrix = context->matrix;
    const GmvColorTransform savedCxform = context->colorTransform;
    const GMatrix2D savedParentMatrix = context->parentMatrix;
    const GmvColorTransform savedParentCxform = context->parentColorTransform;
    const uint8_t state = CurrentStateBit();
    for (size_t i = 0; i < records.size() && i < records_.size(); ++i) {
        GmvCharacter* c = records_[i];
        // Hit-test-only records have characters but are never drawn, since only the current
        // state's bit is checked.
        if (!c || !(records[i].states & state)) continue;
        // The context holds the button's world transforms; each record puts its own on top.
        context->parentMatrix = savedMatrix;
        context->matrix = savedMatrix;
        context->matrix.Prepend(c->GetMatrix());
        context->parentColorTransform = savedCxform;
        context->colorTransform = savedCxform;
        context->colorTransform.Concatenate(c->GetColorTransform());
        // The record's filters are assigned to its character on every draw.
        if (records[i].filters) c->AssignFilters(records[i].filters.Get());
        GRenderBackend* renderer = context->renderer;
        // The blend mode is pushed and popped around each child so siblings do not inherit it.
        if (renderer) renderer->PushBlend(c->QueryBlendMode());
        c->Render(context);
        if (renderer) renderer->PopBlend();
    }
    // Restoring all four values hands the caller back the context exactly as it came in.
    context->matrix = savedMatrix;
    context->colorTransform = savedCxform;
    context->parentMatrix = savedParentMatrix;
    context->parentColorTransform = savedParentCxform;
    InvokeDisplayHook();
}

// ---- State --------------------------------------------------------------------------------

void GmvButtonInstance::SetScale9Grid(const GRect<float>* grid) {
    const bool had = scale9Grid_ != nullptr;
    StoreScale9Grid(&scale9Grid_, grid);
    MarkRootDirty();
    // Children are refreshed only when a grid appears or disappears; replacing one grid by another
    // leaves their flag as it was.
    if (had != (scale9Grid_ != nullptr)) RefreshScale9Flag();
}

void GmvButtonInstance::RefreshScale9Flag() {
    // Record characters are mapped when the button either inherits scale-9 mapping or has its own
    // grid, and each child passes the flag on to its own children.
    const bool on = HasStateFlag(State_Scale9) || scale9Grid_;
    for (GmvCharacter* c : records_) {
        if (!c) continue;
        c->SetStateFlag(State_Scale9, on);
        c->RefreshScale9Flag();
    }
}

void GmvButtonInstance::AssignVisible(bool visible) {
    const bool hiddenBefore = HasFlag(Flag_NoInvisibleAdvance);
    SetFlag(Flag_Visible, visible);
    const MovieImpl* root = QueryMovieRoot();
    // Advancing stops only for a hidden button whose root asks for that.
    SetFlag(Flag_NoInvisibleAdvance, !visible && root && root->HasFlag(MovieImpl::Flag_NoInvisibleAdvance));
    // The change is handed down only when it happened and the parent does not already carry the
    // flag itself.
    if (hiddenBefore != HasFlag(Flag_NoInvisibleAdvance) && parent_ && !parent_->HasFlag(Flag_NoInvisibleAdvance))
        PropagateHiddenAdvance();
    MarkRootDirty();
}

void GmvButtonInstance::PropagateAdvanceFlag(uint32_t flag, void (GmvScriptCharacter::*propagate)()) {
    for (GmvCharacter* c : records_)
        if (c && c->IsScriptCharacter())
            HandDownAdvanceFlag(static_cast<GmvScriptCharacter*>(c), flag, HasFlag(flag), propagate);
}

void GmvButtonInstance::PropagateHiddenAdvance() {
    PropagateAdvanceFlag(Flag_NoInvisibleAdvance, &GmvScriptCharacter::PropagateHiddenAdvance);
}

void GmvButtonInstance::PropagateNoAdvance() { PropagateAdvanceFlag(Flag_NoAdvance, &GmvScriptCharacter::PropagateNoAdvance); }

void GmvButtonInstance::NoteRenderChange(uint32_t mask) {
    // The base class is told first, then each record character with the same mask.
    GmvScriptCharacter::NoteRenderChange(mask);
    for (GmvCharacter* c : records_)
        if (c) c->NoteRenderChange(mask);
}

void GmvButtonInstance::ResetToStart() {
    // The state goes back to up and the roll-over count to zero; the record characters are reset
    // in place rather than rebuilt.
    mouseState_ = MouseState_Up;
    rollOverCount_ = 0;
    for (GmvCharacter* c : records_)
        if (c) c->ResetToStart();
    MarkRootDirty();
}

bool GmvButtonInstance::PrepareUnload() {
    // Always agrees to unload, so removing this button as a record of another button fires its
    // unload event.
    if (auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot())) root->RemoveFromAllList(this);
    MarkRootDirty();
    return true;
}

void GmvButtonInstance::FireUnloadEvent() {
    // Record characters unload first, each through RemoveRecordCharacter.
    for (size_t i = 0; i < records_.size(); ++i) RemoveRecordCharacter(i);
    if (auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot())) root->RemoveFromAllList(this);
    // A focused button that goes leaves the root's focus record empty, as a clip does: the
    // record holds it weakly and an unloaded character counts as none, so nobody is told.
    GmvCharacter::FireUnloadEvent();
    // Cleared after the base unload so that name references to the button resolve to nothing from
    // now on.
    if (reference_) reference_->character = nullptr;
}

void GmvButtonInstance::AssignName(const GASInternedString& name) { AssignNameReference(name); }
void GmvButtonInstance::AssignPlacedName(const GASInternedString& name) {
    AssignName(name);
    // The placed name is also kept on the reference, apart from any later renaming.
    if (reference_) reference_->placedName = name;
}

void GmvButtonInstance::CopyPlacementExtras(GmvScriptCharacter* other) {
    CopyGeometryAndHandlers(other);
    MarkRootDirty();
}

// ---- Focus --------------------------------------------------------------------------------

uint32_t GmvButtonInstance::FocusOption(int shift) const {
    const MovieImpl* root = QueryMovieRoot();
    // Reads the two-bit field at the given shift; without a root every option reads 0. Example:
    // bits 28 and 29 holding 01 give 1 for kOptionNoFocusRollover.
    return root ? (root->flags >> shift) & 3u : 0u;
}

bool GmvButtonInstance::IsFocusedWithRect() const {
    MovieImpl* root = QueryMovieRoot();
    GASRootServices* services = GASGetRootServices(root);
    return services && services->GetFocusedCharacter() == this && root->HasFlag(MovieImpl::Flag_FocusRectShown);
}

bool GmvButtonInstance::QueryTabbable() const {
    if (!QueryVisible()) return false;
    // An explicitly set tabEnabled wins; otherwise the Button prototype's value decides.
    if (HasFlag(Flag_TabEnabledDefined)) return HasFlag(Flag_TabEnabled);
    return ReadPrototypeFlag(prototype_, "tabEnabled") != 0;
}

void GmvButtonInstance::OnFocusChange(int kind, GmvScriptCharacter* other, uint32_t) { RunFocusHandler(kind, other); }

void GmvButtonInstance::OnKeyboardFocusGained() {
    // Keyboard focus counts as a roll-over unless option value 1 turns that off.
    if (FocusOption(kOptionNoFocusRollover) != 1) HandleButtonEvent(GmvEventDesc(GmvEvent_RollOver));
}

bool GmvButtonInstance::OnKeyboardFocusLost(GmvScriptCharacter*, uint32_t) {
    const MovieImpl* root = QueryMovieRoot();
    // A roll-out is sent only while the focus rectangle shows; the return is true in every case.
    if (root && root->HasFlag(MovieImpl::Flag_FocusRectShown) && FocusOption(kOptionNoFocusRollover) != 1)
        HandleButtonEvent(GmvEventDesc(GmvEvent_RollOut));
    return true;
}

// ---- Events -------------------------------------------------------------------------------

void GmvButtonInstance::QueueEvent(const GmvEventDesc& event) {
    auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
    GmvScriptActionQueue::Entry* e = root ? root->GetActionQueue().InsertEntry(kActionList) : nullptr;
    // Without a root or a free queue entry the event is dropped silently.
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Event;
    e->SetTarget(this);
    e->event = event;
}

bool GmvButtonInstance::FindEventMethod(const GmvEventDesc& event, GASScriptValue* out) {
    GASRunEnvironment* env = QueryEnvironment();
    GASScriptObject* o = scriptObject_ ? scriptObject_ : prototype_;
    // Key presses never map to a method; the button's own object is searched first, the prototype
    // only when no such object exists.
    if (!env || !o || event.id == GmvEvent_KeyPress) return false;
    const GASInternedString name = GASEventId::GetFunctionName(event, env->GetStrings());
    if (name.IsEmpty()) return false;
    return o->GetMember(env->GetContext(), name, out) && out->IsFunction();
}

bool GmvButtonInstance::HandleButtonEvent(const GmvEventDesc& event) {
    // A disabled button neither changes state nor runs actions or methods.
    if (!HasFlag(Flag_Enabled)) return false;
    bool handled = false;
    // State, sound and condition actions follow only events with a zero roll-over count; script
    // methods are looked at for every event.
    if (event.rollOverCount == 0) {
        // Each event's new state, the condition bits it tests and the sound it plays.
        struct Transition {
            uint32_t event, state, conditions, sound;
        };
        static const Transition kTransitions[] = {
            {GmvEvent_RollOver, MouseState_Over, GmvButtonAction::Cond_IdleToOverUp, 1},
            {GmvEvent_RollOut, MouseState_Up, GmvButtonAction::Cond_OverUpToIdle, 0},
            {GmvEvent_Press, MouseState_Down, GmvButtonAction::Cond_OverUpToOverDown, 2},
            {GmvEvent_Release, MouseState_Over, GmvButtonAction::Cond_OverDownToOverUp, 3},
            {GmvEvent_DragOut, MouseState_Over, GmvButtonAction::Cond_OverDownToOutDown, GmvButtonSoundDef::kNoSound},
            {GmvEvent_DragOver, MouseState_Down, GmvButtonAction::Cond_OutDownToOverDown, GmvButtonSoundDef::kNoSound},
            {GmvEvent_ReleaseOutside, MouseState_Up, GmvButtonAction::Cond_OutDownToIdle, GmvButtonSoundDef::kNoSound},
        };
        uint32_t conditions = 0;
        uint32_t state = mouseState_;
        uint32_t sound = GmvButtonSoundDef::kNoSound;
        // An event not in the table, such as a key press, keeps the current state with no
        // condition bits and the kNoSound index.
        for (const Transition& t : kTransitions) {
            if (t.event != event.id) continue;
            // A menu shows its up state when the pressed mouse leaves it.
            state = t.event == GmvEvent_DragOut && HasFlag(Flag_TrackAsMenu) ? uint32_t(MouseState_Up) : t.state;
            conditions = t.conditions;
            sound = t.sound;
        }
        mouseState_ = state;
        // Without an audio library there is no sound definition and nothing plays.
        if (GmvButtonSoundDef* sounds = definition_->GetSoundDef()) sounds->Play(sound, this);
        // The record characters are rebuilt right after the state change, so the next draw and hit
        // test see the new state.
        UpdateRecordCharacters();
        MarkRootDirty();
        const uint32_t key = event.id == GmvEvent_KeyPress ? uint32_t(GASEventId::GetKeyPressCode(event)) : 0;
        if (parent_ && parent_->QueryObjectType() == GASObjectType_Sprite) {
            auto* clip = static_cast<GmvSprite*>(parent_);
            for (const GmvButtonAction& a : definition_->GetActions()) {
                // Key bits are masked off the transition test. A key action matches by code:
                // conditions 0x1A00 hold (0x1A00 & 0xFE00) >> 9 = 13, so it runs for a key press
                // with code 13.
                const bool matches =
                    (a.conditions & conditions & ~uint32_t(GmvButtonAction::Cond_KeyMask)) != 0 ||
                    (key != 0 && ((a.conditions & GmvButtonAction::Cond_KeyMask) >> GmvButtonAction::kKeyShift) == key);
                if (!matches) continue;
                // Actions are queued on the parent clip, not run here; empty action data is
                // skipped, and the local block reference is dropped once queued.
                for (GASActionData* data : a.actions) {
                    if (data->GetLength() == 0) continue;
                    GASActionBlock* block = new GASActionBlock(data);
                    clip->QueueActions(block, kActionList);
                    block->Release();
                }
                // Counts as handled when the matching entry lists any action data, even if every
                // one was empty.
                if (!a.actions.empty()) handled = true;
            }
        }
    }
    GASScriptValue method;
    if (FindEventMethod(event, &method)) {
        QueueEvent(event);
        handled = true;
    }
    return handled;
}

bool GmvButtonInstance::HandleKeyEvent(const GmvEventDesc& event, int* handledMask) {
    GASRunEnvironment* env = QueryEnvironment();
    GASScriptValue method;
    // Key-down and key-up methods are queued only for content version 6 or later and only on a
    // button that has focus with the rectangle shown.
    if ((event.id == GmvEvent_KeyDown || event.id == GmvEvent_KeyUp) && env && env->GetVersion() > 5 &&
        IsFocusedWithRect() && FindEventMethod(event, &method))
        QueueEvent(event);
    // Only key-down goes on to key-press actions and to keyboard clicking; other key events report
    // true at once.
    if (event.id != GmvEvent_KeyDown) return true;
    // Bit 1 of the shared mask marks that some button already ran key-press actions for this key,
    // so later buttons skip theirs.
    if (handledMask && !(*handledMask & 1)) {
        if (HandleButtonEvent(GmvEventDesc::KeyPressOf(event))) *handledMask |= 1;
    }
    // Enter (13) or space (32) clicks a focused button when it has a focus rectangle or the
    // keyboard-press option is 1.
    if (IsFocusedWithRect() && (event.keyCode == 13 || event.keyCode == 32) &&
        (QueryFocusRect() || FocusOption(kOptionKeyboardPress) == 1)) {
        // What a zero-time tick would achieve between press and release, without entering
        // the tick again from its own input step: the press's actions run first.
        AddRef();
        HandleButtonEvent(GmvEventDesc(GmvEvent_Press));
        if (auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot())) root->ExecuteActionQueue();
        HandleButtonEvent(GmvEventDesc(GmvEvent_Release));
        Release();
    }
    return true;
}

bool GmvButtonInstance::DispatchMouseEvent(const GmvEventDesc& event) {
    if (event.id == GmvEvent_MouseMove) {
        const MovieImpl* root = QueryMovieRoot();
        GASRootServices* services = GASGetRootServices(const_cast<MovieImpl*>(root));
        float x = 0, y = 0;
        uint32_t buttons = 0;
        // On mouse moves the drag follows mouse 0's position before the event itself is handled.
        if (services && services->GetMouseState(0, &x, &y, &buttons)) FollowDrag(x, y);
    }
    return HandleEvent(event);
}

bool GmvButtonInstance::ExecuteEvent(const GmvEventDesc& event) {
    // An unloaded button runs no handlers.
    if (HasStateFlag(State_Unloaded)) return false;
    GASScriptValue method;
    if (!FindEventMethod(event, &method)) return false;
    // Without extensions only the primary event (roll-over count zero) calls the method, with no
    // arguments; with extensions up to two mouse arguments are built and their count passed.
    if (!ExtensionsOn()) return event.rollOverCount == 0 && InvokeFunction(method, nullptr, 0);
    GASScriptValue args[2];
    return InvokeFunction(method, args, MouseEventArguments(event, args));
}

bool GmvButtonInstance::InvokeFunction(const GASScriptValue& function, const GASScriptValue* args, uint32_t count) {
    GASRunEnvironment* env = QueryEnvironment();
    if (!env || HasStateFlag(State_Unloaded)) return false;
    // Held across the call because the called code may unload or release the button; the
    // function's result is discarded and only the call's success is returned.
    AddRef();
    GASScriptValue result;
    const bool ok = env->CallFunctionValue(function, this, &result, args, int(count));
    Release();
    return ok;
}

bool GmvButtonInstance::InvokeNative(GASNativeCallback function, const GASScriptValue* args, uint32_t count) {
    GASRunEnvironment* env = QueryEnvironment();
    if (!env || !function) return false;
    // The native callback is wrapped into a script function value and called with the button as
    // this.
    return InvokeFunction(env->MakeNativeFunction(function), args, count);
}

int GmvButtonInstance::QueryCursorType() const {
    GASRunEnvironment* env = QueryEnvironment();
    // A disabled button or one without an environment shows the arrow.
    if (!env || !HasFlag(Flag_Enabled)) return GmvCursor_Arrow;
    // An explicitly set useHandCursor wins; otherwise the member is read from the script object or
    // prototype, and a missing member means arrow.
    if (HasFlag(Flag_UseHandCursorDefined)) return HasFlag(Flag_UseHandCursor) ? GmvCursor_Hand : GmvCursor_Arrow;
    GASScriptObject* o = scriptObject_ ? scriptObject_ : prototype_;
    GASScriptValue v;
    if (!o || !o->GetMember(env->GetContext(), env->GetStrings()->Intern("useHandCursor"), &v)) return GmvCursor_Arrow;
    return v.ToBool(env) ? GmvCursor_Hand : GmvCursor_Arrow;
}

// ---- Members ------------------------------------------------------------------------------

bool GmvButtonInstance::ReadStandardMember(int number, GASScriptValue* out, bool fromGetProperty) {
    if (ReadCommonMember(number, out, fromGetProperty)) return true;
    GASRunEnvironment* env = QueryEnvironment();
    if (!env) return false;
    // scale9Grid exists as a standard member only for version 8 content; hitTestDisable only with
    // extensions on.
    if (number == kMemberScale9Grid && env->GetVersion() >= 8) return Scale9GridToValue(env, scale9Grid_, out);
    if (number == kMemberHitTestDisable && ExtensionsOn()) {
        out->SetBool(HasFlag(Flag_HitTestDisable));
        return true;
    }
    return false;
}

bool GmvButtonInstance::WriteStandardMember(int number, const GASScriptValue& value, bool fromSetProperty) {
    GASRunEnvironment* env = QueryEnvironment();
    if (WriteCommonMember(number, value, fromSetProperty)) return true;
    if (!env) return false;
    if (number == kMemberScale9Grid && env->GetVersion() >= 8) {
        // Null, undefined or any object that is not a Rectangle clears the grid, and the write
        // still counts as done.
        GASObjectInterface* rect = value.IsNull() || value.IsUndefined() ? nullptr : value.ToObjectInterface(env);
        if (!rect || rect->GetObjectType() != GASObjectType_Rectangle) {
            SetScale9Grid(nullptr);
            return true;
        }
        const GRect<float> grid = Scale9GridFromObject(env, rect);
        SetScale9Grid(&grid);
        return true;
    }
    if (number == kMemberHitTestDisable && ExtensionsOn()) {
        SetFlag(Flag_HitTestDisable, value.ToBool(env));
        return true;
    }
    return false;
}

namespace {
// The button's own script object: calls made through it (watch points, setters) run with
// the button as `this` while the button lives.
class GASButtonObject : public GASScriptObject {
public:
    GASButtonObject(GASRefCountCollector* collector, GmvButtonInstance* button)
        : GASScriptObject(collector), button_(button) {}
    int GetObjectType() const override { return GASObjectType_ButtonObject; }
    GmvScriptCharacter* QueryCharacter() const override { return button_.Get(); }

private:
    // A weak reference, so the script object never keeps the button alive.
    GWeakRef<GmvButtonInstance> button_;
};
}  // namespace

GASScriptObject* GmvButtonInstance::QueryScriptObject() {
    auto* root = dynamic_cast<GmvMovieRoot*>(QueryMovieRoot());
    // Made on first need and only while a root exists; a prototype known by then is attached, and
    // later prototypes are passed on by SetPrototype.
    if (!scriptObject_ && root) {
        scriptObject_ = new GASButtonObject(root->GetCollector(), this);
        GASRunEnvironment* env = QueryEnvironment();
        if (prototype_ && env) scriptObject_->SetPrototype(env->GetContext(), prototype_);
    }
    return scriptObject_;
}

bool GmvButtonInstance::SetMember(const GASStringContext& c, const GASInternedString& n, const GASScriptValue& v,
                                  uint8_t f) {
    const int number = LookupStandardMember(c, n);
    GASScriptValue value = v;
    // A watch may replace the value; the replacement is what gets written.
    const bool watched = RunMemberWatch(number, n, v, &value);
    // Standard members are written on the button itself and never reach the script object.
    if (number >= 0 && WriteStandardMember(number, value, false)) return true;
    if (GASRunEnvironment* env = QueryEnvironment()) ApplyExtensionMember(number, value, env);
    // Writing a non-standard member creates the script object if there is none yet, whereas
    // reading falls back to the prototype without creating it.
    GASScriptObject* o = QueryScriptObject();
    return o && (watched ? o->SetMemberAfterWatch(c, n, value, f) : o->SetMember(c, n, value, f));
}

bool GmvButtonInstance::GetMember(const GASStringContext& c, const GASInternedString& n, GASScriptValue* out) {
    const int number = LookupStandardMember(c, n);
    if (number >= 0 && ReadStandardMember(number, out, false)) return true;
    GASScriptObject* o = scriptObject_ ? scriptObject_ : prototype_;
    if (o && o->GetMember(c, n, out)) return true;
    // "_global" resolves to the global object only when no member of that name was found.
    if (std::strcmp(n.ToCStr(), "_global") == 0) {
        GASRunEnvironment* env = QueryEnvironment();
        if (GASScriptObject* global = env ? env->GetGlobalObject() : nullptr) {
            out->SetObject(global);
            return true;
        }
    }
    return false;
}

bool GmvButtonInstance::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& n, GASScriptValue* out) {
    // Without a given environment the button's own is used; with neither the lookup fails.
    GASRunEnvironment* own = env ? env : QueryEnvironment();
    return own && GetMember(own->GetContext(), n, out);
}

bool GmvButtonInstance::DeleteMember(const GASStringContext& c, const GASInternedString& n) {
    const int number = LookupStandardMember(c, n);
    // Standard numbers 0 to 31 whose mask bit is set are deleted as standard members; all other
    // names go to the script object.
    if (number >= 0 && number < 32 && (kMemberMask & (1u << number))) return DeleteStandardMember(number);
    GASScriptObject* o = QueryScriptObject();
    return o && o->DeleteMember(c, n);
}

bool GmvButtonInstance::HasMember(const GASStringContext& c, const GASInternedString& n, bool p) {
    const int number = LookupStandardMember(c, n);
    // A standard member in the mask is always reported as present, whatever its value.
    if (number >= 0 && number < 32 && (kMemberMask & (1u << number))) return true;
    GASScriptObject* o = scriptObject_ ? scriptObject_ : prototype_;
    return o && o->HasMember(c, n, p);
}

void GmvButtonInstance::SetPrototype(const GASStringContext& c, GASScriptObject* p) {
    // The new prototype gets its reference before the old one is released, so assigning the
    // current prototype again cannot free it.
    if (p) p->AddRef();
    if (prototype_) prototype_->Release();
    prototype_ = p;
    if (scriptObject_) scriptObject_->SetPrototype(c, p);
}

bool GmvButtonInstance::IsInstanceOf(const GASStringContext& c, const GASScriptObject* p, bool withInterfaces) {
    // With no prototype the button is an instance of nothing.
    return prototype_ && prototype_->IsInstanceOf(c, p, withInterfaces);
}
