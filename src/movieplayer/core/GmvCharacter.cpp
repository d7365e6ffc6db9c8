/*
 * Default behaviour for the shared character operations, plus the helpers every character uses.
 * Queries about the movie root, the bound and loaded movies, level and script roots and the run
 * environment climb the parent chain until some class answers. Matrices and colour transforms are
 * composed by recursion from the topmost parent down. A one-point hit-test cache is kept in the
 * state flags. Plain characters pass bounds, hit tests and drawing to their definition. A creation
 * scope limits how deeply characters may be made.
 */
#include "movieplayer/core/GmvCharacter.h"

#include <cmath>
#include <numbers>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/shape/GmvScale9Mapping.h"

GmvScriptLogAccess::~GmvScriptLogAccess() = default;

GmvCharacter::GmvCharacter(GmvScriptCharacter* parent, uint32_t id) : id_(id), parent_(parent) {}
GmvCharacter::~GmvCharacter() = default;

void GmvCharacter::OnColorTransformSet() {}
bool GmvCharacter::QueryVisible() const { return true; }
int GmvCharacter::QueryBlendMode() const { return 0; }
bool GmvCharacter::QueryTimelineControl() const { return true; }
void GmvCharacter::AssignTimelineControl(bool) {}
void GmvCharacter::AssignBlendMode(int) {}
void GmvCharacter::AssignFilters(GmvFilterList*) {}
void GmvCharacter::AssignName(const GASInternedString&) {}
// A class that overrides only AssignName handles placed names too.
void GmvCharacter::AssignPlacedName(const GASInternedString& name) { AssignName(name); }

GRect<float>* GmvCharacter::ComputeBounds(GRect<float>* out, const GMatrix2D&) {
    *out = GRect<float>();
    return out;
}
GRect<float>* GmvCharacter::ComputeRectBounds(GRect<float>* out, const GMatrix2D&) {
    *out = GRect<float>();
    return out;
}
bool GmvCharacter::HitTestLocalPoint(const GPoint<float>&, uint32_t) { return false; }
GmvCharacter* GmvCharacter::FindMouseTarget(const GPoint<float>&, bool, const GmvCharacter*) { return nullptr; }
const GRect<float>* GmvCharacter::QueryScale9Grid() const { return nullptr; }
void GmvCharacter::RefreshScale9Flag() {}

// The walk starts at the parent, so the character's own grid is not used. The nearest ancestor
// with a grid wins. Each ancestor passed without a grid has its matrix appended to
// characterMatrix. The grid owner's bounds are taken in its own space, under the identity matrix.
GmvScale9Mapping* GmvCharacter::BuildScale9Mapping(float pixelScale) {
    GMatrix2D characterMatrix = matrix_;
    for (GmvCharacter* a = parent_; a; a = a->parent_) {
        if (const GRect<float>* grid = a->QueryScale9Grid()) {
            GRect<float> bounds;
            a->ComputeRectBounds(&bounds, GMatrix2D());
            auto* mapping = new GmvScale9Mapping(*grid, a->GetMatrix(), characterMatrix, pixelScale, bounds);
            mapping->ComputeCells();
            return mapping;
        }
        characterMatrix.Append(a->GetMatrix());
    }
    return nullptr;
}

// Each of these forwards to the parent. A character with no parent answers null, so the class at
// the top of a tree has to override them to give any answer.
MovieImpl* GmvCharacter::QueryMovieRoot() const { return parent_ ? parent_->QueryMovieRoot() : nullptr; }
GmvMovieBinding* GmvCharacter::QueryBindingMovie() const { return parent_ ? parent_->QueryBindingMovie() : nullptr; }
GmvMovieBinding* GmvCharacter::QueryLoadedMovie() const { return parent_ ? parent_->QueryLoadedMovie() : nullptr; }
GmvSprite* GmvCharacter::QueryLevelRoot(int level) const { return parent_ ? parent_->QueryLevelRoot(level) : nullptr; }
GmvSprite* GmvCharacter::QueryScriptRoot(bool ignoreLockRoot) const {
    return parent_ ? parent_->QueryScriptRoot(ignoreLockRoot) : nullptr;
}
const GASRunEnvironment* GmvCharacter::QueryEnvironmentConst() const { return QueryEnvironment(); }
// Sprites answer their own environment; everything else borrows the nearest sprite's.
GASRunEnvironment* GmvCharacter::QueryEnvironment() const { return parent_ ? parent_->QueryEnvironment() : nullptr; }

