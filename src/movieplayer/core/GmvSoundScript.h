#pragma once
// The script Sound object's hold on a clip: the sound it plays (attached from the library
// or loaded), the clip whose sound settings apply, and the methods "start", "stop" and
// "getBytesLoaded", which work on that clip's sound state.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASFunction.h"

class GmvCharacterRef;
class GmvSpriteSoundState;
class GmvSprite;

constexpr int GASObjectType_Sound = 32;

class GASSoundObject : public GASScriptObject {
public:
    using GASScriptObject::GASScriptObject;
    ~GASSoundObject() override;
    int GetObjectType() const override { return GASObjectType_Sound; }
    // Takes a reference; null forgets the target.
    void SetTarget(GmvCharacterRef* target);
    GmvCharacterRef* GetTarget() const { return target_; }

    GCountedRef<GRefCountImpl> soundData;  // the sample attached or loaded, or none
    bool attached = false;                  // the sound came from "attachSound"
    bool loaded = false;                    // "loadSound" gave the sound
    uint32_t bytesLoaded = 0;               // of the loaded sound

private:
    GmvCharacterRef* target_ = nullptr;  // counted
};

// The clip a Sound object targets, or null: no handle, no live clip.
GmvSprite* GmvSoundTargetClip(GASRunEnvironment* env, const GASSoundObject* sound);
// That clip's sound state; null without one.
GmvSpriteSoundState* GmvSoundTargetState(GASRunEnvironment* env, const GASSoundObject* sound);

void GASSoundStart(const GASCallContext& call);
void GASSoundStop(const GASCallContext& call);
void GASSoundGetBytesLoaded(const GASCallContext& call);
