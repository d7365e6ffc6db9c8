#include "movieplayer/load/GmvZlibState.h"

#include <zlib.h>

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvInflatingFile.h"
#include "movieplayer/load/GmvStream.h"

namespace {

voidpf AllocFromHeap(voidpf heap, uInt items, uInt size) {
    auto* h = static_cast<GMemoryHeap*>(heap);
    const size_t bytes = size_t(items) * size;
    return h ? h->Alloc(bytes) : nullptr;
}

void FreeToHeap(voidpf, voidpf block) { GMemoryHeap::FreeBlock(block); }

}  // namespace

GmvZlibState::~GmvZlibState() = default;

GFile* GmvZlibState::CreateInflatingFile(GFile* source) {
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
    if (!heap) heap = GMemoryHeap::GetGlobalHeap();
    return new (heap) GmvInflatingFile(source);
}

int GmvZlibState::Gmv_InflateWrapper(GmvStream* stream, uint8_t* destination, int size) {
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
    if (!heap) heap = GMemoryHeap::GetGlobalHeap();
    z_stream zs{};
    zs.zalloc = AllocFromHeap;
    zs.zfree = FreeToHeap;
    zs.opaque = heap;
    zs.next_out = destination;
    zs.avail_out = size > 0 ? uInt(size) : 0;
    const int init = inflateInit(&zs);
    if (init != Z_OK) {
        stream->LogError("Error: Gmv_InflateWrapper() inflateInit() returned %d\n", init);
        return init;
    }
    uint8_t input[32];
    int32_t inputEnd = stream->GetPosition();
    int failure = Z_OK;
    for (;;) {
        // Input that a full destination left unread is used first (the block's check
        // value, typically).
        if (zs.avail_in == 0) {
            // The block lies inside the open tag (or the data): read no further than its end,
            // so that a block at the end of a file is not taken for a short file.
            int want = int(sizeof input);
            const int32_t end = stream->GetTagDepth() > 0 ? stream->GetTagEndPosition() : stream->GetDataLimit();
            const int32_t left = end - stream->GetPosition();
            if (left < want) want = left > 0 ? left : 0;
            const int got = stream->ReadToBuffer(input, want);
            zs.next_in = input;
            zs.avail_in = uInt(got > 0 ? got : 0);
            // Zeros standing in for missing bytes are not input.
            inputEnd = stream->GetPosition() - (want - (got > 0 ? got : 0));
        }
        const int result = inflate(&zs, Z_SYNC_FLUSH);
        if (result == Z_OK) continue;
        if (result == Z_STREAM_END) break;
        stream->LogError("Error: Gmv_InflateWrapper() Inflate() returned %d\n", result);
        failure = result;
        break;
    }
    // The tag stream continues right after the block.
    if (zs.avail_in > 0) stream->SetPosition(inputEnd - int32_t(zs.avail_in));
    if (zs.avail_out > 0) std::memset(zs.next_out, 0, zs.avail_out);
    const int end = inflateEnd(&zs);
    if (end != Z_OK) stream->LogError("Error: Gmv_InflateWrapper() InflateEnd() return %d\n", end);
    return failure != Z_OK ? failure : end;
}
