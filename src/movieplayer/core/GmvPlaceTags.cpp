// The placement, removal and background-colour tags as a frame executes them. Stored
// bodies are read through bounds: a body cut short places what it names up to the cut, and
// clip actions that run past the body end the handler list with a warning.
#include <cstring>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/core/GmvTimelineSnapshot.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/text/GmvFilterList.h"
#include "common/io/ByteReader.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// The NUL-terminated text at the position; null (and the reader failed) when no NUL lies
// inside the body.
const char* ReadString(ByteReader& in) {
    // An empty remainder is treated like a missing NUL: the reader fails, so every later field of
    // the placement is skipped.
    if (!in.Ok() || in.AtEnd()) {
        in.Fail();
        return nullptr;
    }
    const uint8_t* at = in.Data() + in.Offset();
    const void* nul = std::memchr(at, 0, in.Remaining());
    if (!nul) {
        in.Fail();
        return nullptr;
    }
    // The returned pointer stays inside the body and the reader moves past the NUL. For remaining
    // bytes "ab\0c" the result is "ab" and the reader skips 3.
    in.Skip(size_t(static_cast<const uint8_t*>(nul) - at) + 1);
    return reinterpret_cast<const char*>(at);
}

// The bit-packed records at the position, through the bit reader bounded by the body.
template <class Read>
void ReadBits(ByteReader& in, Read read) {
    if (!in.Ok()) return;
    // The bit reader spans the whole body and starts at the byte reader's offset, so a record that
    // runs past the body makes it fail instead of reading beyond the body.
    GmvDataBitReader r(in.Data(), in.Size(), in.Offset());
    read(r);
    // Bit-packed records can end in the middle of a byte; aligning rounds up to the next whole
    // byte, where the byte reader resumes.
    r.Align();
    if (r.HasFailed() || r.GetBytePosition() > in.Size())
        in.Fail();
    else
        in.Seek(r.GetBytePosition());
}

// Skips the reserved word and the all-events field, then reads records of event mask, 32-bit
// length and action bytes until it meets a zero mask. The event fields are 32 bits wide when
// wideEvents is set, 16 bits otherwise. A shortfall ends the list with a single warning and keeps
// the records already added.
GmvClipActionArray* ParseClipActions(ByteReader& in, bool wideEvents, GmvLogSink* log) {
    auto* actions = new GmvClipActionArray;
    in.U16();  // reserved
    if (wideEvents)
        in.U32();
    else
        in.U16();
    bool warned = false;
    auto warn = [&](const char* what) {
        if (warned) return;
        warned = true;
        if (log) log->LogWarning("PlaceObject: clip actions %s; the handler list ends there\n", what);
    };
    for (;;) {
        if (!in.Has(wideEvents ? 4 : 2)) {
            warn("have no terminating event word");
            break;
        }
        const uint32_t events = wideEvents ? in.U32() : in.U16();
        if (events == 0) break;
        if (!in.Has(4)) {
            warn("are cut inside a record");
            break;
        }
        uint32_t length = in.U32();
        uint8_t key = 0;
        // A key-press record carries its key code as the first byte counted in the length. A
        // length of 5 gives one key byte and 4 action bytes; a length of 0 cannot hold the key.
        if (events & GmvEvent_KeyPress) {
            if (length == 0 || !in.Has(1)) {
                warn("are cut inside a record");
                break;
            }
            key = in.U8();
            --length;
        }
        if (!in.Has(length)) {
            warn("run past the end of the tag");
            break;
        }
        GASActionData* data = new GASActionData(in.Data() + in.Offset(), length);
        actions->Add(events, key, data);
        data->Release();
        in.Skip(length);
    }
    return actions;
}

// Interns the placement name in the sprite's string table, with an absent name interned as the
// empty string. Without an environment the result is a default interned string.
GASInternedString NameIn(GmvSprite* sprite, const char* name) {
    GASRunEnvironment* env = sprite->QueryEnvironment();
    if (!env) return GASInternedString();
    return env->GetStrings()->Intern(name ? name : "");
}

