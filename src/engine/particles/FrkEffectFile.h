#pragma once
// A particle effect file (".psb") made usable by the library. The bytes the host loaded are
// outside input: they are read only through the bounded reader, every offset and count is
// checked, and relocation builds native records in memory the host provides instead of
// turning offsets into addresses in place. The host keeps that memory while anything made from
// the file lives.
#include <cstdint>

struct EmitterDef;
struct KeySet;
struct AssetRef;

struct EffectSection {
    char name[257];  // the file's 256-byte field, always terminated here
    EffectSection* next;  // null after the section that ends the chain
    void* data;  // kind 0 EmitterDef, kind 1 KeySet, kind 2 16 floats, otherwise null
    uint32_t kindWord;  // bits 0-7 kind, bit 8 last section
    int32_t dataLength;
};

struct FrkEffectFile {
    uint8_t header[12];
    EffectSection* first;
    int32_t sectionCount;
    // Counts and rates of the file's definitions (keys included) that the relocation cut to
    // what a pool and a step can use; the host says so once per file.
    int32_t clampedValues;
};

enum : int32_t { kFrkSectionEmitter = 0, kFrkSectionKeySet = 1, kFrkSectionReference = 2 };
constexpr int kFrkMaxEffectEntries = 64;

// What a definition read from a file may ask for. No pool holds more particles than this, a
// higher rate fills more than a pool at every 60 Hz step, and a pre-warm runs at most ten
// minutes of effect time. A value beyond (or not a number) is clamped by the relocation.
constexpr int32_t kFrkMaxFileParticles = 1 << 20;
constexpr float kFrkMaxFileRate = float(kFrkMaxFileParticles) * 60.0f;
constexpr float kFrkMaxPrewarmSeconds = 600.0f;

// Bytes of memory frkEffectRelocate needs for this file, or -1 when the file is malformed.
int64_t frkEffectRelocatedSize(const void* bytes, int64_t size);
// Builds the relocated file in memory; 0, or -1 for a malformed file or too little memory.
// The bytes are left as they were.
int frkEffectRelocate(FrkEffectFile** out, const void* bytes, int64_t size, void* memory, int64_t memorySize);

// Calls callback(frame, user) for the texture frames of every emitter definition and of every
// key of its key set (one level) and stores each answer in the frame's handle slot.
using FrkAssetFn = void* (*)(AssetRef* ref, void* user);
int frkEffectAssets(FrkEffectFile* file, FrkAssetFn callback, void* user);

EffectSection* frkEffectFirstSection(const FrkEffectFile* file);
EffectSection* frkSectionNext(const EffectSection* section);
// Moves the pointer to the next section; -1 (pointer unchanged) at the last one.
int frkSectionAdvance(EffectSection** section);
void* frkSectionData(const EffectSection* section);
int32_t frkSectionKind(const EffectSection* section);
bool frkSectionIsLast(const EffectSection* section);
int32_t frkSectionDataLength(const EffectSection* section);
// The definition of the first emitter section with exactly this name, or null.
EmitterDef* frkFindEmitterDef(const FrkEffectFile* file, const char* name);
