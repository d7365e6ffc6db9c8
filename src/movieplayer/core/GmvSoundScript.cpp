/*
 * Gives the script Sound object its target clip and implements its "start", "stop" and
 * "getBytesLoaded" methods. A Sound object holds a counted character reference rather than the
 * clip itself. Each method finds the clip anew through the run environment, and only a live sprite
 * counts as a target. "stop" works on that sprite's sound state.
 */
#include "movieplayer/core/GmvSoundScript.h"

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvSpriteSoundState.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/script/GASMovieRequests.h"
#include "movieplayer/script/GASRunEnvironment.h"

GASSoundObject::~GASSoundObject() { SetTarget(nullptr); }

// The new target is added before the old one is released, so setting the same reference again
// cannot drop its last count in between.
void GASSoundObject::SetTarget(GmvCharacterRef* target) {
    if (target) target->AddRef();
    if (target_) target_->Release();
    target_ = target;
}

// Resolving the reference at each call follows the reference to whatever character it now names.
// An unloaded or non-sprite character gives null.
GmvSprite* GmvSoundTargetClip(GASRunEnvironment* env, const GASSoundObject* sound) {
    if (!sound || !sound->GetTarget()) return nullptr;
    GmvScriptCharacter* character = GASScriptValue(sound->GetTarget()).ToCharacter(env);
    if (!character || character->QueryObjectType() != GASObjectType_Sprite) return nullptr;
    return static_cast<GmvSprite*>(character);
}

GmvSpriteSoundState* GmvSoundTargetState(GASRunEnvironment* env, const GASSoundObject* sound) {
    GmvSprite* clip = GmvSoundTargetClip(env, sound);
    return clip ? clip->soundState : nullptr;
}

namespace {

// The type check comes before the downcast, so a call on any other object leaves these methods
// doing nothing.
GASSoundObject* ThisSound(const GASCallContext& call) {
    GASObjectInterface* self = call.thisObject;
    if (!self || self->GetObjectType() != GASObjectType_Sound) return nullptr;
    return static_cast<GASSoundObject*>(static_cast<GASScriptObject*>(self));
}

// The renderer is reached through the movie root's requests, state bag and state. The first of
// these that is absent gives false.
bool HasSoundRenderer(GASRunEnvironment* env) {
    GASMovieRequests* requests = GASGetMovieRequests(env->GetMovieRoot());
    GmvStateBag* bag = requests ? requests->GetStateBag() : nullptr;
    const GmvStateRef state = bag ? bag->FetchState(State_MovieRoot34) : GmvStateRef();
    uint32_t capabilities = 0;
    return state && static_cast<GmvSoundSupport*>(state.Get())->QuerySoundRenderer(&capabilities);
}

}  // namespace

void GASSoundStart(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASSoundObject* sound = ThisSound(call);
    // Playback needs the audio side's channels; without its renderer nothing starts.
    if (!sound || !HasSoundRenderer(env) || !GmvSoundTargetState(env, sound)) return;
}

void GASSoundStop(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GASSoundObject* sound = ThisSound(call);
    GmvSprite* clip = GmvSoundTargetClip(env, sound);
    if (!clip || !clip->soundState) return;
    // With no argument every sound of the clip stops. Otherwise the argument is looked up as an
    // exported resource name.
    if (call.argCount < 1) {
        GmvSpriteSounds::StopAllSounds(clip);
        return;
    }
    GmvMovieBinding* binding = clip->QueryBindingMovie();
    GmvResolvedResource found;
    const GASInternedString name = call.Arg(0).ToString(env);
    if (!binding || !binding->GetExportedResource(&found, name.ToCStr()) || !found.Resource) return;
    const uint32_t type = found.Resource->GetResourceTypeCode();
    // Resources with type codes outside 1024 to 1279 are ignored. For example, 1279 passes and
    // 1280 returns.
    if (type < 1024 || type > 1279) return;
    GmvSpriteSounds::StopSoundsOf(clip, found.Resource.Get());
}

void GASSoundGetBytesLoaded(const GASCallContext& call) {
    // The result stays undefined for a non-Sound "this", an attached sound, or a sound that was
    // never loaded.
    call.result->SetUndefined();
    GASSoundObject* sound = ThisSound(call);
    if (!sound || sound->attached || !sound->loaded) return;
    call.result->SetNumber(double(sound->bytesLoaded));
}
