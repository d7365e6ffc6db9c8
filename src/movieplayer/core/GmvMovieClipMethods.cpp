/*
 * Native methods of the script MovieClip class. Each one takes its clip through GmvMethodClip,
 * which uses the call's this object or else the environment's target. It reads the script
 * arguments, converts script depths and coordinates to internal ones, and calls the sprite, its
 * display list, the movie root or the root's load queue. The load methods only queue requests, and
 * the queue carries them out later. GmvMakeMovieClipClass registers the method table, whose last
 * entry is a null pair, along with a prototype holding useHandCursor.
 */
#include "movieplayer/core/GmvMovieClipMethods.h"

#include <strings.h>

#include <cmath>
#include <new>

#include "movieplayer/core/GmvLoadQueue.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvStateBag.h"
#include "movieplayer/script/GASBitmapData.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/text/GASTextSnapshotObject.h"

namespace {

// Script depth 0 is this internal depth. RemoveMovieClip accepts only clips at or above it.
constexpr int32_t kScriptZone = GmvSprite::kTimelineDepthEnd;

// A number truncated toward zero, kept inside 64 bits (NaN reads 0).
int64_t Truncate(double d) {
    if (std::isnan(d)) return 0;
    // Clamping keeps the conversion to int64 in range. For example, 1e20 reads 9e18, 3.9 reads 3
    // and -3.9 reads -3.
    if (d >= 9.0e18) return int64_t(9000000000000000000);
    if (d <= -9.0e18) return -int64_t(9000000000000000000);
    return int64_t(d);
}

// The internal depth of a script depth argument, or -1 outside the accepted depths; `raw`
// gets the value the messages show.
int32_t InternalDepth(GASRunEnvironment* env, const GASScriptValue& v, int64_t* raw = nullptr) {
    // Example: script depth 2.9 becomes internal 2 + kScriptZone. Any script depth below
    // -kScriptZone gives a negative internal depth and is refused. `raw` holds the internal value,
    // not the script one.
    const int64_t depth = Truncate(v.ToNumber(env)) + kScriptZone;
    if (raw) *raw = depth;
    return depth < 0 || depth > int64_t(GmvSprite::kMaxInternalDepth) ? -1 : int32_t(depth);
}

GString PathOf(GmvScriptCharacter* c) {
    GString path;
    c->BuildTargetPath(&path);
    return path;
}

GmvMovieRoot* RootOf(GmvSprite* clip) { return clip ? clip->GetPlayingRoot() : nullptr; }

// Characters that are not script characters come back as a null character reference rather than as
// an object.
void SetCharacterResult(const GASCallContext& call, GmvCharacter* c) {
    if (c && c->IsScriptCharacter())
        call.result->SetObjectInterface(static_cast<GmvScriptCharacter*>(c));
    else
        call.result->SetCharacterRef(nullptr);
}

// ---- Timeline -----------------------------------------------------------------------------

void Play(const GASCallContext& call) {
    // Play state 0 plays and 1 stops, as Goto's two wrappers pass them.
    if (GmvSprite* clip = GmvMethodClip(call)) clip->AssignPlayState(0);
}

void Stop(const GASCallContext& call) {
    if (GmvSprite* clip = GmvMethodClip(call)) clip->AssignPlayState(1);
}

void Goto(const GASCallContext& call, int playState) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    GASRunEnvironment* env = call.env;
    if (call.argCount < 1) {
        if (GmvLogSink* log = clip->QueryLog())
            log->LogMessageByType(LogKind_ScriptError, "Error: %s, Gmv_SpriteGotoAndPlay needs one arg\n",
                                  PathOf(clip).ToCStr());
        return;
    }
    const GASScriptValue& target = call.Arg(0);
    uint32_t frame = 0;
    // A string is a frame label. An unknown label returns early and leaves both the frame and the
    // play state alone.
    if (target.GetType() == GASScriptValue::String) {
        if (!clip->FindLabeledFrame(target.ToString(env).ToCStr(), &frame, true)) return;
    } else {
        // Script frames count from 1 and internal frames from 0, so gotoAndStop(3) jumps to frame
        // 2.
        frame = uint32_t(Truncate(target.ToNumber(env)) - 1);
    }
    clip->JumpToFrame(frame);
    clip->AssignPlayState(playState);
}

void GotoAndStop(const GASCallContext& call) { Goto(call, 1); }
void GotoAndPlay(const GASCallContext& call) { Goto(call, 0); }

