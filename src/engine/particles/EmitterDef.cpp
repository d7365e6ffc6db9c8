/*
 * Offers null-tolerant access to an emitter definition: its asset lists, its forces, the note
 * block records, asset paths, a duration estimate, parameters looked up by id, and copies that
 * carry arrays behind them. Asset reads and writes go through List, which picks a count and array
 * for a list id. Force reads and writes are bounded by ForcesHeld. Parameter get and set share the
 * Param offset table, and each handles its integer ids itself. frkEmitterDefCopySize must be
 * called with the same what as frkEmitterDefCopy, so the target buffer fits the arrays copied
 * behind the definition.
 */
#include "engine/particles/EmitterDef.h"

#include <cstddef>
#include <cstring>

#include "engine/particles/FrkRandom.h"

namespace {

// Returns false for a null definition or an unknown list id, and then leaves count and arr as they
// were.
bool List(const EmitterDef* d, int32_t list, int32_t* count, AssetRef** arr) {
    if (!d) return false;
    switch (list) {
    case kFrkFrameList: *count = d->frameCount, *arr = d->frames; return true;
    case kFrkSecondList: *count = d->secondCount, *arr = d->second; return true;
    case kFrkThirdList: *count = d->thirdCount, *arr = d->third; return true;
    case kFrkChildList: *count = d->childCount, *arr = d->children; return true;
    default: return false;
    }
}

// Forces that can be read: a definition keeps as many as its array holds.
int32_t ForcesHeld(const EmitterDef* d) { return d && d->forces && d->forceCount > 0 ? d->forceCount : 0; }

}  // namespace

// A list whose array pointer is null counts as empty even when its count is set, so callers never
// index a null array. An unknown list or a null definition gives -1.
int32_t frkEmitterDefAssetCount(const EmitterDef* def, int32_t list) {
    int32_t n = 0;
    AssetRef* a = nullptr;
    if (!List(def, list, &n, &a)) return -1;
    return a ? n : 0;
}

// When AssetCount fails, n is -1 and every index is rejected. The second List call only fetches
// the array pointer.
int frkEmitterDefAsset(const EmitterDef* def, int32_t list, int32_t index, AssetRef** out) {
    if (out) *out = nullptr;
    const int32_t n = frkEmitterDefAssetCount(def, list);
    if (index < 0 || index >= n) return -1;
    int32_t unused = 0;
    AssetRef* arr = nullptr;
    List(def, list, &unused, &arr);
    if (out) *out = &arr[index];
    return 0;
}

// Copies the whole AssetRef, handle pointer included.
int frkEmitterDefGetFrame(const EmitterDef* def, int32_t index, AssetRef* out) {
    AssetRef* ref = nullptr;
    if (!out || frkEmitterDefAsset(def, kFrkFrameList, index, &ref) < 0) return -1;
    *out = *ref;
    return 0;
}

int frkEmitterDefSetFrame(EmitterDef* def, int32_t index, const AssetRef* in) {
    AssetRef* ref = nullptr;
    if (!in || frkEmitterDefAsset(def, kFrkFrameList, index, &ref) < 0) return -1;
    *ref = *in;
    return 0;
}

// Reports the stored count unchecked. The get and set accessors below instead bound indexes by
// ForcesHeld, which is 0 when the forces pointer is null.
int32_t frkEmitterDefForceCount(const EmitterDef* def) { return def ? def->forceCount : -1; }

int frkEmitterDefGetForce(const EmitterDef* def, int32_t index, ForceField* out) {
    if (!out || index < 0 || index >= ForcesHeld(def)) return -1;
    *out = def->forces[index];
    return 0;
}

int frkEmitterDefSetForce(EmitterDef* def, int32_t index, const ForceField* in) {
    if (!in || index < 0 || index >= ForcesHeld(def)) return -1;
    def->forces[index] = *in;
    return 0;
}

// The key set is returned only while keyed is nonzero.
KeySet* frkEmitterDefKeySet(const EmitterDef* def) { return def && def->keyed ? def->keySet : nullptr; }
const float* frkEmitterDefPlacement(const EmitterDef* def) { return def ? def->placement : nullptr; }
int32_t frkEmitterDefShapeKind(const EmitterDef* def) { return def ? frkDefShapeKind(def) : -1; }

// Replaces only the low byte, keeping the render code. For example, shapeWord 0x0302 with kind 5
// becomes 0x0305.
void frkEmitterDefSetShapeKind(EmitterDef* def, int32_t kind) {
    if (def) def->shapeWord = (def->shapeWord & ~0xFFu) | (uint32_t(kind) & 0xFF);
}

// The flags win over the code. With kFrkDefRenderKind1 set and code 3 the result is 1; with only
// kFrkDefOnePerStep set and code 3 it is 2. Codes 0 and 5-255 give 0.
int32_t frkEmitterDefRenderKind(const EmitterDef* def) {
    if (!def) return -1;
    const uint32_t code = (def->shapeWord >> 8) & 0xFF;
    if ((def->flags & kFrkDefRenderKind1) || code == 1) return 1;
    if ((def->flags & kFrkDefOnePerStep) || code == 2) return 2;
    if (code == 3 || code == 4) return int32_t(code);
    return 0;
}

