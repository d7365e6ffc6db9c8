#pragma once
// The key under which the resource library shares a movie file's loaded data: the URL, the
// file opener, the file's modification time, the image maker and binding state 26 (kind 2).
#include <cstdint>

#include "movieplayer/kernel/GmvResource.h"

class GmvFileOpener;
class GmvImageMaker;
class GmvStateRefBase;

class GmvMovieDataKey : public GmvKeyInterface {
public:
    static const GmvMovieDataKey& Interface();

    void AddRef(uintptr_t data) const override;
    void Release(uintptr_t data) const override;
    uint32_t KindOf(uintptr_t) const override { return 2; }
    uint32_t HashOf(uintptr_t data) const override;
    bool SameKey(uintptr_t data, const GmvIndirectRef& other) const override;
    const char* UrlOf(uintptr_t data) const override;
};

// A data key; null states are allowed. False (and the key left empty) when it cannot be made.
bool MakeDataKey(GmvIndirectRef* out, const char* url, GmvFileOpener* opener, int64_t modifyTime,
                 GmvImageMaker* imageMaker, GmvStateRefBase* state26);
