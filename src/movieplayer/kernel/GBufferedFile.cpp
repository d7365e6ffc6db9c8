/*
 * Buffers an inner file through one heap block that serves either reads or writes at a time, with
 * mode_ saying which. In read mode the block holds valid_ bytes fetched from the inner file, which
 * stands at tracked_ just past them, so the logical position is tracked_ - valid_ + pos_. In write
 * mode the first pos_ bytes wait to be written, and the logical position is the inner file's plus
 * pos_. Switching direction first calls FlushBuffer. Without a block, reads and writes go straight
 * to the inner file.
 */
#include "movieplayer/kernel/GBufferedFile.h"

#include <algorithm>
#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"

// With no inner file and no buffer, every operation that checks inner_ fails, and SetBufferMode
// returns false.
GBufferedFile::GBufferedFile() : GForwardingFile(nullptr) {}

GBufferedFile::GBufferedFile(GFile* inner) : GForwardingFile(inner) {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    // With no global heap the buffer stays null, and Read and Write then pass straight through.
    buffer_ = heap ? static_cast<uint8_t*>(heap->AllocAligned(kBufferSize, 32)) : nullptr;
    // Starting tracked_ at the inner position keeps LTell right before the first read.
    tracked_ = inner_ ? inner_->LTell() : 0;
}

GBufferedFile::~GBufferedFile() {
    if (inner_) FlushBuffer();  // pending writes reach the inner file
    GMemoryHeap::FreeBlock(buffer_);
}

void GBufferedFile::FlushBuffer() {
    if (!inner_) return;
    if (mode_ == BufMode_Read) {
        if (pos_ != valid_) {
            // The inner file is ahead by the unread bytes, so seeking back by pos_ - valid_ lines
            // it up with the logical position; with valid_ 8184 and pos_ 100 that seeks by -8084.
            const int64_t r = inner_->LSeek(int64_t(pos_) - valid_, SeekFrom_Current);
            tracked_ = r >= 0 ? r : inner_->LTell();
        }
        pos_ = valid_ = 0;
    } else if (mode_ == BufMode_Write) {
        if (pos_ > 0) {
            // The buffer counts as emptied whether or not the write took every byte; tracked_
            // grows only by what was written.
            const int written = inner_->Write(buffer_, pos_);
            if (written > 0) tracked_ += written;
        }
        pos_ = 0;
    }
}

void GBufferedFile::LoadBuffer() {
    // A failed read leaves an empty buffer, and tracked_ advances by exactly the bytes fetched.
    int got = inner_->Read(buffer_, kBufferSize);
    if (got < 0) got = 0;
    pos_ = 0;
    valid_ = got;
    tracked_ += got;
}

bool GBufferedFile::SetBufferMode(BufferModeType mode) {
    if (!buffer_) return false;
    if (mode == mode_) return true;
    FlushBuffer();
    // The flush has already run, so a refused switch to writing still leaves the buffer empty.
    if (mode == BufMode_Write && !(inner_ && inner_->CanWrite())) return false;
    mode_ = mode;
    pos_ = valid_ = 0;
    return true;
}

int GBufferedFile::Read(uint8_t* data, int count) {
    if (!inner_ || count < 0) return -1;
    // The first read after writes sends the pending bytes out, then the buffer starts empty in
    // read mode.
    if (mode_ != BufMode_Read) {
        if (!buffer_) {
            const int r = inner_->Read(data, count);
            if (r > 0) tracked_ += r;
            return r;
        }
        FlushBuffer();
        mode_ = BufMode_Read;
        pos_ = valid_ = 0;
    }
    const int available = valid_ - pos_;
    if (available >= count) {
        std::memcpy(data, buffer_ + pos_, size_t(count));
        pos_ += count;
        return count;
    }
    if (available > 0) std::memcpy(data, buffer_ + pos_, size_t(available));
    // The buffer is now drained; the rest comes either direct or from a refill.
    pos_ = valid_;
    const int rest = count - available;
    // A remainder above 4096 goes straight into the caller's memory: with 100 bytes buffered and a
    // request for 5000, the other 4900 skip the buffer.
    if (rest > kDirectTransfer) {
        const int r = inner_->Read(data + available, rest);
        if (r > 0) {
            tracked_ += r;
            pos_ = valid_ = 0;
        }
        // If the inner read fails with -1, only the bytes already copied from the buffer are
        // reported.
        return r == -1 ? available : available + r;
    }
    // A small remainder refills the buffer, and at the end of the file fewer bytes than asked may
    // come back.
    LoadBuffer();
    const int copied = std::min(rest, valid_);
    std::memcpy(data + available, buffer_, size_t(copied));
    pos_ = copied;
    return available + copied;
}

int GBufferedFile::DirectWrite(const uint8_t* data, int count) {
    const int r = inner_->Write(data, count);
    if (r > 0) tracked_ += r;
    return r;
}

