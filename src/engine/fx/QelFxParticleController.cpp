/*
 * Implements the per-particle controllers: key-track controllers that write one to four floats
 * into a particle field, a texture-atlas animation that writes a texture rectangle, and ballistic
 * motion. The emitter keeps one of each as a template. CreateForParticle makes an instance bound
 * to a new particle's field, and the particle then calls Update each frame and acts on the status
 * code it returns. Save and Load write and read each controller as a tagged record closed by its
 * own tag. PostLoad must run after Load for the texture controller to have its derived grid.
 */
#include "engine/fx/QelFxParticleController.h"

#include "engine/fx/QelFxParticle.h"

using namespace qelmath;

template <size_t N>
uint32_t QelFxParticleKeyController<N>::Update(float elapsed) {
    // Unbound instances do nothing. A paused or stopped instance still reports running, so only a
    // finished one lets its owner count it as done.
    if (!this->m_bConnected || !m_pOutput) return QelFxIController::kNothing;
    if (this->m_nState != QelFxIController::kPlaying)
        return this->m_nState == QelFxIController::kFinished ? QelFxIController::kDone : QelFxIController::kRunning;
    // Passes the shared key track when one is held, and null when none is held.
    const int r = Base::Evaluate(m_pShared ? m_pShared.get() : nullptr, this, elapsed, m_pOutput);
    if (r != Base::kEvalEnded) return QelFxIController::kRunning;
    // At the end of the track the controller stops. Removing the owner wins over stopping it when
    // both flags are set. With neither flag set, the controller is marked ended and reports done.
    this->Stop();
    if (this->m_bEndRemovesOwner) return QelFxIController::kRemoveOwner;
    if (this->m_bEndStopsOwner) return QelFxIController::kStopOwner;
    this->m_nState = QelFxIController::kEnded;
    return QelFxIController::kDone;
}

template <size_t N>
void QelFxParticleKeyController<N>::Save(QelFxChunkOut& out) {
    // The close marker is the open tag plus one, and Load reads up to that marker.
    this->SaveHead(out, OpenTag());
    out.U8(QelFxIController::kTagLoop, this->m_bLoop);
    out.U8(QelFxIController::kTagEndRemoves, this->m_bEndRemovesOwner);
    out.U8(QelFxIController::kTagEndStops, this->m_bEndStopsOwner);
    this->SaveTrack(out);
    out.Marker(OpenTag() + 1);
}

template <size_t N>
bool QelFxParticleKeyController<N>::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, OpenTag() + 1, [&](const MoChunkHeader& h) { return this->LoadKeyChunk(in, h); });
}

template <size_t N>
QelFxIController* QelFxParticleKeyController<N>::CreateForParticle(QelFxIController* templ, QelFxParticle* particle) {
    // Only a template of the same kind is accepted, and the cast also checks that it is a key
    // controller of this width.
    if (!templ || !particle || templ->m_nKind != this->m_nKind) return nullptr;
    auto* t = dynamic_cast<QelFxParticleKeyController*>(templ);
    if (!t) return nullptr;
    QelFxParticleKeyController* c = NewSame();
    c->m_pOutput = ParticleField(particle);
    // The instance shares the template's own shared track if it has one, and otherwise its keys.
    // Instances made from instances therefore all end up on the same key data without copying it.
    c->m_pShared = t->m_pShared ? t->m_pShared : t->m_pKeys;
    c->m_bConnected = true;
    c->TakeTemplate(*t, true);
    return c;
}

template <size_t N>
QelFxIController* QelFxParticleKeyController<N>::Clone(QelFxSceneNode* newOwner) {
    return this->FinishClone(NewSame(), newOwner);
}

// These are the four widths the subclasses use: one for roll and alpha, two for size, three for
// position and axis, and four for colour.
template class QelFxParticleKeyController<1>;
template class QelFxParticleKeyController<2>;
template class QelFxParticleKeyController<3>;
template class QelFxParticleKeyController<4>;

QelFxParticleKeyPosController::QelFxParticleKeyPosController() {
    m_nKind = kKindParticleKeyPos;
    m_strTypeName = u"QelFxParticleKeyPosController";
}
void QelFxParticleKeyPosController::Disconnect() {
    QelFxParticleKeyController::Disconnect();
    // Also drops this instance's reference to the shared keys.
    m_pShared.reset();
}
float* QelFxParticleKeyPosController::ParticleField(QelFxParticle* p) const { return &p->m_Draw.localPosition.x; }

