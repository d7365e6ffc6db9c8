/*
 * Clips reads, skips and availability of the wrapped file at limit_. Each call measures, through
 * Left, the bytes from the file's current position to the limit and passes on no more than that.
 */
#include "movieplayer/load/GmvTagFileView.h"

int GmvTagFileView::Left() {
    if (!inner_) return 0;
    const int64_t at = inner_->LTell();
    // A negative position or one at or past the limit leaves nothing readable.
    if (at < 0 || at >= limit_) return 0;
    const int64_t left = limit_ - at;
    // A limit more than INT32_MAX bytes away is capped so that the count fits the int API.
    return left > INT32_MAX ? INT32_MAX : int(left);
}

int GmvTagFileView::Read(uint8_t* data, int count) {
    if (!inner_ || count < 0) return -1;
    const int left = Left();
    return inner_->Read(data, count < left ? count : left);
}

int GmvTagFileView::SkipBytes(int count) {
    if (!inner_ || count < 0) return -1;
    const int left = Left();
    return inner_->SkipBytes(count < left ? count : left);
}

int GmvTagFileView::BytesAvailable() {
    if (!inner_) return 0;
    const int available = inner_->BytesAvailable();
    const int left = Left();
    return available < left ? available : left;
}