int GBufferedFile::Write(const uint8_t* data, int count) {
    if (!inner_ || count < 0) return -1;
    if (mode_ != BufMode_Write) {
        if (!buffer_) return DirectWrite(data, count);
        FlushBuffer();
        // A file that cannot be written gets the data passed straight to it, so it reports its own
        // failure, and write mode is not entered.
        if (!inner_->CanWrite()) return DirectWrite(data, count);
        mode_ = BufMode_Write;
        pos_ = valid_ = 0;
    }
    if (kBufferSize - pos_ >= count) {
        std::memcpy(buffer_ + pos_, data, size_t(count));
        pos_ += count;
        return count;
    }
    // A request that no longer fits sends out the pending bytes, then starts a fresh buffer if it
    // is at most 4096 bytes. With pos_ 8000 and count 500, only 184 bytes are free, so the 8000
    // bytes go out and the 500 are buffered.
    FlushBuffer();
    if (count <= kDirectTransfer) {
        std::memcpy(buffer_, data, size_t(count));
        pos_ = count;
        return count;
    }
    return DirectWrite(data, count);
}

int64_t GBufferedFile::LTell() {
    if (!inner_) return -1;
    // With tracked_ 16368, valid_ 8184 and pos_ 10 the answer is 8194, without asking the inner
    // file.
    if (mode_ == BufMode_Read) return tracked_ + pos_ - valid_;
    const int64_t at = inner_->LTell();
    if (mode_ == BufMode_Write && at != -1) return at + pos_;
    return at;
}

int64_t GBufferedFile::LGetLength() {
    if (!inner_) return -1;
    int64_t length = inner_->LGetLength();
    if (mode_ == BufMode_Write && length != -1) {
        const int64_t at = inner_->LTell();
        if (at != -1) length = std::max(length, at + pos_);  // buffered bytes past the end count
    }
    return length;
}

int64_t GBufferedFile::SeekTo(int64_t offset, int origin, bool wide) {
    if (!inner_) return -1;
    auto innerSeek = [&](int64_t o, int from) -> int64_t {
        // A narrow seek truncates the offset to int and widens the result.
        return wide ? inner_->LSeek(o, from) : int64_t(inner_->Seek(int(o), from));
    };
    // Outside a read-mode seek from start or current, pending bytes go out, the inner file seeks
    // itself and tracked_ is realigned.
    if (mode_ != BufMode_Read || (origin != SeekFrom_Current && origin != SeekFrom_Start)) {
        FlushBuffer();
        const int64_t result = innerSeek(offset, origin);
        tracked_ = result != -1 ? result : inner_->LTell();
        return result;
    }
    int64_t absolute;
    if (origin == SeekFrom_Current) {
        const int64_t target = int64_t(pos_) + offset;
        if (target >= 0 && target <= valid_) {
            pos_ = int(target);
            return tracked_ - valid_ + target;  // inside the buffer: the inner file stays put
        }
        absolute = tracked_ - valid_ + pos_ + offset;
    } else {
        // A narrow offset is tested as unsigned 32 bits, so a negative one never lands in the
        // buffer; the inner seek below gets it back unchanged.
        absolute = wide ? offset : int64_t(uint32_t(offset));
        const int64_t relative = absolute - (tracked_ - valid_);
        if (relative >= 0 && relative <= valid_) {
            pos_ = int(relative);
            return wide ? absolute : offset;
        }
        if (!wide) absolute = offset;
    }
    // Outside the buffered bytes: the inner file seeks from its start, and only a seek that
    // worked empties the buffer (a failed one leaves the position where it was).
    const int64_t result = innerSeek(absolute, SeekFrom_Start);
    if (result != -1) {
        pos_ = valid_ = 0;
        tracked_ = result;
    }
    return result;
}

int GBufferedFile::SkipBytes(int count) {
    if (!inner_) return -1;
    int taken = 0;
    // A forward skip in read mode first uses up the buffered bytes, and returns once those
    // suffice.
    if (mode_ == BufMode_Read && count > 0) {
        taken = std::min(count, valid_ - pos_);
        pos_ += taken;
        if (taken == count) return taken;
    } else {
        // Pending writes go out first, and a backward skip starts from the logical position.
        FlushBuffer();
    }
    const int skipped = inner_->SkipBytes(count - taken);
    // If the inner skip fails, the skip reports the bytes taken from the buffer, or -1 when none
    // were.
    if (skipped == -1) return taken > 0 ? taken : -1;
    tracked_ += skipped;
    pos_ = valid_ = 0;
    return taken + skipped;
}

int GBufferedFile::BytesAvailable() {
    if (!inner_) return 0;
    // Unread buffered bytes add to what the inner file reports, and pending write bytes are
    // subtracted from it, never going below zero.
    int available = inner_->BytesAvailable();
    if (mode_ == BufMode_Read) available += valid_ - pos_;
    if (mode_ == BufMode_Write) available = std::max(0, available - pos_);
    return available;
}

bool GBufferedFile::Flush() {
    FlushBuffer();
    return inner_ && inner_->Flush();
}

bool GBufferedFile::ChangeSize(int newSize) {
    FlushBuffer();
    return inner_ && inner_->ChangeSize(newSize);
}

bool GBufferedFile::Close() {
    // Read mode only goes idle, while write mode sends its pending bytes before the inner file
    // closes.
    if (mode_ == BufMode_Read)
        mode_ = BufMode_Idle;
    else if (mode_ == BufMode_Write)
        FlushBuffer();
    return inner_ && inner_->Close();
}