QelFxAxisController::QelFxAxisController() {
    m_nKind = kKindAxis;
    m_strTypeName = u"QelFxAxisController";
}
float* QelFxAxisController::ParticleField(QelFxParticle* p) const { return &p->m_Draw.axis.x; }

QelFxSizeController::QelFxSizeController() {
    m_nKind = kKindSize;
    m_strTypeName = u"QelFxSizeController";
}
void QelFxSizeController::Disconnect() {
    QelFxParticleKeyController::Disconnect();
    m_pShared.reset();
}
float* QelFxSizeController::ParticleField(QelFxParticle* p) const { return p->m_Draw.size; }

QelFxRotateController::QelFxRotateController() {
    m_nKind = kKindRotate;
    m_strTypeName = u"QelFxRotateController";
}
float* QelFxRotateController::ParticleField(QelFxParticle* p) const { return &p->m_Draw.roll; }

QelFxAlphaController::QelFxAlphaController() {
    m_nKind = kKindAlpha;
    m_strTypeName = u"QelFxAlphaController";
}
void QelFxAlphaController::Disconnect() {
    // Sets the bound alpha to full opacity before unbinding.
    if (m_pOutput) *m_pOutput = 1.0f;
    QelFxParticleKeyController::Disconnect();
}
float* QelFxAlphaController::ParticleField(QelFxParticle* p) const { return &p->m_Draw.alpha; }

QelFxColorController::QelFxColorController() {
    m_nKind = kKindColor;
    m_strTypeName = u"QelFxColorController";
}
float* QelFxColorController::ParticleField(QelFxParticle* p) const { return p->m_Draw.colour; }

uint32_t QelFxFrameIndex(float localTime, float frameTime) {
    // Zero, negative or NaN times give frame 0, because the negated tests also catch NaN.
    if (!(frameTime > 0.0f) || !(localTime > 0.0f)) return 0;
    const float f = localTime / frameTime;
    // A quotient of 2^32 or more, or a NaN from infinite inputs, saturates instead of going
    // through an out-of-range cast. For example, 2.5 s at 1 s per frame gives frame 2.
    if (!(f < 4294967296.0f)) return UINT32_MAX;
    return uint32_t(f);
}

bool QelFxAtlasStep(const QelFxAtlas& atlas, bool loop, float elapsed, float* localTime, uint32_t* frame,
                    float leftTop[2]) {
    *localTime += elapsed;
    *frame = QelFxFrameIndex(*localTime, atlas.frameTime);
    // Past the last frame, a looping animation restarts at frame 0 and time 0 and drops any
    // overshoot. A non-looping one returns false with its time and frame already advanced and
    // leftTop left untouched.
    if (*frame >= atlas.frameCount) {
        if (!loop) return false;
        *frame = 0;
        *localTime = 0.0f;
    }
    const uint32_t rows = atlas.rows ? atlas.rows : 1, cols = atlas.columns ? atlas.columns : 1;
    // Frames fill a row before moving down. With 2 rows, 4 columns, a 1 × 1 sheet and frame 5,
    // column and row are both 1, so leftTop is (0.25, 0.5).
    const uint32_t column = *frame % cols, row = *frame / cols;
    leftTop[0] = float(column) * atlas.width / float(cols);
    leftTop[1] = float(row) * atlas.height / float(rows);
    return true;
}

QelFxTextureController::QelFxTextureController() {
    m_nKind = kKindTexture;
    m_strTypeName = u"QelFxTextureController";
}

void QelFxSaveAtlasGrid(QelFxChunkOut& out, uint32_t firstTag, const QelFxAtlasGridFields& grid) {
    out.U32(firstTag, grid.rows);
    out.U32(firstTag + 1, grid.columns);
    out.F32(firstTag + 2, grid.width);
    out.F32(firstTag + 3, grid.height);
    out.F32(firstTag + 4, grid.duration);
}

bool QelFxLoadAtlasGrid(QelFxChunkIn& in, uint32_t tag, uint32_t firstTag, const QelFxAtlasGridFields& grid) {
    // Any tag outside the five returns false, so the caller can treat it as unknown.
    if (tag < firstTag || tag > firstTag + 4) return false;
    switch (tag - firstTag) {
    case 0: in.Read(grid.rows); break;
    case 1: in.Read(grid.columns); break;
    case 2: in.Read(grid.width); break;
    case 3: in.Read(grid.height); break;
    default: in.Read(grid.duration); break;
    }
    return true;
}