void GmvCharacter::Render(GmvDisplayContext*) {}
void GmvCharacter::ResetToStart() {}
void GmvCharacter::StepFrame(bool, float) {}
bool GmvCharacter::HandleEvent(const GmvEventDesc&) { return false; }
void GmvCharacter::FireLoadEvent() { HandleEvent(GmvEventDesc(GmvEvent_Load)); }
// Leaving the top-most list happens on every call. Only the first call fires the unload event,
// because State_Unloaded is set after the handler has run.
void GmvCharacter::FireUnloadEvent() {
    if (HasStateFlag(State_Topmost)) {
        if (MovieImpl* root = QueryMovieRoot()) root->RemoveTopmost(this);
        SetStateFlag(State_Topmost, false);
    }
    if (HasStateFlag(State_Unloaded)) return;
    HandleEvent(GmvEventDesc(GmvEvent_Unload));
    SetStateFlag(State_Unloaded, true);
}

bool GmvCharacter::PrepareUnload() { return true; }
void GmvCharacter::DetachChild(GmvCharacter*) {}
// Unless a class overrides them, key and mouse dispatch both end in HandleEvent.
bool GmvCharacter::HandleKeyEvent(const GmvEventDesc& event, int*) { return HandleEvent(event); }
bool GmvCharacter::HandleCharInput(uint32_t, uint32_t) { return false; }
bool GmvCharacter::HandleMouseWheel(int) { return false; }
bool GmvCharacter::DispatchMouseEvent(const GmvEventDesc& event) { return HandleEvent(event); }
bool GmvCharacter::DispatchKeyEvent(const GmvEventDesc& event, int* handledMask) {
    return HandleKeyEvent(event, handledMask);
}

GmvLogSink* GmvCharacter::QueryLog() const {
    const MovieImpl* root = QueryMovieRoot();
    return root ? root->log : nullptr;
}
bool GmvCharacter::QueryVerboseAction() const {
    const MovieImpl* root = QueryMovieRoot();
    return root && root->HasFlag(MovieImpl::Flag_VerboseActions);
}
int GmvCharacter::QueryObjectType() const { return GASObjectType_Character; }
bool GmvCharacter::QueryUsedAsMask() const { return false; }
void GmvCharacter::NoteRenderChange(uint32_t) {}
uint32_t GmvCharacter::QueryRenderChange() const { return 0; }

// Without a movie root, errors are shown. With one, they are shown unless the quiet-errors flag is
// set.
bool GmvCharacter::QueryScriptErrorsShown() const {
    const MovieImpl* root = QueryMovieRoot();
    return !(root && root->HasFlag(MovieImpl::Flag_QuietActionErrors));
}

void GmvCharacter::MarkRootDirty() const {
    if (MovieImpl* root = QueryMovieRoot()) root->SetFlag(MovieImpl::Flag_DisplayChanged, true);
}

// The hook runs after the copy, so the class reads the new transform.
void GmvCharacter::SetColorTransform(const GmvColorTransform& cxform) {
    colorTransform_ = cxform;
    OnColorTransformSet();
}

// The parent's world matrix is built first and this matrix is prepended to it. For a child with
// matrix M under a parentless root with matrix R, the result is R with M prepended.
void GmvCharacter::ComputeWorldMatrix(GMatrix2D* out) const {
    if (!parent_) {
        *out = matrix_;
        return;
    }
    parent_->ComputeWorldMatrix(out);
    out->Prepend(matrix_);
}

// The same child yields just M here, because the parentless root starts from the identity.
void GmvCharacter::GetMatrixToLevel(GMatrix2D* out) const {
    if (!parent_) {
        out->SetIdentity();
        return;
    }
    parent_->GetMatrixToLevel(out);
    out->Prepend(matrix_);
}

void GmvCharacter::GetWorldColorTransform(GmvColorTransform* out) const {
    if (!parent_) {
        *out = colorTransform_;
        return;
    }
    parent_->GetWorldColorTransform(out);
    out->Concatenate(colorTransform_);
}

// For a child with mode 1 under a parent with mode 5, the result is 5. If every mode up to the top
// is 2 or less, the top character's mode is returned.
int GmvCharacter::GetActiveBlendMode() const {
    const GmvCharacter* c = this;
    for (;;) {
        const int mode = c->QueryBlendMode();
        // None, normal and layer leave the choice to the ancestors.
        if (mode > 2) return mode;
        if (!c->parent_) return mode;
        c = c->parent_;
    }
}

// The cache counts only while one hit bit is set and the coordinates match exactly. ClearHitCache
// removes both bits, so every later query misses.
bool GmvCharacter::IsHitCached(float x, float y) const {
    return (stateFlags_ & (State_HitHit | State_HitMissed)) != 0 && hitCachePoint_.x == x && hitCachePoint_.y == y;
}

