/*
 * Keeps per-clip sound state for sprites: a lazily created record holding volume and pan
 * percentages, a list of ref-counted sound channels and an optional stream sound. Volume
 * multiplies and pan adds along the parent chain, and setter changes are pushed down through the
 * display list to every child clip. Channels are added by attaching a sound and removed when found
 * stopped, stopped outright, or matched by resource. Whenever these functions add or remove a
 * channel, the playing root, if any, is asked to update the clip's advance membership.
 */
#include "movieplayer/core/GmvSpriteSoundState.h"

#include <algorithm>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"

GmvSoundOwner::~GmvSoundOwner() = default;

// The channel holds its own reference to the sound; destruction stops that sound and drops both it
// and any resource reference.
GmvSoundChannel::GmvSoundChannel(GmvSoundObject* sound) : sound_(sound) {
    if (sound_) sound_->AddRef();
}

GmvSoundChannel::~GmvSoundChannel() {
    if (sound_) {
        sound_->Stop();
        sound_->Release();
    }
    if (resource) resource->Release();
}

// Each channel is released once here, dropping the reference the list holds.
GmvSpriteSoundState::~GmvSpriteSoundState() {
    if (streamSound) {
        streamSound->Stop();
        streamSound->Release();
    }
    for (GmvSoundChannel* c : channels) c->Release();
}

namespace {

GmvSprite* AsSprite(GmvCharacter* c) {
    return c && c->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(c) : nullptr;
}

GmvSpriteSoundState* StateOf(GmvSprite* sprite) {
    // State is created only on first write; the getters fall back to 100 and 0 when it is absent.
    if (!sprite->soundState) sprite->soundState = new GmvSpriteSoundState;
    return sprite->soundState;
}

template <typename F>
void ForEachChildClip(GmvSprite* sprite, F&& f) {
    GmvDepthList& list = sprite->GetDisplayList();
    for (size_t i = 0; i < list.GetCount(); ++i)
        if (GmvSprite* child = AsSprite(list.GetAt(i))) f(child);
}

void UpdateMembership(GmvSprite* sprite) {
    if (GmvMovieRoot* root = sprite->GetPlayingRoot()) root->UpdateAdvanceMembership(sprite);
}

}  // namespace

