// What happens to a living particle each step: its life (colour, size, spin, frames, age),
// the force model, path following, and the emitter's own travel along its path.
#include <cmath>
#include <cstring>

#include "engine/particles/FrkInternal.h"
#include "engine/particles/FrkArena.h"
#include "engine/particles/FrkMath.h"
#include "engine/particles/FrkPool.h"
#include "engine/particles/FrkRandom.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/Particle.h"

namespace {

// Reciprocals of one definition, kept while a pass walks particles of that definition.
struct Reciprocals {
    // Caches the reciprocals of the last definition seen. It starts at null, so the first For call
    // with a definition always computes them.
    const EmitterDef* def = nullptr;
    // t1, t12 and t2 invert the three colour spans (0 to colourTime1, colourTime1 to colourTime2,
    // colourTime2 to 1). m and m1 invert the two size spans on either side of sizeMiddleTime.
    float t1, t12, t2, m, m1;
    // Recomputes only when the definition pointer changes. The pool pass mixes particles of many
    // definitions, so it saves work only over runs of consecutive particles that share one.
    void For(const EmitterDef* d) {
        if (d == def) return;
        def = d;
        // A zero-length span inverts to 0, so that segment's interpolation factor stays 0 instead
        // of dividing by zero. For example, colourTime1 = 0.25 gives t1 = 4.
        auto inv = [](float x) { return x != 0.0f ? 1.0f / x : 0.0f; };
        t1 = inv(d->colourTime1);
        t12 = inv(d->colourTime2 - d->colourTime1);
        t2 = inv(1.0f - d->colourTime2);
        m = inv(d->sizeMiddleTime);
        m1 = inv(1.0f - d->sizeMiddleTime);
    }
};

// Copies the three floats of entry i. Any index outside 0..n-1 yields a zero vector, which is what
// a delta read at i + 1 = n returns.
void PathAt(float* out, const float* table, int32_t n, int32_t i) {
    if (i < 0 || i >= n) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    std::memcpy(out, table + 3 * i, 3 * sizeof(float));
}

// Plain linear blend over four channels: m = 0 gives a and m = 1 gives b.
void Lerp4(float* out, const float* a, const float* b, float m) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * m;
}

// Computes colour, size and spin from the age before this step's dt is added, moves the particle,
// then advances age. For example, with colour times 0.25 and 0.75 and l = 0.5, the second branch
// gives (0.5 - 0.25) * 2 = 0.5, halfway between colour[1] and colour[2].
void Life(Particle* p, PEmitter* e, const EmitterDef* d, const Reciprocals& r, float dt) {
    // A life of 0 (kept alive by flag 0x10000000) counts as the very start of life.
    const float l = p->life != 0.0f ? p->age / p->life : 0.0f;
    if (l <= d->colourTime1)
        Lerp4(p->colour, d->colour[0], d->colour[1], l * r.t1);
    else if (l <= d->colourTime2)
        Lerp4(p->colour, d->colour[1], d->colour[2], (l - d->colourTime1) * r.t12);
    else
        Lerp4(p->colour, d->colour[2], d->colour[3], (l - d->colourTime2) * r.t2);
    // Size runs over two spans that meet at sizeMiddleTime. With sizeMiddleTime 0.4 and l 0.2,
    // size = start + (middle - start) * 0.2 * 2.5, which is halfway to middleSize.
    if (l < d->sizeMiddleTime)
        p->size = p->startSize + (p->middleSize - p->startSize) * l * r.m;
    else
        p->size = p->middleSize + (p->endSize - p->middleSize) * (l - d->sizeMiddleTime) * r.m1;
    // The angle integrates spin (radians per second) over dt.
    p->angle += p->spin * dt;
    if (frkDefHasFrames(d)) {
        const int32_t n = d->frameCount;
        if (d->flags & kFrkDefAnimateFrames) {
            // The random start frame is drawn whenever age is exactly 0. That covers the first
            // update, but also every update after an AgeWraps reset and every update under
            // FrozenAge.
            if (p->age == 0.0f && (d->flags & kFrkDefRandomStartFrame))
                p->frameOffset = frkToInt(float(frkRand() % 100) * 0.01f * float(n));
            // The frame is the start offset plus the frames elapsed. With frameRate 10, age 0.5
            // and frameOffset 6 on 8 frames, at = 11, which wraps to frame 3. HoldLastFrame keeps
            // it at 7 instead.
            const uint32_t step = uint32_t(frkToInt(d->frameRate * p->age));
            const uint32_t at = uint32_t(p->frameOffset) + step;
            p->frame = (d->flags & kFrkDefHoldLastFrame) && at >= uint32_t(n) ? n - 1 : int32_t(at % uint32_t(n));
        }
        // A random-frame definition shows frameOffset as a fixed frame. An offset outside 0..n-1
        // falls back to frame 0.
        if (d->flags & kFrkDefRandomFrame) p->frame = p->frameOffset >= 0 && p->frameOffset < n ? p->frameOffset : 0;
    }
    // Particles move only while the emitter carries the Moved flag. Path following replaces the
    // force model entirely.
    if (e->flags & kFrkEmitterMoved) {
        if (d->flags & kFrkDefFollowPath)
            frkParticleFollowPath(p, e, dt);
        else
            frkParticleForces(p, dt);
    }
    // With both NeverDie and AgeWraps set, NeverDie runs first and leaves age below life, so the
    // wrap never fires.
    if (!(d->flags & kFrkDefFrozenAge)) p->age += dt;
    // Keeping age just under life keeps the particle past the age >= life test in
    // frkEmitterMoveParticles.
    if ((d->flags & kFrkDefNeverDie) && p->age >= p->life) p->age = p->life - 0.00001f;
    if ((d->flags & kFrkDefAgeWraps) && p->age >= p->life) p->age = 0;
}

