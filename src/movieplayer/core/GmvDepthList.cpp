/*
 * Keeps a sprite's children in one vector sorted by ascending depth, and the list holds one
 * reference to each child: Insert and ReplaceAt take it, while ReplaceAt, TakeAt, Clear and the
 * destructor give it up or hand it on. Depth lookups binary-search that order through LowerBound,
 * so children must only enter through Insert or ReplaceAt to keep it sorted. Every change to the
 * vector resets the one-entry name cache that GetCharacterByName fills. The event walks pin each
 * child around its dispatch because handlers may reshape the list, and Display drives the
 * context's mask stack for clip layers.
 */
#include "movieplayer/core/GmvDepthList.h"

#include <algorithm>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/GASObjectInterface.h"
#include "movieplayer/script/GASScriptValue.h"

GmvDepthList::~GmvDepthList() {
    // The post-decrement test runs i from size-1 down to 0 without unsigned wrap-around, and the
    // body never runs on an empty list.
    for (size_t i = children_.size(); i-- > 0;) children_[i]->Release();
}

size_t GmvDepthList::LowerBound(int32_t depth) const {
    // This needs children_ in ascending depth order: with depths {1,3,3,7}, depth 3 gives index 1,
    // depth 4 gives 3 and depth 8 gives 4, the size.
    auto it = std::lower_bound(children_.begin(), children_.end(), depth,
                               [](const GmvCharacter* c, int32_t d) { return c->GetDepth() < d; });
    return size_t(it - children_.begin());
}

int32_t GmvDepthList::GetHighestDepth() const { return children_.empty() ? -1 : children_.back()->GetDepth(); }

int32_t GmvDepthList::GetIndexAtDepth(int32_t depth) const {
    const size_t i = LowerBound(depth);
    // It is a hit only when the lower bound lands on that exact depth: with depths {1,3,7}, depth
    // 5 lands on index 2, whose depth is 7, so the result is -1.
    return i < children_.size() && children_[i]->GetDepth() == depth ? int32_t(i) : -1;
}

GmvCharacter* GmvDepthList::GetCharacterAtDepth(int32_t depth, bool* marked) const {
    const int32_t i = GetIndexAtDepth(depth);
    GmvCharacter* c = i >= 0 ? children_[size_t(i)] : nullptr;
    // The flag is the one MarkTimelineObjectsAfter sets, and it reads false when no child stands
    // at the depth.
    if (marked) *marked = c && c->HasStateFlag(GmvCharacter::State_RemoveMark);
    return c;
}

void GmvDepthList::Insert(GmvCharacter* character) {
    character->AddRef();
    nameCache_ = nullptr;
    // Going in at the lower bound puts the new child before existing children of the same depth:
    // inserting depth 3 into {1,3,7} gives index 1.
    children_.insert(children_.begin() + ptrdiff_t(LowerBound(character->GetDepth())), character);
}

void GmvDepthList::ReplaceAt(size_t index, GmvCharacter* character) {
    // An out-of-range index changes nothing and takes no reference.
    if (index >= children_.size()) return;
    nameCache_ = nullptr;
    // The new reference is taken before the old one is released, so replacing a child with itself
    // never frees it.
    character->AddRef();
    GmvCharacter* old = children_[index];
    children_[index] = character;
    old->Release();
}

// There is no bounds check, so the index must be below GetCount(). No Release happens here because
// the caller now owns the reference.
GmvCharacter* GmvDepthList::TakeAt(size_t index) {
    GmvCharacter* c = children_[index];
    children_.erase(children_.begin() + ptrdiff_t(index));
    nameCache_ = nullptr;
    return c;
}

int32_t GmvDepthList::IndexOf(const GmvCharacter* character) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i] == character) return int32_t(i);
    return -1;
}

void GmvDepthList::MarkTimelineObjectsAfter(uint32_t frame) {
    for (GmvCharacter* c : children_)
        if (c->GetDepth() >= 0 && c->GetDepth() < 16384 && c->GetCreateFrame() > frame)
            c->SetStateFlag(GmvCharacter::State_RemoveMark, true);
}