// Sends the placement to the sprite by its kind. Only an add passes the clip-event handlers, and
// it keeps just the Add_Timeline bit of the caller's flags.
void PlaceInto(GmvSprite* sprite, const GmvPlaceInfo& info, uint32_t flags) {
    switch (info.placeKind) {
    case GmvPlaceInfo::Place_Move:
        sprite->MoveDisplayObject(info);
        break;
    case GmvPlaceInfo::Place_Replace:
        sprite->ReplaceDisplayObject(info, NameIn(sprite, info.name));
        break;
    default:
        sprite->AddDisplayObject(info, NameIn(sprite, info.name), info.clipActions, nullptr, -1,
                                 flags & GmvSprite::Add_Timeline);
        break;
    }
}

}  // namespace

// The PlaceObject body holds a 16-bit character id and a 16-bit depth, then a matrix, then an RGB
// colour transform when the tag has one. Only a body too short for the id and depth fails. A
// colour transform that fails to read is left unflagged.
bool GmvPlaceObjectTag::ReadPlaceInfo(GmvPlaceInfo* out) const {
    ByteReader in(GetData(), length_);
    out->characterId = in.U16();
    out->depth = in.U16();
    out->flags = GmvPlaceInfo::Has_CharacterId;
    if (!in.Ok()) return false;
    ReadBits(in, [&](GmvDataBitReader& r) { r.ReadMatrix(&out->matrix); });
    out->flags |= GmvPlaceInfo::Has_Matrix;
    if (hasCxform_ && in.Ok()) {
        ReadBits(in, [&](GmvDataBitReader& r) { r.ReadCxformRgb(&out->colorTransform); });
        if (in.Ok()) out->flags |= GmvPlaceInfo::Has_ColorTransform;
    }
    out->placeKind = GmvPlaceInfo::Place_Add;
    return true;
}

void GmvPlaceObjectTag::Execute(GmvSprite* sprite, uint32_t flags) {
    GmvPlaceInfo info;
    if (!sprite || !ReadPlaceInfo(&info)) return;
    PlaceInto(sprite, info, flags);
}

// PlaceObject has no place kind, so the snapshot gets -1 where PlaceObject2 passes its kind.
void GmvPlaceObjectTag::AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) {
    GmvPlaceInfo info;
    if (snapshot && ReadPlaceInfo(&info)) snapshot->AddPlace(this, frame, info.depth, -1, info.flags);
}

bool GmvPlaceObjectTag::GetPlaceInfo(GmvPlaceInfo* out, GmvSprite*) { return ReadPlaceInfo(out); }

// The second flag byte follows the flags byte and, when clip actions are present, the slot area;
// this is the offset ReadPlaceInfo reads it at. A body too short gives 0. Bit 0 becomes 0x20 and
// the higher bits shift up to start at bit 7, so a second byte of 0x03 adds 0x20 | 0x80 = 0xA0.
uint32_t GmvPlaceObject3Tag::GetPlaceFlags() const {
    const uint8_t* d = GetData();
    const uint32_t offset = HasClipActions() ? 1 + kClipActionSlotSize : 1;
    const uint32_t second = GetLength() > offset ? d[offset] : 0;
    return GmvPlaceObject2Tag::GetPlaceFlags() | ((second & 0x1) ? 0x20u : 0u) | ((second >> 1) << 7);
}

// Bit 0 of the flags byte marks a move, and with bit 1 (a character id given) it becomes a
// replace. So 0x01 is a move, 0x03 a replace, and 0x02 or 0x00 an add.
uint32_t GmvPlaceObject2Tag::GetPlaceType() const {
    const uint8_t f = GetFlagsByte();
    if (!(f & 0x01)) return GmvPlaceInfo::Place_Add;
    return (f & 0x02) ? GmvPlaceInfo::Place_Replace : GmvPlaceInfo::Place_Move;
}

