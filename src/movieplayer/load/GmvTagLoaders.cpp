/*
 * Turns control tags into load results. Gmv_InstallControlTagLoaders maps tag types to these
 * loaders in a GmvTagTable, and each loader is called with a GmvLoadRun whose stream stands at the
 * tag's body. Fixed fields are read only after CheckTagBytes confirms that the body holds them,
 * and a failed check returns with nothing built. Per-frame actions become execute tags,
 * placement-constructed in the run's tag data memory and handed to the run. Sprites, exports,
 * imports, labels and attributes go into the GmvMovieLoadData, and sound and video tags go to
 * support objects held among the run's load states.
 */
#include "movieplayer/load/GmvTagLoaders.h"

#include <cstring>
#include <new>
#include <vector>

#include "movieplayer/core/GmvButtonCharacterDef.h"
#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvImportRecord.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMediaSupport.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvTagTable.h"

GmvSoundSupport::~GmvSoundSupport() = default;
GmvVideoSupport::~GmvVideoSupport() = default;

namespace {

// Memory for an execute tag with `extra` stored bytes behind it; null (the load failing)
// when the movie has no room left.
void* AllocExecuteTag(GmvLoadRun* run, size_t size, size_t extra) {
    void* mem = run->GetLoadData()->AllocTagData(size + extra);
    // Failing the run here lets every caller simply return on null.
    if (!mem) run->Fail("no memory for a control tag");
    return mem;
}

// Each entry of an asset list takes at least a UI16 and a terminating zero.
constexpr int32_t kMinAssetEntryBytes = 3;

}  // namespace

void Gmv_SpriteLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 4)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    // The heap form of new can yield null, which is tested below instead of throwing.
    auto* sprite = new (data->GetMovieHeap()) GmvSpriteDefinition(data);
    if (!sprite) {
        // The body is left unread; the loop goes on after the tag.
        run->LogError("Error: GmvLoader - no memory for sprite %d, tag %d at offset %d skipped\n", id, tag.TagType,
                      tag.TagOffset);
        return;
    }
    // Read consumes the sprite's own tags. Only a successful read registers the definition under
    // its id, and Release is called either way.
    if (sprite->Read(run, id)) {
        sprite->SetResourceId(id);
        data->AddResource(id, sprite);
    }
    sprite->Release();
}

void Gmv_PlaceObjectLoader(GmvLoadRun* run, const GmvTagDesc&) {
    std::vector<uint8_t> body;
    // Reading stops at the open tag's end. On a short read nothing is added, and the stream is
    // left marked truncated.
    if (!run->GetStream()->ReadArrivingBytes(&body, run->GetStream()->GetTagBytesLeft())) return;
    void* mem = AllocExecuteTag(run, sizeof(GmvPlaceObjectTag), body.size());
    if (!mem) return;
    auto* t = new (mem) GmvPlaceObjectTag(uint32_t(body.size()));
    if (!body.empty()) std::memcpy(t->GetData(), body.data(), body.size());
    // The stored body is copied in before SetUp runs, so SetUp sees the whole record.
    t->SetUp();
    run->AddExecuteTag(t);
}