void NextFrame(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    const uint32_t current = uint32_t(clip->QueryCurrentFrame());
    // The clip moves forward only while the next frame is already loaded, but it is stopped either
    // way.
    if (current < clip->GetLoadedFrameCount()) clip->JumpToFrame(current + 1);
    clip->AssignPlayState(1);
}

void PrevFrame(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    const uint32_t current = uint32_t(clip->QueryCurrentFrame());
    if (current > 0) clip->JumpToFrame(current - 1);
    clip->AssignPlayState(1);
}

void GetBytesLoaded(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    // The nearest clip up the parents that has a load-progress record answers.
    GmvLoadProgress* progress = nullptr;
    // Loaded bytes come from the nearest sprite up the parents that has a progress record. The
    // total below comes only from the clip's own movie header.
    for (GmvScriptCharacter* c = clip; c && !progress; c = c->GetParent())
        if (c->QueryObjectType() == GASObjectType_Sprite) progress = static_cast<GmvSprite*>(c)->GetLoadProgress();
    call.result->SetNumber(progress ? double(progress->GetBytesLoaded()) : 0.0);
}

void GetBytesTotal(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    GmvMovieBinding* binding = clip->GetBinding();
    GmvMovieDefinition* definition = binding ? binding->GetDefinition() : nullptr;
    GmvMovieLoadData* data = definition ? definition->GetLoadData() : nullptr;
    call.result->SetNumber(data ? double(data->GetHeader().FileLength) : 0.0);
}

// ---- Bounds, coordinates and hit tests ----------------------------------------------------

// The clip a value names: a clip value, else a path from the environment.
GmvScriptCharacter* ResolveCharacter(GASRunEnvironment* env, const GASScriptValue& v) {
    // Checks in order: a character value, an object that is a character, then undefined or null
    // (which give null). Anything else is read as a path through the environment.
    if (v.GetType() == GASScriptValue::Character) return v.ToCharacter(env);
    if (GASObjectInterface* o = v.ToObjectInterface(env)) {
        if (GmvScriptCharacter* c = GmvScriptCharacter::ToCharacter(o)) return c;
    }
    if (v.IsUndefined() || v.IsNull()) return nullptr;
    return env->FindTargetByPath(v.ToString(env));
}

void Bounds(const GASCallContext& call, bool rectOnly) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    GASRunEnvironment* env = call.env;
    GMatrix2D matrix;
    bool resolved = true;
    // With no argument, or with the clip itself as target, the identity matrix gives bounds in the
    // clip's own space. An argument that resolves to nothing gives all zeros.
    if (call.argCount > 0) {
        GmvScriptCharacter* target = ResolveCharacter(env, call.Arg(0));
        resolved = target != nullptr;
        if (target && target != clip) {
            GMatrix2D world, targetWorld, inverse;
            clip->ComputeWorldMatrix(&world);
            target->ComputeWorldMatrix(&targetWorld);
            // The inverse of the target's world matrix, with the clip's world matrix prepended,
            // maps clip coordinates into the target's coordinates.
            inverse.SetInverse(targetWorld);
            matrix = inverse;
            matrix.Prepend(world);
        }
    }
    GRect<float> b;
    if (resolved) {
        if (rectOnly)
            clip->ComputeRectBounds(&b, matrix);
        else
            clip->ComputeBounds(&b, matrix);
    }
    static const char* const kNames[] = {"xMin", "xMax", "yMin", "yMax"};
    // Internal units are script units times 20, so a bound of 200 reports 10.
    const double values[] = {b.left / 20.0, b.right / 20.0, b.top / 20.0, b.bottom / 20.0};
    // If no object can be made, the result is left as it was.
    GASScriptObject* made = GASNewClassObject(env, nullptr, "Object");
    if (!made) return;
    for (int i = 0; i < 4; ++i)
        made->SetMemberCStr(env->GetContext(), kNames[i], GASScriptValue(resolved ? values[i] : 0.0));
    GASSetResultObject(call, made);
}

void GetBounds(const GASCallContext& call) { Bounds(call, false); }
void GetRect(const GASCallContext& call) { Bounds(call, true); }

