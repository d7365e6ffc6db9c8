// Keyboard focus of a movie root: focus changes by mouse, script and keys, the tab list and
// its order, arrow-key navigation and the focus rectangle.
#include "movieplayer/core/GmvFocus.h"

#include <cmath>
#include <cstdlib>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvImeController.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASSelection.h"

namespace {

// Key codes compared with the code given to ProcessFocusKey; the arrow codes are contiguous, so 37
// to 40 is tested as one range.
constexpr int kKeyTab = 9;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
// The only event kind ProcessFocusKey acts on; any other kind returns at once.
constexpr int kKindKeyDown = 5;
// Two-bit Selection options in the root's flag word: 1 true, 2 false, 0 unset.
constexpr int kOptionArrowKeys = 24;
// When this option reads 1, clips acting as buttons get no roll-over or roll-out from keyboard
// focus; unset (0) and false (2) both allow them.
constexpr int kOptionNoFocusRollover = 28;
// Cleared by ResetFocusState; the mask covers bits 22 to 31, so both two-bit options above go back
// to unset along with the rest of that range.
constexpr uint32_t kOptionBits = 0xFFC00000u;
// Width of each bar of the focus rectangle, measured inward from the focus bounds.
constexpr float kFocusFrame = 40.0f;  // twips: two pixels
// ReadsBefore puts two boxes in one row when their tops, bottoms or centres differ by at most this
// (one pixel).
constexpr float kRowTolerance = 20.0f;
// StepArrow counts a candidate as in the band when its cross-axis extent overlaps the reference's
// by at least this (two pixels).
constexpr float kBandOverlap = 40.0f;
// Divided by 20 it is the starting best distance, so the first out-of-band candidate always beats
// the initial squared distance.
constexpr double kFarAway = 2147483648.0;

// Null is not a text field.
bool IsTextField(const GmvScriptCharacter* c) { return c && c->QueryObjectType() == GASObjectType_TextField; }

// Whole pixels of a twips difference, rounded down.
double Pixels(float twips) { return std::floor(double(twips) / 20.0); }

}  // namespace

// ---- The tab list -------------------------------------------------------------------------

void GmvTabbableList::Add(GmvScriptCharacter* character) {
    // A null character is ignored.
    if (!character) return;
    // The first positive tab index discards everything collected so far, since from then on only
    // characters with positive indexes are kept.
    if (character->GetTabIndex() > 0 && !tabIndexMode) {
        Clear();
        tabIndexMode = true;
    }
    // In tab-index mode characters with index 0 or below are skipped, like the ones Clear dropped
    // on the switch.
    if (tabIndexMode && character->GetTabIndex() <= 0) return;
    // One reference per entry, released again by Clear.
    character->AddRef();
    items.push_back(character);
}

void GmvTabbableList::Clear() {
    // tabIndexMode is left as it is; DropTabList resets it itself.
    for (GmvScriptCharacter* c : items) c->Release();
    items.clear();
}

bool GmvTabbableList::ReadsBefore(const GRect<float>& a, const GRect<float>& b) {
    const float ac = (a.top + a.bottom) / 2, bc = (b.top + b.bottom) / 2;
    // Example: a from 0 to 200 and b from 300 to 500 differ by more than 20 in top, bottom and
    // centre, so the centres 100 and 400 decide and a comes first; b from 10 to 210 would differ
    // in top by only 10, making it the same row.
    if (std::fabs(a.top - b.top) > kRowTolerance && std::fabs(a.bottom - b.bottom) > kRowTolerance &&
        std::fabs(ac - bc) > kRowTolerance)
        return ac < bc;
    // Within a row the box whose horizontal centre lies further left comes first; equal centres
    // answer false, so neither moves ahead.
    return (a.left + a.right) / 2 < (b.left + b.right) / 2;
}

