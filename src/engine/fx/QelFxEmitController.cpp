/*
 * Drives particle emission and emitter motion. The emit controller counts time against its
 * interval; when it fires, it writes a request flag and a particle count through pointers into its
 * emitter. The two region variants run that same update, then push start positions for the count
 * it wrote. The orbit controller adds a rotating offset to an emitter position each frame. Targets
 * must be connected before Update, which answers kNothing while unconnected. Save and Load wrap
 * the base's common chunks in open and close tags, and Clone binds each copy to the new owner's
 * targets.
 */
#include "engine/fx/QelFxEmitController.h"

#include <algorithm>
#include <cstdlib>

#include "common/log/QelLog.h"
#include "engine/fx/QelFxSceneNode.h"
#include "engine/render/QelRender.h"
#include "platform/crt/Random.h"

using namespace qelmath;

QelFxEmitController::QelFxEmitController() {
    m_nKind = kKindEmit;
    m_strTypeName = u"QelFxEmitController";
}

// Clearing both timers makes a later run count the interval and the life span from zero.
void QelFxEmitController::Stop() {
    m_fEmitTimer = 0.0f;
    m_fLifeTimer = 0.0f;
    m_nState = kStopped;
}

// Unlike the base version this answers true and leaves the end flags alone. With start and end
// both 0 the life span is 0, so the first update with positive elapsed time ends the run unless it
// loops.
bool QelFxEmitController::ResetParams() {
    m_bLoop = false;
    m_fInterval = 0.0f;
    m_fStart = 0.0f;
    m_fEnd = 0.0f;
    m_nMinCount = 1;
    m_nMaxCount = 1;
    return true;
}

// The third pointer is not kept. Connecting restarts both timers, so time counted before binding
// does not carry over to the new targets.
void QelFxEmitController::ConnectTargets(uint8_t* emitRequest, int32_t* emitCount, void*) {
    m_pEmitRequest = emitRequest;
    m_pEmitCount = emitCount;
    m_bConnected = true;
    m_fEmitTimer = 0.0f;
    m_fLifeTimer = 0.0f;
}

uint32_t QelFxEmitController::Update(float elapsed) {
    if (!m_bConnected || !m_pEmitRequest || !m_pEmitCount) return kNothing;
    // Stopped, paused and ended controllers return here before the outputs are zeroed, so they
    // keep what was last written; only kFinished reports kDone.
    if (m_nState != kPlaying && m_nState != kFinishing) return m_nState == kFinished ? kDone : kRunning;
    *m_pEmitRequest = 0;
    *m_pEmitCount = 0;
    m_fEmitTimer += elapsed;
    m_fLifeTimer += elapsed;
    // A finishing controller writes no new emissions, but its life timer still runs, so it still
    // ends when its span runs out.
    if (m_nState != kFinishing) {
        // The effect-emission setting 1 halves every emitter's rate.
        const QelRender* render = QelRender::GetInstance();
        // For example, an interval of 2 with the setting at 1 becomes 4.
        const float interval = render && render->m_nEffectEmit == 1 ? m_fInterval * 2.0f : m_fInterval;
        // The comparison is strict, so the timer must pass the interval; an interval of 0 fires on
        // every update with positive elapsed time.
        if (m_fEmitTimer > interval) {
            // Resetting to 0 rather than subtracting the interval drops any overshoot from this
            // frame.
            m_fEmitTimer = 0.0f;
            *m_pEmitRequest = 1;
            int64_t count = m_nMinCount;
            if (m_nMinCount != m_nMaxCount) {
                // For min 3 and max 6 the span is 4, giving 3 plus a remainder of 0 to 3. For min
                // 6 and max 3 the span is also 4, so the count runs from 6 upward.
                const int64_t span = std::llabs(int64_t(m_nMaxCount) - int64_t(m_nMinCount)) + 1;
                count = int64_t(m_nMinCount) + int64_t(plat::CrtRand()) % span;
            }
            // Clamping keeps the written count between 0 and kFxMaxEmitCount, e.g. a negative
            // minimum emits nothing.
            if (count < 0) count = 0;
            if (count > kFxMaxEmitCount) count = kFxMaxEmitCount;
            *m_pEmitCount = int32_t(count);
        }
    }
    // The life span is end minus start; for start 10 and end 40 the run lasts 30 time units.
    if (m_fLifeTimer > m_fEnd - m_fStart) {
        if (m_bLoop) {
            m_fLifeTimer = 0.0f;
            // A looping controller restarts its life timer and keeps going, but a finishing one
            // stops at the end of the current cycle.
            if (m_nState != kFinishing) return kRunning;
        }
        Stop();
        return kDone;
    }
    return kRunning;
}