void ConvertPoint(const GASCallContext& call, bool toGlobal) {
    // The point object is changed in place; the method itself returns undefined.
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    GASObjectInterface* point = call.Arg(0).ToObjectInterface(env);
    if (!point) return;
    const GASStringContext context = env->GetContext();
    const GASInternedString xName = env->GetStrings()->Intern("x"), yName = env->GetStrings()->Intern("y");
    GASScriptValue x, y;
    point->GetMember(context, xName, &x);
    point->GetMember(context, yName, &y);
    // A point whose x or y is not numeric is left untouched.
    if (!x.IsNumeric() || !y.IsNumeric()) return;
    GMatrix2D world;
    clip->ComputeWorldMatrix(&world);
    const GPoint<float> in{float(x.ToNumber(env) * 20.0), float(y.ToNumber(env) * 20.0)};
    GPoint<float> out;
    if (toGlobal)
        world.Transform(&out, in);
    else
        world.TransformByInverse(&out, in);
    point->SetMember(context, xName, GASScriptValue(double(out.x) / 20.0), 0);
    point->SetMember(context, yName, GASScriptValue(double(out.y) / 20.0), 0);
}

void LocalToGlobal(const GASCallContext& call) { ConvertPoint(call, true); }
void GlobalToLocal(const GASCallContext& call) { ConvertPoint(call, false); }

// A rectangle counts as empty only when both its width and its height are zero.
bool IsEmpty(const GRect<float>& r) { return r.left == r.right && r.top == r.bottom; }

void HitTest(const GASCallContext& call) {
    call.result->SetBool(false);
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    GASRunEnvironment* env = call.env;
    const GMatrix2D identity;
    GRect<float> own;
    clip->ComputeBounds(&own, identity);
    // A clip with empty own bounds never hits anything.
    if (IsEmpty(own) || call.argCount < 1) return;
    GMatrix2D world;
    clip->ComputeWorldMatrix(&world);
    // One argument compares the world-space boxes that enclose both characters. Edges that only
    // touch count as a hit.
    if (call.argCount == 1) {
        GmvScriptCharacter* target = ResolveCharacter(env, call.Arg(0));
        if (!target) return;
        GRect<float> other;
        target->ComputeBounds(&other, identity);
        if (IsEmpty(other)) return;
        GMatrix2D targetWorld;
        target->ComputeWorldMatrix(&targetWorld);
        GRect<float> a, b;
        world.EncloseTransform(&a, own);
        targetWorld.EncloseTransform(&b, other);
        call.result->SetBool(a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom);
        return;
    }
    // The point form takes stage x and y. A true third argument sets bit 1 and a true fourth sets
    // bit 2 of the flags given to HitTestLocalPoint.
    const GPoint<float> stage{float(call.Arg(0).ToNumber(env) * 20.0), float(call.Arg(1).ToNumber(env) * 20.0)};
    uint32_t flags = 0;
    if (call.argCount > 2 && call.Arg(2).ToBool(env)) flags |= 1;
    if (call.argCount > 3 && call.Arg(3).ToBool(env)) flags |= 2;
    GPoint<float> local;
    world.TransformByInverse(&local, stage);
    // Scale9 clips skip the box test and use only the point test.
    if (clip->HasStateFlag(GmvCharacter::State_Scale9)) {
        call.result->SetBool(clip->HitTestLocalPoint(local, flags));
        return;
    }
    const bool inside = local.x >= own.left && local.x <= own.right && local.y >= own.top && local.y <= own.bottom;
    if (!inside) return;
    // Without bit 1, being inside the box is enough for a hit.
    call.result->SetBool((flags & 1) ? clip->HitTestLocalPoint(local, flags) : true);
}

// ---- Attaching and creating ---------------------------------------------------------------

// An image shape that its characters keep alive: attached bitmaps have no movie to hold it.
class HeldShapeCharacter : public GmvPlainCharacter {
public:
    // Each character holds a reference to its definition for its whole life, so the shape lives as
    // long as any character drawn from it.
    HeldShapeCharacter(GmvCharDefinition* definition, GmvScriptCharacter* parent, uint32_t id)
        : GmvPlainCharacter(definition, parent, id) {
        definition_->AddRef();
    }
    ~HeldShapeCharacter() override { definition_->Release(); }
};

class ImageShapeDefinition : public GmvShapeDefinition {
public:
    using GmvShapeDefinition::GmvShapeDefinition;
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding*) override {
        MovieImpl* root = parent ? parent->QueryMovieRoot() : nullptr;
        // The character is allocated on the heap of the parent's movie root when there is one,
        // else on the global heap.
        return new (root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap()) HeldShapeCharacter(this, parent, id);
    }
};