void GmvTabbableList::Sort() {
    // An insertion sort: stable, so equal tab indexes keep collection order, and safe with
    // the reading order, which is no strict ordering for overlapping rows.
    std::vector<GRect<float>> bounds;
    // Bounds are only needed for reading order; in tab-index mode the vector stays empty and is
    // never indexed.
    if (!tabIndexMode) {
        bounds.reserve(items.size());
        for (GmvScriptCharacter* c : items) bounds.push_back(Gmv_FocusWorldBounds(c));
    }
    for (size_t i = 1; i < items.size(); ++i) {
        GmvScriptCharacter* c = items[i];
        // In tab-index mode r is never read.
        const GRect<float> r = tabIndexMode ? GRect<float>() : bounds[i];
        size_t j = i;
        // Entries shift right only while c sorts strictly before them, so ties stop the shift; tab
        // indexes 3, 1, 1 become 1, 1, 3 with the two 1s in collection order.
        while (j > 0 && (tabIndexMode ? c->GetTabIndex() < items[j - 1]->GetTabIndex()
                                      : ReadsBefore(r, bounds[j - 1]))) {
            items[j] = items[j - 1];
            // bounds moves in step with items so each rect stays beside its character.
            if (!tabIndexMode) bounds[j] = bounds[j - 1];
            --j;
        }
        items[j] = c;
        if (!tabIndexMode) bounds[j] = r;
    }
}

// The local focus bounds are mapped through the world matrix, and the result is the box enclosing
// the transformed rect.
GRect<float> Gmv_FocusWorldBounds(GmvScriptCharacter* character) {
    GRect<float> local;
    character->ComputeFocusBounds(&local);
    GMatrix2D world;
    character->ComputeWorldMatrix(&world);
    GRect<float> out;
    world.EncloseTransform(&out, local);
    return out;
}

// ---- Clips in the tab list ----------------------------------------------------------------

GASScriptObject* GmvSprite::ClassPrototype() const {
    // An own prototype wins; without root, global scope or environment the own prototype is
    // returned even when null; otherwise the built-in MovieClip prototype.
    if (prototype_ || !root_ || !root_->globalScope || !environment_) return prototype_;
    return root_->globalScope->GetBuiltinPrototype(GASClass_MovieClip);
}

bool GmvSprite::QueryTabbable() const {
    // An invisible clip is never tabbable.
    if (!QueryVisible()) return false;
    // An explicitly set tabEnabled beats the class prototype and the default.
    if (HasFlag(Flag_TabEnabledDefined)) return HasFlag(Flag_TabEnabled);
    // A negative result means the prototype gives no value, so the default below applies.
    if (const int fromClass = ReadPrototypeFlag(ClassPrototype(), "tabEnabled"); fromClass >= 0) return fromClass == 1;
    // Default: tabbable when the clip acts as a button or has a positive tab index.
    return const_cast<GmvSprite*>(this)->ActsAsButton() || GetTabIndex() > 0;
}

bool GmvSprite::QueryFocusEnabled() const {
    // State 1 forces true, state 2 answers whether the clip acts as a button, and state 0 asks the
    // class prototype first, then falls back to the same button test.
    if (focusEnabledState_ == 1) return true;
    const bool mouseActive = const_cast<GmvSprite*>(this)->ActsAsButton();
    if (focusEnabledState_ == 2) return mouseActive;
    const int fromClass = ReadPrototypeFlag(ClassPrototype(), "focusEnabled");
    return fromClass >= 0 ? fromClass == 1 : mouseActive;
}

void GmvSprite::CollectTabbables(GmvTabbableList* list) {
    // Children are skipped when tabChildren is set false on the clip (state 2) or, left unset
    // there, on its class prototype.
    if (tabChildrenState_ == 2 || (tabChildrenState_ == 0 && ReadPrototypeFlag(ClassPrototype(), "tabChildren") == 0))
        return;
    for (size_t i = 0; i < displayList_.GetCount(); ++i) {
        GmvCharacter* c = displayList_.GetAt(i);
        // Characters below depth -1, non-script characters and invisible ones are passed over, and
        // the children of a passed-over character are not visited either.
        if (c->GetDepth() < -1 || !c->IsScriptCharacter() || !c->QueryVisible()) continue;
        auto* sc = static_cast<GmvScriptCharacter*>(c);
        // A child joins when tabbable, or when collecting for all and it accepts focus; its own
        // children are walked either way, after it, so a parent precedes its descendants in
        // collection order.
        if (sc->QueryTabbable() || (list->includeFocusEnabled && sc->QueryFocusEnabled())) list->Add(sc);
        sc->CollectTabbables(list);
    }
}