// Returns s times a value from -1 to 0.98 in steps of 0.02.
float Turbulence(float s) { return (float(frkRand() % 100) * 0.02f - 1.0f) * s; }

// Adds one force's push for a particle at offset `rel` from the emitter.
void Push(float* f, const float* point, float strength, float range, float kind, const float* rel, bool slot) {
    // d points from the particle toward the force point.
    float d[3] = {point[0] - rel[0], point[1] - rel[1], point[2] - rel[2]};
    const float dist = frkmath::Length(d);
    // A particle exactly at the force's point gets no push from it.
    const float w = dist <= range && dist > 0.0f ? 1.0f / (dist * dist) : 0.0f;
    // An emitter slot of kind 4 treats its point as a constant push vector, whatever the distance.
    // Kind 1 pulls along d (toward the point) and kind 0 pushes away. Kind 2 adds random jitter
    // inside range. Any other kind adds d itself, unweighted and without strength.
    if (slot && kind == 4.0f) {
        for (int i = 0; i < 3; ++i) f[i] += point[i] * strength;
    } else if (kind == 1.0f) {
        for (int i = 0; i < 3; ++i) f[i] += d[i] * w * strength;
    } else if (kind == 0.0f) {
        for (int i = 0; i < 3; ++i) f[i] += -(d[i] * w * strength);
    } else if (kind == 2.0f) {
        if (dist <= range)
            for (int i = 0; i < 3; ++i) f[i] += Turbulence(strength);
    } else {
        for (int i = 0; i < 3; ++i) f[i] += d[i];
    }
}

}  // namespace

// Scans slots only until inUse live elements have been met. Each particle steps with its own
// emitter's stepTime, and !(stepTime > 0) also skips a NaN step.
void frkPoolUpdateParticles(FrkPool* pool) {
    if (!pool) return;
    const int32_t live = pool->inUse;
    int32_t seen = 0;
    Reciprocals r;
    for (int32_t i = 0; i < pool->nodeCount && seen < live; ++i) {
        FrkPoolElement* el = frkPoolElementAt(pool, i);
        if (!el->inUse) continue;
        ++seen;
        auto* p = static_cast<Particle*>(frkPoolPayload(el));
        PEmitter* e = p->emitter;
        if (!e || !e->system || !(e->stepTime > 0.0f) || !p->definition) continue;
        r.For(p->definition);
        Life(p, e, p->definition, r, e->stepTime);
    }
}

// Unlike the pool pass, this reads e->definition for every particle and has no check against a
// missing definition or a non-positive step.
void frkEmitterUpdateParticles(PEmitter* e) {
    if (!e) return;
    Reciprocals r;
    r.For(e->definition);
    for (FrkLink* l = e->particles->head; l; l = l->next) Life(static_cast<Particle*>(l), e, e->definition, r, e->stepTime);
}