GmvCharacter* GmvDepthList::GetCharacterByName(uint8_t version, const GASInternedString& name) const {
    // An empty name matches no child.
    if (name.IsEmpty()) return nullptr;
    auto fits = [&](GmvCharacter* c) {
        if (!c->IsScriptCharacter()) return false;
        const GmvCharacterRef* ref = static_cast<GmvScriptCharacter*>(c)->PeekCharacterRef();
        if (!ref) return false;
        return version >= 7 ? ref->name == name : ref->name.EqualsIgnoreCase(name);
    };
    // fits is rerun because the cache holds the child last found for whatever name was asked,
    // which may differ from this one.
    if (nameCache_ && fits(nameCache_)) return nameCache_;
    for (GmvCharacter* c : children_) {
        if (!fits(c)) continue;
        nameCache_ = c;
        return c;
    }
    // A miss empties the cache.
    nameCache_ = nullptr;
    return nullptr;
}

void GmvDepthList::Clear() {
    std::vector<GmvCharacter*> old;
    // Swapping first leaves children_ empty while unload handlers run. Every child is unloaded
    // before any is released, and the releases go last to first.
    old.swap(children_);
    nameCache_ = nullptr;
    for (GmvCharacter* c : old) c->FireUnloadEvent();
    for (size_t i = old.size(); i-- > 0;) old[i]->Release();
}

void GmvDepthList::PropagateBackwards(const GmvEventDesc& event) {
    for (size_t i = children_.size(); i-- > 0;) {
        // A handler may shrink the list, so i is pulled back to the new last index. For example,
        // with 5 children, if the handler at i=3 leaves 2, the next i of 2 becomes 1. An empty
        // list ends the walk.
        if (i >= children_.size()) {
            if (children_.empty()) break;
            i = children_.size() - 1;
        }
        GmvCharacter* c = children_[i];
        if (!c->QueryVisible()) continue;
        // The child lives through its own dispatch even when a handler removes it.
        c->AddRef();
        c->DispatchMouseEvent(event);
        c->Release();
    }
}

void GmvDepthList::PropagateForward(const GmvEventDesc& event, int* handledMask) {
    // The size is reread on every pass, so a shrinking list stops the walk early.
    for (size_t i = 0; i < children_.size(); ++i) {
        GmvCharacter* c = children_[i];
        if (!c->QueryVisible()) continue;
        c->AddRef();
        c->DispatchKeyEvent(event, handledMask);
        c->Release();
    }
}

void GmvDepthList::VisitNamedMembers(GASMemberVisitor* visitor) const {
    for (GmvCharacter* c : children_) {
        if (!c->IsScriptCharacter()) continue;
        auto* sc = static_cast<GmvScriptCharacter*>(c);
        const GmvCharacterRef* ref = sc->PeekCharacterRef();
        if (!ref || ref->name.IsEmpty()) continue;
        GASScriptValue value;
        value.SetObjectInterface(sc);
        visitor->Visit(ref->name, value, 0);
    }
}

void GmvDepthList::Display(GmvDisplayContext* context) const {
    // Each child's world transforms are rebuilt from these saved parent values rather than piled
    // onto the previous child's.
    const GMatrix2D parentMatrix = context->matrix;
    const GmvColorTransform parentCxform = context->colorTransform;
    uint32_t pushed = 0;
    int32_t lastClipDepth = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
        GmvCharacter* c = children_[i];
        if (c->GetDepth() < -1 || !c->QueryVisible() || c->QueryUsedAsMask()) continue;
        // A clip layer covers the depths up to its clip depth.
        if (pushed > 0 && c->GetDepth() > lastClipDepth) {
            context->PopMask();
            --pushed;
        }
        // Layers that ended (here or in a child's list) leave the stencil before anything
        // else draws under the layers still in force.
        context->RemoveEndedMasks();
        context->parentMatrix = context->matrix = parentMatrix;
        context->matrix.Prepend(c->GetMatrix());
        context->parentColorTransform = context->colorTransform = parentCxform;
        context->colorTransform.Concatenate(c->GetColorTransform());
        if (c->GetClipDepth() != 0) {
            // While a mask itself is being drawn, a nested clip layer pushes nothing. Either way a
            // clip child is never drawn as content.
            if (context->maskSubmitDepth == 0) {
                context->PushMask(c);
                ++pushed;
                lastClipDepth = c->GetClipDepth();
            }
            continue;
        }
        GRenderBackend* renderer = context->renderer;
        if (renderer) renderer->PushBlend(c->QueryBlendMode());
        c->Render(context);
        if (renderer) renderer->PopBlend();
    }
    while (pushed-- > 0) context->PopMask();
    context->matrix = parentMatrix;
    context->colorTransform = parentCxform;
}