// A clip that acts as a button shows keyboard focus as the mouse would: rolled over while
// focused, rolled out when the focus (with its rectangle shown) leaves.
void GmvSprite::OnKeyboardFocusGained() {
    // Only the no-rollover option reading 1 suppresses the roll-over.
    if (root_ && ((root_->flags >> kOptionNoFocusRollover) & 3u) != 1 && ActsAsButton())
        HandleButtonEvent(GmvEventDesc(GmvEvent_RollOver));
}

bool GmvSprite::OnKeyboardFocusLost(GmvScriptCharacter*, uint32_t) {
    // Unlike gaining focus, the roll-out also needs the focus rectangle shown; the answer is
    // always true, so this clip never vetoes losing focus.
    if (root_ && root_->HasFlag(MovieImpl::Flag_FocusRectShown) && ((root_->flags >> kOptionNoFocusRollover) & 3u) != 1 &&
        ActsAsButton())
        HandleButtonEvent(GmvEventDesc(GmvEvent_RollOut));
    return true;
}

// ---- The movie root's focus ---------------------------------------------------------------

GmvScriptCharacter* GmvMovieRoot::GetFocusedCharacter() {
    // An unloaded character or a non-script character counts as no focus even while focused_ still
    // holds it.
    GmvCharacter* c = focused_.Get();
    if (!c || c->HasStateFlag(GmvCharacter::State_Unloaded) || !c->IsScriptCharacter()) return nullptr;
    return static_cast<GmvScriptCharacter*>(c);
}

void GmvMovieRoot::SetFocus(GmvScriptCharacter* character) {
    // A character goes through the script path; clearing focus goes straight to ChangeFocus with
    // method 2 once the old focus agrees.
    if (character) FocusFromScript(character);
    else if (MayLoseFocus(GetFocusedCharacter(), nullptr, 2)) ChangeFocus(nullptr, 2);
}

void GmvMovieRoot::SetFocus(GmvScriptCharacter* character, GmvScriptCharacter* target, int method) {
    GmvScriptCharacter* old = GetFocusedCharacter();
    // Choosing the current focus does nothing, not even the IME redirection.
    if (character == old) return;
    if (const GmvStateRef ime = FetchImeController()) {
        // The IME controller may redirect to another character; redirecting back to the current
        // focus ends the call.
        character = static_cast<GmvImeController*>(ime.Get())->RedirectFocus(this, old, character, target);
        if (character == old) return;
    }
    // The old focus may veto the change, and then nothing happens.
    if (!MayLoseFocus(old, character, method)) return;
    // Keyboard and script moves highlight the new focus as a roll-over would; a press has
    // rolled the mouse over it already.
    if (character && method == 2) character->OnKeyboardFocusGained();
    GmvSprite* level0 = GetRoot();
    GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr;
    // Without a script environment at level 0 the change happens at once instead of being queued.
    if (!env) {
        ChangeFocus(character, method);
        return;
    }
    // The change is carried out where scripts run: with the queued actions of this pass.
    GASSelection::QueueFocusChange(env, character, method);
}

bool GmvMovieRoot::MayLoseFocus(GmvScriptCharacter* old, GmvScriptCharacter* next, int method) {
    // No old focus, or one without a parent, cannot veto; otherwise its OnKeyboardFocusLost
    // decides.
    return !old || !old->GetParent() || old->OnKeyboardFocusLost(next, uint32_t(method));
}

// Runs ChangeFocus without asking the old focus through MayLoseFocus.
void GmvMovieRoot::CompleteFocusChange(GmvScriptCharacter* character, int32_t method) { ChangeFocus(character, method); }

void GmvMovieRoot::ChangeFocus(GmvScriptCharacter* character, int method) {
    GmvScriptCharacter* old = GetFocusedCharacter();
    if (character == old) return;
    // The old focus is held across the notifications so it stays alive until NotifySetFocus has
    // been told, even if a handler drops it.
    if (old) old->AddRef();
    // Only a parented old focus hears that it lost focus (0); the new focus hears that it gained
    // focus (1), with the old one passed.
    if (old && old->GetParent()) old->OnFocusChange(0, character, uint32_t(method));
    focused_.Set(character);
    if (character) character->OnFocusChange(1, old, uint32_t(method));
    GmvSprite* level0 = GetRoot();
    // Script listeners are told only when level 0 has an environment.
    if (GASRunEnvironment* env = level0 ? level0->QueryEnvironment() : nullptr)
        GASSelection::NotifySetFocus(env, old, character);
    if (old) old->Release();
}

