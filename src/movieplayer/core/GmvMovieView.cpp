// The movie root's view: the stage mapped into the host's view frame, the stage-resize
// notice, the top-most list's order and the conversions from movie to window coordinates.
#include <cmath>

#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvRendererBinding.h"
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/script/GASObjectInterface.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASStage.h"

namespace {

// Runs later as a queued native action, notifying the stage of the movie root that owns the
// calling environment.
void BroadcastResize(const GASCallContext& call) {
    if (call.env) GASStage::NotifyResizeOf(call.env->GetMovieRoot());
}

}  // namespace

// The frame rect is scaled by 20 into twips, so a frame of 0,0,550,400 becomes 0,0,11000,8000.
// Without a definition it returns false and leaves out untouched.
bool GmvMovieRoot::GetStageRect(GRect<float>* out) const {
    if (!GetDefinition()) return false;
    const GRect<float> r = binding_->GetFrameRect();
    *out = GRect<float>{r.left * 20.0f, r.top * 20.0f, r.right * 20.0f, r.bottom * 20.0f};
    return true;
}

GRect<float> GmvMovieRoot::GetOriginalFrameRect() const {
    // With no definition, the default-constructed rectangle is returned.
    GRect<float> r;
    GetStageRect(&r);
    return r;
}

void GmvMovieRoot::RecomputeStageMapping() {
    GRect<float> stage;
    const bool hasStage = GetStageRect(&stage);
    const GmvStageMapping before = mapping_;
    // Without a definition, the mapping is computed from a null stage. The display-changed flag is
    // raised only when the new mapping differs from the old one.
    mapping_.Compute(hasStage ? &stage : nullptr, viewFrame_, fitMode_, stageAlign_);
    if (!mapping_.SameAs(before)) SetFlag(Flag_DisplayChanged, true);
}

void GmvMovieRoot::SetDefaultViewFrame() {
    GRect<float> stage;
    if (!GetStageRect(&stage)) return;
    GmvViewFrame frame;
    // The twips are converted back to pixels, so 11000 twips wide gives Width 550. The frame's
    // other fields keep their defaults, and no resize notice is queued.
    frame.Width = int(std::trunc((stage.right - stage.left) / 20.0f));
    frame.Height = int(std::trunc((stage.bottom - stage.top) / 20.0f));
    viewFrame_ = frame;
    RecomputeStageMapping();
}

void GmvMovieRoot::SetViewFrame(const GmvViewFrame& frame) {
    SetFlag(Flag_ViewFrameSet, true);
    const GmvViewFrame old = viewFrame_;
    const GRect<float> oldVisible = mapping_.visible;
    viewFrame_ = frame;
    RecomputeStageMapping();
    GmvSprite* level0 = GetRoot();
    if (!level0) return;
    const GRect<float>& v = mapping_.visible;
    const bool visibleSame = v.left == oldVisible.left && v.top == oldVisible.top && v.right == oldVisible.right &&
                             v.bottom == oldVisible.bottom;
    const bool sizeSame = frame.Width == old.Width && frame.Height == old.Height && frame.AspectRatio == old.AspectRatio;
    bool unchanged = false;
    // NoScale also compares position and scale. ExactFit never counts the frame as changed, so
    // only a change in the visible rectangle queues a notice. Other modes compare width, height
    // and aspect ratio.
    switch (fitMode_) {
    case GmvStageMapping::Fit_NoScale:
        unchanged = sizeSame && frame.Left == old.Left && frame.Top == old.Top && frame.Scale == old.Scale;
        break;
    case GmvStageMapping::Fit_ExactFit:
        unchanged = true;
        break;
    default:
        unchanged = sizeSame;
        break;
    }
    if (visibleSame && unchanged) return;
    // The resize broadcast is queued as a native action aimed at level 0 rather than run
    // immediately. When the queue yields no entry, nothing is sent.
    GmvScriptActionQueue::Entry* e = actionQueue_.InsertEntry(4);
    if (!e) return;
    e->kind = GmvScriptActionQueue::Kind_Native;
    e->SetTarget(level0);
    e->native = BroadcastResize;
}

void GmvMovieRoot::SetFitMode(int mode) {
    // The current frame is applied again, so the mapping is recomputed. A notice is queued only if
    // the visible rectangle moved, because the frame itself is unchanged.
    fitMode_ = mode;
    SetViewFrame(viewFrame_);
}