// The display list's refusals name the clip by its path.
template <class... Args>
void LogRefusal(GmvSprite* clip, plat::AFormat<const char*, Args...> format, const Args&... args) {
    // The clip's path is always the first format argument, ahead of the caller's arguments.
    if (GmvLogSink* log = clip->QueryLog())
        log->LogMessageByType(LogKind_ScriptWarning, format, PathOf(clip).ToCStr(), args...);
}

// Places a definition at an internal depth in the clip, not following the timeline.
GmvCharacter* PlaceScriptCharacter(GmvSprite* clip, uint32_t id, int32_t depth, const GASInternedString& name,
                                   GASObjectInterface* initObject, GmvCharDefinition* resource) {
    GmvPlaceInfo place;
    place.characterId = id;
    place.depth = depth;
    place.flags = GmvPlaceInfo::Has_CharacterId | GmvPlaceInfo::Has_Matrix | GmvPlaceInfo::Has_ColorTransform;
    // The definition passed in is used directly; the binding is not asked to look up the id.
    GmvCharacter* c = clip->AddDisplayObject(place, name, nullptr, initObject, -1, GmvSprite::Add_Replace, resource);
    if (c && c->IsScriptCharacter()) static_cast<GmvScriptCharacter*>(c)->SetFlag(GmvScriptCharacter::Flag_TimelineControl, false);
    return c;
}

// The definition of a built-in character id of the clip's movie (the empty clip, the empty
// text field), or null with the display list's unknown-id message.
GmvCharDefinition* BuiltinDefinition(GmvSprite* clip, uint32_t id, GmvResolvedResource* holder) {
    GmvMovieBinding* binding = clip->GetBinding();
    // The resolved resource in `holder` keeps the definition alive, so the caller's holder must
    // outlive any use of the result.
    if (binding && binding->GetCharacterDef(id, holder) && holder->Resource)
        return static_cast<GmvCharDefinition*>(holder->Resource.Get());
    if (GmvLogSink* log = clip->QueryLog())
        log->LogError("%s, GmvSprite::AddDisplayObject(): unknown cid = %d\n", PathOf(clip).ToCStr(), int(id));
    return nullptr;
}

void AttachBitmap(const GASCallContext& call) {
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    GASRunEnvironment* env = call.env;
    // Needs at least a BitmapData and a depth, and script version 8 or higher. A true fourth
    // argument turns on smoothing.
    if (!clip || call.argCount < 2 || env->GetVersion() < 8) return;
    GASObjectInterface* object = call.Arg(0).ToObjectInterface(env);
    if (!object || object->GetObjectType() != GASObjectType_BitmapData) {
        LogRefusal(clip, "Error: %s.attachBitmap() failed - the argument is not a BitmapData.\n");
        return;
    }
    GmvBitmapResource* image = static_cast<GASBitmapData*>(static_cast<GASScriptObject*>(object))->GetImage();
    if (!image || !image->GetHolder()) {
        LogRefusal(clip, "Error: %s.attachBitmap() failed - no image set in BitmapData.\n");
        return;
    }
    int64_t raw = 0;
    const int32_t depth = InternalDepth(env, call.Arg(1), &raw);
    if (depth < 0) {
        LogRefusal(clip, "Error: %s.attachBitmap() failed - depth (%d) must be >= 0\n", int(raw));
        return;
    }
    const bool smoothing = call.argCount >= 4 && call.Arg(3).ToBool(env);
    MovieImpl* root = clip->QueryMovieRoot();
    GMemoryHeap* heap = root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap();
    auto* shape = new (heap) GmvPackedShapeWithStyles();
    if (!shape) return;
    // The shape's rectangle takes the image's full width and height. If setting it fails, the
    // shape is released, because no definition owns it yet.
    if (!shape->SetBitmapRect(image, float(image->GetHolder()->GetWidth()), float(image->GetHolder()->GetHeight()),
                              smoothing)) {
        shape->Release();
        return;
    }
    // Adopt takes the definition's first reference without adding one. Once this function returns,
    // only the characters placed from it keep it alive.
    GCountedRef<ImageShapeDefinition> definition = GCountedRef<ImageShapeDefinition>::Adopt(
        new (heap) ImageShapeDefinition(shape));
    GmvResolvedResource empty;
    GmvCharDefinition* emptyClip = BuiltinDefinition(clip, GmvMovieLoadData::kEmptySpriteId, &empty);
    if (!definition || !emptyClip) return;
    // The bitmap sits inside a new empty clip at the asked depth. Its shape goes at depth 1 of
    // that holder clip.
    GmvCharacter* holder = PlaceScriptCharacter(clip, GmvMovieLoadData::kEmptySpriteId, depth, GASInternedString(),
                                                nullptr, emptyClip);
    if (!holder || holder->QueryObjectType() != GASObjectType_Sprite) return;
    PlaceScriptCharacter(static_cast<GmvSprite*>(holder), 0, 1, GASInternedString(), nullptr, definition.Get());
    clip->SetFlag(GmvScriptCharacter::Flag_TimelineControl, false);
}