void GmvMovieRoot::FocusFromScript(GmvScriptCharacter* character) {
    // Script focus also passes through the IME controller, with the requested character as the
    // target too.
    if (const GmvStateRef ime = FetchImeController())
        character = static_cast<GmvImeController*>(ime.Get())->RedirectFocus(this, GetFocusedCharacter(), character,
                                                                             character);
    // Focus set by script shows the rectangle unless the target is a text field; navKey_ is
    // cleared so the next arrow press takes a fresh reference.
    SetFlag(Flag_FocusRectShown, !IsTextField(character));
    navKey_ = 0;
    GmvScriptCharacter* old = GetFocusedCharacter();
    // Unlike the three-argument SetFocus, the change happens at once rather than through the
    // queue, and the highlight follows the change.
    if (character != old && MayLoseFocus(old, character, 2)) {
        ChangeFocus(character, 2);
        if (character) character->OnKeyboardFocusGained();
    }
    if (!HasFlag(Flag_FocusRectShown)) return;
    // The rectangle is hidden again if the character or any ancestor is invisible.
    for (GmvCharacter* c = character; c; c = c->GetParent()) {
        if (c->QueryVisible()) continue;
        SetFlag(Flag_FocusRectShown, false);
        break;
    }
}

void GmvMovieRoot::TabFromScript() {
    GmvFocusRequest r;
    // Modifier 0x80 has no shift bit, so this always steps forward.
    ProcessFocusKey(kKeyTab, kKindKeyDown, 0x80, &r);
    ApplyFocusRequest(&r);
}

GmvScriptCharacter* GmvMovieRoot::MoveFocus(int key, bool shift, GmvScriptCharacter* start, bool includeAll) {
    GmvFocusRequest r;
    // A given start character replaces the focused one; its index stays -1 if it is not in the tab
    // list, so Tab then begins at the first or last entry and an arrow finds nothing.
    PrepareFocusRequest(&r, includeAll);
    if (start) {
        r.focused = start;
        r.index = -1;
        for (size_t i = 0; i < tabList_.items.size(); ++i)
            if (tabList_.items[i] == start) r.index = int32_t(i);
    }
    // As the key press would: arrows only while the rectangle is shown.
    ProcessFocusKey(uint32_t(key), kKindKeyDown, shift ? 0x1 : 0x0, &r);
    // A key that did not move the request (not Tab, or an arrow while arrows are off) answers null
    // and leaves focus alone.
    if (!r.stepped) return nullptr;
    ApplyFocusRequest(&r);
    // The chosen entry, also when it already has focus; null when no entry was found.
    return r.result;
}

GmvSprite* GmvMovieRoot::GetModalClip() {
    // A modal clip counts only while its character is still a sprite.
    GmvScriptCharacter* c = modalClip_ ? modalClip_->character : nullptr;
    return c && c->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(c) : nullptr;
}

void GmvMovieRoot::SetModalClip(GmvSprite* clip) {
    // The new reference is taken before the old one is released, so setting the same clip again
    // keeps it alive; the tab list is dropped because its scope changed.
    GmvCharacterRef* next = clip ? clip->GetCharacterRef() : nullptr;
    if (next) next->AddRef();
    if (modalClip_) modalClip_->Release();
    modalClip_ = next;
    DropTabList();
}

void GmvMovieRoot::QueueNativeCall(GmvSprite* target, GASNativeCallback callback, const std::vector<GASScriptValue>& args) {
    // A null target or callback queues nothing, and neither does a failed insert.
    if (!target || !callback) return;
    GmvScriptActionQueue::Entry* e = actionQueue_.InsertEntry(4);
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Native;
    e->SetTarget(target);
    e->native = callback;
    e->args = args;
}

void GmvMovieRoot::DropTabList() {
    tabList_.Clear();
    tabList_.tabIndexMode = false;
    // State 0 makes the next BuildTabList collect afresh.
    tabListState_ = 0;
}