void GmvCharacter::CacheHit(float x, float y, bool hit) {
    hitCachePoint_ = GPoint<float>{x, y};
    // Both bits are cleared before one is set, so exactly one bit holds the cached answer.
    stateFlags_ = uint8_t((stateFlags_ & ~(State_HitHit | State_HitMissed)) | (hit ? State_HitHit : State_HitMissed));
}

GRect<float>* GmvPlainCharacter::ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) {
    GRect<float> local;
    // Bounds come from the instance, so per-instance state such as a morph ratio counts. The rect
    // bounds below use the definition alone.
    definition_->GetInstanceBounds(&local, this);
    matrix.EncloseTransform(out, local);
    return out;
}

GRect<float>* GmvPlainCharacter::ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) {
    GRect<float> local;
    definition_->GetCharacterRectBounds(&local);
    matrix.EncloseTransform(out, local);
    return out;
}

bool GmvPlainCharacter::HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) {
    // Flag 2 rejects invisible characters before the definition is asked. Flag 1 selects the exact
    // shape.
    if ((flags & 2) && !QueryVisible()) return false;
    return definition_->HitTestCharacter(point, (flags & 1) != 0, this);
}

void GmvPlainCharacter::Render(GmvDisplayContext* context) { definition_->DisplayCharacter(context, this); }

GmvCharacter* GmvPlainCharacter::FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) {
    // Invisible characters and masks, which have a non-zero clip depth, never take the mouse. The
    // point arrives in the parent's space and is mapped into local space with the inverse matrix.
    if (!QueryVisible() || clipDepth_ != 0) return nullptr;
    GPoint<float> local;
    matrix_.TransformByInverse(&local, point);
    if (!definition_->HitTestCharacter(local, true, this)) return nullptr;
    // The walk goes up only through sprite parents and skips `ignore`. It returns the first sprite
    // that acts as a button, or whose hit-area owner does, or any sprite when testAll is set. The
    // shape itself is never returned.
    for (GmvScriptCharacter* p = parent_; p && p->QueryObjectType() == GASObjectType_Sprite; p = p->GetParent()) {
        auto* clip = static_cast<GmvSprite*>(p);
        if (clip == ignore) continue;
        GmvSprite* owner = clip->GetHitAreaOwner();
        if (testAll || clip->ActsAsButton() || (owner && owner->ActsAsButton())) return clip;
    }
    return nullptr;
}

GmvCharGeometry GmvCharGeometry::FromMatrix(const GMatrix2D& matrix) {
    GmvCharGeometry g;
    // The cast truncates toward zero, so 100.7 becomes 100 and -100.7 becomes -100. A scale of 1.5
    // becomes 150, and a rotation of pi/2 becomes 90.
    g.x = int32_t(matrix.GetX());
    g.y = int32_t(matrix.GetY());
    g.xScale = matrix.GetXScale() * 100.0;
    g.yScale = matrix.GetYScale() * 100.0;
    g.rotation = matrix.GetRotation() * 180.0 / std::numbers::pi;
    g.startMatrix = matrix;
    return g;
}

GmvCreationScope::GmvCreationScope(GmvCharacter* parent, uint32_t characterId) {
    uint32_t levels = 0;
    // Counting stops at kMaxLevels, so a parent chain of 256 or more yields exactly 256, which
    // counts as too deep.
    for (GmvCharacter* c = parent; c && levels < kMaxLevels; c = c->GetParent()) ++levels;
    MovieImpl* root = parent ? parent->QueryMovieRoot() : nullptr;
    const bool tooDeep = levels >= kMaxLevels;
    // A null parent passes: it has zero levels and no root, and nothing is counted or logged.
    if (tooDeep || (root && root->creationNesting >= kMaxNesting)) {
        if (GmvLogSink* log = parent ? parent->QueryLog() : nullptr) {
            GString path;
            if (parent->IsScriptCharacter()) static_cast<GmvScriptCharacter*>(parent)->BuildTargetPath(&path);
            log->LogError("Error: %s, character %d is not placed: %s %u\n", path.ToCStr(), int(characterId),
                          tooDeep ? "clips would nest deeper than" : "clips made inside each other exceed",
                          unsigned(tooDeep ? kMaxLevels : kMaxNesting));
        }
        // A refused scope keeps root_ null, so its destructor leaves the nesting count alone.
        return;
    }
    allowed_ = true;
    root_ = root;
    if (root_) ++root_->creationNesting;
}

// This undoes the increment made by an allowed scope, so the count returns to its earlier value
// when the scope ends.
GmvCreationScope::~GmvCreationScope() {
    if (root_) --root_->creationNesting;
}
