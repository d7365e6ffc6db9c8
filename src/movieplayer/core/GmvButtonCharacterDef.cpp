/*
 * Reads button definitions from tags 7 and 34 into a GmvButtonCharacterDef and creates instances
 * of them. Gmv_ButtonLoader reads the id, and Read then walks the tag: it calls ReadRecord until
 * that returns false, and InsertRecord keeps the records in depth order. The action bytes follow
 * as GmvButtonAction entries: one block for tag 7, and for tag 34 a chain of size-linked condition
 * records reached through an offset. Each GmvButtonAction takes a reference to its action data on
 * copy and releases it on destruction, so entries can be copied into actions_. Every read is
 * bounded by the tag's end position taken from the stream.
 */
#include "movieplayer/core/GmvButtonCharacterDef.h"

#include <new>

#include "movieplayer/core/GmvButtonInstance.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/script/GASActionBlock.h"

// The pointer vector is copied, so both entries share the same action data, and each shared item
// gains one reference.
GmvButtonAction::GmvButtonAction(const GmvButtonAction& other) : conditions(other.conditions), actions(other.actions) {
    for (GASActionData* a : actions) a->AddRef();
}

GmvButtonAction& GmvButtonAction::operator=(const GmvButtonAction& other) {
    if (this == &other) return *this;
    // The new references are taken before the old ones are released; when both entries share an
    // item, releasing first could drop its last reference before it is taken again.
    for (GASActionData* a : other.actions) a->AddRef();
    for (GASActionData* a : actions) a->Release();
    conditions = other.conditions;
    actions = other.actions;
    return *this;
}

// Releases the references from the last action to the first.
GmvButtonAction::~GmvButtonAction() {
    for (size_t i = actions.size(); i-- > 0;) actions[i]->Release();
}

// pop_back destroys each entry, which releases its actions, from the last entry to the first.
GmvButtonCharacterDef::~GmvButtonCharacterDef() {
    // Entries and records go from the last to the first.
    while (!actions_.empty()) actions_.pop_back();
    while (!records_.empty()) records_.pop_back();
}

GmvButtonSoundDef::~GmvButtonSoundDef() = default;

// Reads past up to four sound entries without keeping them, stops at the tag end, and logs the
// warning whether or not any entry was present.
void GmvButtonCharacterDef::SkipSounds(GmvLoadRun* run) {
    GmvStream* in = run->GetStream();
    const int32_t tagEnd = in->GetTagEndPosition();
    // Moves on by n bytes when the tag holds them.
    auto advance = [&](int32_t n) {
        if (tagEnd - in->GetPosition() < n) return false;
        in->SetPosition(in->GetPosition() + n);
        return true;
    };
    // Each entry: a sound id and, for a non-zero id, its sound info.
    for (int entry = 0; entry < 4 && tagEnd - in->GetPosition() >= 2; ++entry) {
        // A zero id has no sound info after it.
        if (in->ReadU16() == 0) continue;
        if (in->GetPosition() >= tagEnd) break;
        const uint8_t flags = in->ReadU8();
        // Flag bits 0x01 and 0x02 add 4 bytes each and 0x04 adds 2; for example flags 0x0B skip 8
        // bytes and then read the count byte.
        if (!advance(((flags & 0x01) ? 4 : 0) + ((flags & 0x02) ? 4 : 0) + ((flags & 0x04) ? 2 : 0))) break;
        if (!(flags & 0x08)) continue;
        if (in->GetPosition() >= tagEnd) break;
        // The count byte gives records of 8 bytes each, so a count of 2 skips 16 bytes.
        if (!advance(8 * int32_t(in->ReadU8()))) break;
    }
    if (GmvLogSink* log = run->GetLog())
        log->LogMessageByType(LogKind_ScriptWarning,
                              "GmvButtonCharacterDef::Read: Audio library is not set. Skipping sound definitions.");
}

void GmvButtonCharacterDef::InsertRecord(const GmvButtonRecord& record) {
    auto at = records_.begin();
    while (at != records_.end() && at->depth <= record.depth) ++at;
    records_.insert(at, record);
}