void GmvMovieRoot::BuildTabList(bool includeAll) {
    // States: 0 none, 1 built from tab-enabled characters, 3 built with focus-enabled ones too; a
    // state-1 list is rebuilt when all are wanted, while any built list is otherwise kept, so a
    // state-3 list serves narrower requests as well.
    if (tabListState_ == 1 && includeAll) DropTabList();
    if (tabListState_ != 0) return;
    tabList_.includeFocusEnabled = includeAll;
    // A modal clip limits collection to its subtree; otherwise levels are walked from the highest
    // index down, which settles ties after sorting.
    if (GmvSprite* modal = GetModalClip()) {
        modal->CollectTabbables(&tabList_);
    } else {
        for (size_t i = levels_.size(); i-- > 0;) levels_[i].sprite->CollectTabbables(&tabList_);
    }
    tabList_.Sort();
    tabListState_ = includeAll ? 3 : 1;
}

void GmvMovieRoot::PrepareFocusRequest(GmvFocusRequest* r, bool includeAll) {
    // A request is prepared once; later calls keep its first snapshot of focus and navigation
    // memory.
    if (r->prepared) return;
    // The navigation memory is copied so the steps work on the request, and ApplyFocusRequest
    // writes it back only when focus actually moves.
    r->lastKey = navKey_;
    r->reference = navRect_;
    r->includeAll = includeAll;
    BuildTabList(includeAll);
    r->focused = GetFocusedCharacter();
    r->index = -1;
    // -1 when the focused character is not in the list.
    for (size_t i = 0; i < tabList_.items.size(); ++i)
        if (tabList_.items[i] == r->focused) r->index = int32_t(i);
    r->prepared = true;
}

void GmvMovieRoot::StepTab(GmvFocusRequest* r, bool backwards) {
    const int32_t n = int32_t(tabList_.items.size());
    int32_t at = r->index;
    int32_t found = -1;
    // At most n steps, so a list with no acceptable entry ends at -1 instead of looping; an empty
    // list gives -1 at once. With n = 3 and index -1, forward lands on 0 and backward on 2;
    // forward from 2 wraps to 0.
    for (int32_t step = 0; step < n; ++step) {
        // From no entry, forward gives the first and backward the last.
        if (backwards) at = at <= 0 ? n - 1 : at - 1;
        else at = at + 1 >= n ? 0 : at + 1;
        GmvScriptCharacter* c = tabList_.items[size_t(at)];
        if (r->includeAll || c->QueryFocusEnabled()) {
            found = at;
            break;
        }
    }
    r->index = found;
    // The display is marked changed even when nothing was found.
    SetFlag(Flag_DisplayChanged, true);
}

