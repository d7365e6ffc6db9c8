#pragma once
// Emitter definitions and the other records of a particle effect file, as the library holds
// them after relocation (FrkEffectFile.h): the file's fields in the file's order, with native
// pointers where the file keeps offsets. Play writes into these records (a definition's
// current frame), so they live in writable memory the host provides.
#include <cstdint>

struct KeySet;
struct EmitterDef;

struct ForceField {
    float point[3];  // or the direction, for kind 4
    float strength;  // 0 switches the force off
    float range;
    float kind;  // 0 repel, 1 attract, 2 turbulence, 4 constant direction
    uint8_t unused[8];
};
static_assert(sizeof(ForceField) == 32);

struct AssetRef {
    int32_t kind;  // 1 texture, 2 model
    char path[261];
    float rect[4];  // left, top, right, bottom
    void* handle;   // the host's asset; for a child reference the linked EmitterDef
    uint32_t unused;
};

struct EmitterPath {
    int32_t sampleCount;
    float length;
    float* samples;  // sampleCount x 3 floats
    float* deltas;   // sampleCount x 3 floats; delta i = sample i - sample i-1
    float offset[3];
};

struct KeyNote {
    uint32_t tick;
    uint32_t word;
    const char* text;
};

constexpr int kFrkNameField = 256;
constexpr uint32_t kFrkFileDefSize = 508;

struct EmitterDef {
    uint8_t header[16];
    float colour[4][4];  // colour 0 (birth) .. colour 3 (death), RGBA
    float colourTime1;
    float colourTime2;
    float lifeMin;
    float lifeMax;
    float speedMin;
    float speedMax;
    uint32_t flags;
    float startSize2;  // second bounds of the sizes
    float middleSize2;
    float endSize2;
    float sizeMiddleTime;
    float spin1;
    float spin2;
    float velocityGain;
    float dimension[4];
    float rotationOffset[3];  // degrees
    float unused164;
    float colourMultiplier[4];
    float startSize1;  // first bounds of the sizes
    float middleSize1;
    float endSize1;
    float prewarmTime;
    float param21;
    float emissionRate;
    float gravityFactor;
    float shapeExtent[3];
    float spread;
    float maxParticles;
    uint32_t shapeWord;  // bits 0-7 shape kind, bits 8-15 render kind code
    float bounds[6];
    int32_t burstCount;
    float frameRate;
    int32_t blendMode;
    float timeScale;
    int32_t forceCount;
    ForceField* forces;
    int32_t noteBlockLength;
    uint8_t* noteBlock;
    int32_t frameCount;
    AssetRef* currentFrame;
    AssetRef* frames;
    int32_t secondCount;
    AssetRef* second;
    int32_t keyed;
    KeySet* keySet;
    float attachOffset[3];
    uint32_t unused332;
    char attachName[33];
    uint32_t pathFlags;
    int32_t controlPointCount;
    float* controlPoints;
    EmitterPath* path;
    int32_t thirdCount;
    AssetRef* third;
    float pathSpread1;
    float pathSpread2;  // also the wobble amplitude
    float pathSpeed;
    int32_t childCount;
    AssetRef* children;
    float delayMin;
    float delayMax;
    int32_t value420;
    float placement[16];
    float burstIntervalMin;
    float burstIntervalMax;
    float extra1;
    float extra2;
    uint8_t sizeSpinBits;  // bit 0 one random size for all three, bit 1 no spin
    uint8_t unused505[3];
};

struct EmitterKey {
    uint32_t tick;
    EmitterDef def;
    uint32_t unused;
    float* tangents;  // Bezier tangent table
    int32_t tangentCount;  // floats in the table
};

constexpr uint32_t kFrkKeyLoop = 0x1;
constexpr uint32_t kFrkKeyLinearMask = 0x00FFFF00u;
constexpr uint32_t kFrkKeyBezier = 0x01000000u;
constexpr int kFrkParamGroups = 13;

struct KeySet {
    uint8_t unused[32];
    uint32_t flags;  // bit 0 loop, bits 8-20 linear groups, bit 24 Bezier tangents present
    float ticksPerSecond;
    int32_t keyCount;
    EmitterKey** keys;
    uint32_t unused48;
    uint8_t* switches;  // one byte per parameter group, 4 bytes apart; null without Bezier data
    int32_t noteCount;
    KeyNote** notes;
};