namespace {

// The action bytes from the stream's position up to `end`, or null when none could be read.
// They are read as they arrive: a compressed file may declare a tag far longer than it holds.
GASActionData* ReadActionBytes(GmvStream* stream, int32_t end) {
    std::vector<uint8_t> bytes;
    // A failed read returns null and leaves the caller to decide whether to keep an empty entry.
    if (!stream->ReadArrivingBytes(&bytes, end - stream->GetPosition())) return nullptr;
    return new GASActionData(bytes.data(), uint32_t(bytes.size()));
}

}  // namespace

// Returns false at the zero terminator, at the tag end, or when a record overruns; returns true
// only after a record has been inserted, which is what keeps Read's loop going.
bool GmvButtonCharacterDef::ReadRecord(GmvLoadRun* run, uint32_t tagType, int32_t tagEnd) {
    GmvStream* in = run->GetStream();
    // A list without its terminator ends with the tag.
    if (in->GetPosition() >= tagEnd) {
        run->LogError("Error: GmvButtonCharacterDef::Read - button records end without a terminator\n");
        return false;
    }
    const uint8_t flags = in->ReadU8();
    if (flags == 0) return false;
    in->LogParse("-- action record:  ");
    if (flags & 0x08) in->LogParse("HitTest ");
    if (flags & 0x04) in->LogParse("Down ");
    if (flags & 0x02) in->LogParse("Over ");
    if (flags & 0x01) in->LogParse("Up ");
    GmvButtonRecord r;
    r.characterId = in->ReadU16();
    r.depth = in->ReadU16();
    in->LogParse("   CharId = %d, ButtonLayer = %d\n", int(r.characterId), int(r.depth));
    in->LogParse("   mat:\n");
    in->ReadMatrix(&r.matrix);
    // Only tag 34 records carry a colour transform; tag 7 records leave it at its default.
    if (tagType == 34) {
        in->LogParse("   cxform:\n");
        in->ReadCxformRgba(&r.colorTransform);
    }
    if (flags & 0x10) {
        in->LogParse("   HasFilters\n");
        GCountedRef<GmvFilterList> filters = GCountedRef<GmvFilterList>::Adopt(new GmvFilterList);
        if (filters) {
            filters->Count = Gmv_LoadFilters(in, filters->Filters, GmvFilterList::kMaxFilters);
            // A list is attached only when at least one filter was loaded, so a record either has
            // no filters or has at least one.
            if (filters->Count > 0) r.filters = filters;
        }
    }
    if (flags & 0x20) {
        const uint8_t mode = in->ReadU8();
        // Modes 0 and above 14 become 1; for example 20 is stored as 1 and 7 stays 7.
        r.blendMode = mode == 0 || mode > 14 ? 1 : mode;
        in->LogParse("   HasBlending, %d\n", int(r.blendMode));
    }
    // The file's bits 0x08 hit test, 0x04 down, 0x02 over, 0x01 up, kept reversed.
    r.states = uint8_t(((flags & 0x08) ? GmvButtonRecord::State_HitTest : 0) |
                       ((flags & 0x04) ? GmvButtonRecord::State_Down : 0) |
                       ((flags & 0x02) ? GmvButtonRecord::State_Over : 0) |
                       ((flags & 0x01) ? GmvButtonRecord::State_Up : 0));
    // A record that overran its tag or hit a truncated stream is not inserted, and the false
    // result also ends the record list.
    if (in->GetPosition() > tagEnd || in->IsTruncated()) {
        run->LogError("Error: GmvButtonCharacterDef::Read - button record runs past the end of its tag\n");
        return false;
    }
    InsertRecord(r);
    return true;
}