void GmvMovieRoot::StepArrow(GmvFocusRequest* r, int key) {
    // Arrows need a focused character that is in the tab list.
    if (!r->focused || r->index < 0) return;
    GRect<float> rect = Gmv_FocusWorldBounds(r->focused);
    const bool vertical = key == kKeyUp || key == kKeyDown;
    // A new key takes the current bounds as reference; repeating the key keeps the reference's
    // cross-axis extent, so Down from a box spanning 0 to 400 goes on searching that column even
    // after landing on one spanning 200 to 1000.
    if (key != r->lastKey) {
        r->reference = rect;
        r->lastKey = uint16_t(key);
    } else if (vertical) {
        rect.left = r->reference.left;
        rect.right = r->reference.right;
    } else {
        rect.top = r->reference.top;
        rect.bottom = r->reference.bottom;
    }
    SetFlag(Flag_DisplayChanged, true);
    const bool forward = key == kKeyRight || key == kKeyDown;
    // Near edge of the reference, and the cross-axis extent the band is measured against.
    const float nearEdge = key == kKeyRight ? rect.right : key == kKeyLeft ? rect.left : key == kKeyDown ? rect.bottom : rect.top;
    const float crossLow = vertical ? rect.left : rect.top;
    const float crossHigh = vertical ? rect.right : rect.bottom;
    const float crossCentre = (crossLow + crossHigh) / 2;
    const int32_t n = int32_t(tabList_.items.size());
    int32_t best = -1;
    bool band = false;
    double bestA = kFarAway / 20.0, bestC = 0;
    int32_t at = r->index;
    // step + 1 < n visits the n - 1 other entries once each, wrapping in the key's direction.
    for (int32_t step = 0; step + 1 < n; ++step) {
        at = forward ? (at + 1 >= n ? 0 : at + 1) : (at <= 0 ? n - 1 : at - 1);
        GmvScriptCharacter* c = tabList_.items[size_t(at)];
        if (!r->includeAll && !c->QueryFocusEnabled()) continue;
        const GRect<float> b = Gmv_FocusWorldBounds(c);
        const float low = vertical ? b.top : b.left, high = vertical ? b.bottom : b.right;
        const float cLow = vertical ? b.left : b.top, cHigh = vertical ? b.right : b.bottom;
        // Forward, the candidate's far end must lie at least one twip past the near edge;
        // backward, its near end at least one twip before it.
        const bool inRegion = forward ? high >= nearEdge + 1 : low <= nearEdge - 1;
        const bool isBand = inRegion && std::min(cHigh, crossHigh) - std::max(cLow, crossLow) >= kBandOverlap;
        // Once a band candidate is found, only band candidates compete.
        if (band && !isBand) continue;
        // The part beyond the near edge must be at least 4 whole pixels.
        const float beyond = forward ? high - std::max(low, nearEdge) : std::min(high, nearEdge) - low;
        // Whole pixels from the near edge to where the candidate begins beyond it: forward with
        // near edge 1000 and low 1200 gives 10; a candidate straddling the edge gives 0.
        const double a = Pixels(forward ? std::max(low, nearEdge) - nearEdge : std::min(high, nearEdge) - nearEdge);
        // Floor rounds negative offsets down, so a centre 10 twips before the reference's gives
        // -1.
        const double cross = Pixels((cLow + cHigh) / 2 - crossCentre);
        // The first band candidate replaces any out-of-band best without the size check below.
        if (isBand && !band) {
            band = true;
            best = at;
            bestA = a;
            bestC = cross;
            continue;
        }
        // The part beyond the edge must round to at least 4 pixels: 60 twips gives 3 and is
        // skipped, 70 gives 3.5, rounded to 4, and is kept.
        if (std::round(double(beyond) / 20.0) < 4 || (forward ? a < 0 : a > 0)) continue;
        // In the band the nearest along the axis wins, ties going to the smaller cross offset;
        // outside it the smallest squared distance wins.
        const bool better = band ? std::fabs(a) < std::fabs(bestA) ||
                                       (std::fabs(a) == std::fabs(bestA) && std::fabs(cross) < std::fabs(bestC))
                                 : a * a + cross * cross < bestA * bestA + bestC * bestC;
        if (!better) continue;
        best = at;
        bestA = a;
        bestC = cross;
    }
    // -1 when nothing qualified.
    r->index = best;
}

void GmvMovieRoot::ProcessFocusKey(uint32_t code, int kind, uint8_t modifiers, GmvFocusRequest* r) {
    if (kind != kKindKeyDown) return;
    const bool arrow = code >= kKeyLeft && code <= kKeyDown;
    // Only Tab, or arrows while the focus rectangle is shown, are handled; other keys leave the
    // request untouched and unprepared.
    if (code != uint32_t(kKeyTab) && !(arrow && HasFlag(Flag_FocusRectShown))) return;
    // Prepared without includeAll unless the caller prepared it already, as MoveFocus does with
    // its own choice.
    PrepareFocusRequest(r, false);
    if (code == uint32_t(kKeyTab)) {
        // Bit 0 of the modifiers steps backwards.
        StepTab(r, (modifiers & 0x1) != 0);
    } else {
        GmvScriptCharacter* f = r->focused;
        const uint32_t arrows = (flags >> kOptionArrowKeys) & 3u;
        // A focused character that shows no focus rectangle ignores arrows unless the arrow-keys
        // option reads 1; stepped then stays false.
        if (f && !f->QueryFocusRect() && arrows != 1) return;
        StepArrow(r, int(code));
    }
    r->stepped = true;
    r->result = r->index >= 0 && size_t(r->index) < tabList_.items.size() ? tabList_.items[size_t(r->index)] : nullptr;
}

