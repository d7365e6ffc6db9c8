// Spawning: the standard spawn routine, the emitter shapes, the path spawn rule and the
// spreading of one step's emission along the emitter's movement.
#include <cmath>
#include <cstring>

#include "engine/particles/FrkContext.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkRandom.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"

namespace {

// At most 99 steps are drawn, so Phi stays just under a full turn and Theta just under half a
// turn.
constexpr float kTwoPi100 = 0.06283186f;  // a full turn in 100 steps
constexpr float kPi100 = 0.03141593f;
constexpr float kPathTheta = 0.06282f;  // the path rules' own (slightly short) turn
constexpr float kDegToRad = 0.017453292f;

// Gives 0 to 0.99 in steps of 0.01, so 1 is never reached.
float Unit() { return float(frkRand() % 100) * 0.01f; }
float Phi() { return float(frkRand() % 100) * kTwoPi100; }
float Theta() { return float(frkRand() % 100) * kPi100; }

void Zero(float* v) { v[0] = v[1] = v[2] = 0; }

// Reads entry i of a path table; an index past the samples reads zero.
void PathAt(float* out, const float* table, int32_t n, int32_t i) {
    if (i < 0 || i >= n) {
        Zero(out);
        return;
    }
    std::memcpy(out, table + 3 * i, 3 * sizeof(float));
}

void Cone(const EmitterDef* d, float* dir) {
    const float phi = Phi();
    const float rho = float(frkRand() % 100) * d->spread * 0.01f;
    dir[0] = rho * std::cos(phi);
    dir[1] = 10.0f;
    dir[2] = rho * std::sin(phi);
    frkmath::Normalise(dir);
}

// The direction runs from the emitter's centre out through the point.
void Outward(const float* p, float* dir) {
    std::memcpy(dir, p, 3 * sizeof(float));
    frkmath::Normalise(dir);
}

// The radius shrinks linearly from a0/a2 at h = 0 to 0 at h = height. With a0 = 2, height 4 and h
// = 1, the x radius is 1.5. A flat cone collapses onto the Y axis.
void ConeVolume(float a0, float height, float a2, float h, float phi, float* p) {
    if (std::fabs(height) > 0.0001f) {
        p[0] = (a0 - h / height * a0) * std::cos(phi);
        p[1] = h;
        p[2] = (a2 - h / height * a2) * std::sin(phi);
    } else {
        p[0] = 0;
        p[1] = h;
        p[2] = 0;
    }
}

// Radius of the path rules: negated when its hundredfold truncates to an even number.
float PathRadius(const EmitterDef* d) {
    float r = frkRandRange(d->pathSpread1, d->pathSpread2);
    if (frkToInt(r * 100.0f) % 2 == 0) r = -r;
    return r;
}

// The memset spares the list link and clears everything else, host words included.
void SpawnOne(PEmitter* e, const EmitterDef* d, Particle* p) {
    std::memset(reinterpret_cast<uint8_t*>(p) + sizeof(FrkLink), 0, sizeof(Particle) - sizeof(FrkLink));
    std::memcpy(p->colour, d->colour[0], sizeof p->colour);

    float pos[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
    // Without a spawn-position callback, a particle starts at the emitter origin with zero
    // direction and so zero velocity.
    if (e->spawnPosition) {
        const int32_t kind = frkDefShapeKind(d);
        // In these three cases the callback decides; otherwise the shape rule runs directly and
        // the callback is bypassed.
        if ((e->flags & kFrkEmitterCustomSpawn) || (d->flags & kFrkDefPathSpawn) || kind == 9)
            e->spawnPosition(e, pos, dir);
        else
            frkShapeRule(e, kind, pos, dir);
    }
    const EmitterPath* path = frkDefPath(d);
    // TravelPath shifts the spawn point by path sample 1.
    if (path && (d->flags & kFrkDefTravelPath)) {
        float s1[3];
        PathAt(s1, path->samples, path->sampleCount, 1);
        for (int i = 0; i < 3; ++i) pos[i] += s1[i];
    }
    const float scale = e->scale;
    // dir is scaled by scale * speed before being turned into world space.
    const float speed = frkRandRange(d->speedMin, d->speedMax);
    float v[3];
    for (int i = 0; i < 3; ++i) v[i] = dir[i] * scale * speed;
    frkmath::Rotate(p->velocity, v, e->world);
    p->hold = 0;

    const float a = d->spin1, b = d->spin2;
    float spin;
    // Negative spin lands between -a and -(a + 0.99 * (b - a)). With a = 1, b = 3 and a draw of
    // 50, that is -2. The default takes a random sign from one more draw.
    if (d->flags & kFrkDefSpinNegative) {
        spin = -a - float(frkRand() % 100) * (b - a) * 0.01f;
    } else if (d->flags & kFrkDefSpinPositive) {
        spin = frkRandRange(a, b);
    } else {
        spin = frkRandRange(a, b);
        if (frkRand() % 2 == 0) spin = -spin;
    }
    p->spin = spin;
    // The initial angle takes the spin value. Bit 2 then stops rotation, but that angle is kept.
    p->angle = spin;
    if (d->sizeSpinBits & 2) p->spin = 0;

    p->life = frkRandRange(d->lifeMin, d->lifeMax);
    // A non-positive draw falls back to half of lifeMax. If lifeMax is 0 too, life stays 0.
    if (p->life <= 0) p->life = 0.5f * d->lifeMax;
    p->age = 0;
    // Bit 1 gives a constant size drawn from the start range.
    if (d->sizeSpinBits & 1) {
        p->startSize = p->middleSize = p->endSize = frkRandRange(d->startSize1, d->startSize2) * scale;
    } else {
        p->startSize = frkRandRange(d->startSize1, d->startSize2) * scale;
        p->middleSize = frkRandRange(d->middleSize1, d->middleSize2) * scale;
        p->endSize = frkRandRange(d->endSize1, d->endSize2) * scale;
    }
    p->size = p->startSize;
    p->extra = frkRandRange(d->extra1, d->extra2) * scale;

    float rotated[3];
    frkmath::Rotate(rotated, pos, e->world);
    // The shape point is rotated, scaled and placed at the emitter's translation.
    for (int i = 0; i < 3; ++i) p->position[i] = rotated[i] * scale + e->world[12 + i];

    std::memcpy(p->colour, d->colour[0], sizeof p->colour);
    p->frame = 0;
    p->frameOffset = 0;
    if (frkDefHasFrames(d)) {
        const int32_t n = d->frameCount;
        if (d->flags & kFrkDefAnimateFrames) {
            // Age is 0 here, so the frame is just the offset, wrapped or held. The definition's
            // and the emitter's currentFrame both follow the last particle spawned.
            if (d->flags & kFrkDefRandomStartFrame) p->frameOffset = frkToInt(Unit() * float(n));
            const uint32_t step = uint32_t(frkToInt(d->frameRate * p->age));
            const uint32_t at = uint32_t(p->frameOffset) + step;
            p->frame = (d->flags & kFrkDefHoldLastFrame) && at >= uint32_t(n) ? n - 1 : int32_t(at % uint32_t(n));
            const_cast<EmitterDef*>(d)->currentFrame = &d->frames[p->frame];
            e->currentFrame = p->frame;
        }
        // frameOffset is set afresh: a random frame under RandomFrame, else 0. Life draws the
        // animated start offset again while age is 0.
        p->frameOffset = (d->flags & kFrkDefRandomFrame) ? frkToInt(Unit() * float(n)) : 0;
    }

    // Path particles get a random offset on a ring in the XZ plane, of radius PathRadius.
    if (d->flags & kFrkDefFollowPath) {
        const float theta = float(frkRand() % 100) * kPathTheta;
        const float r = PathRadius(d);
        p->pathOffset[0] = std::sin(theta) * r;
        p->pathOffset[1] = 0;
        p->pathOffset[2] = std::cos(theta) * r;
        p->pathDistance = 0;
        if (path) {
            float s0[3], d1[3];
            PathAt(s0, path->samples, path->sampleCount, 0);
            PathAt(d1, path->deltas, path->sampleCount, 1);
            // This start position is neither rotated nor scaled.
            for (int i = 0; i < 3; ++i) p->position[i] = s0[i] + p->pathOffset[i] + e->world[12 + i];
            const float speedNow = frkmath::Length(p->velocity);
            frkmath::Normalise(d1);
            // The spawn speed is kept but redirected along the first segment.
            for (int i = 0; i < 3; ++i) p->velocity[i] = speedNow * d1[i];
        }
        p->emitter = e;  // path following reads the particle's emitter
        // A tiny step puts the particle where the path update would, from age 0.
        frkParticleFollowPath(p, e, 0.00001f);
    }

    // The links are cleared before the insert at the front of the emitter's list.
    p->next = p->prev = nullptr;
    p->emitter = e;
    p->definition = e->definition;
    frkLLInsert(e->particles, p, kFrkInsertFront);
}

}  // namespace

// Shape rules. Where one rule draws several random values, they are drawn in this order:
// the f values first (f1, f2, ...), then phi, then theta, and the cone direction last (its
// phi', then rho). Kinds 4 and 0 share the box rule; kinds above 11 have none.
void frkShapeRule(PEmitter* e, int32_t kind, float* p, float* dir) {
    const EmitterDef* d = e->definition;
    // Each extent is multiplied by the emitter's own per-axis shape scale.
    const float u0 = d->shapeExtent[0] * e->shapeScale[0];
    const float u1 = d->shapeExtent[1] * e->shapeScale[1];
    const float u2 = d->shapeExtent[2] * e->shapeScale[2];
    switch (kind) {
    case 0:
    case 4: {
        const float f1 = Unit(), f2 = Unit(), f3 = Unit();
        // The box is centred on the origin. Extent 2 sets Y and extent 1 sets Z, and each
        // coordinate spans -0.5u to 0.49u.
        p[0] = f1 * u0 - 0.5f * u0;
        p[1] = f3 * u2 - 0.5f * u2;
        p[2] = f2 * u1 - 0.5f * u1;
        Cone(d, dir);
        break;
    }
    case 1: {
        // A point on the ellipsoid's surface, with phi measured from the Y axis.
        const float phi = Phi(), theta = Theta();
        p[0] = std::cos(theta) * std::sin(phi) * u0;
        p[1] = std::cos(phi) * u2;
        p[2] = std::sin(theta) * std::sin(phi) * u1;
        Outward(p, dir);
        break;
    }
    case 2: {
        // A point on the cone's side at a random height up to u1.
        const float f1 = Unit(), phi = Phi();
        ConeVolume(u0, u1, u2, f1 * u1, phi, p);
        Cone(d, dir);
        break;
    }
    case 3: {
        // A point on the cylinder's side at a random height.
        const float f1 = Unit(), phi = Phi();
        p[0] = std::cos(phi) * u0;
        p[1] = f1 * u1;
        p[2] = std::sin(phi) * u2;
        Outward(p, dir);
        break;
    }
    case 5: {
        // Scaling each axis by its own draw fills the ellipsoid's interior.
        const float f1 = Unit(), f2 = Unit(), f3 = Unit(), phi = Phi(), theta = Theta();
        p[0] = std::cos(theta) * std::sin(phi) * f1 * u0;
        p[1] = std::cos(phi) * f3 * u2;
        p[2] = std::sin(theta) * std::sin(phi) * f2 * u1;
        Outward(p, dir);
        break;
    }
    case 6: {
        const float f1 = Unit(), f2 = Unit(), f3 = Unit(), f4 = Unit(), phi = Phi();
        // Each particle gets its own cone; the 0.00001 keeps the height above zero.
        const float a0 = f1 * u0, a2 = f2 * u2, height = f3 * u1 + 0.00001f;
        ConeVolume(a0, height, a2, f4 * height, phi, p);
        Cone(d, dir);
        break;
    }
    case 7: {
        const float f1 = Unit(), f2 = Unit(), f3 = Unit(), f4 = Unit(), phi = Phi();
        p[0] = std::cos(phi) * f1 * u0;
        // The product f4 * f3 crowds heights toward the base.
        p[1] = f4 * f3 * u1;
        p[2] = std::sin(phi) * f2 * u2;
        Outward(p, dir);
        break;
    }
    case 8:
        Zero(p);
        Cone(d, dir);
        break;
    case 9:
        // With no callback, p and dir keep what the caller passed; SpawnOne passes zeros.
        if (e->spawnPosition) e->spawnPosition(e, p, dir);
        break;
    case 10:
    case 11: {
        const float f1 = Unit(), f2 = Unit();
        // u1 and u2 are degree limits on azimuth and on the angle from +Y, with radius u0. For
        // example, u2 = 30 keeps points within 29.7 degrees of +Y.
        const float alpha = f1 * u1 * kDegToRad, beta = f2 * u2 * kDegToRad;
        p[0] = std::cos(alpha) * std::sin(beta) * u0;
        p[1] = std::cos(beta) * u0;
        p[2] = std::sin(alpha) * std::sin(beta) * u0;
        // Kind 11 scales each axis by its own draw to fill the cap.
        if (kind == 11) {
            const float fx = Unit(), fy = Unit(), fz = Unit();
            p[0] *= fx;
            p[1] *= fy;
            p[2] *= fz;
        }
        Outward(p, dir);
        break;
    }
    default:
        Zero(p);
        Zero(dir);
        break;
    }
}

void frkSpawnBox(PEmitter* e, float* p, float* dir) { frkShapeRule(e, 0, p, dir); }

// Picks a random segment and a random point along it, optionally pushed off by a ring offset, all
// scaled by the emitter scale.
void frkSpawnOnPath(PEmitter* e, float* p, float* dir) {
    const EmitterDef* d = e->definition;
    Zero(p);
    Zero(dir);
    const EmitterPath* path = frkDefPath(d);
    if (!path) return;
    const int32_t n = path->sampleCount;
    const float scale = e->scale;
    const int32_t i = frkRand() % n;
    // The last sample reuses its own delta.
    const int32_t j = i + 1 < n ? i + 1 : i;
    const float t = Unit();
    float si[3], dj[3];
    PathAt(si, path->samples, n, i);
    PathAt(dj, path->deltas, n, j);
    float w[3] = {0, 0, 0};
    if (d->pathFlags & 1) {
        const float theta = float(frkRand() % 100) * kPathTheta;
        const float r = PathRadius(d);
        // The ring offset is turned by angles taken from the delta's components, as in non-wobble
        // path following.
        const float a = dj[1], b = dj[2], c = dj[0];
        const float vx = std::cos(theta) * r, vy = std::sin(theta) * r;
        w[0] = (std::sin(c) * std::sin(a) - std::cos(c) * std::sin(b) * std::cos(a)) * vx + std::cos(c) * std::cos(b) * vy;
        w[1] = (std::sin(c) * std::sin(b) * std::cos(a) + std::cos(c) * std::sin(a)) * vx - std::sin(c) * std::cos(b) * vy;
        w[2] = std::cos(b) * std::cos(a) * vx + std::sin(b) * vy;
    }
    for (int k = 0; k < 3; ++k) p[k] = scale * (dj[k] * t + si[k] + w[k]);
    // Only Y is set, and SpawnOne multiplies it by scale and a drawn speed. With speedMin 2,
    // speedMax 6 and a draw of 0.5, dir[1] is 2.2.
    dir[1] = Unit() * (d->speedMax - d->speedMin) + 0.1f * d->speedMin;
}

void frkEmitterSpawn(PEmitter* e) {
    if (!e) return;
    FrkContext* c = e->context;
    // The context records this emitter and a zero count even when the call exits early.
    c->spawnEmitter = e;
    c->spawnCount = 0;
    ++c->spawnRuns;
    PSystem* s = e->system;
    if (!s) return;
    // The system's pool is preferred; the emitter's own pool serves otherwise.
    FrkPool* pool = s->particlePool ? s->particlePool : e->ownPool;
    if (!pool) return;
    int64_t n = e->emitCount;
    if (n > kFrkSpawnLimit) n = kFrkSpawnLimit;
    // A system without a pool of its own leaves the limit to each emitter's own pool.
    if (pool == s->particlePool) {
        // Worked example: maxParticles 100, inUse 95 and emitCount 10 give n = 5.
        const int64_t room = int64_t(s->maxParticles) - pool->inUse;
        if (n > room) n = room;
    }
    if (n <= 0) return;
    // m may come back below n. deadBuffer holds the new slots.
    const int32_t m = frkPoolAllocMany(reinterpret_cast<void**>(c->deadBuffer), pool, int32_t(n));
    const EmitterDef* d = e->definition;
    for (int32_t i = 0; i < m; ++i) SpawnOne(e, d, c->deadBuffer[i]);
    c->spawnEmitter = e;
    c->spawnCount = m;
    // spawnedParticles is a running total; frkEmitterSpawnSpread compares it across calls.
    c->spawnedParticles += m;
}

// When the emitter moved farther than spreadDistance in one step, splits the emission into batches
// placed along the move so the trail has no gaps.
void frkEmitterSpawnSpread(PEmitter* e) {
    if (!e || !e->spawn) return;
    const float* now = e->world + 12;
    const float* before = e->previous + 12;
    const float moved[3] = {now[0] - before[0], now[1] - before[1], now[2] - before[2]};
    if ((e->definition->flags & kFrkDefEmitterSpace) || !(e->flags & kFrkEmitterSpread) ||
        !(frkmath::Length(moved) > e->spreadDistance)) {
        e->spawn(e);
        return;
    }
    // Worked example: spreadStep 0.25 gives k = 4. With emitCount 20, c = 5 per batch, placed at
    // 0, 0.25, 0.5 and 0.75 of the move, so none lands at the current position.
    const int32_t k = frkToInt(1.0f / e->spreadStep);
    const int32_t c = frkToInt(float(e->emitCount) * e->spreadStep);
    if (c < 1) {
        e->spawn(e);
        return;
    }
    float world[16];
    std::memcpy(world, e->world, sizeof world);
    const int32_t count = e->emitCount;
    float s = 0;
    for (int32_t i = 0; i < k; ++i) {
        // Only the translation is moved; the rotation stays.
        for (int j = 0; j < 3; ++j) e->world[12 + j] = before[j] + (world[12 + j] - before[j]) * s;
        e->emitCount = c;
        const int64_t spawnedBefore = e->context->spawnedParticles;
        e->spawn(e);
        s += e->spreadStep;
        // A spawn that got fewer particles than it asked for found the pool full: the rest of
        // the spread would find it full too.
        if (e->spawn == frkEmitterSpawn && e->context->spawnedParticles - spawnedBefore < c) break;
    }
    // The emitter's matrix and emitCount are restored after the batches.
    std::memcpy(e->world, world, sizeof world);
    e->emitCount = count;
}