// Integrates forces with one explicit Euler step.
void frkParticleForces(Particle* p, float dt) {
    PEmitter* e = p ? p->emitter : nullptr;
    if (!e) return;
    const EmitterDef* d = e->definition;
    const float* t = e->world + 12;
    // In emitter space, position and velocity are re-expressed from the previous emitter matrix
    // into the current one, so the particle is carried along with the emitter's move.
    if (d->flags & kFrkDefEmitterSpace) {
        float inv[16], rel[3], local[3];
        frkmath::Inverse(inv, e->previous);
        for (int i = 0; i < 3; ++i) rel[i] = p->position[i] - e->previous[12 + i];
        frkmath::Rotate(local, rel, inv);
        frkmath::Transform(p->position, local, e->world);
        frkmath::Rotate(local, p->velocity, inv);
        frkmath::Rotate(p->velocity, local, e->world);
    }
    // Forces are evaluated relative to the emitter's translation, which sits at world[12..14].
    const float rel[3] = {p->position[0] - t[0], p->position[1] - t[1], p->position[2] - t[2]};
    float f[3] = {0, 0, 0};
    // Per-emitter slots use their points as given, unrotated and unscaled.
    for (const ForceField& s : e->forces)
        if (s.strength != 0.0f) Push(f, s.point, s.strength, s.range, s.kind, rel, true);
    // Definition forces are rotated into the world and their distances scaled by k. d·w then
    // shrinks by 1/k, so strength * k² makes the push grow with k, like spawn speeds do.
    const float k = e->scale;
    const int32_t forces = d->forces && d->forceCount > 0 ? d->forceCount : 0;
    for (int32_t i = 0; i < forces; ++i) {
        const ForceField& s = d->forces[i];
        if (s.strength == 0.0f) continue;
        float point[3];
        frkmath::Rotate(point, s.point, e->world);
        for (float& v : point) v *= k;
        Push(f, point, s.strength * k * k, s.range * k, s.kind, rel, false);
    }
    float w[3];
    // Worked example: velocity 2, velocityGain -0.5, no force, dt 0.1 gives w = 1.9 and moves
    // position by 0.19. Gravity -9.8 with factor 1 then leaves velocity at 0.92. Gravity reaches
    // the position only from the next step on.
    for (int i = 0; i < 3; ++i) w[i] = p->velocity[i] + (p->velocity[i] * d->velocityGain + f[i]) * dt;
    for (int i = 0; i < 3; ++i) {
        p->velocity[i] = w[i] + e->gravity[i] * (d->gravityFactor * dt);
        p->position[i] += w[i] * dt;
    }
}