void GmvMovieRoot::ApplyFocusRequest(GmvFocusRequest* r) {
    // Nothing applies to an unprepared request or once the tab list has been dropped, as
    // SetModalClip does.
    if (!r->prepared || tabListState_ == 0) return;
    if (r->index < 0 || size_t(r->index) >= tabList_.items.size()) return;
    GmvScriptCharacter* next = tabList_.items[size_t(r->index)];
    r->result = next;
    // Choosing the focused entry again sets result but leaves the navigation memory and flags as
    // they were.
    if (next == GetFocusedCharacter()) return;
    // The navigation memory is saved before SetFocus, which may only queue the change.
    navKey_ = r->lastKey;
    navRect_ = r->reference;
    SetFocus(next, nullptr, 2);
    SetFlag(Flag_FocusRectShown, !IsTextField(next));
    SetFlag(Flag_DisplayChanged, true);
}

void GmvMovieRoot::ResetFocusState() {
    // Releases the modal clip reference before dropping the tab list that was collected under it.
    if (modalClip_) modalClip_->Release();
    modalClip_ = nullptr;
    DropTabList();
    navKey_ = 0;
    navRect_ = GRect<float>();
    flags &= ~kOptionBits;
}

void GmvMovieRoot::DrawFocusRect(GmvDisplayContext* context) {
    GmvScriptCharacter* f = GetFocusedCharacter();
    // Draws only when the rectangle is shown, the focused character wants one, and a renderer
    // exists.
    if (!HasFlag(Flag_FocusRectShown) || !f || !f->QueryFocusRect() || !context->renderer) return;
    const GRect<float> b = Gmv_FocusWorldBounds(f);
    // A box with zero width and zero height draws nothing, and neither does one wholly outside the
    // visible rect.
    if (b.left == b.right && b.top == b.bottom) return;
    const GRect<float>& v = context->visibleRect;
    if (b.right < v.left || b.left > v.right || b.bottom < v.top || b.top > v.bottom) return;
    // Coordinates are clamped to the int16_t range of the vertex array; 40000 twips becomes 32767.
    auto clamp = [](float value) {
        return int16_t(value > 32767.0f ? 32767.0f : value < -32768.0f ? -32768.0f : value);
    };
    const float x0 = b.left, y0 = b.top, x1 = b.right, y1 = b.bottom, w = kFocusFrame;
    // Outer corners and corners inset by w, forming four bars: top (0, 1, 2, 3), left (2, 4, 5,
    // 6), right (7, 3, 8, 9) and bottom (5, 9, 10, 11), two triangles each, eight in all.
    const float xy[12][2] = {{x0, y0},         {x1, y0},         {x0, y0 + w},     {x1, y0 + w},
                             {x0 + w, y0 + w}, {x0, y1 - w},     {x0 + w, y1 - w}, {x1 - w, y0 + w},
                             {x1 - w, y1 - w}, {x1, y1 - w},     {x0, y1},         {x1, y1}};
    int16_t vertices[24];
    for (int i = 0; i < 12; ++i) {
        vertices[2 * i] = clamp(xy[i][0]);
        vertices[2 * i + 1] = clamp(xy[i][1]);
    }
    static const uint16_t kIndices[24] = {0, 1, 2, 2, 1, 3, 2, 4, 5, 5, 4, 6, 7, 3, 8, 8, 3, 9, 5, 9, 10, 10, 9, 11};
    GRenderBackend* renderer = context->renderer;
    // Identity transforms, since the vertices are already world twips.
    renderer->SetShapeMatrix(GMatrix2D());
    renderer->SetColorTransform(GmvColorTransform());
    renderer->ClearLineStyle();
    renderer->SetFillColor(0xFFFFFF00u);
    renderer->SetVertexArray(vertices, 12, 1, nullptr);
    renderer->SetIndexArray(kIndices, 24, 1, nullptr);
    renderer->DrawTriangles(0, 0, 12, 0, 8);
    // The arrays point at this call's locals, so they are unbound before it returns.
    renderer->SetVertexArray(nullptr, 0, 0, nullptr);
    renderer->SetIndexArray(nullptr, 0, 0, nullptr);
}