// The region variants save and load under their own tags without overriding Save or Load, because
// the tag is chosen by kind.
uint32_t QelFxEmitController::OpenTag() const {
    switch (m_nKind) {
    case kKindRegionMeshEmit: return QelFxRegionMeshEmitController::kTagOpen;
    case kKindRegionOBBEmit: return QelFxRegionOBBEmitController::kTagOpen;
    default: return kTagOpen;
    }
}
// Each class defines its close tag as its open tag plus one (114, 1026, 1281).
uint32_t QelFxEmitController::CloseTag() const { return OpenTag() + 1; }

void QelFxEmitController::Save(QelFxChunkOut& out) {
    SaveHead(out, OpenTag());
    out.U8(kTagLoop, m_bLoop);
    out.U8(kTagEndRemoves, m_bEndRemovesOwner);
    out.F32(kTagInterval, m_fInterval);
    const float span[2] = {m_fStart, m_fEnd};
    out.Floats(kTagSpan, span, 2);
    // Both counts share one chunk as two raw 32-bit integers, which Load reads back in the same
    // order.
    out.Begin(kTagCounts);
    out.Out().I32(m_nMinCount);
    out.Out().I32(m_nMaxCount);
    out.End();
    out.Marker(CloseTag());
}

// Chunks neither LoadCommon nor this switch knows answer 0, so the reader skips them by size.
bool QelFxEmitController::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, CloseTag(), [&](const MoChunkHeader& h) {
        if (LoadCommon(in, h)) return 1;
        switch (h.tag) {
        case kTagInterval: in.Read(m_fInterval); return 1;
        case kTagSpan: {
            float v[2];
            // A short read leaves the previous start and end in place.
            if (in.ReadFloats(v, 2)) m_fStart = v[0], m_fEnd = v[1];
            return 1;
        }
        case kTagCounts: {
            int32_t a = 0, b = 0;
            if (in.Read(a) && in.Read(b)) m_nMinCount = a, m_nMaxCount = b;
            return 1;
        }
        default: return 0;
        }
    });
}

// Emission counts are not time values and stay as they are; a factor of 30 turns an interval of
// 0.5 into 15.
void QelFxEmitController::ScaleTime(float factor) {
    m_fInterval *= factor;
    m_fStart *= factor;
    m_fEnd *= factor;
}

// The copy is always a plain emit controller, even when this is a region variant, so kind and type
// name are reset after CopyTo.
QelFxIController* QelFxEmitController::Clone(QelFxSceneNode* newOwner) {
    auto* c = new QelFxEmitController;
    c->m_pOwner = newOwner;
    if (QelFxEmitTargets* t = newOwner ? newOwner->GetEmitTargets() : nullptr)
        c->ConnectTargets(t->emitRequest, t->emitCount, t->params);
    c->m_fInterval = m_fInterval;
    c->m_fStart = m_fStart;
    c->m_fEnd = m_fEnd;
    c->m_nMinCount = m_nMinCount;
    c->m_nMaxCount = m_nMaxCount;
    const bool connected = c->m_bConnected;
    CopyTo(c);
    // The clone's targets are the new owner's, whatever this controller had.
    c->m_bConnected = connected;
    c->m_nKind = kKindEmit;
    c->m_strTypeName = u"QelFxEmitController";
    // The state is copied, but the timers keep the zeros ConnectTargets gave them, so a playing
    // clone starts its interval and span afresh.
    c->m_nState = m_nState;
    return c;
}

// Each axis is handled separately: the spread of the three corners is measured in ten-thousandths
// and a random value r is scaled to r·n/32768 of them. For lo 0 and hi 2, n is 20000, and r 16384
// gives 10000 steps, i.e. 1.0. A spread under 0.0001 gives n 0 and the low corner.
Vector3 QelFxRandomInTriangleBox(const float tri[9]) {
    float out[3];
    for (int a = 0; a < 3; ++a) {
        const float lo = std::min({tri[a], tri[3 + a], tri[6 + a]});
        const float hi = std::max({tri[a], tri[3 + a], tri[6 + a]});
        const double span = (double(hi) - double(lo)) * 10000.0;
        // Spans too wide for an integer keep the coordinate at the low corner.
        const int64_t n = (span >= 1.0 && span < 9.0e18) ? int64_t(span) : 0;
        out[a] = n == 0 ? lo : float(double(lo) + (double(plat::CrtRand()) / (32768.0 / double(n))) * 0.0001);
    }
    return {out[0], out[1], out[2]};
}