// Reads the body in order: flags, the slot area when bit 0x80 is set, PlaceObject3's second flags,
// the depth, then each optional field its bit names. Only a body too short for the depth fails.
// After that, each field is flagged only if it was read whole, and the first short read stops
// every later field.
bool GmvPlaceObject2Tag::ReadPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite) {
    ByteReader in(GetData(), length_);
    const uint8_t f = in.U8();
    if (f & 0x80) in.Skip(kClipActionSlotSize);
    const uint8_t f2 = IsPlaceObject3() ? in.U8() : 0;
    out->depth = in.U16();
    if (!in.Ok()) return false;
    out->placeKind = GetPlaceType();
    out->flags = GmvPlaceInfo::Has_PlaceKind;
    if (f & 0x02) {
        out->characterId = in.U16();
        if (in.Ok()) out->flags |= GmvPlaceInfo::Has_CharacterId;
    }
    if ((f & 0x04) && in.Ok()) {
        ReadBits(in, [&](GmvDataBitReader& r) { r.ReadMatrix(&out->matrix); });
        if (in.Ok()) out->flags |= GmvPlaceInfo::Has_Matrix;
    }
    if ((f & 0x08) && in.Ok()) {
        ReadBits(in, [&](GmvDataBitReader& r) { r.ReadCxformRgba(&out->colorTransform); });
        if (in.Ok()) out->flags |= GmvPlaceInfo::Has_ColorTransform;
    }
    if ((f & 0x10) && in.Ok()) {
        const uint16_t ratio = in.U16();
        if (in.Ok()) {
            // The 16-bit ratio scales to 0..1: 65535 gives 1.0 and 32768 gives about 0.5.
            out->ratio = float(ratio) / 65535.0f;
            out->flags |= GmvPlaceInfo::Has_Ratio;
        }
    }
    // The name points into the body. With no NUL before the end it stays null and the reader
    // fails, so the fields after it are not read.
    if ((f & 0x20) && in.Ok()) out->name = ReadString(in);
    if ((f & 0x40) && in.Ok()) {
        out->clipDepth = in.U16();
        if (in.Ok()) out->flags |= GmvPlaceInfo::Has_ClipDepth;
    }
    if (IsPlaceObject3() && in.Ok()) {
        if (f2 & 0x01) {
            GCountedRef<GmvFilterList> filters = GCountedRef<GmvFilterList>::Adopt(new GmvFilterList);
            // The list is flagged only when at least one filter was read; an empty list is dropped
            // along with its reference.
            filters->Count = Gmv_ReadFiltersFromBuffer(&in, filters->Filters, GmvFilterList::kMaxFilters);
            if (filters->Count > 0) {
                out->filters = filters;
                out->flags |= GmvPlaceInfo::Has_Filters;
            }
        }
        if ((f2 & 0x02) && in.Ok()) {
            uint8_t mode = in.U8();
            // Blend mode values of 0 or above 14 are taken as 1.
            if (mode == 0 || mode > 14) mode = 1;
            if (in.Ok()) {
                out->blendMode = mode;
                out->flags |= GmvPlaceInfo::Has_BlendMode;
            }
        }
        // The byte this bit announces is skipped so that the clip actions which follow are read
        // from the right offset.
        if (f2 & 0x04) in.U8();
    }
    // Clip actions are attached only when the tag has them, the earlier fields were read and a
    // sprite is given. The snapshot passes no sprite, so it never parses them.
    if (!(f & 0x80) || !in.Ok() || !sprite) return true;
    auto* def = static_cast<GmvTimelineDef*>(sprite->QueryDefinition());
    if (!def) return true;
    // The parsed handlers are cached in the timeline definition under the slot kept on the tag.
    // The first execution that finds the slot empty parses the body, and later executions share
    // the result.
    uint32_t slot = GetClipActionSlot();
    if (!def->GetClipActions(slot)) {
        // Event masks are 32 bits in PlaceObject3 and from version class 6 onward; before that
        // they are 16 bits.
        const bool wide = IsPlaceObject3() || GetVersionClass() >= 6;
        slot = def->AddClipActions(ParseClipActions(in, wide, sprite->QueryLog()));
        SetClipActionSlot(slot);
    }
    out->clipActions = def->GetClipActions(slot);
    return true;
}