// Definition flags the library acts on.
enum : uint32_t {
    kFrkDefRandomFrame = 0x1,
    kFrkDefAnimateFrames = 0x2,
    kFrkDefRandomStartFrame = 0x4,
    kFrkDefFollowPath = 0x100,
    kFrkDefTravelPath = 0x200,
    kFrkDefWobble = 0x400,
    kFrkDefWobbleAxis = 0x800,
    kFrkDefWobbleYZ = 0x1000,
    kFrkDefWobbleXZ = 0x2000,
    kFrkDefWobbleXY = 0x4000,
    kFrkDefPathSpawn = 0x8000,
    kFrkDefChildOnly = 0x10000,
    kFrkDefEmitterSpace = 0x20000,
    kFrkDefHoldLastFrame = 0x40000,
    kFrkDefAgeWraps = 0x100000,
    kFrkDefSpinNegative = 0x200000,
    kFrkDefSpinPositive = 0x400000,
    kFrkDefRenderKind1 = 0x8000000,
    kFrkDefNeverDie = 0x10000000,
    kFrkDefFrozenAge = 0x20000000,
    kFrkDefOnePerStep = 0x40000000,
    kFrkDefNoFade = 0x80000000,
};

// The definition's asset lists.
enum : int32_t { kFrkFrameList = 0, kFrkSecondList = 1, kFrkThirdList = 2, kFrkChildList = 3 };

int32_t frkEmitterDefAssetCount(const EmitterDef* def, int32_t list);
// -1 and a null result for an index out of range.
int frkEmitterDefAsset(const EmitterDef* def, int32_t list, int32_t index, AssetRef** out);
int frkEmitterDefGetFrame(const EmitterDef* def, int32_t index, AssetRef* out);
int frkEmitterDefSetFrame(EmitterDef* def, int32_t index, const AssetRef* in);
int32_t frkEmitterDefForceCount(const EmitterDef* def);
int frkEmitterDefGetForce(const EmitterDef* def, int32_t index, ForceField* out);
int frkEmitterDefSetForce(EmitterDef* def, int32_t index, const ForceField* in);
KeySet* frkEmitterDefKeySet(const EmitterDef* def);
const float* frkEmitterDefPlacement(const EmitterDef* def);
int32_t frkEmitterDefShapeKind(const EmitterDef* def);
void frkEmitterDefSetShapeKind(EmitterDef* def, int32_t kind);
int32_t frkEmitterDefRenderKind(const EmitterDef* def);
// -1 when the attachment name is empty.
int frkEmitterDefAttachment(const EmitterDef* def, const char** name, float* offset3);
int32_t frkEmitterDefFrameCount(const EmitterDef* def);
int32_t frkEmitterDefValue420(const EmitterDef* def);
uint32_t frkEmitterDefFlags(const EmitterDef* def);

// The note block: records of a 44-byte header (word 9 = payload length) and the payload.
struct FrkNoteCursor {
    const EmitterDef* def;
    int32_t offset;  // of the current record; -1 past the end
};
const uint8_t* frkNoteBlockStart(FrkNoteCursor* cursor, const EmitterDef* def);
const uint8_t* frkNoteBlockNext(FrkNoteCursor* cursor);
const uint8_t* frkNoteBlockCurrent(const FrkNoteCursor* cursor);
const uint8_t* frkNoteBlockPayload(const uint8_t* record, int32_t* length);

int32_t frkAssetKind(const AssetRef* ref);  // -1 for null
const char* frkAssetPath(const AssetRef* ref);
// What follows the last backslash; only a path without one is cut at its last slash.
const char* frkAssetFileName(const AssetRef* ref);
const char* frkPathFileName(const char* path);
const float* frkAssetRect(const AssetRef* ref);
void* frkAssetHandle(const AssetRef* ref);
void frkAssetSetHandle(AssetRef* ref, void* handle);

// How long the definition can produce visible particles, in seconds; -1 for null.
float frkEmitterDefDuration(const EmitterDef* def);

// Parameters by id 0..23. Values are floats except: ids 0-3, 7 and 20 four floats, 13 six
// floats, and 12 (shape kind), 14 (blend mode), 17 (maximum live particles, read truncated)
// and 18 (render kind) one int32. Writing 15, 16 or 17 does nothing; other ids answer -1.
int frkEmitterDefGetParam(const EmitterDef* def, int32_t id, void* out);
int frkEmitterDefSetParam(EmitterDef* def, int32_t id, const void* in);

// Copy of a definition with its frame array (what != 0) and its forces (bit 0 of what) behind
// it, the copy's slots pointing at the copied arrays.
int32_t frkEmitterDefCopySize(const EmitterDef* def, int32_t what);
int frkEmitterDefCopy(void* target, const EmitterDef* def, int32_t what);

// The library's view of a definition's optional parts.
inline bool frkDefHasFrames(const EmitterDef* d) { return d->frameCount > 0 && d->frames; }
// The path record when the definition has a path with samples, else null.
inline const EmitterPath* frkDefPath(const EmitterDef* d) {
    return (d->pathFlags & 3) && d->path && d->path->sampleCount > 0 && d->path->samples && d->path->deltas
               ? d->path
               : nullptr;
}
inline int32_t frkDefShapeKind(const EmitterDef* d) { return int32_t(d->shapeWord & 0xFF); }
