/*
 * Loads DoAction and DoInitAction tags into frame tags. When a sprite plays the frame, the tag
 * queues a fresh action block on the movie's requests. Each loader copies the tag's remaining
 * bytes into reference-counted action data, builds the tag in the load data's tag memory, and
 * hands it to the load run as an execute tag or an init-action tag. The tag owns one reference to
 * the data, and every block it queues takes its own.
 */
#include "movieplayer/script/GASActionTags.h"

#include <new>
#include <vector>

#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/MovieImpl.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASMovieRequests.h"

namespace {

constexpr int kLogKindDisassembly = 51;

// Reads the rest of the open tag into new action data, or null.
GASActionData* ReadActionData(GmvLoadRun* run) {
    GmvStream* stream = run->GetStream();
    // The length is what remains of the tag from the current position, so the sprite id that
    // DoInitAction reads first is left out.
    const int32_t length = stream->GetTagEndPosition() - stream->GetPosition();
    std::vector<uint8_t> bytes;
    if (!stream->ReadArrivingBytes(&bytes, length)) return nullptr;
    if (stream->IsVerboseParseAction()) {
        // The disassembler is not part of the player: each record says so.
        GmvLogSink* log = run->GetLog();
        for (size_t p = 0; p < bytes.size() && log;) {
            log->LogMessageByType(kLogKindDisassembly, "<disasm is disabled>\n");
            if (bytes[p] == 0) break;
            // Codes from 0x80 up carry a two-byte little-endian length, so p jumps by 3 plus that
            // length; for example, 96 05 00 skips eight bytes. A zero code (End) stops the walk.
            if (bytes[p] >= 0x80) {
                if (p + 3 > bytes.size()) break;
                p += 3 + (size_t(bytes[p + 1]) | (size_t(bytes[p + 2]) << 8));
            } else {
                ++p;
            }
        }
    }
    return new GASActionData(bytes.data(), uint32_t(bytes.size()));
}

GASDoActionTag* MakeTag(GmvLoadRun* run, GASActionData* data, int priority) {
    void* block = run->GetLoadData() ? run->GetLoadData()->AllocTagData(sizeof(GASDoActionTag)) : nullptr;
    if (!block) {
        // The tag would have taken over the data's reference, so without a tag the reference is
        // released here.
        data->Release();
        run->Fail("no memory for an action tag");
        return nullptr;
    }
    return new (block) GASDoActionTag(data, priority);
}

}  // namespace

GASDoActionTag::GASDoActionTag(GASActionData* data, int priority) : data_(data), priority_(priority) {}

GASDoActionTag::~GASDoActionTag() { data_->Release(); }

void GASDoActionTag::Execute(GmvSprite* sprite, uint32_t) { QueueWithPriority(sprite, priority_); }

void GASDoActionTag::ExecuteActions(GmvSprite* sprite) { QueueWithPriority(sprite, priority_); }

void GASDoActionTag::QueueWithPriority(GmvSprite* sprite, int priority) {
    if (!sprite || data_->GetLength() == 0 || data_->GetBytes()[0] == 0) return;
    GASMovieRequests* requests = GASGetMovieRequests(sprite->QueryMovieRoot());
    if (!requests) return;
    GASActionBlock* block = new GASActionBlock(data_);
    requests->QueueActions(sprite, block, priority);
    // This drops the reference from new. The block lives on only through whatever reference
    // QueueActions keeps.
    block->Release();
}

void Gmv_LoadDoActionTag(GmvLoadRun* run, const GmvTagDesc&) {
    GASActionData* data = ReadActionData(run);
    if (!data) return;
    if (GASDoActionTag* tag = MakeTag(run, data, GASDoActionTag::kFramePriority)) run->AddExecuteTag(tag);
}

void Gmv_LoadDoInitActionTag(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    run->ReadU16();  // the sprite id is not used
    GASActionData* data = ReadActionData(run);
    if (!data) return;
    if (GASDoActionTag* made = MakeTag(run, data, GASDoActionTag::kInitPriority)) run->AddInitActionTag(made);
}