int frkEmitterDefAttachment(const EmitterDef* def, const char** name, float* offset3) {
    if (!def || def->attachName[0] == 0) return -1;
    if (name) *name = def->attachName;
    if (offset3) std::memcpy(offset3, def->attachOffset, sizeof def->attachOffset);
    return 0;
}

int32_t frkEmitterDefFrameCount(const EmitterDef* def) { return def ? def->frameCount : -1; }
int32_t frkEmitterDefValue420(const EmitterDef* def) { return def ? def->value420 : -1; }
uint32_t frkEmitterDefFlags(const EmitterDef* def) { return def ? def->flags : 0; }

// Null for any offset outside [0, noteBlockLength), which is how walking stops at the end.
const uint8_t* frkNoteBlockCurrent(const FrkNoteCursor* c) {
    if (!c || !c->def || !c->def->noteBlock || c->offset < 0 || c->offset >= c->def->noteBlockLength)
        return nullptr;
    return c->def->noteBlock + c->offset;
}

const uint8_t* frkNoteBlockStart(FrkNoteCursor* c, const EmitterDef* def) {
    if (!c) return nullptr;
    c->def = def;
    c->offset = 0;
    return frkNoteBlockCurrent(c);
}

// Steps over the 44-byte header plus the payload length. A 12-byte payload moves the offset on by
// 56.
const uint8_t* frkNoteBlockNext(FrkNoteCursor* c) {
    const uint8_t* rec = frkNoteBlockCurrent(c);
    if (!rec) return nullptr;
    int32_t len = 0;
    frkNoteBlockPayload(rec, &len);
    c->offset += 44 + len;
    return frkNoteBlockCurrent(c);
}

// memcpy reads the length at byte 36 because records sit at arbitrary byte offsets and may be
// unaligned.
const uint8_t* frkNoteBlockPayload(const uint8_t* record, int32_t* length) {
    if (!record) return nullptr;
    if (length) std::memcpy(length, record + 36, 4);
    return record + 44;
}

int32_t frkAssetKind(const AssetRef* ref) { return ref ? ref->kind : -1; }
const char* frkAssetPath(const AssetRef* ref) { return ref ? ref->path : nullptr; }

// The backslash is searched first, so "a/b\c" gives "c" but "a\b/c" gives "b/c".
const char* frkPathFileName(const char* path) {
    if (!path) return nullptr;
    if (const char* b = std::strrchr(path, '\\')) return b + 1;
    if (const char* s = std::strrchr(path, '/')) return s + 1;
    return path;
}

const char* frkAssetFileName(const AssetRef* ref) { return ref ? frkPathFileName(ref->path) : nullptr; }
const float* frkAssetRect(const AssetRef* ref) { return ref ? ref->rect : nullptr; }
void* frkAssetHandle(const AssetRef* ref) { return ref ? ref->handle : nullptr; }
void frkAssetSetHandle(AssetRef* ref, void* handle) {
    if (ref) ref->handle = handle;
}

// The plain delay-plus-life estimate is used without a usable key set. The !(tps > 0) test also
// rejects a NaN rate.
float frkEmitterDefDuration(const EmitterDef* def) {
    if (!def) return -1.0f;
    const KeySet* ks = frkEmitterDefKeySet(def);
    const float plain = def->delayMax + def->lifeMax;
    if (!ks || ks->keyCount < 2 || !ks->keys || !(ks->ticksPerSecond > 0)) return plain;
    auto e = [](const EmitterKey* k) { return k->def.emissionRate > 0 ? k->def.delayMax + k->def.lifeMax : 0.0f; };
    const float tps = ks->ticksPerSecond;
    float best = 0.0f;
    bool any = false;
    // Pairs key i's emitting span with the next key's tick. With tps 30, key 0 emitting with delay
    // 0.5 and life 2, and key 1 at tick 60 not emitting: key 0 gives 2.5 + 2 = 4.5, the last key
    // gives 0 + 2 = 2, so the result is 4.5.
    for (int32_t i = 0; i + 1 < ks->keyCount; ++i) {
        const float v = e(ks->keys[i]) + float(ks->keys[i + 1]->tick) / tps;
        if (!any || v > best) best = v;
        any = true;
    }
    const EmitterKey* last = ks->keys[ks->keyCount - 1];
    const float v = e(last) + float(last->tick) / tps;
    return v > best ? v : best;
}