QelFxRegionMeshEmitController::QelFxRegionMeshEmitController() {
    m_nKind = kKindRegionMeshEmit;
    m_strTypeName = u"QelFxRegionMeshEmitController";
}

// The base result is not returned: kNothing means nothing was emitted this frame, and kRunning
// means positions may have been added.
uint32_t QelFxRegionMeshEmitController::Update(float elapsed) {
    QelFxEmitController::Update(elapsed);
    const int32_t count = m_pEmitCount ? *m_pEmitCount : 0;
    if (count == 0) return kNothing;
    if (m_pPositions && !m_Triangles.empty()) {
        // One triangle is chosen per update and every position of this emission comes from its
        // box, whereas the OBB variant picks a face for each position.
        const Triangle& t = m_Triangles[size_t(plat::CrtRand()) % m_Triangles.size()];
        for (int32_t i = 0; i < count && i < kFxMaxEmitCount; ++i)
            m_pPositions->push_back(QelFxRandomInTriangleBox(t.data()));
    }
    return kRunning;
}

QelFxRegionOBBEmitController::QelFxRegionOBBEmitController() {
    m_nKind = kKindRegionOBBEmit;
    m_strTypeName = u"QelFxRegionOBBEmitController";
    // The faces start zeroed, and m_pFaces points into m_FaceArray's storage, so resizing that
    // vector would leave the pointer dangling.
    m_nTriangleCount = 12;
    m_FaceArray.assign(12, Triangle{});
    m_pFaces = m_FaceArray.data();
    plat::d3dx::MatrixIdentity(&m_BoxMatrix);
}

uint32_t QelFxRegionOBBEmitController::Update(float elapsed) {
    QelFxEmitController::Update(elapsed);
    const int32_t count = m_pEmitCount ? *m_pEmitCount : 0;
    if (count <= 0) return kNothing;
    if (m_pPositions && m_nTriangleCount > 0 && m_pFaces) {
        // Bounding by the vector's size keeps the random face index inside m_FaceArray whatever
        // m_nTriangleCount holds.
        const int32_t faces = std::min<int32_t>(m_nTriangleCount, int32_t(m_FaceArray.size()));
        for (int32_t i = 0; i < count && i < kFxMaxEmitCount; ++i) {
            const Triangle& t = m_pFaces[plat::CrtRand() % faces];
            const Vector3 p = QelFxRandomInTriangleBox(t.data());
            plat::d3dx::Vector4 in{p.x, p.y, p.z, 1.0f}, o{};
            // A w of 1 makes the matrix's translation apply to the point.
            plat::d3dx::Vec4Transform(&o, &in, &m_BoxMatrix);
            m_pPositions->push_back({o.x, o.y, o.z});
        }
    }
    return kRunning;
}

QelFxMoveOrbitController::QelFxMoveOrbitController() {
    m_nKind = kKindMoveOrbit;
    m_strTypeName = u"QelFxOrbitController";
}

void QelFxMoveOrbitController::Start() {
    m_nState = kPlaying;
    m_fAngle = 0.0f;
    m_fLocalTime = 0.0f;
    m_nReserved2 = 0;
}

void QelFxMoveOrbitController::Disconnect() {
    m_bConnected = false;
    m_pTarget = nullptr;
    m_fLocalTime = 0.0f;
    m_fAngle = 0.0f;
}

// A null target logs an error and returns null, leaving any earlier target and the connected flag
// as they were.
QelFxMoveOrbitController* QelFxMoveOrbitController::ConnectValue(Vector3* target, QelFxIController*) {
    if (!target) {
        QelLogWriteError(u"QelLib::QelFxMoveOrbitController::ConnectValue", 78,
                         u"[QelFxMoveOrbitController::ConnectValue] non data link!!");
        return nullptr;
    }
    m_pTarget = target;
    m_fLocalTime = 0.0f;
    m_fAngle = 0.0f;
    m_bConnected = true;
    return this;
}