// Each record is a 16-bit size giving the distance to the next record, 16-bit conditions, then
// action bytes. Size 0 marks the last record, which runs to the tag end. Entries read before a
// failure stay in actions_.
void GmvButtonCharacterDef::ReadConditionActions(GmvLoadRun* run, int32_t first, int32_t tagEnd) {
    GmvStream* in = run->GetStream();
    int32_t start = first;
    while (start < tagEnd) {
        // Four bytes are needed for the size and the conditions.
        if (tagEnd - start < 4) {
            run->LogError("Error: GmvButtonCharacterDef::Read - condition action record cut short by its tag\n");
            return;
        }
        // Seeking to each start makes every record's position depend only on the sizes, not on how
        // far the previous action read went.
        in->SetPosition(start);
        const uint16_t size = in->ReadU16();
        const uint16_t conditions = in->ReadU16();
        in->LogParse("-- action conditions %X\n", unsigned(conditions));
        // A size below the record's own four bytes would give a negative action length.
        if (size != 0 && size < 4) {
            run->LogError("Error: GmvButtonCharacterDef::Read - condition action size %d is too small\n", int(size));
            return;
        }
        // For example start 20 with size 12 reads actions from 24 to 32, and the next record
        // starts at 32.
        const int32_t next = size == 0 ? tagEnd : start + int32_t(size);
        GmvButtonAction entry;
        entry.conditions = conditions;
        // A size reaching past the tag is capped at tagEnd.
        GASActionData* data = ReadActionBytes(in, next < tagEnd ? next : tagEnd);
        if (!data) {
            run->LogError("Error: GmvButtonCharacterDef::Read - condition actions could not be read\n");
            return;
        }
        entry.actions.push_back(data);
        actions_.push_back(entry);
        if (size == 0) return;
        start = next;
    }
}

// Only tags 7 and 34 are read; any other tag leaves the definition empty.
void GmvButtonCharacterDef::Read(GmvLoadRun* run, uint32_t tagType) {
    GmvStream* in = run->GetStream();
    const int32_t tagEnd = in->GetTagEndPosition();
    if (tagType == 7) {
        while (ReadRecord(run, tagType, tagEnd)) {}
        in->LogParse("-- actions in button\n");
        GmvButtonAction entry;
        entry.conditions = GmvButtonAction::Cond_OverDownToOverUp;
        // The entry is pushed even when the action bytes could not be read, so a tag 7 button
        // always has one entry, possibly with no actions.
        if (GASActionData* data = ReadActionBytes(in, tagEnd)) entry.actions.push_back(data);
        actions_.push_back(entry);
        return;
    }
    if (tagType != 34) return;
    // Three bytes are needed for the track-as-menu byte and the 16-bit action offset.
    if (tagEnd - in->GetPosition() < 3) {
        run->LogError("Error: GmvButtonCharacterDef::Read - DefineButton2 tag is too short\n");
        return;
    }
    trackAsMenu_ = in->ReadU8() != 0;
    // The offset counts from its own field: a field at 5 holding 30 puts the first condition
    // record at 35, and 0 means there are none.
    const int32_t offsetField = in->GetPosition();
    const uint16_t actionOffset = in->ReadU16();
    while (ReadRecord(run, tagType, tagEnd)) {}
    if (actionOffset != 0) ReadConditionActions(run, offsetField + actionOffset, tagEnd);
}

GmvCharacter* GmvButtonCharacterDef::CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id,
                                                             GmvMovieBinding* binding) {
    MovieImpl* root = parent ? parent->QueryMovieRoot() : nullptr;
    // The instance goes on the movie root's heap when the parent leads to a root, otherwise on the
    // global heap.
    GMemoryHeap* heap = root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap();
    return new (heap) GmvButtonInstance(this, binding, parent, id);
}

void Gmv_ButtonLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // The two bytes checked here are the id read next.
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* definition = new (data->GetMovieHeap()) GmvButtonCharacterDef();
    if (!definition) {
        run->LogError("Error: GmvLoader - no memory for button %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    definition->Read(run, tag.TagType);
    // While a sprite is loading, the definition is read but neither given an id nor registered
    // here.
    if (!run->IsLoadingSprite()) {
        definition->SetResourceId(id);
        data->AddResource(id, definition);
    }
    // Drops the reference this loader holds from creation, on every path after a definition was
    // made.
    definition->Release();
}

// Both button tags share one loader; Read branches on the tag type.
void Gmv_InstallButtonLoaders(GmvTagTable* table) {
    table->SetTagLoader(7, Gmv_ButtonLoader);
    table->SetTagLoader(34, Gmv_ButtonLoader);
}