void AttachMovie(const GASCallContext& call) {
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    GASRunEnvironment* env = call.env;
    if (!clip || call.argCount < 3) return;
    const GASInternedString exportName = call.Arg(0).ToString(env);
    GmvMovieBinding* binding = clip->GetBinding();
    GmvResolvedResource found;
    if (!binding || !binding->GetExportedResource(&found, exportName.ToCStr()) || !found.Resource) {
        LogRefusal(clip, "Error: %s.attachMovie() failed - export name \"%s\" is not found.\n", exportName.ToCStr());
        return;
    }
    // Resources with type codes below 0x8000 are refused as not a movieclip.
    if (found.Resource->GetResourceTypeCode() < 0x8000) {
        LogRefusal(clip, "Error: %s.attachMovie() failed - \"%s\" is not a movieclip.\n", exportName.ToCStr());
        return;
    }
    int64_t raw = 0;
    const int32_t depth = InternalDepth(env, call.Arg(2), &raw);
    if (depth < 0) {
        LogRefusal(clip, "Error: %s.attachMovie(\"%s\") failed - depth (%d) must be >= 0\n", exportName.ToCStr(),
                   int(raw));
        return;
    }
    // The init object is read only when exactly four arguments are given.
    GASObjectInterface* init = call.argCount == 4 ? call.Arg(3).ToObjectInterface(env) : nullptr;
    auto* definition = static_cast<GmvCharDefinition*>(found.Resource.Get());
    GmvPlaceInfo place;
    place.characterId = definition->GetResourceId();
    place.depth = depth;
    place.flags = GmvPlaceInfo::Has_CharacterId | GmvPlaceInfo::Has_Matrix | GmvPlaceInfo::Has_ColorTransform;
    GmvCharacter* c = clip->AddDisplayObject(place, call.Arg(1).ToString(env), nullptr, init, -1,
                                             GmvSprite::Add_Replace, definition);
    if (c && c->IsScriptCharacter())
        static_cast<GmvScriptCharacter*>(c)->SetFlag(GmvScriptCharacter::Flag_TimelineControl, false);
    // Scripts below version 6 get undefined even when the attach succeeds.
    if (env->GetVersion() >= 6 && c) SetCharacterResult(call, c);
}

void AttachAudio(const GASCallContext& call) {
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    if (call.argCount < 1) {
        call.env->LogScriptError("Error: %s.attachAudio() needs one Argument\n", PathOf(clip).ToCStr());
        return;
    }
    // Audio sources belong to the sound and video side: the clip only hands them over.
    constexpr int kAudioSourceType = 34;
    GASObjectInterface* source = call.Arg(0).ToObjectInterface(call.env);
    if (!source || source->GetObjectType() != kAudioSourceType) return;
    GmvMovieRoot* root = clip->GetPlayingRoot();
    GmvStateBag* bag = root ? root->GetStateBag() : nullptr;
    // With no playing root, no state bag or no stored state, the source is silently not attached.
    const GmvStateRef state = bag ? bag->FetchState(State_MovieRoot35) : GmvStateRef();
    if (auto* video = static_cast<GmvVideoSupport*>(state.Get())) video->AttachAudio(source, clip);
}

void DuplicateMovieClip(const GASCallContext& call) {
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    GASRunEnvironment* env = call.env;
    if (!clip || call.argCount < 2) return;
    // The same conversion as InternalDepth. Here an out-of-range depth is dropped without a
    // message.
    const int64_t depth = Truncate(call.Arg(1).ToNumber(env)) + kScriptZone;
    if (depth < 0 || depth > int64_t(GmvSprite::kMaxInternalDepth)) return;
    GASObjectInterface* init = call.argCount == 3 ? call.Arg(2).ToObjectInterface(env) : nullptr;
    GmvScriptCharacter* made = clip->DuplicateCharacter(call.Arg(0).ToString(env), int32_t(depth), init);
    if (made && env->GetVersion() >= 6) SetCharacterResult(call, made);
}