uint32_t QelFxMoveOrbitController::Update(float elapsed) {
    if (!m_bConnected || !m_pTarget) return kNothing;
    if (m_nState != kPlaying) return m_nState == kFinished ? kDone : kRunning;
    const bool onY = m_Axis.x == 0.0f && m_Axis.y == 1.0f && m_Axis.z == 0.0f;
    // An axis of exactly (0,1,0) uses +Z as the helper and any other axis uses +Y; their
    // normalized cross product gives a radius direction perpendicular to the axis.
    const Vector3 u = onY ? Vector3{0.0f, 0.0f, 1.0f} : Vector3{0.0f, 1.0f, 0.0f};
    Vector3 cross = Cross(m_Axis, u), n;
    plat::d3dx::Vec3Normalize(&n, &cross);
    m_Offset = Scale(n, m_fRadius);
    m_fLocalTime += elapsed;
    const float period = m_fEnd - m_fStart;
    // Time is wrapped only once it passes the period.
    if (m_fLocalTime > period) m_fLocalTime = period > 0.0f ? QelFxWrapTime(m_fLocalTime, period) : m_fLocalTime;
    // With period 60 and local time 15 the angle is a quarter turn, π/2. A period of 0 makes one
    // full turn per time unit.
    m_fAngle = period != 0.0f ? kTwoPi * (m_fLocalTime / period) : kTwoPi * m_fLocalTime;
    Matrix rot;
    plat::d3dx::MatrixRotationAxis(&rot, &m_Axis, m_fAngle);
    plat::d3dx::Vector4 in{m_Offset.x, m_Offset.y, m_Offset.z, 1.0f}, o{};
    plat::d3dx::Vec4Transform(&o, &in, &rot);
    // The offset is added rather than assigned, so it builds up unless the target is rewritten
    // before each update.
    m_pTarget->x += o.x;
    m_pTarget->y += o.y;
    m_pTarget->z += o.z;
    return kRunning;
}

// m_nReservedByte is not written, so it survives a save only through Clone.
void QelFxMoveOrbitController::Save(QelFxChunkOut& out) {
    SaveHead(out, kTagOpen);
    out.U8(kTagLoop, m_bLoop);
    out.F32(kTagRadius, m_fRadius);
    out.F32(kTagSpare, m_fSpare);
    const float axis[3] = {m_Axis.x, m_Axis.y, m_Axis.z};
    out.Floats(kTagAxis, axis, 3);
    const float span[2] = {m_fStart, m_fEnd};
    out.Floats(kTagSpan, span, 2);
    out.Marker(kTagClose);
}

// One buffer serves both the axis and the span chunk; the span reads only its first two floats.
bool QelFxMoveOrbitController::Load(QelFxChunkIn& in) {
    return QelFxReadRecord(in, kTagClose, [&](const MoChunkHeader& h) {
        if (LoadCommon(in, h)) return 1;
        float v[3];
        switch (h.tag) {
        case kTagRadius: in.Read(m_fRadius); return 1;
        case kTagSpare: in.Read(m_fSpare); return 1;
        case kTagAxis:
            if (in.ReadFloats(v, 3)) m_Axis = {v[0], v[1], v[2]};
            return 1;
        case kTagSpan:
            if (in.ReadFloats(v, 2)) m_fStart = v[0], m_fEnd = v[1];
            return 1;
        default: return 0;
        }
    });
}

// The radius and axis are not times and stay unscaled.
void QelFxMoveOrbitController::ScaleTime(float factor) {
    m_fStart *= factor;
    m_fEnd *= factor;
}

QelFxIController* QelFxMoveOrbitController::Clone(QelFxSceneNode* newOwner) {
    auto* c = new QelFxMoveOrbitController;
    c->m_nReservedByte = m_nReservedByte;
    c->m_fRadius = m_fRadius;
    c->m_Axis = m_Axis;
    c->m_fSpare = m_fSpare;
    c->m_fStart = m_fStart;
    c->m_fEnd = m_fEnd;
    c->m_pOwner = newOwner;
    QelFxEmitTargets* t = newOwner ? newOwner->GetEmitTargets() : nullptr;
    // Without an owner or targets, ConnectValue logs its error and the clone stays unconnected.
    c->ConnectValue(t ? t->positionOffset : nullptr, c);
    const bool connected = c->m_bConnected;
    CopyTo(c);
    c->m_bConnected = connected;
    c->m_nState = m_nState;
    return c;
}
