#pragma once
// What a clip keeps of the sounds started for it: its own volume and pan, which it combines
// with its ancestors' for every sound it plays, the channels still playing (which keep the
// clip advancing so that their end is noticed) and the stream sound of its timeline. The
// playback itself is the audio side's; the clip only steers it.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"

class GmvSprite;

// A playing sound as the audio side hands it to a clip.
class GmvSoundObject : public GRefCountImpl {
public:
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void SetPan(float pan) = 0;
    virtual void SetPaused(bool paused) = 0;
};

// Who started a sound: told when it has ended.
class GmvSoundOwner {
public:
    virtual ~GmvSoundOwner();
    virtual void OnSoundComplete() = 0;
};

// A sound playing for a clip. Dropping the last reference stops the sound.
class GmvSoundChannel : public GRefCountImpl {
public:
    explicit GmvSoundChannel(GmvSoundObject* sound);
    ~GmvSoundChannel() override;
    GmvSoundObject* GetSound() const { return sound_; }
    GmvSoundOwner* owner = nullptr;      // not counted
    GRefCountImpl* resource = nullptr;   // counted; the exported sound it plays, or null

private:
    GmvSoundObject* sound_;  // counted
};

class GmvSpriteSoundState {
public:
    GmvSpriteSoundState() = default;
    GmvSpriteSoundState(const GmvSpriteSoundState&) = delete;
    GmvSpriteSoundState& operator=(const GmvSpriteSoundState&) = delete;
    ~GmvSpriteSoundState();

    int volume = 100;
    int pan = 0;
    std::vector<GmvSoundChannel*> channels;  // counted
    GmvSoundObject* streamSound = nullptr;    // counted
};

// The clip operations. A clip without sound state reports volume 100 and pan 0; the
// setters and AttachSoundChannel create the state, the others leave such a clip alone.
namespace GmvSpriteSounds {
int GetVolume(const GmvSprite* sprite);
int GetPan(const GmvSprite* sprite);
void SetVolume(GmvSprite* sprite, int percent);
void SetPan(GmvSprite* sprite, int percent);
// volume / 100 multiplied over the clip and its ancestor clips.
float GetWorldVolume(const GmvSprite* sprite);
// pan / 100 summed over the clip and its ancestors, within -1 .. 1: a centred ancestor
// leaves the clip's pan as it is.
float GetWorldPan(const GmvSprite* sprite);
void ApplyVolume(GmvSprite* sprite);
void ApplyPan(GmvSprite* sprite);
void AttachSoundChannel(GmvSprite* sprite, GmvSoundObject* sound, GmvSoundOwner* owner, GRefCountImpl* resource);
void SetStreamSound(GmvSprite* sprite, GmvSoundObject* sound);
bool IsSoundPlaying(const GmvSprite* sprite, const GmvSoundOwner* owner);
void PurgeStoppedSounds(GmvSprite* sprite);
void StopAllSounds(GmvSprite* sprite);
void StopSoundsOf(GmvSprite* sprite, const GRefCountImpl* resource);
// Pauses or resumes the clip's own channels and stream sound (not its children's).
void SetPaused(GmvSprite* sprite, bool paused);
bool HasChannels(const GmvSprite* sprite);
}  // namespace GmvSpriteSounds