void GmvPlaceObject2Tag::Execute(GmvSprite* sprite, uint32_t flags) {
    GmvPlaceInfo info;
    if (!sprite || !ReadPlaceInfo(&info, sprite)) return;
    PlaceInto(sprite, info, flags);
}

void GmvPlaceObject2Tag::AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) {
    GmvPlaceInfo info;
    if (snapshot && ReadPlaceInfo(&info, nullptr))
        snapshot->AddPlace(this, frame, info.depth, int(info.placeKind), info.flags);
}

void GmvRemoveObjectTag::AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t) {
    if (snapshot) snapshot->AddRemove(Depth);
}

void GmvRemoveObject2Tag::AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t) {
    if (snapshot) snapshot->AddRemove(Depth);
}

// Holds a reference to the resource until destruction. The place record carries only the character
// id and depth, with no matrix or other optional field.
GmvPlaceImageTag::GmvPlaceImageTag(GmvCharDefinition* resource, uint16_t characterId, int32_t depth)
    : resource_(resource) {
    if (resource_) resource_->AddRef();
    place_.flags = GmvPlaceInfo::Has_CharacterId;
    place_.characterId = characterId;
    place_.depth = depth;
}

GmvPlaceImageTag::~GmvPlaceImageTag() {
    if (resource_) resource_->Release();
}

// An image is always placed through the timeline path, with the resource handed to the sprite
// directly; without a resource nothing is placed.
void GmvPlaceImageTag::Execute(GmvSprite* sprite, uint32_t) {
    if (sprite && resource_)
        sprite->AddDisplayObject(place_, GASInternedString(), nullptr, nullptr, -1, GmvSprite::Add_Timeline, resource_);
}

void GmvPlaceImageTag::AddToSnapshot(GmvTimelineSnapshot* snapshot, uint32_t frame) {
    if (snapshot) snapshot->AddPlace(this, frame, place_.depth, -1, place_.flags);
}

bool GmvPlaceImageTag::GetPlaceInfo(GmvPlaceInfo* out, GmvSprite*) {
    *out = place_;
    return true;
}

void GmvRemoveObjectTag::Execute(GmvSprite* sprite, uint32_t) {
    if (sprite) sprite->RemoveDisplayObject(Depth, CharacterId);
}

void GmvRemoveObject2Tag::Execute(GmvSprite* sprite, uint32_t) {
    if (sprite) sprite->RemoveDisplayObject(Depth, GmvSprite::kAnyCharacter);
}

// Runs the init actions of the imported binding at ImportIndex. Nothing runs when the sprite has
// no binding, when the import has no such binding, or when SkipOwnBinding is set and the import is
// the sprite's own binding.
void GmvImportExecuteTag::Execute(GmvSprite* sprite, uint32_t) {
    GmvMovieBinding* own = sprite ? sprite->GetBinding() : nullptr;
    if (!own) return;
    const GCountedRef<GmvMovieBinding> imported = Gmv_ImportedWithInitActions(own, ImportIndex);
    if (!imported || (SkipOwnBinding && imported.Get() == own)) return;
    sprite->RunImportedInitActions(imported.Get());
}

// Only a level-0 sprite sets the background, and only the first such tag does; the flag set at the
// end makes later tags return early.
void GmvSetBackgroundColorTag::Execute(GmvSprite* sprite, uint32_t) {
    if (!sprite || sprite->GetLevel() != 0) return;
    auto* root = dynamic_cast<GmvMovieRoot*>(sprite->QueryMovieRoot());
    if (!root || root->HasFlag(MovieImpl::Flag_BackgroundFromFile)) return;
    GColor c = Color;
    // The tag's alpha is replaced by the backdrop alpha scaled to 0..255 and rounded: 0.5 gives
    // int(127.5 + 0.5) = 128, and 1.0 gives 255.
    c.Alpha = uint8_t(int(root->GetBackdropAlpha() * 255.0f + 0.5f));
    root->SetBackgroundColor(c);
    root->SetFlag(MovieImpl::Flag_BackgroundFromFile, true);
}