namespace {

template <class Tag>
void LoadPlaceObject2(GmvLoadRun* run) {
    GmvStream& s = *run->GetStream();
    const int32_t length = s.GetTagBytesLeft();
    // An empty body still yields a tag, with no stored bytes.
    if (length <= 0) {
        void* mem = AllocExecuteTag(run, sizeof(Tag), 0);
        if (mem) run->AddExecuteTag(new (mem) Tag(0));
        return;
    }
    std::vector<uint8_t> body;
    if (!s.ReadArrivingBytes(&body, length)) return;
    // The read succeeded for a positive length, so body holds exactly length bytes and body[0],
    // the flags byte, exists. Bit 0x80 asks for room for clip actions.
    const bool clipActions = (body[0] & 0x80) != 0;
    const uint32_t stored = uint32_t(length) + (clipActions ? GmvPlaceObject2Tag::kClipActionSlotSize : 0);
    void* mem = AllocExecuteTag(run, sizeof(Tag), stored);
    if (!mem) return;
    auto* t = new (mem) Tag(stored);
    uint8_t* bytes = t->GetData();
    if (clipActions) {
        // The body goes in behind the slot; its flags byte then moves to the front and the
        // slot is cleared.
        std::memcpy(bytes + GmvPlaceObject2Tag::kClipActionSlotSize, body.data(), body.size());
        // Worked case with a slot of 8 and a 10-byte body: stored is 18, and the body lands at
        // 8..17. The flags byte is copied to 0, bytes 1..8 are zeroed (over the old flags copy),
        // and body bytes 1..9 stay at 9..17.
        bytes[0] = bytes[GmvPlaceObject2Tag::kClipActionSlotSize];
        std::memset(bytes + 1, 0, GmvPlaceObject2Tag::kClipActionSlotSize);
    } else {
        std::memcpy(bytes, body.data(), body.size());
    }
    run->AddExecuteTag(t);
}

}  // namespace

void Gmv_PlaceObject2Loader(GmvLoadRun* run, const GmvTagDesc&) {
    // Movies of version below 6 use the V3 tag class, which reads the same stored layout.
    if (run->GetHeader().Version < 6)
        LoadPlaceObject2<GmvPlaceObject2TagV3>(run);
    else
        LoadPlaceObject2<GmvPlaceObject2Tag>(run);
}

void Gmv_PlaceObject3Loader(GmvLoadRun* run, const GmvTagDesc&) { LoadPlaceObject2<GmvPlaceObject3Tag>(run); }

void Gmv_RemoveObjectLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Four bytes: the character id, then the depth.
    if (!run->CheckTagBytes(tag, 4)) return;
    void* mem = AllocExecuteTag(run, sizeof(GmvRemoveObjectTag), 0);
    if (!mem) return;
    auto* t = new (mem) GmvRemoveObjectTag;
    t->CharacterId = run->ReadU16();
    t->Depth = run->ReadU16();
    run->AddExecuteTag(t);
}

void Gmv_RemoveObject2Loader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    void* mem = AllocExecuteTag(run, sizeof(GmvRemoveObject2Tag), 0);
    if (!mem) return;
    auto* t = new (mem) GmvRemoveObject2Tag;
    t->Depth = run->ReadU16();
    run->AddExecuteTag(t);
}

void Gmv_SetBackgroundColorLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Three bytes, one each for red, green and blue.
    if (!run->CheckTagBytes(tag, 3)) return;
    void* mem = AllocExecuteTag(run, sizeof(GmvSetBackgroundColorTag), 0);
    if (!mem) return;
    auto* t = new (mem) GmvSetBackgroundColorTag;
    t->Color = run->GetStream()->ReadRgb();
    run->AddExecuteTag(t);
}

void Gmv_FrameLabelLoader(GmvLoadRun* run, const GmvTagDesc&) {
    GString label;
    // The label ends at a NUL or at the tag's end. Inside a DefineSprite it names a sprite frame,
    // otherwise a frame of the main movie.
    run->GetStream()->ReadString(&label);
    if (GmvSpriteDefinition* sprite = run->GetLoadingSprite())
        sprite->AddFrameName(label, run->GetLog());
    else
        run->GetLoadData()->AddFrameLabel(label);
}

void Gmv_ExportLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t count = run->ReadU16();
    // The whole count is checked up front at 3 bytes per entry: 100 entries need 300 bytes left.
    // This stops a huge count from looping over a short tag.
    if (!run->CheckTagBytes(tag, int32_t(count) * kMinAssetEntryBytes)) return;
    GmvMovieLoadData* data = run->GetLoadData();
    for (uint16_t i = 0; i < count; ++i) {
        // Names vary in length, so each entry is checked again before it is read.
        if (!run->CheckTagBytes(tag, kMinAssetEntryBytes)) return;
        const uint16_t id = run->ReadU16();
        GString name;
        run->GetStream()->ReadString(&name);
        GmvResourceHandle handle;
        // An id with no loaded resource is logged and skipped, and the remaining entries still
        // load.
        if (data->GetResourceHandle(&handle, id))
            data->AddExport(name, handle);
        else
            run->LogError("Export error: don't know how to export GmvResource '%s'\n", name.ToCStr());
    }
}