// Recomputes the position from scratch each call, from age times speed along the sampled path. So
// velocity must keep a constant length for the travel to stay consistent.
void frkParticleFollowPath(Particle* p, PEmitter* e, float dt) {
    if (!p || !e || dt == 0.0f) return;
    const EmitterDef* d = e->definition;
    // Without a path a particle stays where it was spawned.
    const EmitterPath* path = frkDefPath(d);
    if (!path) return;
    const float k = e->scale;
    // s is the speed in unscaled path units.
    const float s = k != 0.0f ? frkmath::Length(p->velocity) / k : 0.0f;
    const float travelled = std::fabs(p->age * s);
    const int32_t n = path->sampleCount;
    float f = path->length != 0.0f ? travelled / path->length : 0.0f;
    // A fraction past 1 wraps to its fractional part; exactly 1 stays.
    if (f > 1.0f) f -= std::floor(f);
    // Worked example: with n = 10, length 5 and 2.1 travelled, f = 0.42 and x = 4.2. That gives
    // segment 4 at t = 0.2.
    const float x = float(n) * f;
    int32_t i = frkToInt(x);
    // Index n - 1 would read the delta at n, which is zero, so it restarts at 0.
    if (i >= n - 1 || i < 0) i = 0;
    const float t = x - std::trunc(x);
    float pos[3], dl[3];
    PathAt(pos, path->samples, n, i);
    PathAt(dl, path->deltas, n, i + 1);
    for (int j = 0; j < 3; ++j) pos[j] += dl[j] * t;
    const float* o = p->pathOffset;
    // Without wobble, the fixed offset is turned by angles taken directly from the delta's
    // components (y, z, x).
    if (!(d->flags & kFrkDefWobble)) {
        const float A = dl[1], B = dl[2], C = dl[0];
        const float sA = std::sin(A), cA = std::cos(A), sB = std::sin(B), cB = std::cos(B), sC = std::sin(C), cC = std::cos(C);
        pos[0] += (sC * sA - cA * cC * sB) * o[2] + (sC * cA + sA * cC * sB) * o[1] + cC * cB * o[0];
        pos[1] += (cC * sA + cA * sC * sB) * o[2] + (cC * cA - sA * sC * sB) * o[1] - sC * cB * o[0];
        pos[2] += cB * cA * o[2] - cB * sA * o[1] + sB * o[0];
    } else {
        // pathDistance accumulates unscaled travel and serves as the wobble angle.
        p->pathDistance += s * dt;
        const float phase = p->pathDistance;
        // Axis wobble rotates the offset about the normalised segment direction by the phase, in
        // Rodrigues form. The tests go Axis, YZ, XZ, XY; with none of them set, no offset is
        // added.
        if (d->flags & kFrkDefWobbleAxis) {
            float a[3] = {dl[0], dl[1], dl[2]};
            frkmath::Normalise(a);
            const float c = std::cos(phase), q = std::sin(phase), u = 1.0f - c;
            pos[0] += (u * a[0] * a[0] + c) * o[0] + (u * a[0] * a[1] + q * a[2]) * o[1] + (u * a[0] * a[2] - q * a[1]) * o[2];
            pos[1] += (u * a[1] * a[0] - q * a[2]) * o[0] + (u * a[1] * a[1] + c) * o[1] + (u * a[1] * a[2] + q * a[0]) * o[2];
            pos[2] += (u * a[2] * a[0] + q * a[1]) * o[0] + (u * a[2] * a[1] - q * a[0]) * o[1] + (u * a[2] * a[2] + c) * o[2];
        } else if (d->flags & kFrkDefWobbleYZ) {
            pos[1] += std::sin(phase) * o[1];
            pos[2] += std::cos(phase) * o[2];
        } else if (d->flags & kFrkDefWobbleXZ) {
            pos[0] += std::sin(phase) * o[0];
            pos[2] += std::cos(phase) * o[2];
        } else if (d->flags & kFrkDefWobbleXY) {
            pos[0] += std::sin(phase) * o[0];
            pos[1] += std::cos(phase) * o[1];
        }
    }
    // Scale applies in path space before the world transform.
    for (float& v : pos) v *= k;
    frkmath::Transform(p->position, pos, e->world);
    float dir[3] = {dl[0], dl[1], dl[2]};
    frkmath::Normalise(dir);
    float turned[3];
    frkmath::Rotate(turned, dir, e->world);
    frkmath::Normalise(turned);
    // The velocity is re-aimed along the segment in world space with length k·s, which equals its
    // old length.
    for (int j = 0; j < 3; ++j) p->velocity[j] = turned[j] * k * s;
}

// Particles at or past their life are skipped. hold == 1 blocks only the force model, not path
// following.
void frkEmitterMoveParticles(PEmitter* e, float dt) {
    if (!e) return;
    const bool path = e->definition->flags & kFrkDefFollowPath;
    for (FrkLink* l = e->particles->head; l; l = l->next) {
        auto* p = static_cast<Particle*>(l);
        if (p->age >= p->life) continue;
        if (path) {
            frkParticleFollowPath(p, e, dt);
        } else if (p->hold != 1.0f) {
            frkParticleForces(p, dt);
        }
    }
}