void GmvMovieRoot::SetStageAlign(int alignment) {
    stageAlign_ = alignment;
    SetViewFrame(viewFrame_);
}

void GmvMovieRoot::GetVisibleStage(GRect<float>* out) const {
    const GRect<float>& v = mapping_.visible;
    *out = GRect<float>{v.left / 20.0f, v.top / 20.0f, v.right / 20.0f, v.bottom / 20.0f};
}

void GmvMovieRoot::GetViewport(GmvViewportRecord* out) {
    out->bufferWidth = viewFrame_.BufferWidth;
    out->bufferHeight = viewFrame_.BufferHeight;
    out->left = viewFrame_.Left;
    out->top = viewFrame_.Top;
    out->width = viewFrame_.Width;
    out->height = viewFrame_.Height;
    out->scale = viewFrame_.Scale;
    out->aspectRatio = viewFrame_.AspectRatio;
    out->flags = viewFrame_.Flags;
}

// ---- Drawing ------------------------------------------------------------------------------

void GmvMovieRoot::DrawFrame() {
    bool anyVisible = false;
    // Nothing is drawn unless at least one level is visible.
    for (const Level& l : levels_) anyVisible = anyVisible || l.sprite->QueryVisible();
    if (!anyVisible || !binding_) return;
    GmvStateRef state = binding_->FetchState(State_RendererBinding);
    auto* rendering = static_cast<GmvRendererBinding*>(state.Get());
    GRenderBackend* renderer = rendering ? rendering->GetRenderer() : nullptr;
    if (!renderer) return;
    GmvDisplayContext context(renderer, int(rendering->GetRenderFlags()), mapping_.pixelScale, mapping_.viewMatrix,
                              nullptr);
    GmvStateRef meshes = binding_->FetchState(State_MeshCache);
    GmvStateRef fontCache = binding_->FetchState(State_FontCache);
    context.rendering = rendering;
    context.meshes = static_cast<GmvShapeCacheState*>(meshes.Get());
    context.fontCacheManager = static_cast<GmvFontCacheManager*>(fontCache.Get());
    context.log = log;
    context.visibleRect = mapping_.visible;
    // The in-advance flag stays raised from StartDisplay to FinishDisplay.
    SetFlag(Flag_InAdvance, true);
    const GRect<float>& v = mapping_.visible;
    renderer->StartDisplay(background_.ToARGB(), viewFrame_, v.left, v.right, v.top, v.bottom);
    for (const Level& l : levels_) {
        if (!l.sprite->QueryVisible()) continue;
        // Levels are roots, so their parent matrix and colour transform are reset to identity on
        // every pass.
        context.parentMatrix = GMatrix2D();
        context.parentColorTransform = GmvColorTransform();
        context.matrix = l.sprite->GetMatrix();
        context.colorTransform = l.sprite->GetColorTransform();
        l.sprite->Render(&context);
    }
    // Top-most characters are drawn after all levels, in list order, each one under its parent's
    // world matrix and colour transform rather than under its own level.
    for (size_t i = 0; i < topmost.GetSize(); ++i) {
        GmvCharacter* c = topmost[i];
        if (!c->QueryVisible()) continue;
        GMatrix2D parentMatrix;
        GmvColorTransform parentCxform;
        if (GmvCharacter* parent = c->GetParent()) {
            parent->ComputeWorldMatrix(&parentMatrix);
            parent->GetWorldColorTransform(&parentCxform);
        }
        context.parentMatrix = context.matrix = parentMatrix;
        context.matrix.Prepend(c->GetMatrix());
        context.parentColorTransform = context.colorTransform = parentCxform;
        context.colorTransform.Concatenate(c->GetColorTransform());
        c->Render(&context);
    }
    // The focus rectangle is drawn last, above both levels and top-most characters.
    DrawFocusRect(&context);
    renderer->FinishDisplay();
    SetFlag(Flag_InAdvance, false);
    // The mesh cache finishes its frame only after the renderer has finished the display.
    if (meshes) static_cast<GmvShapeCacheState*>(meshes.Get())->FinishFrame();
}

// ---- Coordinates --------------------------------------------------------------------------

namespace {

// Stage twips of a character's space to window pixels: its world matrix first, then the
// caller's matrix, then the view's.
GMatrix2D ScreenMatrix(const GMatrix2D& view, const GMatrix2D& given, GmvCharacter* character) {
    GMatrix2D m = view;
    m.Prepend(given);
    if (character) {
        GMatrix2D world;
        character->ComputeWorldMatrix(&world);
        m.Prepend(world);
    }
    return m;
}

}  // namespace