void Gmv_ImportLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    GmvStream& s = *run->GetStream();
    GmvMovieLoadData* data = run->GetLoadData();
    GString url;
    s.ReadString(&url);
    // Type 71 carries two reserved bytes between the URL and the count, while type 57 does not.
    if (tag.TagType == 71) {
        if (!run->CheckTagBytes(tag, 2)) return;
        s.ReadU16();  // reserved
    }
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t count = s.ReadU16();
    if (!run->CheckTagBytes(tag, int32_t(count) * kMinAssetEntryBytes)) return;
    auto* record = new (data->GetMovieHeap()) GmvImportRecord;
    if (!record) {
        run->LogError("Error: GmvLoader - no memory for the import of '%s', tag %d at offset %d skipped\n",
                      url.ToCStr(), tag.TagType, tag.TagOffset);
        return;
    }
    record->Url = url;
    // The record remembers the frame being loaded when the tag appeared.
    record->Frame = data->GetLoadingFrame();
    for (uint16_t i = 0; i < count; ++i) {
        if (!run->CheckTagBytes(tag, kMinAssetEntryBytes)) {
            delete record;
            return;
        }
        GmvImportSymbol symbol;
        symbol.Id = s.ReadU16();
        s.ReadString(&symbol.Name);
        // Each imported id is given a binding index now, so that references to it can resolve
        // before the import completes.
        symbol.BindIndex = data->AllocBindingIndex(symbol.Id).GetBindIndex();
        if (!record->Symbols.PushBack(symbol)) {
            delete record;
            run->Fail("no memory for an import");
            return;
        }
    }
    // The record is added before its execute tag is built. If that allocation fails, the run is
    // failed but the import stays registered.
    run->AddImport(record);
    if (void* mem = AllocExecuteTag(run, sizeof(GmvImportExecuteTag), 0))
        run->AddInitActionTag(new (mem) GmvImportExecuteTag(record->ImportIndex, false));
}

void Gmv_MetadataLoader(GmvLoadRun* run, const GmvTagDesc&) {
    std::vector<uint8_t> bytes;
    if (!run->GetStream()->ReadArrivingBytes(&bytes, run->GetStream()->GetTagBytesLeft())) return;
    const size_t length = bytes.size();
    // A NUL is appended so that the stored text is terminated; length excludes it (5 read bytes
    // give 6 stored, length 5).
    bytes.push_back(0);
    run->GetLoadData()->SetMetadata(bytes.data(), length);
}

void Gmv_FileAttributesLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    // Only the first 16 bits of the body are read here.
    run->GetLoadData()->SetFileAttributes(run->ReadU16());
}

bool Gmv_SetScale9Grid(GmvCharDefinition* definition, float left, float top, float right, float bottom) {
    if (!definition) return false;
    const uint32_t type = definition->GetResourceTypeCode();
    // Type codes 0x8400..0x84FF are taken as sprite definitions and 0x8100..0x81FF as buttons, and
    // any other type gets no grid and false.
    if (type >= 0x8400 && type <= 0x84FF) {
        // Edges become origin and size: left 20, top 40, right 220, bottom 140 give {20, 40, 200,
        // 100}.
        static_cast<GmvSpriteDefinition*>(definition)->SetScale9Grid({left, top, right - left, bottom - top});
        return true;
    }
    if (type >= 0x8100 && type <= 0x81FF) {
        static_cast<GmvButtonCharacterDef*>(definition)->SetScale9Grid({left, top, right - left, bottom - top});
        return true;
    }
    return false;
}

