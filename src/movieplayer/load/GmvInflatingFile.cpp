/*
 * Implements a GFile that serves the inflated bytes of a zlib stream read from another file. Read
 * first serves bytes already produced from a 2048-byte ring window, then inflates the rest
 * straight into the caller's buffer and copies the newest output into the window. SeekTo moves
 * within the window, restarts inflation from the source's start position, or reads forward into
 * scratch; Seek, GetLength and BytesAvailable are all built on it. Finish, reached from both Close
 * and the destructor, returns unread input to the source and frees the state.
 */
#include "movieplayer/load/GmvInflatingFile.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"

namespace {

// zlib's allocation hook: `opaque` is the heap that owns the Impl, so zlib's buffers come from
// that same heap.
voidpf AllocFromHeap(voidpf heap, uInt items, uInt size) {
    auto* h = static_cast<GMemoryHeap*>(heap);
    return h ? h->Alloc(size_t(items) * size) : nullptr;
}

void FreeToHeap(voidpf, voidpf block) { GMemoryHeap::FreeBlock(block); }

}  // namespace

struct GmvInflatingFile::Impl {
    GFile* source = nullptr;
    z_stream zs{};
    // Offset in the source where the compressed data starts; restarts seek back here.
    int startPosition = 0;
    // Bytes inflated since the last start. Backward seeks can put `position` behind it by at most
    // windowFill.
    int produced = 0;
    bool atEnd = false;
    int error = 0;
    int position = 0;
    // Next slot to write in the ring; windowFill counts valid bytes, up to kWindowSize.
    int windowWrite = 0;
    int windowFill = 0;
    uint8_t window[kWindowSize];
    uint8_t input[kInputSize];
};

GmvInflatingFile::GmvInflatingFile(GFile* source) {
    if (!source || !source->IsValid()) return;
    void* mem = GMemoryHeap::AllocInHeapOf(this, sizeof(Impl));
    if (!mem) return;
    impl_ = new (mem) Impl;
    impl_->source = source;
    source->AddRef();
    impl_->startPosition = source->Tell();
    impl_->zs.zalloc = AllocFromHeap;
    impl_->zs.zfree = FreeToHeap;
    impl_->zs.opaque = GMemoryHeap::GetOwnerHeap(impl_);
    // An init failure still leaves the file valid but sets its error, so reads then give nothing.
    if (inflateInit(&impl_->zs) != Z_OK) impl_->error = 1;
}

GmvInflatingFile::~GmvInflatingFile() { Finish(false); }

bool GmvInflatingFile::Finish(bool closeSource) {
    if (!impl_) return false;
    Impl* impl = impl_;
    // impl_ is cleared first, so every later call sees a closed file and a second Finish returns
    // false.
    impl_ = nullptr;
    // The source stands just after the compressed data for whoever reads on.
    if (impl->zs.avail_in > 0) impl->source->Seek(impl->source->Tell() - int(impl->zs.avail_in), SeekFrom_Start);
    const bool ended = inflateEnd(&impl->zs) == Z_OK;
    if (closeSource) impl->source->Close();
    impl->source->Release();
    impl->~Impl();
    GMemoryHeap::FreeBlock(impl);
    return ended;
}

bool GmvInflatingFile::Close() { return Finish(true); }

const char* GmvInflatingFile::GetPath() { return impl_ ? impl_->source->GetPath() : nullptr; }

int GmvInflatingFile::Tell() { return impl_ ? impl_->position : -1; }

int GmvInflatingFile::GetErrorCode() { return impl_ ? impl_->error : 0; }

int GmvInflatingFile::GetProducedCount() const { return impl_ ? impl_->produced : 0; }

int GmvInflatingFile::Inflate(uint8_t* destination, int count) {
    Impl& s = *impl_;
    if (s.error || s.atEnd || count <= 0) return 0;
    // Positions are 32-bit: a stream that inflates beyond them ends there.
    if (count > INT_MAX - s.produced) count = INT_MAX - s.produced;
    if (count <= 0) return 0;
    s.zs.next_out = destination;
    s.zs.avail_out = uInt(count);
    for (;;) {
        // Input is refilled only once zlib has used all of it; a source read of 0 or less ends the
        // call with what was made so far.
        if (s.zs.avail_in == 0) {
            const int got = s.source->Read(s.input, kInputSize);
            if (got <= 0) break;
            s.zs.next_in = s.input;
            s.zs.avail_in = uInt(got);
        }
        const int result = inflate(&s.zs, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            s.atEnd = true;
            break;
        }
        if (result != Z_OK) {
            s.error = 1;
            break;
        }
        // Stops once the caller's buffer is full, even with input left over.
        if (s.zs.avail_out == 0) break;
    }
    const int made = count - int(s.zs.avail_out);
    s.produced += made;
    return made;
}