void GmvMovieRoot::LocalRectToScreen(GRect<float>* out, const GRect<float>& rect, const GMatrix2D& matrix) {
    // The rectangle is scaled into twips, and EncloseTransform returns the bounding box of the
    // transformed corners under level 0's world matrix.
    const GRect<float> twips{rect.left * 20.0f, rect.top * 20.0f, rect.right * 20.0f, rect.bottom * 20.0f};
    ScreenMatrix(mapping_.viewMatrix, matrix, GetRoot()).EncloseTransform(out, twips);
}

void GmvMovieRoot::LocalPointToScreen(GPoint<float>* out, const GPoint<float>& point, const GMatrix2D& matrix) {
    ScreenMatrix(mapping_.viewMatrix, matrix, GetRoot()).Transform(out, GPoint<float>{point.x * 20.0f, point.y * 20.0f});
}

bool GmvMovieRoot::PathPointToScreen(const char* path, const GPoint<float>& point, GPoint<float>* out,
                                     const GMatrix2D& matrix) {
    // A null path or an unresolved target returns false and leaves out untouched.
    GmvCharacter* c = path ? FindTarget(path) : nullptr;
    if (!c) return false;
    ScreenMatrix(mapping_.viewMatrix, matrix, c).Transform(out, GPoint<float>{point.x * 20.0f, point.y * 20.0f});
    return true;
}

// ---- Top-most characters ------------------------------------------------------------------

namespace {

// This caps the ancestor chains compared by Precedes. A deeper character's chain starts below its
// true root.
constexpr size_t kMaxChain = 256;

// The ancestors of a character from its root down to itself, as many as the order weighs
// (a deeper chain keeps its nearest ancestors).
size_t AncestorChain(GmvCharacter* c, GmvCharacter** chain) {
    GmvCharacter* reversed[kMaxChain];
    size_t n = 0;
    // Collected from the character upward, then reversed, so chain[0] is the topmost ancestor
    // reached.
    for (GmvCharacter* p = c; p && n < kMaxChain; p = p->GetParent()) reversed[n++] = p;
    for (size_t i = 0; i < n; ++i) chain[i] = reversed[n - 1 - i];
    return n;
}

int LevelOf(GmvCharacter* root) {
    // A non-sprite root gets -1, so it sorts before level 0.
    return root->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(root)->GetLevel() : -1;
}

// Whether `c` draws before `e`: by the depths of their first differing ancestors under one
// root, by the roots' levels otherwise; an ancestor never precedes its descendant nor the
// other way round.
bool Precedes(GmvCharacter* c, GmvCharacter* e) {
    GmvCharacter* a[kMaxChain];
    GmvCharacter* b[kMaxChain];
    const size_t na = AncestorChain(c, a);
    const size_t nb = AncestorChain(e, b);
    // Different roots compare by level; a root at level 0 precedes one at level 1.
    if (a[0] != b[0]) return LevelOf(a[0]) < LevelOf(b[0]);
    for (size_t i = 1; i < na && i < nb; ++i)
        if (a[i] != b[i]) return a[i]->GetDepth() < b[i]->GetDepth();
    return false;
}

}  // namespace

void MovieImpl::AddTopmost(GmvCharacter* character) {
    if (!character) return;
    // Sprites with a level of zero or more are level roots and are never added here.
    if (character->QueryObjectType() == GASObjectType_Sprite && static_cast<GmvSprite*>(character)->GetLevel() >= 0)
        return;
    size_t at = topmost.GetSize();
    // Duplicates are ignored. The insertion point is the first entry the new character precedes:
    // with entries at depths 5 and 9 under one parent, a new depth 7 goes to index 1.
    for (size_t i = 0; i < topmost.GetSize(); ++i) {
        if (topmost[i] == character) return;
        if (at == topmost.GetSize() && Precedes(character, topmost[i])) at = i;
    }
    // If the list cannot grow, the character is not added and no reference is taken.
    if (!topmost.Resize(topmost.GetSize() + 1)) return;
    for (size_t j = topmost.GetSize() - 1; j > at; --j) topmost[j] = topmost[j - 1];
    topmost[at] = character;
    // The list holds its own reference to each character it keeps.
    character->AddRef();
}