void QelFxTextureController::DeriveGrid() {
    // A grid of 0 rows or columns counts as one.
    const uint32_t rows = m_nRows ? m_nRows : 1, cols = m_nColumns ? m_nColumns : 1;
    // The cell count is formed in 64 bits and clamped, so a huge rows × columns product cannot
    // wrap.
    m_nFrameCount = uint32_t(uint64_t(cols) * rows > UINT32_MAX ? UINT32_MAX : uint64_t(cols) * rows);
    m_fCellWidth = m_fWidth / float(cols);
    m_fCellHeight = m_fHeight / float(rows);
    m_fFrameTime = m_fDuration / float(double(cols) * double(rows));
    // A zero duration would make every frame instant, so the frame time falls back to one unit.
    // For example, duration 8 over 2 × 4 cells gives a frame time of 1.
    if (m_fFrameTime == 0.0f) m_fFrameTime = 1.0f;
}

uint32_t QelFxTextureController::Update(float elapsed) {
    if (!m_bConnected || !m_pOutput) return kNothing;
    if (m_nState != kPlaying) return m_nState == kFinished ? kDone : kRunning;
    float leftTop[2];
    const QelFxAtlas atlas{m_nRows, m_nColumns, m_nFrameCount, m_fFrameTime, m_fWidth, m_fHeight};
    if (!QelFxAtlasStep(atlas, m_bLoop, elapsed, &m_fLocalTime, &m_nFrame, leftTop)) {
        Stop();
        // An ended animation returns kTexStopOwner only when it is asked to stop its owner. The
        // remove flag is not consulted here.
        return m_bEndStopsOwner ? kTexStopOwner : kRunning;
    }
    const float left = leftTop[0], top = leftTop[1];
    // The output is the cell rectangle in sheet units: left, top, right, bottom.
    m_pOutput[0] = left;
    m_pOutput[1] = top;
    m_pOutput[2] = left + m_fCellWidth;
    m_pOutput[3] = top + m_fCellHeight;
    return kRunning;
}

void QelFxTextureController::Save(QelFxChunkOut& out) {
    SaveHead(out, kTagOpen);
    out.U8(kTagLoop, m_bLoop);
    out.U8(kTagEndRemoves, m_bEndRemovesOwner);
    out.U8(kTagEndStops, m_bEndStopsOwner);
    QelFxSaveAtlasGrid(out, kTagRows, {m_nRows, m_nColumns, m_fWidth, m_fHeight, m_fDuration});
    out.Marker(kTagClose);
}

bool QelFxTextureController::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, kTagClose, [&](const MoChunkHeader& h) {
        // Common controller tags are tried first, then the five grid tags. A result of 0 marks the
        // tag as unknown.
        if (LoadCommon(in, h)) return 1;
        return QelFxLoadAtlasGrid(in, h.tag, kTagRows, {m_nRows, m_nColumns, m_fWidth, m_fHeight, m_fDuration}) ? 1 : 0;
    });
}

QelFxIController* QelFxTextureController::CreateForParticle(QelFxIController* templ, QelFxParticle* particle) {
    if (!templ || !particle || templ->m_nKind != kKindTexture) return nullptr;
    // The kind was checked above, so the template is taken as a texture controller without a
    // runtime check.
    auto* t = static_cast<QelFxTextureController*>(templ);
    auto* c = new QelFxTextureController;
    c->m_bConnected = true;
    c->m_pOutput = particle->m_Draw.texRect;
    // TakeGrid also derives the frame count, frame time and cell size for the instance.
    c->TakeGrid(*t);
    c->m_pTemplate = t;
    c->TakeTemplate(*t, true);
    return c;
}

QelFxIController* QelFxTextureController::Clone(QelFxSceneNode* newOwner) {
    auto* c = new QelFxTextureController;
    // Only the grid is copied here; the common part is left to FinishClone.
    c->TakeGrid(*this);
    return FinishClone(c, newOwner);
}

void QelFxTextureController::TakeGrid(const QelFxTextureController& from) {
    m_nRows = from.m_nRows;
    m_nColumns = from.m_nColumns;
    m_fWidth = from.m_fWidth;
    m_fHeight = from.m_fHeight;
    m_fDuration = from.m_fDuration;
    DeriveGrid();
}

