/*
 * Turns each emitter's live particles into one batch of vertices in the shared geometry display
 * list, then draws that batch in Flush with fixed-function states. Put is the step shared by every
 * particle: it reserves room, picks the texture rectangle, turns the axes by the particle's angle,
 * scales them by its size and hands the centre, half axes and colour to the path's vertex writer.
 * AddParticle reaches that writer through the virtual WriteVertices, while PutAll walks the
 * particle list with the static writer. A batch opens at the first particle added after a Flush
 * and is drawn as one contiguous run from m_nBatchStart, so a render's adds must be flushed before
 * another render adds to the list. The model path instead fills a process-wide entry array and
 * draws one mesh per entry.
 */
#include "engine/frk/FrkParticleRender.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/camera/QelCamera.h"
#include "engine/frk/FrkDataServer.h"
#include "engine/frk/FrkGeomDisplayList.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/FrkParticleEmitter.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/EmitterDef.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"
#include "engine/render/QelRender.h"
#include "platform/crt/Random.h"

using namespace plat::d3d;
using plat::d3dx::Matrix;
using plat::d3dx::Vector3;

namespace {
constexpr uint32_t kTexturedFvf = 0x142;
constexpr uint32_t kPointFvf = 0x42;

Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Mul(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    Vector3 out;
    plat::d3dx::Vec3Cross(&out, &a, &b);
    return out;
}
Vector3 Normal(const Vector3& v) {
    Vector3 out;
    plat::d3dx::Vec3Normalize(&out, &v);
    return out;
}

// Writes one 24-byte textured vertex (three position floats, the packed colour, then u and v) and
// moves out past it; 24 is the stride of every textured shape below.
void PutTextured(uint8_t*& out, const Vector3& p, uint32_t colour, float u, float v) {
    const float f[3] = {p.x, p.y, p.z};
    std::memcpy(out, f, 12);
    std::memcpy(out + 12, &colour, 4);
    std::memcpy(out + 16, &u, 4);
    std::memcpy(out + 20, &v, 4);
    out += 24;
}

// May be null; every caller here then returns without setting anything.
Device* D3D() { return QelRender::GetD3DDevice(); }
}  // namespace