void RemoveMovieClip(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    // Only clips at script depth 0 or higher, which are placed by script, can be removed. Timeline
    // clips are refused with a message.
    if (clip->GetDepth() >= kScriptZone) {
        clip->RemoveFromParent();
        return;
    }
    LogRefusal(clip, "%s.removeMovieClip() failed - depth must be >= 0\n");
}

// Argument 0 is the instance name and argument 1 the script depth. Callers check the argument
// count before calling.
GmvCharacter* CreateBuiltin(const GASCallContext& call, uint32_t id) {
    GmvSprite* clip = GmvMethodClip(call);
    GASRunEnvironment* env = call.env;
    const int32_t depth = InternalDepth(env, call.Arg(1));
    if (!clip || depth < 0) return nullptr;
    GmvResolvedResource holder;
    GmvCharDefinition* definition = BuiltinDefinition(clip, id, &holder);
    if (!definition) return nullptr;
    return PlaceScriptCharacter(clip, id, depth, call.Arg(0).ToString(env), nullptr, definition);
}

void CreateEmptyMovieClip(const GASCallContext& call) {
    call.result->SetUndefined();
    if (call.argCount < 2) return;
    if (GmvCharacter* c = CreateBuiltin(call, GmvMovieLoadData::kEmptySpriteId)) SetCharacterResult(call, c);
}

void CreateTextField(const GASCallContext& call) {
    call.result->SetUndefined();
    if (call.argCount < 6) return;
    GmvCharacter* c = CreateBuiltin(call, GmvMovieLoadData::kEmptyTextFieldId);
    if (!c || !c->IsScriptCharacter()) return;
    auto* field = static_cast<GmvScriptCharacter*>(c);
    static const int kMembers[] = {0, 1, 8, 9};  // _x, _y, _width, _height
    // Arguments 2 to 5 are written, in order, to the four members listed.
    for (int i = 0; i < 4; ++i) field->WriteStandardMember(kMembers[i], call.Arg(2 + i), false);
    SetCharacterResult(call, c);
}

// ---- Depths -------------------------------------------------------------------------------

void GetDepth(const GASCallContext& call) {
    // Example: internal depth kScriptZone + 3 reports 3, and timeline children report negative
    // depths.
    if (GmvSprite* clip = GmvMethodClip(call)) call.result->SetNumber(double(clip->GetDepth() - kScriptZone));
}

// Moves a child to a depth of its parent's list; a child already there takes the old depth.
void SwapInParent(GmvSprite* parent, GmvCharacter* child, int32_t depth) {
    GmvDepthList& list = parent->GetDisplayList();
    const int32_t at = list.IndexOf(child);
    if (at < 0) return;
    const int32_t oldDepth = child->GetDepth();
    if (oldDepth == depth) return;
    GmvCharacter* taken = list.TakeAt(size_t(at));
    const int32_t otherAt = list.GetIndexAtDepth(depth);
    if (otherAt >= 0) {
        GmvCharacter* other = list.TakeAt(size_t(otherAt));
        other->SetDepth(oldDepth);
        list.Insert(other);
        other->Release();
        if (other->IsScriptCharacter())
            static_cast<GmvScriptCharacter*>(other)->SetFlag(GmvScriptCharacter::Flag_TimelineControl, false);
    }
    taken->SetDepth(depth);
    list.Insert(taken);
    taken->Release();
}

void SwapDepths(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    GmvScriptCharacter* self = nullptr;
    if (call.thisObject) {
        const int type = call.thisObject->GetObjectType();
        // A this object outside the character type range leaves self null, so the call does
        // nothing.
        if (type >= GASObjectType_Sprite && type <= GASObjectType_LastCharacter)
            self = static_cast<GmvScriptCharacter*>(call.thisObject);
    } else {
        self = env->GetTarget();
    }
    if (!self || call.argCount < 1) return;
    const GASScriptValue& arg = call.Arg(0);
    int32_t depth = -1;
    if (arg.IsNumeric()) {
        depth = InternalDepth(env, arg);
        if (depth < 0) return;
    } else {
        // Paths are read from this character.
        GmvScriptCharacter* saved = env->GetTarget();
        if (call.thisObject && self->QueryObjectType() == GASObjectType_Sprite) env->SetTarget(self, env->GetVersion());
        GmvScriptCharacter* other = ResolveCharacter(env, arg);
        if (saved != env->GetTarget()) env->SetTarget(saved, env->GetVersion());
        if (!other || other == self || other->GetParent() != self->GetParent()) return;
        depth = other->GetDepth();
    }
    GmvScriptCharacter* parent = self->GetParent();
    // Characters at a negative internal depth, or without a sprite parent, are not moved.
    if (self->GetDepth() < 0 || !parent || parent->QueryObjectType() != GASObjectType_Sprite) return;
    self->SetFlag(GmvScriptCharacter::Flag_TimelineControl, false);
    SwapInParent(static_cast<GmvSprite*>(parent), self, depth);
    self->MarkRootDirty();
}

