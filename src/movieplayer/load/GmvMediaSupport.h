#pragma once
// The states that read the tags this player does not play itself: the sound support
// (state 34) takes the sound tags, the video support (state 35) DefineVideoStream. Without
// them those tags are skipped.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

struct GmvTagDesc;
class GASObjectInterface;
class GmvLoadRun;
class GmvMediaPlayer;
class GmvScriptCharacter;

class GmvSoundSupport : public GmvStateRefBase {
public:
    GmvSoundSupport() : GmvStateRefBase(State_MovieRoot34) {}
    ~GmvSoundSupport() override;
    // Called with the tag open, as a tag loader is.
    virtual void LoadSoundTag(GmvLoadRun* run, const GmvTagDesc& tag) = 0;
    // True when a sound renderer plays the movie's sounds, with its capability word (bit 0:
    // no MP3, bit 2: no streaming sound).
    virtual bool QuerySoundRenderer(uint32_t* capabilities) {
        *capabilities = 0;
        return false;
    }
    // The media player whose next step lowers the time until a movie's next tick, or null.
    virtual GmvMediaPlayer* GetMediaPlayer() { return nullptr; }
};

class GmvVideoSupport : public GmvStateRefBase {
public:
    GmvVideoSupport() : GmvStateRefBase(State_MovieRoot35) {}
    ~GmvVideoSupport() override;
    virtual void LoadVideoTag(GmvLoadRun* run, const GmvTagDesc& tag) = 0;
    // A clip's attachAudio with an audio source object (object type 34): the source's sound
    // is to play as the clip's.
    virtual void AttachAudio(GASObjectInterface* /*source*/, GmvScriptCharacter* /*clip*/) {}
};