namespace {

// Where each parameter id lives and how many floats it spans (0: an integer parameter).
struct ParamSlot {
    size_t offset;
    int floats;
};

// Ids 0-3 are rows of colour, 16 bytes apart, so id 2 lands at colour + 32. Ids 9-11 are single
// floats of shapeExtent. Ids 12, 14, 17 and 18 fall to {0, 0} here because both callers handle
// them before reaching this table.
ParamSlot Param(int32_t id) {
    switch (id) {
    case 0: case 1: case 2: case 3: return {offsetof(EmitterDef, colour) + 16 * size_t(id), 4};
    case 4: return {offsetof(EmitterDef, speedMin), 1};
    case 5: return {offsetof(EmitterDef, speedMax), 1};
    case 6: return {offsetof(EmitterDef, velocityGain), 1};
    case 7: return {offsetof(EmitterDef, colourMultiplier), 4};
    case 8: return {offsetof(EmitterDef, gravityFactor), 1};
    case 9: case 10: case 11: return {offsetof(EmitterDef, shapeExtent) + 4 * size_t(id - 9), 1};
    case 13: return {offsetof(EmitterDef, bounds), 6};
    case 15: return {offsetof(EmitterDef, spin1), 1};
    case 16: return {offsetof(EmitterDef, spin2), 1};
    case 19: return {offsetof(EmitterDef, emissionRate), 1};
    case 20: return {offsetof(EmitterDef, dimension), 4};
    case 21: return {offsetof(EmitterDef, param21), 1};
    case 22: return {offsetof(EmitterDef, lifeMin), 1};
    case 23: return {offsetof(EmitterDef, lifeMax), 1};
    default: return {0, 0};
    }
}

}  // namespace

// out must hold as many bytes as the id spans, up to 24 for id 13.
int frkEmitterDefGetParam(const EmitterDef* def, int32_t id, void* out) {
    if (!def || !out || id < 0 || id > 23) return -1;
    int32_t v = 0;
    switch (id) {
    case 12: v = frkDefShapeKind(def); break;
    case 14: v = def->blendMode; break;
    case 17: v = frkToInt(def->maxParticles); break;
    case 18: v = frkEmitterDefRenderKind(def); break;
    default: {
        const ParamSlot p = Param(id);
        std::memcpy(out, reinterpret_cast<const uint8_t*>(def) + p.offset, 4 * size_t(p.floats));
        return 0;
    }
    }
    std::memcpy(out, &v, 4);
    return 0;
}

int frkEmitterDefSetParam(EmitterDef* def, int32_t id, const void* in) {
    if (!def || !in || id < 0 || id > 23) return -1;
    // These ids report success without writing anything.
    if (id == 15 || id == 16 || id == 17) return 0;
    int32_t v = 0;
    // The first four bytes are read before the id is known. They are used only by the integer ids
    // below.
    std::memcpy(&v, in, 4);
    switch (id) {
    case 12: frkEmitterDefSetShapeKind(def, v); return 0;
    case 14: def->blendMode = v; return 0;
    // Both flags and the code are cleared first, so a value outside 1-4 reads back as render kind
    // 0.
    case 18:
        def->flags &= ~(kFrkDefRenderKind1 | kFrkDefOnePerStep);
        def->shapeWord &= ~0xFF00u;
        if (v >= 1 && v <= 4) def->shapeWord |= uint32_t(v) << 8;
        return 0;
    default: {
        const ParamSlot p = Param(id);
        std::memcpy(reinterpret_cast<uint8_t*>(def) + p.offset, in, 4 * size_t(p.floats));
        return 0;
    }
    }
}

// The sum is kept in 64 bits so a huge frame or force count gives -1 instead of wrapping.
int32_t frkEmitterDefCopySize(const EmitterDef* def, int32_t what) {
    if (!def) return -1;
    int64_t n = sizeof(EmitterDef);
    if (what != 0 && frkDefHasFrames(def)) n += int64_t(def->frameCount) * int64_t(sizeof(AssetRef));
    if (what & 1) n += int64_t(ForcesHeld(def)) * int64_t(sizeof(ForceField));
    return n > INT32_MAX ? -1 : int32_t(n);
}

// Without the frames or forces part, the copy keeps pointing at the source definition's arrays.
int frkEmitterDefCopy(void* target, const EmitterDef* def, int32_t what) {
    if (!target || !def) return -1;
    auto* copy = static_cast<EmitterDef*>(target);
    std::memcpy(static_cast<void*>(copy), def, sizeof *def);
    // The arrays follow the struct in the same order that CopySize counts them: frames, then
    // forces.
    auto* tail = reinterpret_cast<uint8_t*>(copy + 1);
    if (what != 0 && frkDefHasFrames(def)) {
        auto* frames = reinterpret_cast<AssetRef*>(tail);
        std::memcpy(static_cast<void*>(frames), def->frames, sizeof(AssetRef) * size_t(def->frameCount));
        // currentFrame is reset to the first copied frame, not carried over from the source
        // position.
        copy->frames = copy->currentFrame = frames;
        tail += sizeof(AssetRef) * size_t(def->frameCount);
    }
    if (what & 1) {
        auto* forces = reinterpret_cast<ForceField*>(tail);
        const int32_t n = ForcesHeld(def);
        if (n) std::memcpy(forces, def->forces, sizeof(ForceField) * size_t(n));
        copy->forces = forces;
        // The copy's forceCount is the readable count, so a null source array yields 0.
        copy->forceCount = n;
    }
    return 0;
}