void GetNextHighestDepth(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip) return;
    // Example: highest internal depth kScriptZone + 4 gives 5. A clip holding only timeline
    // children gives 0.
    const int64_t next = int64_t(clip->GetDisplayList().GetHighestDepth()) + 1 - kScriptZone;
    call.result->SetNumber(double(next < 0 ? 0 : next));
}

void GetInstanceAtDepth(const GASCallContext& call) {
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip || call.argCount < 1) return;
    const int64_t depth = Truncate(call.Arg(0).ToNumber(call.env)) + kScriptZone;
    // This check only keeps the narrowing to 32 bits exact. Any depth in that range is looked up,
    // even beyond kMaxInternalDepth.
    if (depth < INT32_MIN || depth > INT32_MAX) return;
    if (GmvCharacter* c = clip->GetDisplayList().GetCharacterAtDepth(int32_t(depth))) SetCharacterResult(call, c);
}

void GetTextSnapshot(const GASCallContext& call) {
    GASTextSnapshotObject::GetTextSnapshotOfClip(call, GmvMethodClip(call));
}

void GetSWFVersion(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    if (clip && clip->GetBinding()) call.result->SetNumber(double(clip->GetBinding()->GetVersion()));
}

// ---- Drag and masks -----------------------------------------------------------------------

void StartDrag(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    GmvMovieRoot* root = RootOf(clip);
    if (!root) return;
    GASRunEnvironment* env = call.env;
    GASMovieRequests::DragRecord drag;
    drag.character = clip;
    drag.lockCenter = call.argCount > 0 && call.Arg(0).ToBool(env);
    // The constraint applies only when all five arguments are given, read as left, top, right and
    // bottom, and scaled by 20 into internal units.
    if (call.argCount >= 5) {
        drag.constrain = true;
        drag.left = float(call.Arg(1).ToNumber(env) * 20.0);
        drag.top = float(call.Arg(2).ToNumber(env) * 20.0);
        drag.right = float(call.Arg(3).ToNumber(env) * 20.0);
        drag.bottom = float(call.Arg(4).ToNumber(env) * 20.0);
    }
    root->StartDrag(drag);
    root->UpdateAdvanceMembership(clip);
}

void StopDrag(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    GmvMovieRoot* root = RootOf(clip);
    if (!root) return;
    root->EndDrag();
    root->UpdateAdvanceMembership(clip);
}

void SetMask(const GASCallContext& call) {
    call.result->SetUndefined();
    GmvSprite* clip = GmvMethodClip(call);
    if (!clip || call.argCount < 1) return;
    const GASScriptValue& arg = call.Arg(0);
    // Null, an unresolved value or a character that is not a sprite all clear the mask.
    GmvScriptCharacter* mask = arg.IsNull() ? nullptr : ResolveCharacter(call.env, arg);
    clip->SetMask(mask && mask->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(mask) : nullptr);
}

// ---- Loads --------------------------------------------------------------------------------

int MethodOf(const GASCallContext& call) {
    // The second argument picks GET (1) or POST (2) in any letter case; anything else, or no
    // argument, gives 0.
    if (call.argCount < 2) return 0;
    const GASInternedString m = call.Arg(1).ToString(call.env);
    if (strcasecmp(m.ToCStr(), "get") == 0) return 1;
    if (strcasecmp(m.ToCStr(), "post") == 0) return 2;
    return 0;
}

GmvLoadQueue* QueueOf(GmvSprite* clip) {
    GmvMovieRoot* root = RootOf(clip);
    return root ? root->GetLoadQueue() : nullptr;
}

void LoadMovie(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    GmvLoadQueue* queue = QueueOf(clip);
    if (!queue || call.argCount < 1) return;
    // Queued without a listener and not quiet; the root's tick carries it out later.
    queue->LoadMovieIntoCharacter(clip, call.Arg(0).ToString(call.env).ToCStr(), MethodOf(call));
}