QelFxMoveParticleController::QelFxMoveParticleController() {
    m_nKind = kKindMoveParticle;
    m_strTypeName = u"QelFxMoveParticleController";
}

void QelFxMoveParticleController::ConnectMotion(QelFxParticle* p) {
    m_pPosition = &p->m_Draw.localPosition;
    // Keeps its own copy of the birth position to integrate, and writes the rotated result through
    // m_pPosition.
    m_LocalPosition = p->m_Draw.localPosition;
    m_pVelocityTarget = &p->m_Draw.velocity;
    m_Direction = p->m_Direction;
    m_fVerticalAccel = p->m_fVerticalAccel;
    m_fSpeed = p->m_fSpeed;
    m_Orientation = p->m_ControllerRotation;
    Vector3 n;
    plat::d3dx::Vec3Normalize(&n, &m_Direction);
    // The impulse is built from the direction before it is normalised, so its length is the speed
    // times the direction's own length. The stored direction is then made unit length.
    m_Impulse = Scale(m_Direction, m_fSpeed);
    m_Direction = n;
    m_bConnected = true;
}

uint32_t QelFxMoveParticleController::Update(float e) {
    if (!m_bConnected || !m_pPosition || !m_pVelocityTarget) return kNothing;
    if (m_nState != kPlaying) return m_nState == kFinished ? kDone : kRunning;
    // The integer part of a huge or broken frame time from outside stays in range.
    const double whole = std::isfinite(e) ? std::trunc(double(e)) : 0.0;
    // The step grows more slowly than the frame time. e = 1 tick gives h = 0.03333 / 2 ≈ 0.0167, e
    // = 0.5 also gives about 0.0167 (trunc is 0), and e = 3 gives 3 × 0.03333 / 4 = 0.025.
    const float h = float(double(e) * double(0.03333f) / (whole + 1.0));
    m_Velocity.x += m_Impulse.x * h;
    m_Velocity.y += (m_fVerticalAccel + m_Impulse.y) * h;
    m_Velocity.z += m_Impulse.z * h;
    // The impulse applies only in the first step, while the vertical acceleration applies in every
    // step.
    m_Impulse = {0, 0, 0};
    const Vector3 d = Scale(m_Velocity, h);
    *m_pPosition = Add(RotateVector(m_FrameRotation, m_LocalPosition), RotateVector(m_FrameRotation, d));
    m_LocalPosition = Add(m_LocalPosition, d);
    *m_pVelocityTarget = m_Velocity;
    return kRunning;
}

void QelFxMoveParticleController::Save(QelFxChunkOut& out) {
    SaveHead(out, kTagOpen);
    out.U8(kTagLoop, m_bLoop);
    out.Marker(kTagClose);
}

bool QelFxMoveParticleController::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, kTagClose, [&](const MoChunkHeader& h) { return LoadCommon(in, h) ? 1 : 0; });
}

QelFxIController* QelFxMoveParticleController::CreateForParticle(QelFxIController* templ, QelFxParticle* particle) {
    // Unlike the other controllers, this one makes no kind check: any template yields a motion
    // controller bound to the particle.
    if (!templ || !particle) return nullptr;
    auto* c = new QelFxMoveParticleController;
    c->ConnectMotion(particle);
    // Not started, and its owner stays null: the particle runs it.
    c->TakeTemplate(*templ, false);
    return c;
}

QelFxIController* QelFxMoveParticleController::Clone(QelFxSceneNode* newOwner) {
    auto* c = new QelFxMoveParticleController;
    // Motion parameters and velocity are copied but the bound pointers are not. The clone
    // therefore returns kNothing until ConnectMotion binds it.
    c->m_Direction = m_Direction;
    c->m_fVerticalAccel = m_fVerticalAccel;
    c->m_fSpeed = m_fSpeed;
    c->m_Orientation = m_Orientation;
    c->m_Impulse = m_Impulse;
    c->m_Velocity = m_Velocity;
    return FinishClone(c, newOwner);
}

// QelFxLoadAtlasGrid finds the texture controller's fields by their offset from kTagRows, which
// works only while these tags are consecutive.
static_assert(QelFxTextureController::kTagCols == QelFxTextureController::kTagRows + 1 &&
              QelFxTextureController::kTagWidth == QelFxTextureController::kTagRows + 2 &&
              QelFxTextureController::kTagHeight == QelFxTextureController::kTagRows + 3 &&
              QelFxTextureController::kTagDuration == QelFxTextureController::kTagRows + 4);