namespace GmvSpriteSounds {

int GetVolume(const GmvSprite* sprite) { return sprite->soundState ? sprite->soundState->volume : 100; }
int GetPan(const GmvSprite* sprite) { return sprite->soundState ? sprite->soundState->pan : 0; }

void SetVolume(GmvSprite* sprite, int percent) {
    StateOf(sprite)->volume = percent;
    ApplyVolume(sprite);
}

void SetPan(GmvSprite* sprite, int percent) {
    StateOf(sprite)->pan = percent;
    ApplyPan(sprite);
}

// Non-sprite ancestors are skipped; a clip at 50 inside a parent at 80 gives 0.5 × 0.8 = 0.4.
float GetWorldVolume(const GmvSprite* sprite) {
    float volume = 1.0f;
    for (const GmvCharacter* c = sprite; c; c = c->GetParent())
        if (c->QueryObjectType() == GASObjectType_Sprite) volume *= float(GetVolume(static_cast<const GmvSprite*>(c))) / 100.0f;
    return volume;
}

// Pans sum before clamping: 60 inside a parent at 70 gives 1.3, clamped to 1.0.
float GetWorldPan(const GmvSprite* sprite) {
    float pan = 0.0f;
    for (const GmvCharacter* c = sprite; c; c = c->GetParent())
        if (c->QueryObjectType() == GASObjectType_Sprite) pan += float(GetPan(static_cast<const GmvSprite*>(c))) / 100.0f;
    return std::clamp(pan, -1.0f, 1.0f);
}

void ApplyVolume(GmvSprite* sprite) {
    if (sprite->soundState) {
        const float volume = GetWorldVolume(sprite);
        for (GmvSoundChannel* c : sprite->soundState->channels) c->GetSound()->SetVolume(volume);
    }
    // Children are visited even when this clip has no state, since their world volume includes
    // this clip's.
    ForEachChildClip(sprite, [](GmvSprite* child) { ApplyVolume(child); });
}

void ApplyPan(GmvSprite* sprite) {
    if (sprite->soundState) {
        const float pan = GetWorldPan(sprite);
        for (GmvSoundChannel* c : sprite->soundState->channels) c->GetSound()->SetPan(pan);
    }
    ForEachChildClip(sprite, [](GmvSprite* child) { ApplyPan(child); });
}

// A sound that already has a channel reuses it, replacing its owner and resource. The new resource
// is referenced before the old is released, so passing the same one again keeps it alive.
// Membership changes only when a channel is appended.
void AttachSoundChannel(GmvSprite* sprite, GmvSoundObject* sound, GmvSoundOwner* owner, GRefCountImpl* resource) {
    if (!sound) return;
    GmvSpriteSoundState* state = StateOf(sprite);
    GmvSoundChannel* channel = nullptr;
    for (GmvSoundChannel* c : state->channels)
        if (c->GetSound() == sound) channel = c;
    const bool appended = !channel;
    if (appended) {
        channel = new GmvSoundChannel(sound);
        state->channels.push_back(channel);
    }
    channel->owner = owner;
    if (resource) resource->AddRef();
    if (channel->resource) channel->resource->Release();
    channel->resource = resource;
    if (appended) UpdateMembership(sprite);
}

void SetStreamSound(GmvSprite* sprite, GmvSoundObject* sound) {
    // Clearing on a clip that has no state returns without creating one.
    if (!sound && !sprite->soundState) return;
    GmvSpriteSoundState* state = StateOf(sprite);
    if (sound) sound->AddRef();
    if (GmvSoundObject* old = state->streamSound) {
        state->streamSound = nullptr;
        old->Stop();
        old->Release();
    }
    state->streamSound = sound;
    if (!sound) return;
    sound->SetVolume(GetWorldVolume(sprite));
    // The stream sound also becomes a channel with no owner and no resource, so volume and pan
    // updates reach it.
    AttachSoundChannel(sprite, sound, nullptr, nullptr);
}

// Owners are compared by pointer; a null owner matches channels attached without one, such as the
// stream sound's.
bool IsSoundPlaying(const GmvSprite* sprite, const GmvSoundOwner* owner) {
    if (!sprite->soundState) return false;
    for (const GmvSoundChannel* c : sprite->soundState->channels)
        if (c->owner == owner && c->GetSound()->IsPlaying()) return true;
    return false;
}

void PurgeStoppedSounds(GmvSprite* sprite) {
    if (!sprite->soundState || sprite->soundState->channels.empty()) return;
    // An owner told of the end may start or stop sounds of this clip: walk a copy.
    std::vector<GmvSoundChannel*> copy = sprite->soundState->channels;
    // The extra reference keeps each channel alive after the list's reference is dropped below,
    // through the owner callback and to the end of the loop.
    for (GmvSoundChannel* c : copy) c->AddRef();
    bool removed = false;
    for (GmvSoundChannel* c : copy) {
        if (c->GetSound()->IsPlaying()) continue;
        std::vector<GmvSoundChannel*>& list = sprite->soundState->channels;
        auto found = std::find(list.begin(), list.end(), c);
        // A channel already removed by an earlier owner callback is skipped.
        if (found == list.end()) continue;
        list.erase(found);
        c->Release();
        removed = true;
        if (c->owner) c->owner->OnSoundComplete();
    }
    for (GmvSoundChannel* c : copy) c->Release();
    if (removed) UpdateMembership(sprite);
}

void StopAllSounds(GmvSprite* sprite) {
    if (GmvSpriteSoundState* state = sprite->soundState) {
        std::vector<GmvSoundChannel*> list;
        // Swapping first leaves the clip's list empty while the sounds are being stopped.
        list.swap(state->channels);
        for (GmvSoundChannel* c : list) {
            c->GetSound()->Stop();
            c->Release();
        }
        if (!list.empty()) UpdateMembership(sprite);
    }
    ForEachChildClip(sprite, [](GmvSprite* child) { StopAllSounds(child); });
}

// Only this clip's sounds are affected; child clips are not visited.
void SetPaused(GmvSprite* sprite, bool paused) {
    GmvSpriteSoundState* state = sprite->soundState;
    if (!state) return;
    for (GmvSoundChannel* c : state->channels) c->GetSound()->SetPaused(paused);
    if (state->streamSound) state->streamSound->SetPaused(paused);
}

// Resources are compared by pointer; a null resource matches channels attached without one.
void StopSoundsOf(GmvSprite* sprite, const GRefCountImpl* resource) {
    if (GmvSpriteSoundState* state = sprite->soundState) {
        std::vector<GmvSoundChannel*> stopped;
        std::erase_if(state->channels, [&](GmvSoundChannel* c) {
            if (c->resource != resource) return false;
            stopped.push_back(c);
            return true;
        });
        for (GmvSoundChannel* c : stopped) {
            c->GetSound()->Stop();
            c->Release();
        }
        if (!stopped.empty()) UpdateMembership(sprite);
    }
    ForEachChildClip(sprite, [&](GmvSprite* child) { StopSoundsOf(child, resource); });
}

bool HasChannels(const GmvSprite* sprite) { return sprite->soundState && !sprite->soundState->channels.empty(); }

}  // namespace GmvSpriteSounds