// The first flag that matches wins, so flags 0x48 give the fixed axes of 0x8 and 0x40 is ignored.
// ex, ey and ez are the emitter matrix's rows. With none of these flags, A1 is the view's up
// column, A2 its right column and A3 its forward column.
FrkAxes FrkOrientationAxes(uint32_t flags, const Matrix& view, const float* m) {
    const Vector3 r{view._11, view._21, view._31};
    const Vector3 u{view._12, view._22, view._32};
    const Vector3 f{view._13, view._23, view._33};
    const Vector3 ex{m[0], m[1], m[2]};
    const Vector3 ey{m[4], m[5], m[6]};
    const Vector3 ez{m[8], m[9], m[10]};
    if (flags & 0x8) return {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    if (flags & 0x10) return {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    if (flags & 0x20) return {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    if (flags & 0x40) return {ex, ez, ey};
    if (flags & 0x800000) return {ex, Cross(ex, f), f};
    if (flags & 0x1000000) return {ey, Cross(ey, f), f};
    if (flags & 0x2000000) return {ez, Cross(ez, f), f};
    return {u, r, f};
}

FrkAxes FrkFacingAxes(const float* particlePosition, const float* emitterPosition) {
    // The right-handed look-at: its columns are the x, y and z axes of the view.
    const Vector3 eye{particlePosition[0], particlePosition[1], particlePosition[2]};
    const Vector3 at{emitterPosition[0], emitterPosition[1], emitterPosition[2]};
    const Vector3 zaxis = Normal(Sub(eye, at));
    const Vector3 xaxis = Normal(Cross({1, 0, 0}, zaxis));
    const Vector3 yaxis = Cross(zaxis, xaxis);
    return {yaxis, xaxis, zaxis};
}

FrkAxes FrkVelocityAxes(const float* velocity, const Matrix& view) {
    const Vector3 f{view._13, view._23, view._33};
    const Vector3 d = Normal({velocity[0], velocity[1], velocity[2]});
    return {d, Normal(Cross(d, f)), f};
}

// A negative mode also sets nothing. Mode 6 has op 0, so it keeps whatever blend op is current.
// Mode 5 is the only mode that also turns alpha blending on; the others rely on that state as they
// find it.
void FrkSetBlendMode(int32_t mode) {
    Device* d = D3D();
    if (!d || mode < 0 || mode > 6) return;
    struct Row {
        uint32_t op;  // 0: left as it is
        uint32_t src, dest;
    };
    static constexpr Row kRows[7] = {
        {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {BLENDOP_ADD, BLEND_ONE, BLEND_ONE},
        {BLENDOP_REVSUBTRACT, BLEND_SRCALPHA, BLEND_ONE}, {BLENDOP_ADD, BLEND_ZERO, BLEND_SRCALPHA},
        {BLENDOP_ADD, BLEND_ZERO, BLEND_SRCCOLOR},        {BLENDOP_ADD, BLEND_ONE, BLEND_INVSRCCOLOR},
        {0, BLEND_SRCALPHA, BLEND_ONE},
    };
    const Row& row = kRows[mode];
    if (row.op) d->SetRenderState(RS_BLENDOP, row.op);
    d->SetRenderState(RS_SRCBLEND, row.src);
    d->SetRenderState(RS_DESTBLEND, row.dest);
    if (mode == 5) d->SetRenderState(RS_ALPHABLENDENABLE, 1);
}

// New axes drop the kept turn, so the next TurnedAxes recomputes it. The return value is always 0.
int FrkParticleRender::SetAxes(const Vector3& a1, const Vector3& a2, const Vector3& a3) {
    m_A1 = a1;
    m_A2 = a2;
    m_A3 = a3;
    m_bTurnKept = false;
    return 0;
}

void FrkParticleRender::TurnedAxes(float angle, Vector3* p, Vector3* q) {
    // Particles of one angle under the same axes share the turn: most sprites never spin.
    if (!m_bTurnKept || std::memcmp(&angle, &m_fTurnAngle, sizeof angle) != 0) {
        Matrix turn;
        plat::d3dx::MatrixRotationAxis(&turn, &m_A3, angle);
        plat::d3dx::Vec3TransformNormal(&m_TurnedA2, &m_A2, &turn);
        plat::d3dx::Vec3TransformNormal(&m_TurnedA1, &m_A1, &turn);
        m_fTurnAngle = angle;
        m_bTurnKept = true;
    }
    *p = m_TurnedA2;
    *q = m_TurnedA1;
}

// A point list draws one point per index and a triangle list draws the triangles it counted.
// Strips draw indices minus 2: two diamonds add 12 indices and draw 10. Fewer than 2 indices give
// 0.
uint32_t FrkParticleRender::PrimitiveCount() const {
    if (shape_.primitive == PT_POINTLIST) return uint32_t(m_nBatchIndices);
    if (shape_.primitive == PT_TRIANGLELIST) return uint32_t(m_nTriangles);
    return m_nBatchIndices >= 2 ? uint32_t(m_nBatchIndices - 2) : 0;
}

FrkParticleRender::Emitting FrkParticleRender::BeginEmitting(PEmitter* emitter) const {
    return {emitter->definition, m_pOwner ? m_pOwner->m_pOwnerNode : nullptr, nullptr};
}

// For example, position (1, 0, 0) under a node at (5, 0, 0) gives (6, 0, 0) on every frame. In
// world-position mode the stored offset is the node's position at the particle's first Centre
// call.
Vector3 FrkParticleRender::Centre(Emitting& e, Particle* particle) const {
    const Vector3 c{particle->position[0], particle->position[1], particle->position[2]};
    if (!e.node) return c;
    // The node cannot move while its emitter's particles are added: one look serves them all.
    if (!e.nodePosition) e.nodePosition = &e.node->GetWorldPos();
    if (!m_pOwner->m_bWorldPosition) return Add(c, *e.nodePosition);
    // The particle stays where it was born while the node moves on.
    if (!particle->host.marked) {
        particle->host.position[0] = e.nodePosition->x;
        particle->host.position[1] = e.nodePosition->y;
        particle->host.position[2] = e.nodePosition->z;
        particle->host.marked = 1;
    }
    return Add(c, {particle->host.position[0], particle->host.position[1], particle->host.position[2]});
}

template <class Write>
int FrkParticleRender::Put(Emitting& e, FrkGeomDisplayList* list, Particle* particle, Write write) {
    // Room is checked first, so a full list returns -1 before the particle is written or jittered.
    if (!list->HasRoom(shape_.vertices)) return -1;
    const EmitterDef* def = e.def;
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // If there is no frame table, or the frame index is outside 0..frameCount-1, the whole texture
    // (0,0)-(1,1) is kept.
    if (def && def->frames && particle->frame >= 0 && particle->frame < def->frameCount)
        std::memcpy(rect, def->frames[particle->frame].rect, sizeof rect);
    // If locking fails, the particle is skipped but 0 is returned, so callers cannot tell this
    // case from success.
    if (!list->m_bLocked) list->Lock();
    if (!list->m_bLocked) return 0;
    // The first particle after a Flush opens the batch at the list's current vertex count. Flush
    // uses that count as its base vertex.
    if (m_nBatchStart == -1) {
        m_nBatchStart = list->m_nVertexCount;
        m_nBatchVertices = 0;
        m_nBatchIndices = 0;
        m_nTriangles = 0;
    }
    const float rotation = def ? def->rotationOffset[0] : 0.0f;
    // Degrees become radians and the particle's own angle is added: a rotation offset of 90 adds
    // 1.5708.
    const float angle = rotation * 0.017453292f + particle->angle;
    Vector3 p, q;
    TurnedAxes(angle, &p, &q);
    const float dx = def ? def->dimension[0] : 1.0f;
    const float dy = def ? def->dimension[1] : 1.0f;
    // These are half extents. With unit axes, size 2 and dimension (3, 1), P is the turned A2
    // times 3 and Q is the turned A1 times 1.
    p = Mul(p, particle->size * dx * 0.5f);
    q = Mul(q, particle->size * dy * 0.5f);
    static constexpr float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint32_t colour = FrkPackColour(particle->colour, def ? def->colourMultiplier : kOne);
    // A nonzero extra moves the particle by extra along one of +P, -P, +Q or -Q, chosen by the
    // random value mod 4. The move is stored in the particle's own position, so it builds up over
    // frames.
    if (particle->extra != 0.0f) {
        const int r = plat::CrtRand() % 4;
        const Vector3 dir = Normal(r == 0 ? p : r == 1 ? Mul(p, -1.0f) : r == 2 ? q : Mul(q, -1.0f));
        for (int i = 0; i < 3; ++i) particle->position[i] += (&dir.x)[i] * particle->extra;
    }
    // The writer gets the write pointer by value, so it is advanced here by vertices times stride.
    write(list->m_pWrite, Centre(e, particle), p, q, colour, rect);
    list->m_pWrite += shape_.vertices * shape_.stride;
    m_nBatchVertices += int32_t(shape_.vertices);
    m_nBatchIndices += int32_t(shape_.indices);
    // Only the triangle-list path counts triangles, because PrimitiveCount needs that count only
    // for it.
    if (shape_.primitive == PT_TRIANGLELIST) ++m_nTriangles;
    list->m_nVertexCount += int32_t(shape_.vertices);
    return 0;
}

// Goes through the virtual writer, so it works for any path. The model path overrides it.
int FrkParticleRender::AddParticle(PEmitter* emitter, Particle* particle) {
    if (!m_pOwner || !emitter || !particle) return -1;
    Emitting e = BeginEmitting(emitter);
    return Put(e, GetFrkGeomDisplayList(), particle,
               [this](uint8_t* out, const Vector3& c, const Vector3& p, const Vector3& q, uint32_t colour,
                      const float* rect) { WriteVertices(out, c, p, q, colour, rect); });
}

void FrkParticleRender::AddParticles(PEmitter* emitter) {
    // Uses the library's cursor walk and a virtual write per particle. Each shape path overrides
    // this with PutAll.
    for (Particle* p = frkEmitterFirstParticle(emitter); p; p = frkEmitterNextParticle(emitter)) AddParticle(emitter, p);
}

template <class Write>
void FrkParticleRender::PutAll(PEmitter* emitter, Write write) {
    // Put's results are ignored: once the list is full, each remaining particle is refused in
    // turn.
    if (!m_pOwner || !emitter || !emitter->particles) return;
    Emitting e = BeginEmitting(emitter);
    FrkGeomDisplayList* list = GetFrkGeomDisplayList();
    frkLL* particles = emitter->particles;
    // The list's own links, read directly: this walk is most of a frame's particle drawing.
    for (FrkLink* l = frkLLFirst(particles); l; l = l->next) {
        // The next record is fetched while this one is written: the list is walked once per
        // frame after the library's step and its records are no longer in the cache.
        __builtin_prefetch(l->next);
        // The records in the list are the particles themselves and are cast to Particle directly.
        Put(e, list, static_cast<Particle*>(l), write);
    }
    // Where the library's own walk leaves its cursor.
    particles->cursor = nullptr;
}

void FrkParticleRender::Flush() {
    FrkGeomDisplayList* list = GetFrkGeomDisplayList();
    // The list is unlocked before any early return, so a Flush never leaves it locked.
    if (list->m_bLocked) list->Unlock();
    if (m_nBatchVertices == 0 || m_nBatchStart == -1 || (shape_.needsOwnerToDraw && !m_pOwner)) return;
    Device* d = D3D();
    if (!d || Failed(d->SetStreamSource(0, list->m_pVBDx, 0, shape_.stride))) return;
    FrkMgr* manager = FrkMgr::GetInstance();
    // Without a manager or a camera, the projection and view already set stay in force.
    if (QelCamera* camera = manager ? manager->GetCamera() : nullptr) {
        d->SetTransform(TS_PROJECTION, &camera->GetProjMatrix());
        Matrix view;
        camera->GetViewMatrix(&view);
        d->SetTransform(TS_VIEW, &view);
    }
    Matrix world;
    plat::d3dx::MatrixIdentity(&world);
    // The owner's 16 floats become the world matrix; without an owner the world matrix is
    // identity.
    if (m_pOwner) std::memcpy(&world, m_pOwner->m_WorldMatrix, sizeof world);
    d->SetTransform(TS_WORLD, &world);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetFVF(shape_.fvf);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetIndices(shape_.quadIndices ? list->m_pIBDxQuad : list->m_pIBDxMisc);
    // Indices count from 0 inside the batch because m_nBatchStart is passed as the base vertex.
    // Diamonds and squares use the quad index buffer and the other paths use the misc buffer. A
    // point batch always draws because its minimum is 0. A batch below the minimum is not drawn;
    // the stream is unbound instead.
    if (uint32_t(m_nBatchIndices) >= shape_.minIndices)
        d->DrawIndexedPrimitive(shape_.primitive, m_nBatchStart, 0, uint32_t(m_nBatchVertices), 0, PrimitiveCount());
    else
        d->SetStreamSource(0, nullptr, 0, 24);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    // The vertex and index counts are zeroed later, when Put opens the next batch.
    m_nBatchStart = -1;
    m_nTriangles = 0;
}

FrkDiamondRender::FrkDiamondRender(FrkParticleEmitter* owner)
    : FrkParticleRender(owner, {4, 6, 24, kTexturedFvf, true, PT_TRIANGLESTRIP, 4, true}) {}

void FrkDiamondRender::AddParticles(PEmitter* emitter) {
    PutAll(emitter, [](auto&&... a) { Write(a...); });
}

// The vertices are the diamond's tips, C+Q, C-P, C+P, C-Q, in that order. The strip splits the
// diamond along P into two triangles, and the two Q tips take opposite corners of the texture
// rectangle.
void FrkDiamondRender::Write(uint8_t* out, const Vector3& c, const Vector3& p, const Vector3& q,
                             uint32_t colour, const float* r) {
    PutTextured(out, Add(c, q), colour, r[0], r[1]);
    PutTextured(out, Sub(c, p), colour, r[0], r[3]);
    PutTextured(out, Add(c, p), colour, r[2], r[1]);
    PutTextured(out, Sub(c, q), colour, r[2], r[3]);
}

FrkSquareRender::FrkSquareRender(FrkParticleEmitter* owner)
    : FrkParticleRender(owner, {4, 6, 24, kTexturedFvf, true, PT_TRIANGLESTRIP, 4, true}) {}

void FrkSquareRender::AddParticles(PEmitter* emitter) {
    PutAll(emitter, [](auto&&... a) { Write(a...); });
}

void FrkSquareRender::Write(uint8_t* out, const Vector3& c, const Vector3& p, const Vector3& q,
                            uint32_t colour, const float* r) {
    // 0.7071 is 1/√2. With P and Q perpendicular and both of length h, each corner (±P±Q)·0.7071
    // lies h from C. The square therefore reaches as far as the diamond, turned 45 degrees.
    constexpr float k = 0.7071f;
    PutTextured(out, Add(c, Mul(Sub(p, q), k)), colour, r[0], r[1]);
    PutTextured(out, Sub(c, Mul(Add(p, q), k)), colour, r[0], r[3]);
    PutTextured(out, Add(c, Mul(Add(p, q), k)), colour, r[2], r[1]);
    PutTextured(out, Add(c, Mul(Sub(q, p), k)), colour, r[2], r[3]);
}

// One particle's strip has no area: a ribbon draws from its second particle on.
FrkRibbonRender::FrkRibbonRender(FrkParticleEmitter* owner)
    : FrkParticleRender(owner, {4, 4, 24, kTexturedFvf, false, PT_TRIANGLESTRIP, 5, false}) {}

void FrkRibbonRender::AddParticles(PEmitter* emitter) {
    PutAll(emitter, [](auto&&... a) { Write(a...); });
}

void FrkRibbonRender::Write(uint8_t* out, const Vector3& c, const Vector3& p, const Vector3&, uint32_t colour,
                            const float* r) {
    // Only P is used: each particle writes the pair C+P, C-P twice, first with the top v of the
    // rectangle and then with the bottom v. The batch-wide strip then joins that pair to the next
    // particle's pair.
    PutTextured(out, Add(c, p), colour, r[2], r[1]);
    PutTextured(out, Sub(c, p), colour, r[0], r[1]);
    PutTextured(out, Add(c, p), colour, r[2], r[3]);
    PutTextured(out, Sub(c, p), colour, r[0], r[3]);
}

FrkTriangleRender::FrkTriangleRender(FrkParticleEmitter* owner)
    : FrkParticleRender(owner, {3, 3, 24, kTexturedFvf, false, PT_TRIANGLELIST, 3, false}) {}

void FrkTriangleRender::AddParticles(PEmitter* emitter) {
    PutAll(emitter, [](auto&&... a) { Write(a...); });
}

void FrkTriangleRender::Write(uint8_t* out, const Vector3& c, const Vector3& p, const Vector3& q,
                              uint32_t colour, const float* r) {
    // 0.577 is about 1/√3 and 0.288 about 1/(2√3). With |P| = |Q| = h, the corners form an
    // equilateral triangle of side h centred on C, with its apex along +Q.
    PutTextured(out, Add(c, Mul(q, 0.577f)), colour, r[2], r[1]);
    PutTextured(out, Sub(Sub(c, Mul(p, 0.5f)), Mul(q, 0.288f)), colour, r[0], r[3]);
    PutTextured(out, Sub(Add(c, Mul(p, 0.5f)), Mul(q, 0.288f)), colour, r[0], r[1]);
}

FrkPointRender::FrkPointRender(FrkParticleEmitter* owner)
    : FrkParticleRender(owner, {1, 1, 16, kPointFvf, false, PT_POINTLIST, 0, false}) {}

void FrkPointRender::AddParticles(PEmitter* emitter) {
    PutAll(emitter, [](auto&&... a) { Write(a...); });
}

void FrkPointRender::Write(uint8_t* out, const Vector3& c, const Vector3&, const Vector3&, uint32_t colour,
                           const float*) {
    // A 16-byte vertex holds position and colour only, so P, Q and the rectangle are unused.
    const float f[3] = {c.x, c.y, c.z};
    std::memcpy(out, f, 12);
    std::memcpy(out + 12, &colour, 4);
}

namespace {
std::unique_ptr<FrkModelBatch>& ModelBatch() {
    static std::unique_ptr<FrkModelBatch> batch;
    return batch;
}
}  // namespace

// Only one batch exists per process, created on the first call. DestroyFrkModelBatch frees it, and
// a later call creates a new empty batch.
FrkModelBatch* GetFrkModelBatch() {
    auto& b = ModelBatch();
    if (!b) b = std::make_unique<FrkModelBatch>();
    return b.get();
}

void DestroyFrkModelBatch() { ModelBatch().reset(); }

FrkModelRender::FrkModelRender(FrkParticleEmitter* owner)
    : FrkParticleRender(owner, {0, 0, 0, 0, false, PT_TRIANGLELIST, 0, false}) {}

int FrkModelRender::AddParticle(PEmitter* emitter, Particle* particle) {
    if (!m_pOwner || !emitter || !particle) return -1;
    FrkModelBatch* batch = GetFrkModelBatch();
    // A full batch refuses the particle; only Flush gives entries back.
    if (batch->total >= FrkModelBatch::kEntries) return -1;
    // The first particle after a Flush opens this path's run at the batch's current total.
    if (m_nBatchStart == -1) {
        m_nBatchStart = batch->total;
        m_nEntries = 0;
    }
    const EmitterDef* def = emitter->definition;
    // Every particle draws the definition's current frame, whose handle is taken as the model.
    // Without a frame the entry holds null: it takes a slot but draws nothing.
    const AssetRef* frame = def ? def->currentFrame : nullptr;
    FrkModelBatch::Entry& e = batch->entries[batch->total];
    Emitting emitting = BeginEmitting(emitter);
    const Vector3 c = Centre(emitting, particle);
    e.centre[0] = c.x;
    e.centre[1] = c.y;
    e.centre[2] = c.z;
    e.size = particle->size;
    e.model = frame ? static_cast<FrkModel*>(frame->handle) : nullptr;
    ++m_nEntries;
    ++batch->count;
    ++batch->total;
    return 0;
}

void FrkModelRender::Flush() {
    FrkModelBatch* batch = GetFrkModelBatch();
    Device* d = D3D();
    if (d && m_nBatchStart != -1) {
        for (int32_t i = m_nBatchStart; i < m_nBatchStart + m_nEntries; ++i) {
            const FrkModelBatch::Entry& e = batch->entries[i];
            Matrix scale, move, world;
            plat::d3dx::MatrixScaling(&scale, e.size, e.size, e.size);
            plat::d3dx::MatrixTranslation(&move, e.centre[0], e.centre[1], e.centre[2]);
            // Scale comes before the move: size 2 at (1, 0, 3) doubles the mesh about its own
            // origin, then places it at (1, 0, 3).
            plat::d3dx::MatrixMultiply(&world, &scale, &move);
            d->SetTransform(TS_WORLD, &world);
            // Blend and depth states are set again for each entry, and depth writes are turned
            // back on after each entry.
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
            d->SetRenderState(RS_ZWRITEENABLE, 0);
            if (FrkModel* model = e.model; model && model->mesh) {
                // Subset m is drawn with material m and texture m.
                for (uint32_t m = 0; m < model->materialCount; ++m) {
                    d->SetMaterial(&model->materials[m]);
                    d->SetTexture(0, model->textures[m]);
                    model->mesh->DrawSubset(m);
                }
            }
            d->SetRenderState(RS_ZWRITEENABLE, 1);
        }
    }
    // The flushed entries go back to the batch, which would otherwise fill for good.
    if (m_nBatchStart != -1) {
        batch->count -= m_nEntries;
        // Setting total back to the run's start is correct only while this run is the last one
        // added, which holds while one batch is open at a time.
        batch->total = m_nBatchStart;
    }
    m_nBatchStart = -1;
    m_nEntries = 0;
}

FrkParticleRender* FrkCreateRender(int32_t renderKind, FrkParticleEmitter* owner) {
    // No kind creates a model path; kind 4 and negative kinds get points. Allocation failure
    // yields null, not an exception.
    switch (renderKind) {
    case 0: return new (std::nothrow) FrkDiamondRender(owner);
    case 1: return new (std::nothrow) FrkSquareRender(owner);
    case 2: return new (std::nothrow) FrkRibbonRender(owner);
    case 3: return new (std::nothrow) FrkTriangleRender(owner);
    default: return new (std::nothrow) FrkPointRender(owner);
    }
}