int GmvInflatingFile::Read(uint8_t* data, int count) {
    if (!impl_) return -1;
    if (count <= 0) return 0;
    Impl& s = *impl_;
    int served = 0;
    // A position behind `produced` follows a backward seek, and those bytes come from the window.
    if (s.position < s.produced) {
        served = s.produced - s.position < count ? s.produced - s.position : count;
        // The window holds the last `fill` bytes produced, the newest just before the write
        // index.
        int from = (s.windowWrite - (s.produced - s.position)) % kWindowSize;
        if (from < 0) from += kWindowSize;
        for (int done = 0; done < served;) {
            const int run = kWindowSize - from < served - done ? kWindowSize - from : served - done;
            std::memcpy(data + done, s.window + from, size_t(run));
            done += run;
            from = (from + run) % kWindowSize;
        }
        s.position += served;
    }
    const int made = Inflate(data + served, count - served);
    const uint8_t* fresh = data + served;
    // A single read of a window or more keeps only its last 2048 bytes and restarts the ring at
    // slot 0.
    if (made >= kWindowSize) {
        std::memcpy(s.window, fresh + made - kWindowSize, kWindowSize);
        s.windowWrite = 0;
        s.windowFill = kWindowSize;
    } else {
        for (int done = 0; done < made;) {
            const int run = kWindowSize - s.windowWrite < made - done ? kWindowSize - s.windowWrite : made - done;
            std::memcpy(s.window + s.windowWrite, fresh + done, size_t(run));
            done += run;
            s.windowWrite = (s.windowWrite + run) % kWindowSize;
        }
        s.windowFill = s.windowFill + made > kWindowSize ? kWindowSize : s.windowFill + made;
    }
    s.position = s.produced;
    return served + made;
}

int GmvInflatingFile::SeekTo(int target) {
    Impl& s = *impl_;
    if (target < s.produced) {
        // Within the last windowFill bytes, only `position` moves.
        if (target >= s.produced - s.windowFill) {
            s.position = target;
        } else {
            // Further back, inflation starts again from the source's start position and reads
            // forward to the target.
            if (inflateReset(&s.zs) != Z_OK) s.error = 1;
            s.source->Seek(s.startPosition, SeekFrom_Start);
            s.zs.avail_in = 0;
            s.atEnd = false;
            s.produced = 0;
            s.position = 0;
            s.windowWrite = 0;
            s.windowFill = 0;
        }
    } else if (target > s.produced) {
        // Past `produced`, position first catches up, so the loop below only inflates.
        s.position = s.produced;
    }
    uint8_t scratch[kInputSize];
    // Reads forward in chunks of at most kInputSize; a stream that ends early stops there, so the
    // result can be less than target.
    while (s.position < target) {
        const int want = target - s.position < kInputSize ? target - s.position : kInputSize;
        if (Read(scratch, want) <= 0) break;
    }
    return s.position;
}

int GmvInflatingFile::Seek(int offset, int origin) {
    if (!impl_) return -1;
    Impl& s = *impl_;
    if (s.error) return s.position;
    switch (origin) {
    case SeekFrom_Start:
        return SeekTo(offset);
    case SeekFrom_Current:
        // The sum is taken in 64 bits and capped at INT_MAX, so a forward offset cannot wrap.
        return SeekTo(int(int64_t(s.position) + offset > INT_MAX ? INT_MAX : s.position + int64_t(offset)));
    case SeekFrom_End:
        // The end is found by inflating to the stream's end; a nonzero offset then seeks relative
        // to it.
        SeekTo(INT_MAX);
        if (offset != 0) SeekTo(int(int64_t(s.position) + offset > INT_MAX ? INT_MAX : s.position + int64_t(offset)));
        return s.position;
    default:
        return -1;
    }
}

int GmvInflatingFile::GetLength() {
    if (!impl_ || impl_->error) return 0;
    const int saved = impl_->position;
    // Inflates to the end and comes back. If `saved` is older than the window, this restarts and
    // inflates again.
    SeekTo(INT_MAX);
    const int length = impl_->position;
    SeekTo(saved);
    return length;
}

int GmvInflatingFile::BytesAvailable() {
    if (!impl_ || impl_->error) return 0;
    return GetLength() - impl_->position;
}