// Moves the emitter's translation along its path.
void frkEmitterFollowPath(PEmitter* e, float dt) {
    if (!e) return;
    const EmitterDef* d = e->definition;
    const EmitterPath* path = frkDefPath(d);
    if (!path) return;
    const int32_t n = path->sampleCount;
    const float len = path->length;
    float T = e->pathTime;
    float x;
    int32_t i;
    // pathFlags bit 4 makes pathTime a sample index rather than a distance.
    if (d->pathFlags & 4) {
        i = frkToInt(T);
        if (i >= n - 1) {
            i = 0;
            T = 0;
        }
        x = T;
    } else {
        // Travel over a path of length 0 stays at its start.
        x = len != 0.0f ? T / len * float(n) : 0.0f;
        i = frkToInt(x);
        if (i >= n - 1) {
            i -= n;
            if (T >= len) T -= len;
        }
    }
    if (i < 0 || i >= n - 1) {
        i = 0;
        T = 0;
        x = 0;
    }
    const float t = x - std::trunc(x);
    float si[3], dl[3], s0[3], off[3];
    PathAt(si, path->samples, n, i);
    PathAt(dl, path->deltas, n, i + 1);
    PathAt(s0, path->samples, n, 0);
    // The offset is measured from sample 0, so at the path start the emitter sits at
    // baseTranslation plus path->offset.
    for (int j = 0; j < 3; ++j) off[j] = si[j] + dl[j] * t - s0[j];
    // Wobble amplitude is pathSpread2 and its phase advances by pathSpeed * dt after use.
    if (d->flags & kFrkDefWobble) {
        const float A = d->pathSpread2, P = e->wobblePhase;
        if (d->flags & kFrkDefWobbleAxis) {
            float a[3] = {dl[0], dl[1], dl[2]};
            frkmath::Normalise(a);
            const float c = std::cos(P), q = std::sin(P), u = 1.0f - c;
            off[0] += A * (u * a[0] * a[0] + c);
            off[1] += A * (u * a[1] * a[0] - q * a[2]);
            off[2] += A * (q * a[1] + u * a[2] * a[0]);
        } else if (d->flags & kFrkDefWobbleYZ) {
            off[1] += std::sin(P) * A;
            off[2] += std::cos(P) * A;
        } else if (d->flags & kFrkDefWobbleXZ) {
            off[0] += std::sin(P) * A;
            off[2] += std::cos(P) * A;
        } else if (d->flags & kFrkDefWobbleXY) {
            off[0] += std::sin(P) * A;
            off[1] += std::cos(P) * A;
        }
        e->wobblePhase = P + d->pathSpeed * dt;
    }
    // previous must be saved before world changes. The emitter-space forces and the spread spawn
    // both read the move between the two matrices.
    std::memcpy(e->previous, e->world, sizeof e->previous);
    for (float& v : off) v *= e->scale;
    float turned[3];
    frkmath::Rotate(turned, off, e->world);
    // Only the translation is written; the rotation part of world stays.
    for (int j = 0; j < 3; ++j) e->world[12 + j] = e->baseTranslation[j] + turned[j] + path->offset[j];
    // This call sampled at the old T; the advance takes effect on the next call.
    e->pathTime = T + d->pathSpeed * dt;
}

// Samples a Bezier curve of degree g = controlPointCount - 1 at u = i / n. Sample 0 is the first
// control point and the last sample lies at u = (n - 1) / n. length sums the chord lengths between
// samples.
int frkPathSample(EmitterDef* d) {
    if (!d || !d->path || !d->controlPoints || d->controlPointCount <= 0 || d->path->sampleCount <= 0) return -1;
    const int32_t n = d->path->sampleCount;
    // Each sample and each delta is 3 floats, or 12 bytes.
    auto* samples = static_cast<float*>(frkRecordAlloc(int64_t(n) * 12));
    auto* deltas = static_cast<float*>(frkRecordAlloc(int64_t(n) * 12));
    if (!samples || !deltas) {
        frkArenaFree(samples);
        frkArenaFree(deltas);
        return -1;
    }
    const int32_t g = d->controlPointCount - 1;
    const float* cp = d->controlPoints;
    std::memcpy(samples, cp, 12);
    deltas[0] = deltas[1] = deltas[2] = 0;  // never used, but written so no reader sees garbage
    float length = 0;
    for (int32_t i = 1; i < n; ++i) {
        const float u = float(i) / float(n);
        float s[3] = {0, 0, 0};
        // Binomial coefficients come by recurrence: for g = 3, the values 1, 3, 3, 1.
        float binom = 1;  // C(g, j)
        for (int32_t j = 0; j <= g; ++j) {
            const float w = binom * std::pow(u, float(j)) * std::pow(1.0f - u, float(g - j));
            for (int k = 0; k < 3; ++k) s[k] += cp[3 * j + k] * w;
            binom = binom * float(g - j) / float(j + 1);
        }
        for (int k = 0; k < 3; ++k) {
            samples[3 * i + k] = s[k];
            deltas[3 * i + k] = s[k] - samples[3 * (i - 1) + k];
        }
        length += frkmath::Length(deltas + 3 * i);
    }
    // The tables are installed only after both allocations have succeeded.
    d->path->samples = samples;
    d->path->deltas = deltas;
    d->path->length = length;
    return 0;
}