void UnloadMovie(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    // An empty URL queues an unload of this clip.
    if (GmvLoadQueue* queue = QueueOf(clip)) queue->LoadMovieIntoCharacter(clip, "", 0);
}

void LoadVariables(const GASCallContext& call) {
    GmvSprite* clip = GmvMethodClip(call);
    GmvLoadQueue* queue = QueueOf(clip);
    if (!queue || call.argCount < 1) return;
    queue->LoadVariablesIntoCharacter(clip, call.Arg(0).ToString(call.env).ToCStr(), MethodOf(call));
}

// ---- The class ----------------------------------------------------------------------------

const GASNativeMethod kMovieClipMethods[] = {
    {"play", &Play},
    {"stop", &Stop},
    {"gotoAndStop", &GotoAndStop},
    {"gotoAndPlay", &GotoAndPlay},
    {"nextFrame", &NextFrame},
    {"prevFrame", &PrevFrame},
    {"getBytesLoaded", &GetBytesLoaded},
    {"getBytesTotal", &GetBytesTotal},
    {"getBounds", &GetBounds},
    {"getRect", &GetRect},
    {"localToGlobal", &LocalToGlobal},
    {"globalToLocal", &GlobalToLocal},
    {"hitTest", &HitTest},
    {"attachBitmap", &AttachBitmap},
    {"attachMovie", &AttachMovie},
    {"attachAudio", &AttachAudio},
    {"duplicateMovieClip", &DuplicateMovieClip},
    {"removeMovieClip", &RemoveMovieClip},
    {"createEmptyMovieClip", &CreateEmptyMovieClip},
    {"createTextField", &CreateTextField},
    {"getDepth", &GetDepth},
    {"swapDepths", &SwapDepths},
    {"getNextHighestDepth", &GetNextHighestDepth},
    {"getInstanceAtDepth", &GetInstanceAtDepth},
    {"getTextSnapshot", &GetTextSnapshot},
    {"getSWFVersion", &GetSWFVersion},
    {"startDrag", &StartDrag},
    {"stopDrag", &StopDrag},
    {"setMask", &SetMask},
    {"loadMovie", &LoadMovie},
    {"unloadMovie", &UnloadMovie},
    {"loadVariables", &LoadVariables},
    {"clear", &GmvDrawClear},
    {"beginFill", &GmvDrawBeginFill},
    {"beginGradientFill", &GmvDrawBeginGradientFill},
    {"beginBitmapFill", &GmvDrawBeginBitmapFill},
    {"lineGradientStyle", &GmvDrawLineGradientStyle},
    {"endFill", &GmvDrawEndFill},
    {"lineStyle", &GmvDrawLineStyle},
    {"moveTo", &GmvDrawMoveTo},
    {"lineTo", &GmvDrawLineTo},
    {"curveTo", &GmvDrawCurveTo},
    {nullptr, nullptr},
};

// A MovieClip object is a clip: clips are the only objects of the class, and answer object
// type 2 (no class of this player reports another type for them).
void MovieClipConstructor(const GASCallContext& call) {
    if (call.thisObject && call.thisObject->GetObjectType() == GASObjectType_Sprite)
        call.result->SetObjectInterface(call.thisObject);
    else
        call.result->SetUndefined();
}

}  // namespace

GmvSprite* GmvMethodClip(const GASCallContext& call) {
    // Without a this object, the environment's target is used, but only if it is a sprite. A null
    // result makes the methods return without acting.
    if (!call.thisObject) {
        GmvScriptCharacter* target = call.env ? call.env->GetTarget() : nullptr;
        return target && target->QueryObjectType() == GASObjectType_Sprite ? static_cast<GmvSprite*>(target) : nullptr;
    }
    return GmvScriptCharacter::ToSprite(call.thisObject);
}

GASScriptObject* GmvMakeMovieClipClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &MovieClipConstructor, nullptr, nullptr, 0);
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    // If no prototype can be made, the class is still finished, but without useHandCursor.
    if (prototype)
        prototype->SetMemberRaw(scope->Context(), scope->GetStrings()->Intern("useHandCursor"), GASScriptValue(true),
                                0);
    return GASEndClass(scope, container, name, GASClass_MovieClip, ctor, prototype, kMovieClipMethods,
                       GASMember_DontEnum);
}