void Scale9GridLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Three bytes: the id and at least the first byte of the RECT.
    if (!run->CheckTagBytes(tag, 3)) return;
    const uint16_t id = run->ReadU16();
    GRect<float> r;
    run->GetStream()->ReadRect(&r);
    // A zero or negative width or height is refused. The logged size is divided by 20, the twips
    // per pixel of SWF coordinates.
    if (r.right <= r.left) {
        run->LogWarning("Scale9Grid has negative width %f\n", double((r.right - r.left) / 20.0f));
        return;
    }
    if (r.bottom <= r.top) {
        run->LogWarning("Scale9Grid has negative height %f\n", double((r.bottom - r.top) / 20.0f));
        return;
    }
    GmvResourceHandle handle;
    // An index handle carries no loaded resource, so it is skipped.
    if (!run->GetLoadData()->GetResourceHandle(&handle, id) || handle.IsIndex()) return;
    GmvResource* resource = handle.GetResource();
    const uint32_t type = resource ? resource->GetResourceTypeCode() : 0;
    // Character definitions only (type codes 0x8000 and above); buttons take the grid
    // when they exist.
    if (type >= 0x8000) Gmv_SetScale9Grid(static_cast<GmvCharDefinition*>(resource), r.left, r.top, r.right, r.bottom);
}

void Gmv_SetTabIndexLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 4)) return;
    run->ReadU16();  // depth
    // Both fields are read and discarded.
    run->ReadU16();  // tab index: not used by this player
}

void DefineGradientMapLoader(GmvLoadRun* run, const GmvTagDesc&) {
    // The body is not read here.
    run->LogWarning("Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored\n");
}

void Gmv_SoundTagLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    GmvLoadStateSet* states = run->GetLoadStates();
    // Without a sound support state the tag is left unread.
    if (auto* sound = static_cast<GmvSoundSupport*>(states ? states->GetState(State_MovieRoot34) : nullptr))
        sound->LoadSoundTag(run, tag);
}

void Gmv_DefineVideoStream(GmvLoadRun* run, const GmvTagDesc& tag) {
    GmvLoadStateSet* states = run->GetLoadStates();
    // Without a video support state the tag is left unread.
    if (auto* video = static_cast<GmvVideoSupport*>(states ? states->GetState(State_MovieRoot35) : nullptr))
        video->LoadVideoTag(run, tag);
}

void Gmv_InstallControlTagLoaders(GmvTagTable* table) {
    table->SetTagLoader(4, Gmv_PlaceObjectLoader);
    table->SetTagLoader(5, Gmv_RemoveObjectLoader);
    table->SetTagLoader(9, Gmv_SetBackgroundColorLoader);
    table->SetTagLoader(26, Gmv_PlaceObject2Loader);
    table->SetTagLoader(28, Gmv_RemoveObject2Loader);
    table->SetTagLoader(39, Gmv_SpriteLoader);
    table->SetTagLoader(43, Gmv_FrameLabelLoader);
    table->SetTagLoader(56, Gmv_ExportLoader);
    table->SetTagLoader(57, Gmv_ImportLoader);
    table->SetTagLoader(60, Gmv_DefineVideoStream);
    table->SetTagLoader(66, Gmv_SetTabIndexLoader);
    table->SetTagLoader(69, Gmv_FileAttributesLoader);
    table->SetTagLoader(70, Gmv_PlaceObject3Loader);
    table->SetTagLoader(71, Gmv_ImportLoader);
    table->SetTagLoader(77, Gmv_MetadataLoader);
    table->SetTagLoader(78, Scale9GridLoader);
    table->SetTagLoader(1004, DefineGradientMapLoader);
    // All of these sound tag types go to the single sound support entry point, which receives the
    // tag's descriptor.
    for (uint32_t type : {14u, 15u, 17u, 18u, 19u, 45u, 1006u, 1007u}) table->SetTagLoader(type, Gmv_SoundTagLoader);
}
